#pragma once
// Full Unicode lower-casing as the page's JavaScript engine does it, so a keyword matches the
// same titles in the shell and in the page. Also the repair of ill-formed UTF-8.

#include <string>
#include <string_view>

namespace orvane::text {

// The lower-case form of UTF-8 text: every character by the Unicode tables, U+0130 to "i̇",
// and a capital sigma that ends a word to "ς". Ill-formed bytes become U+FFFD.
[[nodiscard]] std::string lower_case(std::string_view text);

// The text with each maximal ill-formed subpart replaced by U+FFFD.
[[nodiscard]] std::string repaired_utf8(std::string_view text);

}  // namespace orvane::text
