/*
 * Keeps emitted events in memory, in the order the emit calls took the lock, so a test can compare
 * them with what it expected. One mutex guards the list for writers and readers, and the readers
 * return a vector of their own, so later emits do not change a result already handed out.
 */
#pragma once
// Events as the runtime emits them, recorded for tests to read back.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/app.hpp"

namespace orvane::support {

struct Emitted {
  std::string name;
  std::optional<std::string> payload;
  bool operator==(const Emitted&) const = default;
};

class RecordedEvents final : public runtime::Events {
 public:
  void emit(std::string_view name, std::optional<std::string> payload) override {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::string(name), std::move(payload)});
  }
  // Everything so far.
  std::vector<Emitted> emitted() {
    std::lock_guard lock(mutex_);
    return emitted_;
  }
  // Everything since the last take.
  std::vector<Emitted> take() {
    std::lock_guard lock(mutex_);
    // Hands the list over and empties it under one lock, so no event is returned by two takes or
    // lost between them.
    return std::exchange(emitted_, {});
  }
  void clear() {
    std::lock_guard lock(mutex_);
    emitted_.clear();
  }
  std::size_t count(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : emitted_) n += e.name == name;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<Emitted> emitted_;
};

}  // namespace orvane::support
