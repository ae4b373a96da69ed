/*
 * Form-encodes text byte by byte, so a two-byte character becomes two escapes, and joins the
 * encoded pairs into a body.
 */
#include "text/form_encoding.hpp"

namespace orvane::text {
namespace {

bool stays(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, or a negative char would index kHex out of range; 0xC3 gives "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (stays(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string form_body(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // Even an empty pair leaves "=", so only the first pair goes without "&".
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

}  // namespace orvane::text
