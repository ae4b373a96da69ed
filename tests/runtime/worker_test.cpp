// The background loop, pass by pass, on a real store with a hand-driven clock.

#include "runtime/worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "runtime/loop_fixture.hpp"
#include "features/producer_testing.hpp"

namespace orvane::testing::loop {
namespace {

using contracts::StartTimer;
using contracts::StopTimer;
using features::Alert;
using platform::Notification;
using producers::feature_alert;
using producers::listed;

// A wait of zero only takes the signals already there and returns, so no test sleeps.
constexpr std::chrono::milliseconds kNoWait{0};
constexpr char kToday[] = "2026-03-10";

std::vector<std::string> ids(const std::vector<Alert>& alerts) {
  std::vector<std::string> out;
  for (const auto& a : alerts) out.push_back(a.id);
  return out;
}

// value() throws for a time that cannot be converted, which ends the test instead of comparing
// with a made-up time.
time::LocalTime local(std::int64_t ms) { return time::local_time(ms).value(); }

// The bedtime in milliseconds is part of the id, so a moved bedtime gives new ids and its
// reminders count as alerts that were never shown.
std::string bed_id(std::string_view kind, std::int64_t bed = kMidnight) {
  return std::string(kind) + ":" + std::to_string(bed);
}

void enable_chime(Loop& loop) {
  // Alerts of the hourlyChime producer are shown only while this switch is on, so tests that list
  // one turn it on first.
  loop.change_preferences([](auto& p) { p.features.hourly_chime.enabled = true; });
}

// Wakes the loop as a change would, and runs the wait that takes the wake-up.
void wake(Loop& loop, runtime::Worker& worker) {
  // wake() only leaves a signal. It is wait() that takes it and marks the worker dirty, so a
  // pass() without the wait would not know of the change.
  loop.signals->wake();
  worker.wait(kNoWait);
}

// ---- Refreshing ----

TEST(Worker, FirstPassRefreshesSetsTheStatusItemAndTellsThePage) {
  Loop loop;
  auto& worker = loop.start();
  worker.pass();

  ASSERT_TRUE(worker.held());
  EXPECT_FALSE(worker.dirty());
  EXPECT_EQ(loop.events.take(), std::vector<Emitted>{kChanged});
  EXPECT_EQ(loop.os.watched, std::vector<std::string>{loop.dir / "data"});
  ASSERT_EQ(loop.os.menus.size(), 1u);
  // Compared with a menu built from the snapshot the worker holds and the clock's own time, so a
  // menu made from older data would differ.
  EXPECT_EQ(loop.os.menus[0], runtime::status_menu(*worker.held(), local(kNow)));
  EXPECT_EQ(loop.os.titles, std::vector<std::string>{"12h 0m \u2192 bed"});

  // Tonight's bedtime reminders, with the bedtime in their ids.
  const std::vector<Alert> bedtime = {
      {bed_id("routine"), "Night routine", "Bed prep time.", features::SleepSource{}, std::nullopt,
       kMidnight - 120 * kMinute},
      {bed_id("no-phone"), "No phone time", "Phone away. Bedtime is approaching.",
       features::SleepSource{}, std::nullopt, kMidnight - 60 * kMinute},
      {bed_id("bed"), "Bedtime", "Time to sleep so you get your full night.",
       features::SleepSource{}, std::nullopt, kMidnight},
  };
  // The list is in order of due time: 22:00, 23:00 and midnight. The reminders are scheduled hours
  // ahead, while the clock still stands at noon.
  EXPECT_EQ(worker.pending(), bedtime);

  // Nothing changed and the minute is the same: nothing more is done or said.
  worker.pass();
  EXPECT_TRUE(loop.events.take().empty());
  EXPECT_EQ(loop.os.menus.size(), 1u);
  EXPECT_EQ(loop.os.titles.size(), 1u);
}

TEST(Worker, TwoWakeUpsMakeOneRefreshAndOneChangedEvent) {
  Loop loop;
  AutoCycleProbe refreshes;
  // The autocycle seam is called once in each refresh, so the probe's count stands for the number
  // of refreshes.
  auto& worker = loop.start({}, {.autocycle = refreshes.seam()});
  worker.pass();
  ASSERT_EQ(refreshes.calls, 1);
  // take() also empties the list, so what is read later belongs to the steps after this line.
  loop.events.take();

  loop.mutate(contracts::SetTask{kToday, "First habit", true, std::nullopt});
  loop.signals->wake();
  loop.signals->wake();
  worker.wait(kNoWait);
  // The wait marks the worker dirty but refreshes nothing. The work is done by the pass that
  // follows.
  EXPECT_TRUE(worker.dirty());
  worker.pass();
  EXPECT_EQ(refreshes.calls, 2);
  EXPECT_EQ(loop.events.take(), std::vector<Emitted>{kChanged});
  EXPECT_EQ(worker.held()->daily_log.at(kToday), std::vector<std::string>{"First habit"});
  // The done list is part of the menu key: the menu was built again, with the task ticked.
  ASSERT_EQ(loop.os.menus.size(), 2u);
  EXPECT_TRUE(loop.os.menus[1][8].checked);

  // Both wake-ups were taken by the one wait.
  worker.wait(kNoWait);
  EXPECT_FALSE(worker.dirty());
  worker.pass();
  EXPECT_EQ(refreshes.calls, 2);
  EXPECT_TRUE(loop.events.take().empty());
}

TEST(Worker, ANewMinuteRefreshesWithoutTellingThePage) {
  Loop loop;
  AutoCycleProbe refreshes;
  auto& worker = loop.start({}, {.autocycle = refreshes.seam()});
  worker.pass();
  loop.events.take();

  // A change nobody announced (a sync service that the watch missed).
  loop.mutate(contracts::SetTask{kToday, "First habit", true, std::nullopt});
  // The clock starts on a full minute, so 59 seconds stay within it and the next second begins a
  // new one. A pass in the same minute without a wake-up does not read the store.
  loop.advance(59 * kSecond);
  worker.pass();
  EXPECT_EQ(refreshes.calls, 1);
  EXPECT_FALSE(worker.held()->daily_log.contains(kToday));

  loop.advance(kSecond);
  worker.pass();
  EXPECT_EQ(refreshes.calls, 2);
  EXPECT_EQ(worker.held()->daily_log.at(kToday), std::vector<std::string>{"First habit"});
  // The menu is built again because the done list differs, though no one woke the loop. The page
  // is not told, as the refresh came from the clock alone.
  EXPECT_EQ(loop.os.menus.size(), 2u);
  EXPECT_TRUE(loop.events.take().empty());
}

TEST(Worker, AFailedSnapshotIsReportedAndTheHeldOneKept) {
  Loop loop;
  auto& worker = loop.start();
  // Each listing of the folder fails until clear(), so no snapshot can be made, however often it
  // is tried.
  loop.fake.fail({.call = Call::list, .times = kEvery}, EIO);
  worker.pass();
  EXPECT_FALSE(worker.held());
  EXPECT_TRUE(loop.os.titles.empty());
  // A failed refresh still clears the mark, so the loop does not try again on every pass. The next
  // minute or the next wake-up brings the next try.
  EXPECT_FALSE(worker.dirty());
  const auto events = loop.events.take();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "orvane://error");
  EXPECT_NE(events[0].payload->find("\"file\":\"snapshot\""), std::string::npos);
  // Recording the problem sends an error and a change, and the pass adds the change of its own
  // refresh, which makes three events.
  EXPECT_EQ(events[1], kChanged);
  EXPECT_EQ(events[2], kChanged);

  loop.fake.clear();
  EXPECT_TRUE(loop.problems().contains("snapshot"));
  // No wake-up is needed to recover: the new minute alone makes the loop read again, and the good
  // snapshot clears the problem.
  loop.advance(kMinute);
  worker.pass();
  EXPECT_TRUE(worker.held());
  EXPECT_FALSE(loop.problems().contains("snapshot"));
  EXPECT_EQ(loop.os.titles.size(), 1u);
}

TEST(Worker, AWatcherErrorIsRecordedAndMakesTheLoopRefresh) {
  Loop loop;
  auto& worker = loop.start();
  worker.pass();
  loop.events.take();

  loop.signals->send({.watcher_error = "The data folder can no longer be watched"});
  loop.signals->wake();
  // The error is recorded while waiting, before any pass: the problem and both events are there
  // already, and the refresh follows with one more change event.
  worker.wait(kNoWait);
  EXPECT_TRUE(worker.dirty());
  EXPECT_EQ(loop.problems().at("watcher"), "The data folder can no longer be watched");
  EXPECT_EQ(loop.events.take(),
            (std::vector<Emitted>{
                error_event("watcher", "The data folder can no longer be watched"), kChanged}));
  worker.pass();
  EXPECT_EQ(loop.events.take(), std::vector<Emitted>{kChanged});
}

TEST(Worker, TheWatchFollowsTheActiveDataFolder) {
  Loop loop;
  auto& worker = loop.start();
  worker.pass();
  // The new folder is made first, so that it exists when the preferences begin to name it.
  ASSERT_EQ(::mkdir((loop.dir / "connected").c_str(), 0700), 0);
  loop.change_preferences([&](auto& p) {
    p.data_folder = loop.dir / "connected";
    p.real_data = true;
  });
  wake(loop, worker);
  worker.pass();
  // Two entries over two passes: the second folder is added when the active one changes, and the
  // first is listed only once.
  EXPECT_EQ(loop.os.watched, (std::vector<std::string>{loop.dir / "data", loop.dir / "connected"}));
}

// ---- Own alerts ----

TEST(Worker, ATimerAlertIsShownOnceWhenTheTimerEnds) {
  const struct {
    const char* type;
    Notification shown;
  } cases[] = {
      {"focus", {"Focus session done", "Nice work. Take a break.", std::nullopt}},
      {"break", {"Break over", "Ready for the next session?", std::nullopt}},
  };
  for (const auto& c : cases) {
    Loop loop;
    auto& worker = loop.start();
    worker.pass();
    loop.mutate(StartTimer{c.type, 25, std::nullopt, std::nullopt});
    wake(loop, worker);
    worker.pass();
    // The id carries the timer's start time, so a later timer gets an id of its own and is not
    // taken for one already shown.
    const std::string id = "timer:" + std::to_string(kNow);
    ASSERT_FALSE(worker.pending().empty());
    // Due at 12:25, so it comes before the bedtime reminders that begin at 22:00.
    EXPECT_EQ(worker.pending()[0],
              (Alert{id, c.shown.title, c.shown.body, features::FocusTimerSource{}, std::nullopt,
                     kNow + 25 * kMinute}));

    // One millisecond before the end nothing may be shown; the exact end is already due.
    loop.at(kNow + 25 * kMinute - 1);
    worker.pass();
    EXPECT_TRUE(loop.os.tried.empty()) << c.type;

    loop.at(kNow + 25 * kMinute);
    worker.pass();
    EXPECT_EQ(loop.os.tried, std::vector<Notification>{c.shown}) << c.type;
    EXPECT_TRUE(worker.delivered().contains(id));
    // The due alert made the loop refresh and tell the page.
    EXPECT_EQ(loop.events.count("orvane://changed"), 3u);

    for (int i = 0; i < 3; ++i) {
      loop.advance(kMinute);
      worker.pass();
    }
    EXPECT_EQ(loop.os.tried.size(), 1u) << c.type;
  }
}

TEST(Worker, ATimerStoppedBeforeItsEndShowsNothing) {
  // With a refresh the alert leaves the schedule. Without one it is still there when it comes due,
  // and only the check made just before showing can hold it back.
  for (bool refreshed_after_stop : {true, false}) {
    Loop loop;
    auto& worker = loop.start();
    worker.pass();
    loop.mutate(StartTimer{"focus", 25, std::nullopt, std::nullopt});
    wake(loop, worker);
    worker.pass();

    loop.advance(10 * kMinute);
    loop.mutate(StopTimer{});
    if (refreshed_after_stop) {
      wake(loop, worker);
      worker.pass();
      EXPECT_EQ(worker.pending()[0].id, bed_id("routine"));
    }
    // Without a refresh the alert is still pending, but no running timer has its start and
    // the ledger's session ended at the stop.
    loop.at(kNow + 25 * kMinute);
    worker.pass();
    EXPECT_TRUE(loop.os.tried.empty()) << refreshed_after_stop;
    // An alert that is held back is not marked as delivered. That mark is for alerts that were
    // tried or came too late.
    EXPECT_FALSE(worker.delivered().contains("timer:" + std::to_string(kNow)));
  }
}

TEST(Worker, ATimerSettledBeforeItsAlertIsStillShown) {
  Loop loop;
  auto& worker = loop.start();
  worker.pass();
  loop.mutate(StartTimer{"focus", 25, std::nullopt, std::nullopt});
  wake(loop, worker);
  worker.pass();
  // A command read the folder first and settled the timer into the ledger.
  loop.at(kNow + 25 * kMinute);
  // Taking a snapshot settles a timer that ran out, so the store has no running timer when the
  // worker passes. The alert must then be borne out by the session in the ledger.
  ASSERT_TRUE(loop.store->snapshot());
  ASSERT_FALSE(loop.store->inspect()->focus.state);
  worker.pass();
  EXPECT_EQ(loop.os.tried, (std::vector<Notification>{
                               {"Focus session done", "Nice work. Take a break.", std::nullopt}}));
}

TEST(Worker, TimerAlertsNeedTheFocusSwitchAndTheirOwnSwitch) {
  for (bool module_switch : {false, true}) {
    Loop loop;
    auto& worker = loop.start();
    worker.pass();
    loop.mutate(StartTimer{"focus", 25, std::nullopt, std::nullopt});
    wake(loop, worker);
    worker.pass();
    // Switched off after the alert was scheduled.
    if (module_switch) {
      // Neither switch is followed by a wake-up, so the schedule still holds the alert. The
      // switches have to be read again when it comes due.
      loop.change_preferences([](auto& p) { p.features.focus = false; });
    } else {
      loop.change_settings([](auto& s) { s.focus.alerts = false; });
    }
    loop.at(kNow + 25 * kMinute);
    worker.pass();
    EXPECT_TRUE(loop.os.tried.empty()) << module_switch;
    // And the refresh schedules none.
    EXPECT_EQ(ids(worker.pending())[0], bed_id("routine"));
  }
}

TEST(Worker, BedtimeRemindersAreShownAtTheirTimes) {
  Loop loop;
  auto& worker = loop.start();
  worker.pass();
  loop.at(kMidnight - 120 * kMinute);
  worker.pass();
  // Half a minute late, as a pass need not fall on the due time itself.
  loop.at(kMidnight - 60 * kMinute + 30 * kSecond);
  worker.pass();
  loop.at(kMidnight + 5 * kHour);  // hours late: own alerts have no limit
  worker.pass();
  EXPECT_EQ(loop.os.tried,
            (std::vector<Notification>{
                {"Night routine", "Bed prep time.", std::nullopt},
                {"No phone time", "Phone away. Bedtime is approaching.", std::nullopt},
                {"Bedtime", "Time to sleep so you get your full night.", std::nullopt}}));
  EXPECT_FALSE(loop.problems().contains("notifications"));
}

TEST(Worker, ChangedBedtimeSettingsDropTheOldReminderAndScheduleTheNew) {
  Loop loop;
  auto& worker = loop.start();
  worker.pass();
  // Awake an hour longer: bedtime moves to 01:00.
  loop.change_settings([](auto& s) { s.sleep.awake_hours = 17.0; });
  loop.at(kMidnight - 120 * kMinute);
  worker.pass();
  // The routine for midnight is due now, but the settings no longer give that bedtime, so it is
  // dropped. The same pass refreshes and schedules three reminders with 01:00 in their ids.
  EXPECT_TRUE(loop.os.tried.empty());
  const std::int64_t later = kMidnight + kHour;
  EXPECT_EQ(ids(worker.pending()),
            (std::vector<std::string>{bed_id("routine", later), bed_id("no-phone", later),
                                      bed_id("bed", later)}));
  // Two hours before 01:00, so the night routine now comes at 23:00.
  loop.at(later - 120 * kMinute);
  worker.pass();
  EXPECT_EQ(loop.os.tried,
            (std::vector<Notification>{{"Night routine", "Bed prep time.", std::nullopt}}));
}

TEST(Worker, ASleepLogChangeThatKeepsTheBedtimeKeepsTheReminder) {
  Loop loop;
  auto& worker = loop.start();
  worker.pass();
  // Last night's bedtime does not move tonight's.
  loop.mutate(contracts::LogSleep{"bed", kNow - 12 * kHour - 30 * kMinute});
  // Makes sure that the stored sleep data really differs from what the worker holds. Without a
  // difference the test would say nothing about a changed log.
  ASSERT_NE(loop.store->inspect()->sleep, worker.held()->sleep);
  loop.at(kMidnight - 120 * kMinute);
  worker.pass();
  // A reminder is judged by the bedtime that the new data gives and not by whether the log is the
  // same, so this one stays current.
  EXPECT_EQ(loop.os.tried,
            (std::vector<Notification>{{"Night routine", "Bed prep time.", std::nullopt}}));
}

TEST(Worker, BedtimeRemindersNeedTheSleepSwitchAndTheirOwnSwitch) {
  for (bool module_switch : {false, true}) {
    Loop loop;
    auto& worker = loop.start();
    worker.pass();
    if (module_switch) {
      loop.change_preferences([](auto& p) { p.features.sleep = false; });
    } else {
      loop.change_settings([](auto& s) { s.sleep.bedtime_alerts = false; });
    }
    loop.at(kMidnight - 120 * kMinute);
    worker.pass();
    EXPECT_TRUE(loop.os.tried.empty()) << module_switch;
    // No producers were given, so bedtime reminders are all the schedule could hold, and it must
    // be empty.
    EXPECT_TRUE(worker.pending().empty()) << module_switch;
  }
}

TEST(Worker, ABrokenDataFileHoldsBackAlertsThatReadTheLog) {
  Loop loop;
  enable_chime(loop);
  const std::int64_t at = kMidnight - 120 * kMinute;  // with the night routine
  auto& worker = loop.start({listed("hourlyChime", {feature_alert("hourlyChime", "h", at)}),
                             listed("checkIns", {feature_alert("checkIns", "c", at)}),
                             listed("streakSaver", {feature_alert("streakSaver", "s", at)}),
                             listed("radar", {feature_alert("radar", "r", at)})});
  worker.pass();
  // Four feature alerts share 22:00 with the night routine. The worker's own alert comes first,
  // then radar ahead of the chime although it was listed last, so ties do not follow the order of
  // the list given to start().
  EXPECT_EQ(ids(worker.pending()), (std::vector<std::string>{bed_id("routine"), "r", "h", "c", "s",
                                                             bed_id("no-phone"), bed_id("bed")}));

  // The array and the object are never closed, so the log cannot be parsed while the other files
  // still can.
  write_file(loop.data_file("daily-log-Daily_Tasks.json"), "{\"2026-03-10\": [");
  loop.at(at);
  worker.pass();
  std::vector<std::string> shown;
  for (const auto& n : loop.os.tried) shown.push_back(n.title);
  // The night routine, the check-in and the streak alert are missing because they depend on the
  // log. The radar and the chime do not, and are shown in the order of the schedule.
  EXPECT_EQ(shown, (std::vector<std::string>{"radar title", "hourlyChime title"}));
}

// ---- Feature alerts ----

TEST(Worker, AFeatureAlertLaterThanItsLimitIsDroppedForGood) {
  // `late` is in milliseconds and the limit itself still counts as in time. The chime is shown at
  // 120,000 (two minutes) and dropped at 120,001; the radar's limit is 7,200,000, which is two
  // hours.
  const struct {
    const char* key;
    std::int64_t late;
    bool shown;
  } cases[] = {
      {"hourlyChime", 0, true},         {"hourlyChime", 120'000, true},
      {"hourlyChime", 120'001, false},  {"checkIns", 120'001, false},
      {"radar", 2 * kMinute + 1, true}, {"radar", 7'200'000, true},
      {"radar", 7'200'001, false},
  };
  for (const auto& c : cases) {
    Loop loop;
    enable_chime(loop);
    const std::int64_t due = kNow + 10 * kMinute;
    auto& worker = loop.start({listed(c.key, {feature_alert(c.key, "a", due)})});
    worker.pass();
    loop.at(due + c.late);
    worker.pass();
    EXPECT_EQ(loop.os.tried.size(), c.shown ? 1u : 0u) << c.key << " " << c.late;
    // Marked as delivered in either case, so an alert dropped for being late does not come back
    // with the next refresh.
    EXPECT_TRUE(worker.delivered().contains("a")) << c.key << " " << c.late;
  }
}

TEST(Worker, AnHourlyChimeWithSoundPlaysGlass) {
  const struct {
    const char* key;
    const char* detail;
    std::optional<std::string> sound;
  } cases[] = {
      {"hourlyChime", "sound", "Glass"},
      {"hourlyChime", "silent", std::nullopt},
      {"movementNudges", "sound", std::nullopt},
  };
  for (const auto& c : cases) {
    Loop loop;
    // Movement nudges are turned on too, or the third case would have no notification to look at.
    loop.change_preferences([](auto& p) {
      p.features.hourly_chime.enabled = true;
      p.features.movement_nudges.enabled = true;
    });
    const std::int64_t due = kNow + kHour;
    auto& worker = loop.start({listed(c.key, {feature_alert(c.key, "a", due, c.detail)})});
    worker.pass();
    loop.at(due);
    worker.pass();
    ASSERT_EQ(loop.os.tried.size(), 1u) << c.key << " " << c.detail;
    EXPECT_EQ(loop.os.tried[0],
              (Notification{std::string(c.key) + " title", std::string(c.key) + " body", c.sound}));
  }
}

TEST(Worker, AnAlertIsNeverShownTwice) {
  Loop loop;
  enable_chime(loop);
  const std::int64_t due = kNow + kHour;
  auto chime = listed("hourlyChime", {feature_alert("hourlyChime", "h", due)});
  auto& worker = loop.start({chime});
  worker.pass();
  loop.at(due);
  worker.pass();
  ASSERT_EQ(loop.os.tried.size(), 1u);

  // Produced again with the same id: a refresh leaves it out of the schedule.
  chime->list({feature_alert("hourlyChime", "h", due + kHour)});
  wake(loop, worker);
  worker.pass();
  // The alert is already left out when the schedule is made, not just held back when it comes due.
  EXPECT_TRUE(ids(worker.pending()) ==
              (std::vector<std::string>{bed_id("routine"), bed_id("no-phone"), bed_id("bed")}));
  loop.at(due + kHour);
  worker.pass();
  EXPECT_EQ(loop.os.tried.size(), 1u);
}

TEST(Worker, AFeatureAlertNoLongerCurrentIsNotShown) {
  for (bool switched_off : {true, false}) {
    Loop loop;
    enable_chime(loop);
    const std::int64_t due = kNow + kHour;
    auto chime = listed("hourlyChime", {feature_alert("hourlyChime", "h", due)});
    auto& worker = loop.start({chime});
    worker.pass();
    if (switched_off) {
      loop.change_preferences([](auto& p) { p.features.hourly_chime.enabled = false; });
    } else {
      // The id stays and only the due time moves. The worker still has the old time, so the check
      // before showing must compare the time as well as the id.
      chime->list({feature_alert("hourlyChime", "h", due + kMinute)});  // moved a minute
    }
    loop.at(due);
    worker.pass();
    EXPECT_TRUE(loop.os.tried.empty()) << switched_off;
    // Had it been marked as delivered, the refresh would leave out the moved alert, as it has the
    // same id.
    EXPECT_FALSE(worker.delivered().contains("h")) << switched_off;
    if (!switched_off) {
      // The refresh that followed scheduled the moved one, which is shown at its minute.
      loop.at(due + kMinute);
      worker.pass();
      EXPECT_EQ(loop.os.tried.size(), 1u);
    }
  }
}

TEST(Worker, TheScheduleIsSortedStablyByDueTime) {
  Loop loop;
  enable_chime(loop);
  // All at bedtime, listed by their producers in this order.
  auto& worker = loop.start({listed("hourlyChime", {feature_alert("hourlyChime", "h", kMidnight)}),
                             listed("radar", {feature_alert("radar", "r2", kMidnight),
                                              feature_alert("radar", "r1", kNow + kMinute)})});
  worker.pass();
  // r1 comes first, as it is due a minute after the start. Bedtime, r2 and h all fall on midnight:
  // the worker's own alert leads, then radar, then the chime. A sort that is not stable could mix
  // these three.
  EXPECT_EQ(ids(worker.pending()),
            (std::vector<std::string>{"r1", bed_id("routine"), bed_id("no-phone"), bed_id("bed"),
                                      "r2", "h"}));
}

// ---- Automatic breaks ----

TEST(Worker, AFocusTimerThatRanOutMakesOneRefresh) {
  Loop loop;
  loop.change_preferences([](auto& p) { p.features.auto_cycle.enabled = true; });
  // A due timer alert makes the loop refresh as well. With alerts off, a refresh at the timer's
  // end can only come from the timer having run out.
  loop.change_settings([](auto& s) { s.focus.alerts = false; });  // no timer alert
  AutoCycleProbe refreshes;
  auto& worker = loop.start({}, {.autocycle = refreshes.seam()});
  worker.pass();
  // Starting 30 seconds into a minute puts the end at 12:25:30, away from a change of minute,
  // which would bring a refresh of its own.
  loop.at(kNow + 30 * kSecond);
  loop.mutate(StartTimer{"focus", 25, std::nullopt, std::nullopt});
  wake(loop, worker);
  worker.pass();
  const std::int64_t end = kNow + 25 * kMinute + 30 * kSecond;
  loop.at(end - 10 * kSecond);  // a new minute: refreshes anyway
  worker.pass();
  // One refresh each for the first pass, the wake-up after the start, and the new minute at
  // 12:25:20.
  ASSERT_EQ(refreshes.calls, 3);
  loop.events.take();

  // From here on the folder cannot be read, so the loop keeps holding the running timer.
  loop.fake.fail({.call = Call::list, .times = kEvery}, EIO);
  loop.at(end);
  worker.pass();
  EXPECT_EQ(loop.events.count("orvane://error"), 1u);
  loop.at(end + 10 * kSecond);
  worker.pass();
  // At 12:25:40 the held snapshot still shows the timer that ran out. The loop must remember that
  // it has refreshed for this timer, or it would try on every pass for the rest of the minute.
  EXPECT_EQ(loop.events.count("orvane://error"), 1u);
}

TEST(Worker, ARefreshAtTheTimerEndLetsTheBreakStart) {
  Loop loop;
  loop.change_preferences([](auto& p) { p.features.auto_cycle.enabled = true; });
  loop.change_settings([](auto& s) { s.focus.alerts = false; });
  AutoCycleProbe breaks;
  auto& worker = loop.start({}, {.autocycle = breaks.seam()});
  worker.pass();
  loop.at(kNow + 30 * kSecond);
  loop.mutate(StartTimer{"focus", 25, std::nullopt, std::nullopt});
  wake(loop, worker);
  worker.pass();
  // This pass uses up the refresh for minute 12:25, so the one ten seconds later is owed to the
  // timer's end alone.
  loop.at(kNow + 25 * kMinute + 20 * kSecond);
  worker.pass();
  loop.events.take();
  const int before = breaks.calls;

  // From now on the probe answers that a break of five minutes was started.
  breaks.answer = 5u;
  loop.at(kNow + 25 * kMinute + 30 * kSecond);
  worker.pass();
  EXPECT_EQ(breaks.calls, before + 1);
  // A break started: the next pass refreshes again and tells the page again.
  EXPECT_TRUE(worker.dirty());
  EXPECT_EQ(loop.events.take(), std::vector<Emitted>{kChanged});
  // Without this the probe would report a new break in every refresh, and the worker would stay
  // dirty.
  breaks.answer = std::nullopt;
  worker.pass();
  EXPECT_EQ(breaks.calls, before + 2);
  EXPECT_FALSE(worker.dirty());
  EXPECT_EQ(loop.events.take(), std::vector<Emitted>{kChanged});
}

TEST(Worker, ATimerAlertTellsOfTheBreakThatStarted) {
  // The answer has three shapes: a break of some minutes, no break, and an error. Only the first
  // changes the text; an error leaves the usual one and is recorded as a problem.
  const struct {
    std::expected<std::optional<std::uint32_t>, std::string> answer;
    const char* body;
  } cases[] = {
      {5u, "Break started \u00B7 5 min"},
      {std::nullopt, "Nice work. Take a break."},
      {std::unexpected("Could not start the break"), "Nice work. Take a break."},
  };
  for (const auto& c : cases) {
    Loop loop;
    loop.change_preferences([](auto& p) { p.features.auto_cycle.enabled = true; });
    AutoCycleProbe breaks;
    auto& worker = loop.start({}, {.autocycle = breaks.seam()});
    worker.pass();
    loop.mutate(StartTimer{"focus", 25, std::nullopt, std::nullopt});
    wake(loop, worker);
    worker.pass();
    // Set when the alert is already scheduled with its usual text. The new text shows that the
    // break is started in the same pass, before the notification goes out.
    breaks.answer = c.answer;
    loop.at(kNow + 25 * kMinute);
    worker.pass();
    ASSERT_EQ(loop.os.tried.size(), 1u) << c.body;
    EXPECT_EQ(loop.os.tried[0], (Notification{"Focus session done", c.body, std::nullopt}));
    // Asks whether the call succeeded, not whether a break started: the case with nullopt counts
    // as success and must leave no problem behind.
    if (c.answer) {
      EXPECT_FALSE(loop.problems().contains("auto-cycle"));
    } else {
      EXPECT_EQ(loop.problems().at("auto-cycle"), "Could not start the break");
    }
  }
}

// ---- Faults ----

TEST(Worker, AFailedNotificationIsReportedUntilOneIsShown) {
  Loop loop;
  enable_chime(loop);
  auto& worker =
      loop.start({listed("hourlyChime", {feature_alert("hourlyChime", "h1", kNow + kHour),
                                         feature_alert("hourlyChime", "h2", kNow + 2 * kHour)})});
  worker.pass();
  loop.events.take();
  loop.os.fail_notify = "Notifications are turned off";
  loop.at(kNow + kHour);
  worker.pass();
  EXPECT_EQ(loop.problems().at("notifications"), "Notifications are turned off");
  const auto events = loop.events.take();
  ASSERT_FALSE(events.empty());
  // The error is the first event of the pass, ahead of the change events.
  EXPECT_EQ(events[0], error_event("notifications", "Notifications are turned off"));
  // Not shown, but delivered: it is not tried again.
  EXPECT_TRUE(worker.delivered().contains("h1"));

  loop.os.fail_notify.reset();
  loop.at(kNow + 2 * kHour);
  worker.pass();
  EXPECT_FALSE(loop.problems().contains("notifications"));
  // `tried` counts failed attempts too: h1 once and h2 once. A third entry would mean that h1 had
  // been tried again.
  EXPECT_EQ(loop.os.tried.size(), 2u);
}

TEST(Worker, AMenuThatCannotBeSetIsBuiltAgainUntilItIs) {
  Loop loop;
  auto& worker = loop.start();
  loop.os.fail_menu = "The tray is gone";
  worker.pass();
  EXPECT_EQ(loop.problems().at("tray"), "The tray is gone");
  // The menu was handed over although setting it failed, so the list counts attempts.
  EXPECT_EQ(loop.os.menus.size(), 1u);

  // The data and the minute are the same, so the menu would normally be left alone. It is built
  // again only because the last one could not be set.
  wake(loop, worker);
  worker.pass();
  EXPECT_EQ(loop.os.menus.size(), 2u);
  EXPECT_TRUE(loop.problems().contains("tray"));

  loop.os.fail_menu.reset();
  wake(loop, worker);
  worker.pass();
  EXPECT_EQ(loop.os.menus.size(), 3u);
  EXPECT_FALSE(loop.problems().contains("tray"));
  // Once the menu has been set, another refresh with the same data does not build it again.
  wake(loop, worker);
  worker.pass();
  EXPECT_EQ(loop.os.menus.size(), 3u);
}

TEST(Worker, ATitleThatCannotBeSetIsTriedAgainOnlyWhenItChanges) {
  Loop loop;
  auto& worker = loop.start();
  loop.os.fail_title = "The label is gone";
  worker.pass();
  EXPECT_EQ(loop.problems().at("tray"), "The label is gone");
  loop.os.fail_title.reset();
  // Setting it would work now, but the text is the same as the one already tried, so there is no
  // second attempt and the problem stays.
  loop.advance(10 * kSecond);
  worker.pass();
  EXPECT_EQ(loop.os.titles, std::vector<std::string>{"12h 0m \u2192 bed"});
  EXPECT_TRUE(loop.problems().contains("tray"));

  // At 70 seconds past noon the text has changed to 11h 59m, and that brings the next attempt. Its
  // success clears the problem.
  loop.advance(kMinute);
  worker.pass();
  EXPECT_EQ(loop.os.titles, (std::vector<std::string>{"12h 0m \u2192 bed", "11h 59m \u2192 bed"}));
  EXPECT_FALSE(loop.problems().contains("tray"));
}

TEST(Worker, TheFigureIsHandedBeforeTheTitleAndOnlyWhenItChanges) {
  Loop loop;
  auto& worker = loop.start();
  worker.pass();
  // Ten seconds on, neither figure nor title has changed, so the expected list has nothing for
  // this pass.
  loop.advance(10 * kSecond);
  worker.pass();
  loop.advance(kMinute);
  worker.pass();  // a new hour figure
  loop.advance(kMinute);
  worker.pass();  // the same one
  // A task's name is no figure: the figure goes back to none.
  loop.change_preferences([](auto& p) { p.tray_display = contracts::TrayDisplay::NextTask; });
  wake(loop, worker);
  worker.pass();
  // The figure is the hour part of the title, so 11h 59m and 11h 58m share "11h" and the second of
  // them hands over a title alone. Where both change, the figure comes first.
  EXPECT_EQ(loop.os.status, (std::vector<std::string>{
                                "figure 12h",
                                "title 12h 0m \u2192 bed",
                                "figure 11h",
                                "title 11h 59m \u2192 bed",
                                "title 11h 58m \u2192 bed",
                                "figure ",
                                "title Task: First habit",
                            }));
}

TEST(Worker, AFigureThatCannotBeSetIsATrayProblemUntilTheNextOneIs) {
  Loop loop;
  auto& worker = loop.start();
  loop.os.fail_figure = "The icon is gone";
  worker.pass();
  EXPECT_EQ(loop.problems().at("tray"), "The icon is gone");
  // The title was set all the same, and neither is tried again while it stays.
  EXPECT_EQ(loop.os.status, (std::vector<std::string>{"figure 12h", "title 12h 0m \u2192 bed"}));
  loop.os.fail_figure.reset();
  loop.advance(10 * kSecond);
  worker.pass();
  EXPECT_EQ(loop.os.status.size(), 2u);
  EXPECT_TRUE(loop.problems().contains("tray"));

  loop.advance(kMinute);
  worker.pass();
  // Figure and title both change in the new minute, to 11h and 11h 59m, which adds two entries to
  // the first two.
  EXPECT_EQ(loop.os.status.size(), 4u);
  EXPECT_FALSE(loop.problems().contains("tray"));
}

TEST(Worker, ATrayProblemStaysWhileEitherPartIsUnset) {
  Loop loop;
  auto& worker = loop.start();
  // Menu and title report under the same key, "tray", so a success of one must not wipe out the
  // failure of the other.
  loop.os.fail_menu = "The tray is gone";
  loop.os.fail_title = "The label is gone";
  worker.pass();
  loop.os.fail_menu.reset();
  // The wake-up makes the loop build the failed menu again. The minute has not changed, so the
  // title text is the same and is not tried.
  wake(loop, worker);
  worker.pass();
  // The menu is set, but the title that failed has not been set since.
  EXPECT_TRUE(loop.problems().contains("tray"));
  loop.os.fail_title.reset();
  // The new minute changes the title, which can now be set. Only then are both parts in place and
  // the problem gone.
  loop.advance(kMinute);
  worker.pass();
  EXPECT_FALSE(loop.problems().contains("tray"));
}

TEST(Worker, ExceptionsAreReportedAndTheLoopGoesOn) {
  Loop loop;
  AutoCycleProbe breaks;
  // Three parts throw in the same pass: the producer, the break planner and the away poll. Each
  // has to be caught on its own for the others to get their turn.
  breaks.throws = true;
  int polls = 0;
  auto& worker =
      loop.start({std::make_shared<producers::ThrowingProducer>("checkIns")},
                 {.autocycle = breaks.seam(),
                  .away_poll =
                      [&](const runtime::App&, const contracts::Snapshot&, std::int64_t) {
                        ++polls;
                        throw std::runtime_error("idle clock broke");
                      },
                  .deadline_label = {}});
  worker.pass();
  EXPECT_EQ(loop.problems().at("notifications"), "Unexpected failure: producer broke");
  EXPECT_EQ(loop.problems().at("auto-cycle"), "Unexpected failure: break planner broke");
  // The own alerts were scheduled all the same, and the title set.
  EXPECT_EQ(ids(worker.pending())[0], bed_id("routine"));
  EXPECT_EQ(loop.os.titles.size(), 1u);
  EXPECT_EQ(polls, 1);
  // Away detection reports nothing of its own.
  EXPECT_FALSE(loop.problems().contains("away"));

  // A second later nothing calls for a refresh, yet the poll runs again: it belongs to each pass,
  // and an exception in the last one does not turn it off.
  loop.advance(kSecond);
  worker.pass();
  EXPECT_EQ(polls, 2);
}

TEST(Worker, ANotificationServiceThatThrowsIsReported) {
  Loop loop;
  auto& worker = loop.start();
  worker.pass();
  loop.os.throw_on_notify = true;
  loop.at(kMidnight - 120 * kMinute);
  worker.pass();
  EXPECT_EQ(loop.problems().at("notifications"),
            "Unexpected failure: notification service crashed");
  loop.os.throw_on_notify = false;
  loop.at(kMidnight - 60 * kMinute);
  worker.pass();
  EXPECT_FALSE(loop.problems().contains("notifications"));
  // The routine whose notification threw is neither in this list nor tried again at 23:00. The
  // only entry is the later reminder, whose success cleared the problem.
  ASSERT_EQ(loop.os.tried.size(), 1u);
  EXPECT_EQ(loop.os.tried[0].title, "No phone time");
}

}  // namespace
}  // namespace orvane::testing::loop
