/*
 * Escapes user text for messages in one pass over its code points, appending to the caller's
 * string; shown is the same pass into a fresh string with quotation marks left alone.
 */
#include "text/shown.hpp"

#include <charconv>

#include "text/utf8.hpp"

namespace orvane::text {

namespace {

void append_code(std::string& out, std::string_view prefix, unsigned value) {
  // Eight hexadecimal digits hold any 32-bit value, so to_chars cannot run out of room.
  char buffer[8];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
  out += prefix;
  out.append(buffer, end);
  out += '}';
}

}  // namespace

void append_shown(std::string& out, std::string_view text, bool escape_quotes) {
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint c = next_code_point(text, i);
    if (c.value == kNotUtf8) {
      // One byte at a time, so every byte of a broken sequence stays visible.
      append_code(out, "\\x{", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (c.value) {
      // Doubled, so a typed \n reads differently from an escaped line feed.
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      case '"': out += escape_quotes ? "\\\"" : "\""; break;
      default:
        if (c.value < 0x20 || (c.value >= 0x7F && c.value <= 0x9F) || c.value == 0x2028 ||
            c.value == 0x2029) {
          append_code(out, "\\u{", c.value);
        } else {
          out.append(text.substr(i, c.length));
        }
    }
    i += c.length;
  }
}

std::string shown(std::string_view text) {
  std::string out;
  append_shown(out, text, false);
  return out;
}

}  // namespace orvane::text
