#pragma once
// Numbers as the reader meets them, and the one way doubles are written.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::json {

struct Number {
  enum class Kind : std::uint8_t { Unsigned, Negative, Double };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;  // Kind::Unsigned
  std::int64_t i = 0;   // Kind::Negative
  double d = 0;         // Kind::Double
};

// Longest text format_double writes: sign, 17 digits, point, zeros, exponent.
inline constexpr std::size_t kMaxDoubleText = 32;

// The shortest digits that read back to the same double, written plain with at least one
// fractional digit when 1e-5 <= |x| < 1e16 or x is zero ("16.0", "-0.0", "0.05"), otherwise
// as d[.ddd]eN ("1e16", "1.5e-7"). `x` must be finite. Returns the end of the text in `out`.
char* format_double(double x, char* out);
std::string format_double(double x);

// How a number reads in a message: "integer `5`", "floating point `1.5`".
std::string describe_number(const Number& n);

// Converts the text of a JSON number that has a fraction, an exponent or too many digits.
// Returns false when its magnitude is beyond the double range; an underflow gives a zero of
// the number's sign.
bool decimal_to_double(std::string_view text, double& out);

}  // namespace orvane::json
