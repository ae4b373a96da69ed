#include "text/text_rules.hpp"

#include <cstdint>
#include <cstring>

#include "text/utf8.hpp"

namespace orvane::text {
namespace {

constexpr unsigned char byte_at(std::string_view s, std::size_t i) noexcept {
  return static_cast<unsigned char>(s[i]);
}

constexpr bool is_ascii_space(unsigned char b) noexcept {
  return (b >= 0x09 && b <= 0x0D) || b == 0x20;
}

// Every non-ASCII White_Space character is two or three bytes long and starts with a lead byte,
// which can never sit inside another sequence; so matching these byte patterns at either end
// finds exactly the characters a forward decoder would find, even next to invalid bytes.
constexpr bool is_two_byte_space(unsigned char b0, unsigned char b1) noexcept {
  return b0 == 0xC2 && (b1 == 0x85 || b1 == 0xA0);  // U+0085, U+00A0
}

constexpr bool is_three_byte_space(unsigned char b0, unsigned char b1, unsigned char b2) noexcept {
  switch (b0) {
    case 0xE1:
      return b1 == 0x9A && b2 == 0x80;  // U+1680
    case 0xE2:
      if (b1 == 0x80) {
        // U+2000–U+200A, U+2028, U+2029, U+202F
        return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;
      }
      return b1 == 0x81 && b2 == 0x9F;  // U+205F
    case 0xE3:
      return b1 == 0x80 && b2 == 0x80;  // U+3000
    default:
      return false;
  }
}

// Byte length of the white space character starting at `i`, or 0.
std::size_t space_at(std::string_view s, std::size_t i) noexcept {
  const std::size_t left = s.size() - i;
  const unsigned char b0 = byte_at(s, i);
  if (b0 < 0x80) return is_ascii_space(b0) ? 1 : 0;
  if (left >= 2 && is_two_byte_space(b0, byte_at(s, i + 1))) return 2;
  if (left >= 3 && is_three_byte_space(b0, byte_at(s, i + 1), byte_at(s, i + 2))) return 3;
  return 0;
}

// Byte length of the white space character ending just before `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) noexcept {
  const unsigned char last = byte_at(s, end - 1);
  if (last < 0x80) return is_ascii_space(last) ? 1 : 0;
  if (end >= 2 && is_two_byte_space(byte_at(s, end - 2), last)) return 2;
  if (end >= 3 && is_three_byte_space(byte_at(s, end - 3), byte_at(s, end - 2), last)) return 3;
  return 0;
}

}  // namespace

std::string_view trim(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t n = space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::size_t utf16_length(std::string_view text) noexcept {
  // Names are mostly ASCII, one unit a byte: such a run is counted eight bytes at a time.
  std::size_t i = 0;
  while (i + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
    i += 8;
  }
  std::size_t units = i;
  for (; i < text.size();) {
    const CodePoint c = next_code_point(text, i);
    if (c.value == kNotUtf8) {
      // A byte that is not UTF-8 is a character of its own.
      ++units;
      ++i;
      continue;
    }
    units += c.value > 0xFFFF ? 2 : 1;
    i += c.length;
  }
  return units;
}

}  // namespace orvane::text
