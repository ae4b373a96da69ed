// The writers: the one form of a double, string escapes, and the compact and indented layouts.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/number.hpp"
#include "json/parse.hpp"
#include "json/writer.hpp"

namespace orvane::json {
namespace {

// Fixes the exact bytes the writers produce and checks that reading them back loses nothing.
// Doubles are compared by bit pattern, because == would take 0.0 and -0.0 for the same. String
// escapes are held against small tables and against `escaped_bytewise`, a simple second
// implementation that serves as the reference for `append_escaped`. The remaining tests cover
// decoding on the reader's side, then the compact and indented layouts, first from whole values
// and at the end by driving `Writer` call by call.
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// The double that `text` reads as, through the document reader.
double read_double(const std::string& text) {
  const auto v = parse(text);
  if (!v.has_value()) {
    ADD_FAILURE() << text << ": " << v.error();
    // The failure is already recorded. A NaN matches no value in the table, so the caller's
    // comparison fails as well instead of passing by accident.
    return std::nan("");
  }
  // A number without a fraction or exponent reads as an integer, which is why the writer has to
  // produce `16.0` and not `16`.
  if (v->kind() != Kind::Double) {
    ADD_FAILURE() << text << " did not read as a double";
    return std::nan("");
  }
  return v->as_double();
}

TEST(JsonDoubleWriter, WritesTheShortestDigitsPlainOrWithAnExponent) {
  struct Case {
    double value;
    std::string text;
  };
  // The plain form covers magnitudes from 1e-5 up to but not including 1e16, and the rows stand on
  // both sides of each switch: 0.00001 against 9.99999e-6, and 9999999999999998.0 against 1e16.
  // Whole numbers in plain form get `.0`, while the exponent alone marks `1e16` as a double. The
  // digits are as few as identify the value: 0.3 stays `0.3`, but 0.1 + 0.2 is a different double
  // and needs 17 digits.
  const std::vector<Case> cases = {
      {0.1, "0.1"},
      {16.0, "16.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.05, "0.05"},
      {1e16, "1e16"},
      {-1e16, "-1e16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e15, "1000000000000000.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {1e-5, "0.00001"},
      {-1e-5, "-0.00001"},
      {1.2345e-5, "0.000012345"},
      {9.99999e-6, "9.99999e-6"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-10, "-2.5e-10"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {-1.7976931348623157e308, "-1.7976931348623157e308"},
      {1.25e16, "1.25e16"},
      {1e21, "1e21"},
      {1e100, "1e100"},
      {100.0, "100.0"},
      {-1.5, "-1.5"},
      {123456.789, "123456.789"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {2.0 / 3.0, "0.6666666666666666"},
      {0.000123, "0.000123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_double(c.value), c.text);
    char buf[kMaxDoubleText];
    // What the buffer form returns bounds the text, so the check does not depend on a terminating
    // NUL in `buf`.
    EXPECT_EQ(std::string(buf, format_double(c.value, buf)), c.text);
    EXPECT_EQ(write_compact(Value(c.value)), c.text);
    EXPECT_EQ(write_indented(Value(c.value)), c.text);
    EXPECT_EQ(bits(read_double(c.text)), bits(c.value));
  }
}

TEST(JsonDoubleWriter, WritesEveryDoubleSoThatItReadsBackBitIdentical) {
  std::mt19937_64 rng(20240611);
  // These are the extremes of the format and the neighbours of the two points where the layout
  // switches. 9007199254740993 is 2^53 + 1, which no double can hold, so the literal itself is
  // already rounded to 9007199254740992.
  std::vector<double> samples = {std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::epsilon(),
                                 std::nextafter(1e16, 0.0),
                                 std::nextafter(1e-5, 0.0),
                                 std::nextafter(1e-5, 1.0),
                                 9007199254740993.0};
  for (int i = 0; i < 200'000; ++i) {
    // Every bit pattern, so all exponents (subnormals included) come up evenly.
    const double any = std::bit_cast<double>(rng());
    if (std::isfinite(any)) samples.push_back(any);
  }
  for (int i = 0; i < 50'000; ++i) {
    // Numbers of everyday size, where the plain form is used.
    const double scale = std::pow(10.0, static_cast<double>(rng() % 24) - 8);
    // The draw gives -1000 to 999.999 in steps of 0.001, and the scale runs from 1e-8 to 1e15.
    // Magnitudes thus reach 1e18, and the samples fall on both sides of each switch. The cast to
    // signed keeps the subtraction from wrapping.
    samples.push_back(static_cast<double>(static_cast<std::int64_t>(rng() % 2'000'000) -
                                          1'000'000) /
                      1000.0 * scale);
  }
  int failures = 0;
  for (const double x : samples) {
    const std::string text = format_double(x);
    const auto v = parse(text);
    const bool same = v.has_value() && v->kind() == Kind::Double && bits(v->as_double()) == bits(x);
    // The count goes up for every mismatch, but only the first ten are printed, so a broken writer
    // does not flood the log with a quarter of a million lines.
    if (!same && ++failures <= 10) {
      ADD_FAILURE() << "bits " << std::hex << bits(x) << " written as " << text;
    }
    // `kMaxDoubleText` is the size of the buffer handed to the other form of `format_double`, so a
    // longer text would not fit there.
    ASSERT_LE(text.size(), kMaxDoubleText);
  }
  EXPECT_EQ(failures, 0);
}

TEST(JsonStringWriter, EscapesQuoteBackslashAndControlsAndKeepsEverythingElseRaw) {
  struct Case {
    std::string raw;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x1b\x1f", R"("\u0001\u001b\u001f")"},
      {"\x0b\x0e", R"("\u000b\u000e")"},
      {"/", R"("/")"},
      {"\x7f", "\"\x7f\""},
      {"\xc2\x80\xc2\x9f", "\"\xc2\x80\xc2\x9f\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\xe2\x80\xa8\xe2\x80\xa9\""},
      {"tab\there", R"("tab\there")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.raw));
    std::string out;
    append_escaped(out, c.raw);
    EXPECT_EQ(out, c.written);
    EXPECT_EQ(write_compact(Value(c.raw)), c.written);
    const auto back = parse(c.written);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, Value(c.raw));
  }
}

// The escapes one byte at a time, as the rules name them.
std::string escaped_bytewise(std::string_view raw) {
  std::string out = "\"";
  for (const char ch : raw) {
    // As a signed char, a byte from 80 up would be negative, pass the test for values below 0x20
    // and be escaped by mistake.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// Plain text is copied in runs of eight bytes: every byte that needs an escape, and the bytes
// next to those it is confused with, at every place of texts of every length around a run.
TEST(JsonStringWriter, EscapesTheSameAtEveryPlaceOfTextsOfEveryLength) {
  // Beside the bytes that need an escape stand their neighbours in value: `!` and `#` around the
  // quote, `[` and `]` around the backslash, the space just above the controls. A2 and DC are the
  // quote and the backslash with the top bit set, which catches a test that looks at seven bits
  // only. FF, A2 and DC are not valid UTF-8 alone, so `append_escaped` is also held to copying
  // such bytes unchanged.
  const std::vector<std::string> odd = {
      "\"", "\\", std::string("\0", 1), "\x1f", "\x01", "\n", "\x7f", " ", "!", "#", "[",
      "]", "/", "<", "\xc3\xa9", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xf0\x9f\x98\x80", "\xff",
      "\xa2", "\xdc"};
  std::size_t checked = 0;
  // Lengths up to 25 cover three full runs of eight and one byte more, so each remainder after a
  // run occurs.
  for (std::size_t length = 0; length <= 25; ++length) {
    const std::string plain = std::string("abcdefghijklmnopqrstuvwxyz").substr(0, length);
    for (const std::string& one : odd) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string raw = plain;
        raw.insert(at, one);
        SCOPED_TRACE(testing::PrintToString(raw));
        // Starting from text that is not empty shows that the function appends instead of
        // overwriting.
        std::string out = "kept";
        append_escaped(out, raw);
        EXPECT_EQ(out, "kept" + escaped_bytewise(raw));
        ++checked;
      }
    }
  }
  // Two that need escapes in one text, at each pair of places.
  for (std::size_t a = 0; a < 20; ++a) {
    // When both places are the same, the second assignment replaces the quote and one control byte
    // is left.
    for (std::size_t b = a; b < 20; ++b) {
      std::string raw(20, 'x');
      raw[a] = '"';
      raw[b] = '\x02';
      std::string out;
      append_escaped(out, raw);
      EXPECT_EQ(out, escaped_bytewise(raw)) << a << " " << b;
    }
  }
  // Guards against loops that quietly stop covering the cases. 21 strings at 351 places (1 + 2 +
  // ... + 26) make 7371 checks.
  EXPECT_GT(checked, 5000u);
}

TEST(JsonStringWriter, LeavesMarkupAndLineSeparatorsAsTheyAre) {
  // All of this is legal inside a JSON string as it stands. A caller that needs HTML escaping has
  // to add it, as `append_escaped` does none.
  const std::string raw = "</script><!-- \xe2\x80\xa8 \xe2\x80\xa9 & '";
  std::string out;
  append_escaped(out, raw);
  EXPECT_EQ(out, "\"" + raw + "\"");
}

// A text that grows while it is written keeps every earlier byte.
TEST(JsonStringWriter, AppendsAfterWhatTheTextHoldsThroughEveryGrowth) {
  std::string out;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    // Pieces run from 0 to 36 bytes and every fifth one ends in a quote, so the string grows at
    // varying offsets, both in plain copying and in escaping.
    const std::string raw = std::string(static_cast<std::size_t>(i % 37), 'a' + i % 26) +
                            (i % 5 == 0 ? "\"" : "");
    append_escaped(out, raw);
    expected += escaped_bytewise(raw);
  }
  // One comparison at the end is enough, because a byte damaged by any earlier growth would still
  // be wrong here.
  EXPECT_EQ(out, expected);
}

TEST(JsonStringWriter, WritesEveryAsciiByteSoThatItReadsBack) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
  const std::string written = write_compact(Value(all));
  // Control bytes must have turned into escapes, so nothing below a space may remain in the
  // output.
  for (const char c : written) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
  const auto back = parse(written);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->as_string(), all);
}

TEST(JsonStringReader, DecodesEscapesIncludingSurrogatePairsToUtf8) {
  struct Case {
    std::string text;
    std::string decoded;
  };
  const std::vector<Case> cases = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\u007f\u0080\u07ff\u0800\uffff")",
       "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\uD834\uDD1E")", "\xf0\x9d\x84\x9e"},
      {R"("\ud800\udc00")", "\xf0\x90\x80\x80"},
      {R"("\udbff\udfff")", "\xf4\x8f\xbf\xbf"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {R"("\u0000")", std::string("\0", 1)},
      {R"("ab\ncd\tef")", "ab\ncd\tef"},
      {R"("x\u00e9y")", "x\xc3\xa9y"},
      {"\"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\x7f\"", "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\x7f"},
      {"\"\xf4\x8f\xbf\xbf\xef\xbf\xbf\xed\x9f\xbf\xee\x80\x80\"",
       "\xf4\x8f\xbf\xbf\xef\xbf\xbf\xed\x9f\xbf\xee\x80\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse(c.text);
    ASSERT_TRUE(v.has_value()) << v.error();
    ASSERT_EQ(v->kind(), Kind::String);
    EXPECT_EQ(v->as_string(), c.decoded);
    // Keys decode the same way.
    const auto o = parse("{" + c.text + ":1}");
    ASSERT_TRUE(o.has_value()) << o.error();
    EXPECT_EQ(o->as_object().at(0).first, c.decoded);
  }
}

TEST(JsonWriter, WritesCompactTextWithoutAnyBlanks) {
  // The members are given as b, a, c and come out sorted, because the value orders them before the
  // writer sees them.
  const Value v = Object{{"b", Array{1, -2, 0.5, true, false, nullptr, Array{}, Object{}}},
                         {"a", "x y"},
                         {"c", Object{{"k", Array{"v"}}}}};
  EXPECT_EQ(write_compact(v),
            R"({"a":"x y","b":[1,-2,0.5,true,false,null,[],{}],"c":{"k":["v"]}})");
}

TEST(JsonWriter, IndentsByTwoSpacesPerLevelWithOneEntryPerLine) {
  const Value v = Object{{"name", "Day"},
                         {"items", Array{1, -2, 0.5, true, nullptr, Array{}, Object{}}},
                         {"nested", Object{{"k", Array{"x"}}, {"e", Object{}}}}};
  // Empty containers stay on one line at any level, and a key shares its line with the bracket
  // that opens its value. The closing bracket returns to the indentation of the line that opened
  // it.
  EXPECT_EQ(write_indented(v),
            "{\n"
            "  \"items\": [\n"
            "    1,\n"
            "    -2,\n"
            "    0.5,\n"
            "    true,\n"
            "    null,\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"name\": \"Day\",\n"
            "  \"nested\": {\n"
            "    \"e\": {},\n"
            "    \"k\": [\n"
            "      \"x\"\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(JsonWriter, WritesEmptyContainersAndScalarsAloneWithoutALineFeed) {
  struct Case {
    Value value;
    std::string text;
  };
  // Escaped line feeds inside a string are data and not layout, so `s\n` is still a single line. A
  // container that holds only an empty one is not empty itself and is therefore broken over lines.
  const std::vector<Case> cases = {
      {Value(Array{}), "[]"},
      {Value(Object{}), "{}"},
      {Value(nullptr), "null"},
      {Value(true), "true"},
      {Value(42), "42"},
      {Value(-7), "-7"},
      {Value(2.5), "2.5"},
      {Value("s\n"), R"("s\n")"},
      {Value(Array{Value(Array{})}), "[\n  []\n]"},
      {Value(Object{{"", Object{}}}), "{\n  \"\": {}\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(write_indented(c.value), c.text);
  }
  EXPECT_EQ(write_compact(Value(Array{Value(Array{})})), "[[]]");
  EXPECT_EQ(write_compact(Value(Object{{"", Object{}}})), R"({"":{}})");
}

TEST(JsonWriter, WritesThroughTheStreamingInterfaceInTheOrderGiven) {
  std::string out;
  // The second argument selects the indented layout. The text goes into `out`, which is read after
  // the last call.
  Writer w(out, true);
  w.begin_object();
  // `Writer` emits members in the order of the calls, so `z` stays before `a` here, unlike in a
  // value. Sorting is left to whoever makes the calls.
  w.key("z");
  w.integer(std::uint64_t{18446744073709551615u});
  w.key("a");
  w.begin_array();
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit integer, so
  // the smallest value has no direct literal.
  w.integer(std::int64_t{-9223372036854775807 - 1});
  w.number(1e16);
  w.string("\x1b");
  w.end_array();
  w.end_object();
  EXPECT_EQ(out,
            "{\n"
            "  \"z\": 18446744073709551615,\n"
            "  \"a\": [\n"
            "    -9223372036854775808,\n"
            "    1e16,\n"
            "    \"\\u001b\"\n"
            "  ]\n"
            "}");
}

}  // namespace
}  // namespace orvane::json
