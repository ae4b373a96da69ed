#include "features/radar/calendar_store.hpp"

#include <algorithm>
#include <utility>

namespace orvane::features::radar::native {

bool Cancel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void Cancel::cancel() {
  std::unique_lock lock(mutex_);
  if (cancelled_) return;
  cancelled_ = true;
  // One at a time, each still registered when it starts: its handle may be going meanwhile.
  while (!hooks_.empty()) {
    auto [id, hook] = std::move(hooks_.front());
    hooks_.erase(hooks_.begin());
    running_ = id;
    running_on_ = std::this_thread::get_id();
    lock.unlock();
    hook();
    lock.lock();
    running_ = 0;
    hook_done_.notify_all();
  }
}

Cancel::Hook Cancel::on_cancel(std::function<void()> hook) const {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_) {
      const std::size_t id = next_id_++;
      hooks_.emplace_back(id, std::move(hook));
      return Hook{this, id};
    }
  }
  hook();
  return Hook{};
}

void Cancel::remove(std::size_t id) const {
  std::unique_lock lock(mutex_);
  std::erase_if(hooks_, [id](const auto& entry) { return entry.first == id; });
  // What the hook touches may go with its handle: wait until it has run, unless the hook
  // itself drops its handle.
  hook_done_.wait(lock, [&] {
    return running_ != id || running_on_ == std::this_thread::get_id();
  });
}

Cancel::Hook::Hook(Hook&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}

Cancel::Hook& Cancel::Hook::operator=(Hook&& other) noexcept {
  if (this != &other) {
    if (owner_ != nullptr) owner_->remove(id_);
    owner_ = std::exchange(other.owner_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

Cancel::Hook::~Hook() {
  if (owner_ != nullptr) owner_->remove(id_);
}

}  // namespace orvane::features::radar::native
