// Typed reading and writing of records, enumerations and containers, from text (messages with
// a position) and from a parsed value (the same messages without one).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/codec.hpp"
#include "json/parse.hpp"

namespace {

// Checks the typed codec in both directions: read_text takes JSON text, read_value takes an
// already parsed Value, and write_text and Codec::to_value go the other way. The small structs
// below are the subjects, and their Record and Enum specializations give the codec its keys, key
// order and presence rules. Most refusals are table rows: reader<T>() reduces a type to two
// functions that return the error text, and expect_refusals runs each row through both. A change
// to a field list therefore shows up in the expected messages, the array forms and the written
// output together.
enum class Shade { Light, Dark, Contrast };

// The default of 15 minutes is deliberately not zero, so a test can tell a key that kept its
// initializer from one that was merely zeroed.
struct Slot {
  std::uint32_t start = 0;
  std::uint32_t minutes = 15;
  bool operator==(const Slot&) const = default;
};

// Tests build this with positional braces, as in Plan{"Focus", 3, "n", 1.5, ...}, so reordering
// the members changes what those initializers mean. Equality compares every member, so a test plan
// must not carry a NaN weight: it would be unequal even to itself.
struct Plan {
  std::string title;
  std::uint32_t count = 7;
  std::optional<std::string> note;
  std::optional<double> weight;
  Slot slot;
  std::vector<std::int64_t> marks;
  // The transparent comparator is part of the map's type, so expected maps elsewhere in the tests
  // have to spell out std::less<> as well to be comparable.
  std::map<std::string, std::uint64_t, std::less<>> tallies;
  Shade shade = Shade::Light;
  bool operator==(const Plan&) const = default;
};

// One key, required but nullable.
struct Tag {
  // Starting with a value lets the null test prove something: a reader that merely skipped null
  // would leave "unset" here, and the check for an empty optional would fail.
  std::optional<std::string> name = "unset";
  bool operator==(const Tag&) const = default;
};

// All three keys have defaults, so even {} or [] is enough input, and three is the smallest count
// here that gives the "expected one of" wording.
struct Triple {
  std::int64_t a = 0;
  std::uint64_t b = 0;
  double c = 0;
  bool operator==(const Triple&) const = default;
};

// The empty record is the boundary case: {} and [] both read, any key is unknown, and any array
// element is one too many.
struct Bare {
  bool operator==(const Bare&) const = default;
};

}  // namespace

namespace orvane::json {

template <>
struct Enum<Shade> {
  static constexpr std::string_view name = "Shade";
  // Position is the only link between a name and its enumerator, so the order must follow Shade:
  // "dark" at index 1 is Shade::Dark. Adding or moving an enumerator means changing this array,
  // its size and kShades.
  static constexpr std::array<std::string_view, 3> names = {"light", "dark", "contrast"};
};

template <>
struct Record<Slot> {
  static constexpr std::string_view name = "Slot";
  // A field given without a presence may be missing and then keeps the member's initializer:
  // {"start":1} reads as start 1, minutes 15. Leaving out start is an error.
  static constexpr auto fields = std::tuple{field("start", &Slot::start, Presence::Required),
                                            field("minutes", &Slot::minutes)};
};

template <>
struct Record<Plan> {
  static constexpr std::string_view name = "Plan";
  // The order here is used three times: for array elements, for written keys and for the list of
  // keys in messages. The presences differ when a key is absent or empty: a missing title is
  // refused, a missing count stays 7, an empty note is not written at all, and an empty weight is
  // written as null. In array form the first four must be given, so ["t",1,null] is refused while
  // a fourth element makes it complete.
  static constexpr auto fields = std::tuple{
      field("title", &Plan::title, Presence::Required),
      field("count", &Plan::count, Presence::Defaulted),
      field("note", &Plan::note, Presence::Optional),
      field("weight", &Plan::weight, Presence::Nullable),
      field("slot", &Plan::slot),
      field("marks", &Plan::marks),
      field("tallies", &Plan::tallies),
      field("shade", &Plan::shade)};
};

template <>
struct Record<Tag> {
  static constexpr std::string_view name = "Tag";
  static constexpr auto fields = std::tuple{field("name", &Tag::name, Presence::Required)};
};

template <>
struct Record<Triple> {
  static constexpr std::string_view name = "Triple";
  // With no presence given, any of the three may be left out, so [-4] reads as a = -4 with b and c
  // still 0.
  static constexpr auto fields =
      std::tuple{field("a", &Triple::a), field("b", &Triple::b), field("c", &Triple::c)};
};

template <>
struct Record<Bare> {
  static constexpr std::string_view name = "Bare";
  static constexpr auto fields = std::tuple<>{};
};

namespace {

// Has to match the field order of Record<Plan> exactly. It stops before the position, because each
// row appends its own " at line ..." text.
constexpr std::string_view kPlanKeys =
    "expected one of `title`, `count`, `note`, `weight`, `slot`, `marks`, `tallies`, `shade`";
constexpr std::string_view kShades = "expected one of `light`, `dark`, `contrast`";

// Reads a type from text and from a parsed value; each answers "" on success, else the error.
struct Reader {
  // Plain function pointers rather than templates, so rows that read different types can sit in
  // one vector of cases.
  std::string (*from_text)(std::string_view);
  std::string (*from_value)(const Value&);
};

// The lambdas capture nothing, which is what lets them convert to the function pointers in Reader;
// T is fixed when the template is instantiated. The value read is dropped, so tests that care
// about the result call read_text or read_value directly.
template <class T>
Reader reader() {
  return {[](std::string_view text) {
            const auto r = read_text<T>(text);
            return r.has_value() ? std::string() : r.error();
          },
          [](const Value& value) {
            const auto r = read_value<T>(value);
            return r.has_value() ? std::string() : r.error();
          }};
}

// Everything but the title keeps its initializer, which is exactly what reading an object with
// only a title should give.
Plan titled(std::string title) {
  Plan p;
  p.title = std::move(title);
  return p;
}

std::string without_position(const std::string& message) {
  return message.substr(0, message.rfind(" at line "));
}

// A message stays one line of valid UTF-8: the writer keeps it raw and the reader checks it.
void expect_one_line_of_utf8(const std::string& message) {
  // Without the cast, a platform with signed char would see the UTF-8 byte 0xc3 as -61 and fail it
  // as a control character.
  for (const char c : message) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << message;
  const auto back = parse(write_compact(Value(message)));
  EXPECT_TRUE(back.has_value()) << message;
}

// Rows are brace lists in member order. A row with only three entries leaves from_value null; a
// fourth entry is needed just where text and parsed value behave differently.
struct Refusal {
  Reader read;
  std::string text;
  std::string message;
  // From the parsed text: nullptr for the same message without its position, "" when the
  // value reads fine, else the message expected.
  const char* from_value = nullptr;
};

// Each row is read from text first and must give the message exactly, position included. The same
// text is then parsed and read again as a value, so one row covers both readers. Rows whose text
// does not parse stop after the first half.
void expect_refusals(const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    // PrintToString quotes and escapes the input, so a row such as "{\n}" stays readable in a
    // failure report.
    SCOPED_TRACE(testing::PrintToString(c.text));
    const std::string from_text = c.read.from_text(c.text);
    EXPECT_EQ(from_text, c.message);
    expect_one_line_of_utf8(from_text);
    const auto parsed = parse(c.text);
    if (!parsed.has_value()) continue;  // a syntax error: there is no value to read
    // Tests the pointer, not the text: nullptr asks for the same message minus its position, while
    // "" is a real pointer and asks for a successful read, as with a repeated record key that
    // parsing has already merged.
    const std::string expected =
        c.from_value == nullptr ? without_position(c.message) : std::string(c.from_value);
    EXPECT_EQ(c.read.from_value(*parsed), expected);
  }
}

TEST(JsonCodec, ReadsEachScalarTypeAcrossItsWholeRange) {
  EXPECT_EQ(read_text<std::uint32_t>("4294967295"), 4294967295u);
  EXPECT_EQ(read_text<std::uint32_t>("0"), 0u);
  EXPECT_EQ(read_text<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(read_text<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(read_text<std::int64_t>("9223372036854775807"), INT64_MAX);
  // A double takes any number, integers included.
  EXPECT_EQ(read_text<double>("18446744073709551615"), 18446744073709551615.0);
  // -2^63 is a power of two and so exact as a double. 18446744073709551615 above is not: both the
  // text and the literal round to 2^64.
  EXPECT_EQ(read_text<double>("-9223372036854775808"), -9223372036854775808.0);
  EXPECT_EQ(read_text<double>("7"), 7.0);
  // Compares the sign bit because -0.0 == 0.0 holds, so an ordinary comparison could not see a
  // lost sign.
  EXPECT_TRUE(std::signbit(read_text<double>("-1e-400").value()));
  EXPECT_EQ(read_text<bool>(" false "), false);
  EXPECT_EQ(read_text<std::string>(R"("a\u00e9")"), "a\xc3\xa9");
  // Two levels of presence: the outer result says that reading succeeded, the inner optional says
  // that the value was null. The outer one has to be checked before the inner is looked at.
  const auto absent = read_text<std::optional<std::uint32_t>>("null");
  ASSERT_TRUE(absent.has_value()) << absent.error();
  EXPECT_FALSE(absent->has_value());
  EXPECT_EQ(read_value<std::uint64_t>(Value(UINT64_MAX)), UINT64_MAX);
  EXPECT_EQ(read_value<std::int64_t>(Value(INT64_MIN)), INT64_MIN);
  EXPECT_EQ(read_value<double>(Value(5)), 5.0);
}

// The position is that of the token's last byte: \"5\" after one space ends at column 4. An
// integer that does not fit gives "invalid value", anything of another kind "invalid type". So
// 4294967296 is an invalid value for u32, but 18446744073709551616 is an invalid type for u64,
// because past 64 bits it has already become a double. For the same reason 1e2 and -0 are refused
// as floating point although they look whole.
TEST(JsonCodec, RefusesScalarsOfTheWrongTypeOrRangeAtTheirLastByte) {
  const Reader u32 = reader<std::uint32_t>();
  const Reader u64 = reader<std::uint64_t>();
  const Reader i64 = reader<std::int64_t>();
  const Reader f64 = reader<double>();
  const Reader boolean = reader<bool>();
  const Reader string = reader<std::string>();
  // Messages for an optional name the type inside it: "x" is refused with "expected u32", with no
  // mention that null would do.
  const Reader optional = reader<std::optional<std::uint32_t>>();
  expect_refusals({
      {u32, "4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {u32, "-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {u32, "1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
      {u32, "-0", "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
      {u32, "1e2", "invalid type: floating point `100.0`, expected u32 at line 1 column 3"},
      {u32, "2E-7", "invalid type: floating point `2e-7`, expected u32 at line 1 column 4"},
      {u32, " \"5\"", "invalid type: string \"5\", expected u32 at line 1 column 4"},
      {u32, "true", "invalid type: boolean `true`, expected u32 at line 1 column 4"},
      {u32, "false", "invalid type: boolean `false`, expected u32 at line 1 column 5"},
      {u32, "null", "invalid type: null, expected u32 at line 1 column 4"},
      {u64, "18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {u64, "-9223372036854775808",
       "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20"},
      {i64, "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {i64, "-9223372036854775809",
       "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20"},
      {f64, "\"1\"", "invalid type: string \"1\", expected f64 at line 1 column 3"},
      {boolean, "1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {boolean, "\"true\"", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
      {string, "1.5", "invalid type: floating point `1.5`, expected a string at line 1 column 3"},
      {string, "1e20", "invalid type: floating point `1e20`, expected a string at line 1 column 4"},
      {optional, "\"x\"", "invalid type: string \"x\", expected u32 at line 1 column 3"},
  });
}

// The bracket alone settles that the kind is wrong, so the error points there and not at the end
// of the container. Errors inside an accepted container belong to the element: in [1,-1] the -1
// ends at column 5. A string is still a scalar, so "[]" in quotes is reported at its closing
// quote.
TEST(JsonCodec, RefusesAContainerOfTheWrongKindAtItsOpeningBracket) {
  const Reader u32 = reader<std::uint32_t>();
  const Reader f64 = reader<double>();
  const Reader string = reader<std::string>();
  const Reader list = reader<std::vector<std::uint32_t>>();
  const Reader map = reader<std::map<std::string, std::uint64_t, std::less<>>>();
  expect_refusals({
      {u32, "  [1]", "invalid type: sequence, expected u32 at line 1 column 3"},
      {u32, "\n{}", "invalid type: map, expected u32 at line 2 column 1"},
      {f64, "[]", "invalid type: sequence, expected f64 at line 1 column 1"},
      {string, "[\"a\"]", "invalid type: sequence, expected a string at line 1 column 1"},
      {list, "{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {list, "\"[]\"", "invalid type: string \"[]\", expected a sequence at line 1 column 4"},
      {list, "[1,-1]", "invalid value: integer `-1`, expected u32 at line 1 column 5"},
      {map, "[]", "invalid type: sequence, expected a map at line 1 column 1"},
      {map, R"({"a":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 7"},
      {map, R"({"a":1,"b":[]})", "invalid type: sequence, expected u64 at line 1 column 12"},
  });
}

// A token must be complete and valid before its type is judged, so 01 is an invalid number even
// for a record key that wants u32. Reading stops at the first problem, however: [1,] read as u32
// fails at its opening bracket, before the trailing comma is reached. Text after a finished value
// is still checked, so a good plan followed by x is refused.
TEST(JsonCodec, LetsASyntaxErrorWinOverATypeError) {
  const Reader u32 = reader<std::uint32_t>();
  const Reader plan = reader<Plan>();
  expect_refusals({
      {u32, "1E400", "number out of range at line 1 column 5"},
      {u32, "01", "invalid number at line 1 column 2"},
      {u32, "nul", "EOF while parsing a value at line 1 column 3"},
      {u32, "\"5", "EOF while parsing a string at line 1 column 2"},
      {u32, "5 x", "trailing characters at line 1 column 3"},
      {u32, "[1,]", "invalid type: sequence, expected u32 at line 1 column 1"},
      {plan, R"({"title":"t"} x)", "trailing characters at line 1 column 15"},
      {plan, R"({"count":01})", "invalid number at line 1 column 11"},
      // The first problem in document order: a key that is still missing does not count yet.
      {plan, R"({"count":"x"})", "invalid type: string \"x\", expected u32 at line 1 column 12"},
      {plan, R"({"count":1)", "EOF while parsing an object at line 1 column 10"},
  });
}

TEST(JsonCodec, ReadsARecordFromAnObjectInAnyKeyOrder) {
  // The keys come in exactly the reverse of field order, in the nested slot too, so a reader that
  // relied on order could not pass.
  const auto plan = read_text<Plan>(
      R"({"shade":"dark","tallies":{"a":1,"b":2},"marks":[-1,2],"slot":{"minutes":30,"start":540},)"
      R"("weight":1.5,"note":"n","count":3,"title":"Focus"})");
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // The braces follow member order, so {540, 30} is start 540 and minutes 30 although the text
  // gives minutes first.
  const Plan expected{"Focus", 3, "n", 1.5, {540, 30}, {-1, 2}, {{"a", 1}, {"b", 2}},
                      Shade::Dark};
  EXPECT_EQ(*plan, expected);
}

TEST(JsonCodec, GivesMissingKeysTheirDefaultsAndReadsNullAsAbsent) {
  const auto minimal = read_text<Plan>(R"({"title":"t"})");
  ASSERT_TRUE(minimal.has_value()) << minimal.error();
  EXPECT_EQ(*minimal, titled("t"));
  // titled() takes its defaults from the same struct, so the comparison above would follow any
  // change to them. This line and the next pin the actual numbers.
  EXPECT_EQ(minimal->count, 7u);
  EXPECT_EQ(minimal->slot, (Slot{0, 15}));

  const auto nulls = read_text<Plan>(R"({"title":"t","note":null,"weight":null})");
  ASSERT_TRUE(nulls.has_value()) << nulls.error();
  EXPECT_FALSE(nulls->note.has_value());
  EXPECT_FALSE(nulls->weight.has_value());

  // A required optional key must be there, but may be null.
  const auto null_tag = read_text<Tag>(R"({"name":null})");
  ASSERT_TRUE(null_tag.has_value()) << null_tag.error();
  EXPECT_FALSE(null_tag->name.has_value());
  EXPECT_EQ(read_text<Tag>("{}").error(), "missing field `name` at line 1 column 2");
}

// Where an error points depends on when it is known. A missing key is known only at the closing
// brace, so {"count":3} gives column 11; an unknown or repeated key is known at its closing quote,
// so the second title ends at column 20. A nested record reports at its own brace: in "slot":{}
// that is column 22, not the end of the plan. Null is refused for title and count, since neither
// member is optional.
TEST(JsonCodec, RefusesMissingUnknownAndDuplicateKeysAndValuesOfTheWrongType) {
  const Reader plan = reader<Plan>();
  // Copied into strings so that the rows can build their messages with +.
  const std::string keys(kPlanKeys);
  const std::string shades(kShades);
  expect_refusals({
      {plan, R"({"count":3})", "missing field `title` at line 1 column 11"},
      {plan, "{}", "missing field `title` at line 1 column 2"},
      {plan, "{\n}", "missing field `title` at line 2 column 1"},
      {plan, R"({"title":"t","colour":1})",
       "unknown field `colour`, " + keys + " at line 1 column 21"},
      {plan, R"({"title":"a","title":"b"})", "duplicate field `title` at line 1 column 20", ""},
      {plan, R"({"title":null})", "invalid type: null, expected a string at line 1 column 13"},
      {plan, R"({"title":"t","count":null})",
       "invalid type: null, expected u32 at line 1 column 25"},
      {plan, R"({"title":"t","count":-3})",
       "invalid value: integer `-3`, expected u32 at line 1 column 23"},
      {plan, R"({"title":"t","weight":"heavy"})",
       "invalid type: string \"heavy\", expected f64 at line 1 column 29"},
      {plan, R"({"title":"t","note":5})",
       "invalid type: integer `5`, expected a string at line 1 column 21"},
      {plan, R"({"title":"t","slot":{}})", "missing field `start` at line 1 column 22"},
      {plan, R"({"title":"t","slot":{"start":1,"end":2}})",
       "unknown field `end`, expected `start` or `minutes` at line 1 column 36"},
      {plan, R"({"title":"t","slot":"x"})",
       "invalid type: string \"x\", expected struct Slot at line 1 column 23"},
      {plan, R"({"title":"t","marks":{}})",
       "invalid type: map, expected a sequence at line 1 column 22"},
      {plan, R"({"title":"t","marks":[1,2.5]})",
       "invalid type: floating point `2.5`, expected i64 at line 1 column 27"},
      {plan, R"({"title":"t","tallies":{"a":1.5}})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 31"},
      {plan, R"({"title":"t","shade":"grey"})",
       "unknown variant `grey`, " + shades + " at line 1 column 27"},
      {plan, "5", "invalid type: integer `5`, expected struct Plan at line 1 column 1"},
      {plan, "\"plan\"", "invalid type: string \"plan\", expected struct Plan at line 1 column 6"},
      {plan, "null", "invalid type: null, expected struct Plan at line 1 column 4"},
      {plan, "true", "invalid type: boolean `true`, expected struct Plan at line 1 column 4"},
  });
}

// The wording changes with the number of keys: one is named alone, two are joined by "or", three
// or more follow "one of", and with none the message says that there are no fields.
TEST(JsonCodec, NamesTheExpectedKeysForOneTwoThreeAndNoFields) {
  expect_refusals({
      {reader<Tag>(), R"({"nam":1})", "unknown field `nam`, expected `name` at line 1 column 6"},
      {reader<Slot>(), R"({"start":1,"x":2})",
       "unknown field `x`, expected `start` or `minutes` at line 1 column 14"},
      {reader<Triple>(), R"({"d":1})",
       "unknown field `d`, expected one of `a`, `b`, `c` at line 1 column 4"},
      {reader<Bare>(), R"({"x":1})", "unknown field `x`, there are no fields at line 1 column 4"},
  });
}

TEST(JsonCodec, ReadsARecordFromAnArrayOfItsValuesInKeyOrder) {
  // Each element may use any form its own type accepts: the slot is itself an array, and the shade
  // is given as a single-key object.
  const auto full = read_text<Plan>(
      R"(["Focus",3,"n",1.5,[540,30],[-1,2],{"b":2,"a":1},{"contrast":null}])");
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(*full, (Plan{"Focus", 3, "n", 1.5, {540, 30}, {-1, 2}, {{"a", 1}, {"b", 2}},
                         Shade::Contrast}));

  // Trailing keys with a default may be left out; optional and nullable ones may not.
  const auto short_form = read_text<Plan>(R"(["t",3,null,2.5])");
  ASSERT_TRUE(short_form.has_value()) << short_form.error();
  Plan expected_short = titled("t");
  expected_short.count = 3;
  expected_short.weight = 2.5;
  EXPECT_EQ(*short_form, expected_short);

  // One element is enough, since all keys of this record have defaults; the two left out stay 0.
  const auto triple = read_text<Triple>("[-4]");
  ASSERT_TRUE(triple.has_value()) << triple.error();
  EXPECT_EQ(*triple, (Triple{-4, 0, 0.0}));
  ASSERT_TRUE(read_text<Triple>("[]").has_value());
  ASSERT_TRUE(read_text<Bare>("[]").has_value());
  ASSERT_TRUE(read_text<Bare>("{}").has_value());

  // The same from a parsed value.
  const auto from_value = read_value<Plan>(*parse(R"(["t",3,null,2.5,[1]])"));
  ASSERT_TRUE(from_value.has_value()) << from_value.error();
  // The fifth element [1] is a slot in array form: start becomes 1 and minutes, left out, stays
  // 15. Everything else is as in the short form above.
  expected_short.slot = {1, 15};
  EXPECT_EQ(*from_value, expected_short);
}

// The length in the message is the number of elements found, so it can only be given at the
// closing bracket. Surplus elements are read and counted to the end: ten values for eight keys
// report length 10, not 9. A nested value counts once, so [[1,2],{"a":[]}] has length 2. A wrong
// type comes first, as [1] fails on its element before its length matters.
TEST(JsonCodec, RefusesAnArrayTooShortOrTooLongAtItsClosingBracket) {
  const Reader plan = reader<Plan>();
  expect_refusals({
      {plan, "[]", "invalid length 0, expected struct Plan with 8 elements at line 1 column 2"},
      {plan, R"(["t"])", "invalid length 1, expected struct Plan with 8 elements at line 1 column 5"},
      {plan, R"(["t",1,null])",
       "invalid length 3, expected struct Plan with 8 elements at line 1 column 12"},
      {plan, R"(["t",1,null,null,{"start":1},[],{},"dark",0,1])",
       "invalid length 10, expected struct Plan with 8 elements at line 1 column 46"},
      {plan, R"(["t",1,null,null,[]])",
       "invalid length 0, expected struct Slot with 2 elements at line 1 column 19"},
      {plan, R"([1])", "invalid type: integer `1`, expected a string at line 1 column 2"},
      // Values past the end are still read strictly.
      {plan, R"(["t",1,null,null,{"start":1},[],{},"dark",[1,]])",
       "trailing comma at line 1 column 46"},
      {plan, R"(["t",1,null,null,{"start":1},[],{},"dark",01])",
       "invalid number at line 1 column 44"},
      {reader<Tag>(), "[]", "invalid length 0, expected struct Tag with 1 elements at line 1 column 2"},
      {reader<Tag>(), R"(["a","b"])",
       "invalid length 2, expected struct Tag with 1 elements at line 1 column 9"},
      {reader<Slot>(), "[1,2,3]",
       "invalid length 3, expected struct Slot with 2 elements at line 1 column 7"},
      {reader<Triple>(), "[1,2,3,4]",
       "invalid length 4, expected struct Triple with 3 elements at line 1 column 9"},
      {reader<Bare>(), "[1]", "invalid length 1, expected struct Bare with 0 elements at line 1 column 3"},
      {reader<Bare>(), R"([[1,2],{"a":[]}])",
       "invalid length 2, expected struct Bare with 0 elements at line 1 column 16"},
  });
}

TEST(JsonCodec, ChecksTheNestingLimitInsideValuesPastTheEndOfARecord) {
  // Holds a value for all eight keys and ends with a comma, so whatever is appended is the ninth
  // element and belongs to no field.
  const std::string head = R"(["t",1,null,null,{"start":1},[],{},"dark",)";
  // The record's bracket is level 1, so the 128th bracket of the extra value is level 129.
  const std::string text = head + std::string(1'000'000, '[');
  const auto r = read_text<Plan>(text);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column " +
                           std::to_string(head.size() + 128));
  // 127 brackets inside the record's own make 128 levels, the deepest that is accepted. The last
  // "]" closes the record, so the error left is the length of 9, reported at the final byte.
  const std::string deep_enough =
      head + std::string(127, '[') + std::string(127, ']') + "]";
  EXPECT_EQ(read_text<Plan>(deep_enough).error(),
            "invalid length 9, expected struct Plan with 8 elements at line 1 column " +
                std::to_string(deep_enough.size()));
}

// The object form has the variant as its only key and null as its value. Both forms go through
// both readers and must give the same enumerator.
TEST(JsonCodec, ReadsAnEnumerationFromItsNameOrASingleKeyObject) {
  struct Case {
    std::string text;
    Shade expected;
  };
  const std::vector<Case> cases = {
      {R"("light")", Shade::Light},
      {R"("dark")", Shade::Dark},
      {R"("contrast")", Shade::Contrast},
      {R"({"dark":null})", Shade::Dark},
      {" { \"contrast\" : null } ", Shade::Contrast},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto from_text = read_text<Shade>(c.text);
    ASSERT_TRUE(from_text.has_value()) << from_text.error();
    EXPECT_EQ(*from_text, c.expected);
    const auto from_value = read_value<Shade>(*parse(c.text));
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    EXPECT_EQ(*from_value, c.expected);
  }
}

// Names match by exact case, so "Dark" is unknown. With more than one key the object is read to
// its end before it is refused: {"dark":null,"light":null} fails at the closing brace, column 26,
// and a syntax error in the second member wins over the count. The repeated "dark" is two keys in
// text but one after parsing, so the parsed value reads fine.
TEST(JsonCodec, RefusesUnknownVariantsAndEnumerationObjectsOfTheWrongShape) {
  const Reader shade = reader<Shade>();
  const std::string shades(kShades);
  expect_refusals({
      {shade, R"("purple")", "unknown variant `purple`, " + shades + " at line 1 column 8"},
      {shade, R"("Dark")", "unknown variant `Dark`, " + shades + " at line 1 column 6"},
      {shade, "3", "invalid type: integer `3`, expected enum Shade at line 1 column 1"},
      {shade, "[\"dark\"]", "invalid type: sequence, expected enum Shade at line 1 column 1"},
      {shade, "null", "invalid type: null, expected enum Shade at line 1 column 4"},
      {shade, "{}", "invalid value: map, expected map with a single key at line 1 column 2"},
      {shade, R"({"dark":null,"light":null})",
       "invalid value: map, expected map with a single key at line 1 column 26"},
      {shade, R"({"dark":null,"dark":null})",
       "invalid value: map, expected map with a single key at line 1 column 25", ""},
      {shade, R"({"dark":1})",
       "invalid type: integer `1`, expected unit variant at line 1 column 9"},
      {shade, R"({"dark":"x"})",
       "invalid type: string \"x\", expected unit variant at line 1 column 11"},
      {shade, R"({"dark":[null]})",
       "invalid type: sequence, expected unit variant at line 1 column 9"},
      {shade, R"({"purple":null})", "unknown variant `purple`, " + shades + " at line 1 column 9"},
      {shade, R"({"dark" null})", "expected `:` at line 1 column 9"},
      {shade, R"({"dark":nul})", "expected ident at line 1 column 12"},
      {shade, R"({"dark":null,"x":[1,]})", "trailing comma at line 1 column 21"},
  });
}

TEST(JsonCodec, KeepsTheLaterValueOfAKeyRepeatedInsideAMap) {
  // A map's own keys are data, so a repeat overwrites instead of being refused as a repeated
  // record key is: b goes from 1 to 3 and a from 2 to 5.
  const auto plan = read_text<Plan>(R"({"title":"t","tallies":{"b":1,"a":2,"b":3,"c":4,"a":5}})");
  ASSERT_TRUE(plan.has_value()) << plan.error();
  const std::map<std::string, std::uint64_t, std::less<>> expected = {{"a", 5}, {"b", 3}, {"c", 4}};
  EXPECT_EQ(plan->tallies, expected);
  // Here the repeats are already merged when the value is read, yet both routes must end with the
  // same map.
  const auto from_value =
      read_value<Plan>(*parse(R"({"title":"t","tallies":{"b":1,"a":2,"b":3,"c":4,"a":5}})"));
  ASSERT_TRUE(from_value.has_value()) << from_value.error();
  EXPECT_EQ(from_value->tallies, expected);
}

TEST(JsonCodec, ShowsKeysAndFoundStringsEscapedOnOneLine) {
  const Reader tag = reader<Tag>();
  const Reader u32 = reader<std::uint32_t>();
  const Reader shade = reader<Shade>();
  const std::string shades(kShades);
  expect_refusals({
      {tag, R"({"a\u001bb":1})", "unknown field `a\\u{1b}b`, expected `name` at line 1 column 11"},
      {tag, R"({"a\"b":1})", "unknown field `a\"b`, expected `name` at line 1 column 7"},
      {tag, R"({"a\\b":1})", "unknown field `a\\\\b`, expected `name` at line 1 column 7"},
      {tag, R"({"\t\n\r\u0000":1})",
       "unknown field `\\t\\n\\r\\0`, expected `name` at line 1 column 15"},
      {tag, "{\"\xc2\x85\xe2\x80\xa8\xe2\x80\xa9\x7f\":1}",
       "unknown field `\\u{85}\\u{2028}\\u{2029}\\u{7f}`, expected `name` at line 1 column 12"},
      {tag, R"({"\u0001\u001f\u0080\u009f":1})",
       "unknown field `\\u{1}\\u{1f}\\u{80}\\u{9f}`, expected `name` at line 1 column 27"},
      // Printable text beyond ASCII stays as it is.
      {tag, "{\"\xc3\xa9\xc2\xa0\xf0\x9f\x98\x80\":1}",
       "unknown field `\xc3\xa9\xc2\xa0\xf0\x9f\x98\x80`, expected `name` at line 1 column 11"},
      {u32, R"("say \"hi\"\\ \t\u001b")",
       "invalid type: string \"say \\\"hi\\\"\\\\ \\t\\u{1b}\", expected u32 at line 1 column 23"},
      {u32, "\"\xe2\x80\xa9\"", "invalid type: string \"\\u{2029}\", expected u32 at line 1 column 5"},
      {u32, R"("\n\r\u007f")",
       "invalid type: string \"\\n\\r\\u{7f}\", expected u32 at line 1 column 12"},
      {shade, R"("a\"b\n")", "unknown variant `a\"b\\n`, " + shades + " at line 1 column 8"},
  });
}

TEST(JsonCodec, ReadsADuplicateKeyFromAParsedValueAsItsLaterValue) {
  // Parsing already kept the later value, so there is nothing left to refuse.
  const auto plan = read_value<Plan>(*parse(R"({"title":"a","count":1,"title":"b"})"));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->title, "b");
  const auto slot = read_value<Slot>(*parse(R"({"start":1,"start":2})"));
  ASSERT_TRUE(slot.has_value()) << slot.error();
  EXPECT_EQ(slot->start, 2u);
  // In text both keys are still there, so the same input is refused at the closing quote of the
  // second one.
  EXPECT_EQ(read_text<Slot>(R"({"start":1,"start":2})").error(),
            "duplicate field `start` at line 1 column 18");
}

TEST(JsonCodec, ReportsTheFirstProblemOfAParsedValueInKeyOrder) {
  // Text order: title first; a parsed value holds its members by key, so count comes first.
  const std::string text = R"({"title":null,"count":-1})";
  EXPECT_EQ(read_text<Plan>(text).error(),
            "invalid type: null, expected a string at line 1 column 13");
  EXPECT_EQ(read_value<Plan>(*parse(text)).error(),
            "invalid value: integer `-1`, expected u32");
}

TEST(JsonCodec, WritesRecordsInKeyOrderLeavingOutAbsentOptionalKeys) {
  const Plan defaults = titled("t");
  // The two empty optionals part ways here: note, being Optional, disappears, while weight, being
  // Nullable, is written as null.
  EXPECT_EQ(write_text(defaults, false),
            R"({"title":"t","count":7,"weight":null,"slot":{"start":0,"minutes":15},)"
            R"("marks":[],"tallies":{},"shade":"light"})");
  // The tallies are given b first but come out a first, because std::map keeps its keys sorted;
  // record keys keep field order instead.
  const Plan full{"F\"\n", 3, "n", 0.5, {540, 30}, {-1, 2}, {{"b", 2}, {"a", 1}}, Shade::Contrast};
  EXPECT_EQ(write_text(full, false),
            R"({"title":"F\"\n","count":3,"note":"n","weight":0.5,"slot":{"start":540,"minutes":30},)"
            R"("marks":[-1,2],"tallies":{"a":1,"b":2},"shade":"contrast"})");
  EXPECT_EQ(write_text(Slot{1, 2}, true), "{\n  \"start\": 1,\n  \"minutes\": 2\n}");
  // An empty record stays on one line even when indented output is asked for.
  EXPECT_EQ(write_text(Bare{}, true), "{}");
  // Passing nullopt replaces the "unset" default. A required key has to be written even when
  // empty, or the result could not be read back.
  EXPECT_EQ(write_text(Tag{std::nullopt}, false), R"({"name":null})");
  EXPECT_EQ(write_text(Shade::Dark, false), R"("dark")");
}

TEST(JsonCodec, ReadsBackWhatItWritesFromTextAndFromAValue) {
  // The second plan sits on the limits: the largest u32, both ends of int64, the largest uint64,
  // an empty map key, an empty note that must not turn into an absent one, and minutes 0, which
  // must not fall back to 15.
  const std::vector<Plan> plans = {
      titled("t"),
      Plan{"F\"\n\x1b\xc3\xa9", 4294967295u, "", -0.0, {1, 0}, {INT64_MIN, 0, INT64_MAX},
           {{"", 0}, {"z", UINT64_MAX}}, Shade::Dark},
      [] {
        Plan p = titled("");
        p.note = "\\";
        p.weight = 1e-300;
        p.shade = Shade::Contrast;
        return p;
      }(),
  };
  for (const auto& plan : plans) {
    for (const bool indented : {false, true}) {
      const std::string text = write_text(plan, indented);
      SCOPED_TRACE(text);
      const auto from_text = read_text<Plan>(text);
      ASSERT_TRUE(from_text.has_value()) << from_text.error();
      EXPECT_EQ(*from_text, plan);
    }
    // The direct route to a Value has to agree with writing and parsing again, down to the kind of
    // each number, since an integer Value never equals a double one.
    const Value value = Codec<Plan>::to_value(plan);
    EXPECT_EQ(value, *parse(write_text(plan, false)));
    const auto from_value = read_value<Plan>(value);
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    EXPECT_EQ(*from_value, plan);
  }
}

}  // namespace
}  // namespace orvane::json
