/*
 * Lower-cases and repairs UTF-8 text. lower_case first decodes everything into code points,
 * because the form of a capital sigma depends on the letters around it, then writes each one back
 * through the ASCII shortcut, the sigma rule or the lowering table. repaired_utf8 needs no table:
 * it works straight on the bytes and copies well-formed sequences unchanged.
 */
#include "text/lower_case.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "text/utf8.hpp"

namespace orvane::text {
namespace {

struct Lowering {
  char32_t from;
  char32_t to;
  char32_t then;  // a second code point, or 0
};

// Rows must ascend by `from`, since find searches by halving.
constexpr Lowering kTable[] = {
#define ORVANE_LOWERINGS
#include "text/lower_case_table.inc"
#undef ORVANE_LOWERINGS
};

struct Range {
  char32_t first;
  char32_t last;
};

constexpr Range kCased[] = {
#define ORVANE_CASED
#include "text/lower_case_table.inc"
#undef ORVANE_CASED
};

constexpr Range kCaseIgnorable[] = {
#define ORVANE_CASE_IGNORABLE
#include "text/lower_case_table.inc"
#undef ORVANE_CASE_IGNORABLE
};

template <std::size_t N>
bool within(const Range (&ranges)[N], char32_t c) {
  // The first range that starts after `c`; only the one before it can hold `c`, provided the
  // ranges ascend without overlap.
  const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                    [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kFinalSigma = 0x3C2;
constexpr char32_t kReplacement = 0xFFFD;

const Lowering* find(char32_t c) {
  const auto* it = std::lower_bound(std::begin(kTable), std::end(kTable), c,
                                    [](const Lowering& row, char32_t v) { return row.from < v; });
  return it != std::end(kTable) && it->from == c ? it : nullptr;
}

bool is_cased(char32_t c) { return within(kCased, c); }

// Marks, apostrophes, full stops and the like, which a word may hold between letters.
bool is_case_ignorable(char32_t c) { return within(kCaseIgnorable, c); }

// Decodes the whole text, ill-formed subparts as U+FFFD.
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint c = next_code_point(text, i);
    out += c.value == kNotUtf8 ? kReplacement : c.value;
    i += c.length;
  }
  return out;
}

// Whether the capital sigma at `i` ends a word: a cased letter before it and none after it,
// marks skipped.
bool ends_word(const std::u32string& s, std::size_t i) {
  bool before = false;
  // `k-- > 0` tests before it decrements, so the walk covers i - 1 down to 0 and does nothing when
  // i is 0.
  for (std::size_t k = i; k-- > 0;) {
    if (is_case_ignorable(s[k])) continue;
    before = is_cased(s[k]);
    break;
  }
  if (!before) return false;
  for (std::size_t k = i + 1; k < s.size(); ++k) {
    if (is_case_ignorable(s[k])) continue;
    return !is_cased(s[k]);
  }
  // Only skipped marks, or nothing, follow: the sigma ends the text and so the word.
  return true;
}

}  // namespace

std::string lower_case(std::string_view text) {
  const std::u32string s = decode(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      continue;
    }
    // Must come before find, whose rows know nothing of the neighbouring letters.
    if (c == kCapitalSigma && ends_word(s, i)) {
      append_utf8(out, kFinalSigma);
      continue;
    }
    const Lowering* row = find(c);
    if (row == nullptr) {
      append_utf8(out, c);
      continue;
    }
    append_utf8(out, row->to);
    if (row->then != 0) append_utf8(out, row->then);
  }
  return out;
}

std::string repaired_utf8(std::string_view text) {
  if (is_utf8(text)) return std::string(text);
  std::string out;
  // U+FFFD takes three bytes, so each lone bad byte adds two; the 8 covers four of them before the
  // string has to grow.
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint c = next_code_point(text, i);
    if (c.value == kNotUtf8) {
      append_utf8(out, kReplacement);
    } else {
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

}  // namespace orvane::text
