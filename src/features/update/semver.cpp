/*
 * Parses semantic versions into numbers and identifier lists, and ranks two of them. Parsing peels
 * the text from the right: build metadata, then pre-release, then the three core numbers, and any
 * bad part refuses the whole text. Comparison relies on what parsing has ensured, namely non-empty
 * identifiers and numeric ones without leading zeros, so a Version filled in by hand must keep to
 * the same rules. Both are free of shared state.
 */
#include "features/update/semver.hpp"

#include <algorithm>
#include <limits>

namespace orvane::features::update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) { return std::ranges::all_of(s, is_digit); }

// A core number: "0", or digits without a leading zero that fit 64 bits.
std::optional<std::uint64_t> read_number(std::string_view s) {
  // The length test lets "0" itself through while "01" is refused.
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : s) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying, since unsigned arithmetic would wrap unnoticed. With
    // value 1844674407370955161, a next digit of 5 gives exactly 2^64-1 and is accepted, while 6
    // lowers the limit to 1844674407370955160 and is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated non-empty identifiers; numeric ones without leading zeros when `strict`.
std::optional<std::vector<std::string>> read_identifiers(std::string_view s, bool strict) {
  std::vector<std::string> parts;
  for (;;) {
    const auto dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    // An empty part comes from empty text, a doubled dot or a dot at either end, as in "rc." or
    // "rc..1".
    if (part.empty() || !std::ranges::all_of(part, is_identifier_char)) return std::nullopt;
    // Refuses "01" but not "0" or "0a", which is alphanumeric.
    if (strict && part.size() > 1 && part[0] == '0' && all_digits(part)) return std::nullopt;
    parts.emplace_back(part);
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Numeric identifiers have no leading zeros, so the longer one is the larger.
int compare_numeric(std::string_view a, std::string_view b) {
  // Working on the text avoids any limit on size: "9" ranks below "10" by length, and digits of
  // equal length order as text.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compare_numbers(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  Version v;
  v.text = std::string(text);

  std::string_view rest = text;
  // The build is cut off first because it may contain dashes: in "1.0.0+a-b" the dash doesn't
  // start a pre-release.
  const auto plus = rest.find('+');
  if (plus != std::string_view::npos) {
    auto build = read_identifiers(rest.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  // The first dash is the separator; later ones belong to the identifiers, as in "1.0.0-x-y".
  const auto dash = rest.find('-');
  if (dash != std::string_view::npos) {
    auto pre = read_identifiers(rest.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    rest = rest.substr(0, dash);
  }

  std::uint64_t* const core[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto number = read_number(rest.substr(0, dot));
    if (!number) return std::nullopt;
    *core[i] = *number;
    if (i < 2) rest.remove_prefix(dot + 1);
  }
  return v;
}

int compare(const Version& a, const Version& b) {
  if (const int c = compare_numbers(a.major, b.major)) return c;
  if (const int c = compare_numbers(a.minor, b.minor)) return c;
  if (const int c = compare_numbers(a.patch, b.patch)) return c;
  // A pre-release ranks below the release it leads to.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  const std::size_t n = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    const bool x_numeric = all_digits(x);
    const bool y_numeric = all_digits(y);
    int c = 0;
    if (x_numeric && y_numeric) {
      c = compare_numeric(x, y);
    } else if (x_numeric != y_numeric) {
      c = x_numeric ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else {
      // Plain byte order, so uppercase letters rank below lowercase: "Beta" comes before "alpha".
      const int raw = x.compare(y);
      c = raw < 0 ? -1 : (raw > 0 ? 1 : 0);
    }
    if (c != 0) return c;
  }
  // With the shared identifiers equal, the longer list ranks higher: "1.0.0-alpha" is below
  // "1.0.0-alpha.1". Two releases have empty lists and come out equal.
  return compare_numbers(a.pre.size(), b.pre.size());
}

}  // namespace orvane::features::update
