/*
 * Scans JSON text by moving pos_ forward, one token for each call. Open containers are tracked by
 * depth_ and two arrays indexed by it, which tell next_element and next_key whether a comma is due
 * and tell skip() which of the two to call. Reading and mere checking share the same scanners: a
 * null output pointer means check only. The first failure is kept with its byte position, and
 * error() works out line and column from it afterwards.
 */
#include "json/text_source.hpp"

#include "text/utf8.hpp"

#include <algorithm>
#include <cstring>

namespace orvane::json {

namespace {

// Bytes a string can hold as they are: printable ASCII but the quotation mark and backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  // DEL (0x7f) counts as plain, since JSON bars only raw control bytes below 0x20. Bytes from 0x80
  // up stay false, so the scan stops at them for the UTF-8 check.
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Only the first failure is stored, so a later call on the way out cannot replace its message or
// position. The false result lets callers write `return fail(...)`.
bool TextSource::fail(std::string message) {
  if (!failed_) {
    failed_ = true;
    error_ = std::move(message);
    error_end_ = std::min(pos_, text_.size());
  }
  return false;
}

bool TextSource::fail_at_next(std::string message) {
  if (!failed_) {
    failed_ = true;
    error_ = std::move(message);
    // One more than in fail(): the offending byte has not been consumed but must count in the
    // column.
    error_end_ = std::min(pos_ + 1, text_.size());
  }
  return false;
}

std::string TextSource::error() const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < error_end_; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return error_ + " at line " + std::to_string(line) + " column " +
         std::to_string(error_end_ - line_start);
}

void TextSource::skip_blanks() {
  while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
}

// Consumes blanks only, so the read that follows finds pos_ on the first byte of the value.
Token TextSource::peek() {
  skip_blanks();
  if (at_end()) {
    fail("EOF while parsing a value");
    return Token::Error;
  }
  switch (text_[pos_]) {
    case 'n': return Token::Null;
    case 't': return Token::True;
    case 'f': return Token::False;
    case '"': return Token::String;
    case '[': return Token::Array;
    case '{': return Token::Object;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Token::Number;
    default:
      fail_at_next("expected value");
      return Token::Error;
  }
}

// Checks just the word itself. In "nullx" the x is left for the next call, where finish() reports
// it as trailing characters.
bool TextSource::scan_literal(std::string_view word) {
  for (char expected : word) {
    if (at_end()) return fail("EOF while parsing a value");
    if (text_[pos_] != expected) return fail_at_next("expected ident");
    ++pos_;
  }
  return true;
}

bool TextSource::read_null() { return scan_literal("null"); }

bool TextSource::read_bool(bool& out) {
  // Relies on peek() having found a t or an f here. `out` is set before the rest of the word is
  // checked, so it means nothing after a failure.
  out = text_[pos_] == 't';
  return scan_literal(out ? "true" : "false");
}

bool TextSource::read_number(Number& out) { return scan_number(&out); }

// With a null `out` the number is only checked, for its grammar and its range.
bool TextSource::scan_number(Number* out) {
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  auto invalid = [&] {
    // At the end of the text the last byte is the offending one.
    return at_end() ? fail("invalid number") : fail_at_next("invalid number");
  };
  if (at_end() || !is_digit(text_[pos_])) return invalid();

  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (text_[pos_] == '0') {
    ++pos_;
    // A zero must stand alone before the point or exponent, so "01" fails at the 1.
    if (!at_end() && is_digit(text_[pos_])) return fail_at_next("invalid number");
  } else {
    while (!at_end() && is_digit(text_[pos_])) {
      const unsigned digit = static_cast<unsigned>(text_[pos_] - '0');
      // Tests before multiplying whether the next digit still fits. 18446744073709551615 passes,
      // but with a final 6 the limit drops to 1844674407370955160, one below the magnitude so far.
      // The product may then wrap, which does no harm because `overflow` keeps it from being used.
      if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
      magnitude = magnitude * 10 + digit;
      ++pos_;
    }
  }
  bool integral = true;
  if (!at_end() && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (at_end() || !is_digit(text_[pos_])) return invalid();
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (at_end() || !is_digit(text_[pos_])) return invalid();
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  }
  // A checked integer that fits needs no conversion. Other numbers go on, so that skip() refuses
  // 1e400 just as read_number() does. Past this line an integral number without overflow has a
  // non-null `out`, which the code below dereferences.
  if (out == nullptr && (integral && !overflow)) return true;

  // -0 has no integer form, and integers below -2^63 or above 2^64-1 become doubles.
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (integral && !overflow && !(negative && (magnitude == 0 || magnitude > kMinMagnitude))) {
    if (negative) {
      out->kind = Number::Kind::Negative;
      // 2^63 does not fit int64, so it cannot be cast and then negated like the smaller
      // magnitudes.
      out->i = magnitude == kMinMagnitude ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    } else {
      out->kind = Number::Kind::Unsigned;
      out->u = magnitude;
    }
    return true;
  }
  double value = 0;
  if (!decimal_to_double(text_.substr(start, pos_ - start), value)) {
    return fail("number out of range");
  }
  if (out != nullptr) {
    out->kind = Number::Kind::Double;
    out->d = value;
  }
  return true;
}

bool TextSource::read_string(std::string_view& out) { return scan_string(&out); }

// Reads a string from its opening quote. Text without escapes is answered as a view into the
// document; escapes are decoded into scratch_. UTF-8 is checked either way.
bool TextSource::scan_string(std::string_view* out) {
  ++pos_;  // opening quote
  const std::size_t start = pos_;
  bool escaped = false;
  // Clearing the shared buffer ends the life of a view handed out earlier for a string with
  // escapes.
  scratch_.clear();
  std::size_t copied = start;  // text before this is in scratch_ once escaped
  const std::size_t size = text_.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  for (;;) {
    while (pos_ < size && kPlain[bytes[pos_]]) ++pos_;
    if (pos_ >= size) return fail("EOF while parsing a string");
    const unsigned char c = bytes[pos_];
    if (c == '"') {
      if (out != nullptr) {
        if (escaped) {
          // Adds the plain run after the last escape. For `a\nb` the buffer got "a" at the
          // backslash, then the line feed, and gets "b" here.
          scratch_.append(text_.data() + copied, pos_ - copied);
          *out = scratch_;
        } else {
          *out = text_.substr(start, pos_ - start);
        }
      }
      ++pos_;
      return true;
    }
    if (c == '\\') {
      if (out != nullptr) {
        scratch_.append(text_.data() + copied, pos_ - copied);
        escaped = true;
      }
      ++pos_;
      // The decoded bytes go to scratch_ even when only checking; nothing reads them then, and the
      // next string clears them.
      if (!scan_escape(scratch_)) return false;
      copied = pos_;
      continue;
    }
    if (c < 0x20) {
      return fail_at_next("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // A multi-byte UTF-8 sequence: lead byte, then continuation bytes in the allowed ranges.
    int length = 0;
    // These bounds hold for the next continuation byte. Only the first one after the lead can be
    // narrowed.
    unsigned char low = 0x80, high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      // A smaller second byte would be an overlong form of a code point that fits in two bytes.
      // The 0xf0 case below does the same for three bytes, and the 0xf4 case stops at U+10FFFF.
      if (c == 0xe0) low = 0xa0;
      if (c == 0xed) high = 0x9f;  // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      if (c == 0xf0) low = 0x90;
      if (c == 0xf4) high = 0x8f;
    } else {
      return fail_at_next("invalid unicode code point");
    }
    ++pos_;
    for (int k = 1; k < length; ++k) {
      if (pos_ >= size) return fail("EOF while parsing a string");
      const unsigned char b = bytes[pos_];
      if (b < low || b > high) return fail_at_next("invalid unicode code point");
      // Later continuation bytes take the full range again.
      low = 0x80;
      high = 0xbf;
      ++pos_;
    }
  }
}

// After a backslash: one escape, decoded into `into` (left alone when only checking).
bool TextSource::scan_escape(std::string& into) {
  if (at_end()) return fail("EOF while parsing a string");
  const char c = text_[pos_];
  char plain = 0;
  switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': break;
    default: return fail_at_next("invalid escape");
  }
  ++pos_;
  if (c != 'u') {
    into += plain;
    return true;
  }
  // Reads exactly four hex digits, the first being the highest: 00e9 gives 233. A bad digit is
  // reported at its own position.
  auto hex4 = [&](unsigned& unit) {
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail("EOF while parsing a string");
      const int v = hex_value(text_[pos_]);
      if (v < 0) return fail_at_next("invalid escape");
      unit = unit * 16 + static_cast<unsigned>(v);
      ++pos_;
    }
    return true;
  };
  unsigned unit = 0;
  if (!hex4(unit)) return false;
  // A low surrogate may come only as the second half of a pair, which is read further down.
  if (unit >= 0xdc00 && unit <= 0xdfff) return fail("unpaired surrogate in hex escape");
  if (unit >= 0xd800 && unit <= 0xdbff) {
    // A high surrogate must be followed at once by the escape of a low one; the first byte
    // that cannot be part of it is the offending one.
    for (const char expected : {'\\', 'u'}) {
      if (at_end()) return fail("EOF while parsing a string");
      if (text_[pos_] != expected) return fail_at_next("unpaired surrogate in hex escape");
      ++pos_;
    }
    unsigned low = 0;
    if (!hex4(low)) return false;
    if (low < 0xdc00 || low > 0xdfff) return fail("unpaired surrogate in hex escape");
    unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
  }
  text::append_utf8(into, unit);
  return true;
}

bool TextSource::enter(bool is_object) {
  // Checked before the bracket is consumed, so the error points at the bracket. depth_ is 0
  // outside containers, so open ones use slots 1 to 128, and the arrays need kMaxDepth + 1
  // entries.
  if (depth_ >= kMaxDepth) return fail_at_next("recursion limit exceeded");
  ++pos_;
  ++depth_;
  is_object_[depth_] = is_object;
  first_[depth_] = true;
  return true;
}

bool TextSource::begin_array() { return enter(false); }
bool TextSource::begin_object() { return enter(true); }

// Consumes the closing bracket of the innermost open container.
bool TextSource::close(bool& more) {
  ++pos_;
  // The parent's first_ flag was cleared when this container began as its entry, so the next call
  // there expects a comma or the end.
  --depth_;
  more = false;
  return true;
}

bool TextSource::next_element(bool& more) {
  skip_blanks();
  if (at_end()) return fail("EOF while parsing a list");
  const char c = text_[pos_];
  // Tested before the first-entry flag, so that an empty list ends here too.
  if (c == ']') return close(more);
  if (first_[depth_]) {
    first_[depth_] = false;
    // The byte itself is not judged here: in "[,1]" it is the following peek() that reports
    // "expected value".
    more = true;
    return true;
  }
  if (c != ',') return fail_at_next("expected `,` or `]`");
  ++pos_;
  skip_blanks();
  if (at_end()) return fail("EOF while parsing a value");
  if (text_[pos_] == ']') return fail_at_next("trailing comma");
  more = true;
  return true;
}

bool TextSource::next_key(bool& more, std::string_view& key) {
  skip_blanks();
  if (at_end()) return fail("EOF while parsing an object");
  char c = text_[pos_];
  if (c == '}') return close(more);
  if (first_[depth_]) {
    first_[depth_] = false;
  } else {
    if (c != ',') return fail_at_next("expected `,` or `}`");
    ++pos_;
    skip_blanks();
    if (at_end()) return fail("EOF while parsing a value");
    // Loads the byte after the comma, since the test for the opening quote below is shared with
    // the first key.
    c = text_[pos_];
    if (c == '}') return fail_at_next("trailing comma");
  }
  if (c != '"') return fail_at_next("key must be a string");
  more = true;
  // The key may lie in scratch_, so the caller must use or copy it before the next string is read.
  return scan_string(&key);
}

bool TextSource::colon() {
  skip_blanks();
  if (at_end()) return fail("EOF while parsing an object");
  if (text_[pos_] != ':') return fail_at_next("expected `:`");
  ++pos_;
  return true;
}

bool TextSource::skip() {
  // Remembering the starting depth lets a value be skipped inside containers that are already
  // open. The loop replaces recursion, and enter() still bounds the nesting.
  const int base = depth_;
  for (;;) {
    switch (peek()) {
      case Token::Error: return false;
      case Token::Null: if (!read_null()) return false; break;
      case Token::True:
      case Token::False: {
        bool b;
        if (!read_bool(b)) return false;
        break;
      }
      case Token::Number: if (!scan_number(nullptr)) return false; break;
      case Token::String: if (!scan_string(nullptr)) return false; break;
      case Token::Array: if (!begin_array()) return false; break;
      case Token::Object: if (!begin_object()) return false; break;
    }
    // Close finished containers until a further value is due or the skipped value ends.
    for (;;) {
      // A scalar at the starting depth ends at once. In `[1,{"a":2}]` the closing brace brings the
      // depth from 2 to 1, this loop goes round again, and the closing bracket brings it to 0.
      if (depth_ == base) return true;
      bool more = false;
      if (is_object_[depth_]) {
        std::string_view key;
        if (!next_key(more, key)) return false;
        if (more && !colon()) return false;
      } else if (!next_element(more)) {
        return false;
      }
      if (more) break;
    }
  }
}

bool TextSource::finish() {
  skip_blanks();
  if (!at_end()) return fail_at_next("trailing characters");
  return true;
}

std::string scan(std::string_view text) {
  TextSource source(text);
  if (source.skip() && source.finish()) return {};
  return source.error();
}

}  // namespace orvane::json
