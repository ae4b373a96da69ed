/*
 * Pins how the focus and sleep records are read from and written to JSON, down to the byte of the
 * output and the column of each error. Sample texts and hand-built records describe the same data,
 * so the writers are checked against the text and the readers against the record. Input that the
 * text reader and the value reader must take alike goes through read_both, and refused input goes
 * through expect_refused with its message and position. A member repeated in a record is the point
 * where the two readers differ, so that test calls each of them by name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contracts/focus.hpp"
#include "contracts/io.hpp"
#include "contracts/record_testing.hpp"
#include "contracts/sleep.hpp"
#include "json/writer.hpp"

namespace {

namespace c = orvane::contracts;
using namespace orvane::record_testing;

// A running timer with a task, one day, two ledger entries (one without a task) and a
// baseline: every record of the focus file and every optional member both ways.
constexpr std::string_view kLedgerIndented = R"json({
  "state": {
    "type": "focus",
    "minutes": 25,
    "start": 1767225600000,
    "end": 1767227100000,
    "task": "Read a chapter"
  },
  "days": {
    "2026-01-01": {
      "count": 1,
      "minutes": 25
    }
  },
  "sessions": {
    "1767222000000": {
      "type": "focus",
      "minutes": 25,
      "creditedMinutes": 25,
      "end": 1767223500000,
      "date": "2026-01-01",
      "task": "Read a chapter"
    },
    "1767223500000": {
      "type": "break",
      "minutes": 5,
      "creditedMinutes": 5,
      "end": 1767223800000,
      "date": "2026-01-01"
    }
  },
  "baseline": {
    "2025-12-31": {
      "count": 2,
      "minutes": 50
    }
  }
})json";

// The same data as kLedgerIndented; the two have to be changed together. A session's key plus its
// minutes in milliseconds gives its end: 1767222000000 + 25 * 60000 = 1767223500000, which is also
// the key of the break that follows.
c::FocusData ledger() {
  c::FocusData focus;
  // The timer spans its 25 minutes exactly: 1767227100000 - 1767225600000 = 1500000 milliseconds.
  focus.state = c::TimerState{"focus", 25, 1767225600000, 1767227100000, "Read a chapter"};
  focus.days["2026-01-01"] = {1, 25};
  // The map is optional and starts out absent. It has to be created before an entry is assigned,
  // because dereferencing an empty optional is undefined; the same goes for the baseline.
  focus.sessions.emplace();
  (*focus.sessions)["1767222000000"] = {"focus",       25,           25,
                                        1767223500000, "2026-01-01", "Read a chapter"};
  (*focus.sessions)["1767223500000"] = {"break", 5, 5, 1767223800000, "2026-01-01", std::nullopt};
  focus.baseline.emplace();
  (*focus.baseline)["2025-12-31"] = {2, 50};
  return focus;
}

// Times are minutes of the day: 420 is 07:00, 435 is 07:15 and 1380 is 23:00. The literal ends at
// the closing brace, since the writer adds no final line break.
constexpr std::string_view kPlanIndented = R"json({
  "wakes": {
    "2026-11-01": 420,
    "2026-11-02": 435
  },
  "beds": {
    "2026-11-01": 1380
  },
  "plan": {
    "start": "2026-11-01",
    "wake": 420,
    "bed": 1380
  }
})json";

// Has to match kPlanIndented. The second date has a wake but no bed, so the two maps need not
// cover the same days.
c::SleepData with_plan() {
  c::SleepData sleep;
  sleep.wakes = {{"2026-11-01", 420}, {"2026-11-02", 435}};
  sleep.beds = {{"2026-11-01", 1380}};
  sleep.plan = c::SleepPlan{"2026-11-01", 420, 1380};
  return sleep;
}

TEST(FocusData, EmptyFileAsTheStoreCreatesItIsWrittenBackByteForByte) {
  constexpr std::string_view kEmpty = R"({"state":null,"days":{},"sessions":{}})";
  const auto focus = read_both<c::FocusData>(kEmpty);
  EXPECT_EQ(focus.state, std::nullopt);
  EXPECT_TRUE(focus.days.empty());
  // Empty and absent are different states. Were the empty map read as absent, the sessions key
  // would vanish on writing; were the missing baseline read as an empty map, a key would appear.
  ASSERT_TRUE(focus.sessions.has_value());
  EXPECT_TRUE(focus.sessions->empty());
  EXPECT_EQ(focus.baseline, std::nullopt);
  EXPECT_EQ(c::write_compact(focus), kEmpty);
  EXPECT_EQ(c::write_indented(focus),
            "{\n  \"state\": null,\n  \"days\": {},\n  \"sessions\": {}\n}");
}

TEST(SleepData, EmptyFileAsTheStoreCreatesItIsWrittenBackByteForByte) {
  constexpr std::string_view kEmpty = R"({"wakes":{},"beds":{},"plan":null})";
  const auto sleep = read_both<c::SleepData>(kEmpty);
  EXPECT_TRUE(sleep.wakes.empty());
  EXPECT_TRUE(sleep.beds.empty());
  // An absent plan is still written, as null, whereas an absent sessions or baseline map leaves no
  // key behind.
  EXPECT_EQ(sleep.plan, std::nullopt);
  EXPECT_EQ(c::write_compact(sleep), kEmpty);
  EXPECT_EQ(c::write_indented(sleep), "{\n  \"wakes\": {},\n  \"beds\": {},\n  \"plan\": null\n}");
}

TEST(FocusData, PopulatedLedgerIsWrittenIndentedLevelByLevel) {
  EXPECT_EQ(c::write_indented(ledger()), kLedgerIndented);
  // The reader is held against the hand-built record and not only against the writer's output, so
  // a mistake that reader and writer share would still show.
  expect_same(read_both<c::FocusData>(kLedgerIndented), ledger());
}

TEST(SleepData, PlanAndMinutesAreWrittenIndentedLevelByLevel) {
  EXPECT_EQ(c::write_indented(with_plan()), kPlanIndented);
  EXPECT_EQ(c::write_compact(with_plan()),
            R"({"wakes":{"2026-11-01":420,"2026-11-02":435},"beds":{"2026-11-01":1380},)"
            R"("plan":{"start":"2026-11-01","wake":420,"bed":1380}})");
  expect_same(read_both<c::SleepData>(kPlanIndented), with_plan());
}

TEST(FocusData, ReadingWhatTheWritersMadeGivesBackAnEqualRecord) {
  // Both layouts must lead back to the same record, as the blanks between tokens carry no meaning.
  expect_same(read_both<c::FocusData>(c::write_indented(ledger())), ledger());
  expect_same(read_both<c::FocusData>(c::write_compact(ledger())), ledger());
  expect_same(read_both<c::SleepData>(c::write_indented(with_plan())), with_plan());
  expect_same(read_both<c::SleepData>(c::write_compact(with_plan())), with_plan());
}

TEST(FocusData, AbsentOptionalMembersAreLeftOutAndOnlyTheStateIsWrittenAsNull) {
  // A file from before the ledger: no sessions, no baseline, and they stay out when written.
  const auto old = read_both<c::FocusData>(R"({"state":null,"days":{}})");
  EXPECT_EQ(old.sessions, std::nullopt);
  EXPECT_EQ(old.baseline, std::nullopt);
  EXPECT_EQ(c::write_compact(old), R"({"state":null,"days":{}})");
  // The reader takes a missing state, and null for the optional members, as absent.
  const auto nulls = read_both<c::FocusData>(R"({"baseline":null,"days":{},"sessions":null})");
  EXPECT_EQ(nulls, c::FocusData{});
  // Null for sessions and baseline does not survive a rewrite: both keys disappear, and the state
  // that was missing from the input appears as null.
  EXPECT_EQ(c::write_compact(nulls), R"({"state":null,"days":{}})");

  // A timer or a session without a task has no `task` key.
  const auto timer = read_both<c::TimerState>(
      R"({"type":"break","minutes":5,"start":1,"end":300001,"task":null})");
  // The null is read as no task, so the rewritten text is shorter than the input.
  EXPECT_EQ(timer.task, std::nullopt);
  EXPECT_EQ(c::write_compact(timer), R"({"type":"break","minutes":5,"start":1,"end":300001})");
  const auto session = read_both<c::FocusSession>(
      R"({"type":"focus","minutes":25,"creditedMinutes":0,"end":2,"date":"2026-01-01"})");
  EXPECT_EQ(c::write_compact(session),
            R"({"type":"focus","minutes":25,"creditedMinutes":0,"end":2,"date":"2026-01-01"})");
  // No plan reads from a missing key as from null, and is written as null.
  EXPECT_EQ(c::write_compact(read_both<c::SleepData>(R"({"beds":{},"wakes":{}})")),
            R"({"wakes":{},"beds":{},"plan":null})");
}

TEST(FocusData, MissingRequiredKeyIsNamedAtTheClosingBrace) {
  // That a key is missing is known only when its object closes. In the nested case this is the
  // timer's own brace at column 48, so the error comes before the days are reached.
  expect_refused<c::FocusData>({
      {"no days", "{}", "missing field `days`", "line 1 column 2"},
      {"timer without end, inside the file",
       R"({"state":{"type":"focus","minutes":25,"start":1},"days":{}})", "missing field `end`",
       "line 1 column 48"},
  });
  expect_refused<c::TimerState>({
      {"timer without end", R"({"type":"focus","minutes":25,"start":1})", "missing field `end`",
       "line 1 column 39"},
  });
  expect_refused<c::FocusDay>({
      {"day without minutes", R"({"count":1})", "missing field `minutes`", "line 1 column 11"},
  });
  // When several keys are missing, one is named. A session with only a date also lacks minutes,
  // creditedMinutes and end, but type comes first in the record's order.
  expect_refused<c::FocusSession>({
      {"session without date", R"({"type":"focus","minutes":25,"creditedMinutes":25,"end":5})",
       "missing field `date`", "line 1 column 58"},
      {"only the date: the first in writing order", R"({"date":"2026-01-01"})",
       "missing field `type`", "line 1 column 21"},
  });
  // Leaving out the plan is allowed, so the first case complains about beds alone. A plan that is
  // present has to be complete.
  expect_refused<c::SleepData>({
      {"no beds", R"({"wakes":{}})", "missing field `beds`", "line 1 column 12"},
      {"plan without bed", R"({"wakes":{},"beds":{},"plan":{"start":"2026-11-01","wake":420}})",
       "missing field `bed`", "line 1 column 62"},
  });
  expect_refused<c::SleepPlan>({
      {"plan without start", R"({"wake":420,"bed":1380})", "missing field `start`",
       "line 1 column 23"},
  });
}

TEST(FocusData, ValueOfTheWrongTypeOrRangeIsRefused) {
  // A point or an exponent makes a number the wrong type even when its value is whole, as with
  // 25.0 and 1.5e12. An integer that does not fit is a wrong value instead; the upper limits are
  // passed by exactly one, at 2^32 and 2^63. The column is that of the number's last character:
  // 25.0 fills columns 27 to 30.
  expect_refused<c::TimerState>({
      {"minutes 25.0", R"({"type":"focus","minutes":25.0,"start":1,"end":2})",
       "invalid type: floating point `25.0`, expected u32", "line 1 column 30"},
      {"minutes -1", R"({"type":"focus","minutes":-1,"start":1,"end":2})",
       "invalid value: integer `-1`, expected u32", "line 1 column 28"},
      {"minutes above u32", R"({"type":"focus","minutes":4294967296,"start":1,"end":2})",
       "invalid value: integer `4294967296`, expected u32", "line 1 column 36"},
      {"start with an exponent", R"({"type":"focus","minutes":25,"start":1.5e12,"end":2})",
       "invalid type: floating point `1500000000000.0`, expected i64", "line 1 column 43"},
      {"start above i64", R"({"type":"focus","minutes":25,"start":9223372036854775808,"end":2})",
       "invalid value: integer `9223372036854775808`, expected i64", "line 1 column 56"},
      {"type as a number", R"({"type":1})", "invalid type: integer `1`, expected a string",
       "line 1 column 9"},
  });
  // An array in the wrong place is refused at its opening bracket, column 9 for days, before its
  // content is read. Texts and numbers are refused at their last character, so the text given as
  // state is reported at column 16, its closing quote.
  expect_refused<c::FocusData>({
      {"state as text", R"({"state":"focus","days":{}})",
       R"(invalid type: string "focus", expected struct TimerState)", "line 1 column 16"},
      {"days as array: at its opening bracket", R"({"days":[]})",
       "invalid type: sequence, expected a map", "line 1 column 9"},
      {"day as a number", R"({"days":{"2026-01-01":3}})",
       "invalid type: integer `3`, expected struct FocusDay", "line 1 column 23"},
      {"count as text", R"({"days":{"2026-01-01":{"count":"1","minutes":0}}})",
       R"(invalid type: string "1", expected u32)", "line 1 column 34"},
      {"sessions as array", R"({"days":{},"sessions":[]})",
       "invalid type: sequence, expected a map", "line 1 column 23"},
      {"top level null", "null", "invalid type: null, expected struct FocusData",
       "line 1 column 4"},
  });
  // The message does not name the date of a bad entry; the column alone leads to it. For the
  // negative bed minute, column 36 is the last digit of -60.
  expect_refused<c::SleepData>({
      {"wake minute 7.5", R"({"wakes":{"2026-11-01":7.5},"beds":{}})",
       "invalid type: floating point `7.5`, expected u32", "line 1 column 26"},
      {"bed minute negative", R"({"wakes":{},"beds":{"2026-11-01":-60}})",
       "invalid value: integer `-60`, expected u32", "line 1 column 36"},
      {"plan as a number", R"({"wakes":{},"beds":{},"plan":5})",
       "invalid type: integer `5`, expected struct SleepPlan", "line 1 column 30"},
      {"top level text", R"("sleep")", R"(invalid type: string "sleep", expected struct SleepData)",
       "line 1 column 7"},
  });
}

TEST(FocusData, NumbersAreReadOverTheWholeRangeOfTheirType) {
  // Thirteen-digit instants, negative instants and out-of-day minutes all read; the rules
  // that judge them come later.
  const auto timer = read_both<c::TimerState>(
      R"({"type":"focus","minutes":4294967295,"start":-9223372036854775808,)"
      R"("end":9223372036854775807})");
  // The largest u32, one below the value that is refused as out of range.
  EXPECT_EQ(timer.minutes, 4294967295u);
  EXPECT_EQ(timer.start, INT64_MIN);
  EXPECT_EQ(timer.end, INT64_MAX);
  // The end lies before the start here and is still read, so the reader does not compare members
  // with each other.
  EXPECT_EQ(
      read_both<c::TimerState>(R"({"type":"focus","minutes":25,"start":1767225600000,"end":0})")
          .start,
      1767225600000);
  const auto sleep = read_both<c::SleepData>(R"({"wakes":{"2026-11-01":1500},"beds":{}})");
  // A day has 1440 minutes; 1500 is kept as it stands, neither refused nor wrapped.
  EXPECT_EQ(sleep.wakes.at("2026-11-01"), 1500u);
}

TEST(FocusData, NullIsTakenOnlyWhereTheMemberIsOptional) {
  // The column is that of the last letter of null: 12 for days.
  expect_refused<c::FocusData>({
      {"days", R"({"days":null})", "invalid type: null, expected a map", "line 1 column 12"},
      {"a day", R"({"days":{"2026-01-01":null}})", "invalid type: null, expected struct FocusDay",
       "line 1 column 26"},
  });
  // The timer also lacks minutes, start and end, but the null is met first, before the closing
  // brace at which missing keys are reported.
  expect_refused<c::TimerState>({
      {"type", R"({"type":null})", "invalid type: null, expected a string", "line 1 column 12"},
  });
  expect_refused<c::FocusSession>({
      {"creditedMinutes", R"({"creditedMinutes":null})", "invalid type: null, expected u32",
       "line 1 column 23"},
  });
  expect_refused<c::SleepData>({
      {"wakes", R"({"wakes":null})", "invalid type: null, expected a map", "line 1 column 13"},
  });
  expect_refused<c::SleepPlan>({
      {"wake", R"({"start":"2026-11-01","wake":null})", "invalid type: null, expected u32",
       "line 1 column 33"},
  });
  // The counterpart to the refusals: task is optional, so null is taken. The date is a single
  // letter, as the reader accepts any text there.
  EXPECT_EQ(
      read_both<c::FocusSession>(
          R"({"type":"focus","minutes":1,"creditedMinutes":1,"end":1,"date":"d","task":null})")
          .task,
      std::nullopt);
}

TEST(FocusData, UnknownKeyIsRefusedListingTheRecordsKeys) {
  // An unknown key is refused at its own closing quote, before its value is read and before
  // missing keys are looked for. The ledger key ends at column 9, and the absent days go
  // unmentioned. The keys are listed in writing order, optional ones included.
  expect_refused<c::FocusData>({
      {"top level", R"({"ledger":{}})",
       "unknown field `ledger`, expected one of `state`, `days`, `sessions`, `baseline`",
       "line 1 column 9"},
      {"session with a space", R"({"days":{},"sessions":{"1":{"type":"focus","space":"s1"}}})",
       "unknown field `space`, expected one of `type`, `minutes`, `creditedMinutes`, `end`, "
       "`date`, `task`",
       "line 1 column 50"},
  });
  expect_refused<c::FocusDay>({
      {"two keys are listed with `or`", R"({"count":1,"blocks":2})",
       "unknown field `blocks`, expected `count` or `minutes`", "line 1 column 19"},
  });
  // Letter case counts: Task is unknown although task is a member, and the same holds for Plan in
  // the sleep file.
  expect_refused<c::TimerState>({
      {"timer", R"({"type":"focus","Task":"x"})",
       "unknown field `Task`, expected one of `type`, `minutes`, `start`, `end`, `task`",
       "line 1 column 22"},
  });
  expect_refused<c::SleepData>({
      {"capital first letter", R"({"wakes":{},"beds":{},"Plan":null})",
       "unknown field `Plan`, expected one of `wakes`, `beds`, `plan`", "line 1 column 28"},
  });
  expect_refused<c::SleepPlan>({
      {"plan with an extra key", R"({"start":"2026-11-01","wake":420,"bed":1380,"note":""})",
       "unknown field `note`, expected one of `start`, `wake`, `bed`", "line 1 column 50"},
  });
}

TEST(FocusData, KeyRepeatedInARecordIsRefusedFromTextAndLastWinsFromAValue) {
  constexpr std::string_view kTwice =
      R"({"days":{},"days":{"2026-01-01":{"count":1,"minutes":25}}})";
  // The text reader meets both keys in turn and stops at the end of the second one, column 17.
  EXPECT_EQ(text_outcome<c::FocusData>(kTwice), "duplicate field `days` at line 1 column 17");
  // In the value form just the last member of that name is left, so the repetition can no longer
  // be noticed.
  EXPECT_EQ(read_value<c::FocusData>(kTwice).days.at("2026-01-01").minutes, 25u);

  constexpr std::string_view kPlanTwice =
      R"({"wakes":{},"beds":{},"plan":{"start":"2026-11-01","wake":1,"bed":2,"wake":3}})";
  EXPECT_EQ(text_outcome<c::SleepData>(kPlanTwice), "duplicate field `wake` at line 1 column 74");
  // The later wake of 3 replaces the 1, while the bed given between them stays 2.
  EXPECT_EQ(read_value<c::SleepData>(kPlanTwice).plan, (c::SleepPlan{"2026-11-01", 3, 2}));
}

TEST(FocusData, DateRepeatedInsideAMapKeepsTheLaterValueAndMapsAreWrittenInByteOrder) {
  // Dates are keys of a map and not members of a record, so a repeated one is no error for either
  // reader: 420 gives way to 450.
  const auto sleep = read_both<c::SleepData>(
      R"({"wakes":{"2026-11-02":420,"2026-11-01":400,"2026-11-02":450},"beds":{},"plan":null})");
  EXPECT_EQ(c::write_compact(sleep),
            R"({"wakes":{"2026-11-01":400,"2026-11-02":450},"beds":{},"plan":null})");
  // Session keys sort as texts: a twelve-digit key comes after a thirteen-digit one.
  const auto focus = read_both<c::FocusData>(
      R"({"days":{"2026-01-02":{"count":1,"minutes":1},"2026-01-01":{"count":0,"minutes":0},)"
      R"("2026-01-02":{"count":2,"minutes":50}},"sessions":{"999999999999":)"
      R"({"type":"focus","minutes":1,"creditedMinutes":1,"end":1,"date":"a"},"1000000000000":)"
      R"({"type":"focus","minutes":2,"creditedMinutes":2,"end":2,"date":"b"}}})");
  // The thirteen-digit 1000000000000 is written before the twelve-digit 999999999999 because the
  // character 1 sorts below 9. Code that needs the sessions in time order cannot rely on this
  // order once the keys differ in length.
  EXPECT_EQ(c::write_compact(focus),
            R"({"state":null,"days":{"2026-01-01":{"count":0,"minutes":0},)"
            R"("2026-01-02":{"count":2,"minutes":50}},"sessions":{"1000000000000":)"
            R"({"type":"focus","minutes":2,"creditedMinutes":2,"end":2,"date":"b"},"999999999999":)"
            R"({"type":"focus","minutes":1,"creditedMinutes":1,"end":1,"date":"a"}}})");
}

TEST(FocusData, PositionalArrayMustHoldEveryElementWithAbsentOnesAsNull) {
  // A record may also be given as an array in writing order, here state, days, sessions and
  // baseline. The position alone tells the members apart, so an absent one has to hold its place
  // with null.
  EXPECT_EQ(read_both<c::FocusData>("[null,{},null,null]"), c::FocusData{});
  EXPECT_EQ(read_both<c::TimerState>(R"(["focus",25,1,2,null])"),
            (c::TimerState{"focus", 25, 1, 2, std::nullopt}));
  EXPECT_EQ(read_both<c::FocusDay>("[1,25]"), (c::FocusDay{1, 25}));
  EXPECT_EQ(read_both<c::FocusSession>(R"(["break",5,5,9,"2026-01-01","Walk"])"),
            (c::FocusSession{"break", 5, 5, 9, "2026-01-01", "Walk"}));
  // The plan is an array inside an array, so the positional form works for nested records too.
  expect_same(
      read_both<c::SleepData>(
          R"([{"2026-11-01":420,"2026-11-02":435},{"2026-11-01":1380},["2026-11-01",420,1380]])"),
      with_plan());

  // The length is judged at the closing bracket, column 9 for the short array and column 24 for
  // the long one. The long array is counted to its end, so the message gives its full length of 5.
  expect_refused<c::FocusData>({
      {"too short", "[null,{}]", "invalid length 2, expected struct FocusData with 4 elements",
       "line 1 column 9"},
      {"too long", "[null,{},null,null,null]",
       "invalid length 5, expected struct FocusData with 4 elements", "line 1 column 24"},
  });
  // As an object, a timer without a task simply lacks the key. As an array, the same omission
  // leaves 4 elements where 5 are needed.
  expect_refused<c::TimerState>({
      {"an absent task is null, never left out", R"(["focus",25,1,2])",
       "invalid length 4, expected struct TimerState with 5 elements", "line 1 column 16"},
  });
  expect_refused<c::FocusDay>({
      {"one of two", "[1]", "invalid length 1, expected struct FocusDay with 2 elements",
       "line 1 column 3"},
  });
  expect_refused<c::FocusSession>({
      {"no task element", R"(["focus",25,25,5,"2026-01-01"])",
       "invalid length 5, expected struct FocusSession with 6 elements", "line 1 column 30"},
  });
  expect_refused<c::SleepData>({
      {"an absent plan is null, never left out", "[{},{}]",
       "invalid length 2, expected struct SleepData with 3 elements", "line 1 column 7"},
      {"too long", "[{},{},null,null]",
       "invalid length 4, expected struct SleepData with 3 elements", "line 1 column 17"},
  });
  // No member of a plan is optional, so null could not fill the missing place either.
  expect_refused<c::SleepPlan>({
      {"no bed", R"(["2026-11-01",420])",
       "invalid length 2, expected struct SleepPlan with 3 elements", "line 1 column 18"},
  });
}

TEST(FocusData, InMemoryValueHoldsMembersInByteOrder) {
  // The text starts with state and ends with baseline; in the value form baseline comes first.
  EXPECT_EQ(member_keys(c::to_value(ledger())),
            (std::vector<std::string>{"baseline", "days", "sessions", "state"}));
  const auto value = c::to_value(ledger());
  // The front entry is the session with the lower key, 1767222000000, which has a task. The break
  // after it would show no task key.
  EXPECT_EQ(
      member_keys(value.find("sessions")->as_object().front().second),
      (std::vector<std::string>{"creditedMinutes", "date", "end", "minutes", "task", "type"}));
  // The parsed text equals the value although the text lists its members in another order, since
  // both hold them sorted.
  EXPECT_EQ(value, parsed(c::write_compact(ledger())));
  // Absent optional members stay out; the absent state is a null member.
  EXPECT_EQ(orvane::json::write_compact(c::to_value(c::FocusData{})),
            R"({"days":{},"state":null})");

  // This writer works on the value and keeps its sorted order, down to the plan, where bed comes
  // before start. The writer for records would put wakes first.
  EXPECT_EQ(orvane::json::write_compact(c::to_value(with_plan())),
            R"({"beds":{"2026-11-01":1380},"plan":{"bed":1380,"start":"2026-11-01","wake":420},)"
            R"("wakes":{"2026-11-01":420,"2026-11-02":435}})");
  // The absent plan keeps its place as a null member in the value form as well.
  EXPECT_EQ(orvane::json::write_compact(c::to_value(c::SleepData{})),
            R"({"beds":{},"plan":null,"wakes":{}})");
}

}  // namespace
