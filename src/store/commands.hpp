#pragma once
// The store side of the page's commands: each answers the compact JSON the page receives, or
// the error text as is. The shell runs them on its blocking pool.

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/operation.hpp"
#include "store/store.hpp"

namespace orvane::store {

[[nodiscard]] std::expected<std::string, std::string> get_snapshot(Store& store);

// The last snapshot answer, given again while a fresh snapshot equals the one it was written
// from. The folder is still read afresh every time; only the writing of an unchanged value is
// saved (maps the file cache shares compare by identity, so the comparison is cheap).
class SnapshotAnswers {
 public:
  [[nodiscard]] std::string write(const contracts::Snapshot& snapshot);

 private:
  std::mutex mutex_;
  std::optional<contracts::Snapshot> last_;
  std::string answer_;
};

[[nodiscard]] std::expected<std::string, std::string> get_snapshot(Store& store,
                                                                   SnapshotAnswers& answers);
[[nodiscard]] std::expected<std::string, std::string> mutate(Store& store,
                                                             contracts::Operation operation);
[[nodiscard]] std::expected<std::string, std::string> resolve_conflict(Store& store,
                                                                       std::string_view file,
                                                                       std::string_view action);

}  // namespace orvane::store
