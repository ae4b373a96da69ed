// The blocking pool under bursts and pauses: every job runs, however the pool's threads come
// and go.

#include "runtime/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/stress.hpp"

namespace orvane::runtime {
namespace {

using namespace std::chrono_literals;

// Runs `count` jobs from `callers` threads at once, each caller waiting for its own job as a
// page command does; answers how many ran.
int burst(BlockingPool& pool, int callers, int count) {
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < callers; ++c) {
    threads.emplace_back([&] {
      for (int i = 0; i < count; ++i) {
        auto done = pool.run([&] { ran.fetch_add(1); });
        EXPECT_TRUE(done.has_value());
      }
    });
  }
  for (auto& t : threads) t.join();
  return ran.load();
}

// A job submitted after the pause either runs within the deadline or the pool has lost it.
bool answers_after_pause(BlockingPool& pool, std::chrono::milliseconds deadline) {
  auto promise = std::make_shared<std::promise<void>>();
  auto ran = promise->get_future();
  pool.submit([promise] { promise->set_value(); });
  return ran.wait_for(deadline) == std::future_status::ready;
}

TEST(BlockingPool, EveryJobRunsAcrossBurstsAndPausesPastTheIdleLifetime) {
  struct Case {
    int callers;
    int jobs_each;
    std::chrono::milliseconds pause;
  };
  // Short lifetimes so that thousands of rounds see threads leave in every state: while a
  // burst is still coming back round, just after it, and long after.
  const Case cases[] = {{8, 5, 3ms}, {2, 5, 2ms}, {16, 2, 1ms}, {4, 1, 0ms}};
  for (const Case& c : cases) {
    BlockingPool pool(1ms);
    const int rounds = 600 * support::stress_scale();
    for (int round = 0; round < rounds; ++round) {
      ASSERT_EQ(burst(pool, c.callers, c.jobs_each), c.callers * c.jobs_each)
          << c.callers << " callers, round " << round;
      std::this_thread::sleep_for(c.pause);
      ASSERT_TRUE(answers_after_pause(pool, 5s))
          << "the pool stopped taking jobs: " << c.callers << " callers, round " << round;
    }
    std::printf("blocking pool: %d callers x %d jobs, %d rounds, every job ran\n", c.callers,
                c.jobs_each, rounds);
  }
}

}  // namespace
}  // namespace orvane::runtime
