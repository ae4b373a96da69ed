/*
 * Checks how event_items turns calendar components into dated items within a window. Each row of
 * cases() pairs VEVENT text with a zone, a date for today and the items expected; Expand parses
 * the text, builds a seven-day window in that zone and compares the sorted result with the row.
 * The window and the expected local times both depend on the process zone, so the ZoneScope has to
 * come before them. Two further tests check the item's text fields and a cancelled expansion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "features/radar/eds/occurrences.hpp"
#include "ical_fixture.hpp"

namespace orvane::features::radar::eds {
namespace {

using testing::Calendar;
using testing::day_ms;
using testing::local_ms;
using testing::utc_ms;
using testing::ZoneScope;

struct Want {
  std::int64_t date;
  // An all-day item ends one second before the day after its last one starts: DTEND 20260311 gives
  // day_ms(2026, 3, 11) - 1000. That second decides an edge case: an all-day event with DTEND
  // 20260310 has ended before today and is left out, while a timed one ending at 00:00 on the 10th
  // is kept.
  std::int64_t end;
  bool all_day = false;
};

struct Case {
  const char* name;
  const char* tz;
  const char* body;                        // VEVENTs (and VTIMEZONEs)
  // A function, not a list, because cases() runs while no row's zone is set; local instants can be
  // worked out only once Expand has set tz.
  std::function<std::vector<Want>()> want;  // in date order; run under `tz`
  int today[3] = {2026, 3, 10};             // today_start's date; the window is 7 days
};

// The lines are whole properties, each closed with CRLF. Two events with the default uid belong
// together: a second one with a RECURRENCE-ID replaces that occurrence of the first. Unrelated
// events need different uids.
std::string event(const std::string& lines, const char* uid = "e1") {
  return "BEGIN:VEVENT\r\nUID:" + std::string(uid) + "\r\nDTSTAMP:20260101T000000Z\r\n" +
         "SUMMARY:Thing\r\n" + lines + "END:VEVENT\r\n";
}

std::vector<Case> cases() {
  static const std::string plus3 =
      "BEGIN:VTIMEZONE\r\nTZID:Custom/Plus3\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
      "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  // Ten occurrences, 8 to 17 March: the series starts before today and runs past the window, which
  // takes the seven from the 10th to the 16th.
  static const std::string daily =
      "DTSTART:20260308T090000\r\nDTEND:20260308T093000\r\nRRULE:FREQ=DAILY;COUNT=10\r\n";
  static std::vector<std::string> texts;  // keeps every body alive for the table
  // The rows below pick their body by position, so a new body belongs at the end, or the indices
  // after it must move along.
  texts = {
      event("DTSTART:20260311T090000\r\nDTEND:20260311T100000\r\n"),
      event("DTSTART:20260301T080000\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY;COUNT=30\r\n"
            "EXDATE:20260312T080000\r\n"),
      event("DTSTART:20260302T120000Z\r\nDTEND:20260302T130000Z\r\nRRULE:FREQ=WEEKLY\r\n"),
      event(daily) + event("RECURRENCE-ID:20260312T090000\r\nDTSTART:20260312T150000\r\n"
                           "DTEND:20260312T160000\r\n"),
      event(daily) + event("RECURRENCE-ID:20260313T090000\r\nDTSTART:20260313T090000\r\n"
                           "DTEND:20260313T093000\r\nSTATUS:CANCELLED\r\n"),
      event(daily) + event("RECURRENCE-ID:20260314T090000\r\nDTSTART:20260320T090000\r\n"
                           "DTEND:20260320T093000\r\n"),
      event("DTSTART;VALUE=DATE:20260312\r\n"),
      event("DTSTART;VALUE=DATE:20260308\r\nDTEND;VALUE=DATE:20260311\r\n"),
      event("DTSTART;VALUE=DATE:20260308\r\nDTEND;VALUE=DATE:20260310\r\n"),
      event("DTSTART:20260317T000000\r\n", "a") + event("DTSTART:20260316T235959\r\n", "b"),
      event("DTSTART:20260309T220000\r\nDTEND:20260309T235959\r\n", "a") +
          event("DTSTART:20260309T220000\r\nDTEND:20260310T000000\r\n", "b"),
      event("DTSTART:20260311T090000\r\n"),
      event("DTSTART:20260311T090000\r\nDTEND:20260311T080000\r\n"),
      event("DTSTART:20260311T090000\r\nSTATUS:CANCELLED\r\n", "a") +
          event(daily + "STATUS:CANCELLED\r\n", "b"),
      event("DTSTART;TZID=Nowhere/Special:20260311T090000\r\n"),
      plus3 + event("DTSTART;TZID=Custom/Plus3:20260311T090000\r\n"),
      event("DTSTART;TZID=Europe/Berlin:20260311T090000\r\n"),
      event("DTSTART:20260310T000000\r\nRRULE:FREQ=MINUTELY\r\n"),
      event("DTSTART;VALUE=DATE:20260303\r\nRRULE:FREQ=WEEKLY\r\n"),
      event("DTSTART:20260327T090000\r\nRRULE:FREQ=DAILY\r\n"),
      event("DTSTART:20260310T090000Z\r\nRRULE:FREQ=DAILY\r\n"),
      event("DTSTART;VALUE=DATE:20260906\r\nDTEND;VALUE=DATE:20260908\r\n"),
  };
  // POSIX reverses the sign: local time here is UTC plus 5:47:30. Such an offset makes a mix-up of
  // UTC and local time show, as 09:00 local is 03:12:30 UTC.
  const char* orv = "ORV-05:47:30";
  // An item belongs to the window if it starts before the window's end and ends at or after
  // today's start. So a start at 23:59:59 on the 16th is in and one at 00:00 on the 17th is out;
  // an end at 00:00 on the 10th is in and one at 23:59:59 on the 9th is out.
  return {
      {"TimedFloatingIsLocal", orv, texts[0].c_str(),
       [] { return std::vector<Want>{{local_ms(2026, 3, 11, 9), local_ms(2026, 3, 11, 10)}}; }},
      {"DailyWithExdate", orv, texts[1].c_str(),
       [] {
         std::vector<Want> w;
         for (int d : {10, 11, 13, 14, 15, 16}) {
           w.push_back({local_ms(2026, 3, d, 8), local_ms(2026, 3, d, 8, 30)});
         }
         return w;
       }},
      {"WeeklyUtcEndedBeforeTodayLeftOut", orv, texts[2].c_str(),
       [] { return std::vector<Want>{{utc_ms(2026, 3, 16, 12), utc_ms(2026, 3, 16, 13)}}; }},
      {"OverrideMoved", orv, texts[3].c_str(),
       [] {
         std::vector<Want> w;
         for (int d = 10; d <= 16; ++d) {
           if (d == 12) {
             w.push_back({local_ms(2026, 3, 12, 15), local_ms(2026, 3, 12, 16)});
           } else {
             w.push_back({local_ms(2026, 3, d, 9), local_ms(2026, 3, d, 9, 30)});
           }
         }
         return w;
       }},
      {"OverrideCancelled", orv, texts[4].c_str(),
       [] {
         std::vector<Want> w;
         for (int d : {10, 11, 12, 14, 15, 16}) {
           w.push_back({local_ms(2026, 3, d, 9), local_ms(2026, 3, d, 9, 30)});
         }
         return w;
       }},
      {"OverrideMovedOutOfTheWindow", orv, texts[5].c_str(),
       [] {
         std::vector<Want> w;
         // The 14th moves to the 20th, past the window's end on the 17th, so neither its old nor
         // its new time is listed.
         for (int d : {10, 11, 12, 13, 15, 16}) {
           w.push_back({local_ms(2026, 3, d, 9), local_ms(2026, 3, d, 9, 30)});
         }
         return w;
       }},
      {"AllDayWithoutEndIsOneDay", orv, texts[6].c_str(),
       [] { return std::vector<Want>{{day_ms(2026, 3, 12), day_ms(2026, 3, 13) - 1000, true}}; }},
      {"AllDayRunningIntoTodayKept", orv, texts[7].c_str(),
       [] { return std::vector<Want>{{day_ms(2026, 3, 8), day_ms(2026, 3, 11) - 1000, true}}; }},
      {"AllDayEndedYesterdayLeftOut", orv, texts[8].c_str(),
       [] { return std::vector<Want>{}; }},
      {"StartAtWindowEndLeftOut", orv, texts[9].c_str(),
       [] {
         return std::vector<Want>{{local_ms(2026, 3, 16, 23, 59, 59),
                                   local_ms(2026, 3, 16, 23, 59, 59)}};
       }},
      {"EndAtTodayStartKept", orv, texts[10].c_str(),
       [] { return std::vector<Want>{{local_ms(2026, 3, 9, 22), local_ms(2026, 3, 10)}}; }},
      {"TimedWithoutEndEndsAtStart", orv, texts[11].c_str(),
       [] { return std::vector<Want>{{local_ms(2026, 3, 11, 9), local_ms(2026, 3, 11, 9)}}; }},
      {"EndBeforeStartCountsAsStart", orv, texts[12].c_str(),
       [] { return std::vector<Want>{{local_ms(2026, 3, 11, 9), local_ms(2026, 3, 11, 9)}}; }},
      {"CancelledEventAndSeriesLeftOut", orv, texts[13].c_str(),
       [] { return std::vector<Want>{}; }},
      {"UnknownTzidIsLocal", orv, texts[14].c_str(),
       [] { return std::vector<Want>{{local_ms(2026, 3, 11, 9), local_ms(2026, 3, 11, 9)}}; }},
      {"CalendarsOwnZone", orv, texts[15].c_str(),
       [] { return std::vector<Want>{{utc_ms(2026, 3, 11, 6), utc_ms(2026, 3, 11, 6)}}; }},
      {"ZoneDatabase", orv, texts[16].c_str(),
       [] { return std::vector<Want>{{utc_ms(2026, 3, 11, 8), utc_ms(2026, 3, 11, 8)}}; }},
      {"AtMostAThousandOccurrencesTheEarliest", orv, texts[17].c_str(),
       [] {
         std::vector<Want> w;
         // The rule gives 1440 starts a day, so the window holds 10,080. The cap keeps the first
         // 1000, the last of them at minute 999, which is 16:39 on the 10th.
         for (int m = 0; m < 1000; ++m) {
           const std::int64_t at = local_ms(2026, 3, 10) + m * 60'000LL;
           w.push_back({at, at});
         }
         return w;
       }},
      {"WeeklyAllDayLastOnWindowEndLeftOut", orv, texts[18].c_str(),
       [] { return std::vector<Want>{{day_ms(2026, 3, 10), day_ms(2026, 3, 11) - 1000, true}}; }},
      {"FloatingSeriesFollowsLocalDaylightSaving", "Europe/Berlin", texts[19].c_str(),
       [] {
         std::vector<Want> w;
         for (const auto& [m, d] : {std::pair{3, 27}, {3, 28}, {3, 29}, {3, 30}, {3, 31}, {4, 1}}) {
           // 09:00 in Berlin is 08:00 UTC in winter and 07:00 UTC in summer time, which begins at
           // 02:00 on the 29th, so that day's start already counts as summer.
           const std::int64_t at = utc_ms(2026, m, d, m == 3 && d < 29 ? 8 : 7);
           w.push_back({at, at});
         }
         return w;
       },
       {2026, 3, 26}},
      {"UtcSeries", "Europe/Berlin", texts[20].c_str(),
       [] {
         std::vector<Want> w;
         for (int d = 10; d <= 16; ++d) w.push_back({utc_ms(2026, 3, d, 9), utc_ms(2026, 3, d, 9)});
         return w;
       }},
      {"AllDayOnADayWithoutMidnight", "XST3XDT,M9.1.0/0,M4.1.0/0", texts[21].c_str(),
       [] {
         // The clocks skip 00:00 on 6 September: that day starts at 01:00 (UTC-2).
         return std::vector<Want>{{utc_ms(2026, 9, 6, 3), utc_ms(2026, 9, 8, 2) - 1000, true}};
       },
       {2026, 9, 5}},
  };
}

class EventItems : public ::testing::TestWithParam<Case> {};

TEST_P(EventItems, Expand) {
  const Case& c = GetParam();
  const ZoneScope tz(c.tz);
  native::Query query;
  const time::Date today{c.today[0], static_cast<unsigned>(c.today[1]),
                         static_cast<unsigned>(c.today[2])};
  // The edges are asked for by date, not counted in steps of 24 hours, as a week across a clock
  // change is an hour shorter or longer than seven times 24.
  query.today_start = radar::start_ms(today);
  query.window_end = radar::start_ms(time::add_days(today, 7));
  query.overdue_start = radar::start_ms(time::add_days(today, -7));
  Calendar calendar(c.body);
  // Padded by a week on both sides, so that events reaching over the window's edge, such as the
  // all-day one from 8 to 10 March, still lie within the range asked for.
  const LocalZone local(query.today_start - 7 * time::kDayMs, query.window_end + 7 * time::kDayMs);
  Zones zones(local.get(), calendar.fetch());
  const native::Source source{"src-1", "Work", "Acct"};
  auto items = event_items(calendar.components(), source, query, zones, nullptr);
  ASSERT_TRUE(items) << items.error();
  std::ranges::sort(*items, {}, &native::Item::date);
  const std::vector<Want> want = c.want();
  // Has to stop the test on a mismatch, as the loop indexes both lists by the size of want.
  ASSERT_EQ(items->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const native::Item& item = (*items)[i];
    EXPECT_EQ(item.date, want[i].date) << "item " << i;
    EXPECT_EQ(item.end, want[i].end) << "item " << i;
    EXPECT_EQ(item.all_day, want[i].all_day) << "item " << i;
    EXPECT_EQ(item.kind, Kind::event);
    EXPECT_EQ(item.source, "Work");
    EXPECT_EQ(item.title, "Thing");
    EXPECT_TRUE(item.id.starts_with("src-1/")) << item.id;
    EXPECT_TRUE(item.id.ends_with(":" + std::to_string(item.date))) << item.id;
  }
}

// gtest allows only letters, digits and underscores in these names, and no two alike, so
// Case::name has to keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, EventItems, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An id is the source uid, a slash, the event uid, a colon and the start in milliseconds; the @ in
// the uid goes in unchanged. A missing SUMMARY gives an empty title, and non-ASCII text comes
// through as it is.
TEST(EventItemsFields, IdTitleAndSource) {
  const ZoneScope tz("UTC0");
  native::Query query;
  query.today_start = utc_ms(2026, 3, 10);
  query.window_end = utc_ms(2026, 3, 17);
  Calendar calendar(
      "BEGIN:VEVENT\r\nUID:abc@host\r\nDTSTART:20260311T090000Z\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:other\r\nSUMMARY:Café “quoted”\r\nDTSTART:20260312T090000Z\r\n"
      "END:VEVENT\r\n");
  const LocalZone local(query.today_start, query.window_end);
  Zones zones(local.get(), calendar.fetch());
  auto items = event_items(calendar.components(), {"cal-uid", "Home", ""}, query, zones, nullptr);
  ASSERT_TRUE(items);
  std::ranges::sort(*items, {}, &native::Item::date);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].id, "cal-uid/abc@host:" + std::to_string(utc_ms(2026, 3, 11, 9)));
  EXPECT_EQ((*items)[0].title, "");
  EXPECT_EQ((*items)[1].title, "Café “quoted”");
  EXPECT_EQ((*items)[1].source, "Home");
}

// The window holds 371 starts of the daily rule and the cancellable is already cancelled when the
// call begins, so the result must be an error, not a short or empty list.
TEST(EventItemsFields, CancelledExpansionFails) {
  const ZoneScope tz("UTC0");
  native::Query query;
  query.today_start = utc_ms(2026, 3, 10);
  query.window_end = utc_ms(2027, 3, 17);
  Calendar calendar("BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20260311T090000Z\r\nRRULE:FREQ=DAILY\r\n"
                    "END:VEVENT\r\n");
  const LocalZone local(query.today_start, query.window_end);
  Zones zones(local.get(), calendar.fetch());
  GCancellable* cancellable = g_cancellable_new();
  g_cancellable_cancel(cancellable);
  auto items = event_items(calendar.components(), {"c", "C", ""}, query, zones, cancellable);
  g_object_unref(cancellable);
  EXPECT_FALSE(items);
}

}  // namespace
}  // namespace orvane::features::radar::eds
