#include "runtime/blocking_pool.hpp"

#include <pthread.h>

#include <chrono>
#include <thread>

namespace orvane::runtime {
BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  ready_.notify_all();
  left_.wait(lock, [&] { return threads_ == 0; });
}

std::uint64_t BlockingPool::next_number() {
  std::lock_guard lock(mutex_);
  return ++tasks_;
}

std::string BlockingPool::panicked(std::uint64_t number, const char* message) {
  std::string text = "task " + std::to_string(number) + " panicked";
  if (message != nullptr && *message != '\0') {
    text += " with message \"";
    text += message;
    text += '"';
  }
  return text;
}

void BlockingPool::submit(std::function<void()> job) {
  bool start_thread = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Each waiting thread takes at most one of the queued jobs; whoever takes a job first,
    // a waiting thread or one coming back from its last job, the count stays true, since it
    // only counts threads inside the wait.
    if (jobs_.size() > idle_) {
      start_thread = true;
      ++threads_;
    }
  }
  if (start_thread) {
    std::thread([this] { worker(); }).detach();
  } else {
    ready_.notify_one();
  }
}

void BlockingPool::worker() {
  pthread_setname_np(pthread_self(), "orvane-blocking");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woken =
          ready_.wait_for(lock, idle_lifetime_, [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!woken) break;  // nothing came for a whole lifetime
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();  // a packaged task keeps its own exceptions
    lock.lock();
  }
  --threads_;
  left_.notify_all();
}

}  // namespace orvane::runtime
