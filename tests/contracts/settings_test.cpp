/*
 * Pins down how settings records are read from JSON and written back, with exact error messages
 * and positions as part of the contract. Inputs go through the shared helpers, which read the same
 * text directly and through a parsed value, so a case fails if the two routes disagree other than
 * in the position suffix. Two literal texts of the default record serve as expected writer output
 * and again as reader input. A second record with unusual values feeds the round trips. The tests
 * share only these constants and that builder, so they can run in any order.
 */
#include "contracts/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contracts/io.hpp"
#include "contracts/record_testing.hpp"
#include "json/writer.hpp"

namespace {

namespace c = orvane::contracts;
using namespace orvane::record_testing;

// This text is compared byte for byte with the indented writer, so it fixes the two-space indent,
// the key order, empty containers kept on one line as [] and {}, and whole floats written as 16.0.
// It is 68 lines long with no final newline. The error position test relies on that, so adding or
// removing a line here moves the line numbers expected there.
constexpr std::string_view kDefaultIndented = R"json({
  "schemaVersion": 1,
  "countdown": {
    "startDate": "2026-10-01",
    "endDate": "2027-07-01",
    "title": "Community Garden Opening"
  },
  "habits": {
    "startDate": "2026-11-01",
    "endDate": "",
    "title": "Daily Tasks",
    "logId": "Daily_Tasks",
    "tasks": [
      "Read a chapter",
      "Sketch a scene",
      "Take a walk",
      "Water the plants"
    ],
    "archivedTasks": [],
    "dayCompleteMin": 1,
    "focusThresholds": {}
  },
  "focus": {
    "title": "Focus",
    "focusOptions": [
      25,
      50
    ],
    "breakOptions": [
      5,
      10
    ],
    "longBreakOptions": [
      15,
      30
    ],
    "blockMinutes": 25,
    "alerts": true
  },
  "sleep": {
    "title": "Time",
    "awakeHours": 16.0,
    "sleepHours": 8.0,
    "targetWake": "08:00",
    "targetBed": "",
    "stepMinutes": 15,
    "averageDays": 7,
    "bedtimeAlerts": true,
    "routineMinutes": 120,
    "noPhoneMinutes": 60
  },
  "appearance": {
    "background": "#0d1117",
    "text": "#ffffff",
    "green": "#39d353",
    "blue": "#58a6ff",
    "red": "#ff5c5c",
    "orange": "#ff9f43",
    "yellow": "#f2cc60",
    "emptyOpacity": 0.05,
    "minDoneOpacity": 0.3,
    "futureOpacity": 0.12,
    "rows": 7,
    "cellSize": 10.0,
    "gap": 2.0,
    "radius": 2.0
  }
})json";

// The same record as the indented text, without whitespace. Adjacent raw literals join into one
// string, so the line breaks in the source are not part of the value. Both texts have to change
// together when a default changes.
constexpr std::string_view kDefaultCompact =
    R"json({"schemaVersion":1,"countdown":{"startDate":"2026-10-01","endDate":"2027-07-01",)json"
    R"json("title":"Community Garden Opening"},"habits":{"startDate":"2026-11-01","endDate":"",)json"
    R"json("title":"Daily Tasks","logId":"Daily_Tasks","tasks":["Read a chapter","Sketch a scene",)json"
    R"json("Take a walk","Water the plants"],"archivedTasks":[],"dayCompleteMin":1,)json"
    R"json("focusThresholds":{}},"focus":{"title":"Focus","focusOptions":[25,50],)json"
    R"json("breakOptions":[5,10],"longBreakOptions":[15,30],"blockMinutes":25,"alerts":true},)json"
    R"json("sleep":{"title":"Time","awakeHours":16.0,"sleepHours":8.0,"targetWake":"08:00",)json"
    R"json("targetBed":"","stepMinutes":15,"averageDays":7,"bedtimeAlerts":true,)json"
    R"json("routineMinutes":120,"noPhoneMinutes":60},"appearance":{"background":"#0d1117",)json"
    R"json("text":"#ffffff","green":"#39d353","blue":"#58a6ff","red":"#ff5c5c",)json"
    R"json("orange":"#ff9f43","yellow":"#f2cc60","emptyOpacity":0.05,"minDoneOpacity":0.3,)json"
    R"json("futureOpacity":0.12,"rows":7,"cellSize":10.0,"gap":2.0,"radius":2.0}})json";

// Every section away from its defaults, with fractions that have no short binary form.
c::Settings custom() {
  // Starts from the defaults, so fields not assigned below, such as the schema version, keep their
  // default values.
  c::Settings s;
  s.countdown.title = "Trip";
  s.habits.end_date = "2027-01-01";
  // The repeated name checks that tasks survive a round trip as a list, with order and duplicates
  // kept.
  s.habits.tasks = {"Read", "Walk", "Read"};
  s.habits.archived_tasks = {"Swim"};
  s.habits.day_complete_min = 2;
  s.habits.focus_thresholds = {{"Read", 30}, {"Walk", 1440}};
  // The default here is 25 and 50, so the emptied list must be written as [] and read back empty.
  // A reader that treated an empty list like a missing key would bring the presets back.
  s.focus.focus_options = {};
  s.focus.alerts = false;
  s.sleep.awake_hours = 15.75;
  s.sleep.sleep_hours = 0.1;
  s.sleep.target_bed = "23:30";
  // This is 2 to the power 32, one more than a 32-bit field can hold, so the round trip fails if
  // the value is narrowed on the way.
  s.sleep.average_days = 4294967296;
  s.appearance.cell_size = 12.5;
  s.appearance.empty_opacity = 1e-7;
  return s;
}

// The last check writes one section by itself, which gives the same text as that section has
// inside the full record.
TEST(Settings, DefaultRecordIsWrittenWithEveryKeyInBothForms) {
  EXPECT_EQ(c::write_indented(c::Settings::defaults()), kDefaultIndented);
  EXPECT_EQ(c::write_compact(c::Settings::defaults()), kDefaultCompact);
  EXPECT_EQ(c::write_compact(c::FocusSettings::defaults()),
            R"({"title":"Focus","focusOptions":[25,50],"breakOptions":[5,10],)"
            R"("longBreakOptions":[15,30],"blockMinutes":25,"alerts":true})");
}

TEST(Settings, EmptyObjectOrArrayReadsAsTheDefaultRecordAtEveryLevel) {
  // An object without keys and a positional array without elements both leave each field to its
  // default, so the two spellings must be interchangeable for the whole record and for each
  // section.
  for (const std::string_view empty : {"{}", "[]"}) {
    SCOPED_TRACE(empty);
    expect_same(read_both<c::Settings>(empty), c::Settings::defaults());
    expect_same(read_both<c::CountdownSettings>(empty), c::CountdownSettings::defaults());
    expect_same(read_both<c::HabitSettings>(empty), c::HabitSettings::defaults());
    expect_same(read_both<c::FocusSettings>(empty), c::FocusSettings::defaults());
    expect_same(read_both<c::SleepSettings>(empty), c::SleepSettings::defaults());
    expect_same(read_both<c::Appearance>(empty), c::Appearance::defaults());
  }
  // A whole section left out and an empty one give the same record.
  expect_same(read_both<c::Settings>(R"({"countdown":{},"habits":[],"sleep":{}})"),
              c::Settings::defaults());
}

TEST(Settings, KeyLeftOutTakesTheDefaultOfItsOwnSection) {
  const auto s = read_both<c::Settings>(R"({"schemaVersion":1,"countdown":{"title":"Trip"}})");
  // The expected record is built from the defaults in code, which would follow an accidental
  // change to them. The literal dates below catch such a change.
  c::Settings expected;
  expected.countdown.title = "Trip";
  expect_same(s, expected);
  EXPECT_EQ(s.countdown.start_date, "2026-10-01");
  EXPECT_EQ(s.countdown.end_date, "2027-07-01");

  // A section read on its own fills its gaps in the same way. Only stepMinutes differs from the
  // default here, since the empty targetBed given in the text is also the default.
  const auto sleep = read_both<c::SleepSettings>(R"({"targetBed":"","stepMinutes":20})");
  EXPECT_EQ(sleep.title, "Time");
  EXPECT_EQ(sleep.awake_hours, 16.0);
  EXPECT_EQ(sleep.sleep_hours, 8.0);
  EXPECT_EQ(sleep.target_wake, "08:00");
  EXPECT_EQ(sleep.target_bed, "");
  EXPECT_EQ(sleep.step_minutes, 20u);
  EXPECT_EQ(sleep.average_days, 7u);
  EXPECT_TRUE(sleep.bedtime_alerts);
  EXPECT_EQ(sleep.routine_minutes, 120u);
  EXPECT_EQ(sleep.no_phone_minutes, 60u);
}

TEST(Appearance, FloatKeysTakeAnyNumberAndAreWrittenWithAFraction) {
  // An integer, a negative exponent and an upper-case exponent all reach a float field: 12 becomes
  // 12.0, 25e-1 becomes 2.5 and 1E1 becomes 10.0. The writer does not keep the input spelling, so
  // the text below shows 12.0 and 10.0, while the integer field rows stays 6.
  const auto a = read_both<c::Appearance>(R"({"cellSize":12,"gap":25e-1,"radius":1E1,"rows":6})");
  EXPECT_EQ(a.cell_size, 12.0);
  EXPECT_EQ(a.gap, 2.5);
  EXPECT_EQ(a.radius, 10.0);
  EXPECT_EQ(c::write_compact(a),
            R"({"background":"#0d1117","text":"#ffffff","green":"#39d353","blue":"#58a6ff",)"
            R"("red":"#ff5c5c","orange":"#ff9f43","yellow":"#f2cc60","emptyOpacity":0.05,)"
            R"("minDoneOpacity":0.3,"futureOpacity":0.12,"rows":6,"cellSize":12.0,"gap":2.5,)"
            R"("radius":10.0})");
  // The negative number shows that reading checks the type of a float and not whether the amount
  // makes sense.
  const auto sleep = read_both<c::SleepSettings>(R"({"awakeHours":16,"sleepHours":-0.5})");
  EXPECT_EQ(sleep.awake_hours, 16.0);
  EXPECT_EQ(sleep.sleep_hours, -0.5);
}

TEST(Settings, IntegerKeysAreReadOnlyFromIntegersWithinRange) {
  // A number with a fraction part is refused by its form, even when it is whole like 7.0. The
  // position is that of the last character of the offending value: in the first case the 7 is at
  // column 9 and the final 0 at column 11.
  expect_refused<c::Appearance>({
      {"rows 7.0", R"({"rows":7.0})", "invalid type: floating point `7.0`, expected u32",
       "line 1 column 11"},
      {"rows as text", R"({"rows":"7"})", R"(invalid type: string "7", expected u32)",
       "line 1 column 11"},
  });
  // Two kinds of refusal are kept apart: an integer outside the range is an invalid value, and any
  // other form is an invalid type. The message names the width of the field, u64 for averageDays
  // and u32 for stepMinutes, so changing a field's type changes its messages.
  expect_refused<c::SleepSettings>({
      {"stepMinutes -5", R"({"stepMinutes":-5})", "invalid value: integer `-5`, expected u32",
       "line 1 column 17"},
      {"stepMinutes above u32", R"({"stepMinutes":4294967296})",
       "invalid value: integer `4294967296`, expected u32", "line 1 column 25"},
      {"averageDays negative", R"({"averageDays":-1})", "invalid value: integer `-1`, expected u64",
       "line 1 column 17"},
      {"averageDays 7.5", R"({"averageDays":7.5})",
       "invalid type: floating point `7.5`, expected u64", "line 1 column 18"},
      {"awakeHours as text", R"({"awakeHours":"16"})", R"(invalid type: string "16", expected f64)",
       "line 1 column 18"},
  });
  // The same rules hold inside sections, lists and the threshold map, and the message carries no
  // path to the key. The exponent case shows that the number is reported as parsed, so 1e0 appears
  // as 1.0.
  expect_refused<c::Settings>({
      {"dayCompleteMin 1.0", R"({"habits":{"dayCompleteMin":1.0}})",
       "invalid type: floating point `1.0`, expected u32", "line 1 column 31"},
      {"blockMinutes -1", R"({"focus":{"blockMinutes":-1}})",
       "invalid value: integer `-1`, expected u32", "line 1 column 27"},
      {"blockMinutes one above u32", R"({"focus":{"blockMinutes":4294967296}})",
       "invalid value: integer `4294967296`, expected u32", "line 1 column 35"},
      {"a preset with a fraction", R"({"focus":{"focusOptions":[25,25.5]}})",
       "invalid type: floating point `25.5`, expected u32", "line 1 column 33"},
      {"schemaVersion with an exponent", R"({"schemaVersion":1e0})",
       "invalid type: floating point `1.0`, expected u32", "line 1 column 20"},
      {"threshold negative", R"({"habits":{"focusThresholds":{"Read":-30}}})",
       "invalid value: integer `-30`, expected u32", "line 1 column 40"},
  });
}

TEST(Settings, IntegerKeysReadUpToTheEndOfTheirRange) {
  // The largest 32-bit value, 4294967295, is accepted, while the refusal table above starts at
  // 4294967296.
  EXPECT_EQ(read_both<c::FocusSettings>(R"({"blockMinutes":4294967295})").block_minutes,
            4294967295u);
  EXPECT_EQ(read_both<c::SleepSettings>(R"({"averageDays":4294967296})").average_days, 4294967296u);
  // The largest 64-bit value has to come through the parsed value exactly. Passing it through a
  // double would round it up to 2 to the power 64.
  EXPECT_EQ(read_both<c::SleepSettings>(R"({"averageDays":18446744073709551615})").average_days,
            18446744073709551615u);
  // Version 2 is read without complaint, so reading does not compare the schema version with the
  // current one.
  EXPECT_EQ(read_both<c::Settings>(R"({"schemaVersion":2})").schema_version, 2u);
}

// Null is not a way to leave a key out: a missing key takes its default, but null is an error,
// even for endDate and targetBed, whose default is an empty string. The column points at the final
// letter of null.
TEST(Settings, NullIsRefusedForEveryKey) {
  expect_refused<c::Settings>({
      {"schemaVersion", R"({"schemaVersion":null})", "invalid type: null, expected u32",
       "line 1 column 21"},
      {"a whole section", R"({"countdown":null})",
       "invalid type: null, expected struct CountdownSettings", "line 1 column 17"},
      {"habits endDate", R"({"habits":{"endDate":null}})", "invalid type: null, expected a string",
       "line 1 column 25"},
      {"habits tasks", R"({"habits":{"tasks":null}})", "invalid type: null, expected a sequence",
       "line 1 column 23"},
      {"focus alerts", R"({"focus":{"alerts":null}})", "invalid type: null, expected a boolean",
       "line 1 column 23"},
      {"sleep title", R"({"sleep":{"title":null}})", "invalid type: null, expected a string",
       "line 1 column 22"},
      {"sleep targetBed", R"({"sleep":{"targetBed":null}})",
       "invalid type: null, expected a string", "line 1 column 26"},
      {"appearance gap", R"({"appearance":{"gap":null}})", "invalid type: null, expected f64",
       "line 1 column 25"},
  });
}

// There is no conversion between kinds, so neither 1 nor "true" passes for a boolean. A section
// may be given as an array, but the threshold map may not. That refusal comes before the array's
// contents are read, hence column 30 for the opening bracket and not 31 for the closing one.
TEST(Settings, ValueOfTheWrongKindIsRefusedNamingWhatWasExpected) {
  expect_refused<c::Settings>({
      {"top level text", R"("settings")",
       R"(invalid type: string "settings", expected struct Settings)", "line 1 column 10"},
      {"countdown as text", R"({"countdown":"Trip"})",
       R"(invalid type: string "Trip", expected struct CountdownSettings)", "line 1 column 19"},
      {"habits as a number", R"({"habits":5})",
       "invalid type: integer `5`, expected struct HabitSettings", "line 1 column 11"},
      {"focus as a flag", R"({"focus":true})",
       "invalid type: boolean `true`, expected struct FocusSettings", "line 1 column 13"},
      {"sleep as a number", R"({"sleep":8})",
       "invalid type: integer `8`, expected struct SleepSettings", "line 1 column 10"},
      {"appearance as text", R"({"appearance":"dark"})",
       R"(invalid type: string "dark", expected struct Appearance)", "line 1 column 20"},
      {"tasks as text", R"({"habits":{"tasks":"Read"}})",
       R"(invalid type: string "Read", expected a sequence)", "line 1 column 25"},
      {"a task as a number", R"({"habits":{"tasks":["Read",1]}})",
       "invalid type: integer `1`, expected a string", "line 1 column 28"},
      {"thresholds as array: at its opening bracket", R"({"habits":{"focusThresholds":[]}})",
       "invalid type: sequence, expected a map", "line 1 column 30"},
      {"alerts as text", R"({"focus":{"alerts":"true"}})",
       R"(invalid type: string "true", expected a boolean)", "line 1 column 25"},
      {"alerts as a number", R"({"focus":{"alerts":1}})",
       "invalid type: integer `1`, expected a boolean", "line 1 column 20"},
  });
}

// Keys are matched with case, and the message lists the known keys in the order in which they are
// written. The column is that of the key's closing quote, so the refusal comes before the value is
// read. Adding a field to a record means extending its list here.
TEST(Settings, UnknownKeyIsRefusedAtAnyLevelListingTheRecordsKeys) {
  expect_refused<c::Settings>({
      {"top level, other case", R"({"SchemaVersion":1})",
       "unknown field `SchemaVersion`, expected one of `schemaVersion`, `countdown`, `habits`, "
       "`focus`, `sleep`, `appearance`",
       "line 1 column 16"},
      {"countdown", R"({"countdown":{"name":"x"}})",
       "unknown field `name`, expected one of `startDate`, `endDate`, `title`", "line 1 column 20"},
      {"habits", R"({"habits":{"subtasks":{}}})",
       "unknown field `subtasks`, expected one of `startDate`, `endDate`, `title`, `logId`, "
       "`tasks`, `archivedTasks`, `dayCompleteMin`, `focusThresholds`",
       "line 1 column 21"},
      {"focus", R"({"focus":{"alert":true}})",
       "unknown field `alert`, expected one of `title`, `focusOptions`, `breakOptions`, "
       "`longBreakOptions`, `blockMinutes`, `alerts`",
       "line 1 column 17"},
      {"sleep", R"({"sleep":{"bedTime":"23:00"}})",
       "unknown field `bedTime`, expected one of `title`, `awakeHours`, `sleepHours`, "
       "`targetWake`, `targetBed`, `stepMinutes`, `averageDays`, `bedtimeAlerts`, "
       "`routineMinutes`, `noPhoneMinutes`",
       "line 1 column 19"},
      {"appearance", R"({"appearance":{"purple":"#800080"}})",
       "unknown field `purple`, expected one of `background`, `text`, `green`, `blue`, `red`, "
       "`orange`, `yellow`, `emptyOpacity`, `minDoneOpacity`, `futureOpacity`, `rows`, "
       "`cellSize`, `gap`, `radius`",
       "line 1 column 23"},
  });
}

TEST(Settings, ErrorInAnIndentedFileGivesItsLineAndColumnOnlyFromText) {
  std::string file(kDefaultIndented);
  // The search text must match the fixture exactly, including the single space and the comma, and
  // 10 is its length. If it were not found, replace would throw std::out_of_range.
  file.replace(file.find("\"rows\": 7,"), 10, "\"rows\": 7.0,");
  EXPECT_EQ(text_outcome<c::Settings>(file),
            "invalid type: floating point `7.0`, expected u32 at line 63 column 15");
  EXPECT_EQ(value_outcome<c::Settings>(file), "invalid type: floating point `7.0`, expected u32");
  EXPECT_EQ(text_outcome<c::Settings>(std::string(kDefaultIndented) + "\n}"),
            "trailing characters at line 69 column 1");
  EXPECT_EQ(text_outcome<c::Settings>(std::string(kDefaultIndented) + "\n\t "), kRead);
}

// The text reader meets the keys one by one and stops at the closing quote of the second
// occurrence. In a parsed value only the last member is left, so the repetition can no longer be
// seen. This is why the test uses the separate helpers and not read_both, which expects agreement.
TEST(Settings, KeyRepeatedInARecordIsRefusedFromTextAndLastWinsFromAValue) {
  constexpr std::string_view kTop = R"({"schemaVersion":1,"schemaVersion":2})";
  EXPECT_EQ(text_outcome<c::Settings>(kTop), "duplicate field `schemaVersion` at line 1 column 34");
  EXPECT_EQ(read_value<c::Settings>(kTop).schema_version, 2u);
  // The repeated key need not follow the first one directly; here alerts stands between the two
  // titles.
  constexpr std::string_view kNested = R"({"focus":{"title":"A","alerts":false,"title":"B"}})";
  EXPECT_EQ(text_outcome<c::Settings>(kNested), "duplicate field `title` at line 1 column 44");
  EXPECT_EQ(read_value<c::Settings>(kNested).focus.title, "B");
}

// Thresholds are a map keyed by name, so unlike a record key a repeated name is accepted from text
// too: Walk goes from 30 to 45. Byte order puts upper case before lower case, giving Read, Walk,
// read, and Read and read remain separate entries. The entry read is kept although no task has
// that name.
TEST(HabitSettings, ThresholdsAreWrittenInByteOrderAndARepeatedNameKeepsTheLaterMinutes) {
  const auto habits = read_both<c::HabitSettings>(
      R"({"focusThresholds":{"Walk":30,"Read":20,"read":5,"Walk":45},"tasks":["Walk","Read","Walk"]})");
  EXPECT_EQ(c::write_compact(habits),
            R"({"startDate":"2026-11-01","endDate":"","title":"Daily Tasks","logId":"Daily_Tasks",)"
            R"("tasks":["Walk","Read","Walk"],"archivedTasks":[],"dayCompleteMin":1,)"
            R"("focusThresholds":{"Read":20,"Walk":45,"read":5}})");
  // A repeated task is read as it stands; the rules refuse it later.
  EXPECT_EQ(habits.tasks, (std::vector<std::string>{"Walk", "Read", "Walk"}));
}

TEST(Settings, PositionalArrayTakesDefaultsForTrailingKeysAndRefusesExtraElements) {
  EXPECT_EQ(read_both<c::Settings>("[2]").schema_version, 2u);
  // Elements are matched to fields in written order: version, countdown, habits, focus, sleep.
  // Objects and arrays can be mixed among the sections, and the missing sixth element leaves
  // appearance at its defaults. Reordering fields would change what such an array means.
  const auto s = read_both<c::Settings>(R"([1,["2026-01-01"],{},[],{"title":"Night"}])");
  EXPECT_EQ(s.countdown.start_date, "2026-01-01");
  EXPECT_EQ(s.countdown.title, "Community Garden Opening");
  EXPECT_EQ(s.sleep.title, "Night");
  expect_same(s.appearance, c::Appearance::defaults());
  // All ten positions are filled, so a field moved or inserted in the middle shows up as a wrong
  // value or a type error. The integer 8 is accepted for a float field here as well.
  const auto sleep =
      read_both<c::SleepSettings>(R"(["Rest",15.5,8,"07:00","23:00",10,30,false,90,45])");
  EXPECT_EQ(sleep.awake_hours, 15.5);
  EXPECT_EQ(sleep.sleep_hours, 8.0);
  EXPECT_EQ(sleep.average_days, 30u);
  EXPECT_FALSE(sleep.bedtime_alerts);
  EXPECT_EQ(sleep.no_phone_minutes, 45u);

  // The extra elements are counted before the refusal, so the message gives the full length, 11,
  // and the position is that of the closing bracket, column 51.
  expect_refused<c::SleepSettings>({
      {"eleven values", R"(["Rest",15.5,8,"07:00","23:00",10,30,false,90,45,0])",
       "invalid length 11, expected struct SleepSettings with 10 elements", "line 1 column 51"},
  });
  expect_refused<c::Appearance>({
      {"fifteen values",
       R"(["#000000","#000000","#000000","#000000","#000000","#000000","#000000",0,0,0,7,10,2,2,0])",
       "invalid length 15, expected struct Appearance with 14 elements", "line 1 column 88"},
  });
  // An element of the wrong type gives the same message as it would under its key, positioned at
  // the end of the element and not at the closing bracket.
  expect_refused<c::Settings>({
      {"seven values", "[1,{},{},{},{},{},{}]",
       "invalid length 7, expected struct Settings with 6 elements", "line 1 column 21"},
      {"an element of the wrong type", R"([1,{},{},{},{},"dark"])",
       R"(invalid type: string "dark", expected struct Appearance)", "line 1 column 21"},
  });
}

// Records are compared with ==, so fractions such as 0.1 and 1e-7 must be written with enough
// digits to read back as the identical double.
TEST(Settings, ReadingWhatTheWritersMadeGivesBackAnEqualRecord) {
  expect_same(read_both<c::Settings>(c::write_indented(custom())), custom());
  expect_same(read_both<c::Settings>(c::write_compact(custom())), custom());
  expect_same(read_both<c::Settings>(kDefaultIndented), c::Settings::defaults());
}

// The writers follow the field order of the record, whereas a value holds its members sorted. The
// countdown text below therefore begins with endDate, although the record's own writer begins with
// startDate.
TEST(Settings, InMemoryValueHoldsMembersInByteOrder) {
  const auto value = c::to_value(c::Settings::defaults());
  EXPECT_EQ(member_keys(value), (std::vector<std::string>{"appearance", "countdown", "focus",
                                                          "habits", "schemaVersion", "sleep"}));
  EXPECT_EQ(member_keys(*value.find("sleep")),
            (std::vector<std::string>{"averageDays", "awakeHours", "bedtimeAlerts",
                                      "noPhoneMinutes", "routineMinutes", "sleepHours",
                                      "stepMinutes", "targetBed", "targetWake", "title"}));
  EXPECT_EQ(member_keys(*value.find("habits")),
            (std::vector<std::string>{"archivedTasks", "dayCompleteMin", "endDate",
                                      "focusThresholds", "logId", "startDate", "tasks", "title"}));
  EXPECT_EQ(
      orvane::json::write_compact(*value.find("countdown")),
      R"({"endDate":"2027-07-01","startDate":"2026-10-01","title":"Community Garden Opening"})");
  // Converting a record directly and parsing its written text must give equal values. The custom
  // record extends this to the emptied list, the 64-bit count and the small fractions.
  EXPECT_EQ(value, parsed(kDefaultCompact));
  EXPECT_EQ(c::to_value(custom()), parsed(c::write_compact(custom())));
}

}  // namespace
