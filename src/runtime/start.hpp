#pragma once
// Starting the runtime once the store is open: the status item, the operating-system
// preferences, the platform's handlers and the background loop.

#include <expected>
#include <memory>
#include <string>

#include "runtime/backend.hpp"

namespace orvane::runtime {

[[nodiscard]] std::expected<Backend, std::string> start(App app,
                                                        std::shared_ptr<store::Store> store);

}  // namespace orvane::runtime
