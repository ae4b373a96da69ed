#pragma once
// The reader's message vocabulary: how found values, keys and lists of names are shown.

#include <span>
#include <string>
#include <string_view>

namespace orvane::json {

// A text as a message shows it, escaped so that every message stays one line of valid UTF-8:
// backslash, tab, LF, CR and NUL as \\ \t \n \r \0, other controls, U+007F-U+009F and
// U+2028/U+2029 as \u{hex}; a quotation mark as \" when `in_quotes`.
void append_shown(std::string& out, std::string_view text, bool in_quotes);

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
