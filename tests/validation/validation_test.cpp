/*
 * Runs the validation functions on tables of inputs and compares the result, as text, with the
 * exact message expected. The tests go from single rules (ranges, clock times, dates, names, IDs)
 * through lists and maps up to whole records such as settings and features. For a record, a valid
 * base is copied, one row's change is applied to the copy, and the copy is validated; many rows
 * break two rules at once, so that the message shows which one is checked first. Validators also
 * trim names in place, so further tests read the values back after a pass. Both the wording of
 * messages and the order of checks are thus fixed here.
 */
#include "validation/validation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

namespace v = orvane::validation;
namespace c = orvane::contracts;

// Messages are never empty, so the empty text stands for success in the tables below.
const std::string kPasses;

// Folds a result into one string so that a single EXPECT_EQ checks both whether the rule passed
// and which message it gave. The error is read only when the result is false, since a passing
// result has none to read.
std::string outcome(const v::Result& result) { return result ? std::string() : result.error(); }

// Appends whole copies of the chunk, so the count is of chunks and not of bytes: 60 copies of
// kEmoji make 240 bytes but 120 UTF-16 units. Zero copies give an empty string.
std::string repeat(std::string_view chunk, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += chunk;
  return out;
}

// One code point of four UTF-8 bytes, so the three ways of measuring length disagree on it. Sixty
// of them are 240 bytes, 60 code points and 120 units; a rule counting bytes would refuse them,
// and one counting code points would accept 61.
const std::string kEmoji = "\U0001F600";  // two UTF-16 units

// One row of a record table. The change gets a valid record and breaks (or keeps) chosen fields,
// so a row states just its difference from the base.
template <class Record>
struct Change {
  // Printed when the row fails; the messages are shared by several rules, so the text of the error
  // alone would not tell which row it was.
  std::string label;
  std::function<void(Record&)> apply;
  // The full message, or kPasses when the changed record must still be valid.
  std::string expected;
};

// Applies each change to a fresh copy of `base` and checks the validator's outcome.
template <class Record>
void expect_outcomes(const Record& base, const std::vector<Change<Record>>& changes) {
  // Uses EXPECT and not ASSERT, so that one wrong row does not hide the rows after it.
  for (const auto& change : changes) {
    // The copy keeps rows independent. Both the row's change and the validator's trimming write to
    // the record, and without a fresh copy a fault set by one row would still be there for the
    // next.
    Record record = base;
    change.apply(record);
    EXPECT_EQ(outcome(v::validate(record)), change.expected) << change.label;
  }
}

// ---- shared rule functions ----------------------------------------------------------------

TEST(Validation, EnsureAndInRangeReturnTheGivenMessageOnlyOnFailure) {
  // The message belongs to the caller: a true condition drops it, a false one hands it back
  // unchanged.
  EXPECT_EQ(outcome(v::ensure(true, "Never shown")), kPasses);
  EXPECT_EQ(outcome(v::ensure(false, "Shown as given")), "Shown as given");

  struct Case {
    std::uint32_t value, min, max;
    bool passes;
  };
  // Both ends of a range belong to it: 0 and 90 pass in 0..90 and 91 does not. The last row spans
  // the whole 32-bit range; a check written as value < max + 1 would wrap the bound to 0 there and
  // refuse a valid value.
  const std::vector<Case> cases = {
      {0, 0, 90, true},
      {90, 0, 90, true},
      {91, 0, 90, false},
      {1, 2, 12, false},
      {2, 2, 12, true},
      {12, 2, 12, true},
      {13, 2, 12, false},
      {4294967295u, 1, 365, false},
      {4294967295u, 0, 4294967295u, true},
  };
  for (const Case& c : cases) {
    // The range is added to the failure text because the message is the same for each row and
    // would not show which bounds were in use.
    EXPECT_EQ(outcome(v::in_range(c.value, c.min, c.max, "Out of range")),
              c.passes ? kPasses : "Out of range")
        << c.value << " in " << c.min << ".." << c.max;
  }
}

TEST(Validation, PositiveMinutesRunFromOneTo240) {
  // The two ends of the range and one value inside it.
  for (const std::uint32_t minutes : {1u, 25u, 240u}) {
    EXPECT_EQ(outcome(v::positive(minutes)), kPasses) << minutes;
  }
  // The neighbours just outside the range, then the largest 32-bit value, which is also what -1
  // turns into when converted to this unsigned type. The message holds an en dash (U+2013), not a
  // hyphen, and is compared byte for byte.
  for (const std::uint32_t minutes : {0u, 241u, 4294967295u}) {
    EXPECT_EQ(outcome(v::positive(minutes)), "Minutes must be 1\u2013240") << minutes;
  }
}

TEST(Validation, ClockTimesAreFiveBytesWithHoursTo23AndMinutesTo59) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The rows separate the length check from the checks on single bytes. "09.30", "0a:30" and
  // "09:3x" have the right five bytes in number, so they fail on the colon or a digit. The
  // full-width digits take three bytes each, nine for the whole text, so they fail on length as
  // well. "24:00" is not accepted as the end of a day, and blanks are not trimmed away.
  const std::vector<Case> cases = {
      {"00:00", true},   {"23:59", true},   {"09:30", true},
      {"9:30", false},   {"24:00", false},  {"12:60", false},
      {"09:30 ", false}, {" 09:30", false}, {"", false},
      {"09.30", false},  {"0a:30", false},  {"09:3x", false},
      {"0930", false},   {"009:30", false}, {"\uFF10\uFF19:30", false},  // full-width digits
      {"9:30am", false},
  };
  for (const Case& c : cases) {
    // The plain yes-or-no form and the form with a message are run on the same text, so that the
    // two cannot drift apart. The second one returns whatever message its caller supplies.
    EXPECT_EQ(v::clock(c.text), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(outcome(v::clock_field(c.text, "Bad time")), c.valid ? kPasses : "Bad time")
        << '"' << c.text << '"';
  }
}

TEST(Validation, DatesAreRealGregorianDaysFromYear100InFixedWidth) {
  struct Case {
    std::string text;
    bool valid;
  };
  // 2000 is a leap year because it divides by 400, while 1900 divides by 100 but not by 400 and
  // has no 29 February. "0099-12-31" and "0100-01-01" are neighbouring days on either side of the
  // lower limit. "+024-01-01" has the right ten bytes and would read as a number in a parser that
  // allows signs, so each position has to be tested for a digit.
  const std::vector<Case> cases = {
      {"0099-12-31", false}, {"0100-01-01", true},  {"2024-02-29", true},  {"2023-02-29", false},
      {"2000-02-29", true},  {"1900-02-29", false}, {"2024-2-29", false},  {"2024-02-30", false},
      {"2024-04-31", false}, {"2024-12-31", true},  {"2024-13-01", false}, {"2024-00-10", false},
      {"2024-01-00", false}, {"9999-12-31", true},  {"2024/01/01", false}, {"2024-01-01 ", false},
      {"", false},           {"+024-01-01", false}, {"2024-0a-01", false}, {"0000-01-01", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(v::date(c.text)), c.valid ? kPasses : "Invalid calendar date")
        << '"' << c.text << '"';
  }
}

// The function takes the string by reference and writes the trimmed text back into it, so both the
// verdict and the string afterwards are checked.
TEST(Validation, NameIsTrimmedAndCountedInUtf16Units) {
  struct Case {
    std::string input;
    // What the string holds after the call, also for a refused name: three blanks become an empty
    // string and then fail, and 121 letters stay as they were.
    std::string stored;
    bool valid;
  };
  // Trimming comes before counting: 120 letters between two blanks are 122 units at first and pass
  // as 120. Length is in UTF-16 units, so 119 letters and one emoji make 119 + 2 = 121 and fail,
  // although that is 120 code points. Blanks inside a name are kept, and the trimmed set includes
  // U+3000, U+00A0, U+2029 and U+2003.
  const std::vector<Case> cases = {
      {"  Read  ", "Read", true},
      {"\u3000\u00A0Read a chapter\u2029\t", "Read a chapter", true},
      {"Read  a  chapter", "Read  a  chapter", true},
      {"   ", "", false},
      {"\u2003\n", "", false},
      {"", "", false},
      {"\u200B", "\u200B", true},  // not white space, so one character
      {repeat("a", 120), repeat("a", 120), true},
      {" " + repeat("a", 120) + " ", repeat("a", 120), true},
      {repeat("a", 121), repeat("a", 121), false},
      {repeat("\u20AC", 120), repeat("\u20AC", 120), true},  // 360 bytes, 120 units
      {repeat(kEmoji, 60), repeat(kEmoji, 60), true},
      {repeat(kEmoji, 61), repeat(kEmoji, 61), false},  // 122 units
      {repeat("a", 119) + kEmoji, repeat("a", 119) + kEmoji, false},
  };
  for (const Case& c : cases) {
    // The table is const and the function rewrites its argument, so it works on a copy. The
    // original input stays available for the failure text.
    std::string name = c.input;
    EXPECT_EQ(outcome(v::name(name)), c.valid ? kPasses : "Invalid task/title name")
        << '"' << c.input << '"';
    // Checked for refused names too, which shows that trimming is not undone when the name turns
    // out to be invalid.
    EXPECT_EQ(name, c.stored) << '"' << c.input << '"';
  }
}

TEST(Validation, NamesStopAtTheFirstFailingEntryHavingTrimmedTheOnesBefore) {
  // The third entry is the first bad one. It is trimmed to an empty string before it fails, and
  // the fourth is not reached, so it keeps its blanks.
  std::vector<std::string> names = {" Read ", "Walk\t", " ", " Sketch "};
  EXPECT_EQ(outcome(v::names(names)), "Invalid task/title name");
  // After an error the list is left half trimmed. A caller that needs the old names must keep its
  // own copy before the call.
  EXPECT_EQ(names, (std::vector<std::string>{"Read", "Walk", "", " Sketch "}));

  std::vector<std::string> good = {" Read ", "Walk\t"};
  EXPECT_EQ(outcome(v::names(good)), kPasses);
  EXPECT_EQ(good, (std::vector<std::string>{"Read", "Walk"}));
}

TEST(Validation, ColoursAreAHashAndSixHexDigits) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Several rows have the right seven bytes and differ in one place: "abcdef0" lacks the hash,
  // "##abcde" has a hash where a digit belongs, and "#abcdeg" ends in a letter beyond f. Upper and
  // lower case may be mixed. The three-digit short form is refused, and a leading blank is an
  // error because colours are not trimmed.
  const std::vector<Case> cases = {
      {"#ABCDEF", true},  {"#abcdef", true},  {"#0d1117", true},   {"#aBc123", true},
      {"#abcdeg", false}, {"abcdef0", false}, {"#abc", false},     {"#abcdef0", false},
      {"#abcde", false},  {"", false},        {" #abcdef", false}, {"##abcde", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(v::color(c.text)), c.valid ? kPasses : "Invalid colour") << c.text;
  }
}

TEST(Validation, SpaceIdsAreShortLowerCaseSlugs) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The first byte has to be a lower-case letter or a digit; hyphen and underscore may follow but
  // not lead. The limit is 40, with 41 refused. This is stricter than the rule for countdown IDs
  // further down, which also takes capitals and a leading dash, so the two checks cannot be
  // merged.
  const std::vector<Case> cases = {
      {"a", true},
      {"0", true},
      {"work-2_b", true},
      {repeat("a", 40), true},
      {"-a", false},
      {"_a", false},
      {"A1", false},
      {"", false},
      {repeat("a", 41), false},
      {"a b", false},
      {"a.b", false},
      {"caf\u00E9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(v::space_id(c.text)), c.valid ? kPasses : "Invalid space ID")
        << '"' << c.text << '"';
  }
}

TEST(Validation, ShortcutNamesAreEmptyOrUpTo120UnitsWithoutNul) {
  const std::string message = "Shortcut names can be at most 120 characters";
  struct Case {
    std::string text;
    bool valid;
  };
  // The strings with a NUL are built with an explicit length. From a bare literal the constructor
  // would stop at the NUL, leaving "a" or an empty string, and both of those are valid names.
  // Length is counted in UTF-16 units as for task names, but nothing is trimmed and blanks alone
  // are accepted.
  const std::vector<Case> cases = {
      {"", true},
      {repeat("a", 120), true},
      {repeat("a", 121), false},
      {repeat(kEmoji, 60), true},
      {repeat(kEmoji, 61), false},
      {"  Start focus  ", true},  // blanks are part of the name
      {"   ", true},
      {std::string("a\0b", 3), false},
      {std::string("\0", 1), false},
  };
  for (const Case& c : cases) {
    // Shows the size and not the text, since the text may hold a NUL or run to hundreds of bytes.
    EXPECT_EQ(outcome(v::shortcut_name(c.text)), c.valid ? kPasses : message)
        << "name of " << c.text.size() << " bytes";
  }
}

// ---- countdowns and subtasks ---------------------------------------------------------------

c::ExtraCountdown countdown(std::string id) {
  // The values stand for id, title, start date and end date. All but the id are fixed and valid,
  // with the end a month after the start, so a list of these can fail only over its ids or its
  // size until a test changes something else.
  return {std::move(id), "Launch", "2026-01-01", "2026-02-01"};
}

TEST(Validation, CountdownsCheckCountThenEachItemsIdTitleAndDates) {
  using Items = std::vector<c::ExtraCountdown>;
  // A table type of its own, because the function under test takes a bare list, while
  // expect_outcomes calls v::validate on a record.
  struct Case {
    std::string label;
    Items items;
    std::string expected;
  };
  // Builds a list of one valid countdown with a single change applied, so a failing row points at
  // the field it touched.
  const auto with = [](std::function<void(c::ExtraCountdown&)> change) {
    c::ExtraCountdown item = countdown("a");
    change(item);
    return Items{item};
  };
  Items twelve;
  // Twelve is the largest size allowed. The ids run from c0 to c11 because equal ones would fail
  // as duplicates and the row could not pass.
  for (int i = 0; i < 12; ++i) twelve.push_back(countdown("c" + std::to_string(i)));
  // Round brackets make this thirteen copies of one item. Its id holds a blank, so an id check
  // would have something to report; getting the count message instead proves that the size is
  // tested first.
  Items thirteen_bad_ids(13, countdown("bad id"));

  // For one item the order is: form of the id, duplicate id, title, dates, and last the order of
  // the dates. The row with a second "x" shows part of this, since that item also has a blank
  // title and two bad dates but is reported as a duplicate. Ids are compared with case, so "x" and
  // "X" may stand together, and a countdown may end on the day it starts.
  const std::vector<Case> cases = {
      {"none", {}, kPasses},
      {"twelve", twelve, kPasses},
      {"thirteen, counted before any id is looked at", thirteen_bad_ids,
       "At most 12 extra countdowns"},
      {"mixed-case id", {countdown("A-1_b")}, kPasses},
      {"id starting with a dash", {countdown("-x")}, kPasses},
      {"id of 40 bytes", {countdown(repeat("Z", 40))}, kPasses},
      {"id of 41 bytes", {countdown(repeat("Z", 41))}, "Invalid countdown ID"},
      {"empty id", {countdown("")}, "Invalid countdown ID"},
      {"id with a blank", {countdown("a b")}, "Invalid countdown ID"},
      {"duplicate ids",
       {countdown("x"), countdown("y"), countdown("x")},
       "Duplicate countdown IDs"},
      {"ids differing in case", {countdown("x"), countdown("X")}, kPasses},
      {"duplicate id before a bad title",
       {countdown("x"), c::ExtraCountdown{"x", " ", "bad", "bad"}},
       "Duplicate countdown IDs"},
      {"blank title", with([](auto& i) { i.title = "\u3000"; }), "Invalid task/title name"},
      {"title before dates", with([](auto& i) {
         // Title and start date are both wrong, and the title is the one reported. The main
         // countdown in the settings does it the other way round, with dates before the title.
         i.title = "";
         i.start_date = "x";
       }),
       "Invalid task/title name"},
      {"bad start date", with([](auto& i) { i.start_date = "2026-02-30"; }),
       "Invalid calendar date"},
      {"bad end date", with([](auto& i) { i.end_date = "2026-2-01"; }), "Invalid calendar date"},
      {"end before start", with([](auto& i) { i.end_date = "2025-12-31"; }),
       "End date precedes start date"},
      {"end on start", with([](auto& i) { i.end_date = i.start_date; }), kPasses},
  };
  for (const Case& c : cases) {
    // A copy again, because a passing list has its titles trimmed in place and the table is const.
    Items items = c.items;
    EXPECT_EQ(outcome(v::countdowns(items)), c.expected) << c.label;
  }
}

TEST(Validation, CountdownTitlesAreStoredTrimmed) {
  std::vector<c::ExtraCountdown> items = {countdown("a"), countdown("b")};
  items[0].title = "  Launch\u00A0";
  items[1].title = "\tTrip ";
  // Stops the test on failure, since the values read below mean nothing unless the whole list was
  // accepted. U+00A0, the no-break space, counts as a blank here.
  ASSERT_EQ(outcome(v::countdowns(items)), kPasses);
  EXPECT_EQ(items[0].title, "Launch");
  EXPECT_EQ(items[1].title, "Trip");
}

std::vector<std::string> numbered(std::size_t count) {
  std::vector<std::string> out;
  // Gives "Step 0", "Step 1" and so on. The names are distinct and need no trimming, so a list of
  // these can go over a size limit without also breaking the duplicate rule.
  for (std::size_t i = 0; i < count; ++i) out.push_back("Step " + std::to_string(i));
  return out;
}

TEST(Validation, SubtaskRulesApplyInOrderToEachTask) {
  // The map is handed to the function directly, outside the record that would hold it.
  struct Case {
    std::string label;
    c::SubtaskMap map;
    std::string expected;
  };
  const std::string long_task = repeat("t", 58);  // 58 + 3 for " › " leaves 59 for a subtask
  // Within one task the order is names, count, duplicates, then the joined length, and a task is
  // finished before the next one starts. The joined length is that of the task, the separator and
  // the subtask together: 58 + 3 + 59 = 120 passes, and a subtask of 60 gives 121 and fails.
  // Thirty emoji are 60 units, so they give 121 too. The task is measured after trimming, which is
  // why blanks around it cost nothing.
  const std::vector<Case> cases = {
      {"empty map", {}, kPasses},
      {"empty list", {{"Read", {}}}, kPasses},
      {"30 subtasks", {{"Read", numbered(30)}}, kPasses},
      {"31 subtasks", {{"Read", numbered(31)}}, "At most 30 subtasks per task"},
      {"blank task", {{" ", {"a"}}}, "Invalid task/title name"},
      {"task of 121", {{repeat("t", 121), {}}}, "Invalid task/title name"},
      {"blank subtask is named before counting",
       [] {
         // Has 31 entries, one over the limit, and the last one is blank. The name error is
         // expected, so the names of the entire list are checked before its size is.
         auto list = numbered(31);
         list.back() = " ";
         return c::SubtaskMap{{"Read", list}};
       }(),
       "Invalid task/title name"},
      {"duplicates after trimming", {{"Read", {"a", " a"}}}, "Duplicate subtasks"},
      {"subtasks differing in case", {{"Read", {"a", "A"}}}, kPasses},
      {"31 duplicates report the count",
       {{"Read", std::vector<std::string>(31, "a")}},
       "At most 30 subtasks per task"},
      {"task and subtask of 120", {{long_task, {repeat("s", 59)}}}, kPasses},
      {"task and subtask of 121",
       {{long_task, {"ok", repeat("s", 60)}}},
       "Task and subtask together must be 120 characters or fewer"},
      {"emoji count twice",
       {{long_task, {repeat(kEmoji, 30)}}},
       "Task and subtask together must be 120 characters or fewer"},
      {"blanks around the task do not count",
       {{"  " + long_task + "  ", {repeat("s", 59)}}},
       kPasses},
      {"duplicates before the combined length",
       {{long_task, {repeat("s", 60), repeat("s", 60)}}},
       "Duplicate subtasks"},
      {"earlier task fails first", {{"A", {"x", "x"}}, {"B", numbered(31)}}, "Duplicate subtasks"},
  };
  for (const Case& c : cases) {
    // The loop variable hides the namespace alias of the same name, yet c::SubtaskMap still
    // compiles: before a double colon, C++ looks up only namespaces, types and templates. The copy
    // is needed because the map is rebuilt in place.
    c::SubtaskMap map = c.map;
    EXPECT_EQ(outcome(v::subtasks(map)), c.expected) << c.label;
  }
}

TEST(Validation, SubtaskMapIsRebuiltUnderTrimmedTaskNamesWithTheLaterKeyWinning) {
  // " Read" sorts before "Read", so the list filed under "Read" is the one kept.
  c::SubtaskMap map = {
      {" Read", {"From blank key"}},
      {"Read", {" Notes ", "Summary\t"}},
      {"Walk\u3000", {"Park"}},
  };
  ASSERT_EQ(outcome(v::subtasks(map)), kPasses);
  // Two keys collapse into one here. The lists are not joined: "From blank key" is gone, and the
  // later entry's list replaces it whole. Subtasks are trimmed as well as the keys.
  const c::SubtaskMap expected = {
      {"Read", {"Notes", "Summary"}},
      {"Walk", {"Park"}},
  };
  EXPECT_EQ(map, expected);
}

// ---- SleepData ------------------------------------------------------------------------------

TEST(Validation, SleepDataChecksWakesThenBedsThenPlan) {
  c::SleepData base;
  // Minutes are counted from midnight, so 1439 is 23:59 and the last one allowed; with the bed
  // time of 0 below, the valid base already covers both ends of the range.
  base.wakes = {{"2026-01-01", 420}, {"2026-01-02", 1439}};
  base.beds = {{"2026-01-01", 0}};
  base.plan = c::SleepPlan{"2026-01-01", 420, 1380};

  using R = c::SleepData;
  // The value 1440, one past the last minute of a day, is refused for wakes, beds and both plan
  // fields. The plan has its own message for minutes, which lets the rows tell a bad plan from a
  // bad entry in the maps.
  expect_outcomes<R>(
      base,
      {
          {"valid", [](R&) {}, kPasses},
          {"no plan", [](R& s) { s.plan.reset(); }, kPasses},
          {"wake key", [](R& s) { s.wakes["2026-02-30"] = 1; }, "Invalid calendar date"},
          {"wake minute", [](R& s) { s.wakes["2026-01-03"] = 1440; }, "Invalid minutes of day"},
          {"bed key", [](R& s) { s.beds["26-01-01"] = 1; }, "Invalid calendar date"},
          {"bed minute", [](R& s) { s.beds["2026-01-03"] = 1440; }, "Invalid minutes of day"},
          {"wakes before beds",
           [](R& s) {
             // The wake has a valid date and a bad minute, the bed a bad date and a valid minute.
             // The two faults give different messages, so the minutes message can only have come
             // from the wake.
             s.wakes["2026-01-03"] = 5000;
             s.beds["bad"] = 1;
           },
           "Invalid minutes of day"},
          {"keys in ascending order",
           [](R& s) {
             // "2025-12-31" sorts ahead of "2026-99-99", so its bad minute is found before the
             // other's bad date. This depends on walking the map in key order.
             s.wakes["2025-12-31"] = 5000;
             s.wakes["2026-99-99"] = 1;
           },
           "Invalid minutes of day"},
          {"plan start", [](R& s) { s.plan->start = ""; }, "Invalid calendar date"},
          {"plan wake", [](R& s) { s.plan->wake = 1440; }, "Invalid plan minutes"},
          {"plan bed", [](R& s) { s.plan->bed = 1440; }, "Invalid plan minutes"},
          {"plan start before minutes",
           [](R& s) {
             // The start date is looked at before the plan's minutes. Were the order reversed, the
             // message would be the one about plan minutes.
             s.plan->start = "x";
             s.plan->bed = 5000;
           },
           "Invalid calendar date"},
          {"beds before plan",
           [](R& s) {
             // The date message would appear if the plan came first; the minutes message shows
             // that the beds are finished before the plan is opened.
             s.beds["2026-01-03"] = 5000;
             s.plan->start = "x";
           },
           "Invalid minutes of day"},
      });
}

// ---- SpacesFile -----------------------------------------------------------------------------

c::Space make_space(std::string id, std::string log_id) {
  // A space that passes as it stands. Only the id and the log id are parameters, because those are
  // the two values that must differ between the spaces of one file.
  c::Space space;
  space.id = std::move(id);
  space.name = "Work";
  space.color = "#39d353";
  space.habits.title = "Work tasks";
  space.habits.log_id = std::move(log_id);
  space.habits.start_date = "2026-01-01";
  space.habits.tasks = {"Plan", "Review"};
  // Equal to the number of tasks, the highest value allowed. A row that leaves fewer than two
  // tasks therefore breaks this rule as well, and one that raises it to 3 breaks nothing else.
  space.habits.day_complete_min = 2;
  return space;
}

c::SpacesFile make_spaces() {
  c::SpacesFile file = c::SpacesFile::defaults();
  // Two spaces, so that the rules about shared ids and log ids have something to compare and rows
  // can show which space is checked first.
  file.spaces = {make_space("work", "Work"), make_space("home", "Home")};
  // The link points at a space and a task that exist above, though the validator does not ask for
  // that, as the rows for unknown spaces show.
  file.focus = {{"1767225600000", {"work", "Plan"}}};
  return file;
}

TEST(Validation, SpacesFileReportsEveryRuleInOrder) {
  using R = c::SpacesFile;
  const auto second = [](std::function<void(c::Space&)> change) {
    // Turns a change to one space into a change to the file, aimed at the second space. The first
    // one stays valid, so it is checked and passed before the fault is met, and a copied id or log
    // id has an earlier one to clash with. The change is captured by value because the returned
    // lambda outlives the parameter.
    return [change](R& f) { change(f.spaces[1]); };
  };
  // The limits here are tighter than for the main list in the settings: a log id may have 60 bytes
  // and a space 50 tasks, while the settings rows accept a log id of 200 letters and 80 tasks. A
  // 51st task is reported with the same message as an empty list. Log ids are compared with case,
  // so "Work" and "work" may both exist, and a task may also stand among the archived ones.
  expect_outcomes<R>(
      make_spaces(),
      {
          {"valid", [](R&) {}, kPasses},
          {"defaults", [](R& f) { f = R::defaults(); }, kPasses},
          {"version before everything",
           [](R& f) {
             // The version is tested before anything else, so a file of another version gets this
             // message however much of its content breaks the rules.
             f.version = 2;
             f.main.name = "";
             f.spaces.clear();
           },
           "Unknown spaces file version"},
          {"main name", [](R& f) { f.main.name = " "; }, "Invalid task/title name"},
          {"main colour", [](R& f) { f.main.color = "#fff"; }, "Invalid colour"},
          {"main subtasks",
           [](R& f) {
             f.main.subtasks = {{"Read", numbered(31)}};
           },
           "At most 30 subtasks per task"},
          {"main list before the space count",
           [](R& f) {
             f.main.color = "blue";
             // Growing to 13 adds eleven default-made spaces, alike down to their ids, so there
             // are faults beyond the count. The main list's colour is still reported first, and
             // the next row shows that without it the count comes before the ids.
             f.spaces.resize(13);
           },
           "Invalid colour"},
          {"thirteen spaces before their ids", [](R& f) { f.spaces.resize(13); },
           "At most 12 spaces"},
          {"twelve spaces",
           [](R& f) {
             // The focus link from the base still names "work", a space that this row removes. The
             // file passes all the same, because links are checked for form and not for a matching
             // space.
             f.spaces.clear();
             for (int i = 0; i < 12; ++i) {
               f.spaces.push_back(make_space("s" + std::to_string(i), "L" + std::to_string(i)));
             }
           },
           kPasses},
          {"space id", second([](auto& s) { s.id = "Home"; }), "Invalid space ID"},
          {"duplicate space id", second([](auto& s) { s.id = "work"; }), "Duplicate space IDs"},
          {"space name", second([](auto& s) { s.name = repeat("n", 121); }),
           "Invalid task/title name"},
          {"space colour", second([](auto& s) { s.color = "#12345g"; }), "Invalid colour"},
          {"habit title", second([](auto& s) { s.habits.title = "\t"; }),
           "Invalid task/title name"},
          {"log id of 60 bytes", second([](auto& s) { s.habits.log_id = repeat("L", 60); }),
           kPasses},
          {"log id of 61 bytes", second([](auto& s) { s.habits.log_id = repeat("L", 61); }),
           "Invalid log ID"},
          {"log id with a hyphen", second([](auto& s) { s.habits.log_id = "Home-1"; }),
           "Invalid log ID"},
          {"empty log id", second([](auto& s) { s.habits.log_id = ""; }), "Invalid log ID"},
          {"shared log id", second([](auto& s) { s.habits.log_id = "Work"; }),
           "Two spaces share a log ID"},
          {"log ids differing in case", second([](auto& s) { s.habits.log_id = "work"; }), kPasses},
          {"start date", second([](auto& s) { s.habits.start_date = ""; }),
           "Invalid calendar date"},
          {"end date", second([](auto& s) { s.habits.end_date = "2026-02-29"; }),
           "Invalid calendar date"},
          {"end before start", second([](auto& s) { s.habits.end_date = "2025-12-31"; }),
           "End date precedes start date"},
          {"end on start", second([](auto& s) { s.habits.end_date = "2026-01-01"; }), kPasses},
          {"task name", second([](auto& s) { s.habits.tasks.push_back(" "); }),
           "Invalid task/title name"},
          {"archived task name", second([](auto& s) {
             // A good entry ahead of the bad one, so a check of just the first archived name would
             // not be enough.
             s.habits.archived_tasks = {"Old", ""};
           }),
           "Invalid task/title name"},
          {"names before the task count", second([](auto& s) {
             // The active list is cleared too, which breaks the rule on tasks. The name message
             // shows that active and archived names are both checked before the tasks are counted.
             s.habits.archived_tasks = {""};
             s.habits.tasks.clear();
           }),
           "Invalid task/title name"},
          {"no tasks", second([](auto& s) {
             // The minimum of 0 is itself invalid, as a later row shows. The message about the
             // tasks tells that the list is judged before the minimum that depends on its size.
             s.habits.tasks.clear();
             s.habits.day_complete_min = 0;
           }),
           "Empty or duplicate tasks"},
          {"50 tasks", second([](auto& s) { s.habits.tasks = numbered(50); }), kPasses},
          {"51 tasks", second([](auto& s) { s.habits.tasks = numbered(51); }),
           "Empty or duplicate tasks"},
          {"duplicate after trimming", second([](auto& s) {
             // The names differ as given and become equal once trimmed, so duplicates have to be
             // sought in the trimmed list.
             s.habits.tasks = {"Plan", "Plan "};
           }),
           "Empty or duplicate tasks"},
          {"task also archived", second([](auto& s) { s.habits.archived_tasks = {"Plan"}; }),
           kPasses},
          {"completion minimum 0", second([](auto& s) { s.habits.day_complete_min = 0; }),
           "Completion minimum exceeds task count"},
          {"completion minimum above tasks", second([](auto& s) { s.habits.day_complete_min = 3; }),
           "Completion minimum exceeds task count"},
          {"space subtasks", second([](auto& s) {
             s.subtasks = {{"Plan", {"a", "a"}}};
           }),
           "Duplicate subtasks"},
          {"space countdowns", second([](auto& s) {
             s.countdowns = {countdown("a"), countdown("a")};
           }),
           "Duplicate countdown IDs"},
          {"subtasks before countdowns", second([](auto& s) {
             s.subtasks = {{" ", {}}};
             // Thirteen copies of one countdown break both the size and the duplicate rule, but
             // the blank task name in the subtasks is met first.
             s.countdowns = std::vector<c::ExtraCountdown>(13, countdown("a"));
           }),
           "Invalid task/title name"},
          {"first space before second",
           [](R& f) {
             // A space is checked to its end before the next begins: the minimum, a late rule in
             // the first space, wins over the empty id, the first rule to fail in the second.
             f.spaces[0].habits.day_complete_min = 9;
             f.spaces[1].id = "";
           },
           "Completion minimum exceeds task count"},
          {"spaces before focus links",
           [](R& f) {
             // The key "00" is invalid because of its leading zero, but the links wait until the
             // spaces have been checked.
             f.spaces[1].color = "";
             f.focus["00"] = {"work", {}};
           },
           "Invalid colour"},
      });
}

TEST(Validation, FocusLinkKeysAreDecimalWithoutLeadingZeros) {
  struct Case {
    std::string key;
    bool valid;
  };
  // A lone "0" is allowed, and otherwise the first digit may not be zero. Thus one number has just
  // one spelling, and two different keys cannot stand for the same session. Signs, blanks and
  // decimal points are refused, not skipped.
  const std::vector<Case> cases = {
      {"0", true},    {"7", true},    {"1767225600000", true}, {"10", true},   {"00", false},
      {"-1", false},  {"", false},    {"0123", false},         {"12a", false}, {" 12", false},
      {"+12", false}, {"1.5", false},
  };
  for (const Case& c : cases) {
    c::SpacesFile file = make_spaces();
    // Replaces the links of the base with a single one, so the verdict depends on the key under
    // test alone. The empty braces leave out the task, which is allowed.
    file.focus = {{c.key, {"work", {}}}};
    EXPECT_EQ(outcome(v::validate(file)), c.valid ? kPasses : "Invalid focus session key")
        << '"' << c.key << '"';
  }
}

TEST(Validation, FocusLinksNeedAWellFormedSpaceIdAndAValidTask) {
  using R = c::SpacesFile;
  expect_outcomes<R>(make_spaces(), {
                                        {"unknown but well-formed space",
                                         [](R& f) {
                                           // No space has this id, and the link is still valid.
                                           // The validator looks at the spelling of the id only,
                                           // so code that follows a link has to cope with a space
                                           // that is not there.
                                           f.focus["5"] = {"gone-space", {}};
                                         },
                                         kPasses},
                                        {"malformed space",
                                         [](R& f) {
                                           f.focus["5"] = {"Gone", {}};
                                         },
                                         "Invalid space ID"},
                                        {"empty space",
                                         [](R& f) {
                                           f.focus["5"] = {"", {}};
                                         },
                                         "Invalid space ID"},
                                        {"blank task",
                                         [](R& f) {
                                           // A task that is given must be a valid name. Leaving it
                                           // out, as the rows above do with empty braces, is a
                                           // different case from giving a blank one.
                                           f.focus["5"] = {"work", " "};
                                         },
                                         "Invalid task/title name"},
                                        {"key before space",
                                         [](R& f) {
                                           // Key and space id are both bad; the key is reported.
                                           f.focus["05"] = {"", {}};
                                         },
                                         "Invalid focus session key"},
                                        {"space before task",
                                         [](R& f) {
                                           // The task here is an empty text and not a missing
                                           // task, so it would fail on its own. The space id is
                                           // judged first.
                                           f.focus["5"] = {"", ""};
                                         },
                                         "Invalid space ID"},
                                        {"links in ascending key order",
                                         [](R& f) {
                                           // Link "2" has a bad task and link "3" a bad space id.
                                           // The task message shows that "2" is checked to its end
                                           // before "3" is looked at.
                                           f.focus["2"] = {"work", ""};
                                           f.focus["3"] = {"X", {}};
                                         },
                                         "Invalid task/title name"},
                                    });
}

TEST(Validation, SpacesFileStoresEveryNameTrimmed) {
  c::SpacesFile file = make_spaces();
  file.main.name = " Personal ";
  file.main.subtasks = {{"Read ", {" Notes"}}};
  // A reference into the vector, used again after validation. It stays good because names are
  // trimmed where they stand; a validator that rebuilt the list of spaces would leave it dangling.
  c::Space& space = file.spaces[0];
  space.name = "\u3000Work";
  space.habits.title = "Work tasks\n";
  space.habits.tasks = {" Plan", "Review "};
  space.habits.archived_tasks = {" Old "};
  space.subtasks = {{" Plan", {"Draft "}}};
  space.countdowns = {countdown("launch")};
  space.countdowns[0].title = " Launch ";
  // The task in a link is trimmed like the task list, so that " Plan " here and " Plan" there
  // still end up as the same text.
  file.focus = {{"1", {"work", " Plan "}}};

  // The record passes only if trimming happens before the rules are applied, and the reads below
  // make sense only after a pass.
  ASSERT_EQ(outcome(v::validate(file)), kPasses);
  EXPECT_EQ(file.main.name, "Personal");
  EXPECT_EQ(file.main.subtasks, (c::SubtaskMap{{"Read", {"Notes"}}}));
  EXPECT_EQ(space.name, "Work");
  EXPECT_EQ(space.habits.title, "Work tasks");
  EXPECT_EQ(space.habits.tasks, (std::vector<std::string>{"Plan", "Review"}));
  EXPECT_EQ(space.habits.archived_tasks, std::vector<std::string>{"Old"});
  // The key is trimmed along with the entries, so the subtasks are filed under the same name as
  // the trimmed task above.
  EXPECT_EQ(space.subtasks, (c::SubtaskMap{{"Plan", {"Draft"}}}));
  EXPECT_EQ(space.countdowns[0].title, "Launch");
  EXPECT_EQ(file.focus.at("1").task, "Plan");
}

// ---- DailyLogFile ---------------------------------------------------------------------------

TEST(Validation, DailyLogListFormNeedsOnlyValidDates) {
  // The log is one record with two possible forms, held in a variant. This one is a plain list of
  // dates without tasks, and the dates need not be in ascending order.
  c::DailyLogFile log{std::vector<std::string>{"2026-01-01", "2024-02-29"}};
  EXPECT_EQ(outcome(v::validate(log)), kPasses);

  // The bad date comes second, after a good one, so the whole list has to be walked. 2023 is not a
  // leap year.
  c::DailyLogFile bad{std::vector<std::string>{"2026-01-01", "2023-02-29", ""}};
  EXPECT_EQ(outcome(v::validate(bad)), "Invalid calendar date");

  c::DailyLogFile empty{std::vector<std::string>{}};
  EXPECT_EQ(outcome(v::validate(empty)), kPasses);
}

TEST(Validation, DailyLogMapFormChecksDatesAndStoresTaskKeysTrimmed) {
  // The second date has no tasks and passes. The key with U+203A inside is kept whole: only blanks
  // at its ends are trimmed, not those around the mark.
  c::DailyLogFile log{c::DailyLog{
      {"2026-01-01", {" Read ", "Read \u203A Notes\t"}},
      {"2026-01-02", {}},
  }};
  ASSERT_EQ(outcome(v::validate(log)), kPasses);
  // std::get throws if the variant holds the other form, so this line also checks that validation
  // keeps the map form and does not turn it into a list.
  const auto& map = std::get<c::DailyLog>(log.form);
  EXPECT_EQ(map.at("2026-01-01"), (std::vector<std::string>{"Read", "Read \u203A Notes"}));

  using R = c::DailyLogFile;
  const R base{c::DailyLog{{"2026-01-01", {"Read"}}}};
  // The return type is spelled out because plain deduction would drop the reference. The lambda
  // would then return a copy of the map, the rows would change that copy, and the record would
  // stay valid.
  const auto map_of = [](R& r) -> c::DailyLog& { return std::get<c::DailyLog>(r.form); };
  expect_outcomes<R>(
      base, {
                {"bad date key", [&](R& r) { map_of(r)["2026-1-01"] = {"Read"}; },
                 "Invalid calendar date"},
                {"blank task key",
                 [&](R& r) {
                   // A good task comes first and U+2003, an em space, second, so the entries after
                   // the first are checked too.
                   map_of(r)["2026-01-02"] = {"Read", "\u2003"};
                 },
                 "Invalid task/title name"},
                {"task key of 121", [&](R& r) { map_of(r)["2026-01-02"] = {repeat("x", 121)}; },
                 "Invalid task/title name"},
                {"date checked before its tasks", [&](R& r) { map_of(r)["2026-02-30"] = {" "}; },
                 "Invalid calendar date"},
                {"earlier date's tasks first",
                 [&](R& r) {
                   // This date sorts ahead of the base's only date, and the other one after it.
                   // Its empty task is therefore reported before the impossible month 99 is
                   // reached.
                   map_of(r)["2025-12-31"] = {""};
                   map_of(r)["2026-99-01"] = {"Read"};
                 },
                 "Invalid task/title name"},
            });
}

// ---- Settings -------------------------------------------------------------------------------

TEST(Validation, SettingsDefaultsPass) {
  c::Settings settings = c::Settings::defaults();
  EXPECT_EQ(outcome(v::validate(settings)), kPasses);
  // Passing is not enough: the defaults have to come through unchanged, so none of their names may
  // carry blanks that trimming would remove.
  EXPECT_EQ(settings, c::Settings::defaults());
}

TEST(Validation, SettingsReportEveryRuleWithItsMessage) {
  using R = c::Settings;
  // Comparisons with NaN are false, so a test that looks for values below the minimum or above the
  // maximum would let it pass. The rows using it need a check that accepts just what lies inside
  // the range.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const std::string minutes = "Minutes must be 1\u2013240";
  // The rows follow the order of the sections. Average days of 4294967297 is 2^32 + 1, which would
  // read as 1 and pass if it were cut to 32 bits before the check. The default habit list has four
  // tasks, so a completion minimum of 4 passes and 5 fails. The target bed time may be empty but
  // the target wake time may not.
  expect_outcomes<R>(
      R::defaults(),
      {
          // schema
          {"schema version 2 however wrong the rest is",
           [](R& s) {
             // The countdown, habits and appearance are broken too, and the version alone is
             // reported.
             s.schema_version = 2;
             s.countdown.start_date = "";
             s.habits.tasks.clear();
             s.appearance.rows = 0;
           },
           "Unknown settings schema version"},
          {"schema version 0", [](R& s) { s.schema_version = 0; },
           "Unknown settings schema version"},
          // countdown
          {"countdown start", [](R& s) { s.countdown.start_date = "2026-10-32"; },
           "Invalid calendar date"},
          {"countdown end", [](R& s) { s.countdown.end_date = ""; }, "Invalid calendar date"},
          {"countdown dates before title",
           [](R& s) {
             // Both dates are parsed before the title is looked at, unlike in extra countdowns,
             // where the title comes first.
             s.countdown.end_date = "x";
             s.countdown.title = "";
           },
           "Invalid calendar date"},
          {"countdown title", [](R& s) { s.countdown.title = " "; }, "Invalid task/title name"},
          {"countdown title before order",
           [](R& s) {
             // The end date is a real day but lies before the start. Comparing the two dates comes
             // after the title, so this countdown is checked in three steps: form of the dates,
             // title, order.
             s.countdown.title = "";
             s.countdown.end_date = "2020-01-01";
           },
           "Invalid task/title name"},
          {"countdown end before start", [](R& s) { s.countdown.end_date = "2026-09-30"; },
           "End date precedes start date"},
          {"countdown end on start", [](R& s) { s.countdown.end_date = s.countdown.start_date; },
           kPasses},
          // habits
          {"habit start", [](R& s) { s.habits.start_date = "2026-11-1"; }, "Invalid calendar date"},
          {"habit end date", [](R& s) { s.habits.end_date = "2027-02-29"; },
           "Invalid calendar date"},
          {"habit end before start", [](R& s) { s.habits.end_date = "2026-10-31"; },
           "End date precedes start date"},
          {"habit end on start", [](R& s) { s.habits.end_date = "2026-11-01"; }, kPasses},
          {"habit title", [](R& s) { s.habits.title = "\u3000"; }, "Invalid task/title name"},
          {"log id of 200 letters", [](R& s) { s.habits.log_id = repeat("a", 200); }, kPasses},
          {"log id with a hyphen", [](R& s) { s.habits.log_id = "Daily-Tasks"; }, "Invalid log ID"},
          {"empty log id", [](R& s) { s.habits.log_id = ""; }, "Invalid log ID"},
          {"log id with a blank", [](R& s) { s.habits.log_id = "Daily Tasks"; }, "Invalid log ID"},
          {"task name", [](R& s) { s.habits.tasks[1] = repeat("x", 121); },
           "Invalid task/title name"},
          {"archived task name", [](R& s) { s.habits.archived_tasks = {" "}; },
           "Invalid task/title name"},
          {"tasks Read and Read with a trailing blank",
           [](R& s) {
             // One trailing blank is the only difference, and trimming removes it.
             s.habits.tasks = {"Read", "Read "};
           },
           "Empty or duplicate tasks"},
          {"no tasks", [](R& s) { s.habits.tasks.clear(); }, "Empty or duplicate tasks"},
          {"many tasks", [](R& s) { s.habits.tasks = numbered(80); }, kPasses},
          {"completion minimum 0", [](R& s) { s.habits.day_complete_min = 0; },
           "Invalid completion minimum"},
          {"completion minimum 5 of 4", [](R& s) { s.habits.day_complete_min = 5; },
           "Invalid completion minimum"},
          {"completion minimum 4 of 4", [](R& s) { s.habits.day_complete_min = 4; }, kPasses},
          {"threshold 0",
           [](R& s) {
             // Thresholds run from 1 to 1440 minutes, which is one full day; 0 and 1441 lie just
             // outside.
             s.habits.focus_thresholds = {{"Read a chapter", 0}};
           },
           "Invalid focus threshold"},
          {"threshold 1441",
           [](R& s) {
             s.habits.focus_thresholds = {{"Take a walk", 1441}};
           },
           "Invalid focus threshold"},
          {"threshold 1440 for a task not in the list",
           [](R& s) {
             // A threshold may name a task that is not in the list; the key must merely be a valid
             // name.
             s.habits.focus_thresholds = {{"Anything", 1440}};
           },
           kPasses},
          {"threshold with a blank key",
           [](R& s) {
             s.habits.focus_thresholds = {{" ", 30}};
           },
           "Invalid task/title name"},
          // focus
          {"focus title", [](R& s) { s.focus.title = ""; }, "Invalid task/title name"},
          {"block minutes 241", [](R& s) { s.focus.block_minutes = 241; }, minutes},
          {"block minutes 0", [](R& s) { s.focus.block_minutes = 0; }, minutes},
          {"block minutes before presets",
           [](R& s) {
             // An empty preset list has its own message, so the minutes message shows that the
             // block length was checked first.
             s.focus.block_minutes = 0;
             s.focus.focus_options.clear();
           },
           minutes},
          {"focus options empty", [](R& s) { s.focus.focus_options.clear(); }, "Empty presets"},
          {"focus options holding 0",
           [](R& s) {
             // The bad value stands behind a good one, so each preset needs checking and not just
             // the first. Presets share the 1 to 240 range and the message of the block length.
             s.focus.focus_options = {25, 0};
           },
           minutes},
          {"break options empty", [](R& s) { s.focus.break_options.clear(); }, "Empty presets"},
          {"break options holding 241", [](R& s) { s.focus.break_options = {241}; }, minutes},
          {"long break options empty", [](R& s) { s.focus.long_break_options.clear(); },
           "Empty presets"},
          {"long break options holding 0", [](R& s) { s.focus.long_break_options = {0}; }, minutes},
          {"focus before break presets",
           [](R& s) {
             // The focus presets are checked in full, values included, before the break presets
             // are tested for being empty.
             s.focus.focus_options = {300};
             s.focus.break_options.clear();
           },
           minutes},
          // sleep
          {"sleep title", [](R& s) { s.sleep.title = "\t\n"; }, "Invalid task/title name"},
          {"awake hours 0.5", [](R& s) { s.sleep.awake_hours = 0.5; }, "Invalid awake/sleep hours"},
          {"awake hours 24", [](R& s) { s.sleep.awake_hours = 24.0; }, kPasses},
          {"awake hours 1", [](R& s) { s.sleep.awake_hours = 1.0; }, kPasses},
          {"sleep hours 24.01", [](R& s) { s.sleep.sleep_hours = 24.01; },
           "Invalid awake/sleep hours"},
          {"sleep hours not a number", [&](R& s) { s.sleep.sleep_hours = kNaN; },
           "Invalid awake/sleep hours"},
          {"awake hours infinite",
           [](R& s) { s.sleep.awake_hours = std::numeric_limits<double>::infinity(); },
           "Invalid awake/sleep hours"},
          {"target wake 8:00", [](R& s) { s.sleep.target_wake = "8:00"; }, "Invalid clock time"},
          {"target wake empty", [](R& s) { s.sleep.target_wake = ""; }, "Invalid clock time"},
          {"target bed empty", [](R& s) { s.sleep.target_bed = ""; }, kPasses},
          {"target bed set", [](R& s) { s.sleep.target_bed = "23:30"; }, kPasses},
          {"target bed 24:00", [](R& s) { s.sleep.target_bed = "24:00"; }, "Invalid clock time"},
          {"step minutes 0", [](R& s) { s.sleep.step_minutes = 0; }, minutes},
          {"average days 0", [](R& s) { s.sleep.average_days = 0; },
           "Invalid sleep phases/average"},
          {"average days 366", [](R& s) { s.sleep.average_days = 366; },
           "Invalid sleep phases/average"},
          {"average days beyond 32 bits", [](R& s) { s.sleep.average_days = 4294967297ull; },
           "Invalid sleep phases/average"},
          {"average days 365", [](R& s) { s.sleep.average_days = 365; }, kPasses},
          {"no-phone time longer than the routine",
           [](R& s) {
             // The no-phone time may not exceed the routine: 60 against 30 fails. The message is
             // shared with the average-days rule, so the label is what tells these rows apart.
             s.sleep.routine_minutes = 30;
             s.sleep.no_phone_minutes = 60;
           },
           "Invalid sleep phases/average"},
          {"routine and no-phone both 0",
           [](R& s) {
             // Equal values are allowed, and 0 is valid for both, unlike the step minutes, which
             // start at 1.
             s.sleep.routine_minutes = 0;
             s.sleep.no_phone_minutes = 0;
           },
           kPasses},
          {"routine 1440", [](R& s) { s.sleep.routine_minutes = 1440; }, kPasses},
          {"routine 1441", [](R& s) { s.sleep.routine_minutes = 1441; },
           "Invalid sleep phases/average"},
          // appearance
          {"upper-case colour", [](R& s) { s.appearance.background = "#0D1117"; }, kPasses},
          {"colour of six bytes", [](R& s) { s.appearance.background = "#0d111"; },
           "Invalid colour"},
          {"last colour checked", [](R& s) { s.appearance.yellow = "f2cc60"; }, "Invalid colour"},
          {"colours before sizes",
           [](R& s) {
             // Six rows are invalid on their own, as the next row shows, but a bad colour is found
             // first. Its last digit is a g.
             s.appearance.rows = 6;
             s.appearance.orange = "#ff9f4g";
           },
           "Invalid colour"},
          {"rows 6", [](R& s) { s.appearance.rows = 6; }, "Invalid appearance"},
          {"rows 8", [](R& s) { s.appearance.rows = 8; }, "Invalid appearance"},
          {"cell size 2.5", [](R& s) { s.appearance.cell_size = 2.5; }, "Invalid appearance"},
          {"cell size 3.0", [](R& s) { s.appearance.cell_size = 3.0; }, kPasses},
          {"cell size 30.0", [](R& s) { s.appearance.cell_size = 30.0; }, kPasses},
          {"cell size 30.5", [](R& s) { s.appearance.cell_size = 30.5; }, "Invalid appearance"},
          {"gap 10.0", [](R& s) { s.appearance.gap = 10.0; }, kPasses},
          {"gap 10.5", [](R& s) { s.appearance.gap = 10.5; }, "Invalid appearance"},
          {"radius below 0", [](R& s) { s.appearance.radius = -0.1; }, "Invalid appearance"},
          {"radius 0", [](R& s) { s.appearance.radius = 0.0; }, kPasses},
          {"empty opacity 1.01", [](R& s) { s.appearance.empty_opacity = 1.01; },
           "Invalid appearance"},
          {"done opacity 0 and 1",
           [](R& s) {
             // Opacities include both ends of 0 to 1.
             s.appearance.min_done_opacity = 0.0;
             s.appearance.future_opacity = 1.0;
           },
           kPasses},
          {"future opacity not a number", [&](R& s) { s.appearance.future_opacity = kNaN; },
           "Invalid appearance"},
          // order of the sections
          {"countdown before habits",
           [](R& s) {
             // An empty log id has a message of its own, so the name message must come from the
             // countdown. This row and the three after it each break two neighbouring sections,
             // which together fix the order countdown, habits, focus, sleep, appearance.
             s.countdown.title = "";
             s.habits.log_id = "";
           },
           "Invalid task/title name"},
          {"habits before focus",
           [](R& s) {
             s.habits.day_complete_min = 0;
             s.focus.focus_options.clear();
           },
           "Invalid completion minimum"},
          {"focus before sleep",
           [](R& s) {
             s.focus.break_options.clear();
             s.sleep.target_wake = "";
           },
           "Empty presets"},
          {"sleep before appearance",
           [](R& s) {
             s.sleep.average_days = 0;
             s.appearance.red = "";
           },
           "Invalid sleep phases/average"},
      });
}

TEST(Validation, SettingsStoreNamesTrimmedAndRekeyFocusThresholds) {
  c::Settings settings = c::Settings::defaults();
  settings.countdown.title = " Garden ";
  settings.habits.title = "\u3000Daily";
  settings.habits.tasks = {" Read", "Walk\t"};
  settings.habits.archived_tasks = {" Sketch "};
  // Matches the two tasks set above. A minimum higher than the number of tasks fails, so
  // shortening the list without setting this could make the record invalid.
  settings.habits.day_complete_min = 2;
  // " Read" sorts before "Read", so 45 is the value kept.
  settings.habits.focus_thresholds = {{" Read", 30}, {"Read", 45}, {"Walk\u00A0", 20}};
  settings.focus.title = "Focus ";
  settings.sleep.title = " Time";

  ASSERT_EQ(outcome(v::validate(settings)), kPasses);
  EXPECT_EQ(settings.countdown.title, "Garden");
  EXPECT_EQ(settings.habits.title, "Daily");
  EXPECT_EQ(settings.habits.tasks, (std::vector<std::string>{"Read", "Walk"}));
  EXPECT_EQ(settings.habits.archived_tasks, std::vector<std::string>{"Sketch"});
  // Three entries become two: the 30 under " Read" is replaced, not added to the 45, and "Walk"
  // loses its no-break space. The keys end up spelled like the trimmed tasks, so a lookup by task
  // name finds them.
  EXPECT_EQ(settings.habits.focus_thresholds,
            (c::TextMap<std::uint32_t>{{"Read", 45}, {"Walk", 20}}));
  EXPECT_EQ(settings.focus.title, "Focus");
  EXPECT_EQ(settings.sleep.title, "Time");
}

TEST(Validation, FocusThresholdsSharingATrimmedKeyAreEachChecked) {
  // The earlier entry loses its place in the map but must still hold a valid value.
  c::Settings settings = c::Settings::defaults();
  // Checking the rebuilt map would not be enough: it would hold just 45 under "Read" and pass. The
  // 0 has to be refused on the way in, before the later entry replaces it.
  settings.habits.focus_thresholds = {{" Read", 0}, {"Read", 45}};
  EXPECT_EQ(outcome(v::validate(settings)), "Invalid focus threshold");
}

// ---- Features and Preferences ---------------------------------------------------------------

TEST(Validation, FeaturesDefaultsPass) {
  c::Features features = c::Features::defaults();
  EXPECT_EQ(outcome(v::validate(features)), kPasses);
}

TEST(Validation, FeaturesReportEveryRuleWithItsMessage) {
  using R = c::Features;
  // The names are all the same, and a hundred of them pass, so the radar lists have no rule
  // against duplicates, unlike tasks and subtasks.
  const auto names = [](std::size_t count) { return std::vector<std::string>(count, "Work"); };
  // Numeric limits are tested at the last valid value and the first invalid one. Each of the three
  // radar lists is counted before its names are looked at, which the row with 101 blank calendars
  // shows. The shortcut with a NUL is built with a length of 5, because the literal alone would
  // end as the valid name "Stop".
  expect_outcomes<R>(
      R::defaults(),
      {
          {"100 calendars", [&](R& f) { f.radar.calendars = names(100); }, kPasses},
          {"101 calendars", [&](R& f) { f.radar.calendars = names(101); },
           "Radar: at most 100 calendars"},
          {"101 blank calendars, counted before names",
           [](R& f) { f.radar.calendars = std::vector<std::string>(101, " "); },
           "Radar: at most 100 calendars"},
          {"blank calendar",
           [](R& f) {
             f.radar.calendars = {"Work", "  "};
           },
           "Invalid task/title name"},
          {"calendar of 121", [](R& f) { f.radar.calendars = {repeat("c", 121)}; },
           "Invalid task/title name"},
          {"calendar names before reminder count",
           [&](R& f) {
             // The calendars are finished, names included, before the reminder lists are counted.
             // The other order would give the message about 100 reminder lists.
             f.radar.calendars = {""};
             f.radar.reminder_lists = names(101);
           },
           "Invalid task/title name"},
          {"101 reminder lists", [&](R& f) { f.radar.reminder_lists = names(101); },
           "Radar: at most 100 reminder lists"},
          {"blank reminder list", [](R& f) { f.radar.reminder_lists = {"\u3000"}; },
           "Invalid task/title name"},
          {"101 keywords", [&](R& f) { f.radar.keywords = names(101); },
           "Radar: at most 100 keywords"},
          {"blank keyword",
           [](R& f) {
             f.radar.keywords = {"exam", ""};
           },
           "Invalid task/title name"},
          {"days ahead 0", [](R& f) { f.radar.days_ahead = 0; },
           "Radar: days ahead must be 1\u2013365"},
          {"days ahead 1", [](R& f) { f.radar.days_ahead = 1; }, kPasses},
          {"days ahead 365", [](R& f) { f.radar.days_ahead = 365; }, kPasses},
          {"days ahead 366", [](R& f) { f.radar.days_ahead = 366; },
           "Radar: days ahead must be 1\u2013365"},
          {"overdue days 0", [](R& f) { f.radar.overdue_days_back = 0; }, kPasses},
          {"overdue days 90", [](R& f) { f.radar.overdue_days_back = 90; }, kPasses},
          {"overdue days 91", [](R& f) { f.radar.overdue_days_back = 91; },
           "Radar: overdue days back must be 0\u201390"},
          {"alert time 9:00", [](R& f) { f.radar.alert_time = "9:00"; },
           "Radar: alert time must be HH:MM"},
          {"alert time 24:00", [](R& f) { f.radar.alert_time = "24:00"; },
           "Radar: alert time must be HH:MM"},
          {"alert time 09:60", [](R& f) { f.radar.alert_time = "09:60"; },
           "Radar: alert time must be HH:MM"},
          {"alert time with a trailing blank", [](R& f) { f.radar.alert_time = "09:00 "; },
           "Radar: alert time must be HH:MM"},
          {"alert time empty", [](R& f) { f.radar.alert_time = ""; },
           "Radar: alert time must be HH:MM"},
          {"alert time 00:00", [](R& f) { f.radar.alert_time = "00:00"; }, kPasses},
          {"alert time 23:59", [](R& f) { f.radar.alert_time = "23:59"; }, kPasses},
          {"radar switched off is still checked",
           [](R& f) {
             // Switching a feature off does not skip its checks, so a bad value cannot lie hidden
             // until the feature is turned on.
             f.radar.enabled = false;
             f.radar.days_ahead = 0;
           },
           "Radar: days ahead must be 1\u2013365"},
          {"quiet start empty on a switched-off chime",
           [](R& f) {
             f.hourly_chime.enabled = false;
             f.hourly_chime.quiet_start = "";
           },
           "Hourly chime: quiet hours must be HH:MM"},
          {"quiet end", [](R& f) { f.hourly_chime.quiet_end = "8:00"; },
           "Hourly chime: quiet hours must be HH:MM"},
          {"check-in times both empty",
           [](R& f) {
             // An empty check-in time is allowed, while the alert time, quiet hours and active
             // hours must be set. A single blank is not empty, since times are not trimmed, and so
             // it fails.
             f.check_ins.morning_time = "";
             f.check_ins.evening_time = "";
           },
           kPasses},
          {"morning time 8:00", [](R& f) { f.check_ins.morning_time = "8:00"; },
           "Check-ins: times must be HH:MM or empty"},
          {"evening time blank", [](R& f) { f.check_ins.evening_time = " "; },
           "Check-ins: times must be HH:MM or empty"},
          {"minutes before bed 0", [](R& f) { f.streak_saver.minutes_before_bed = 0; }, kPasses},
          {"minutes before bed 720", [](R& f) { f.streak_saver.minutes_before_bed = 720; },
           kPasses},
          {"minutes before bed 721", [](R& f) { f.streak_saver.minutes_before_bed = 721; },
           "Streak saver: minutes before bed must be 0\u2013720"},
          {"long break every 1", [](R& f) { f.auto_cycle.long_break_every = 1; },
           "Auto-cycle: long break every must be 2\u201312"},
          {"long break every 13", [](R& f) { f.auto_cycle.long_break_every = 13; },
           "Auto-cycle: long break every must be 2\u201312"},
          {"long break every 2", [](R& f) { f.auto_cycle.long_break_every = 2; }, kPasses},
          {"long break every 12", [](R& f) { f.auto_cycle.long_break_every = 12; }, kPasses},
          {"shortcut of 120", [](R& f) { f.focus_shortcuts.on_start = repeat("s", 120); }, kPasses},
          {"start shortcut of 121", [](R& f) { f.focus_shortcuts.on_start = repeat("s", 121); },
           "Shortcut names can be at most 120 characters"},
          {"end shortcut with NUL",
           [](R& f) { f.focus_shortcuts.on_end = std::string("Stop\0", 5); },
           "Shortcut names can be at most 120 characters"},
          {"idle minutes 0", [](R& f) { f.away_detection.idle_minutes = 0; },
           "Away detection: idle minutes must be 1\u201360"},
          {"idle minutes 60", [](R& f) { f.away_detection.idle_minutes = 60; }, kPasses},
          {"idle minutes 61", [](R& f) { f.away_detection.idle_minutes = 61; },
           "Away detection: idle minutes must be 1\u201360"},
          {"interval 5", [](R& f) { f.movement_nudges.interval_minutes = 5; },
           "Movement nudges: interval must be 10\u2013240 minutes"},
          {"interval 241", [](R& f) { f.movement_nudges.interval_minutes = 241; },
           "Movement nudges: interval must be 10\u2013240 minutes"},
          {"interval 10", [](R& f) { f.movement_nudges.interval_minutes = 10; }, kPasses},
          {"active end 6pm", [](R& f) { f.movement_nudges.active_end = "6:00pm"; },
           "Movement nudges: active hours must be HH:MM"},
          {"active start empty", [](R& f) { f.movement_nudges.active_start = ""; },
           "Movement nudges: active hours must be HH:MM"},
          {"13 extra countdowns",
           [](R& f) {
             // Distinct, well-formed ids, so the size is the only thing wrong. The list goes
             // through the same rules and messages as the countdowns of a space.
             for (int i = 0; i < 13; ++i) {
               f.extra_countdowns.items.push_back(countdown("c" + std::to_string(i)));
             }
           },
           "At most 12 extra countdowns"},
          {"extra countdown id", [](R& f) { f.extra_countdowns.items = {countdown("a b")}; },
           "Invalid countdown ID"},
          {"extra countdown dates",
           [](R& f) {
             // The item starts on 2026-01-01, so an end a year earlier is a real date in the wrong
             // order.
             f.extra_countdowns.items = {countdown("a")};
             f.extra_countdowns.items[0].end_date = "2025-01-01";
           },
           "End date precedes start date"},
      });
}

TEST(Validation, FeaturesStopAtTheEarliestFailingStep) {
  using R = c::Features;
  // Most rows break two neighbouring steps at once and expect the message of the earlier one.
  // Linked end to end, they fix the whole order from the radar down to the extra countdowns, so
  // moving a check in the validator makes at least one row fail.
  expect_outcomes<R>(R::defaults(), {
                                        {"days ahead 0 and long break every 1",
                                         [](R& f) {
                                           f.radar.days_ahead = 0;
                                           f.auto_cycle.long_break_every = 1;
                                         },
                                         "Radar: days ahead must be 1\u2013365"},
                                        {"keyword count before days ahead",
                                         [](R& f) {
                                           // The keywords are valid names and too many by one, so
                                           // it is the count that beats the days-ahead rule.
                                           f.radar.keywords = std::vector<std::string>(101, "k");
                                           f.radar.days_ahead = 0;
                                         },
                                         "Radar: at most 100 keywords"},
                                        {"overdue days before alert time",
                                         [](R& f) {
                                           f.radar.overdue_days_back = 91;
                                           f.radar.alert_time = "";
                                         },
                                         "Radar: overdue days back must be 0\u201390"},
                                        {"alert time before quiet hours",
                                         [](R& f) {
                                           f.radar.alert_time = "";
                                           f.hourly_chime.quiet_end = "";
                                         },
                                         "Radar: alert time must be HH:MM"},
                                        {"quiet hours before check-ins",
                                         [](R& f) {
                                           f.hourly_chime.quiet_end = "";
                                           f.check_ins.morning_time = "x";
                                         },
                                         "Hourly chime: quiet hours must be HH:MM"},
                                        {"check-ins before streak saver",
                                         [](R& f) {
                                           f.check_ins.evening_time = "x";
                                           f.streak_saver.minutes_before_bed = 1000;
                                         },
                                         "Check-ins: times must be HH:MM or empty"},
                                        {"streak saver before auto-cycle",
                                         [](R& f) {
                                           f.streak_saver.minutes_before_bed = 1000;
                                           f.auto_cycle.long_break_every = 0;
                                         },
                                         "Streak saver: minutes before bed must be 0\u2013720"},
                                        {"auto-cycle before shortcuts",
                                         [](R& f) {
                                           f.auto_cycle.long_break_every = 0;
                                           f.focus_shortcuts.on_start = repeat("s", 121);
                                         },
                                         "Auto-cycle: long break every must be 2\u201312"},
                                        {"shortcuts before away detection",
                                         [](R& f) {
                                           // Uses the end shortcut, the second of the two, so both
                                           // are known to be checked before the idle minutes.
                                           f.focus_shortcuts.on_end = repeat("s", 121);
                                           f.away_detection.idle_minutes = 0;
                                         },
                                         "Shortcut names can be at most 120 characters"},
                                        {"away detection before nudges",
                                         [](R& f) {
                                           f.away_detection.idle_minutes = 0;
                                           f.movement_nudges.interval_minutes = 0;
                                         },
                                         "Away detection: idle minutes must be 1\u201360"},
                                        {"nudge interval before active hours",
                                         [](R& f) {
                                           f.movement_nudges.interval_minutes = 0;
                                           f.movement_nudges.active_start = "";
                                         },
                                         "Movement nudges: interval must be 10\u2013240 minutes"},
                                        {"active hours before extra countdowns",
                                         [](R& f) {
                                           f.movement_nudges.active_end = "";
                                           // Thirteen items are too many whatever they contain, so
                                           // the list would fail if it were reached.
                                           f.extra_countdowns.items.resize(13);
                                         },
                                         "Movement nudges: active hours must be HH:MM"},
                                    });
}

TEST(Validation, FeaturesTrimRadarNamesAndCountdownTitlesButNotShortcuts) {
  c::Features features = c::Features::defaults();
  features.radar.calendars = {" Work ", "Home"};
  features.radar.reminder_lists = {"\u3000Errands"};
  features.radar.keywords = {"exam\t"};
  // Shortcut names are kept exactly as given. The blanks also count towards their 120 characters,
  // unlike those around a calendar or task name.
  features.focus_shortcuts.on_start = "  Start focus  ";
  features.extra_countdowns.items = {countdown("trip")};
  features.extra_countdowns.items[0].title = " Trip ";

  ASSERT_EQ(outcome(v::validate(features)), kPasses);
  EXPECT_EQ(features.radar.calendars, (std::vector<std::string>{"Work", "Home"}));
  EXPECT_EQ(features.radar.reminder_lists, std::vector<std::string>{"Errands"});
  EXPECT_EQ(features.radar.keywords, std::vector<std::string>{"exam"});
  // Guards against running shortcuts through the name rule, which would trim them and refuse the
  // empty text that means none is set.
  EXPECT_EQ(features.focus_shortcuts.on_start, "  Start focus  ");
  EXPECT_EQ(features.extra_countdowns.items[0].title, "Trip");
}

c::Preferences make_preferences(std::string folder) {
  c::Preferences preferences;
  // The other fields keep their defaults, which must be valid, since rows that change nothing but
  // the folder are expected to pass.
  preferences.data_folder = std::move(folder);
  return preferences;
}

TEST(Validation, PreferencesNeedADataFolderThenValidFeatures) {
  struct Case {
    std::string label;
    c::Preferences preferences;
    std::string expected;
  };
  // Valid folder and one bad feature, a long break after every single block where the minimum is
  // 2.
  c::Preferences bad_features = make_preferences("/home/ada/Orvane");
  bad_features.features.auto_cycle.long_break_every = 1;
  // Copied before the folder is cleared, so the first record keeps its folder. With both faults
  // present, the folder is the one reported.
  c::Preferences both_bad = bad_features;
  both_bad.data_folder.clear();

  // A folder must be non-empty and hold no NUL. The length 12 covers nine bytes of path, the NUL
  // and "/x"; without it the string would end at the NUL and be a valid folder. Three blanks pass,
  // because the text is taken as given and not checked against the disk here.
  const std::vector<Case> cases = {
      {"a folder", make_preferences("/home/ada/Orvane"), kPasses},
      {"blanks are not trimmed", make_preferences("   "), kPasses},
      {"empty", make_preferences(""), "Choose a data folder"},
      {"NUL byte", make_preferences(std::string("/home/ada\0/x", 12)), "Choose a data folder"},
      {"only a NUL byte", make_preferences(std::string(1, '\0')), "Choose a data folder"},
      {"features after the folder", bad_features, "Auto-cycle: long break every must be 2\u201312"},
      {"folder before features", both_bad, "Choose a data folder"},
  };
  for (const Case& c : cases) {
    // Validation may trim names inside the features, so the const table row is copied first.
    c::Preferences preferences = c.preferences;
    EXPECT_EQ(outcome(v::validate(preferences)), c.expected) << c.label;
  }
}

TEST(Validation, PreferencesKeepTheirFolderTextAsGiven) {
  // Blanks at either end can be part of a real folder name, so trimming them could point to a
  // different folder.
  c::Preferences preferences = make_preferences("  /home/ada/Orvane ");
  preferences.features.radar.calendars = {" Work "};
  ASSERT_EQ(outcome(v::validate(preferences)), kPasses);
  EXPECT_EQ(preferences.data_folder, "  /home/ada/Orvane ");
  // The features inside are still trimmed, so leaving the folder alone is a rule for that field
  // and not for the whole record.
  EXPECT_EQ(preferences.features.radar.calendars, std::vector<std::string>{"Work"});
}

}  // namespace
