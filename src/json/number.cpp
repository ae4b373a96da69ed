/*
 * Turns doubles into text and JSON number text into doubles with the charconv functions. Writing
 * takes the library's scientific digits apart and lays them out again in plain or exponent form,
 * and describe_number wraps that text for messages. Reading falls back on the decimal exponent
 * when the library reports only that a value is out of range.
 */
#include "json/number.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace orvane::json {

char* format_double(double x, char* out) {
  // Shortest round-trip digits from the library, in scientific form: d[.ddd]e±XX.
  char sci[kMaxDoubleText];
  auto res = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
  const char* p = sci;
  const char* end = res.ptr;
  char* o = out;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  char digits[20];
  int ndigits = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[ndigits++] = *p;
  }
  int exponent = 0;
  // from_chars accepts a minus but no plus, so a plus after the e is stepped over.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);

  const double magnitude = std::fabs(x);
  // Zero is tested apart because it lies below 1e-5 and yet takes the plain form.
  if (magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    if (exponent >= 0) {
      int i = 0;
      // 1.2345e+03 gives 1234.5: four digits go before the point and the rest after it. Where the
      // digits run out, zeros fill the places, so 1e+02 gives 100.0.
      for (; i <= exponent; ++i) *o++ = i < ndigits ? digits[i] : '0';
      *o++ = '.';
      if (i >= ndigits) {
        *o++ = '0';
      } else {
        for (; i < ndigits; ++i) *o++ = digits[i];
      }
    } else {
      *o++ = '0';
      *o++ = '.';
      // 5e-02 needs one zero between the point and its first digit, giving 0.05.
      for (int z = -1; z > exponent; --z) *o++ = '0';
      for (int i = 0; i < ndigits; ++i) *o++ = digits[i];
    }
    return o;
  }
  *o++ = digits[0];
  if (ndigits > 1) {
    *o++ = '.';
    for (int i = 1; i < ndigits; ++i) *o++ = digits[i];
  }
  *o++ = 'e';
  // to_chars adds neither a plus nor padding to the exponent. The limit assumes that `out` has
  // room for kMaxDoubleText bytes.
  return std::to_chars(o, out + kMaxDoubleText, exponent).ptr;
}

std::string format_double(double x) {
  char buf[kMaxDoubleText];
  return std::string(buf, format_double(x, buf));
}

std::string describe_number(const Number& n) {
  char buf[kMaxDoubleText];
  char* end = buf;
  switch (n.kind) {
    case Number::Kind::Unsigned: end = std::to_chars(buf, buf + sizeof buf, n.u).ptr; break;
    case Number::Kind::Negative: end = std::to_chars(buf, buf + sizeof buf, n.i).ptr; break;
    case Number::Kind::Double: end = format_double(n.d, buf); break;
  }
  std::string out = n.kind == Number::Kind::Double ? "floating point `" : "integer `";
  out.append(buf, end);
  out += '`';
  return out;
}

namespace {

// The decimal exponent of the first significant digit of a valid JSON number text, saturated;
// only its sign matters to tell an overflow from an underflow.
long long leading_exponent(std::string_view text) {
  // For 0.001e2 the position starts at 0, falls to -1 for the integer zero and to -3 for the two
  // fraction zeros; adding the written 2 gives -1.
  std::size_t i = text[0] == '-' ? 1 : 0;
  long long position = 0;  // exponent of the digit at i, before the written exponent
  std::size_t int_digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++int_digits, ++i;
  position = static_cast<long long>(int_digits) - 1;
  // Skip leading zeros of the integer part, then of the fraction.
  std::size_t j = text[0] == '-' ? 1 : 0;
  while (j < i && text[j] == '0') ++j, --position;
  if (j == i && i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] == '0') ++i, --position;
  }
  std::size_t e = text.find_first_of("eE");
  long long exp = 0;
  if (e != std::string_view::npos) {
    std::size_t k = e + 1;
    bool negative = false;
    if (text[k] == '+' || text[k] == '-') negative = text[k++] == '-';
    for (; k < text.size(); ++k) {
      // Digits past this cap are dropped, which keeps exp from overflowing and leaves its sign
      // right.
      if (exp < 1'000'000'000'000LL) exp = exp * 10 + (text[k] - '0');
    }
    if (negative) exp = -exp;
  }
  return position + exp;
}

}  // namespace

bool decimal_to_double(std::string_view text, double& out) {
  double value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec == std::errc()) {
    if (std::isinf(value)) return false;
    out = value;
    return true;
  }
  // from_chars reports the same error for too large and too small: 1e400 has exponent 400 and is
  // refused, -1e-400 has -400 and becomes -0.0.
  if (leading_exponent(text) >= 0) return false;
  out = text[0] == '-' ? -0.0 : 0.0;
  return true;
}

}  // namespace orvane::json
