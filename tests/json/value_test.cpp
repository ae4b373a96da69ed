// Values: member order, repeated keys, equality, and that any value survives being written
// and read again in either layout.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/text_source.hpp"
#include "json/writer.hpp"

namespace orvane::json {
namespace {

// Pins down how a value tree orders its members, settles repeated keys, finds members and
// compares, then sends trees through the writers and back through `parse`. The later tests lean on
// the earlier ones, since the equality that judges a tree read back is itself tested first on
// small fixed values. `ValueGenerator` supplies 2000 trees from one fixed seed, so a failing tree
// comes up again on the next run. `without_blanks` reduces indented text to what the compact
// writer should have produced.
std::vector<std::string> keys_of(const Value& v) {
  std::vector<std::string> keys;
  for (const auto& [key, member] : v.as_object()) keys.push_back(key);
  return keys;
}

TEST(JsonValue, KeepsMembersInAscendingByteOrderOfTheirKeys) {
  // Bytes compare as unsigned: 7F comes before C3 and E2, which a comparison of signed chars would
  // put first. A key that is a prefix of another comes before it, so the empty key leads.
  const std::vector<std::string> sorted = {"",   "B",  "a",           "ab",
                                           "b",  "z",  "\x7f",        "\xc3\xa9",
                                           "\xe2\x82\xac"};
  const Value built = Object{{"\xe2\x82\xac", 1}, {"z", 2},  {"ab", 3}, {"\xc3\xa9", 4},
                             {"a", 5},            {"", 6},   {"b", 7},  {"\x7f", 8},
                             {"B", 9}};
  EXPECT_EQ(keys_of(built), sorted);
  const auto parsed = parse(
      "{\"\xe2\x82\xac\":1,\"z\":2,\"ab\":3,\"\xc3\xa9\":4,\"a\":5,\"\":6,\"b\":7,\"\x7f\":8,"
      "\"B\":9}");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(keys_of(*parsed), sorted);
  // The two lists gave their members in the same unsorted order, so this compares building in code
  // with reading from text.
  EXPECT_EQ(*parsed, built);
}

TEST(JsonValue, KeepsTheLaterValueOfARepeatedKey) {
  const Value expected = Object{{"a", 2}, {"b", 3}};
  // The repeats of `b` are not neighbours in the input. Sorting must bring them together without
  // losing track of which came later, or 1 could win over 3.
  EXPECT_EQ(Value(Object{{"b", 1}, {"a", 2}, {"b", 3}}), expected);
  const auto parsed = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(*parsed, expected);
  EXPECT_EQ(write_compact(*parsed), R"({"a":2,"b":3})");
  // Already in order but repeated: still one member.
  EXPECT_EQ(parse(R"({"a":1,"a":{"x":[]},"a":"last"})")->as_object(),
            (Object{{"a", Value("last")}}));
  // Repeats inside nested objects too.
  EXPECT_EQ(*parse(R"([{"k":1,"k":2}])"), Value(Array{Object{{"k", 2}}}));
}

TEST(JsonValue, FindsMembersByKey) {
  const Value v = *parse(R"({"b":true,"a":null,"c":[1]})");
  ASSERT_NE(v.find("a"), nullptr);
  // A member whose value is null is found as a pointer to a null value. A null pointer means that
  // the key is absent.
  EXPECT_TRUE(v.find("a")->is_null());
  ASSERT_NE(v.find("b"), nullptr);
  EXPECT_EQ(*v.find("b"), Value(true));
  ASSERT_NE(v.find("c"), nullptr);
  EXPECT_EQ(*v.find("c"), Value(Array{1}));
  EXPECT_EQ(v.find("d"), nullptr);
  EXPECT_EQ(v.find(""), nullptr);
  // `aa` would sort between `a` and `b`, so a lookup that accepts a prefix or the nearest key
  // fails here.
  EXPECT_EQ(v.find("aa"), nullptr);
}

TEST(JsonValue, ComparesEqualExactlyWhenItHoldsTheSameData) {
  // No two entries may be equal, so an addition must differ from all the others. Integer 1 and
  // double 1.0 count as different data, also inside an array.
  const std::vector<Value> distinct = {
      Value(),          Value(false),          Value(true),          Value(0),
      Value(1),         Value(-1),             Value(1.0),           Value(""),
      Value("1"),       Value(Array{}),        Value(Array{1}),      Value(Array{1.0}),
      Value(Object{}),  Value(Object{{"a", 1}}), Value(Object{{"b", 1}}),
      Value(Object{{"a", 2}}), Value(Array{Value()})};
  // The full square is compared, so each pair is tried in both directions and each value against
  // itself.
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    for (std::size_t j = 0; j < distinct.size(); ++j) {
      EXPECT_EQ(distinct[i] == distinct[j], i == j)
          << write_compact(distinct[i]) << " vs " << write_compact(distinct[j]);
    }
  }
}

// Builds reproducible value trees of every kind, with strings over the whole of Unicode.
class ValueGenerator {
 public:
  explicit ValueGenerator(std::uint64_t seed) : rng_(seed) {}

  Value value(int depth) {
    // From depth 6 on only the five scalar kinds can be drawn. This ends the recursion and keeps
    // containers at most 6 deep, far below the reader's limit of 128.
    const std::uint64_t kinds = depth >= 6 ? 5 : 7;
    switch (below(kinds)) {
      case 0: return nullptr;
      case 1: return below(2) == 1;
      case 2: return integer();
      case 3: return real();
      case 4: return Value(text());
      case 5: {
        Array items;
        for (std::uint64_t n = below(6); n > 0; --n) items.push_back(value(depth + 1));
        return items;
      }
      default: {
        Object members;
        for (std::uint64_t n = below(6); n > 0; --n) {
          // A small pool of keys makes repeats common.
          std::string key = below(3) == 0 ? std::string(1, static_cast<char>('a' + below(4)))
                                          : text();
          members.emplace_back(std::move(key), value(depth + 1));
        }
        return members;
      }
    }
  }

 private:
  // Gives 0 to n - 1, and `n` must not be zero. The slight unevenness of the remainder does not
  // matter for picking test data.
  std::uint64_t below(std::uint64_t n) { return rng_() % n; }

  Value integer() {
    switch (below(6)) {
      case 0: return std::numeric_limits<std::uint64_t>::max();
      case 1: return std::numeric_limits<std::int64_t>::min();
      case 2: return 0;
      // Setting the top bit makes the signed reading negative, so this draws from the whole range
      // of negative 64-bit integers.
      case 3: return static_cast<std::int64_t>(rng_() | (std::uint64_t{1} << 63));
      case 4: return rng_();
      default: return below(1000);
    }
  }

  Value real() {
    switch (below(4)) {
      // The two zeros are equal as doubles but are written differently, so a lost sign shows up
      // when the written texts are compared.
      case 0: return below(2) == 0 ? 0.0 : -0.0;
      case 1:
        // The cast to signed comes before the subtraction, which would otherwise wrap for draws
        // below 1'000'000.
        return static_cast<double>(static_cast<std::int64_t>(below(2'000'000)) - 1'000'000) /
               1024.0;
      default:
        // Random bits can form an infinity or a NaN, which JSON cannot express, so those are drawn
        // again.
        for (;;) {
          const double d = std::bit_cast<double>(rng_());
          if (std::isfinite(d)) return d;
        }
    }
  }

  std::string text() {
    std::string out;
    for (std::uint64_t n = below(10); n > 0; --n) append_utf8(out, code_point());
    return out;
  }

  unsigned code_point() {
    switch (below(8)) {
      case 0: return static_cast<unsigned>(below(0x20));  // controls
      case 1: return below(2) == 0 ? '"' : '\\';
      case 2: return static_cast<unsigned>(0x80 + below(0x780));
      case 3: {
        const auto cp = static_cast<unsigned>(0x800 + below(0xf800));
        // Moving surrogates down by 0x1000 maps D800..DFFF to C800..CFFF, which are ordinary code
        // points, without another draw.
        return cp >= 0xd800 && cp <= 0xdfff ? cp - 0x1000 : cp;  // no surrogates
      }
      case 4: return static_cast<unsigned>(0x10000 + below(0x100000));
      case 5: return below(2) == 0 ? 0x2028 : 0x7f;
      default: return static_cast<unsigned>(0x20 + below(0x60));
    }
  }

  // Expects a code point up to 10FFFF that is not a surrogate, which `code_point` ensures. U+20AC
  // takes the three-byte branch: E0 | 2, 80 | 02 and 80 | 2C give E2 82 AC.
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }

  // All choices draw from this one sequence, so adding or reordering a draw changes every tree
  // after it.
  std::mt19937_64 rng_;
};

// The text with every blank outside strings removed.
std::string without_blanks(const std::string& text) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\') {
        // The byte after a backslash is copied unexamined, so an escaped quote does not end the
        // string. The index stays in range because written strings are closed, and a backslash is
        // thus not the last byte.
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c != ' ' && c != '\n') {
      out += c;
      in_string = c == '"';
    }
  }
  return out;
}

TEST(JsonValue, ReadsBackEqualAfterBeingWrittenCompactOrIndented) {
  ValueGenerator generate(0x5eed'0f'0a'7a);
  for (int i = 0; i < 2000; ++i) {
    const Value v = generate.value(0);
    const std::string compact = write_compact(v);
    const std::string indented = write_indented(v);
    SCOPED_TRACE(compact);

    const auto from_compact = parse(compact);
    ASSERT_TRUE(from_compact.has_value()) << from_compact.error();
    EXPECT_EQ(*from_compact, v);
    const auto from_indented = parse(indented);
    ASSERT_TRUE(from_indented.has_value()) << from_indented.error();
    EXPECT_EQ(*from_indented, v);
    EXPECT_EQ(scan(compact), "");
    EXPECT_EQ(scan(indented), "");

    // The layouts differ only by blanks, and writing is stable.
    EXPECT_EQ(without_blanks(indented), compact);
    // Comparing texts complements the equality checks above. It starts from the tree read out of
    // the indented form, so both layouts must lead to the same bytes.
    EXPECT_EQ(write_compact(*from_indented), compact);
    ASSERT_FALSE(indented.empty());
    EXPECT_NE(indented.back(), '\n');
  }
}

TEST(JsonValue, ReadsBackNestingOfTheFullDepthAfterBeingWritten) {
  // The leaf object is level 1 and the loop adds 127 more, which makes exactly the 128 levels the
  // reader accepts.
  Value v = Object{{"leaf", 1.5}};
  for (int depth = 1; depth < 128; ++depth) {
    v = depth % 2 == 0 ? Value(Array{std::move(v)}) : Value(Object{{"k", std::move(v)}});
  }
  const auto compact = parse(write_compact(v));
  ASSERT_TRUE(compact.has_value()) << compact.error();
  EXPECT_EQ(*compact, v);
  const auto indented = parse(write_indented(v));
  ASSERT_TRUE(indented.has_value()) << indented.error();
  EXPECT_EQ(*indented, v);
}

}  // namespace
}  // namespace orvane::json
