// Movement nudges: the active window's minutes over the next 24 hours, the cuts for a running
// focus session and the evening wind-down, daylight-saving days, the rotating texts, and
// whether a listed nudge is still current.

#include "features/nudges.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/zone.hpp"

namespace orvane::features::nudges {
namespace {

// Milliseconds in a minute, the unit that turns settings given in minutes into the Unix
// milliseconds used for instants.
constexpr std::int64_t kMinute = 60'000;

// Unix ms of a UTC wall-clock time.
std::int64_t utc(time::Date date, int hour, int minute) {
  return time::days_from_civil(date) * time::kDayMs + (hour * 60 + minute) * kMinute;
}

// The result depends on the process's time zone at the moment of the call, so a test that changes
// the zone must do so before calling this.
time::LocalTime local(std::int64_t ms) { return time::local_time(ms).value(); }

constexpr time::Date kToday{2026, 3, 10};
// An hour before the default window opens. All of today's window is ahead, while tomorrow's 09:00
// is 25 hours away and so beyond the 24 hours that are listed.
const std::int64_t kNow = utc(kToday, 8, 0);

std::vector<std::string> ids(const std::vector<Alert>& alerts) {
  std::vector<std::string> out;
  for (const auto& a : alerts) out.push_back(a.id);
  return out;
}

// The ids of nudges at these local stamps.
std::vector<std::string> nudge_ids(std::initializer_list<std::string_view> stamps) {
  std::vector<std::string> out;
  // An ID is the feature's name and the local time with its UTC offset. The offset keeps the two
  // occurrences of a repeated autumn hour apart.
  for (const auto stamp : stamps) out.push_back("movementNudges:" + std::string(stamp));
  return out;
}

contracts::TimerState timer(const char* type, std::int64_t start, std::int64_t end) {
  // The minutes are unsigned and rounded down, so end must not come before start. A session from
  // 09:10 to one millisecond past 11:30 still counts as 140 minutes, while its end keeps the extra
  // millisecond.
  return contracts::TimerState{.type = type,
                               .minutes = static_cast<std::uint32_t>((end - start) / kMinute),
                               .start = start,
                               .end = end,
                               .task = std::nullopt};
}

// Nudges on with their defaults (09:00-18:00 every 50 minutes); the sleep module off so
// bedtime cuts nothing unless a test says so.
class NudgesTest : public support::ZoneTest {
 protected:
  // Pins the zone to UTC, so local times equal UTC times and the stamps end in +00:00 whatever
  // machine runs the tests. The daylight-saving tests set another zone on top.
  NudgesTest() : support::ZoneTest("UTC0") {
    auto& f = snapshot.preferences.features;
    f.movement_nudges.enabled = true;
    f.movement_nudges.interval_minutes = 50;
    f.movement_nudges.active_start = "09:00";
    f.movement_nudges.active_end = "18:00";
    f.focus = true;
    f.sleep = false;
  }

  // Changes the shared snapshot and lasts until the next call. Whether nudges are enabled is left
  // alone.
  void window(const char* start, const char* end, std::uint32_t interval) {
    auto& n = snapshot.preferences.features.movement_nudges;
    n.active_start = start;
    n.active_end = end;
    n.interval_minutes = interval;
  }

  std::vector<std::string> listed(std::int64_t now_ms = kNow) const {
    return ids(alerts(snapshot, local(now_ms)));
  }

  contracts::Snapshot snapshot;
};

// Steps of 50 minutes from 09:00: the eleventh nudge is 500 minutes later, at 17:20, and the next
// would be 18:10, past the window's end.
const std::vector<std::string> kWorkingDay = nudge_ids({
    "2026-03-10T09:00+00:00",
    "2026-03-10T09:50+00:00",
    "2026-03-10T10:40+00:00",
    "2026-03-10T11:30+00:00",
    "2026-03-10T12:20+00:00",
    "2026-03-10T13:10+00:00",
    "2026-03-10T14:00+00:00",
    "2026-03-10T14:50+00:00",
    "2026-03-10T15:40+00:00",
    "2026-03-10T16:30+00:00",
    "2026-03-10T17:20+00:00",
});

// No 50-minute step lands exactly on 18:00, so this list alone does not settle whether the end
// belongs to the window. The hourly 09:00 to 18:00 row in the next table does, by stopping at
// 17:00.
TEST_F(NudgesTest, NudgesFromTheWindowsStartNeverAtItsEnd) { EXPECT_EQ(listed(), kWorkingDay); }

TEST_F(NudgesTest, EachNudgeIsAWholeAlert) {
  const auto nudges = alerts(snapshot, local(kNow));
  ASSERT_GE(nudges.size(), 2u);
  EXPECT_EQ(nudges[1], (Alert{.id = "movementNudges:2026-03-10T09:50+00:00",
                              .title = "Stand up and stretch",
                              .body = "Shake out your hands and wrists.",
                              .source = FeatureSource{""},
                              .feature = "movementNudges",
                              .at = utc(kToday, 9, 50)}));
}

// A nudge is listed when it lies after now and no more than 24 hours ahead: now itself is left
// out, the far edge is kept. At 09:00 sharp, today's 09:00 is gone and tomorrow's is the last
// entry; a millisecond earlier, today's is listed and tomorrow's is just out of reach.
TEST_F(NudgesTest, WindowsAndTheHorizon) {
  const struct {
    const char* what;
    const char* start;
    // An end earlier than the start falls on the next day, so 22:00 to 02:00 holds 22:00, 23:00,
    // 00:00 and 01:00. Equal times make an empty window, not a full day, which is why the all-day
    // row stops at 23:59.
    const char* end;
    // Zero must give an empty list, not a division by zero or an endless loop. An interval longer
    // than the window still leaves the nudge at its start.
    std::uint32_t interval;
    std::int64_t now;
    std::vector<std::string> ids;
  } cases[] = {
      {"equal start and end", "09:00", "09:00", 50, kNow, {}},
      {"an interval of nothing", "09:00", "18:00", 0, kNow, {}},
      {"across midnight", "22:00", "02:00", 60, utc(kToday, 12, 0),
       nudge_ids({"2026-03-10T22:00+00:00", "2026-03-10T23:00+00:00", "2026-03-11T00:00+00:00",
                  "2026-03-11T01:00+00:00"})},
      // Yesterday's window still runs into this morning.
      {"across midnight, now inside it", "22:00", "02:00", 60, utc(kToday, 0, 30),
       nudge_ids({"2026-03-10T01:00+00:00", "2026-03-10T22:00+00:00", "2026-03-10T23:00+00:00",
                  "2026-03-11T00:00+00:00"})},
      {"ending at midnight", "22:00", "00:00", 60, utc(kToday, 12, 0),
       nudge_ids({"2026-03-10T22:00+00:00", "2026-03-10T23:00+00:00"})},
      {"an interval longer than the window", "09:00", "10:00", 240, kNow,
       nudge_ids({"2026-03-10T09:00+00:00"})},
      // The whole day less a minute: the horizon, 24 hours on, is itself a nudge.
      {"all day", "00:00", "23:59", 240, kNow,
       nudge_ids({"2026-03-10T12:00+00:00", "2026-03-10T16:00+00:00", "2026-03-10T20:00+00:00",
                  "2026-03-11T00:00+00:00", "2026-03-11T04:00+00:00", "2026-03-11T08:00+00:00"})},
      // Now at a nudge: that one is gone, and tomorrow's at the horizon is listed.
      {"now exactly at a nudge", "09:00", "18:00", 50, utc(kToday, 9, 0),
       nudge_ids({"2026-03-10T09:50+00:00", "2026-03-10T10:40+00:00", "2026-03-10T11:30+00:00",
                  "2026-03-10T12:20+00:00", "2026-03-10T13:10+00:00", "2026-03-10T14:00+00:00",
                  "2026-03-10T14:50+00:00", "2026-03-10T15:40+00:00", "2026-03-10T16:30+00:00",
                  "2026-03-10T17:20+00:00", "2026-03-11T09:00+00:00"})},
      {"a millisecond before a nudge", "09:00", "18:00", 60, utc(kToday, 9, 0) - 1,
       nudge_ids({"2026-03-10T09:00+00:00", "2026-03-10T10:00+00:00", "2026-03-10T11:00+00:00",
                  "2026-03-10T12:00+00:00", "2026-03-10T13:00+00:00", "2026-03-10T14:00+00:00",
                  "2026-03-10T15:00+00:00", "2026-03-10T16:00+00:00", "2026-03-10T17:00+00:00"})},
      {"after the window", "09:00", "18:00", 180, utc(kToday, 17, 0),
       nudge_ids({"2026-03-11T09:00+00:00", "2026-03-11T12:00+00:00", "2026-03-11T15:00+00:00"})},
  };
  // Every row sets all three window values, so nothing carries over from the row before.
  for (const auto& c : cases) {
    window(c.start, c.end, c.interval);
    EXPECT_EQ(listed(c.now), c.ids) << c.what;
  }
}

TEST_F(NudgesTest, UnreadableTimesGiveNoNudges) {
  // Hours and minutes need two digits each, within range, with nothing after them. One unreadable
  // end is enough to drop the whole window; there is no fallback to the default times.
  for (const char* bad : {"9:00", "24:00", "09:60", "", "09:00 ", "0900", "ab:cd"}) {
    window(bad, "18:00", 50);
    EXPECT_TRUE(listed().empty()) << "start \"" << bad << "\"";
    window("09:00", bad, 50);
    EXPECT_TRUE(listed().empty()) << "end \"" << bad << "\"";
  }
  // The one loose form the clock texts accept.
  window("+9:00", "18:00", 50);
  // "+9:00" fills the five places of a clock text and reads as 09:00, unlike the four-character
  // "9:00" above. The full list shows that it is taken as a real start and not merely tolerated.
  EXPECT_EQ(listed(), kWorkingDay);
}

TEST_F(NudgesTest, ARunningFocusSessionHoldsNudgesBack) {
  // Ten past nine: today's first nudge is over, and tomorrow's 09:00 is within 24 hours while
  // tomorrow's 09:50 is not. That is why rest_of_day adds exactly one entry for tomorrow.
  const std::int64_t now = utc(kToday, 9, 10);
  const auto rest_of_day = [](std::initializer_list<std::string_view> today) {
    auto out = nudge_ids(today);
    out.push_back("movementNudges:2026-03-11T09:00+00:00");
    return out;
  };
  // What is left when a session runs until 11:00: 09:50 and 10:40 fall inside it, and 11:30 is the
  // first nudge after it.
  const auto after_eleven =
      rest_of_day({"2026-03-10T11:30+00:00", "2026-03-10T12:20+00:00", "2026-03-10T13:10+00:00",
                   "2026-03-10T14:00+00:00", "2026-03-10T14:50+00:00", "2026-03-10T15:40+00:00",
                   "2026-03-10T16:30+00:00", "2026-03-10T17:20+00:00"});
  const auto all =
      rest_of_day({"2026-03-10T09:50+00:00", "2026-03-10T10:40+00:00", "2026-03-10T11:30+00:00",
                   "2026-03-10T12:20+00:00", "2026-03-10T13:10+00:00", "2026-03-10T14:00+00:00",
                   "2026-03-10T14:50+00:00", "2026-03-10T15:40+00:00", "2026-03-10T16:30+00:00",
                   "2026-03-10T17:20+00:00"});
  // Without 11:30 the list starts at 12:20. One extra millisecond of focus makes this difference,
  // because a session covers the instants before its end but not the end itself.
  auto from_twelve = after_eleven;
  from_twelve.erase(from_twelve.begin());

  const struct {
    const char* what;
    std::optional<contracts::TimerState> timer;
    bool focus_module;
    std::vector<std::string> ids;
  } cases[] = {
      {"no timer", std::nullopt, true, all},
      {"focus until 11:00", timer("focus", now, utc(kToday, 11, 0)), true, after_eleven},
      // A nudge at the very end of the session is not inside it.
      {"focus until 11:30", timer("focus", now, utc(kToday, 11, 30)), true, after_eleven},
      {"focus until just past 11:30", timer("focus", now, utc(kToday, 11, 30) + 1), true,
       from_twelve},
      {"a break until 11:00", timer("break", now, utc(kToday, 11, 0)), true, all},
      {"focus until 11:00, the focus module off", timer("focus", now, utc(kToday, 11, 0)), false,
       all},
      {"a focus session that ended", timer("focus", now - 30 * kMinute, now - 5 * kMinute), true,
       all},
  };
  for (const auto& c : cases) {
    // The timer counts only when it is a focus session, the focus module is on and the session has
    // not ended. If one of these does not hold, the full list is expected.
    snapshot.focus.state = c.timer;
    snapshot.preferences.features.focus = c.focus_module;
    EXPECT_EQ(listed(now), c.ids) << c.what;
  }
}

TEST_F(NudgesTest, TheWindDownBeforeBedHoldsNudgesBack) {
  // A waking day from 07:00 to 23:00.
  snapshot.settings.sleep.target_wake = "07:00";
  // Bedtime is the wake-up plus the waking hours: 07:00 and 16 hours give 23:00. The rows below
  // measure the wind-down back from there.
  snapshot.settings.sleep.awake_hours = 16.0;
  window("18:00", "23:30", 30);
  const auto evening = [](std::initializer_list<std::string_view> times) {
    std::vector<std::string> out;
    for (const auto t : times)
      out.push_back("movementNudges:2026-03-10T" + std::string(t) + "+00:00");
    return out;
  };
  const auto every_half_hour = evening({"18:00", "18:30", "19:00", "19:30", "20:00", "20:30",
                                        "21:00", "21:30", "22:00", "22:30", "23:00"});
  // With the default sleep settings nudges stop at 21:00, two hours before bed. The instant at
  // which the wind-down starts is already held back, so 20:30 is the last one.
  const auto before_nine = evening({"18:00", "18:30", "19:00", "19:30", "20:00", "20:30"});

  const struct {
    const char* what;
    std::function<void(contracts::Snapshot&)> change;
    std::vector<std::string> ids;
  } cases[] = {
      {"the sleep module on", [](contracts::Snapshot& s) { s.preferences.features.sleep = true; },
       before_nine},
      {"the sleep module off", [](contracts::Snapshot&) {}, every_half_hour},
      {"the longer of the two wind-downs",
       [](contracts::Snapshot& s) {
         s.preferences.features.sleep = true;
         s.settings.sleep.routine_minutes = 60;
         // The two lengths are not added together: the longer one, 150 minutes, counts back from
         // 23:00 to 20:30, so 20:00 is the last nudge kept. A sum of 210 minutes would have cut
         // from 19:30.
         s.settings.sleep.no_phone_minutes = 150;
       },
       evening({"18:00", "18:30", "19:00", "19:30", "20:00"})},
      {"no wind-down",
       [](contracts::Snapshot& s) {
         s.preferences.features.sleep = true;
         // With both lengths at zero the cut begins at bedtime itself: 22:30 stays and 23:00 goes,
         // though the window runs until 23:30.
         s.settings.sleep.routine_minutes = 0;
         s.settings.sleep.no_phone_minutes = 0;
       },
       evening({"18:00", "18:30", "19:00", "19:30", "20:00", "20:30", "21:00", "21:30", "22:00",
                "22:30"})},
      // The view cannot be had: nothing is held back.
      {"the sleep plan's start unreadable",
       [](contracts::Snapshot& s) {
         s.preferences.features.sleep = true;
         // The two numbers are minutes after midnight, 07:00 and 23:00, and are fine in
         // themselves. Only the start text cannot be read, and that is enough to list 21:00 and
         // later again.
         s.sleep.plan = contracts::SleepPlan{"soon", 7 * 60, 23 * 60};
       },
       every_half_hour},
  };
  for (const auto& c : cases) {
    // Each change works on a copy, so the rows do not add up. At noon the next day's 18:00 is 30
    // hours away, which leaves only this evening in the list.
    contracts::Snapshot s = snapshot;
    c.change(s);
    EXPECT_EQ(ids(alerts(s, local(utc(kToday, 12, 0)))), c.ids) << c.what;
  }
}

TEST_F(NudgesTest, BeforeTheWakeUpNothingIsHeldBack) {
  // A short waking day, 07:00 to 09:00, whose wind-down starts at 06:00: still asleep then.
  snapshot.preferences.features.sleep = true;
  snapshot.settings.sleep.target_wake = "07:00";
  snapshot.settings.sleep.awake_hours = 2.0;
  // Bed is at 09:00 and 180 minutes before it is 06:00, an hour before the wake-up. The nudges at
  // 06:00 and 06:30 are kept, and those from 07:00 until the window closes are held back.
  snapshot.settings.sleep.routine_minutes = 180;
  window("05:00", "09:00", 30);
  EXPECT_EQ(listed(utc(kToday, 4, 0)),
            nudge_ids({"2026-03-10T05:00+00:00", "2026-03-10T05:30+00:00", "2026-03-10T06:00+00:00",
                       "2026-03-10T06:30+00:00"}));
}

TEST_F(NudgesTest, AfterMidnightTheWindDownFollowsTheLastWakeUp) {
  snapshot.preferences.features.sleep = true;
  snapshot.settings.sleep.target_wake = "07:00";
  snapshot.settings.sleep.awake_hours = 16.0;
  // Waking at 07:00 for 16 hours puts bed at 23:00 and the wind-down at 21:00. The nudges at
  // 21:00, 22:00 and 23:00 are therefore cut in both checks, and only those after midnight differ.
  window("20:00", "02:00", 60);
  const std::int64_t now = utc(kToday, 12, 0);
  // Nothing logged: past midnight the view looks ahead to tomorrow's wake-up, and a nudge
  // before it is kept.
  EXPECT_EQ(listed(now), nudge_ids({"2026-03-10T20:00+00:00", "2026-03-11T00:00+00:00",
                                    "2026-03-11T01:00+00:00"}));
  // Woken at 07:00 today: the night still belongs to today's bedtime.
  snapshot.sleep.wakes = {{"2026-03-10", 7 * 60}};
  // The logged wake-up, 7 * 60 minutes after midnight, keeps the waking day of 10 March in force
  // past midnight. At 00:00 and 01:00 its 23:00 bedtime has passed, so both nudges are cut.
  EXPECT_EQ(listed(now), nudge_ids({"2026-03-10T20:00+00:00"}));
}

// Nudges step through local clock times, not elapsed time. In autumn 02:30+02:00 is followed by
// 03:00+01:00, which is 90 real minutes later, although the interval is 30.
TEST_F(NudgesTest, DaylightSavingDaysPlaceEachMinuteOnce) {
  const struct {
    const char* what;
    const char* start;
    const char* end;
    std::uint32_t interval;
    // Given in UTC but chosen as local midnight in Berlin: 23:00 on 28 March is 00:00 at +01:00,
    // and 22:00 on 24 October is 00:00 at +02:00. Each row thus sees its changeover day from the
    // start.
    std::int64_t now;
    std::vector<std::string> ids;
  } cases[] = {
      // 02:00 jumps to 03:00: 02:00 and 02:30 move to 03:00, where the window has a nudge too.
      // The day is 23 hours long, so the next day's 01:00 is 24 hours on: at the horizon.
      {"spring forward", "01:00", "04:00", 30, utc({2026, 3, 28}, 23, 0),
       nudge_ids({"2026-03-29T01:00+01:00", "2026-03-29T01:30+01:00", "2026-03-29T03:00+02:00",
                  "2026-03-29T03:30+02:00", "2026-03-30T01:00+02:00"})},
      {"two minutes inside the gap", "02:30", "02:45", 10, utc({2026, 3, 28}, 23, 0),
       nudge_ids({"2026-03-29T03:00+02:00"})},
      // 03:00 goes back to 02:00: a repeated minute is nudged once, at its first occurrence.
      {"fall back", "01:30", "04:00", 30, utc({2026, 10, 24}, 22, 0),
       nudge_ids({"2026-10-25T01:30+02:00", "2026-10-25T02:00+02:00", "2026-10-25T02:30+02:00",
                  "2026-10-25T03:00+01:00", "2026-10-25T03:30+01:00"})},
      // The days around the change keep their local times.
      {"the working day on the short day", "09:00", "18:00", 180, utc({2026, 3, 28}, 23, 0),
       nudge_ids({"2026-03-29T09:00+02:00", "2026-03-29T12:00+02:00", "2026-03-29T15:00+02:00"})},
  };
  // Must come before the loop, because listed() converts each row's UTC instant using the zone in
  // force.
  support::ScopedZone zone("Europe/Berlin");
  for (const auto& c : cases) {
    window(c.start, c.end, c.interval);
    EXPECT_EQ(listed(c.now), c.ids) << c.what;
  }
}

TEST_F(NudgesTest, TheSpringForwardNudgeFallsAtTheFirstInstantAfterTheGap) {
  support::ScopedZone zone("Europe/Berlin");
  window("02:30", "02:45", 10);
  const auto nudges = alerts(snapshot, local(utc({2026, 3, 28}, 23, 0)));
  ASSERT_EQ(nudges.size(), 1u);
  // The window's two steps, 02:30 and 02:40, do not exist on this day. Both move to the end of the
  // gap, 01:00 UTC, and become one nudge. Shifting them by the missing hour would give 03:30 and
  // 03:40 instead.
  EXPECT_EQ(nudges[0].at, utc({2026, 3, 29}, 1, 0));  // 03:00 summer time
}

TEST_F(NudgesTest, SuccessiveNudgesTakeSuccessiveTexts) {
  const auto nudges = alerts(snapshot, local(kNow));
  // Stops the test unless the count equals the number of expected texts, since the loop below uses
  // the same index for both.
  ASSERT_EQ(nudges.size(), 11u);
  // 09:00 UTC on this day is turn 591044 of 50 minutes since 1970.
  const std::string_view expected[] = {
      "Take a short lap around the room.",
      "Shake out your hands and wrists.",
      "Stretch your neck and straighten your back.",
      "Two minutes on your feet is plenty.",
      "Roll your shoulders and look away from the screen.",
      "A glass of water and a few deep breaths.",
      "Walk to the window and back.",
      "Reach up high, then touch your toes.",
      "Take a short lap around the room.",
      "Shake out your hands and wrists.",
      "Stretch your neck and straighten your back.",
  };
  // Turn 591044 leaves 4 when divided by 8, so the day begins with the fifth text. Eight nudges
  // later, at 15:40, the rotation is back at the same one.
  for (std::size_t i = 0; i < nudges.size(); ++i) {
    EXPECT_EQ(nudges[i].body, expected[i]) << nudges[i].id;
  }
}

TEST_F(NudgesTest, TheTextFollowsTheInstantNotTheWindow) {
  // The turn counts whole intervals since 1970, whatever the zone or the window's start, so
  // nudges one interval apart take successive texts. Each window is the day less a minute.
  const struct {
    const char* zone;
    const char* start;
    const char* end;
    std::uint32_t interval;
  } cases[] = {
      {"UTC0", "00:00", "23:59", 10},
      {"UTC0", "09:07", "09:06", 17},
      {"Asia/Kathmandu", "06:00", "05:59", 45},
      {"America/St_Johns", "10:10", "10:09", 240},
  };
  // Gives a text's place in the rotation. One that is not in the list gives the list's length,
  // which no remainder of 8 can equal, so an unknown text fails the comparison.
  const auto position = [](std::string_view body) {
    return std::ranges::find(kBodies, body) - std::ranges::begin(kBodies);
  };
  for (const auto& c : cases) {
    support::ScopedZone zone(c.zone);
    window(c.start, c.end, c.interval);
    const auto nudges = alerts(snapshot, local(kNow));
    // The 240-minute row sets the minimum: 24 hours hold six steps of four hours. Fewer would mean
    // that part of the day was lost.
    ASSERT_GE(nudges.size(), 6u) << c.zone << " " << c.start;
    for (std::size_t i = 0; i < nudges.size(); ++i) {
      const auto& n = nudges[i];
      // Whole minutes since 1970 divided by the interval and rounded down, then the remainder of
      // 8. The local offset plays no part, so Kathmandu and St John's follow the same rule as UTC.
      EXPECT_EQ(position(n.body), n.at / kMinute / c.interval % 8) << n.id;
      // Where one day's window meets the next, the gap can be shorter than the interval. With 17
      // minutes from 09:07 the last nudge comes 1428 minutes after the start and the next window
      // opens at 1440, only 12 minutes later, so the text need not move on by one.
      if (i > 0 && n.at - nudges[i - 1].at == c.interval * kMinute) {
        EXPECT_EQ(position(n.body), (position(nudges[i - 1].body) + 1) % 8) << n.id;
      }
    }
  }
}

// The list may depend on nothing but the snapshot and the time given; a random text or a counter
// kept between calls would fail here.
TEST_F(NudgesTest, EqualInputsGiveEqualLists) {
  snapshot.preferences.features.sleep = true;
  EXPECT_EQ(alerts(snapshot, local(kNow)), alerts(snapshot, local(kNow)));
}

// Whether listed nudges are still current after a change.
class NudgesCurrentTest : public NudgesTest {
 protected:
  // Asks about a nudge listed earlier against a changed copy of the data, as when settings change
  // after the nudge was listed. The fixture's snapshot stays as it was, so the changes do not pile
  // up.
  bool current_after(const Alert& nudge,
                     const std::function<void(contracts::Snapshot&)>& change) const {
    contracts::Snapshot s = snapshot;
    change(s);
    return is_current(nudge, s, nudger);
  }

  // Holds the movement nudges alone, so an answer cannot come from another feature. The first test
  // below also asks the full set from producers().
  const Producers nudger = {std::make_shared<MovementNudges>()};
};

TEST_F(NudgesCurrentTest, EveryListedNudgeIsCurrentForTheSameData) {
  snapshot.preferences.features.sleep = true;
  const auto nudges = alerts(snapshot, local(kNow));
  // Turning the sleep module on leaves the list as it was, because the last nudge at 17:20 is well
  // before the evening's wind-down.
  ASSERT_EQ(ids(nudges), kWorkingDay);
  for (const auto& n : nudges) {
    EXPECT_TRUE(is_current(n, snapshot, nudger)) << n.id;
    EXPECT_TRUE(is_current(n, snapshot, producers())) << n.id;
  }
}

TEST_F(NudgesCurrentTest, NudgesOnDaylightSavingDaysAreCurrent) {
  support::ScopedZone zone("Europe/Berlin");
  // Half-hour steps over nearly the whole day pass through both the skipped and the repeated hour.
  // A nudge moved to 03:00, or placed in the first 02:30, has to be recognised again when it is
  // checked.
  window("00:00", "23:59", 30);
  for (const std::int64_t now : {utc({2026, 3, 28}, 23, 0), utc({2026, 10, 24}, 22, 0)}) {
    const auto nudges = alerts(snapshot, local(now));
    ASSERT_FALSE(nudges.empty());
    for (const auto& n : nudges) EXPECT_TRUE(is_current(n, snapshot, nudger)) << n.id;
  }
}

TEST_F(NudgesCurrentTest, ANudgeIsDroppedByAChangeThatMovesOrCutsIt) {
  const auto nudges = alerts(snapshot, local(kNow));
  ASSERT_EQ(ids(nudges), kWorkingDay);
  // References into nudges, which must therefore stay alive and unchanged until the end of the
  // test. The two lie on either side of 11:00, the time at which several of the changes below
  // begin or end.
  const Alert& ten_to_ten = nudges[1];   // 09:50
  const Alert& half_eleven = nudges[3];  // 11:30
  ASSERT_EQ(ten_to_ten.id, "movementNudges:2026-03-10T09:50+00:00");

  const auto focus_until_eleven = [](contracts::Snapshot& s) {
    s.focus.state = timer("focus", kNow, utc(kToday, 11, 0));
  };
  const struct {
    const char* what;
    std::function<void(contracts::Snapshot&)> change;
    bool ten_to_ten;
    bool half_eleven;
  } cases[] = {
      {"a focus session now covering it", focus_until_eleven, false, true},
      {"a break running",
       [](contracts::Snapshot& s) { s.focus.state = timer("break", kNow, utc(kToday, 11, 0)); },
       true, true},
      {"a focus session, the focus module off",
       [&](contracts::Snapshot& s) {
         // Applies the same session as the first row and then switches the module off, so the only
         // difference between the two rows is the module.
         focus_until_eleven(s);
         s.preferences.features.focus = false;
       },
       true, true},
      // Every 60 minutes: 09:00, 10:00, ...; neither is a nudge any more.
      {"the interval changed",
       [](contracts::Snapshot& s) { s.preferences.features.movement_nudges.interval_minutes = 60; },
       false, false},
      {"the window starts later",
       [](contracts::Snapshot& s) {
         // Moving the start also moves the steps: 10:00, 10:50, 11:40. So 11:30 is dropped
         // although it is still inside the window, because being within the hours is not enough.
         s.preferences.features.movement_nudges.active_start = "10:00";
       },
       false, false},
      // Ends before 11:30: the earlier nudge stays.
      {"the window ends earlier",
       [](contracts::Snapshot& s) { s.preferences.features.movement_nudges.active_end = "11:00"; },
       true, false},
      {"the nudges off",
       [](contracts::Snapshot& s) { s.preferences.features.movement_nudges.enabled = false; },
       false, false},
      {"bedtime moved into the day",
       [](contracts::Snapshot& s) {
         s.preferences.features.sleep = true;
         s.settings.sleep.target_wake = "02:00";
         // With the default wind-down of two hours, 11:30 is held back while 09:50 comes before it
         // and stays.
         s.settings.sleep.awake_hours = 11.0;  // bed at 13:00, wind-down from 11:00
       },
       true, false},
      // Elsewhere.
      {"the chime on",
       [](contracts::Snapshot& s) { s.preferences.features.hourly_chime.enabled = true; }, true,
       true},
      {"a task ticked",
       [](contracts::Snapshot& s) {
         // An edit to data the nudges do not use must not drop them, so being current cannot mean
         // that the whole snapshot is unchanged.
         s.daily_log.insert_or_assign("2026-03-10", std::vector<std::string>{"Read a chapter"});
       },
       true, true},
      {"the sleep module on with the usual evening",
       [](contracts::Snapshot& s) { s.preferences.features.sleep = true; }, true, true},
  };
  // Both nudges are checked for every change, so a change that should cut one of them cannot pass
  // by dropping both or neither.
  for (const auto& c : cases) {
    EXPECT_EQ(current_after(ten_to_ten, c.change), c.ten_to_ten) << c.what << ": 09:50";
    EXPECT_EQ(current_after(half_eleven, c.change), c.half_eleven) << c.what << ": 11:30";
  }
}

}  // namespace
}  // namespace orvane::features::nudges
