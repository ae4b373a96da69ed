// How numbers read: exact integers over the whole 64-bit range, doubles for everything else,
// the range limit, underflow to a signed zero, and no dependence on the locale.

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/writer.hpp"

namespace orvane::json {
namespace {

// Feeds number texts to parse and checks the kind, the exact value and, for integers, the digits
// written back. Integers within 64 bits are compared as Values; everything else is a double and is
// compared through bits(), because == treats -0.0 and 0.0 as equal. Magnitudes that are too large
// must fail with a position, while those that are too small become a signed zero. The last test
// repeats reading and writing under a locale with a decimal comma, set up and undone by its
// fixture.
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

TEST(JsonNumbers, HoldsIntegersExactlyFromMinusTwoToTheSixtyThreeToTwoToTheSixtyFourMinusOne) {
  struct Case {
    std::string text;
    Value expected;
  };
  // The rows surround the points where the types change: 9223372036854775807 is the last value an
  // int64 can hold, one more needs uint64, and -9223372036854775808 exists only as a signed
  // number.
  const std::vector<Case> cases = {
      {"0", Value(std::uint64_t{0})},
      {"7", Value(std::uint64_t{7})},
      {"-1", Value(std::int64_t{-1})},
      {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
      {"9223372036854775807", Value(std::numeric_limits<std::int64_t>::max())},
      {"9223372036854775808", Value(std::uint64_t{1} << 63)},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775807", Value(std::numeric_limits<std::int64_t>::min() + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse(c.text);
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(v->kind(), Kind::Integer);
    EXPECT_EQ(*v, c.expected);
    // Written back digit for digit.
    EXPECT_EQ(write_compact(*v), c.text);
  }
}

// -0 is a double because an integer cannot hold its sign. One step past either end of the integer
// range also gives a double, so -9223372036854775809 rounds to -2^63. Half of the smallest double
// lies just below 2.4703282292062328e-324, so that text rounds up to 5e-324. Digits and exponent
// have to be combined before the range is judged: 0.1 written with 400 extra zeros and e400 is
// still 0.1.
TEST(JsonNumbers, ReadsMinusZeroFractionsExponentsAndLargerIntegersAsDoubles) {
  struct Case {
    std::string text;
    double expected;
  };
  const std::vector<Case> cases = {
      {"-0", -0.0},
      {"-0.0", -0.0},
      {"0.0", 0.0},
      {"0e0", 0.0},
      {"1.0", 1.0},
      {"1e0", 1.0},
      {"1e2", 100.0},
      {"1E2", 100.0},
      {"1e+2", 100.0},
      {"1E+2", 100.0},
      {"1e-2", 0.01},
      {"1E-2", 0.01},
      {"-1.5E+3", -1500.0},
      {"12.5e-1", 1.25},
      {"0.000001", 1e-6},
      {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775809", -9223372036854775808.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"1" + std::string(30, '0'), 1e30},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      // Rounds down to the largest double rather than past it.
      {"1.7976931348623158e308", 1.7976931348623157e308},
      {"5e-324", 5e-324},
      {"2.4703282292062328e-324", 5e-324},
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      // Exponents far beyond the range read fine when the value is within it.
      {"0e999999999999999999", 0.0},
      {"0.000e400", 0.0},
      {"-0e999999999999999999", -0.0},
      {"0." + std::string(400, '0') + "1e400", 0.1},
      {"1" + std::string(400, '0') + "e-400", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse(c.text);
    ASSERT_TRUE(v.has_value()) << v.error();
    // An assertion, so that as_double is not reached with a value of another kind.
    ASSERT_EQ(v->kind(), Kind::Double);
    EXPECT_EQ(bits(v->as_double()), bits(c.expected)) << v->as_double();
  }
}

// The counterpart of the rounding row above: 2.4703282292062327e-324 is just under half of the
// smallest double, so it goes to zero. An exponent that is in range by itself, such as e-300, can
// still underflow once the leading zeros of its digits are counted.
TEST(JsonNumbers, ReadsAnUnderflowAsZeroOfItsSign) {
  struct Case {
    std::string text;
    double expected;
  };
  const std::vector<Case> cases = {
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"2.4703282292062327e-324", 0.0},
      {"-2.4703282292062327e-324", -0.0},
      {"1e-999999999999999999", 0.0},
      {"-1e-999999999999999999", -0.0},
      {"-0.0000000000000000000000000000000000000000001e-300", -0.0},
      {"123e-99999", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse(c.text);
    ASSERT_TRUE(v.has_value()) << v.error();
    ASSERT_EQ(v->kind(), Kind::Double);
    EXPECT_EQ(bits(v->as_double()), bits(c.expected));
  }
}

// The error points to the last byte of the number, not of the text: 1e309 in [0, 1e309] ends at
// column 9. No exponent is needed to get there, as 310 nines exceed the limit of about 1.8e308 on
// their own.
TEST(JsonNumbers, RefusesAMagnitudeBeyondTheDoubleRange) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2e308", "number out of range at line 1 column 5"},
      {"-2e308", "number out of range at line 1 column 6"},
      {"1e999999999999999999", "number out of range at line 1 column 20"},
      {"-1e999999999999999999", "number out of range at line 1 column 21"},
      {"1E+400", "number out of range at line 1 column 6"},
      {"0.1e310", "number out of range at line 1 column 7"},
      {"-" + std::string(310, '9'), "number out of range at line 1 column 311"},
      {"[0, 1e309]", "number out of range at line 1 column 9"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto v = parse(text);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), message);
  }
}

TEST(JsonNumbers, NeverTreatsAnIntegerAsEqualToADouble) {
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value(0), Value(0.0));
  EXPECT_NE(Value(-1), Value(-1.0));
  EXPECT_NE(*parse("1"), *parse("1.0"));
  EXPECT_NE(*parse("0"), *parse("-0"));
  EXPECT_NE(*parse("100"), *parse("1e2"));
  // The rule holds inside containers too, and even here, where converting the integer to double
  // would give the very same number.
  EXPECT_NE(*parse("[18446744073709551615]"), *parse("[18446744073709551615.0]"));
  EXPECT_NE(*parse(R"({"a":5})"), *parse(R"({"a":5.0})"));
  // The same integer compares equal however it was made.
  EXPECT_EQ(*parse("5"), Value(5));
  // An int and a uint64 make the same Value when the number is the same, so tests may use plain
  // literals.
  EXPECT_EQ(Value(5), Value(std::uint64_t{5}));
  EXPECT_EQ(Value(-5), Value(std::int64_t{-5}));
  EXPECT_EQ(*parse("-5"), Value(-5));
}

TEST(JsonNumbers, KeepsNegativeIntegersApartFromUnsignedOnes) {
  const Value negative = *parse("-3");
  // The sign decides which accessor applies, as_negative or as_unsigned, so it is asserted before
  // either is called.
  ASSERT_TRUE(negative.is_negative_integer());
  EXPECT_EQ(negative.as_negative(), -3);
  const Value positive = *parse("3");
  ASSERT_FALSE(positive.is_negative_integer());
  EXPECT_EQ(positive.as_unsigned(), 3u);
}

// A locale whose decimal separator is a comma must not change how numbers read or write. The C
// locale is switched when one is installed; the C++ global locale always is.
class CommaLocale : public testing::Test {
 protected:
  void SetUp() override {
    // A null name only asks for the current locale. The result is copied into a string because
    // later setlocale calls may overwrite the buffer it points to.
    saved_c_ = std::setlocale(LC_ALL, nullptr);
    saved_cpp_ = std::locale();
    // Takes the first of these locales that is installed. When none is, the C locale stays as it
    // was and the test relies on the C++ one set below.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE",
                             "fr_FR", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) break;
    }
    // The C++ global locale can always be given a comma, even without installed locales.
    std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  }
  // The order matters: setting a named C++ global locale also calls setlocale, so the saved C
  // locale has to be restored last to have the final word.
  void TearDown() override {
    std::locale::global(saved_cpp_);
    std::setlocale(LC_ALL, saved_c_.c_str());
  }

  // Made with new and handed to the std::locale, which deletes it when the last locale using it is
  // gone; nothing here may delete it.
  struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The byte value 3 means groups of three digits, so a stream under this locale prints 1234567
    // as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
  };

 private:
  std::string saved_c_;
  std::locale saved_cpp_;
};

TEST_F(CommaLocale, ReadsAndWritesNumbersTheSameWay) {
  // 1.5 and 0.001 would reveal a changed decimal separator, 1234567 a thousands separator.
  const auto v = parse("[1.5, -2.25e3, 1234567, 0.001]");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(*v, Value(Array{1.5, -2250.0, 1234567, 0.001}));
  EXPECT_EQ(write_compact(*v), "[1.5,-2250.0,1234567,0.001]");
  // A reader that followed the locale would take this as one and a half; here the number ends
  // after 1 and the comma is left over at column 2.
  EXPECT_EQ(parse("1,5").error(), "trailing characters at line 1 column 2");
}

}  // namespace
}  // namespace orvane::json
