// The background loop with the real feature producers (hourly chime, check-ins, streak saver,
// movement nudges) on a real store: lateness, once per id, same-instant order, broken data
// files, sounds and texts, changes just before the due time, and zone changes while running.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "features/alerts.hpp"
#include "runtime/loop_fixture.hpp"
#include "runtime/worker.hpp"

namespace orvane::platform {
// Readable failures: title, body and sound.
static void PrintTo(const Notification& n, std::ostream* out) {
  *out << "{\"" << n.title << "\", \"" << n.body << "\", "
       << (n.sound ? "\"" + *n.sound + "\"" : std::string("no sound")) << "}";
}
}  // namespace orvane::platform

namespace orvane::testing::loop {
namespace {

using contracts::SetTask;
using contracts::StartTimer;
using features::Alert;
using platform::Notification;

constexpr std::chrono::milliseconds kNoWait{0};
constexpr char kToday[] = "2026-03-10";
// 14:00Z, two hours after the loop starts.
constexpr std::int64_t kTwoPm = kNow + 2 * kHour;

time::LocalTime local(std::int64_t ms) { return time::local_time(ms).value(); }

bool listed(const std::vector<Alert>& alerts, const std::string& id) {
  return std::ranges::find(alerts, id, &Alert::id) != alerts.end();
}

bool pending(const runtime::Worker& worker, const std::string& id) {
  return listed(worker.pending(), id);
}

std::size_t shown(const Loop& loop, const Notification& n) {
  return static_cast<std::size_t>(std::ranges::count(loop.os.tried, n));
}

// The loop's own focus-timer and bedtime notifications.
bool own_alert(const Notification& n) {
  constexpr std::string_view kOwn[] = {"Focus session done", "Night routine", "No phone time",
                                       "Bedtime"};
  return std::ranges::find(kOwn, n.title) != std::ranges::end(kOwn);
}

void wake(Loop& loop, runtime::Worker& worker) {
  loop.signals->wake();
  worker.wait(kNoWait);
}

void tick(Loop& loop, const char* date, const char* task) {
  loop.mutate(SetTask{date, task, true, std::nullopt});
}

// A new folder's habit list starts today with one task; these four (its own first) run from
// `start`.
void four_tasks_since(Loop& loop, const char* start) {
  loop.change_settings([&](auto& s) {
    s.habits.start_date = start;
    s.habits.tasks = {"First habit", "Sketch a scene", "Take a walk", "Water the plants"};
  });
}

// The habit list running since 7 March with 7, 8 and 9 March complete (one task makes a day).
void three_day_streak(Loop& loop) {
  four_tasks_since(loop, "2026-03-07");
  for (const char* day : {"2026-03-07", "2026-03-08", "2026-03-09"}) {
    tick(loop, day, "First habit");
  }
}

// ---- One alert of each producer, on the default settings where they do ----

void chime_on(Loop& loop) {
  loop.change_preferences([](auto& p) { p.features.hourly_chime.enabled = true; });
}

void nudges_on(Loop& loop) {
  loop.change_preferences([](auto& p) { p.features.movement_nudges.enabled = true; });
}

// Check-ins are on by default; the evening one needs today inside the habit list.
void three_tasks_done_today(Loop& loop) {
  four_tasks_since(loop, "2026-03-01");
  for (const char* task : {"First habit", "Sketch a scene", "Take a walk"}) {
    tick(loop, kToday, task);
  }
}

struct OneAlert {
  const char* name;
  void (*setup)(Loop&);
  std::string id;
  std::int64_t due;
  Notification shown;
};

const OneAlert kChime{"chime",
                      chime_on,
                      "hourlyChime:2026-03-10T13:00+00:00",
                      kNow + kHour,
                      {"It's 1 pm", "11h 0m until bed", "Glass"}};
// 09:00 to 18:00 every 50 minutes: 12:20 is the first after noon.
const OneAlert kNudge{"nudge",
                      nudges_on,
                      "movementNudges:2026-03-10T12:20+00:00",
                      kNow + 20 * kMinute,
                      {"Stand up and stretch", "Roll your shoulders and look away from the screen.",
                       std::nullopt}};
const OneAlert kEvening{"evening check-in",
                        three_tasks_done_today,
                        "checkIns:evening:2026-03-10T20:00+00:00",
                        kNow + 8 * kHour,
                        {"1 task left today", "Still to do: Water the plants", std::nullopt}};
// Midnight bedtime less the default 90 minutes.
const OneAlert kStreak{"streak warning",
                       three_day_streak,
                       "streakSaver:2026-03-10T22:30+00:00",
                       kMidnight - 90 * kMinute,
                       {"Streak at risk", "Your 3-day streak ends tonight \u00B7 1 task left",
                        std::nullopt}};

// ---- Lateness ----

TEST(FeatureAlertsLoop, TwoMinutesLateIsShownALittleMoreIsDroppedForGood) {
  for (const OneAlert& c : {kChime, kNudge, kEvening, kStreak}) {
    for (const std::int64_t late : {0L, 120'000L, 120'001L}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(late) + " ms late");
      Loop loop;
      c.setup(loop);
      auto& worker = loop.start(features::producers());
      worker.pass();
      ASSERT_TRUE(pending(worker, c.id));

      // Asleep or stopped across the due time: the first pass comes this late.
      loop.at(c.due + late);
      worker.pass();
      const std::size_t expected = late <= 120'000 ? 1 : 0;
      EXPECT_EQ(shown(loop, c.shown), expected);
      EXPECT_TRUE(worker.delivered().contains(c.id));

      // The clock is then set back (a time sync): the producers list the occurrence again,
      // but it is not shown now that it would be on time.
      loop.at(c.due - 30 * kSecond);
      wake(loop, worker);
      worker.pass();
      ASSERT_TRUE(
          listed(features::alerts(*worker.held(), local(loop.now()), features::producers()), c.id));
      EXPECT_FALSE(pending(worker, c.id));
      loop.at(c.due);
      worker.pass();
      loop.at(c.due + kMinute);
      worker.pass();
      EXPECT_EQ(shown(loop, c.shown), expected);
    }
  }
}

// ---- Once per id ----

TEST(FeatureAlertsLoop, AShownAlertProducedAgainIsNotShownAgain) {
  // A change elsewhere rebuilds the schedule after the clock went back a few seconds; the
  // evening check-in comes back with the same id and a new text.
  const struct {
    const OneAlert& alert;
    void (*change)(Loop&);
    Notification again;
  } cases[] = {
      {kChime,
       [](Loop& loop) {
         loop.change_settings([](auto& s) { s.countdown.title = "Harvest Fair"; });
       },
       kChime.shown},
      {kEvening,
       [](Loop& loop) {
         loop.mutate(SetTask{kToday, "Take a walk", false, std::nullopt});
       },
       {"2 tasks left today", "Still to do: Take a walk, Water the plants", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alert.name);
    Loop loop;
    c.alert.setup(loop);
    auto& worker = loop.start(features::producers());
    worker.pass();
    loop.at(c.alert.due);
    worker.pass();
    ASSERT_EQ(shown(loop, c.alert.shown), 1u);
    const auto before = loop.os.tried.size();

    loop.at(c.alert.due - 10 * kSecond);
    c.change(loop);
    wake(loop, worker);
    worker.pass();
    const auto again = features::alerts(*worker.held(), local(loop.now()), features::producers());
    const auto same = std::ranges::find(again, c.alert.id, &Alert::id);
    ASSERT_NE(same, again.end());
    EXPECT_EQ((Notification{same->title, same->body, c.again.sound}), c.again);
    EXPECT_FALSE(pending(worker, c.alert.id));

    loop.at(c.alert.due);
    worker.pass();
    loop.at(c.alert.due + 30 * kSecond);
    wake(loop, worker);
    worker.pass();
    EXPECT_EQ(loop.os.tried.size(), before);
  }
}

// ---- Same instant ----

// At 14:00 today: the chime, both check-ins (a new folder's countdown runs a year from
// today), a streak warning 10 hours before the midnight bedtime and the first nudge of an
// afternoon window.
void all_at_two(Loop& loop) {
  loop.change_preferences([](auto& p) {
    auto& f = p.features;
    f.hourly_chime.enabled = true;
    f.check_ins.morning_time = "14:00";
    f.check_ins.evening_time = "14:00";
    f.streak_saver.minutes_before_bed = 600;
    f.movement_nudges.enabled = true;
    f.movement_nudges.active_start = "14:00";
  });
  three_day_streak(loop);
}

const std::vector<Notification> kAllAtTwo = {
    {"It's 2 pm", "10h 0m until bed", "Glass"},
    {"Plan your day", "4 tasks today \u00B7 365 days left", std::nullopt},
    {"4 tasks left today", "Still to do: First habit, Sketch a scene, Take a walk and 1 more",
     std::nullopt},
    {"Streak at risk", "Your 3-day streak ends tonight \u00B7 1 task left", std::nullopt},
    {"Stand up and stretch", "Walk to the window and back.", std::nullopt},
};

TEST(FeatureAlertsLoop, AlertsOfOneInstantComeInTheFixedOrder) {
  Loop loop;
  all_at_two(loop);
  // The loop's own timer alert at the same instant; a nudge at the timer's end is not covered.
  loop.mutate(StartTimer{"focus", 120, std::nullopt, std::nullopt});
  auto& worker = loop.start(features::producers());
  worker.pass();

  std::vector<std::string> due;
  for (const auto& a : worker.pending()) {
    if (a.at == kTwoPm) due.push_back(a.id);
  }
  EXPECT_EQ(due, (std::vector<std::string>{"timer:" + std::to_string(kNow),
                                           "hourlyChime:2026-03-10T14:00+00:00",
                                           "checkIns:morning:2026-03-10T14:00+00:00",
                                           "checkIns:evening:2026-03-10T14:00+00:00",
                                           "streakSaver:2026-03-10T14:00+00:00",
                                           "movementNudges:2026-03-10T14:00+00:00"}));

  loop.at(kTwoPm - 1);
  worker.pass();
  EXPECT_TRUE(loop.os.tried.empty());
  loop.at(kTwoPm);
  worker.pass();
  std::vector<Notification> expected = {
      {"Focus session done", "Nice work. Take a break.", std::nullopt}};
  expected.insert(expected.end(), kAllAtTwo.begin(), kAllAtTwo.end());
  EXPECT_EQ(loop.os.tried, expected);
}

// ---- Broken data files ----

TEST(FeatureAlertsLoop, ABrokenDataFileHoldsBackCheckInsAndStreakWarningsOnly) {
  const struct {
    const char* file;  // none: every file sound
    std::vector<std::string> titles;
  } cases[] = {
      {nullptr,
       {"It's 2 pm", "Plan your day", "4 tasks left today", "Streak at risk",
        "Stand up and stretch"}},
      {"daily-log-Daily_Tasks.json", {"It's 2 pm", "Stand up and stretch"}},
      {"orvane-settings.json", {"It's 2 pm", "Stand up and stretch"}},
      // The timer file holds nothing these producers read: only the hold-back drops them.
      {"focus-timer.json", {"It's 2 pm", "Stand up and stretch"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no broken file");
    Loop loop;
    all_at_two(loop);
    auto& worker = loop.start(features::producers());
    worker.pass();
    if (c.file) write_file(loop.data_file(c.file), "{\"2026-03-10\": [");
    loop.at(kTwoPm);
    worker.pass();
    std::vector<std::string> titles;
    for (const auto& n : loop.os.tried) titles.push_back(n.title);
    EXPECT_EQ(titles, c.titles);
  }
}

// ---- Sound and texts ----

TEST(FeatureAlertsLoop, TheChimeSaysTheHourAndPlaysGlassOnlyWithSound) {
  const struct {
    bool sound;
    bool sleep;
    Notification shown;
  } cases[] = {
      {true, true, {"It's 1 pm", "11h 0m until bed", "Glass"}},
      {false, true, {"It's 1 pm", "11h 0m until bed", std::nullopt}},
      {true, false, {"It's 1 pm", "", "Glass"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("sound ") + (c.sound ? "on" : "off") + ", sleep " +
                 (c.sleep ? "on" : "off"));
    Loop loop;
    loop.change_preferences([&](auto& p) {
      p.features.hourly_chime.enabled = true;
      p.features.hourly_chime.sound = c.sound;
      p.features.sleep = c.sleep;
    });
    auto& worker = loop.start(features::producers());
    worker.pass();
    loop.at(kNow + kHour);
    worker.pass();
    EXPECT_EQ(loop.os.tried, std::vector<Notification>{c.shown});
  }
}

// ---- Changes just before the due time ----

TEST(FeatureAlertsLoop, AChangeSecondsBeforeTheDueTimeDropsTheAlert) {
  const struct {
    const char* name;
    const OneAlert& alert;
    void (*change)(Loop&);
  } cases[] = {
      {"chime switched off", kChime,
       [](Loop& loop) {
         loop.change_preferences([](auto& p) { p.features.hourly_chime.enabled = false; });
       }},
      {"1 pm made quiet", kChime,
       [](Loop& loop) {
         loop.change_preferences([](auto& p) {
           p.features.hourly_chime.quiet_start = "13:00";
           p.features.hourly_chime.quiet_end = "14:00";
         });
       }},
      {"check-ins switched off", kEvening,
       [](Loop& loop) {
         loop.change_preferences([](auto& p) { p.features.check_ins.enabled = false; });
       }},
      {"last task ticked", kEvening, [](Loop& loop) { tick(loop, kToday, "Water the plants"); }},
      {"evening moved", kEvening,
       [](Loop& loop) {
         loop.change_preferences([](auto& p) { p.features.check_ins.evening_time = "20:30"; });
       }},
      {"today completed", kStreak, [](Loop& loop) { tick(loop, kToday, "Take a walk"); }},
      {"bedtime moved", kStreak,
       [](Loop& loop) { loop.change_settings([](auto& s) { s.sleep.awake_hours = 16.5; }); }},
      {"focus timer started", kNudge,
       [](Loop& loop) { loop.mutate(StartTimer{"focus", 25, std::nullopt, std::nullopt}); }},
      {"nudges switched off", kNudge,
       [](Loop& loop) {
         loop.change_preferences([](auto& p) { p.features.movement_nudges.enabled = false; });
       }},
  };
  // Told of the change (the schedule is rebuilt at once), or not (the watch missed it: the
  // check at the due time catches it); and the same without the change, where it shows.
  enum class Run { unchanged, woken, unannounced };
  constexpr const char* kRunNames[] = {"unchanged", "woken", "unannounced"};
  for (const auto& c : cases) {
    for (const Run run : {Run::unchanged, Run::woken, Run::unannounced}) {
      SCOPED_TRACE(std::string(c.name) + ", " + kRunNames[static_cast<int>(run)]);
      Loop loop;
      c.alert.setup(loop);
      auto& worker = loop.start(features::producers());
      worker.pass();
      loop.at(c.alert.due - 5 * kSecond);
      worker.pass();
      ASSERT_TRUE(pending(worker, c.alert.id));
      if (run != Run::unchanged) c.change(loop);
      if (run == Run::woken) {
        wake(loop, worker);
        worker.pass();
        EXPECT_FALSE(pending(worker, c.alert.id));
      }
      loop.at(c.alert.due);
      worker.pass();
      loop.at(c.alert.due + kMinute);
      worker.pass();
      std::vector<Notification> features_shown;
      for (const auto& n : loop.os.tried) {
        if (!own_alert(n)) features_shown.push_back(n);
      }
      if (run == Run::unchanged) {
        EXPECT_EQ(features_shown, std::vector<Notification>{c.alert.shown});
      } else {
        EXPECT_TRUE(features_shown.empty());
        EXPECT_FALSE(worker.delivered().contains(c.alert.id));
      }
    }
  }
}

// ---- Zone changes while running ----

TEST(FeatureAlertsLoop, ARefreshAfterTheZoneChangedSchedulesInTheNewZone) {
  const struct {
    const char* zone;
    std::int64_t due;
    std::string id;
    Notification shown;
  } cases[] = {
      {"IST-5:30", kNow + 30 * kMinute, "hourlyChime:2026-03-10T18:00+05:30",
       {"It's 6 pm", "6h 0m until bed", "Glass"}},
      {"Asia/Kathmandu", kNow + 15 * kMinute, "hourlyChime:2026-03-10T18:00+05:45",
       {"It's 6 pm", "6h 0m until bed", "Glass"}},
      // Local mean time: the full hours fall on whole seconds off the quarter hours.
      {"ORV-05:47:30", kNow + 12 * kMinute + 30 * kSecond, "hourlyChime:2026-03-10T18:00+05:47",
       {"It's 6 pm", "6h 0m until bed", "Glass"}},
      // Whole hours: the same instant as the old zone's chime, read as another hour.
      {"EST5EDT", kNow + kHour, "hourlyChime:2026-03-10T09:00-04:00",
       {"It's 9 am", "15h 0m until bed", "Glass"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // The loop's zone guard puts the original $TZ back when it goes.
    Loop loop(kNow, "UTC0");
    chime_on(loop);
    auto& worker = loop.start(features::producers());
    worker.pass();
    ASSERT_TRUE(pending(worker, "hourlyChime:2026-03-10T13:00+00:00"));

    // As the system would: the variable changes, nobody tells the time code.
    ASSERT_EQ(::setenv("TZ", c.zone, 1), 0);
    ASSERT_EQ(local(kNow).offset_seconds, 0) << "the zone was read again before the loop did";

    loop.at(kNow + kMinute);
    worker.pass();
    ASSERT_FALSE(worker.pending().empty());
    const auto first_chime = std::ranges::find(
        worker.pending(), std::optional<std::string>("hourlyChime"), &Alert::feature);
    ASSERT_NE(first_chime, worker.pending().end());
    EXPECT_EQ(first_chime->id, c.id);
    EXPECT_EQ(first_chime->at, c.due);
    EXPECT_FALSE(pending(worker, "hourlyChime:2026-03-10T13:00+00:00"));

    loop.at(c.due - 1);
    worker.pass();
    EXPECT_TRUE(loop.os.tried.empty());
    loop.at(c.due);
    worker.pass();
    loop.at(kNow + 61 * kMinute);
    worker.pass();
    EXPECT_EQ(loop.os.tried, std::vector<Notification>{c.shown});
  }
}

}  // namespace
}  // namespace orvane::testing::loop
