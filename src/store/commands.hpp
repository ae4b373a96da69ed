#pragma once
// The store side of the page's commands: each answers the compact JSON the page receives, or
// the error text as is. The shell runs them on its blocking pool.

#include <expected>
#include <string>
#include <string_view>

#include "contracts/operation.hpp"
#include "store/store.hpp"

namespace orvane::store {

[[nodiscard]] std::expected<std::string, std::string> get_snapshot(Store& store);
[[nodiscard]] std::expected<std::string, std::string> mutate(Store& store,
                                                             contracts::Operation operation);
[[nodiscard]] std::expected<std::string, std::string> resolve_conflict(Store& store,
                                                                       std::string_view file,
                                                                       std::string_view action);

}  // namespace orvane::store
