/*
 * Pins the JSON form of the spaces record and its parts: the exact text written, what the readers
 * accept, and the wording and column of refusals. Whole literals are the reference for the
 * writers, and `populated()` builds in memory the record that one of them spells out, so writing
 * and reading are each held to the same fixed text. Smaller hand-written inputs then go to the
 * readers, from text and from an already parsed value, and show where those two part ways: on
 * repeated keys and on which of two faults is met first. No test changes shared state, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contracts/io.hpp"
#include "contracts/record_testing.hpp"
#include "contracts/spaces.hpp"
#include "json/writer.hpp"

namespace {

namespace c = orvane::contracts;
using namespace orvane::record_testing;

// The comparison is on the whole string, so this literal fixes the key order, the two-space
// indent, the empty map and list closed on their own line, and the absence of a newline after the
// last brace. The text begins right after the opening parenthesis; a line break there would become
// part of the expected output.
constexpr std::string_view kDefaultIndented = R"json({
  "version": 1,
  "main": {
    "name": "Personal",
    "color": "#58a6ff",
    "subtasks": {}
  },
  "spaces": [],
  "focus": {}
})json";

// Same keys in the same order as the indented form, with no white space at all. A new key with a
// default has to be added to both literals.
constexpr std::string_view kDefaultCompact =
    R"json({"version":1,"main":{"name":"Personal","color":"#58a6ff","subtasks":{}},"spaces":[],"focus":{}})json";

// One space with a countdown, subtasks of the main list and two focus links, one without a
// task: every record of the file and every nesting level of the indented form.
constexpr std::string_view kPopulatedIndented = R"json({
  "version": 1,
  "main": {
    "name": "Personal",
    "color": "#58a6ff",
    "subtasks": {
      "Read a chapter": [
        "Outline",
        "Notes"
      ]
    }
  },
  "spaces": [
    {
      "id": "s1",
      "name": "Work",
      "color": "#ff9f43",
      "habits": {
        "title": "Work tasks",
        "logId": "Work",
        "startDate": "2026-11-01",
        "endDate": "",
        "tasks": [
          "Plan the week"
        ],
        "archivedTasks": [],
        "dayCompleteMin": 1
      },
      "subtasks": {},
      "countdowns": [
        {
          "id": "c1",
          "title": "Launch",
          "startDate": "2026-11-01",
          "endDate": "2026-12-01"
        }
      ]
    }
  ],
  "focus": {
    "1767225600000": {
      "space": "s1",
      "task": "Plan the week"
    },
    "1767229200000": {
      "space": "s1"
    }
  }
})json";

// Must stay in step with `kPopulatedIndented`. Fields not set here rest on the record's defaults,
// and the literal shows them: `version` 1, the main list's name and color, an empty `endDate`, an
// empty `archivedTasks`, `dayCompleteMin` 1 and the space's empty `subtasks`.
c::SpacesFile populated() {
  c::SpacesFile file;
  file.main.subtasks["Read a chapter"] = {"Outline", "Notes"};
  c::Space work;
  work.id = "s1";
  work.name = "Work";
  work.color = "#ff9f43";
  work.habits.title = "Work tasks";
  work.habits.log_id = "Work";
  work.habits.start_date = "2026-11-01";
  work.habits.tasks = {"Plan the week"};
  // Filled by position: id, title, start date, end date. All four are texts, so a swapped pair
  // would still compile and would show up only as a difference from the literal.
  work.countdowns.push_back({"c1", "Launch", "2026-11-01", "2026-12-01"});
  file.spaces.push_back(work);
  file.focus["1767225600000"] = {"s1", "Plan the week"};
  // A link without a task: its key is left out of the written text, where the link above has both
  // keys.
  file.focus["1767229200000"] = {"s1", std::nullopt};
  return file;
}

// A default-built record leaves out nothing: empty maps and lists are written as well, so a file
// shows each key it can hold.
TEST(SpacesFile, DefaultRecordIsWrittenWithEveryKeyInBothForms) {
  EXPECT_EQ(c::write_indented(c::SpacesFile{}), kDefaultIndented);
  EXPECT_EQ(c::write_compact(c::SpacesFile{}), kDefaultCompact);
}

// Since no key is required at the top level, an empty object is a complete file. The fields are
// checked one by one first, so that a changed default is named before the whole text differs.
TEST(SpacesFile, EmptyObjectReadsAsTheDefaultRecord) {
  const auto file = read_both<c::SpacesFile>("{}");
  EXPECT_EQ(file.version, 1u);
  EXPECT_EQ(file.main.name, "Personal");
  EXPECT_EQ(file.main.color, "#58a6ff");
  EXPECT_TRUE(file.main.subtasks.empty());
  EXPECT_TRUE(file.spaces.empty());
  EXPECT_TRUE(file.focus.empty());
  EXPECT_EQ(c::write_indented(file), kDefaultIndented);
  // A main list given in part keeps the defaults of the keys it leaves out.
  const auto main = read_both<c::SpacesFile>(R"({"main":{"name":"Home"}})").main;
  EXPECT_EQ(main.name, "Home");
  EXPECT_EQ(main.color, "#58a6ff");
}

// Writer and reader are each held against the literal. A round trip alone would miss a fault that
// both share, such as the same misspelt key on both sides.
TEST(SpacesFile, PopulatedRecordIsWrittenIndentedLevelByLevel) {
  EXPECT_EQ(c::write_indented(populated()), kPopulatedIndented);
  expect_same(read_both<c::SpacesFile>(kPopulatedIndented), populated());
}

// Covers the compact form of the populated record as well, for which there is no literal: it only
// has to read back as the record it came from.
TEST(SpacesFile, ReadingWhatTheWritersMadeGivesBackAnEqualRecord) {
  const c::SpacesFile file = populated();
  expect_same(read_both<c::SpacesFile>(c::write_indented(file)), file);
  expect_same(read_both<c::SpacesFile>(c::write_compact(file)), file);
}

// The keys come in from last to first, with `id` at the end and `title` last inside `habits`. The
// expected text has them in the record's own order, so the order of the input leaves no trace.
TEST(SpacesFile, SpaceWithoutSubtasksAndCountdownsIsWrittenWithBothKeys) {
  const auto space = read_both<c::Space>(
      R"({"habits":{"tasks":["Plan"],"startDate":"2026-11-01","logId":"Work","title":"Work tasks"},)"
      R"("color":"#ff9f43","name":"Work","id":"s1"})");
  EXPECT_TRUE(space.subtasks.empty());
  EXPECT_TRUE(space.countdowns.empty());
  EXPECT_EQ(space.habits.end_date, "");
  EXPECT_TRUE(space.habits.archived_tasks.empty());
  EXPECT_EQ(space.habits.day_complete_min, 1u);
  EXPECT_EQ(c::write_compact(space),
            R"({"id":"s1","name":"Work","color":"#ff9f43","habits":{"title":"Work tasks",)"
            R"("logId":"Work","startDate":"2026-11-01","endDate":"","tasks":["Plan"],)"
            R"("archivedTasks":[],"dayCompleteMin":1},"subtasks":{},"countdowns":[]})");
}

// A missing key can be known only once the object ends, so the column is that of the closing brace
// of the object that lacks it, counted from 1. In the first case `{"spaces":[` takes 11 columns
// and the space's members 42 more, so its brace is column 54, not the file's own brace at the end.
TEST(SpacesFile, MissingRequiredKeyIsNamedAtTheClosingBrace) {
  expect_refused<c::SpacesFile>({
      {"space without habits", R"({"spaces":[{"id":"s1","name":"Work","color":"#ff9f43"}]})",
       "missing field `habits`", "line 1 column 54"},
  });
  // In the first case the fault is inside `habits`, so column 96 is the inner brace and not the
  // space's brace after it. When several keys are missing, one is reported: `id`, which is written
  // before `name` and `habits`.
  expect_refused<c::Space>({
      {"habit list without tasks",
       R"({"id":"s1","name":"W","color":"#fff","habits":{"title":"T","logId":"L","startDate":"2026-11-01"}})",
       "missing field `tasks`", "line 1 column 96"},
      {"neither id nor name: the first in writing order", R"({"color":"#fff"})",
       "missing field `id`", "line 1 column 16"},
  });
  expect_refused<c::ExtraCountdown>({
      {"countdown without endDate", R"({"id":"c1","title":"Trip","startDate":"2026-11-01"})",
       "missing field `endDate`", "line 1 column 51"},
  });
  // `task` may be left out of a link but `space` may not, so a link that holds a task alone is
  // refused.
  expect_refused<c::SpaceFocus>({
      {"focus link without space", R"({"task":"Plan"})", "missing field `space`",
       "line 1 column 15"},
  });
}

// For a number, text or null the column is the last character of the value: in `{"version":-1}`
// the value starts at 12 and ends at 13. A map or list of the wrong kind is refused at its opening
// bracket, before its contents are read. An integer field takes plain integers only, so `1e0` is
// refused although it equals 1, and `-0` counts as floating point.
TEST(SpacesFile, ValueOfTheWrongTypeOrRangeIsRefused) {
  expect_refused<c::SpacesFile>({
      {"negative version", R"({"version":-1})", "invalid value: integer `-1`, expected u32",
       "line 1 column 13"},
      {"version above u32", R"({"version":4294967296})",
       "invalid value: integer `4294967296`, expected u32", "line 1 column 21"},
      {"version with exponent", R"({"version":1e0})",
       "invalid type: floating point `1.0`, expected u32", "line 1 column 14"},
      {"version minus zero", R"({"version":-0})",
       "invalid type: floating point `-0.0`, expected u32", "line 1 column 13"},
      {"version in quotes", R"({"version":"1"})", R"(invalid type: string "1", expected u32)",
       "line 1 column 14"},
      {"version null", R"({"version":null})", "invalid type: null, expected u32",
       "line 1 column 15"},
      {"main as text", R"({"main":"Personal"})",
       R"(invalid type: string "Personal", expected struct MainSpace)", "line 1 column 18"},
      {"main null", R"({"main":null})", "invalid type: null, expected struct MainSpace",
       "line 1 column 12"},
      {"spaces as object: at its opening brace", R"({"spaces":{}})",
       "invalid type: map, expected a sequence", "line 1 column 11"},
      {"focus as array: at its opening bracket", R"({"focus":[]})",
       "invalid type: sequence, expected a map", "line 1 column 10"},
      {"subtasks value not a list", R"({"main":{"subtasks":{"Read":"Outline"}}})",
       R"(invalid type: string "Outline", expected a sequence)", "line 1 column 37"},
      {"subtask not a text", R"({"main":{"subtasks":{"Read":[1]}}})",
       "invalid type: integer `1`, expected a string", "line 1 column 30"},
      {"top level number", "5", "invalid type: integer `5`, expected struct SpacesFile",
       "line 1 column 1"},
  });
  // A whole number written as `1.0` is still no integer. A default fills in for a key that is
  // absent; a key that is present must hold a value of its type, so `null` for `endDate` is a type
  // error.
  expect_refused<c::SpaceHabits>({
      {"dayCompleteMin 1.0",
       R"({"title":"T","logId":"L","startDate":"2026-11-01","tasks":[],"dayCompleteMin":1.0})",
       "invalid type: floating point `1.0`, expected u32", "line 1 column 81"},
      {"endDate null: a default is no licence for null",
       R"({"title":"T","logId":"L","startDate":"2026-11-01","endDate":null,"tasks":[]})",
       "invalid type: null, expected a string", "line 1 column 64"},
  });
}

// The reader checks that the version fits the type, not that it is a version the program knows, so
// 0 and 2 pass here. 4294967295 is the largest 32-bit value; one more is refused in the range test
// above.
TEST(SpacesFile, VersionIsReadOverItsWholeRangeWhateverTheRulesLaterSay) {
  EXPECT_EQ(read_both<c::SpacesFile>(R"({"version":2})").version, 2u);
  EXPECT_EQ(read_both<c::SpacesFile>(R"({"version":0})").version, 0u);
  EXPECT_EQ(read_both<c::SpacesFile>(R"({"version":4294967295})").version, 4294967295u);
}

// The refusal comes as soon as the key is read, before its value, so the column is that of the
// key's closing quote: `{"Version":1}` gives 1 + 9 = 10. Keys are matched with case, and the
// message lists the keys of the record at hand in writing order, not those of the whole file.
// Adding a key to a record changes these messages.
TEST(SpacesFile, UnknownKeyIsRefusedAtAnyLevelListingTheRecordsKeys) {
  expect_refused<c::SpacesFile>({
      {"top level, other case", R"({"Version":1})",
       "unknown field `Version`, expected one of `version`, `main`, `spaces`, `focus`",
       "line 1 column 10"},
      {"main list", R"({"main":{"colour":"#fff"}})",
       "unknown field `colour`, expected one of `name`, `color`, `subtasks`", "line 1 column 17"},
      {"space, capital first letter", R"({"spaces":[{"id":"s1","Name":"W"}]})",
       "unknown field `Name`, expected one of `id`, `name`, `color`, `habits`, `subtasks`, "
       "`countdowns`",
       "line 1 column 28"},
  });
  expect_refused<c::SpaceHabits>({
      {"focusThresholds belongs to the settings only", R"({"title":"T","focusThresholds":{}})",
       "unknown field `focusThresholds`, expected one of `title`, `logId`, `startDate`, "
       "`endDate`, `tasks`, `archivedTasks`, `dayCompleteMin`",
       "line 1 column 30"},
  });
  expect_refused<c::SpaceFocus>({
      {"two keys are listed with `or`", R"({"space":"s1","note":"x"})",
       "unknown field `note`, expected `space` or `task`", "line 1 column 20"},
  });
  expect_refused<c::ExtraCountdown>({
      {"countdown", R"({"id":"c","name":"x"})",
       "unknown field `name`, expected one of `id`, `title`, `startDate`, `endDate`",
       "line 1 column 16"},
  });
}

// For `task`, null and a missing key mean the same, and the writer picks the missing key, so a
// null does not survive a rewrite.
TEST(SpacesFile, NullReadsAsAbsentOnlyForTheTaskOfAFocusLink) {
  const auto file = read_both<c::SpacesFile>(R"({"focus":{"1767225600000":{"space":"s1","task":null}}})");
  // Stops the test if the link is not there, since the `at` calls below would throw.
  ASSERT_EQ(file.focus.count("1767225600000"), 1u);
  EXPECT_EQ(file.focus.at("1767225600000").task, std::nullopt);
  EXPECT_EQ(c::write_compact(file.focus.at("1767225600000")), R"({"space":"s1"})");
  EXPECT_EQ(c::write_indented(file.focus.at("1767225600000")), "{\n  \"space\": \"s1\"\n}");
  // `space` is required, yet the message speaks of a wrong type and not of a missing field: the
  // key is present, and null is taken as its value.
  EXPECT_EQ(text_outcome<c::SpaceFocus>(R"({"space":null})"),
            "invalid type: null, expected a string at line 1 column 13");
}

// Keys are compared as text: the byte of `1` is lower than that of `9`, so "10" comes first. Byte
// order and number order agree only for keys of equal length, as with the 13-digit keys of the
// populated record.
TEST(SpacesFile, FocusKeysAreWrittenInByteOrderSoTenPrecedesNine) {
  const auto file = read_both<c::SpacesFile>(R"({"focus":{"9":{"space":"a"},"10":{"space":"b"}}})");
  EXPECT_EQ(c::write_compact(file),
            R"({"version":1,"main":{"name":"Personal","color":"#58a6ff","subtasks":{}},)"
            R"("spaces":[],"focus":{"10":{"space":"b"},"9":{"space":"a"}}})");
}

// The later list replaces the earlier one and is not joined to it: "Read" ends as ["b"], not
// ["a","b"]. This holds for maps, whose keys are the user's data; a record's own keys are treated
// more strictly from text.
TEST(SpacesFile, KeyRepeatedInsideAMapKeepsTheLaterEntry) {
  const auto file =
      read_both<c::SpacesFile>(R"({"main":{"subtasks":{"Read":["a"],"Write":[],"Read":["b"]}}})");
  EXPECT_EQ(c::write_compact(file.main),
            R"({"name":"Personal","color":"#58a6ff","subtasks":{"Read":["b"],"Write":[]}})");
}

// The two ways of reading disagree here, so each is asked on its own. From text the second `name`
// is refused at its closing quote, column 26; from a parsed value the first one is no longer there
// to be noticed, and "B" is left.
TEST(SpacesFile, KeyRepeatedInARecordIsRefusedFromTextAndLastWinsFromAValue) {
  constexpr std::string_view kTwice = R"({"main":{"name":"A","name":"B"}})";
  EXPECT_EQ(text_outcome<c::SpacesFile>(kTwice), "duplicate field `name` at line 1 column 26");
  EXPECT_EQ(read_value<c::SpacesFile>(kTwice).main.name, "B");
}

TEST(SpacesFile, ReadingAndWritingNormalisesTheFile) {
  // Keys out of order, defaults left out, a null task, unsorted and repeated map keys.
  const auto file = read_both<c::SpacesFile>(
      R"({"focus":{"2":{"task":null,"space":"s"},"1":{"space":"x"},"2":{"space":"s","task":"T"}},)"
      R"("main":{"subtasks":{"b":[],"a":["x","x"]},"color":"#000000"}})");
  // Link "2" was given twice and ends with the task of its second entry, after link "1". Only map
  // keys are sorted and merged: the list ["x","x"] keeps both of its entries.
  EXPECT_EQ(c::write_compact(file),
            R"({"version":1,"main":{"name":"Personal","color":"#000000","subtasks":{"a":["x","x"],)"
            R"("b":[]}},"spaces":[],"focus":{"1":{"space":"x"},"2":{"space":"s","task":"T"}}})");
}

// A record may also be given as an array, its values in writing order. The array may stop early
// only where all the values after that point have defaults; the closing bracket is where a wrong
// length is reported.
TEST(SpacesFile, PositionalArrayNeedsEveryKeyWithoutADefault) {
  EXPECT_EQ(read_both<c::SpacesFile>("[]"), c::SpacesFile{});
  EXPECT_EQ(read_both<c::SpacesFile>("[2]").version, 2u);
  EXPECT_EQ(read_both<c::SpacesFile>(R"([1,{"name":"Home"},[],{}])").main.name, "Home");
  EXPECT_EQ(read_both<c::SpaceFocus>(R"(["s1",null])"), (c::SpaceFocus{"s1", std::nullopt}));
  EXPECT_EQ(read_both<c::SpaceFocus>(R"(["s1","Plan"])"), (c::SpaceFocus{"s1", "Plan"}));
  // The space stops after `habits`, whose own array stops after `tasks`, the last required value
  // there. The empty `endDate` has to be written out to reach `tasks`, though it has a default.
  const auto space = read_both<c::Space>(R"(["s1","Work","#fff",["T","L","2026-11-01","",[]]])");
  EXPECT_EQ(space.name, "Work");
  EXPECT_EQ(space.habits.day_complete_min, 1u);
  EXPECT_TRUE(space.countdowns.empty());

  // A fifth value is refused even when it is null; the message gives the length found, 5, and the
  // record's number of keys, 4.
  expect_refused<c::SpacesFile>({
      {"longer than the record", "[1,{},[],{},null]",
       "invalid length 5, expected struct SpacesFile with 4 elements", "line 1 column 17"},
  });
  expect_refused<c::ExtraCountdown>({
      {"a required key left out", R"(["c1","Trip","2026-11-01"])",
       "invalid length 3, expected struct ExtraCountdown with 4 elements", "line 1 column 26"},
  });
  // In an object a missing `task` reads as absent, but by position it needs an explicit null, as
  // in the accepted `["s1",null]` above.
  expect_refused<c::SpaceFocus>({
      {"an optional key is written as null, never left out", R"(["s1"])",
       "invalid length 1, expected struct SpaceFocus with 2 elements", "line 1 column 6"},
  });
  expect_refused<c::Space>({
      {"habits left out", R"(["s1","Work","#fff"])",
       "invalid length 3, expected struct Space with 6 elements", "line 1 column 20"},
  });
  expect_refused<c::SpaceHabits>({
      {"endDate has a default but tasks after it has none", R"(["T","L","2026-11-01"])",
       "invalid length 3, expected struct SpaceHabits with 7 elements", "line 1 column 22"},
  });
}

TEST(SpacesFile, TextIsEscapedOnlyWhereJsonRequires) {
  c::MainSpace main;
  // The leading `std::string` is needed: a plain literal plus a character would move a pointer
  // instead of adding text. The value mixes bytes that JSON makes the writer escape (quote,
  // backslash, those below 0x20) with some it need not escape: 0x7f, the two non-ASCII letters and
  // the slash.
  main.name = std::string("q\"b\\\b\f\n\r\t") + '\x01' + '\x1f' + '\x7f' + "\u00e9\u203a/";
  EXPECT_EQ(c::write_compact(main),
            std::string(R"({"name":"q\"b\\\b\f\n\r\t\u0001\u001f)") + '\x7f' +
                "\u00e9\u203a/\",\"color\":\"#58a6ff\",\"subtasks\":{}}");
  expect_same(read_both<c::MainSpace>(c::write_compact(main)), main);
}

// The in-memory value sorts its members, so `focus` comes first and `version` last, unlike the
// text that the record writers make. Text of this kind must not be compared with the literals
// above.
TEST(SpacesFile, InMemoryValueHoldsMembersInByteOrder) {
  EXPECT_EQ(orvane::json::write_compact(c::to_value(c::SpacesFile{})),
            R"({"focus":{},"main":{"color":"#58a6ff","name":"Personal","subtasks":{}},)"
            R"("spaces":[],"version":1})");
  // An absent task stays out of the value as it stays out of the text.
  EXPECT_EQ(member_keys(c::to_value(c::SpaceFocus{"s1", std::nullopt})),
            (std::vector<std::string>{"space"}));
  // Turning the record into a value directly, or writing it and parsing the text, must give the
  // same value, so the two paths cannot drift apart.
  EXPECT_EQ(c::to_value(populated()), parsed(c::write_compact(populated())));
}

// Both readers stop at the first fault they meet, so an input with two faults shows the order of
// reading. The message from a value has no line and column, as the positions belong to the text.
TEST(SpacesFile, ErrorsFromAValueFollowTheKeysByteOrder) {
  // The text reader meets `version` first; a parsed object hands `main` over first.
  constexpr std::string_view kTwoFaults = R"({"version":"1","main":5})";
  EXPECT_EQ(text_outcome<c::SpacesFile>(kTwoFaults),
            R"(invalid type: string "1", expected u32 at line 1 column 14)");
  EXPECT_EQ(value_outcome<c::SpacesFile>(kTwoFaults),
            "invalid type: integer `5`, expected struct MainSpace");
}

}  // namespace
