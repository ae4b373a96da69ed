// Lower-casing must give what the page's JavaScript gives (String.prototype.toLowerCase), so a
// keyword matches the same titles in the shell and in the page; the expected texts below are
// what JavaScript answers. Ill-formed UTF-8 is read as a browser's decoder reads it.

#include "text/lower_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane::text {
namespace {

struct Case {
  std::string text;
  std::string lower;
};

TEST(LowerCase, LowersEveryScriptByTheUnicodeTables) {
  const Case cases[] = {
      {"", ""},
      {"HELLO, World 123", "hello, world 123"},
      {"\u00C0\u00C9\u00CE\u00D5\u00DC \u00C7\u00D8\u00C5 \u00C6 \u00DE",
       "\u00E0\u00E9\u00EE\u00F5\u00FC \u00E7\u00F8\u00E5 \u00E6 \u00FE"},
      {"\u0178\u0100\u011E\u0132\u0141\u014A\u0152\u0160\u017D",
       "\u00FF\u0101\u011F\u0133\u0142\u014B\u0153\u0161\u017E"},
      // Title-case digraphs lower like their capitals.
      {"\u01C4\u01C5\u01C7\u01C8\u01CA\u01CB\u01F1\u01F2",
       "\u01C6\u01C6\u01C9\u01C9\u01CC\u01CC\u01F3\u01F3"},
      {"\u0391\u0392\u0393\u0394 \u0386\u0388\u0389\u038A\u038C\u038E\u038F \u03AA\u03AB",
       "\u03B1\u03B2\u03B3\u03B4 \u03AC\u03AD\u03AE\u03AF\u03CC\u03CD\u03CE \u03CA\u03CB"},
      {"\u03D2\u03D4\u03F4", "\u03D2\u03D4\u03B8"},
      {"\u0410\u0411\u0412 \u0401\u0402\u0404 \u0400\u040D \u0460 \u04C0",
       "\u0430\u0431\u0432 \u0451\u0452\u0454 \u0450\u045D \u0461 \u04CF"},
      {"\u0531\u0532\u0533", "\u0561\u0562\u0563"},
      {"\u10A0\u10A1 \u1C90\u1C91", "\u2D00\u2D01 \u10D0\u10D1"},
      {"\u13A0\u13A1\u13F5", "\uAB70\uAB71\u13FD"},  // Cherokee lowers out of its block
      {"\u1E00\u1E9E\u1EF2", "\u1E01\u00DF\u1EF3"},
      {"\u1F08\u1F18\u1F88\u1FBC\u1FCC\u1FFC", "\u1F00\u1F10\u1F80\u1FB3\u1FC3\u1FF3"},
      {"\u2126 \u212A \u212B", "\u03C9 k \u00E5"},  // ohm, kelvin and angstrom signs
      {"\u2160\u216B \u24B6\u24CF", "\u2170\u217B \u24D0\u24E9"},
      {"\u2C00\u2C2E", "\u2C30\u2C5E"},
      {"\uFF21\uFF3A", "\uFF41\uFF5A"},
      {"\u023A \u023E \u2C62 \uA78B\uA78D", "\u2C65 \u2C66 \u026B \uA78C\u0265"},
      {"\U00010400\U000104B0\U00010C80\U000118A0\U00016E40\U0001E900",
       "\U00010428\U000104D8\U00010CC0\U000118C0\U00016E60\U0001E922"},
      // One character to two.
      {"\u0130stanbul", "i\u0307stanbul"},
      // Nothing to lower: lower case already, capitals without a small form, no case at all.
      {"\u00DF \u0149 \u01F0 \u0390 \uFB00 \u1E96", "\u00DF \u0149 \u01F0 \u0390 \uFB00 \u1E96"},
      {"\u210D \u2102 \u2115", "\u210D \u2102 \u2115"},
      {"\uAB70 \uA640\uA642", "\uAB70 \uA641\uA643"},
      {"\u4E2D\u6587 \u65E5\u672C\u8A9E \U0001F600", "\u4E2D\u6587 \u65E5\u672C\u8A9E \U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower_case(c.text), c.lower) << testing::PrintToString(c.text);
  }
}

// A capital sigma becomes the final form "ς" when a cased letter comes before it and none
// after it, case-ignorable characters (marks, format characters, modifiers, apostrophes, the
// full stop and colon inside words) skipped on both sides.
TEST(LowerCase, CapitalSigmaEndingAWordTakesTheFinalForm) {
  const Case cases[] = {
      {"\u03A3", "\u03C3"},
      {"\u0391\u03A3", "\u03B1\u03C2"},
      {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2"},
      {"\u039F\u0394\u039F\u03A3 \u03A3\u0391\u03A3",
       "\u03BF\u03B4\u03BF\u03C2 \u03C3\u03B1\u03C2"},
      {"\u0391\u03A3 \u0391", "\u03B1\u03C2 \u03B1"},
      {"\u0391\u03A3" "1", "\u03B1\u03C2" "1"},
      {"\u0391\u03A3.", "\u03B1\u03C2."},
      {"\u0391\u03A3'", "\u03B1\u03C2'"},
      {"'\u03A3", "'\u03C3"},
      {"1\u03A3", "1\u03C3"},
      {"\u0391\u03A3\u0301", "\u03B1\u03C2\u0301"},
      {"\u0391\u03A3\u0301\u0391", "\u03B1\u03C3\u0301\u03B1"},
      {"\u0391\u03A3\u0345", "\u03B1\u03C2\u0345"},
      {"\u0391\u03A3\u02B0", "\u03B1\u03C2\u02B0"},
      {"\u0391\u03A3\uFE0F", "\u03B1\u03C2\uFE0F"},
      // Case-ignorable between the sigma and a letter: not the end of the word.
      {"\u0391\u03A3'\u0391", "\u03B1\u03C3'\u03B1"},
      {"\u0391\u03A3\u2019\u0391", "\u03B1\u03C3\u2019\u03B1"},
      {"\u0391\u03A3\u00AD\u0391", "\u03B1\u03C3\u00AD\u03B1"},
      {"\u0391\u03A3\u00B7\u0391", "\u03B1\u03C3\u00B7\u03B1"},
      {"\u0391\u03A3.\u0391", "\u03B1\u03C3.\u03B1"},
      {"\u0391\u03A3:\u0391", "\u03B1\u03C3:\u03B1"},
      {"\u0391\u03A3^\u0391", "\u03B1\u03C3^\u03B1"},
      {"\u0391\u03A3`\u0391", "\u03B1\u03C3`\u03B1"},
      {"\u0391\u03A3\u0387\u0391", "\u03B1\u03C3\u0387\u03B1"},
      {"\u0391\u03A3\u200D\u0391", "\u03B1\u03C3\u200D\u03B1"},
      {"\u0391\u03A3\u02BC\u0391", "\u03B1\u03C3\u02BC\u03B1"},
      {"a\u03A3\u0483b", "a\u03C3\u0483b"},
      {"\u0391\u03A3\u3099\u03B1", "\u03B1\u03C3\u3099\u03B1"},
      {"\u0391\u03A3\U0001F3FB\u0391", "\u03B1\u03C3\U0001F3FB\u03B1"},
      {"\u0391\u03A3\U000E0001\u0391", "\u03B1\u03C3\U000E0001\u03B1"},
      {"\u0391\u03A3\U0001D167\u0391", "\u03B1\u03C3\U0001D167\u03B1"},
      // Cased letters that no capital lowers to: lower-case letters without a capital,
      // ordinal indicators, capitals without a small form.
      {"\u0138\u03A3", "\u0138\u03C2"},
      {"\u00AA\u03A3", "\u00AA\u03C2"},
      {"\u210D\u03A3", "\u210D\u03C2"},
      {"\u0391\u03A3\u210D", "\u03B1\u03C3\u210D"},
      {"\u2160\u03A3", "\u2170\u03C2"},
      {"\u01C8\u03A3", "\u01C9\u03C2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower_case(c.text), c.lower) << testing::PrintToString(c.text);
  }
}

// Each maximal ill-formed subpart is one U+FFFD, as a browser decodes it.
const Case kIllFormed[] = {
    {"A\xFF" "B", "A\uFFFD" "B"},
    {"\xC0\xAF", "\uFFFD\uFFFD"},              // overlong
    {"\xE2\x82", "\uFFFD"},                    // cut short
    {"\xE2\x82" "A", "\uFFFD" "A"},
    {"\xF0\x80\x80", "\uFFFD\uFFFD\uFFFD"},    // overlong four-byte lead
    {"\xF0\x90\x80", "\uFFFD"},
    {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},    // a surrogate
    {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
    {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
    {"\xF5", "\uFFFD"},
    {"\x80", "\uFFFD"},
    {"\xFE\xFF", "\uFFFD\uFFFD"},
    {"A\xC3", "A\uFFFD"},
    {"\xCE\xA3\xFF\xCE\xA3", "\u03A3\uFFFD\u03A3"},
};

TEST(RepairedUtf8, ReplacesEachMaximalIllFormedSubpart) {
  for (const auto& c : kIllFormed) {
    EXPECT_EQ(repaired_utf8(c.text), c.lower) << testing::PrintToString(c.text);
  }
  const Case intact[] = {
      {"", ""},
      {"\xE2\x82\xAC \xED\x9F\xBF \xEF\xBF\xBF", "\u20AC \uD7FF \uFFFF"},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\U00010000\U0010FFFF"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : intact) {
    EXPECT_EQ(repaired_utf8(c.text), c.lower) << testing::PrintToString(c.text);
  }
}

TEST(LowerCase, ReadsIllFormedBytesAsReplacementCharacters) {
  for (const auto& c : kIllFormed) {
    EXPECT_EQ(lower_case(c.text), lower_case(c.lower)) << testing::PrintToString(c.text);
  }
  // The replacement character is no letter: the sigma before it ends a word.
  EXPECT_EQ(lower_case("\xCE\x91\xCE\xA3\xFF"), "\u03B1\u03C2\uFFFD");
  EXPECT_EQ(lower_case("\xCE\xA3\xFF\xCE\xA3"), "\u03C3\uFFFD\u03C3");
}

}  // namespace
}  // namespace orvane::text
