#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace orvane::json {

// Reads one JSON document into a value; the error carries the line and column.
[[nodiscard]] std::expected<Value, std::string> parse(std::string_view text);

}  // namespace orvane::json
