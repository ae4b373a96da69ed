#include "store/commands.hpp"

#include "contracts/io.hpp"

namespace orvane::store {

std::expected<std::string, std::string> get_snapshot(Store& store) {
  auto snap = store.snapshot();
  if (!snap) return std::unexpected(std::move(snap.error()));
  return contracts::write_compact(*snap);
}

std::string SnapshotAnswers::write(const contracts::Snapshot& snapshot) {
  {
    std::lock_guard lock(mutex_);
    if (last_ && *last_ == snapshot) return answer_;
  }
  std::string answer = contracts::write_compact(snapshot);
  std::lock_guard lock(mutex_);
  last_ = snapshot;
  answer_ = answer;
  return answer;
}

std::expected<std::string, std::string> get_snapshot(Store& store, SnapshotAnswers& answers) {
  auto snap = store.snapshot();
  if (!snap) return std::unexpected(std::move(snap.error()));
  return answers.write(*snap);
}

std::expected<std::string, std::string> mutate(Store& store, contracts::Operation operation) {
  auto result = store.mutate(std::move(operation));
  if (!result) return std::unexpected(std::move(result.error()));
  return contracts::write_compact(*result);
}

std::expected<std::string, std::string> resolve_conflict(Store& store, std::string_view file,
                                                         std::string_view action) {
  auto snap = store.resolve_conflict(file, action);
  if (!snap) return std::unexpected(std::move(snap.error()));
  return contracts::write_compact(*snap);
}

}  // namespace orvane::store
