#pragma once
// The pool for blocking work: the disk, child processes, the network. Each task runs on a
// pool thread ("orvane-blocking"); a task that runs for minutes delays no other one, because
// the pool starts another thread whenever none is idle. Idle threads end after a while.
//
// A task that throws is a failed task: its caller gets the text "task N panicked with
// message \"...\"" (or "task N panicked") instead of a result, and runs none of its
// follow-up steps.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <type_traits>

namespace orvane::runtime {

class BlockingPool {
 public:
  // Threads that found no work for `idle_lifetime` end.
  explicit BlockingPool(std::chrono::milliseconds idle_lifetime = std::chrono::seconds(10))
      : idle_lifetime_(idle_lifetime) {}
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  // Waits for running jobs to finish and idle threads to leave.
  ~BlockingPool();

  // Runs `work` on a pool thread and waits for it. The error is the failed-task text.
  template <typename Work>
  [[nodiscard]] auto run(Work&& work) -> std::expected<std::invoke_result_t<Work>, std::string> {
    using Result = std::invoke_result_t<Work>;
    const std::uint64_t number = next_number();
    std::packaged_task<Result()> task(std::forward<Work>(work));
    auto future = task.get_future();
    submit([&task] { task(); });
    try {
      if constexpr (std::is_void_v<Result>) {
        future.get();
        return {};
      } else {
        return future.get();
      }
    } catch (const std::exception& e) {
      return std::unexpected(panicked(number, e.what()));
    } catch (...) {
      return std::unexpected(panicked(number, nullptr));
    }
  }

  // Starts `job` on a pool thread without waiting.
  void submit(std::function<void()> job);

  static std::string panicked(std::uint64_t number, const char* message);

 private:
  std::uint64_t next_number();
  void worker();

  const std::chrono::milliseconds idle_lifetime_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::condition_variable left_;
  std::size_t idle_ = 0;  // threads inside the wait, no more
  std::size_t threads_ = 0;
  bool stopping_ = false;
  std::uint64_t tasks_ = 0;
};

}  // namespace orvane::runtime
