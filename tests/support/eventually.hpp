#pragma once
// Waiting in tests for something another thread or process does.

#include <chrono>
#include <thread>

namespace orvane::support {

// Waits until `done` holds; false after a generous bound, which only ends a broken test.
template <typename Done>
bool eventually(Done done) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace orvane::support
