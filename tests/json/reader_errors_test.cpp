// The reader's refusals: each message of the vocabulary with the exact line and column, from
// the value parser and from the checking-only scan alike.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/text_source.hpp"

namespace orvane::json {
namespace {

// Feeds malformed JSON to `parse` and `scan` and requires the same complete message, position
// included, from both. A table row pairs an input with its expected message, and `expect_refused`
// runs the two readers on it, so a row fails when either one words a problem differently or counts
// a column differently. `nested` builds the deep texts for the tests around the limit of 128
// levels. Two tests go the other way and require acceptance, which `scan` signals with an empty
// string.
struct Refusal {
  std::string text;
  std::string message;
};

// Both readers must refuse `text` with exactly `message`.
void expect_refused(const Refusal& c) {
  // The text is printed quoted and with control bytes escaped, so a failure inside a table loop
  // names its row even when the row is made of blanks or broken UTF-8.
  SCOPED_TRACE(testing::PrintToString(c.text));
  const auto parsed = parse(c.text);
  // The error is read below only once it is known that there is no value. A failed ASSERT returns
  // from this helper alone, so the caller's loop still goes on to the next row.
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error(), c.message);
  // `scan` hands back the message itself rather than a result object. A text it wrongly accepted
  // would show here as an empty string against the expected message.
  EXPECT_EQ(scan(c.text), c.message);
}

// Repeats `open`, puts `inner` in the middle and repeats `close`: nested(2, "[", "x", "]") gives
// `[[x]]`. `close` is repeated as given and not mirrored, so a level that opens with `[{"k":`
// needs `}]` to balance. An empty `close` leaves the containers open.
std::string nested(std::size_t levels, std::string_view open, std::string_view inner,
                   std::string_view close) {
  std::string out;
  // This is the exact final size, so the string is allocated at most once, which matters for the
  // texts of a million levels below.
  out.reserve(levels * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < levels; ++i) out += open;
  out += inner;
  for (std::size_t i = 0; i < levels; ++i) out += close;
  return out;
}

// Two rules place most of these errors. A byte that cannot stand where it is gets its own column,
// counted from 1: `[1,x]` fails at 4. Text that ends too soon gets the number of bytes read on its
// last line: `[1,` ends at 3. The same problem can therefore differ by one between a cut text and
// a wrong byte, as with `1.` at 2 and `1.e5` at 3.
TEST(JsonReader, ReportsEachProblemWithItsMessageLineAndColumn) {
  // Some rows settle which message wins. Text that ends inside a UTF-8 sequence is an unfinished
  // string, but a wrong byte there is an invalid code point. An out-of-range number is reported at
  // its last byte: in `[1e999999999999999999]` that is column 21, not the bracket at 22. A bad
  // lead byte such as C0 fails at once, in column 2, while E0 80 fails at the second byte, because
  // E0 is legal and only what follows it is not. Rows holding a NUL byte pass an explicit length,
  // since a plain literal would end there.
  const std::vector<Refusal> cases = {
      // Text ends where a value must start.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1, ", "EOF while parsing a value at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a": )", "EOF while parsing a value at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      // EOF inside a literal is still EOF while parsing a value.
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"[tr", "EOF while parsing a value at line 1 column 3"},
      {"fals", "EOF while parsing a value at line 1 column 4"},

      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[[]", "EOF while parsing a list at line 1 column 3"},
      {"[1 ", "EOF while parsing a list at line 1 column 3"},

      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a" )", "EOF while parsing an object at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":{})", "EOF while parsing an object at line 1 column 7"},

      {"\"", "EOF while parsing a string at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {R"("ab\)", "EOF while parsing a string at line 1 column 4"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"({"ke)", "EOF while parsing a string at line 1 column 4"},
      {"\"\xc3", "EOF while parsing a string at line 1 column 2"},
      {"\"\xe2\x82", "EOF while parsing a string at line 1 column 3"},
      {R"("\ud800)", "EOF while parsing a string at line 1 column 7"},
      {R"("\ud800\)", "EOF while parsing a string at line 1 column 8"},
      {R"("\ud800\u)", "EOF while parsing a string at line 1 column 9"},
      {R"("\ud800\udc0)", "EOF while parsing a string at line 1 column 12"},

      {"x", "expected value at line 1 column 1"},
      {"]", "expected value at line 1 column 1"},
      {"}", "expected value at line 1 column 1"},
      {"[1,x]", "expected value at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1,,2]", "expected value at line 1 column 4"},
      {R"({"a":})", "expected value at line 1 column 6"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"Infinity", "expected value at line 1 column 1"},
      {"\f1", "expected value at line 1 column 1"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},

      {"nulx", "expected ident at line 1 column 4"},
      {"trUe", "expected ident at line 1 column 3"},
      {"tru e", "expected ident at line 1 column 4"},
      {"falsy", "expected ident at line 1 column 5"},
      {"[nil]", "expected ident at line 1 column 3"},

      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a",1})", "expected `:` at line 1 column 5"},
      {R"({"a"})", "expected `:` at line 1 column 5"},

      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      {"[[] {}]", "expected `,` or `]` at line 1 column 5"},

      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":1])", "expected `,` or `}` at line 1 column 7"},

      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{'a':1}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {R"({"a":1,b:2})", "key must be a string at line 1 column 8"},

      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1, ]", "trailing comma at line 1 column 5"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},

      {"1 2", "trailing characters at line 1 column 3"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"[]]", "trailing characters at line 1 column 3"},
      {"null null", "trailing characters at line 1 column 6"},
      {"nullx", "trailing characters at line 1 column 5"},
      {"0x10", "trailing characters at line 1 column 2"},
      {"1.5.3", "trailing characters at line 1 column 4"},
      {"1\f", "trailing characters at line 1 column 2"},
      {"1\v", "trailing characters at line 1 column 2"},
      {std::string("1 \0", 3), "trailing characters at line 1 column 3"},
      {"\"a\"\xc2\xa0", "trailing characters at line 1 column 4"},

      {"01", "invalid number at line 1 column 2"},
      {"00", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-", "invalid number at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"[-]", "invalid number at line 1 column 3"},
      {"-Infinity", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"1e", "invalid number at line 1 column 2"},
      {"1e+", "invalid number at line 1 column 3"},
      {"1E-x", "invalid number at line 1 column 4"},
      {"[01]", "invalid number at line 1 column 3"},

      {"2e308", "number out of range at line 1 column 5"},
      {"-2e308", "number out of range at line 1 column 6"},
      {"[1e999999999999999999]", "number out of range at line 1 column 21"},
      {"1.7976931348623159e308", "number out of range at line 1 column 22"},
      {"1" + std::string(400, '0'), "number out of range at line 1 column 401"},

      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\U0041")", "invalid escape at line 1 column 3"},
      {R"("\')", "invalid escape at line 1 column 3"},
      {R"("a\ ")", "invalid escape at line 1 column 4"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {R"("\u 123")", "invalid escape at line 1 column 4"},
      {R"("\ud800\u00x0")", "invalid escape at line 1 column 12"},

      // A low surrogate alone fails at its last hex digit; a high one at the first byte
      // that cannot continue it.
      {R"("\udc00")", "unpaired surrogate in hex escape at line 1 column 7"},
      {R"("\ud800")", "unpaired surrogate in hex escape at line 1 column 8"},
      {R"("\ud800x")", "unpaired surrogate in hex escape at line 1 column 8"},
      {R"("\ud800\n")", "unpaired surrogate in hex escape at line 1 column 9"},
      {R"("\ud800\u0041")", "unpaired surrogate in hex escape at line 1 column 13"},
      {R"("\ud800\ud800")", "unpaired surrogate in hex escape at line 1 column 13"},
      {R"("\uDBFF\uE000")", "unpaired surrogate in hex escape at line 1 column 13"},

      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                   "column 3"},
      {std::string("\"\0\"", 3),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\x1f\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"{\"\x01\":1}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},

      {"\"\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xbf\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},  // overlong '/'
      {"\"\xc1\xbf\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xe0\x80\xaf\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xf0\x80\x80\xaf\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 3"},  // U+D800
      {"\"\xed\xbf\xbf\"", "invalid unicode code point at line 1 column 3"},  // U+DFFF
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},  // U+110000
      {"\"\xf5\x80\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3" "(\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xe2\x82" "(\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xf0\x9f\x98" "x\"", "invalid unicode code point at line 1 column 5"},
      {"{\"k\xff\":1}", "invalid unicode code point at line 1 column 4"},

      // Lines end at LF and columns count bytes, multibyte UTF-8 included.
      {"[\n  1,\n  2\n  3\n]", "expected `,` or `]` at line 4 column 3"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
      {"[\"\xc3\xa9\",x]", "expected value at line 1 column 7"},
      {"\"\xc3\xa9\" x", "trailing characters at line 1 column 6"},
      {"[\n\"\xe6\x97\xa5\xe6\x9c\xac\", nul]", "expected ident at line 2 column 14"},
      {"{\n \"a\": \"\xc3\xbc\",\n \"\xe2\x82\xac\": tru}\n", "expected ident at line 3 column 12"},
      // A carriage return is an ordinary byte of its line.
      {"[1,\r", "EOF while parsing a value at line 1 column 4"},
      {"[1,\r\n 2,\r\n x]", "expected value at line 3 column 2"},
      // After a final line feed the position is the next line, column 0.
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},
      {"[1,\n\n", "EOF while parsing a value at line 3 column 0"},
      {"[1,\r\n", "EOF while parsing a value at line 2 column 0"},
      {"[\n1\n", "EOF while parsing a list at line 3 column 0"},
      {"{\"a\":1\n", "EOF while parsing an object at line 2 column 0"},
      // A line feed that is itself the offending byte ends its line the same way.
      {"\"ab\ncd\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
  };
  for (const auto& c : cases) expect_refused(c);
}

TEST(JsonReader, AcceptsOnlySpaceTabLineFeedAndCarriageReturnAroundTokens) {
  // All four permitted blanks appear before, between and after the tokens. The other half of the
  // rule is in the table above, where form feed, vertical tab, a no-break space and a byte order
  // mark are refused.
  const auto parsed = parse(" \t\r\n[ 1 ,\t2\r,\n{ \"a\" : null } ] \t\r\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // Equality tells integers from doubles, so this also requires `1` and `2` to be read as
  // integers.
  EXPECT_EQ(*parsed, Value(Array{1, 2, Object{{"a", nullptr}}}));
  EXPECT_EQ(scan(" \t\r\n[ 1 ,\t2\r,\n{ \"a\" : null } ] \t\r\n"), "");
}

// The first two rows hold the same faults in opposite order, so no kind of fault may take
// precedence over another. The third needs the range check to happen as the number is read, before
// the cut-off `nul` is reached. The last would fail for a reader that checked the UTF-8 of the
// whole text in a pass of its own before parsing.
TEST(JsonReader, StopsAtTheFirstProblemInDocumentOrder) {
  // Each text holds two faults; the earlier one is reported.
  const std::vector<Refusal> cases = {
      {"[01, \"\\x\"]", "invalid number at line 1 column 3"},
      {"[\"\\x\", 01]", "invalid escape at line 1 column 4"},
      {"[2e308, nul", "number out of range at line 1 column 6"},
      {"{\"a\":1,} x", "trailing comma at line 1 column 8"},
      {"[1 2, \"\x80\"]", "expected `,` or `]` at line 1 column 4"},
  };
  for (const auto& c : cases) expect_refused(c);
}

TEST(JsonReader, ReadsOneHundredTwentyEightLevelsOfNesting) {
  // Arrays and objects count alike towards the depth: 64 repeats of an array holding an object
  // make 128 levels. The last text holds 255 containers, yet its deepest path is the outer array
  // plus 127, again 128.
  for (const std::string& text :
       {nested(128, "[", "", "]"), nested(128, "{\"a\":", "1", "}"),
        nested(64, "[{\"k\":", "1", "}]"),
        // Depth is about nesting, not about how many containers the text holds.
        "[" + nested(127, "[", "", "]") + "," + nested(127, "[", "", "]") + "]"}) {
    // Forty bytes show which shape failed without printing the whole text, which runs to 769 bytes
    // for the objects.
    SCOPED_TRACE(text.substr(0, 40));
    const auto parsed = parse(text);
    // EXPECT is enough here because nothing below uses the value, and the streamed `error()` is
    // evaluated only when the check fails.
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(scan(text), "");
  }
}

TEST(JsonReader, RefusesAContainerOpenedAtDepthOneHundredTwentyNineAtItsBracket) {
  const std::vector<Refusal> cases = {
      {nested(129, "[", "", "]"), "recursion limit exceeded at line 1 column 129"},
      {nested(129, "{\"a\":", "1", "}"), "recursion limit exceeded at line 1 column 641"},
      {nested(128, "[", "{}", "]"), "recursion limit exceeded at line 1 column 129"},
      {"\n" + nested(129, "[ ", "", "]"), "recursion limit exceeded at line 2 column 257"},
      // The limit is checked before what follows the bracket is read.
      {nested(128, "[", "[x", ""), "recursion limit exceeded at line 1 column 129"},
  };
  for (const auto& c : cases) expect_refused(c);
}

TEST(JsonReader, RefusesAMillionOpenBracketsWithoutExhaustingTheStack) {
  // Refusal has to come at the same bracket however much text follows, so the depth reached stays
  // bounded by the limit and not by the input. `[{"":` opens two levels in 5 bytes: 64 repeats
  // make 128 levels in 320 bytes, and the next bracket is at 321. The last two texts leave their
  // containers open, and the limit must still be reported rather than the end of the text.
  const std::vector<Refusal> cases = {
      {std::string(1'000'000, '['), "recursion limit exceeded at line 1 column 129"},
      {nested(1'000'000, "{\"a\":", "", ""), "recursion limit exceeded at line 1 column 641"},
      {nested(500'000, "[{\"\":", "", ""), "recursion limit exceeded at line 1 column 321"},
  };
  // `expect_refused` prints each text into its trace even when the row passes, so larger counts
  // here cost time and memory well beyond the parsing.
  for (const auto& c : cases) expect_refused(c);
}

}  // namespace
}  // namespace orvane::json
