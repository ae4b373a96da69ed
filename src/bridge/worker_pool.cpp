#include "bridge/worker_pool.hpp"

#include <pthread.h>

#include <system_error>

namespace orvane::bridge {

WorkerPool::WorkerPool(std::string name, Limits limits)
    : name_(std::move(name)), limits_(limits) {}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  reap_locked();
  jobs_.push_back(std::move(job));
  if (idle_ >= jobs_.size() || live_ >= limits_.max_threads) {
    wake_.notify_one();
    return;
  }
  try {
    std::thread thread([this] { work(); });
    const std::thread::id id = thread.get_id();
    threads_.emplace(id, std::move(thread));
    ++live_;
  } catch (const std::system_error&) {
    // No thread to be had now: the job waits for one that is running to come free.
    wake_.notify_one();
  }
}

void WorkerPool::work() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  const auto has_work = [this] { return !jobs_.empty() || stopping_; };
  for (;;) {
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A job's failure is its own; the thread goes on serving.
      }
      job = nullptr;
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    bool lingered_out = false;
    if (idle_ > limits_.idle_kept) {
      lingered_out = !wake_.wait_for(lock, limits_.linger, has_work);
    } else {
      wake_.wait(lock, has_work);
    }
    --idle_;
    if (lingered_out && idle_ >= limits_.idle_kept) break;
  }
  --live_;
  finished_.push_back(std::this_thread::get_id());
  ended_.notify_all();
}

void WorkerPool::reap_locked() {
  // A finished thread has left the lock for good, so joining it here cannot wait on us.
  for (const std::thread::id id : finished_) {
    const auto found = threads_.find(id);
    if (found == threads_.end()) continue;
    found->second.join();
    threads_.erase(found);
  }
  finished_.clear();
}

void WorkerPool::shutdown() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return live_ == 0; });
  reap_locked();
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(mutex_);
  return live_;
}

std::size_t WorkerPool::idle() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

}  // namespace orvane::bridge
