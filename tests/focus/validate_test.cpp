// The rules of the focus record, checked in order: the first failing rule gives the message.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "focus/focus.hpp"
#include "focus/focus_testing.hpp"

namespace {

namespace c = orvane::contracts;
namespace focus = orvane::focus;
using namespace orvane::focus::testing;

// The extremes of the signed 64-bit instants, used to show that comparing a start with an end does
// not overflow.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Outcomes are compared as whole texts, so a reworded message in validate has to be reworded here
// too. Timers and sessions share this one, so a case expecting it tells which rule failed but not
// which record.
const std::string kMinutes = "Minutes must be 1\u2013240";
const std::string kBadDate = "Invalid calendar date";
const std::string kBadName = "Invalid task/title name";
const std::string kTimerSpan = "Invalid timer timestamps/duration";
const std::string kSessionKey = "Invalid session key";
const std::string kKeyRange = "Session key out of range";
const std::string kSessionSpan = "Invalid session timestamps/duration";
const std::string kDateVsEnd = "Session date disagrees with end timestamp";
const std::string kCredit = "Invalid session credit/type";
const std::string kUntracked =
    "Focus days contain untracked minutes; preserve/recover the legacy baseline before editing";
const std::string kBaselineDisagrees =
    "Baseline without a session ledger disagrees with legacy days; manual recovery needed";

// A focus session of 25 credited minutes and a break, both on 2024-03-10, on top of a
// five-minute baseline, with a timer running that afternoon.
const std::int64_t kFocusStart = utc(2024, 3, 10, 9, 0);
// Two hours after the focus session starts, so its key is also the later one in text order:
// 1710068400000 after 1710061200000.
const std::int64_t kBreakStart = utc(2024, 3, 10, 11, 0);
const std::int64_t kTimerStart = utc(2024, 3, 10, 14, 0);
// A session is keyed by its start in decimal Unix milliseconds, here 1710061200000. The keys are
// built from the instants above, so they must stay declared below them: these constants are
// initialised in order of declaration.
const std::string kFocusKey = std::to_string(kFocusStart);
const std::string kBreakKey = std::to_string(kBreakStart);

// The day's 30 minutes are exactly the 25 credited to the focus session plus the 5 of the
// baseline, and the break adds none. Changing one of these figures alone can leave untracked
// minutes and make cases fail that are about something else.
c::FocusData base_record() {
  c::FocusData data;
  data.state =
      c::TimerState{"focus", 25, kTimerStart, kTimerStart + 25 * kMinute, "Read a chapter"};
  data.days = {{"2024-03-10", {1, 30}}};
  data.baseline = c::TextMap<c::FocusDay>{{"2024-03-10", {0, 5}}};
  data.sessions = c::TextMap<c::FocusSession>{
      {kFocusKey, {"focus", 25, 25, kFocusStart + 25 * kMinute, "2024-03-10", "Read a chapter"}},
      {kBreakKey, {"break", 5, 0, kBreakStart + 5 * kMinute, "2024-03-10", std::nullopt}},
  };
  return data;
}

// One row of a table: apply damages or varies a fresh base record, and expected is the message
// validate must then give, or kPasses.
struct Change {
  std::string label;
  std::function<void(c::FocusData&)> apply;
  std::string expected;
};

// Each change gets its own base record, since validate may rewrite the one it is given and changes
// must not add up. EXPECT rather than ASSERT lets the remaining rows run after a failure, and the
// label names the row that failed.
void expect_outcomes(const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    c::FocusData data = base_record();
    change.apply(data);
    EXPECT_EQ(outcome(focus::validate(data)), change.expected) << change.label;
  }
}

// Needs a record whose timer is still set; after d.state.reset() there is nothing to refer to.
c::TimerState& timer(c::FocusData& d) { return *d.state; }
// Looks the session up under its original key, and at() throws once that key is gone. Cases that
// also rekey the session therefore edit it first.
c::FocusSession& focus_session(c::FocusData& d) { return d.sessions->at(kFocusKey); }
c::FocusSession& break_session(c::FocusData& d) { return d.sessions->at(kBreakKey); }

// Moves the focus session to another key.
void rekey(c::FocusData& d, const std::string& key) {
  // Extracting the node allows its key to change while the session itself stays untouched. The
  // focus session must still be under kFocusKey, and the new key must be unused: insert would
  // otherwise keep the existing entry and drop this one.
  auto node = d.sessions->extract(kFocusKey);
  node.key() = key;
  d.sessions->insert(std::move(node));
}

// Sets a timer's start and a consistent end.
void run_from(c::FocusData& d, std::int64_t start, std::uint32_t minutes) {
  // kMinute is 64 bits wide, so the product is too, even for large minutes. The type and the
  // absent task pass their rules, which leaves the minutes, the span and the dates to decide the
  // outcome.
  timer(d) = {"focus", minutes, start, start + minutes * kMinute, std::nullopt};
}

class Validate : public ZoneTest {};

// Equality with a new base record shows that a successful check did not touch counts, totals or
// names. The second run shows that the same record also passes when read in a zone west of UTC.
TEST_F(Validate, AcceptsAConsistentRecordAndLeavesItAsItWas) {
  c::FocusData data = base_record();
  ASSERT_EQ(outcome(focus::validate(data)), kPasses);
  EXPECT_EQ(data, base_record());

  use_zone("America/New_York");
  ASSERT_EQ(outcome(focus::validate(data)), kPasses);
}

// The rows fix the order type, minutes, span, name. Where a row breaks two rules, the expected
// message belongs to the earlier one, so reordering the checks in validate fails here even if each
// rule still works.
TEST_F(Validate, ChecksTheRunningTimer) {
  expect_outcomes({
      {"no timer", [](auto& d) { d.state.reset(); }, kPasses},
      {"break without task",
       [](auto& d) {
         timer(d).type = "break";
         timer(d).task.reset();
       },
       kPasses},
      {"unknown type", [](auto& d) { timer(d).type = "pause"; }, "Invalid timer type"},
      {"type in capitals", [](auto& d) { timer(d).type = "Focus"; }, "Invalid timer type"},
      {"type before minutes",
       [](auto& d) {
         timer(d).type = "";
         timer(d).minutes = 0;
       },
       "Invalid timer type"},
      {"no minutes", [](auto& d) { timer(d).minutes = 0; }, kMinutes},
      {"too many minutes", [](auto& d) { timer(d).minutes = 241; }, kMinutes},
      {"most minutes", [](auto& d) { run_from(d, kTimerStart, 240); }, kPasses},
      {"minutes before span",
       [](auto& d) {
         // Both the minutes and the span are wrong here; the span message would mean that the
         // range of 1 to 240 was checked too late.
         timer(d).minutes = 241;
         timer(d).end = timer(d).start;
       },
       kMinutes},
      {"end a millisecond late", [](auto& d) { ++timer(d).end; }, kTimerSpan},
      {"end a millisecond early", [](auto& d) { --timer(d).end; }, kTimerSpan},
      {"minutes disagree with span", [](auto& d) { timer(d).minutes = 24; }, kTimerSpan},
      {"end at start", [](auto& d) { timer(d).end = timer(d).start; }, kTimerSpan},
      {"start before the epoch", [](auto& d) { run_from(d, -1, 25); }, kTimerSpan},
      {"start at the epoch", [](auto& d) { run_from(d, 0, 25); }, kPasses},
      {"span before name",
       [](auto& d) {
         ++timer(d).end;
         timer(d).task = " ";
       },
       kTimerSpan},
      {"blank task", [](auto& d) { timer(d).task = " \t"; }, kBadName},
      {"task of 121 units", [](auto& d) { timer(d).task = std::string(121, 'a'); }, kBadName},
      {"task of 120 units", [](auto& d) { timer(d).task = std::string(120, 'a'); }, kPasses},
  });
}

TEST_F(Validate, RequiresStorableLocalDatesForTheTimersStartAndEnd) {
  // Berlin is an hour ahead of UTC in winter: 23:00 UTC on the last day of 9999 is already
  // the year 10000 there.
  const std::int64_t last_evening = utc(9999, 12, 31, 22, 30);
  // From 22:30 UTC, 25 minutes end at 23:55 in Berlin, still in 9999, while 60 minutes end at
  // 00:30 on the first day of 10000. Span and minutes are right in each row, so only the local
  // date can fail.
  expect_outcomes({
      {"ends before local midnight", [&](auto& d) { run_from(d, last_evening, 25); }, kPasses},
      {"ends after local midnight", [&](auto& d) { run_from(d, last_evening, 60); }, kBadDate},
      {"starts after local midnight", [&](auto& d) { run_from(d, utc(9999, 12, 31, 23, 0), 25); },
       kBadDate},
      {"dates before name",
       [&](auto& d) {
         run_from(d, last_evening, 60);
         timer(d).task = "";
       },
       kBadDate},
  });
}

// Dates need four-digit years from 0100 on, padded months and days, and a day that exists. The
// added days are zero-valued, so the accepted ones bring no untracked minutes that would fail the
// record later.
TEST_F(Validate, ChecksTheDatesOfDaysThenOfTheBaseline) {
  expect_outcomes({
      {"day of February 30", [](auto& d) { d.days["2024-02-30"] = {}; }, kBadDate},
      {"day before the year 100", [](auto& d) { d.days["0099-12-31"] = {}; }, kBadDate},
      {"day of the year 100", [](auto& d) { d.days["0100-01-01"] = {}; }, kPasses},
      {"day without padding", [](auto& d) { d.days["2024-3-10"] = {}; }, kBadDate},
      {"baseline month 13", [](auto& d) { (*d.baseline)["2024-13-01"] = {}; }, kBadDate},
      {"baseline leap day", [](auto& d) { (*d.baseline)["2024-02-29"] = {}; }, kPasses},
      {"timer before days",
       [](auto& d) {
         timer(d).type = "nap";
         d.days["2024-02-30"] = {};
       },
       "Invalid timer type"},
      {"days before sessions",
       [](auto& d) {
         (*d.baseline)["2023-02-29"] = {};
         // 2023 is no leap year, so the baseline date is wrong as well as the session key. The
         // date message shows that the baseline is checked before the sessions.
         rekey(d, "x");
       },
       kBadDate},
  });
}

// Whether a key is all digits is tested first, but whether its number fits 64 bits only after the
// date and the minutes. Leading zeros do not count towards the range: a zero before kFocusKey
// leaves the same start, yet it fails with the span message because the text is not the plain
// decimal form.
TEST_F(Validate, ChecksEachSessionsKeyDateAndMinutesInThatOrder) {
  expect_outcomes({
      {"empty key", [](auto& d) { rekey(d, ""); }, kSessionKey},
      {"letter in key", [](auto& d) { rekey(d, "17100612a0000"); }, kSessionKey},
      {"negative key", [](auto& d) { rekey(d, "-" + kFocusKey); }, kSessionKey},
      {"space in key", [](auto& d) { rekey(d, " " + kFocusKey); }, kSessionKey},
      {"key before date",
       [](auto& d) {
         focus_session(d).date = "2024-02-30";
         rekey(d, "x");
       },
       kSessionKey},
      {"bad date", [](auto& d) { focus_session(d).date = "2024-02-30"; }, kBadDate},
      {"date before minutes",
       [](auto& d) {
         focus_session(d).date = "10000-01-01";
         focus_session(d).minutes = 0;
       },
       kBadDate},
      {"no minutes", [](auto& d) { focus_session(d).minutes = 0; }, kMinutes},
      {"too many minutes", [](auto& d) { break_session(d).minutes = 241; }, kMinutes},
      {"minutes before key range",
       [](auto& d) {
         // The key is all digits but above 9223372036854775807, so it passes the first key check
         // and would fail the later range check. The minutes message has to come in between.
         focus_session(d).minutes = 0;
         rekey(d, "12345678901234567890");
       },
       kMinutes},
      {"twenty digits", [](auto& d) { rekey(d, "12345678901234567890"); }, kKeyRange},
      {"one past the largest", [](auto& d) { rekey(d, "9223372036854775808"); }, kKeyRange},
      {"leading zero", [](auto& d) { rekey(d, "0" + kFocusKey); }, kSessionSpan},
      {"many leading zeros", [](auto& d) { rekey(d, std::string(30, '0') + "1"); }, kSessionSpan},
  });
}

// Start and end are both 123, a span of zero that sessions may have, so the spelling of the key is
// the only difference between the first record and the second.
TEST_F(Validate, AKeyOf0123IsAStartWrittenWrongNotABadKey) {
  c::FocusData data = base_record();
  data.sessions =
      c::TextMap<c::FocusSession>{{"0123", {"break", 5, 0, 123, "1970-01-01", std::nullopt}}};
  // Without the focus session, the day's 30 minutes would no longer be accounted for, and the
  // records meant to pass below would fail as untracked.
  data.days.clear();
  data.baseline->clear();
  EXPECT_EQ(outcome(focus::validate(data)), kSessionSpan);

  data.sessions =
      c::TextMap<c::FocusSession>{{"123", {"break", 5, 0, 123, "1970-01-01", std::nullopt}}};
  EXPECT_EQ(outcome(focus::validate(data)), kPasses);
  // A lone zero is the plain form of the number and not a leading zero, so a start at the epoch is
  // accepted.
  data.sessions =
      c::TextMap<c::FocusSession>{{"0", {"focus", 1, 0, 0, "1970-01-01", std::nullopt}}};
  EXPECT_EQ(outcome(focus::validate(data)), kPasses);
}

// A session's end may lie anywhere from its start to its start plus the planned minutes, unlike a
// timer's, which must match exactly. Its date may differ by one day from the UTC date of the end,
// as local dates can. The date rows use the break because it has no credit: moving the focus
// session's 25 minutes to another day would leave untracked minutes on 2024-03-10.
TEST_F(Validate, ChecksEachSessionsSpanDateCreditAndTask) {
  expect_outcomes({
      {"ends before its start", [](auto& d) { focus_session(d).end = kFocusStart - 1; },
       kSessionSpan},
      {"longer than planned",
       [](auto& d) { focus_session(d).end = kFocusStart + 25 * kMinute + 1; }, kSessionSpan},
      {"planned minutes below the span", [](auto& d) { focus_session(d).minutes = 24; },
       kSessionSpan},
      {"ends at its start", [](auto& d) { break_session(d).end = kBreakStart; }, kPasses},
      {"span before date check",
       [](auto& d) {
         break_session(d).end = kBreakStart - 1;
         break_session(d).date = "2024-03-20";
       },
       kSessionSpan},
      {"date a day before UTC's", [](auto& d) { break_session(d).date = "2024-03-09"; }, kPasses},
      {"date a day after UTC's", [](auto& d) { break_session(d).date = "2024-03-11"; }, kPasses},
      {"date two days before", [](auto& d) { break_session(d).date = "2024-03-08"; }, kDateVsEnd},
      {"date two days after", [](auto& d) { break_session(d).date = "2024-03-12"; }, kDateVsEnd},
      {"date a year off", [](auto& d) { break_session(d).date = "2025-03-10"; }, kDateVsEnd},
      {"date before credit",
       [](auto& d) {
         break_session(d).date = "2024-03-12";
         break_session(d).credited_minutes = 1;
       },
       kDateVsEnd},
      {"credit above plan", [](auto& d) { focus_session(d).credited_minutes = 26; }, kCredit},
      {"credit above span", [](auto& d) { focus_session(d).end = kFocusStart + 25 * kMinute - 1; },
       kCredit},
      {"break with credit", [](auto& d) { break_session(d).credited_minutes = 1; }, kCredit},
      {"focus named as break", [](auto& d) { focus_session(d).type = "break"; }, kCredit},
      {"unknown type", [](auto& d) { break_session(d).type = "nap"; }, kCredit},
      {"credit before task",
       [](auto& d) {
         // 26 credited minutes exceed the 25 planned, and the empty task is wrong too; the credit
         // message shows that the name is checked last.
         focus_session(d).credited_minutes = 26;
         focus_session(d).task = "";
       },
       kCredit},
      {"blank task", [](auto& d) { focus_session(d).task = "\u3000"; }, kBadName},
      {"blank task of a break", [](auto& d) { break_session(d).task = " "; }, kBadName},
  });
}

TEST_F(Validate, ChecksSessionsInAscendingKeyOrder) {
  expect_outcomes({
      // "" sorts before every other key.
      {"empty key first",
       [](auto& d) {
         // The break has a bad date but sorts after the empty key, so its message would appear
         // only if the sessions were visited in another order.
         break_session(d).date = "2024-02-30";
         rekey(d, "");
       },
       kSessionKey},
      // kFocusKey sorts before "x".
      {"numbered key first",
       [](auto& d) {
         // All rules of one session run before the next session is looked at. Were every key
         // checked first, "x" would be reported instead of this date.
         focus_session(d).date = "2024-02-30";
         (*d.sessions)["x"] = {};
       },
       kBadDate},
  });
}

// The baseline and the credited minutes are added per day: 5 + 25 covers the recorded 30, and 31
// leaves one untracked. Recording less than the sum is accepted. At the limit, kMax32 - 25 plus 25
// just fits in 32 bits, while kMax32 - 24 plus 25 is one too many.
TEST_F(Validate, ReportsTheFailureOfNormalisingLast) {
  expect_outcomes({
      {"untracked minutes", [](auto& d) { d.days["2024-03-10"].minutes = 31; }, kUntracked},
      {"untracked day",
       [](auto& d) {
         d.days["2024-03-11"] = {0, 1};
       },
       kUntracked},
      {"stale counts", [](auto& d) { d.days["2024-03-10"].count = 99; }, kPasses},
      {"fewer minutes than accounted", [](auto& d) { d.days["2024-03-10"].minutes = 1; }, kPasses},
      {"overflowing day", [](auto& d) { (*d.baseline)["2024-03-10"].minutes = kMax32 - 24; },
       "Focus total overflow"},
      {"day at the limit", [](auto& d) { (*d.baseline)["2024-03-10"].minutes = kMax32 - 25; },
       kPasses},
      {"baseline disagrees without ledger", [](auto& d) { d.sessions.reset(); },
       kBaselineDisagrees},
      {"baseline agrees without ledger",
       [](auto& d) {
         // Without a ledger the baseline has to match the days by itself. The 5 minutes agree, and
         // the count of 7 against 0 does not matter.
         d.sessions.reset();
         d.days["2024-03-10"] = {7, 5};
       },
       kPasses},
      {"days alone",
       [](auto& d) {
         d.sessions.reset();
         d.baseline.reset();
       },
       kPasses},
      {"a session's rule before the totals",
       [](auto& d) {
         // The day has one untracked minute and the break a forbidden credit; the credit message
         // shows that the totals wait until the sessions have passed.
         d.days["2024-03-10"].minutes = 31;
         break_session(d).credited_minutes = 1;
       },
       kCredit},
  });
}

TEST_F(Validate, TrimsTaskNamesAndChangesNothingElse) {
  c::FocusData data = base_record();
  data.state->task = "\u00A0Read a chapter ";
  focus_session(data).task = "\u3000Read a chapter\t";
  break_session(data).task = "Take a walk";
  data.days["2024-03-10"].count = 99;  // stale counts stay as they are
  // Copied after the edits, so the stale count of 99 and the already trimmed break task are
  // expected to survive, and only the two padded names may differ.
  c::FocusData expected = data;
  expected.state->task = "Read a chapter";
  focus_session(expected).task = "Read a chapter";

  ASSERT_EQ(outcome(focus::validate(data)), kPasses);
  EXPECT_EQ(data, expected);

  // A file from before the ledger stays one.
  c::FocusData legacy;
  // There is no timer, baseline or ledger here, and the comparison below also fails if validate
  // fills in one of them.
  legacy.days = {{"2024-03-10", {3, 40}}};
  const c::FocusData legacy_before = legacy;
  ASSERT_EQ(outcome(focus::validate(legacy)), kPasses);
  EXPECT_EQ(legacy, legacy_before);
}

// Plain subtraction of a start from an end would overflow in rows such as the first, where they
// are kMin64 and kMax64. Each row must still give an ordinary message, or pass where the values
// fit.
TEST_F(Validate, NeverOverflowsOnHostileValues) {
  const std::string max_key = std::to_string(kMax64);
  expect_outcomes({
      {"timer over all of time",
       [](auto& d) {
         timer(d) = {"focus", 240, kMin64, kMax64, std::nullopt};
       },
       kTimerSpan},
      {"timer from the epoch to the end of time",
       [](auto& d) {
         timer(d) = {"focus", 240, 0, kMax64, std::nullopt};
       },
       kTimerSpan},
      {"timer ending at the end of time",
       [](auto& d) {
         // Start and end are exactly one minute apart, so the span is right, and the record fails
         // only because the dates lie far beyond the year 9999.
         timer(d) = {"focus", 1, kMax64 - kMinute, kMax64, std::nullopt};
       },
       kBadDate},
      {"timer at the lowest instant",
       [](auto& d) {
         timer(d) = {"focus", 1, kMin64, kMin64 + kMinute, std::nullopt};
       },
       kTimerSpan},
      {"timer of the most minutes", [](auto& d) { timer(d).minutes = kMax32; }, kMinutes},
      {"session at the largest key",
       [&](auto& d) {
         // The largest 64-bit number is still within the key range, and a session ending at its
         // own start has a valid span. What remains wrong is the date, which is nowhere near the
         // end.
         d.sessions->erase(kFocusKey);
         (*d.sessions)[max_key] = {"break", 1, 0, kMax64, "2024-03-10", std::nullopt};
       },
       kDateVsEnd},
      {"session ending at the end of time", [](auto& d) { focus_session(d).end = kMax64; },
       kSessionSpan},
      {"session ending at the lowest instant", [](auto& d) { focus_session(d).end = kMin64; },
       kSessionSpan},
      {"session of the most minutes", [](auto& d) { focus_session(d).minutes = kMax32; }, kMinutes},
      {"session of the most credit", [](auto& d) { focus_session(d).credited_minutes = kMax32; },
       kCredit},
      {"largest day",
       [](auto& d) {
         (*d.baseline)["2024-03-11"] = {kMax32, kMax32};
         d.days["2024-03-11"] = {kMax32, kMax32};
       },
       kPasses},
  });
}

TEST_F(Validate, AcceptsEverySessionThatStopRecords) {
  struct Case {
    const char* zone;
    std::int64_t start;
    std::int64_t stop;
  };
  // In local time these cross midnight, the skipped spring hour or the repeated autumn hour, once
  // in each zone. In the Berlin autumn row the clock goes from 02:50 back to 02:10 though 20
  // minutes pass. The last row starts at key 0, when New York still reads 1969-12-31 while UTC
  // reads 1970-01-01.
  const std::vector<Case> cases = {
      {"Europe/Berlin", utc(2024, 1, 15, 22, 50), utc(2024, 1, 15, 23, 20)},
      {"Europe/Berlin", utc(2024, 3, 31, 0, 50), utc(2024, 3, 31, 1, 10)},
      {"Europe/Berlin", utc(2024, 10, 27, 0, 50), utc(2024, 10, 27, 1, 10)},
      {"America/New_York", utc(2024, 1, 16, 4, 30), utc(2024, 1, 16, 5, 20)},
      {"America/New_York", utc(2024, 3, 10, 6, 50), utc(2024, 3, 10, 7, 10)},
      {"America/New_York", utc(2024, 11, 3, 5, 50), utc(2024, 11, 3, 6, 10)},
      {"America/New_York", 0, 25 * kMinute},
  };
  for (const Case& c : cases) {
    use_zone(c.zone);
    // The loop variable hides the alias c, but a name before :: is looked up among namespaces and
    // types only, so this still means the contracts namespace.
    c::FocusData data;
    ASSERT_EQ(outcome(focus::start(data, "focus", 60, " Take a walk ", c.start, 25)), kPasses);
    ASSERT_EQ(outcome(focus::validate(data)), kPasses) << c.zone << " " << c.start;
    // The timer was planned for 60 minutes and is stopped earlier in each case, so the recorded
    // span stays within the plan.
    ASSERT_TRUE(focus::stop(data, c.stop, 25).has_value());
    EXPECT_EQ(outcome(focus::validate(data)), kPasses) << c.zone << " " << c.start;
    // The ledger key is the start in plain decimal form, as validate demands. The name was given
    // with spaces around it and must be stored without them.
    EXPECT_EQ(data.sessions->at(std::to_string(c.start)).task, "Take a walk");
  }
}

}  // namespace
