#pragma once
// The reader's message vocabulary: how found values, keys and lists of names are shown.

#include <span>
#include <string>
#include <string_view>

namespace orvane::json {

// "string \"...\"" for a found string.
std::string describe_string(std::string_view text);

// "expected one of `a`, `b`, `c`", "expected `a` or `b`", "expected `a`", or `none` when
// there are no names.
std::string expected_names(std::span<const std::string_view> names, std::string_view none);

std::string unknown_field(std::string_view key, std::span<const std::string_view> fields);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants);
std::string duplicate_field(std::string_view key);
std::string missing_field(std::string_view key);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view record, std::size_t fields);

}  // namespace orvane::json
