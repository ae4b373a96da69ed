/*
 * Turns each store result into the compact JSON sent as the answer, returning a failed store
 * call's error text before any writing starts. Even the overload that reuses answers takes a
 * snapshot first.
 */
#include "store/commands.hpp"

#include "contracts/io.hpp"
#include "text/expected.hpp"

namespace orvane::store {

std::expected<std::string, std::string> get_snapshot(Store& store) {
  ORVANE_TRY(snap, store.snapshot());
  return contracts::write_compact(*snap);
}

std::string SnapshotAnswers::write(const contracts::Snapshot& snapshot) {
  {
    std::lock_guard lock(mutex_);
    if (last_ && *last_ == snapshot) return answer_;
  }
  // Written outside the lock, so a long write holds up no other caller. Two callers may both
  // write; the snapshot and its text are then stored under one lock, so they stay a pair.
  std::string answer = contracts::write_compact(snapshot);
  std::lock_guard lock(mutex_);
  last_ = snapshot;
  answer_ = answer;
  return answer;
}

std::expected<std::string, std::string> get_snapshot(Store& store, SnapshotAnswers& answers) {
  ORVANE_TRY(snap, store.snapshot());
  return answers.write(*snap);
}

std::expected<std::string, std::string> mutate(Store& store, contracts::Operation operation) {
  ORVANE_TRY(result, store.mutate(std::move(operation)));
  return contracts::write_compact(*result);
}

std::expected<std::string, std::string> resolve_conflict(Store& store, std::string_view file,
                                                         std::string_view action) {
  ORVANE_TRY(snap, store.resolve_conflict(file, action));
  return contracts::write_compact(*snap);
}

}  // namespace orvane::store
