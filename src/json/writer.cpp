/*
 * Turns values into JSON text appended to a string. write() walks a Value and calls the Writer for
 * each value, key and bracket, and the Writer derives commas and line breaks from its stack of
 * open levels. append_escaped_from is the slower path, for strings in which a byte that needs an
 * escape was found.
 */
#include "json/writer.hpp"

#include <array>
#include <charconv>

#include "json/number.hpp"

namespace orvane::json {

namespace {

constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

}  // namespace

// Copies the stretches between escapes whole; run marks the first byte not yet written. For a"b
// with plain = 1, the a goes out first, the quote at i = 1 sets run to 2, and the b follows after
// the loop.
void detail::append_escaped_from(std::string& out, std::string_view s, std::size_t plain) {
  out += '"';
  out.append(s.data(), plain);
  std::size_t run = plain;
  for (std::size_t i = plain; i < s.size(); ++i) {
    // Through unsigned char, because a plain char can be negative for UTF-8 bytes and would index
    // outside the table.
    const auto c = static_cast<unsigned char>(s[i]);
    if (!kNeedsEscape[c]) continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void Writer::new_line() {
  // close() pops its level before calling this, so a closing bracket is indented like the line
  // that opened it.
  out_ += '\n';
  out_.append(levels_.size() * 2, ' ');
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::integer(std::uint64_t u) {
  before_value();
  // The largest value has 20 digits, and to_chars adds no terminating zero.
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, u).ptr);
}

void Writer::integer(std::int64_t i) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
}

void Writer::number(double d) {
  before_value();
  char buf[kMaxDoubleText];
  out_.append(buf, format_double(d, buf));
}

// Recursion is bounded by the depth of parsed values (at most 128 levels).
void write(Writer& w, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: w.null(); break;
    case Kind::Bool: w.boolean(v.as_bool()); break;
    case Kind::Integer:
      if (v.is_negative_integer()) {
        w.integer(v.as_negative());
      } else {
        w.integer(v.as_unsigned());
      }
      break;
    case Kind::Double: w.number(v.as_double()); break;
    case Kind::String: w.string(v.as_string()); break;
    case Kind::Array:
      w.begin_array();
      for (const auto& item : v.as_array()) write(w, item);
      w.end_array();
      break;
    case Kind::Object:
      w.begin_object();
      for (const auto& [key, item] : v.as_object()) {
        // The key comes first and writes the comma and line; the value after it adds neither, as
        // the top level is an object.
        w.key(key);
        write(w, item);
      }
      w.end_object();
      break;
  }
}

std::string write_compact(const Value& v) {
  std::string out;
  Writer w(out, false);
  write(w, v);
  return out;
}

std::string write_indented(const Value& v) {
  std::string out;
  Writer w(out, true);
  write(w, v);
  return out;
}

}  // namespace orvane::json
