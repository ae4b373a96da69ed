#pragma once
// Threads started on demand: a job runs on an idle thread, or on a new one when none is idle.
// A few idle threads stay; extra ones end after lingering a while, so the idle process stays
// small. Idle threads sleep on a condition variable and never poll.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::bridge {

class WorkerPool {
 public:
  struct Limits {
    std::size_t max_threads = 256;  // past it, jobs wait for a free thread
    std::size_t idle_kept = 2;
    std::chrono::milliseconds linger{10000};
  };

  // `name` is each thread's name (at most 15 bytes).
  WorkerPool(std::string name, Limits limits);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void enqueue(std::function<void()> job);

  // Runs the jobs already queued, then joins every thread. Later jobs are dropped.
  void shutdown();

  [[nodiscard]] std::size_t threads() const;
  [[nodiscard]] std::size_t idle() const;

 private:
  void work();
  void reap_locked();

  const std::string name_;
  const Limits limits_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace orvane::bridge
