#pragma once
// Writes JSON text, compact (no blanks at all) or indented by two spaces per level with
// ": " after keys, one member or element per line and [] / {} for empty containers. No line
// feed ends the text.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace orvane::json {

// Text escaped as JSON requires: \" \\ \b \f \n \r \t, other controls as \u00xx, the rest as
// UTF-8 bytes.
inline void append_escaped(std::string& out, std::string_view s);

class Writer {
 public:
  Writer(std::string& out, bool indented) : out_(out), indented_(indented) {}

  void null();
  void boolean(bool b);
  void integer(std::uint64_t u);
  void integer(std::int64_t i);
  void number(double d);  // must be finite
  void string(std::string_view s) {
    before_value();
    append_escaped(out_, s);
  }

  void begin_object() {
    before_value();
    out_ += '{';
    levels_.push_back({false, true});
  }
  void key(std::string_view k) {
    Level& level = levels_.back();
    if (!level.empty) out_ += ',';
    level.empty = false;
    if (indented_) new_line();
    append_escaped(out_, k);
    if (indented_) {
      out_ += ": ";
    } else {
      out_ += ':';
    }
  }
  void end_object() { close('}'); }
  void begin_array() {
    before_value();
    out_ += '[';
    levels_.push_back({true, true});
  }
  void end_array() { close(']'); }

 private:
  // Every value but an object's member starts here: the comma and line between elements.
  void before_value() {
    if (levels_.empty() || !levels_.back().is_array) return;
    Level& level = levels_.back();
    if (!level.empty) out_ += ',';
    level.empty = false;
    if (indented_) new_line();
  }
  void close(char bracket) {
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (indented_ && !empty) new_line();
    out_ += bracket;
  }
  void new_line();

  std::string& out_;
  bool indented_;
  struct Level {
    bool is_array;
    bool empty;
  };
  std::vector<Level> levels_;
};

namespace detail {

// Whether none of the eight bytes at `p` is below 0x20, a quotation mark or a backslash. A
// byte below n sets its high bit in (x - n) & ~x, and a byte equal to m in (y - 1) & ~y
// with y = x ^ m; a borrow may mark further bytes, but only after a true one.
inline bool plain_word(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t slash = w ^ (kOnes * '\\');
  const std::uint64_t hits =
      ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash);
  return (hits & kHigh) == 0;
}

inline bool plain_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x20 && b != '"' && b != '\\';
}

// The length of the longest prefix of `s` that needs no escape, eight bytes at a time.
inline std::size_t plain_prefix(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i + 8 <= n && plain_word(p + i)) i += 8;
  // Fewer than eight left: the last eight as one word, overlapping bytes already checked.
  if (i < n && i + 8 > n && n >= 8 && plain_word(p + n - 8)) return n;
  while (i < n && plain_byte(p[i])) ++i;
  return i;
}

// The text from its first byte that needs an escape, `plain` bytes in.
void append_escaped_from(std::string& out, std::string_view s, std::size_t plain);

}  // namespace detail

inline void append_escaped(std::string& out, std::string_view s) {
  const std::size_t plain = detail::plain_prefix(s);
  if (plain < s.size()) {
    detail::append_escaped_from(out, s, plain);
    return;
  }
  // The usual case: the whole text in one copy between its quotation marks. The size handed
  // to the operation is not used: this library's version hands the new capacity when the
  // text grows.
  const std::size_t at = out.size();
  const std::size_t end = at + s.size() + 2;
  out.resize_and_overwrite(end, [&](char* p, std::size_t) {
    p[at] = '"';
    std::memcpy(p + at + 1, s.data(), s.size());
    p[end - 1] = '"';
    return end;
  });
}

void write(Writer& w, const Value& v);
[[nodiscard]] std::string write_compact(const Value& v);
[[nodiscard]] std::string write_indented(const Value& v);

}  // namespace orvane::json
