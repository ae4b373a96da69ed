/*
 * Exercises the operations on a focus record: dating an instant, rebuilding day totals, starting
 * and stopping a timer, and linking habit tasks to days. In these cases `normalize` derives `days`
 * from `baseline` plus the credited focus minutes in `sessions`, and both `start` and `stop` apply
 * it to the record they are given. `stop` turns the timer in `state` into a session keyed by its
 * start instant and filed under the local date of its end; `start` does the same for a timer that
 * has already ended before setting the new one. `linked` reads the sessions and compares minutes
 * per task and date with the habit thresholds. Local dates depend on the zone, so a case that
 * needs a particular zone calls `use_zone` before the operation.
 */
#include "focus/focus.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "focus/focus_testing.hpp"

namespace {

namespace c = orvane::contracts;
namespace focus = orvane::focus;
using namespace orvane::focus::testing;

constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Expected when a stored day holds more minutes than baseline and sessions together explain. The
// text is compared in full, so rewording it in the implementation breaks these tests.
const std::string kUntracked =
    "Focus days contain untracked minutes; preserve/recover the legacy baseline before editing";
// Expected when a record has a baseline but no `sessions`, and the two disagree on the minutes of
// some day.
const std::string kBaselineDisagrees =
    "Baseline without a session ledger disagrees with legacy days; manual recovery needed";

// 2024-01-15 10:00 in Berlin.
const std::int64_t kMorning = utc(2024, 1, 15, 9, 0);

// `end` and `date` are independent arguments and are not checked against each other, so a test can
// file a session under a date its end instant does not fall on.
c::FocusSession session(std::string type, std::uint32_t minutes, std::uint32_t credited,
                        std::int64_t end, std::string date,
                        std::optional<std::string> task = std::nullopt) {
  return {std::move(type), minutes, credited, end, std::move(date), std::move(task)};
}

// Derives the end from start and length, so timers built here are consistent. Tests that need a
// contradictory timer fill in `TimerState` directly.
c::TimerState timer(std::string type, std::uint32_t minutes, std::int64_t start,
                    std::optional<std::string> task = std::nullopt) {
  return {std::move(type), minutes, start, start + minutes * kMinute, std::move(task)};
}

// A ledger-era record with no sessions yet.
c::FocusData empty_ledger() {
  c::FocusData data;
  // Both optionals are set to empty maps, which differs from leaving them unset: a record with
  // unset `sessions` is treated as predating the ledger, and its days are then adopted as, or
  // compared with, the baseline.
  data.sessions.emplace();
  data.baseline.emplace();
  return data;
}

c::FocusData running(c::TimerState state) {
  c::FocusData data = empty_ledger();
  data.state = std::move(state);
  return data;
}

// ---- date_at --------------------------------------------------------------------------------

class DateAt : public ZoneTest {};

// Each pair brackets a local midnight, one millisecond before it and exactly on it. In Berlin 31
// March 2024 runs from 23:00 UTC to 22:00 UTC and lasts 23 hours, while 27 October runs from 22:00
// to 23:00 UTC and lasts 25, so adding a fixed offset or 24 hours to find the next day would fail
// here.
TEST_F(DateAt, ChangesDayAtLocalMidnightOnEitherSideOfDaylightSaving) {
  struct Case {
    const char* zone;
    std::int64_t instant;
    std::string date;
  };
  const std::vector<Case> cases = {
      // Berlin in winter (+1), after the spring gap (+2), around the repeated autumn hour.
      {"Europe/Berlin", utc(2024, 3, 30, 22, 59, 59, 999), "2024-03-30"},
      {"Europe/Berlin", utc(2024, 3, 30, 23, 0), "2024-03-31"},
      {"Europe/Berlin", utc(2024, 3, 31, 21, 59, 59, 999), "2024-03-31"},
      {"Europe/Berlin", utc(2024, 3, 31, 22, 0), "2024-04-01"},
      {"Europe/Berlin", utc(2024, 10, 26, 21, 59, 59, 999), "2024-10-26"},
      {"Europe/Berlin", utc(2024, 10, 26, 22, 0), "2024-10-27"},
      {"Europe/Berlin", utc(2024, 10, 27, 0, 30), "2024-10-27"},  // 02:30, first time
      {"Europe/Berlin", utc(2024, 10, 27, 1, 30), "2024-10-27"},  // 02:30, second time
      {"Europe/Berlin", utc(2024, 10, 27, 22, 59, 59, 999), "2024-10-27"},
      {"Europe/Berlin", utc(2024, 10, 27, 23, 0), "2024-10-28"},
      // New York, west of UTC: the local day ends hours after UTC's.
      {"America/New_York", utc(2024, 1, 1, 4, 59, 59, 999), "2023-12-31"},
      {"America/New_York", utc(2024, 1, 1, 5, 0), "2024-01-01"},
      {"America/New_York", utc(2024, 3, 11, 3, 59, 59, 999), "2024-03-10"},
      {"America/New_York", utc(2024, 3, 11, 4, 0), "2024-03-11"},
      {"America/New_York", utc(2024, 11, 3, 5, 30), "2024-11-03"},  // 01:30, second time
      {"America/New_York", utc(2024, 11, 4, 4, 59, 59, 999), "2024-11-03"},
  };
  for (const Case& c : cases) {
    use_zone(c.zone);
    EXPECT_EQ(focus::date_at(c.instant), c.date) << c.zone << " at " << c.instant;
  }
}

// Division that truncates toward zero would turn -1 ms into second 0 and give 1970-01-01; rounding
// down gives second -1, which is 23:59:59 the day before. Berlin was at +1 in 1970, so its
// midnight lies at -3,600,000 ms, and one millisecond earlier must already be the previous day.
TEST_F(DateAt, RoundsInstantsBeforeTheEpochDownToTheWholeSecond) {
  use_zone("UTC0");
  EXPECT_EQ(focus::date_at(0), "1970-01-01");
  EXPECT_EQ(focus::date_at(-1), "1969-12-31");
  EXPECT_EQ(focus::date_at(-999), "1969-12-31");

  use_zone("Europe/Berlin");
  EXPECT_EQ(focus::date_at(-3'600'000), "1970-01-01");
  EXPECT_EQ(focus::date_at(-3'600'001), "1969-12-31");
}

// Dates are written with a four-digit year, so year 100 appears as "0100". The 64-bit extremes are
// included because they must come back as an error too, whichever way the zone offset shifts them.
TEST_F(DateAt, RefusesLocalDatesOutsideTheYears100To9999) {
  struct Case {
    const char* zone;
    std::int64_t instant;
    std::string expected;  // the date, or the message
  };
  const std::string kInvalid = "Invalid calendar date";
  const std::vector<Case> cases = {
      {"UTC0", utc(100, 1, 1), "0100-01-01"},
      {"UTC0", utc(100, 1, 1) - 1, kInvalid},
      {"UTC0", utc(9999, 12, 31, 23, 59, 59, 999), "9999-12-31"},
      {"UTC0", utc(10000, 1, 1), kInvalid},
      // The bound applies to the local date, not to UTC's.
      {"America/New_York", utc(10000, 1, 1, 4, 59, 59, 999), "9999-12-31"},
      {"America/New_York", utc(10000, 1, 1, 5, 0), kInvalid},
      {"Europe/Berlin", utc(9999, 12, 31, 23, 0), kInvalid},
      {"UTC0", kMin64, kInvalid},
      {"UTC0", kMax64, kInvalid},
      {"Europe/Berlin", kMin64, kInvalid},
      {"America/New_York", kMax64, kInvalid},
  };
  for (const Case& c : cases) {
    use_zone(c.zone);
    const auto date = focus::date_at(c.instant);
    // Folds the date and the error message into one string, so a single `expected` column covers
    // both outcomes.
    EXPECT_EQ(date ? *date : date.error(), c.expected) << c.zone << " at " << c.instant;
  }
}

// ---- normalize ------------------------------------------------------------------------------

class Normalize : public ZoneTest {};

// The block length divides the day's minutes, so zero has to be refused before any count is
// computed.
TEST_F(Normalize, RefusesABlockLengthOfZero) {
  c::FocusData data = empty_ledger();
  EXPECT_EQ(outcome(focus::normalize(data, 0)), "Block length must be positive");
}

// The count is integer division of the day's minutes: 74 / 25 = 2, 74 / 20 = 3, and 74 / 75 = 0.
// The remainder is dropped from the count but stays in the minutes.
TEST_F(Normalize, CountsTheWholeBlocksOfEachDay) {
  struct Case {
    std::uint32_t block;
    std::uint32_t count;
  };
  for (const Case& c :
       std::vector<Case>{{25, 2}, {30, 2}, {20, 3}, {1, 74}, {74, 1}, {75, 0}, {kMax32, 0}}) {
    // The loop variable `c` hides the namespace alias in ordinary lookup, but `c::` still finds
    // the namespace because lookup before `::` ignores variables. The loops below rely on this
    // too.
    c::FocusData data = empty_ledger();
    (*data.baseline)["2024-01-15"] = {0, 74};
    // The stored count of 9 is deliberately stale; it must be replaced by the computed one. The 74
    // minutes match the baseline, so the day is accounted for.
    data.days["2024-01-15"] = {9, 74};
    ASSERT_EQ(outcome(focus::normalize(data, c.block)), kPasses) << c.block;
    EXPECT_EQ(data.days.at("2024-01-15"), (c::FocusDay{c.count, 74})) << "block " << c.block;
  }
}

// The baseline keeps the old entries as they were, while the counts in `days` are recomputed: {7,
// 50} stays in the baseline and becomes {2, 50} in `days`, since 50 / 25 = 2. `sessions` ends up
// set but empty, which marks the record as having a ledger from then on.
TEST_F(Normalize, TakesTheDaysOfAFileWithoutLedgerAsItsBaseline) {
  c::FocusData data;
  data.days = {{"2024-01-14", {7, 50}}, {"2024-01-15", {3, 0}}, {"2024-01-16", {0, 74}}};
  const auto old_days = data.days;

  ASSERT_EQ(outcome(focus::normalize(data, 25)), kPasses);
  EXPECT_EQ(data.baseline, old_days);  // every entry, zero-minute days and old counts included
  EXPECT_EQ(data.sessions, c::TextMap<c::FocusSession>{});
  const c::TextMap<c::FocusDay> fresh = {
      {"2024-01-14", {2, 50}}, {"2024-01-15", {0, 0}}, {"2024-01-16", {2, 74}}};
  EXPECT_EQ(data.days, fresh);
}

// Only minutes are compared, and a zero-minute day counts the same as a missing one, in either
// direction. Block counts may differ because they depend on the block length in force when they
// were written.
TEST_F(Normalize, ABaselineWithoutLedgerMustAgreeWithTheDaysThatHoldMinutes) {
  struct Case {
    std::string label;
    c::TextMap<c::FocusDay> baseline;
    std::string expected;
  };
  const c::TextMap<c::FocusDay> days = {{"2024-01-14", {2, 50}}, {"2024-01-15", {0, 0}}};
  const std::vector<Case> cases = {
      {"equal", days, kPasses},
      {"other counts", {{"2024-01-14", {9, 50}}, {"2024-01-15", {4, 0}}}, kPasses},
      {"zero-minute day missing", {{"2024-01-14", {2, 50}}}, kPasses},
      {"extra zero-minute day",
       {{"2024-01-13", {0, 0}}, {"2024-01-14", {2, 50}}, {"2024-01-15", {0, 0}}},
       kPasses},
      {"other minutes", {{"2024-01-14", {2, 49}}, {"2024-01-15", {0, 0}}}, kBaselineDisagrees},
      {"day with minutes missing", {{"2024-01-15", {0, 0}}}, kBaselineDisagrees},
      {"extra day with minutes",
       {{"2024-01-13", {0, 1}}, {"2024-01-14", {2, 50}}},
       kBaselineDisagrees},
      {"empty", {}, kBaselineDisagrees},
  };
  for (const Case& c : cases) {
    // `sessions` is left unset here, which is what triggers the comparison; with an empty ledger,
    // differing days would go through the untracked-minutes rule instead.
    c::FocusData data;
    data.days = days;
    data.baseline = c.baseline;
    EXPECT_EQ(outcome(focus::normalize(data, 25)), c.expected) << c.label;
    if (c.expected.empty()) {
      EXPECT_EQ(data.baseline, c.baseline) << c.label;
      EXPECT_EQ(data.sessions, c::TextMap<c::FocusSession>{}) << c.label;
      // The days follow the baseline, with fresh counts.
      for (const auto& [date, day] : c.baseline) {
        EXPECT_EQ(data.days.at(date), (c::FocusDay{day.minutes / 25, day.minutes}))
            << c.label << " " << date;
      }
      // Catches leftovers: when the baseline lacks the zero-minute 2024-01-15, that day must also
      // disappear from `days`.
      EXPECT_EQ(data.days.size(), c.baseline.size()) << c.label;
    }
  }
}

// For 2024-01-15 the sum is 10 from the baseline plus 25 and 40 credited, giving 75 minutes and 75
// / 25 = 3 blocks. The second session was planned for 50 minutes but adds 40, because the credit
// counts and not the plan.
TEST_F(Normalize, AddsTheCreditOfFocusSessionsToTheBaselineOfTheirDate) {
  c::FocusData data = empty_ledger();
  data.baseline = {{"2024-01-14", {0, 40}}, {"2024-01-15", {0, 10}}};
  data.sessions = {
      {"1705305600000", session("focus", 25, 25, 1705307100000, "2024-01-15")},
      {"1705309200000", session("focus", 50, 40, 1705311600000, "2024-01-15", "Read a chapter")},
      {"1705312800000", session("break", 5, 0, 1705313100000, "2024-01-16")},
      {"1705320000000", session("focus", 25, 0, 1705320030000, "2024-01-17")},
      {"1705330000000", session("Focus", 25, 25, 1705331500000, "2024-01-18")},
  };
  // Copies taken before the call show that normalising leaves its two sources alone. Writing the
  // sums back into the baseline would count the same sessions again on the next run.
  const auto sessions = data.sessions;
  const auto baseline = data.baseline;

  ASSERT_EQ(outcome(focus::normalize(data, 25)), kPasses);
  // A break, or a type that is not exactly "focus", creates no day; a 0-minute focus session
  // does.
  const c::TextMap<c::FocusDay> expected = {
      {"2024-01-14", {1, 40}}, {"2024-01-15", {3, 75}}, {"2024-01-17", {0, 0}}};
  EXPECT_EQ(data.days, expected);
  EXPECT_EQ(data.sessions, sessions);
  EXPECT_EQ(data.baseline, baseline);
}

// With a ledger present there is nothing to compare a missing baseline with, so it becomes an
// empty map and the sessions alone make up the days.
TEST_F(Normalize, GivesALedgerWithoutBaselineAnEmptyOne) {
  c::FocusData data;
  data.sessions = {{"1705305600000", session("focus", 25, 25, 1705307100000, "2024-01-15")}};
  ASSERT_EQ(outcome(focus::normalize(data, 25)), kPasses);
  EXPECT_EQ(data.baseline, c::TextMap<c::FocusDay>{});
  EXPECT_EQ(data.days, (c::TextMap<c::FocusDay>{{"2024-01-15", {1, 25}}}));
}

// The derived total wins when it is higher, so a stored 10 becomes the baseline's 40. A stored
// total that is higher would lose minutes if overwritten, so one minute too many (41 against 40,
// 26 against 25, 1 against nothing) is enough to refuse the record.
TEST_F(Normalize, RaisesADayButNeverLowersOne) {
  c::FocusData data = empty_ledger();
  data.baseline = {{"2024-01-14", {0, 40}}};
  data.sessions = {{"1705305600000", session("focus", 25, 25, 1705307100000, "2024-01-15")}};
  data.days = {{"2024-01-14", {0, 10}}, {"2024-01-15", {0, 25}}};
  // Every variant works on its own copy, so changes made by one call cannot affect the next case.
  c::FocusData raised = data;
  ASSERT_EQ(outcome(focus::normalize(raised, 25)), kPasses);
  EXPECT_EQ(raised.days.at("2024-01-14"), (c::FocusDay{1, 40}));

  struct Case {
    std::string label;
    std::string date;
    std::uint32_t minutes;
  };
  for (const Case& c : std::vector<Case>{{"above baseline", "2024-01-14", 41},
                                         {"above sessions", "2024-01-15", 26},
                                         {"day nothing accounts for", "2024-01-20", 1}}) {
    c::FocusData lowered = data;
    lowered.days[c.date] = {0, c.minutes};
    EXPECT_EQ(outcome(focus::normalize(lowered, 25)), kUntracked) << c.label;
  }
  // A day without minutes needs no account.
  c::FocusData empty_day = data;
  // The stored count of 3 does not matter, since only minutes need an explanation. The day is then
  // dropped, because neither baseline nor sessions mention it.
  empty_day.days["2024-01-20"] = {3, 0};
  EXPECT_EQ(outcome(focus::normalize(empty_day, 25)), kPasses);
  EXPECT_FALSE(empty_day.days.contains("2024-01-20"));
}

// The first total is kMax32 - 25 + 25, exactly the largest 32-bit value, and must pass. One more
// credited minute must be reported rather than wrap to 0, which would silently erase the day.
TEST_F(Normalize, RefusesADayTotalBeyondThirtyTwoBits) {
  c::FocusData data = empty_ledger();
  data.baseline = {{"2024-01-15", {0, kMax32 - 25}}};
  data.sessions = {{"1705305600000", session("focus", 25, 25, 1705307100000, "2024-01-15")}};
  c::FocusData at_limit = data;
  ASSERT_EQ(outcome(focus::normalize(at_limit, 1)), kPasses);
  EXPECT_EQ(at_limit.days.at("2024-01-15"), (c::FocusDay{kMax32, kMax32}));

  data.sessions->emplace("1705309200000", session("focus", 1, 1, 1705309260000, "2024-01-15"));
  EXPECT_EQ(outcome(focus::normalize(data, 1)), "Focus total overflow");

  // Two huge sessions overflow even with no baseline.
  c::FocusData sessions_only = empty_ledger();
  // 2,147,483,648 is 2^31, so the two credits add up to 2^32, which would wrap to exactly 0 in 32
  // bits.
  sessions_only.sessions = {
      {"1", session("focus", 1, 2'147'483'648u, 2, "2024-01-15")},
      {"2", session("focus", 1, 2'147'483'648u, 3, "2024-01-15")},
  };
  EXPECT_EQ(outcome(focus::normalize(sessions_only, 1)), "Focus total overflow");
}

// Each record breaks more than one rule at once, so the message returned shows which check runs
// first.
TEST_F(Normalize, ChecksTheBaselineBeforeTheTotalsAndTheTotalsBeforeTheDays) {
  c::FocusData data;
  data.baseline = {{"2024-01-15", {0, 1}}};
  data.days = {{"2024-01-15", {0, 2}}};
  EXPECT_EQ(outcome(focus::normalize(data, 0)), "Block length must be positive");
  // Reuses the record that the previous call refused. Had that call already created an empty
  // ledger, this one would report untracked minutes instead, so the block length must be checked
  // before anything is written.
  EXPECT_EQ(outcome(focus::normalize(data, 25)), kBaselineDisagrees);

  c::FocusData both = empty_ledger();
  both.baseline = {{"2024-01-15", {0, kMax32}}};
  both.sessions = {{"1", session("focus", 1, 1, 60'001, "2024-01-15")}};
  // These 5 minutes are unaccounted for and would be refused on their own, but the overflow on
  // 2024-01-15 is found first.
  both.days = {{"2024-01-16", {0, 5}}};
  EXPECT_EQ(outcome(focus::normalize(both, 25)), "Focus total overflow");
}

// ---- start ----------------------------------------------------------------------------------

class Start : public ZoneTest {};

// The surrounding spaces in the task name must survive, as `start` does not trim it. The break
// uses 240 minutes, the longest length allowed, which is 14,400,000 ms.
TEST_F(Start, SetsTheTimerWithItsPlannedEndAndTheTaskAsGiven) {
  c::FocusData data = empty_ledger();
  ASSERT_EQ(outcome(focus::start(data, "focus", 25, " Read a chapter ", kMorning, 25)), kPasses);
  EXPECT_EQ(data.state,
            (c::TimerState{"focus", 25, kMorning, kMorning + 1'500'000, " Read a chapter "}));

  c::FocusData pause = empty_ledger();
  ASSERT_EQ(outcome(focus::start(pause, "break", 240, std::nullopt, kMorning, 25)), kPasses);
  EXPECT_EQ(pause.state,
            (c::TimerState{"break", 240, kMorning, kMorning + 14'400'000, std::nullopt}));
}

// The type is checked before the length, so "pause" with 0 minutes gets the type message. Types
// match exactly, including case.
TEST_F(Start, RefusesABadTypeOrLengthBeforeLookingAtTheRunningTimer) {
  struct Case {
    std::string type;
    std::uint32_t minutes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Focus", 25, "Invalid timer type"},          {"", 25, "Invalid timer type"},
      {"pause", 0, "Invalid timer type"},           {"focus", 0, "Minutes must be 1\u2013240"},
      {"break", 241, "Minutes must be 1\u2013240"}, {"focus", kMax32, "Minutes must be 1\u2013240"},
  };
  for (const Case& c : cases) {
    // A timer still running would refuse the start too, but later.
    c::FocusData data = running(timer("focus", 25, kMorning));
    // A snapshot of the whole record, so a refusal that also stopped the timer or touched the
    // ledger would be noticed.
    const c::FocusData before = data;
    EXPECT_EQ(outcome(focus::start(data, c.type, c.minutes, std::nullopt, kMorning + 1, 25)),
              c.expected)
        << c.type << " " << c.minutes;
    EXPECT_EQ(data, before) << c.type << " " << c.minutes;
  }
}

// One millisecond before the planned end the timer still counts as running. The next test starts
// exactly at the end, where it counts as ended.
TEST_F(Start, RefusesWhileTheRunningTimerHasNotEnded) {
  c::FocusData data = running(timer("focus", 25, kMorning, "Take a walk"));
  const c::FocusData before = data;
  EXPECT_EQ(outcome(focus::start(data, "break", 5, std::nullopt, kMorning + 1'500'000 - 1, 25)),
            "Stop the running timer before starting another");
  EXPECT_EQ(data, before);
}

// The settled session ends at its planned end, not at `now`, so starting three hours late still
// credits 25 minutes and not 205. The new timer runs from `now`, and the old start, written as
// decimal milliseconds, becomes the session's key.
TEST_F(Start, SettlesAnEndedTimerFirstAndCreditsItsPlannedMinutes) {
  const std::int64_t end = kMorning + 1'500'000;
  for (const std::int64_t now : {end, end + 3 * 3'600'000}) {
    c::FocusData data = running(timer("focus", 25, kMorning, "Take a walk"));
    ASSERT_EQ(outcome(focus::start(data, "break", 5, std::nullopt, now, 25)), kPasses) << now;
    EXPECT_EQ(
        data.sessions,
        (c::TextMap<c::FocusSession>{{std::to_string(kMorning),
                                      session("focus", 25, 25, end, "2024-01-15", "Take a walk")}}))
        << now;
    EXPECT_EQ(data.days, (c::TextMap<c::FocusDay>{{"2024-01-15", {1, 25}}})) << now;
    EXPECT_EQ(data.state, (c::TimerState{"break", 5, now, now + 300'000, std::nullopt})) << now;
  }
}

// In both records `now` equals the planned end, so the old timer has to be settled before a new
// one can start, and a failure there must reach the caller.
TEST_F(Start, FailsWithTheErrorOfSettlingTheEndedTimer) {
  // The ended timer's stop instant has no date that can be stored.
  c::FocusData data = running({"focus", 1, kMax64 - kMinute, kMax64, std::nullopt});
  EXPECT_EQ(outcome(focus::start(data, "focus", 1, std::nullopt, kMax64, 25)),
            "Invalid calendar date");

  c::FocusData zero_block = running(timer("focus", 25, kMorning));
  EXPECT_EQ(outcome(focus::start(zero_block, "focus", 25, std::nullopt, kMorning + 1'500'000, 0)),
            "Block length must be positive");
}

// A record without a ledger gains a baseline and an empty ledger merely by starting a timer, and
// its 60 minutes become 60 / 25 = 2 blocks. When normalising fails, no timer may be set.
TEST_F(Start, NormalisesTheLedgerBeforeStarting) {
  c::FocusData data;
  data.days = {{"2024-01-14", {0, 60}}};
  ASSERT_EQ(outcome(focus::start(data, "focus", 25, std::nullopt, kMorning, 25)), kPasses);
  EXPECT_EQ(data.baseline, (c::TextMap<c::FocusDay>{{"2024-01-14", {0, 60}}}));
  EXPECT_EQ(data.sessions, c::TextMap<c::FocusSession>{});
  EXPECT_EQ(data.days, (c::TextMap<c::FocusDay>{{"2024-01-14", {2, 60}}}));

  c::FocusData untracked = empty_ledger();
  untracked.days = {{"2024-01-14", {0, 60}}};
  EXPECT_EQ(outcome(focus::start(untracked, "focus", 25, std::nullopt, kMorning, 25)), kUntracked);
  EXPECT_FALSE(untracked.state.has_value());

  c::FocusData no_block = empty_ledger();
  EXPECT_EQ(outcome(focus::start(no_block, "focus", 25, std::nullopt, kMorning, 0)),
            "Block length must be positive");
}

// A session is keyed by its timer's start, so a timer starting on a used key would collide when
// stopped, and `stop` then credits nothing. Refusing up front avoids losing that time; one
// millisecond later the key is free.
TEST_F(Start, RefusesAMillisecondAlreadyUsedAsASessionKey) {
  c::FocusData data = empty_ledger();
  data.sessions->emplace(std::to_string(kMorning),
                         session("break", 5, 0, kMorning + 300'000, "2024-01-15"));
  EXPECT_EQ(outcome(focus::start(data, "focus", 25, std::nullopt, kMorning, 25)),
            "Session timestamp already used; try again");
  EXPECT_FALSE(data.state.has_value());
  EXPECT_EQ(outcome(focus::start(data, "focus", 25, std::nullopt, kMorning + 1, 25)), kPasses);
}

// The largest start for one minute is kMax64 - kMinute, whose end is exactly kMax64; one
// millisecond more no longer fits. The limit moves with the length, as the 240-minute case shows.
TEST_F(Start, RefusesAnEndBeyondSixtyFourBits) {
  struct Case {
    std::int64_t now;
    std::uint32_t minutes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {kMax64, 1, "Timer overflow"},
      {kMax64 - kMinute + 1, 1, "Timer overflow"},
      {kMax64 - 240 * kMinute + 1, 240, "Timer overflow"},
      {kMax64 - kMinute, 1, kPasses},
      {kMin64, 240, kPasses},  // start takes any instant; the record's rules refuse it later
  };
  for (const Case& c : cases) {
    c::FocusData data = empty_ledger();
    EXPECT_EQ(outcome(focus::start(data, "focus", c.minutes, std::nullopt, c.now, 25)), c.expected)
        << c.now;
    // An empty expected message marks a passing case, and only then is there a timer whose end can
    // be read.
    if (c.expected.empty()) {
      EXPECT_EQ(data.state->end, c.now + c.minutes * kMinute) << c.now;
    } else {
      EXPECT_FALSE(data.state.has_value()) << c.now;
    }
  }
}

// ---- stop -----------------------------------------------------------------------------------

class Stop : public ZoneTest {};

// The stop instant is first held between the timer's start and planned end, then the span is cut
// to whole minutes. An hour late becomes 1,500,000 ms and 25 minutes; 20 minutes and 59,999 ms
// become 20; a clock set back an hour gives a session of no length ending at its start. Other
// types than "focus" get the same recorded end but no credit.
TEST_F(Stop, CreditsTheWholeMinutesOfTheSpanUpToThePlannedLength) {
  struct Case {
    std::string label;
    std::string type;
    std::int64_t stop_after;  // ms after the start
    std::uint32_t credited;
    std::int64_t recorded_end;  // ms after the start
  };
  const std::vector<Case> cases = {
      {"just under a minute", "focus", 59'999, 0, 59'999},
      {"one minute", "focus", 60'000, 1, 60'000},
      {"twenty minutes and change", "focus", 20 * kMinute + 59'999, 20, 20 * kMinute + 59'999},
      {"an hour late", "focus", 3'600'000, 25, 1'500'000},
      {"at the end", "focus", 1'500'000, 25, 1'500'000},
      {"clock set back", "focus", -3'600'000, 0, 0},
      {"break in time", "break", 1'500'000, 0, 1'500'000},
      {"break late", "break", 3'600'000, 0, 1'500'000},
      {"type not exactly focus", "Focus", 1'500'000, 0, 1'500'000},
  };
  for (const Case& c : cases) {
    c::FocusData data = running(timer(c.type, 25, kMorning, "Read a chapter"));
    const auto credited = focus::stop(data, kMorning + c.stop_after, 25);
    // The streamed `error()` is evaluated only when the assertion fails, which is when there is an
    // error to read.
    ASSERT_TRUE(credited.has_value()) << c.label << ": " << credited.error();
    EXPECT_EQ(*credited, c.credited) << c.label;
    EXPECT_FALSE(data.state.has_value()) << c.label;
    // Every stop leaves a session, even one that credits nothing.
    EXPECT_EQ(
        data.sessions,
        (c::TextMap<c::FocusSession>{
            {std::to_string(kMorning), session(c.type, 25, c.credited, kMorning + c.recorded_end,
                                               "2024-01-15", "Read a chapter")}}))
        << c.label;
  }
}

// The new session's 45 minutes join the baseline's 10 for 55 minutes and 55 / 25 = 2 blocks. The
// baseline itself must stay at 10, because the session is already counted through the ledger.
TEST_F(Stop, AddsTheSessionToTheDayTotals) {
  c::FocusData data = running(timer("focus", 50, kMorning));
  data.baseline = {{"2024-01-15", {0, 10}}};
  data.days = {{"2024-01-15", {0, 10}}};
  ASSERT_EQ(focus::stop(data, kMorning + 45 * kMinute, 25), 45u);
  EXPECT_EQ(data.days, (c::TextMap<c::FocusDay>{{"2024-01-15", {2, 55}}}));
  EXPECT_EQ(data.baseline, (c::TextMap<c::FocusDay>{{"2024-01-15", {0, 10}}}));
}

// Zero here is a success and not an error. The call still upgrades a record without a ledger,
// taking its days as the baseline.
TEST_F(Stop, WithoutATimerAnswersZeroAndOnlyNormalises) {
  c::FocusData data;
  data.days = {{"2024-01-15", {0, 74}}};
  ASSERT_EQ(focus::stop(data, kMorning, 25), 0u);
  EXPECT_FALSE(data.state.has_value());
  EXPECT_EQ(data.sessions, c::TextMap<c::FocusSession>{});
  EXPECT_EQ(data.baseline, (c::TextMap<c::FocusDay>{{"2024-01-15", {0, 74}}}));
  EXPECT_EQ(data.days, (c::TextMap<c::FocusDay>{{"2024-01-15", {2, 74}}}));
}

// The ledger's entry wins: the 20 minutes just run are not credited, the earlier 10 stay, and the
// timer is still cleared. Overwriting the entry would replace credit already counted under that
// key.
TEST_F(Stop, KeepsTheLedgersEntryWhenTheTimersStartIsAlreadyAKey) {
  c::FocusData data = running(timer("focus", 25, kMorning, "Take a walk"));
  const auto earlier = session("focus", 25, 10, kMorning + 10 * kMinute, "2024-01-15");
  data.sessions->emplace(std::to_string(kMorning), earlier);
  // Matches the credit of the earlier session, so the record passes normalising and only the key
  // collision is tested.
  data.days = {{"2024-01-15", {0, 10}}};

  ASSERT_EQ(focus::stop(data, kMorning + 20 * kMinute, 25), 0u);
  EXPECT_FALSE(data.state.has_value());
  EXPECT_EQ(data.sessions, (c::TextMap<c::FocusSession>{{std::to_string(kMorning), earlier}}));
  EXPECT_EQ(data.days, (c::TextMap<c::FocusDay>{{"2024-01-15", {0, 10}}}));
}

// A session is not split at midnight: of the 30 minutes from 23:50 to 00:20, ten fall on the first
// day, yet all 30 go to the second. The New York evening case ends at 21:45 local time on the
// 15th, although UTC already reads the 16th.
TEST_F(Stop, FilesASessionUnderTheLocalDateOnWhichItEnded) {
  struct Case {
    std::string label;
    const char* zone;
    std::int64_t start;
    std::int64_t stop;
    std::uint32_t credited;
    std::string date;
  };
  const std::vector<Case> cases = {
      {"Berlin 23:50 to 00:20", "Europe/Berlin", utc(2024, 1, 15, 22, 50), utc(2024, 1, 15, 23, 20),
       30, "2024-01-16"},
      {"Berlin summer 23:50 to 00:20", "Europe/Berlin", utc(2024, 7, 15, 21, 50),
       utc(2024, 7, 15, 22, 20), 30, "2024-07-16"},
      // Credit is elapsed time: across the gap the clock jumps an hour, the credit does not.
      {"Berlin spring gap 01:50 to 03:10", "Europe/Berlin", utc(2024, 3, 31, 0, 50),
       utc(2024, 3, 31, 1, 10), 20, "2024-03-31"},
      {"Berlin autumn repeat 02:50 to 02:10", "Europe/Berlin", utc(2024, 10, 27, 0, 50),
       utc(2024, 10, 27, 1, 10), 20, "2024-10-27"},
      {"New York 23:50 to 00:20", "America/New_York", utc(2024, 1, 16, 4, 50),
       utc(2024, 1, 16, 5, 20), 30, "2024-01-16"},
      {"New York evening, UTC already tomorrow", "America/New_York", utc(2024, 1, 16, 2, 0),
       utc(2024, 1, 16, 2, 45), 45, "2024-01-15"},
  };
  for (const Case& c : cases) {
    use_zone(c.zone);
    // A plan of 60 minutes is longer than any of these spans, so the cap stays out of play and the
    // recorded end equals the stop instant.
    c::FocusData data = running(timer("focus", 60, c.start));
    ASSERT_EQ(focus::stop(data, c.stop, 25), c.credited) << c.label;
    const auto& recorded = data.sessions->at(std::to_string(c.start));
    EXPECT_EQ(recorded.date, c.date) << c.label;
    EXPECT_EQ(recorded.end, c.stop) << c.label;
    EXPECT_EQ(data.days, (c::TextMap<c::FocusDay>{{c.date, {c.credited / 25, c.credited}}}))
        << c.label;
  }
}

TEST_F(Stop, FailsWithTheErrorOfNormalisingOrDating) {
  c::FocusData no_block = running(timer("focus", 25, kMorning));
  EXPECT_EQ(focus::stop(no_block, kMorning, 0).error(), "Block length must be positive");

  c::FocusData untracked = running(timer("focus", 25, kMorning));
  untracked.days = {{"2024-01-15", {0, 5}}};
  EXPECT_EQ(focus::stop(untracked, kMorning, 25).error(), kUntracked);

  // A session that would overflow its day fails in the normalisation after it was added.
  c::FocusData full = running(timer("focus", 25, kMorning));
  full.baseline = {{"2024-01-15", {0, kMax32}}};
  // Days equal to the baseline let the record pass before the session is added, so the overflow
  // can only come from the extra minute.
  full.days = full.baseline.value();
  EXPECT_EQ(focus::stop(full, kMorning + kMinute, 25).error(), "Focus total overflow");

  use_zone("America/New_York");
  // The timer starts at 23:50 local time in year 9999 and is stopped at local midnight of year
  // 10000, so the failure also shows that the end is dated and not the start.
  c::FocusData far = running(timer("focus", 25, utc(10000, 1, 1, 4, 50)));
  EXPECT_EQ(focus::stop(far, utc(10000, 1, 1, 5, 0), 25).error(), "Invalid calendar date");
}

// From kMin64 to 0 is 2^63 ms, one more than a signed 64-bit value holds, so the span cannot
// simply be subtracted; the credit must still come out as the planned 240. Where the end precedes
// the start, the end is recorded as it stands and the credit is 0. With a plan of kMax32 minutes
// the cap has no effect, and the credit is the 28,421,820 whole minutes between 0 and kMorning.
TEST_F(Stop, NeverOverflowsOnHostileTimers) {
  struct Case {
    std::string label;
    c::TimerState timer;
    std::int64_t now;
    std::string expected;  // credited minutes, or the message
    std::int64_t recorded_end;
  };
  const std::vector<Case> cases = {
      {"widest span", {"focus", 240, kMin64, kMax64, std::nullopt}, 0, "240", 0},
      {"widest span, stopped at its end",
       {"focus", 240, kMin64, kMax64, std::nullopt},
       kMax64,
       "Invalid calendar date",
       0},
      {"widest span, stopped at its start",
       {"focus", 240, kMin64, kMax64, std::nullopt},
       kMin64,
       "Invalid calendar date",
       0},
      {"huge planned length",
       {"focus", kMax32, 0, kMax64, std::nullopt},
       kMorning,
       std::to_string(kMorning / kMinute),
       kMorning},
      {"ends before it starts",
       {"focus", 25, kMorning, kMorning - 1'500'000, std::nullopt},
       kMorning,
       "0",
       kMorning - 1'500'000},
      {"ends before it starts, late stop",
       {"focus", 25, kMorning, 0, std::nullopt},
       kMax64,
       "0",
       0},
      {"starts at the lowest instant",
       {"focus", 25, kMin64, kMin64 + 1'500'000, std::nullopt},
       kMorning,
       "Invalid calendar date",
       0},
  };
  for (const Case& c : cases) {
    c::FocusData data = running(c.timer);
    const auto credited = focus::stop(data, c.now, 25);
    EXPECT_EQ(credited ? std::to_string(*credited) : credited.error(), c.expected) << c.label;
    // A failed stop has no session to check, so `recorded_end` is only a filler in the cases that
    // expect a message.
    if (credited) {
      EXPECT_EQ(data.sessions->at(std::to_string(c.timer.start)).end, c.recorded_end) << c.label;
    }
  }
}

// ---- linked ---------------------------------------------------------------------------------

class Linked : public ZoneTest {
 protected:
  // The settings hold one task without a threshold ("Sketch a scene") and one threshold without a
  // task ("Unlisted"), so each half of the condition can be seen to fail alone.
  Linked() {
    settings_.habits.tasks = {"Read a chapter", "Sketch a scene", "Take a walk",
                              "Water the plants"};
    settings_.habits.focus_thresholds = {
        {"Read a chapter", 30}, {"Take a walk", 30}, {"Water the plants", 1}, {"Unlisted", 1}};
    data_ = empty_ledger();
  }

  // The start doubles as the ledger key, so two calls with the same start would replace the first
  // session instead of adding one. Starts of a few seconds put the end instants in 1970 while
  // `date` says 2024, which shows that `linked` groups by the stored date.
  void add(std::int64_t start, std::uint32_t credited, std::string date,
           std::optional<std::string> task, std::string type = "focus") {
    (*data_.sessions)[std::to_string(start)] =
        session(std::move(type), 240, credited, start + credited * kMinute, std::move(date),
                std::move(task));
  }

  c::Settings settings_;
  c::FocusData data_;
};

// Minutes are summed per task and date, and reaching the threshold exactly is enough: 15 + 15 = 30
// links "Read a chapter" on the 15th, 14 + 15 = 29 does not on the 16th. A date on which nothing
// qualifies gets no entry at all, not an empty list.
TEST_F(Linked, LinksAHabitTaskOnEachDayItsFocusReachedTheThreshold) {
  add(1000, 15, "2024-01-15", "Read a chapter");
  add(2000, 15, "2024-01-15", "Read a chapter");  // 30 together
  add(3000, 14, "2024-01-16", "Read a chapter");
  add(4000, 15, "2024-01-16", "Read a chapter");  // 29 together
  add(5000, 29, "2024-01-15", "Take a walk");
  add(6000, 1, "2024-01-15", "Take a walk");  // 30
  add(7000, 30, "2024-01-17", "Take a walk");
  add(8000, 1, "2024-01-14", "Water the plants");
  add(9000, 60, "2024-01-15", "Sketch a scene");    // no threshold
  add(10000, 60, "2024-01-15", "Unlisted");         // threshold but not a habit task
  add(11000, 60, "2024-01-15", "Read a chapter ");  // names match exactly
  add(12000, 60, "2024-01-16", std::nullopt);
  add(13000, 0, "2024-01-18", "Water the plants");  // nothing credited
  add(14000, 60, "2024-01-19", "Water the plants", "break");
  add(15000, 60, "2024-01-20", "Water the plants", "Focus");

  const c::TextMap<std::vector<std::string>> expected = {
      {"2024-01-14", {"Water the plants"}},
      {"2024-01-15", {"Read a chapter", "Take a walk"}},
      {"2024-01-17", {"Take a walk"}},
  };
  EXPECT_EQ(focus::linked(data_, settings_), expected);
}

// `normalize` would refuse such a day total, but `linked` is called here without it and has to sum
// correctly by itself. A wrapped sum of 1 would miss the threshold of 30.
TEST_F(Linked, SumsTheMinutesWithoutWrapping) {
  add(1000, kMax32, "2024-01-15", "Read a chapter");
  add(2000, 2, "2024-01-15", "Read a chapter");  // a 32-bit sum would wrap to 1
  EXPECT_EQ(focus::linked(data_, settings_),
            (c::TextMap<std::vector<std::string>>{{"2024-01-15", {"Read a chapter"}}}));
}

// Only the task list is cleared and the thresholds remain, so a threshold alone links nothing. The
// legacy record has 60 minutes on its day, but `days` carries no task names, so without sessions
// there is nothing to attribute them to.
TEST_F(Linked, LinksNothingWithoutHabitTasksOrWithoutLedger) {
  add(1000, 60, "2024-01-15", "Read a chapter");
  settings_.habits.tasks.clear();
  EXPECT_TRUE(focus::linked(data_, settings_).empty());

  c::FocusData legacy;
  legacy.days = {{"2024-01-15", {2, 60}}};
  EXPECT_TRUE(focus::linked(legacy, c::Settings::defaults()).empty());
}

}  // namespace
