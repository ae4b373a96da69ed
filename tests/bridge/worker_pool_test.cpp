/*
 * Runs a real WorkerPool on jobs that can be held at a shared gate, so that the number of busy
 * threads stands still while it is counted. Threads start and retire in the background, so the
 * tests poll with eventually before they read exact counts. Opening the gate lets the held jobs
 * finish, and retirement, reuse or shutdown is observed from there.
 */
#include "bridge/worker_pool.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvane::bridge {
namespace {

using namespace std::chrono_literals;

using support::eventually;

// One mutex guards both fields. The gate stays open once released, so a job that enters later
// passes straight through.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  bool open = false;

  void enter() {
    std::unique_lock lock(mutex);
    ++inside;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  int count() {
    std::lock_guard lock(mutex);
    return inside;
  }
};

TEST(WorkerPool, StartsAThreadForEachJobThatFindsNoIdleOne) {
  WorkerPool pool("test-pool", {.max_threads = 256, .idle_kept = 2, .linger = 10ms});
  Gate gate;
  // Each job blocks, so no started thread turns idle in time for the next job and the pool must
  // grow to 40, under its limit of 256.
  for (int i = 0; i < 40; ++i) pool.enqueue([&] { gate.enter(); });
  ASSERT_TRUE(eventually([&] { return gate.count() == 40; }));  // all 40 run at once
  EXPECT_EQ(pool.threads(), 40u);
  gate.release();
  // Extra idle threads end after lingering; a few stay for the next request.
  ASSERT_TRUE(eventually([&] { return pool.threads() == 2; }));
  EXPECT_EQ(pool.idle(), 2u);
  std::atomic<int> ran = 0;
  pool.enqueue([&] { ++ran; });
  ASSERT_TRUE(eventually([&] { return ran == 1; }));
  EXPECT_EQ(pool.threads(), 2u);  // an idle thread took it
}

TEST(WorkerPool, NamesItsThreads) {
  WorkerPool pool("orvane-http", {});
  std::mutex mutex;
  std::string name;
  std::atomic<bool> done = false;
  pool.enqueue([&] {
    // Linux allows 16 bytes for a thread name with its terminator; orvane-http takes 12 and is not
    // cut.
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    std::lock_guard lock(mutex);
    name = buffer;
    done = true;
  });
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(name, "orvane-http");
}

TEST(WorkerPool, QueuesJobsPastTheLimitAndShutdownRunsThem) {
  WorkerPool pool("test-pool", {.max_threads = 2, .idle_kept = 1, .linger = 10ms});
  Gate gate;
  std::atomic<int> ran = 0;
  pool.enqueue([&] { gate.enter(); });
  pool.enqueue([&] { gate.enter(); });
  for (int i = 0; i < 5; ++i) pool.enqueue([&] { ++ran; });
  ASSERT_TRUE(eventually([&] { return gate.count() == 2; }));
  EXPECT_EQ(pool.threads(), 2u);
  // Both threads are held at the gate, so 0 shows that the five jobs are waiting in the queue.
  EXPECT_EQ(ran, 0);
  gate.release();
  pool.shutdown();
  // Read without polling: shutdown must have drained the queue and ended the threads before it
  // returns.
  EXPECT_EQ(ran, 5);
  EXPECT_EQ(pool.threads(), 0u);
  pool.enqueue([&] { ++ran; });  // dropped after shutdown
  EXPECT_EQ(ran, 5);
}

}  // namespace
}  // namespace orvane::bridge
