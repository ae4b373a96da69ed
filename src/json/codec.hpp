#pragma once
// Typed reading and writing, derived from one declaration of each record's keys.
//
// A record type R is described once by specialising `Record<R>`:
//
//   template <> struct Record<FocusDay> {
//     static constexpr std::string_view name = "FocusDay";
//     static constexpr auto fields = std::tuple{
//         field("count", &FocusDay::count, Presence::Required),
//         field("minutes", &FocusDay::minutes, Presence::Required)};
//   };
//
// and an enumeration E by specialising `Enum<E>` with its names in declaration order. The
// readers work over any source with TextSource's pulls (text with positions, or a parsed
// value), so both accept and refuse exactly the same things. A read starts from the record's
// default-constructed value: every member's initialiser is the value a missing key takes.

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/describe.hpp"
#include "json/number.hpp"
#include "json/text_source.hpp"
#include "json/token.hpp"
#include "json/value.hpp"
#include "json/value_source.hpp"
#include "json/writer.hpp"

namespace orvane::json {

enum class Presence : std::uint8_t {
  Required,   // a record without the key is refused
  Defaulted,  // a missing key keeps the member's default
  Optional,   // std::optional; missing or null is absent, and absent is left out when written
  Nullable,   // std::optional; missing or null is absent, and absent is written as null
};

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Presence presence;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member,
                            Presence presence = Presence::Defaulted) {
  return {key, member, presence};
}

template <class R>
struct Record;

template <class E>
struct Enum;

template <class T, class = void>
struct Codec;

// Records "invalid type: FOUND, expected EXP" for the value about to be read. A scalar is
// read first, so the position is its last byte (and a syntax error inside it wins); a
// container is reported at its opening bracket.
template <class Src>
bool fail_invalid_type(Src& src, std::string_view expected) {
  std::string found;
  switch (src.peek()) {
    case Token::Error: return false;
    case Token::Null:
      if (!src.read_null()) return false;
      found = "null";
      break;
    case Token::True:
    case Token::False: {
      bool b = false;
      if (!src.read_bool(b)) return false;
      found = b ? "boolean `true`" : "boolean `false`";
      break;
    }
    case Token::Number: {
      Number n;
      if (!src.read_number(n)) return false;
      found = describe_number(n);
      break;
    }
    case Token::String: {
      std::string_view s;
      if (!src.read_string(s)) return false;
      found = describe_string(s);
      break;
    }
    case Token::Array: return src.fail_at_next(invalid_type("sequence", expected));
    case Token::Object: return src.fail_at_next(invalid_type("map", expected));
  }
  return src.fail(invalid_type(found, expected));
}

// ---- Scalars ----------------------------------------------------------------------------

template <>
struct Codec<bool> {
  static std::string expecting() { return "a boolean"; }
  template <class Src>
  static bool read(Src& src, bool& out) {
    const Token t = src.peek();
    if (t == Token::True || t == Token::False) return src.read_bool(out);
    return t != Token::Error && fail_invalid_type(src, expecting());
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static Value to_value(bool v) { return Value(v); }
};

template <>
struct Codec<std::string> {
  static std::string expecting() { return "a string"; }
  template <class Src>
  static bool read(Src& src, std::string& out) {
    const Token t = src.peek();
    if (t != Token::String) return t != Token::Error && fail_invalid_type(src, expecting());
    std::string_view s;
    if (!src.read_string(s)) return false;
    out.assign(s);
    return true;
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static Value to_value(const std::string& v) { return Value(v); }
};

// Integers come only from JSON integers (no fraction, no exponent, not -0) within range.
template <class I>
struct IntegerCodec {
  static std::string expecting() {
    if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
    if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
    if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  }
  template <class Src>
  static bool read(Src& src, I& out) {
    const Token t = src.peek();
    if (t != Token::Number) return t != Token::Error && fail_invalid_type(src, expecting());
    Number n;
    if (!src.read_number(n)) return false;
    switch (n.kind) {
      case Number::Kind::Double: return src.fail(invalid_type(describe_number(n), expecting()));
      case Number::Kind::Unsigned:
        if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
          out = static_cast<I>(n.u);
          return true;
        }
        break;
      case Number::Kind::Negative:
        if constexpr (std::is_signed_v<I>) {
          out = n.i;
          return true;
        }
        break;
    }
    return src.fail("invalid value: " + describe_number(n) + ", expected " + expecting());
  }
  static void write(Writer& w, I v) { w.integer(v); }
  static Value to_value(I v) { return Value(v); }
};

template <>
struct Codec<std::uint32_t> : IntegerCodec<std::uint32_t> {
  static void write(Writer& w, std::uint32_t v) { w.integer(std::uint64_t{v}); }
};
template <>
struct Codec<std::uint64_t> : IntegerCodec<std::uint64_t> {};
template <>
struct Codec<std::int64_t> : IntegerCodec<std::int64_t> {};

// Floats take any JSON number.
template <>
struct Codec<double> {
  static std::string expecting() { return "f64"; }
  template <class Src>
  static bool read(Src& src, double& out) {
    const Token t = src.peek();
    if (t != Token::Number) return t != Token::Error && fail_invalid_type(src, expecting());
    Number n;
    if (!src.read_number(n)) return false;
    switch (n.kind) {
      case Number::Kind::Double: out = n.d; break;
      case Number::Kind::Unsigned: out = static_cast<double>(n.u); break;
      case Number::Kind::Negative: out = static_cast<double>(n.i); break;
    }
    return true;
  }
  static void write(Writer& w, double v) { w.number(v); }
  static Value to_value(double v) { return Value(v); }
};

// ---- Containers ---------------------------------------------------------------------------

template <class T>
struct Codec<std::vector<T>> {
  static std::string expecting() { return "a sequence"; }
  template <class Src>
  static bool read(Src& src, std::vector<T>& out) {
    const Token t = src.peek();
    if (t != Token::Array) return t != Token::Error && fail_invalid_type(src, expecting());
    if (!src.begin_array()) return false;
    out.clear();
    for (;;) {
      bool more = false;
      if (!src.next_element(more)) return false;
      if (!more) return true;
      if (!Codec<T>::read(src, out.emplace_back())) return false;
    }
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
  static Value to_value(const std::vector<T>& v) {
    Array items;
    items.reserve(v.size());
    for (const auto& item : v) items.push_back(Codec<T>::to_value(item));
    return Value(std::move(items));
  }
};

// Maps keyed by text (std::map or any map with its interface): a key repeated inside the map
// keeps its later value.
template <class M, class = void>
inline constexpr bool kIsTextMap = false;
template <class M>
inline constexpr bool kIsTextMap<M, std::void_t<typename M::mapped_type, typename M::key_type>> =
    std::is_same_v<typename M::key_type, std::string>;

template <class Map>
struct Codec<Map, std::enable_if_t<kIsTextMap<Map>>> {
  using V = typename Map::mapped_type;
  static std::string expecting() { return "a map"; }
  template <class Src>
  static bool read(Src& src, Map& out) {
    const Token t = src.peek();
    if (t != Token::Object) return t != Token::Error && fail_invalid_type(src, expecting());
    if (!src.begin_object()) return false;
    out.clear();
    for (;;) {
      bool more = false;
      std::string_view key;
      if (!src.next_key(more, key)) return false;
      if (!more) return true;
      std::string owned(key);  // the view dies with the next read
      V value{};
      if (!src.colon() || !Codec<V>::read(src, value)) return false;
      // Files written by the store list keys in order, so the end is the usual place.
      if (out.empty() || std::as_const(out).rbegin()->first < owned) {
        out.emplace_hint(out.end(), std::move(owned), std::move(value));
      } else {
        out.insert_or_assign(std::move(owned), std::move(value));
      }
    }
  }
  static void write(Writer& w, const Map& m) {
    w.begin_object();
    for (const auto& [key, value] : m) {
      w.key(key);
      Codec<V>::write(w, value);
    }
    w.end_object();
  }
  static Value to_value(const Map& m) {
    Object members;
    members.reserve(m.size());
    for (const auto& [key, value] : m) members.emplace_back(key, Codec<V>::to_value(value));
    return Value(std::move(members));
  }
};

// Null reads as absent; anything else as the value.
template <class T>
struct Codec<std::optional<T>> {
  static std::string expecting() { return Codec<T>::expecting(); }
  template <class Src>
  static bool read(Src& src, std::optional<T>& out) {
    const Token t = src.peek();
    if (t == Token::Error) return false;
    if (t == Token::Null) {
      out.reset();
      return src.read_null();
    }
    return Codec<T>::read(src, out.emplace());
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static Value to_value(const std::optional<T>& v) {
    return v ? Codec<T>::to_value(*v) : Value(nullptr);
  }
};

// ---- Records ------------------------------------------------------------------------------

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class R>
struct Codec<R, std::void_t<decltype(Record<R>::fields)>> {
  using D = Record<R>;
  static constexpr std::size_t kCount = std::tuple_size_v<std::remove_cv_t<decltype(D::fields)>>;
  static_assert(kCount <= 32, "the seen-keys mask holds 32 keys");

  static constexpr std::array<std::string_view, kCount> keys =
      std::apply([](const auto&... f) { return std::array<std::string_view, kCount>{f.key...}; },
                 D::fields);
  static constexpr std::array<Presence, kCount> presence =
      std::apply([](const auto&... f) { return std::array<Presence, kCount>{f.presence...}; },
                 D::fields);

  static std::string expecting() { return "struct " + std::string(D::name); }

  template <class Src>
  static bool read(Src& src, R& out) {
    switch (src.peek()) {
      case Token::Object: return read_object(src, out);
      case Token::Array: return read_positional(src, out);
      case Token::Error: return false;
      default: return fail_invalid_type(src, expecting());
    }
  }

  static void write(Writer& w, const R& r) {
    w.begin_object();
    std::apply([&](const auto&... f) { (write_field(w, r, f), ...); }, D::fields);
    w.end_object();
  }

  static Value to_value(const R& r) {
    Object members;
    members.reserve(kCount);
    std::apply([&](const auto&... f) { (value_field(members, r, f), ...); }, D::fields);
    return Value(std::move(members));
  }

 private:
  static int index_of(std::string_view key) {
    for (std::size_t i = 0; i < kCount; ++i) {
      if (keys[i] == key) return static_cast<int>(i);
    }
    return -1;
  }

  template <class Src, std::size_t... I>
  static bool read_field(Src& src, R& out, std::size_t index, std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == I ? (ok = read_member(src, out, std::get<I>(D::fields)), true) : false) ||
           ...);
    return ok;
  }

  template <class Src, class M>
  static bool read_member(Src& src, R& out, const Field<R, M>& f) {
    return Codec<M>::read(src, out.*(f.member));
  }

  template <class Src>
  static bool read_object(Src& src, R& out) {
    if (!src.begin_object()) return false;
    std::uint32_t seen = 0;
    for (;;) {
      bool more = false;
      std::string_view key;
      if (!src.next_key(more, key)) return false;
      if (!more) break;
      const int i = index_of(key);
      if (i < 0) return src.fail(unknown_field(key, keys));
      if (seen & (1u << i)) return src.fail(duplicate_field(key));
      seen |= 1u << i;
      if (!src.colon() ||
          !read_field(src, out, static_cast<std::size_t>(i), std::make_index_sequence<kCount>{})) {
        return false;
      }
    }
    for (std::size_t i = 0; i < kCount; ++i) {
      if (presence[i] == Presence::Required && !(seen & (1u << i))) {
        return src.fail(missing_field(keys[i]));
      }
    }
    return true;
  }

  // The values in key order; trailing keys with a default may be left out.
  template <class Src>
  static bool read_positional(Src& src, R& out) {
    if (!src.begin_array()) return false;
    bool more = true;
    std::size_t n = 0;
    for (; n < kCount; ++n) {
      if (!src.next_element(more)) return false;
      if (!more) break;
      if (!read_field(src, out, n, std::make_index_sequence<kCount>{})) return false;
    }
    if (!more) {
      for (std::size_t i = n; i < kCount; ++i) {
        if (presence[i] != Presence::Defaulted) return src.fail(invalid_length(n, D::name, kCount));
      }
      return true;
    }
    // Every key had its value: anything further makes the array too long.
    for (;;) {
      if (!src.next_element(more)) return false;
      if (!more) break;
      if (!src.skip()) return false;
      ++n;
    }
    return n == kCount || src.fail(invalid_length(n, D::name, kCount));
  }

  template <class M>
  static void write_field(Writer& w, const R& r, const Field<R, M>& f) {
    const M& m = r.*(f.member);
    if constexpr (kIsOptional<M>) {
      if (!m && f.presence == Presence::Optional) return;
    }
    w.key(f.key);
    Codec<M>::write(w, m);
  }

  template <class M>
  static void value_field(Object& members, const R& r, const Field<R, M>& f) {
    const M& m = r.*(f.member);
    if constexpr (kIsOptional<M>) {
      if (!m && f.presence == Presence::Optional) return;
    }
    members.emplace_back(std::string(f.key), Codec<M>::to_value(m));
  }
};

// ---- Enumerations -------------------------------------------------------------------------

// Written as their name; read from the name or from an object {"name": null}.
template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
  using D = Enum<E>;
  static std::string expecting() { return "enum " + std::string(D::name); }
  static constexpr std::string_view kSingleKey =
      "invalid value: map, expected map with a single key";

  template <class Src>
  static bool read(Src& src, E& out) {
    switch (src.peek()) {
      case Token::Error: return false;
      case Token::String: {
        std::string_view s;
        return src.read_string(s) && variant(src, s, out);
      }
      case Token::Object: return read_object(src, out);
      default: return fail_invalid_type(src, expecting());
    }
  }
  static void write(Writer& w, E e) { w.string(D::names[static_cast<std::size_t>(e)]); }
  static Value to_value(E e) { return Value(D::names[static_cast<std::size_t>(e)]); }

 private:
  template <class Src>
  static bool variant(Src& src, std::string_view name, E& out) {
    for (std::size_t i = 0; i < D::names.size(); ++i) {
      if (D::names[i] == name) {
        out = static_cast<E>(i);
        return true;
      }
    }
    return src.fail(unknown_variant(name, D::names));
  }

  template <class Src>
  static bool read_object(Src& src, E& out) {
    if constexpr (!Src::kFromText) {
      if (src.object_size() != 1) return src.fail(std::string(kSingleKey));
    }
    if (!src.begin_object()) return false;
    bool more = false;
    std::string_view key;
    if (!src.next_key(more, key)) return false;
    if (!more) return src.fail(std::string(kSingleKey));
    if (!variant(src, key, out) || !src.colon()) return false;
    const Token t = src.peek();
    if (t == Token::Error) return false;
    if (t != Token::Null) return fail_invalid_type(src, "unit variant");
    if (!src.read_null()) return false;
    // Further members: read past them to the closing brace, then refuse.
    bool extra = false;
    for (;;) {
      if (!src.next_key(more, key)) return false;
      if (!more) break;
      extra = true;
      if (!src.colon() || !src.skip()) return false;
    }
    return !extra || src.fail(std::string(kSingleKey));
  }
};

// ---- Entry points -------------------------------------------------------------------------

template <class T>
[[nodiscard]] std::expected<T, std::string> read_text(std::string_view text) {
  TextSource src(text);
  T out{};
  if (Codec<T>::read(src, out) && src.finish()) return out;
  return std::unexpected(src.error());
}

template <class T>
[[nodiscard]] std::expected<T, std::string> read_value(const Value& value) {
  ValueSource src(value);
  T out{};
  if (Codec<T>::read(src, out)) return out;
  return std::unexpected(src.error());
}

// `reserve`: the room made before writing, when the size is known or guessed; a text
// grown by doubling from nothing holds up to twice its size while it grows.
template <class T>
[[nodiscard]] std::string write_text(const T& v, bool indented, std::size_t reserve = 0) {
  std::string out;
  out.reserve(reserve);
  Writer w(out, indented);
  Codec<T>::write(w, v);
  return out;
}

}  // namespace orvane::json
