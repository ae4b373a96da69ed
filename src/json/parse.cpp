/*
 * Builds a Value tree by recursive descent over a TextSource: peek() picks the case, and the
 * matching read call consumes the text. A failure returns false all the way up, and parse() then
 * takes the message from the source and drops the partial value.
 */
#include "json/parse.hpp"

#include "json/text_source.hpp"

namespace orvane::json {

namespace {

// Recursion is bounded: the source refuses a container opened at depth 129.
bool read_value(TextSource& src, Value& out) {
  switch (src.peek()) {
    case Token::Error: return false;
    case Token::Null:
      out = nullptr;
      return src.read_null();
    case Token::True:
    case Token::False: {
      bool b = false;
      if (!src.read_bool(b)) return false;
      out = b;
      return true;
    }
    case Token::Number: {
      Number n;
      if (!src.read_number(n)) return false;
      switch (n.kind) {
        case Number::Kind::Unsigned: out = n.u; break;
        case Number::Kind::Negative: out = n.i; break;
        case Number::Kind::Double: out = n.d; break;
      }
      return true;
    }
    case Token::String: {
      std::string_view s;
      if (!src.read_string(s)) return false;
      // The view lasts only until the source's next read, so the text is copied into the value
      // here.
      out = s;
      return true;
    }
    case Token::Array: {
      if (!src.begin_array()) return false;
      Array items;
      for (;;) {
        bool more = false;
        if (!src.next_element(more)) return false;
        if (!more) break;
        if (!read_value(src, items.emplace_back())) return false;
      }
      out = std::move(items);
      return true;
    }
    case Token::Object: {
      if (!src.begin_object()) return false;
      Object members;
      for (;;) {
        bool more = false;
        std::string_view key;
        if (!src.next_key(more, key)) return false;
        if (!more) break;
        // The key is copied before the value is read, since that read may overwrite the buffer
        // behind it. The reference stays good because members does not grow until the nested read
        // returns.
        auto& member = members.emplace_back(std::string(key), Value());
        if (!src.colon() || !read_value(src, member.second)) return false;
      }
      out = Value(std::move(members));
      return true;
    }
  }
  return false;
}

}  // namespace

std::expected<Value, std::string> parse(std::string_view text) {
  TextSource src(text);
  Value value;
  // finish() runs only after a whole value, so the text `1 2` fails here with "trailing
  // characters".
  if (!read_value(src, value) || !src.finish()) return std::unexpected(src.error());
  return value;
}

}  // namespace orvane::json
