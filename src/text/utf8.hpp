#pragma once
// UTF-8 read one character at a time, for text that may hold bytes that are not UTF-8: file
// names, file contents, paths and whatever the user typed.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::text {

// Stands in for a code point where the bytes are not well-formed UTF-8.
inline constexpr char32_t kNotUtf8 = 0xFFFF'FFFF;

struct CodePoint {
  char32_t value = kNotUtf8;
  // Bytes taken: the whole sequence, or for ill-formed bytes the maximal ill-formed subpart
  // (the lead and the continuation bytes that still fitted; at least one byte).
  std::size_t length = 1;
};

// The character starting at byte `i` (i < text.size()). Well-formed means as the Unicode table
// has it: no overlong forms, no surrogates, nothing past U+10FFFF.
[[nodiscard]] constexpr CodePoint next_code_point(std::string_view text, std::size_t i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  // The range the first continuation byte must fall in; the others are 80-BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kNotUtf8, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size() || byte(i + k) < low || byte(i + k) > high) return {kNotUtf8, k};
    value = value << 6 | (byte(i + k) & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  return {value, length};
}

// Whether the whole text is well-formed UTF-8.
[[nodiscard]] constexpr bool is_utf8(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint c = next_code_point(text, i);
    if (c.value == kNotUtf8) return false;
    i += c.length;
  }
  return true;
}

// Appends the UTF-8 form of a code point (at most U+10FFFF, not a surrogate).
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace orvane::text
