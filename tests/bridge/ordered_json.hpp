/*
 * Turns JSON text into a tree, applies a patch tree to a base tree, and writes the result back
 * without white space. parse() runs a Reader once over the text, apply() builds a fresh object by
 * recursion and leaves both inputs alone, and write() appends to one shared string. Scalars and
 * keys stay as their source text from start to end, so 1.0 and 1 count as different and a key is
 * compared with its quotes on. A text that does not read, or a patch that does not fit, comes back
 * as an empty optional.
 */
#pragma once
// JSON held in member order with every scalar as its own text, and a snapshot patch applied to
// it the way the page applies one: written back compactly, the result must be the full
// answer's text byte for byte (same members, same order, same values).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::bridge::testing::ordered {

struct Json {
  enum class Kind { Scalar, Array, Object };
  Kind kind = Kind::Scalar;
  std::string text;                                   // a scalar's text, quotes and escapes kept
  std::vector<Json> elements;                         // an array's
  std::vector<std::pair<std::string, Json>> members;  // an object's; keys as their JSON text

  // The key is given as JSON text, quotes included. The first of two equal members wins, and the
  // pointer reaches into members, so changing that vector can leave it dangling.
  const Json* find(std::string_view key) const {
    for (const auto& [k, v] : members) {
      if (k == key) return &v;
    }
    return nullptr;
  }
};

namespace detail {

// Holds a view, so the text must outlive the reader; the Json it returns owns its strings. at_ is
// the next unread position.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<Json> document() {
    auto value = read();
    blanks();
    // One value and the blanks around it must use up the whole text: {} x is refused.
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                  text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }

  std::optional<std::string> string() {
    const std::size_t begin = at_;
    if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
    for (++at_; at_ < text_.size(); ++at_) {
      if (text_[at_] == '\\') {
        // Passes over the escaped character so that it cannot close the string: in "a\"b" the
        // quote at index 3 is skipped and the one at index 5 ends it.
        ++at_;
      } else if (text_[at_] == '"') {
        ++at_;
        return std::string(text_.substr(begin, at_ - begin));
      }
    }
    return std::nullopt;
  }

  std::optional<Json> read() {
    blanks();
    if (at_ >= text_.size()) return std::nullopt;
    Json out;
    const char c = text_[at_];
    if (c == '"') {
      auto s = string();
      if (!s) return std::nullopt;
      out.text = std::move(*s);
      return out;
    }
    if (c == '[' || c == '{') {
      const bool object = c == '{';
      out.kind = object ? Json::Kind::Object : Json::Kind::Array;
      ++at_;
      blanks();
      // An empty container ends here, because the loop below asks for an element first.
      if (at_ < text_.size() && text_[at_] == (object ? '}' : ']')) {
        ++at_;
        return out;
      }
      for (;;) {
        if (object) {
          blanks();
          auto key = string();
          blanks();
          if (!key || at_ >= text_.size() || text_[at_] != ':') return std::nullopt;
          ++at_;
          auto value = read();
          if (!value) return std::nullopt;
          out.members.emplace_back(std::move(*key), std::move(*value));
        } else {
          auto value = read();
          if (!value) return std::nullopt;
          out.elements.push_back(std::move(*value));
        }
        blanks();
        if (at_ >= text_.size()) return std::nullopt;
        if (text_[at_] == ',') {
          ++at_;
          continue;
        }
        if (text_[at_] != (object ? '}' : ']')) return std::nullopt;
        ++at_;
        return out;
      }
    }
    const std::size_t begin = at_;
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']' &&
           text_[at_] != ' ') {
      ++at_;
    }
    // Nothing before a comma or a closing bracket means a missing value, which is how [1,] fails
    // after its comma.
    if (at_ == begin) return std::nullopt;
    out.text = std::string(text_.substr(begin, at_ - begin));
    return out;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

inline void write(const Json& json, std::string& out) {
  switch (json.kind) {
    case Json::Kind::Scalar:
      out += json.text;
      return;
    case Json::Kind::Array:
      out += '[';
      for (std::size_t i = 0; i < json.elements.size(); ++i) {
        if (i > 0) out += ',';
        write(json.elements[i], out);
      }
      out += ']';
      return;
    case Json::Kind::Object:
      out += '{';
      for (std::size_t i = 0; i < json.members.size(); ++i) {
        if (i > 0) out += ',';
        out += json.members[i].first;
        out += ':';
        write(json.members[i].second, out);
      }
      out += '}';
      return;
  }
}

}  // namespace detail

inline std::optional<Json> parse(std::string_view text) { return detail::Reader(text).document(); }

inline std::string write(const Json& json) {
  std::string out;
  detail::write(json, out);
  return out;
}

// apply(B, P) as the format says; nothing when P does not fit B (a malformed patch).
inline std::optional<Json> apply(const Json& base, const Json& patch) {
  using Kind = Json::Kind;
  if (base.kind != Kind::Object || patch.kind != Kind::Object) return std::nullopt;
  // An empty patch changes nothing, at the top or at a nested key.
  if (patch.members.empty()) return base;
  const Json* keys = nullptr;
  const Json* values = nullptr;
  const Json* patches = nullptr;
  for (const auto& [name, value] : patch.members) {
    if (name == "\"k\"") {
      keys = &value;
    } else if (name == "\"v\"") {
      values = &value;
    } else if (name == "\"p\"") {
      patches = &value;
    } else {
      return std::nullopt;
    }
  }
  if ((keys && keys->kind != Kind::Array) || (values && values->kind != Kind::Object) ||
      (patches && patches->kind != Kind::Object)) {
    return std::nullopt;
  }
  // The result's keys in their order. A "k" list replaces the base's own: base {"a":1,"b":2} under
  // {"k":["b","c"],"v":{"c":3}} becomes {"b":2,"c":3}, where a is dropped, b comes from the base
  // and c from "v".
  std::vector<std::string> order;
  if (keys) {
    for (const Json& key : keys->elements) order.push_back(key.text);
  } else {
    for (const auto& [name, value] : base.members) order.push_back(name);
  }
  Json out;
  out.kind = Kind::Object;
  // Counts the members of "v" and "p" that found their key. A key in both is taken from "v" and
  // counted once against a sum of two, so such a patch is refused, as is one that names a key
  // outside the result.
  std::size_t used = 0;
  for (const std::string& key : order) {
    for (const auto& [name, value] : out.members) {
      if (name == key) return std::nullopt;  // a key twice
    }
    if (const Json* value = values ? values->find(key) : nullptr) {
      out.members.emplace_back(key, *value);
      ++used;
      continue;
    }
    const Json* before = base.find(key);
    // A key listed in "k" needs a value from "v" or from the base.
    if (before == nullptr) return std::nullopt;
    if (const Json* inner = patches ? patches->find(key) : nullptr) {
      auto patched = apply(*before, *inner);
      if (!patched) return std::nullopt;
      out.members.emplace_back(key, std::move(*patched));
      ++used;
      continue;
    }
    out.members.emplace_back(key, *before);
  }
  // Every replacement and patch names a key of the result.
  if (used != (values ? values->members.size() : 0) + (patches ? patches->members.size() : 0)) {
    return std::nullopt;
  }
  return out;
}

// The full text `base` becomes under `patch`, or nothing when either does not read or the
// patch does not fit.
inline std::optional<std::string> applied(std::string_view base, std::string_view patch) {
  const auto b = parse(base);
  const auto p = parse(patch);
  if (!b || !p) return std::nullopt;
  auto out = apply(*b, *p);
  if (!out) return std::nullopt;
  return write(*out);
}

}  // namespace orvane::bridge::testing::ordered
