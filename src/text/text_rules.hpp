#pragma once
// Text measures shared by every name rule: trimming of Unicode white space and lengths in
// UTF-16 code units, which is how the page counts characters.
//
// Both take UTF-8 and never allocate. A byte that does not start a well-formed UTF-8 sequence
// is taken as a character of its own that is not white space and counts one unit.

#include <cstddef>
#include <string_view>

namespace orvane::text {

// The text without its leading and trailing White_Space characters (U+0009–U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Zero-width
// characters such as U+200B and U+FEFF are not white space and stay.
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;

// Length in UTF-16 code units: one per character of the Basic Multilingual Plane, two per
// character beyond it.
[[nodiscard]] std::size_t utf16_length(std::string_view text) noexcept;

}  // namespace orvane::text
