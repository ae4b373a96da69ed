#include "text/text_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using orvane::text::trim;
using orvane::text::utf16_length;

TEST(TextTrim, RemovesEveryUnicodeWhiteSpaceCharacterAtBothEnds) {
  const std::vector<std::string_view> blanks = {
      "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
      "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
      "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
  };
  for (const std::string_view blank : blanks) {
    const std::string text = std::string(blank) + std::string(blank) + "a" + std::string(blank) +
                             "b" + std::string(blank);
    EXPECT_EQ(trim(text), std::string("a") + std::string(blank) + "b")
        << "blank of " << blank.size() << " bytes starting with "
        << static_cast<int>(static_cast<unsigned char>(blank[0]));
  }
}

TEST(TextTrim, KeepsZeroWidthAndOtherNonWhiteSpaceCharacters) {
  const std::vector<std::string_view> kept = {
      "\u200B",  // zero width space
      "\uFEFF",  // byte order mark
      "\u180E",  // Mongolian vowel separator, no longer white space
      "\u200C",  // zero width non-joiner
      "\u2060",  // word joiner
      "\u00AD",  // soft hyphen
  };
  for (const std::string_view text : kept) {
    const std::string padded = " " + std::string(text) + "\u3000";
    EXPECT_EQ(trim(padded), text);
  }
}

TEST(TextTrim, ReturnsAViewIntoTheGivenText) {
  const std::string text = "\u3000 Read \u2029";
  const std::string_view trimmed = trim(text);
  EXPECT_EQ(trimmed, "Read");
  EXPECT_EQ(trimmed.data(), text.data() + 4);
  EXPECT_EQ(trim(" \t\u00A0\u3000 "), "");
  EXPECT_EQ(trim(""), "");
}

TEST(TextTrim, TakesInvalidBytesAsNonBlankCharacters) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"\xC2", "\xC2"},                               // lone lead byte
      {" \xC2", "\xC2"},                              // lead byte at the very end
      {"\xE2\x80 ", "\xE2\x80"},                      // truncated U+2000
      {" \xE2\x80", "\xE2\x80"},                      // truncated at the end
      {"\x85 ", "\x85"},                              // U+0085's second byte alone
      {"\xA0\xA0", "\xA0\xA0"},                       // continuation bytes alone
      {"\x80\x80 ", "\x80\x80"},                      // tail of U+2000 alone
      {"\xC2\xC2\xA0", "\xC2"},                       // invalid byte, then U+00A0
      {"\xE2\xE2\x80\x80", "\xE2"},                   // invalid byte, then U+2000
      {"\xE3\x80\x80\xFF\xE3\x80\x80", "\xFF"},       // U+3000 around an invalid byte
      {std::string("\0 ", 2), std::string("\0", 1)},  // NUL is no white space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.input), c.expected) << "input of " << c.input.size() << " bytes";
  }
}

TEST(TextUtf16Length, CountsBmpCharactersOnceAndOthersTwice) {
  struct Case {
    std::string_view input;
    std::size_t units;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"Read", 4},
      {"\u00E9", 1},  // two bytes
      {"\u20AC", 1},  // three bytes
      {"\uFFFD", 1},
      {"\U0001F600", 2},            // four bytes
      {"\U00010000\U0010FFFF", 4},  // first and last astral characters
      {"a\u00E9\u20AC\U0001F600", 5},
      {"Read \u203A Notes", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16_length(c.input), c.units) << c.input;
}

TEST(TextUtf16Length, CountsEveryByteOfAnIllFormedSequenceAsOneUnit) {
  struct Case {
    std::string_view input;
    std::size_t units;
  };
  const std::vector<Case> cases = {
      {"\x80", 1},  // stray continuation byte
      {"\xFF\xFE", 2},
      {"\xF0\x9F\x98", 3},  // truncated emoji
      {"\xF0\x9F\x98"
       "a",
       4},
      {"\xC0\x80", 2},          // overlong NUL
      {"\xE0\x80\x80", 3},      // overlong
      {"\xED\xA0\x80", 3},      // surrogate
      {"\xF4\x90\x80\x80", 4},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 4},
      {"\xC2", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16_length(c.input), c.units) << "input of " << c.input.size() << " bytes";
  }
}

// A long ASCII run is counted in words: every length, and a character of each kind placed at
// each position after such a run, counts as one by one would.
TEST(TextUtf16Length, CountsAfterAnAsciiRunOfEveryLength) {
  const std::vector<std::pair<std::string_view, std::size_t>> tails = {
      {"", 0}, {"é", 1}, {"😀", 2}, {"ð", 3}, {"", 1}};
  for (std::size_t run = 0; run <= 25; ++run) {
    for (const auto& [tail, units] : tails) {
      for (std::size_t after = 0; after <= 9; ++after) {
        const std::string text =
            std::string(run, 'a') + std::string(tail) + std::string(after, 'b');
        EXPECT_EQ(utf16_length(text), run + units + after)
            << run << " + " << tail.size() << " + " << after;
      }
    }
  }
}

}  // namespace
