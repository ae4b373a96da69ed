/*
 * Runs task_items over a calendar holding one VTODO and checks whether the task becomes a radar
 * item, and at which instant. Each case gives the task's own lines and the expected due time; the
 * test wraps those lines in a complete VTODO, adds a zone definition and reads the result through
 * a window around 10 March 2026. The process zone must be set before LocalZone is built and before
 * the expected instants are worked out, since both follow local time.
 */
#include <gtest/gtest.h>

#include <functional>

#include "features/radar/eds/task_items.hpp"
#include "ical_fixture.hpp"

namespace orvane::features::radar::eds {
namespace {

using testing::Calendar;
using testing::day_ms;
using testing::local_ms;
using testing::utc_ms;
using testing::ZoneScope;

struct TaskCase {
  const char* name;
  std::string lines;                            // the VTODO's own lines
  // A function rather than a value: cases are built when the suite is registered, before ZoneScope
  // sets the zone that local times are reckoned in.
  std::function<std::optional<std::int64_t>()> due;  // none: no item
  bool all_day = false;
};

std::string todo(const std::string& lines) {
  return "BEGIN:VTODO\r\nUID:t1\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Pay\r\n" + lines +
         "END:VTODO\r\n";
}

using Due = std::optional<std::int64_t>;

class TaskItems : public ::testing::TestWithParam<TaskCase> {};

TEST_P(TaskItems, Select) {
  // Local time runs 5 h 47 min 30 s ahead of UTC, so 17:00 local is 11:12:30 UTC and a mix-up of
  // local and UTC readings shows as a wrong instant.
  const ZoneScope tz("ORV-05:47:30");
  native::Query query;
  query.today_start = day_ms(2026, 3, 10);
  query.window_end = day_ms(2026, 3, 17);
  // Both edges are inclusive: a task due on 3 March is kept and one due 2 March 23:59:59 is
  // dropped, while midnight of 17 March is kept and one second later is dropped.
  query.overdue_start = day_ms(2026, 3, 3);
  const std::string plus3 =
      "BEGIN:VTIMEZONE\r\nTZID:Custom/Plus3\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
      "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  Calendar calendar(plus3 + todo(GetParam().lines));
  const LocalZone local(query.overdue_start, query.window_end);
  Zones zones(local.get(), calendar.fetch());
  const auto items = task_items(calendar.components(), {"list-1", "Chores", ""}, query, zones);
  const Due want = GetParam().due();
  if (!want) {
    EXPECT_TRUE(items.empty());
    return;
  }
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].date, *want);
  EXPECT_EQ(items[0].end, std::nullopt);
  EXPECT_EQ(items[0].all_day, GetParam().all_day);
  EXPECT_EQ(items[0].kind, Kind::reminder);
  EXPECT_EQ(items[0].title, "Pay");
  EXPECT_EQ(items[0].source, "Chores");
  EXPECT_EQ(items[0].id, "list-1/t1:" + std::to_string(*want));
}

// The daily rule would give several days between 11 and 17 March, yet only the task's own due time
// counts; a start with a duration gives no due time at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskItems,
    ::testing::Values(
        TaskCase{"OpenTimedFloating", "DUE:20260312T170000\r\n",
                 [] { return Due(local_ms(2026, 3, 12, 17)); }},
        TaskCase{"OpenUtc", "DUE:20260312T170000Z\r\n",
                 [] { return Due(utc_ms(2026, 3, 12, 17)); }},
        TaskCase{"CalendarsOwnZone", "DUE;TZID=Custom/Plus3:20260312T170000\r\n",
                 [] { return Due(utc_ms(2026, 3, 12, 14)); }},
        TaskCase{"UnknownZoneIsLocal", "DUE;TZID=Nowhere/Special:20260312T170000\r\n",
                 [] { return Due(local_ms(2026, 3, 12, 17)); }},
        TaskCase{"DateDueIsAllDay", "DUE;VALUE=DATE:20260312\r\n",
                 [] { return Due(day_ms(2026, 3, 12)); }, true},
        TaskCase{"NeedsActionStatusIsOpen", "DUE:20260312T170000\r\nSTATUS:NEEDS-ACTION\r\n",
                 [] { return Due(local_ms(2026, 3, 12, 17)); }},
        TaskCase{"CompletedStatus", "DUE:20260312T170000\r\nSTATUS:COMPLETED\r\n",
                 [] { return Due(); }},
        TaskCase{"CompletedTime", "DUE:20260312T170000\r\nCOMPLETED:20260311T100000Z\r\n",
                 [] { return Due(); }},
        TaskCase{"Cancelled", "DUE:20260312T170000\r\nSTATUS:CANCELLED\r\n",
                 [] { return Due(); }},
        TaskCase{"NoDue", "DTSTART:20260312T170000\r\nDURATION:PT1H\r\n", [] { return Due(); }},
        TaskCase{"OverdueWithinBound", "DUE;VALUE=DATE:20260303\r\n",
                 [] { return Due(day_ms(2026, 3, 3)); }, true},
        TaskCase{"OverdueBeyondBound", "DUE:20260302T235959\r\n", [] { return Due(); }},
        TaskCase{"DueAtWindowEndKept", "DUE:20260317T000000\r\n",
                 [] { return Due(local_ms(2026, 3, 17)); }},
        TaskCase{"DueAfterWindowEnd", "DUE:20260317T000001\r\n", [] { return Due(); }},
        TaskCase{"RepeatingTaskIsOneItemAtItsDue",
                 "DTSTART:20260301T090000\r\nDUE:20260311T090000\r\nRRULE:FREQ=DAILY\r\n",
                 [] { return Due(local_ms(2026, 3, 11, 9)); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::features::radar::eds
