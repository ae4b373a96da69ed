// The status item's title, menu and menu key, from hand-built snapshots.

#include "runtime/status_item.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "contracts/io.hpp"
#include "support/zone.hpp"

namespace orvane::runtime {
namespace {

using contracts::Snapshot;
using contracts::TrayDisplay;
using Item = platform::MenuItem;

// All instants and spans here are in milliseconds, and the cases build their times by adding these
// units to kNoon or kMidnight.
constexpr std::int64_t kSecond = 1'000;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 3'600'000;
// 2026-03-10T12:00:00Z: noon of 2026-03-10 in the test zone.
constexpr std::int64_t kNoon = 1'773'144'000'000;
constexpr std::int64_t kMidnight = kNoon - 12 * kHour;  // the start of 2026-03-10
// The date of kNoon, used as the key of that day's entry in the focus days, wake times and daily
// log.
constexpr char kToday[] = "2026-03-10";

// Fixes the zone to UTC without daylight saving, so local dates match the UTC ones and a day is 24
// hours on any machine. Without it, the expected times and dates would depend on where the test
// runs.
class StatusItemTest : public support::ZoneTest {
 protected:
  StatusItemTest() : support::ZoneTest("UTC0") {}

  static time::LocalTime at(std::int64_t ms) { return time::local_time(ms).value(); }

  // Takes the end and sets the start 25 minutes before it. Minutes stays 25 even when a case puts
  // the end hours away, so a title such as "Focus 120:00" shows that the time left comes from the
  // end alone.
  static contracts::TimerState timer(std::string type, std::int64_t end) {
    return {.type = std::move(type),
            .minutes = 25,
            .start = end - 25 * kMinute,
            .end = end,
            .task = std::nullopt};
  }
};

// ---- Title ----

struct TitleCase {
  const char* name;
  std::function<void(Snapshot&)> setup;
  std::int64_t now;
  std::string title;
};

// Each case starts from a fresh default Snapshot, so a setup states only what differs and the
// cases cannot affect each other. The expected texts therefore also rest on the defaults, such as
// the 08:00 wake-up. Without a second argument the deadline label is empty.
void expect_titles(const std::vector<TitleCase>& cases, const DeadlineLabel& deadline = {}) {
  for (const auto& c : cases) {
    Snapshot s;
    c.setup(s);
    EXPECT_EQ(status_title(s, time::local_time(c.now).value(), deadline), c.title) << c.name;
  }
}

TEST_F(StatusItemTest, TitleShowsTheChosenFocusFigure) {
  const auto show = [](TrayDisplay d, std::uint32_t count, std::uint32_t minutes) {
    return [=](Snapshot& s) {
      s.preferences.tray_display = d;
      // Yesterday has large totals of its own, so a title that added up days or took the wrong one
      // would show it.
      s.focus.days = {{"2026-03-09", {.count = 9, .minutes = 999}}};
      // With both numbers zero no entry is made for today, so the "none today" cases test a
      // missing day and not a day of zeros.
      if (count || minutes) s.focus.days.insert({kToday, {.count = count, .minutes = minutes}});
    };
  };
  // 125 minutes are 2 * 60 + 5, hence "2h 5m". The hours stay in the text when they are 0, and
  // "blocks" has no singular form.
  expect_titles({
      {"minutes", show(TrayDisplay::FocusMinutes, 5, 125), kNoon, "125 min"},
      {"minutes, none today", show(TrayDisplay::FocusMinutes, 0, 0), kNoon, "0 min"},
      {"hours under one", show(TrayDisplay::FocusHours, 1, 25), kNoon, "0h 25m"},
      {"hours", show(TrayDisplay::FocusHours, 5, 125), kNoon, "2h 5m"},
      {"hours, none today", show(TrayDisplay::FocusHours, 0, 0), kNoon, "0h 0m"},
      {"one block", show(TrayDisplay::FocusBlocks, 1, 25), kNoon, "1 blocks"},
      {"blocks, none today", show(TrayDisplay::FocusBlocks, 0, 0), kNoon, "0 blocks"},
  });
}

TEST_F(StatusItemTest, TitleShowsTheTimeLeftOnTheTimer) {
  const auto running = [](TrayDisplay d, std::string type, std::int64_t end) {
    return [=](Snapshot& s) {
      s.preferences.tray_display = d;
      s.focus.state = timer(type, end);
    };
  };
  // 24:07 is 1,447 s. At 999 ms past noon 1,446.001 s are left, which rounds up to the same 1,447
  // s, so a second disappears only when it is fully over.
  const std::int64_t left = 24 * kMinute + 7 * kSecond;
  // Minutes are not folded into hours: two hours left read "120:00". A timer past its end stays at
  // 0:00 and does not go negative.
  expect_titles({
      {"focus", running(TrayDisplay::ActiveTimer, "focus", kNoon + left), kNoon, "Focus 24:07"},
      {"part of a second counts whole", running(TrayDisplay::ActiveTimer, "focus", kNoon + left),
       kNoon + 999, "Focus 24:07"},
      {"break", running(TrayDisplay::ActiveTimer, "break", kNoon + 59 * kSecond), kNoon,
       "Break 0:59"},
      {"past its end", running(TrayDisplay::ActiveTimer, "focus", kNoon - kMinute), kNoon,
       "Focus 0:00"},
      {"more than an hour", running(TrayDisplay::ActiveTimer, "focus", kNoon + 2 * kHour), kNoon,
       "Focus 120:00"},
      {"idle", [](Snapshot& s) { s.preferences.tray_display = TrayDisplay::ActiveTimer; }, kNoon,
       "Timer idle"},
      {"auto prefers the timer", running(TrayDisplay::Auto, "focus", kNoon + left), kNoon,
       "Focus 24:07"},
  });
}

TEST_F(StatusItemTest, TitleShowsTheComingBedtimeOrWakeUp) {
  // Without logged times the day runs from the target wake-up (08:00) for 16 hours.
  const auto bedtime = [](Snapshot& s) { s.preferences.tray_display = TrayDisplay::Bedtime; };
  // A logged wake-up replaces the target one: 420 minutes after midnight is 07:00, and 16 hours
  // later is 23:00.
  const auto woke_at_seven = [](Snapshot& s) {
    s.preferences.tray_display = TrayDisplay::Bedtime;
    s.sleep.wakes = {{kToday, 7 * 60u}};  // bedtime 23:00
  };
  // A key that cannot be read as a date makes the sleep view fail, and the title falls back to the
  // app's name.
  const auto broken = [](Snapshot& s) {
    s.preferences.tray_display = TrayDisplay::Bedtime;
    s.sleep.wakes = {{"not a date", 420u}};
  };
  // With the default wake-up at 08:00, bedtime is midnight: 12 hours from noon and 45 minutes from
  // 23:15. The last minute is rounded to the nearest, so 30 s give "1m" and 29 s give "0m". At
  // 06:30 the day has not begun, and the count runs to 08:00 instead. Only the case with the 23:00
  // bedtime reaches "Past bedtime", at 23:30.
  expect_titles({
      {"hours to bed", bedtime, kNoon, "12h 0m \u2192 bed"},
      {"minutes to bed", bedtime, kMidnight + 23 * kHour + 15 * kMinute, "45m \u2192 bed"},
      {"half a minute rounds up", bedtime, kMidnight + 24 * kHour - 30 * kSecond, "1m \u2192 bed"},
      {"less rounds down", bedtime, kMidnight + 24 * kHour - 29 * kSecond, "0m \u2192 bed"},
      {"before the wake-up", bedtime, kMidnight + 6 * kHour + 30 * kMinute, "1h 30m \u2192 wake"},
      {"past bedtime", woke_at_seven, kMidnight + 23 * kHour + 30 * kMinute, "Past bedtime"},
      {"the view fails", broken, kNoon, "Orvane"},
      {"auto without a timer", [](Snapshot&) {}, kNoon, "12h 0m \u2192 bed"},
  });
}

TEST_F(StatusItemTest, TitleShowsTheNextTask) {
  // The defaults give a period that began before today and, with an empty end date, has no end.
  const auto tasks = [](std::vector<std::string> names, std::vector<std::string> done = {},
                        std::string start = "2026-03-01", std::string end = "") {
    return [=](Snapshot& s) {
      s.preferences.tray_display = TrayDisplay::NextTask;
      s.settings.habits.tasks = names;
      s.settings.habits.start_date = start;
      s.settings.habits.end_date = end;
      // Walk was done yesterday, which must not tick it off today. Today gets an entry only if the
      // case lists something as done.
      s.daily_log = {{"2026-03-09", {"Walk"}}};
      if (!done.empty()) s.daily_log.insert({kToday, done});
    };
  };
  // These two sit on either side of the limit: 24 characters are shown whole, 25 are cut.
  const std::string n24 = "Twenty-four characters!!";  // exactly 24
  const std::string n25 = "Twenty-five characters!!!";
  // Both the start and the end date belong to the period. A name over 24 characters keeps its
  // first 24, loses trailing blanks and then gets the ellipsis: in "Twenty-three characters and
  // more" the 24th is a space, so 23 remain. The accented name is cut after the "d", its 24th
  // character, though far more bytes precede it. In the last case a no-break space, an ideographic
  // space and a plain one are all dropped, which leaves 21.
  expect_titles({
      {"first open task", tasks({"Walk", "Read"}), kNoon, "Task: Walk"},
      {"skips done tasks", tasks({"Walk", "Read"}, {"Walk"}), kNoon, "Task: Read"},
      {"a subtask is not the task", tasks({"Walk", "Read"}, {"Walk \u203A Park"}), kNoon,
       "Task: Walk"},
      {"all done", tasks({"Walk", "Read"}, {"Read", "Walk"}), kNoon, "All tasks done"},
      {"before the start", tasks({"Walk"}, {}, "2026-03-11"), kNoon, "No tasks today"},
      {"on the start", tasks({"Walk"}, {}, kToday), kNoon, "Task: Walk"},
      {"after the end", tasks({"Walk"}, {}, "2026-03-01", "2026-03-09"), kNoon, "No tasks today"},
      {"on the end", tasks({"Walk"}, {}, "2026-03-01", kToday), kNoon, "Task: Walk"},
      {"no tasks", tasks({}), kNoon, "No tasks today"},
      {"24 characters stay", tasks({n24}), kNoon, "Task: " + n24},
      {"25 characters are cut", tasks({n25}), kNoon, "Task: Twenty-five characters!!\u2026"},
      {"blanks before the cut go", tasks({"Twenty-three characters and more"}), kNoon,
       "Task: Twenty-three characters\u2026"},
      {"characters, not bytes",
       tasks({"\u00C9t\u00E9 \u00E0 la plage \u00E0 l\u2019\u00EEle d\u2019Yeu"}), kNoon,
       "Task: \u00C9t\u00E9 \u00E0 la plage \u00E0 l\u2019\u00EEle d\u2026"},
      {"trailing blanks of every kind", tasks({"Read twenty-two chars\u00A0\u3000 more"}), kNoon,
       "Task: Read twenty-two chars\u2026"},
  });
}

TEST_F(StatusItemTest, TitleShowsTheCountdownDays) {
  const auto dates = [](std::string start, std::string end) {
    return [=](Snapshot& s) {
      s.preferences.tray_display = TrayDisplay::Countdown;
      s.settings.countdown.start_date = start;
      s.settings.countdown.end_date = end;
    };
  };
  // The days run from today to the end, 20 - 10 = 10, but never exceed the span with both ends
  // counted: from the 15th to the 20th that is 20 - 15 + 1 = 6, although the end is 10 days away.
  // An end in the past gives 0. February 30 is no date, so the title falls back to the app's name,
  // as it does for an unreadable start.
  expect_titles({
      {"days to the end", dates("2026-03-01", "2026-03-20"), kNoon, "10d"},
      {"no more than the whole span", dates("2026-03-15", "2026-03-20"), kNoon, "6d"},
      {"ends tomorrow", dates("2026-03-01", "2026-03-11"), kNoon, "1d"},
      {"ends today", dates("2026-03-01", kToday), kNoon, "0d"},
      {"ended", dates("2025-01-01", "2025-12-31"), kNoon, "0d"},
      {"unreadable end", dates("2026-03-01", "2026-02-30"), kNoon, "Orvane"},
      {"unreadable start", dates("soon", "2026-03-20"), kNoon, "Orvane"},
  });
}

TEST_F(StatusItemTest, TitleShowsTheNextDeadlineWhileTheRadarIsOn) {
  // The date in the label comes from the time handed to it, so the case also shows that the title
  // passes on its own moment and does not read the clock.
  const DeadlineLabel label = [](const Snapshot&, const time::LocalTime& now) {
    return "Tax return \u00B7 " + time::format_date(now.date);
  };
  const auto deadline = [](bool radar) {
    return [=](Snapshot& s) {
      s.preferences.tray_display = TrayDisplay::NextDeadline;
      s.preferences.features.radar.enabled = radar;
    };
  };
  // The second case passes the same label with the radar off, and the label must not appear.
  expect_titles({{"radar on", deadline(true), kNoon, "Tax return \u00B7 2026-03-10"},
                 {"radar off", deadline(false), kNoon, "12h 0m \u2192 bed"}},
                label);
  // Until the radar provides its label, the display shows what "auto" shows.
  expect_titles({{"no label", deadline(true), kNoon, "12h 0m \u2192 bed"}});
}

TEST_F(StatusItemTest, ADisplayWhoseModuleIsOffShowsWhatAutoShows) {
  // Sets a display, then switches modules off, with data behind it that would show if the switch
  // were ignored: 75 minutes and 3 blocks today and, on request, a break with 5 minutes left.
  const auto off = [](TrayDisplay d, std::function<void(contracts::Features&)> change,
                      bool running = false) {
    return [=](Snapshot& s) {
      s.preferences.tray_display = d;
      change(s.preferences.features);
      s.focus.days = {{kToday, {.count = 3, .minutes = 75}}};
      if (running) s.focus.state = timer("break", kNoon + 5 * kMinute);
    };
  };
  const auto no_focus = [](contracts::Features& f) { f.focus = false; };
  const auto no_sleep = [](contracts::Features& f) { f.sleep = false; };
  // Turns off both sources that "auto" draws on, the timer and the bedtime.
  const auto nothing = [](contracts::Features& f) {
    f.focus = false;
    f.sleep = false;
  };
  // Switching the focus module off hides a running timer from "auto" too, so those cases show the
  // bedtime and not "Break 5:00". With sleep off it is the other way round: the timer shows if one
  // runs, else the app's name.
  expect_titles({
      {"focus minutes", off(TrayDisplay::FocusMinutes, no_focus), kNoon, "12h 0m \u2192 bed"},
      {"focus hours", off(TrayDisplay::FocusHours, no_focus), kNoon, "12h 0m \u2192 bed"},
      {"focus blocks", off(TrayDisplay::FocusBlocks, no_focus), kNoon, "12h 0m \u2192 bed"},
      {"timer off, timer running", off(TrayDisplay::ActiveTimer, no_focus, true), kNoon,
       "12h 0m \u2192 bed"},
      {"bedtime, timer running", off(TrayDisplay::Bedtime, no_sleep, true), kNoon, "Break 5:00"},
      {"bedtime", off(TrayDisplay::Bedtime, no_sleep), kNoon, "Orvane"},
      {"next task", off(TrayDisplay::NextTask, [](auto& f) { f.habits = false; }), kNoon,
       "12h 0m \u2192 bed"},
      {"countdown", off(TrayDisplay::Countdown, [](auto& f) { f.countdown = false; }), kNoon,
       "12h 0m \u2192 bed"},
      {"auto with neither", off(TrayDisplay::Auto, nothing, true), kNoon, "Orvane"},
  });
}

// ---- Figure ----

// The figure beside the title it stands for: the display in effect decides, never the text.
struct FigureCase {
  const char* name;
  std::function<void(Snapshot&)> setup;
  std::int64_t now;
  std::string title;
  // Empty when the display has no figure, or when the figure would take more than four characters:
  // "999m" fits, "1000m" does not.
  std::string figure;
};

// Asks for the figure in two ways, as part of status_text and through status_figure, so that the
// two cannot drift apart.
void expect_figures(const std::vector<FigureCase>& cases, const DeadlineLabel& deadline = {}) {
  for (const auto& c : cases) {
    Snapshot s;
    c.setup(s);
    const auto now = time::local_time(c.now).value();
    EXPECT_EQ(status_text(s, now, deadline), (StatusText{c.title, c.figure})) << c.name;
    EXPECT_EQ(status_figure(s, now, deadline), c.figure) << c.name;
  }
}

TEST_F(StatusItemTest, FigureOfATimerIsItsMinutesThenItsLastSeconds) {
  const auto running = [](TrayDisplay d, std::string type, std::int64_t end) {
    return [=](Snapshot& s) {
      s.preferences.tray_display = d;
      s.focus.state = timer(type, end);
    };
  };
  // Takes the time left after noon; a negative value gives a timer that is already over.
  const auto focus = [&](std::int64_t left) {
    return running(TrayDisplay::ActiveTimer, "focus", kNoon + left);
  };
  // The figure rounds down to whole minutes, so 24:07 is "24m", and changes to seconds below one
  // minute. The seconds are rounded up first: 59 s and 1 ms count as 60 s and therefore read "1m",
  // in step with the title's 1:00. At 1000 minutes the title still shows the time but the figure
  // is empty.
  expect_figures({
      {"minutes", focus(24 * kMinute + 7 * kSecond), kNoon, "Focus 24:07", "24m"},
      {"one minute left", focus(kMinute), kNoon, "Focus 1:00", "1m"},
      {"part of a second counts whole", focus(59 * kSecond + 1), kNoon, "Focus 1:00", "1m"},
      {"under a minute", running(TrayDisplay::ActiveTimer, "break", kNoon + 59 * kSecond), kNoon,
       "Break 0:59", "59s"},
      {"seconds", focus(7 * kSecond), kNoon, "Focus 0:07", "7s"},
      {"past its end", focus(-kMinute), kNoon, "Focus 0:00", "0s"},
      {"four characters", focus(999 * kMinute), kNoon, "Focus 999:00", "999m"},
      {"five would be too many", focus(1000 * kMinute), kNoon, "Focus 1000:00", ""},
      {"idle", [](Snapshot& s) { s.preferences.tray_display = TrayDisplay::ActiveTimer; }, kNoon,
       "Timer idle", ""},
      {"auto, timer running", running(TrayDisplay::Auto, "focus", kNoon + 5 * kMinute), kNoon,
       "Focus 5:00", "5m"},
  });
}

TEST_F(StatusItemTest, FigureOfTheFocusTotals) {
  const auto show = [](TrayDisplay d, std::uint32_t count, std::uint32_t minutes) {
    return [=](Snapshot& s) {
      s.preferences.tray_display = d;
      // As in the title test, zeros mean that today has no entry at all.
      if (count || minutes) s.focus.days = {{kToday, {.count = count, .minutes = minutes}}};
    };
  };
  // In the hours display 125 minutes give "2h" with the rest dropped, and below 60 the figure
  // turns to minutes so that it does not read "0h". Blocks carry no unit, which leaves room for
  // four digits: 9999 fits, 10000 does not.
  expect_figures({
      {"minutes", show(TrayDisplay::FocusMinutes, 5, 125), kNoon, "125 min", "125m"},
      {"no minutes", show(TrayDisplay::FocusMinutes, 0, 0), kNoon, "0 min", "0m"},
      {"too many minutes", show(TrayDisplay::FocusMinutes, 9, 1000), kNoon, "1000 min", ""},
      {"whole hours", show(TrayDisplay::FocusHours, 5, 125), kNoon, "2h 5m", "2h"},
      {"one hour", show(TrayDisplay::FocusHours, 3, 60), kNoon, "1h 0m", "1h"},
      {"under an hour", show(TrayDisplay::FocusHours, 2, 59), kNoon, "0h 59m", "59m"},
      {"no time", show(TrayDisplay::FocusHours, 0, 0), kNoon, "0h 0m", "0m"},
      {"blocks", show(TrayDisplay::FocusBlocks, 1, 25), kNoon, "1 blocks", "1"},
      {"no blocks", show(TrayDisplay::FocusBlocks, 0, 0), kNoon, "0 blocks", "0"},
      {"four-digit blocks", show(TrayDisplay::FocusBlocks, 9999, 1), kNoon, "9999 blocks", "9999"},
      {"too many blocks", show(TrayDisplay::FocusBlocks, 10000, 1), kNoon, "10000 blocks", ""},
  });
}

TEST_F(StatusItemTest, FigureOfTheBedtimeIsItsHoursThenItsMinutes) {
  const auto bedtime = [](Snapshot& s) { s.preferences.tray_display = TrayDisplay::Bedtime; };
  const auto woke_at_seven = [](Snapshot& s) {
    s.preferences.tray_display = TrayDisplay::Bedtime;
    s.sleep.wakes = {{kToday, 7 * 60u}};
  };
  // Makes the sleep view fail, so the title is the app's name and there is no figure to go with
  // it.
  const auto broken = [](Snapshot& s) {
    s.preferences.tray_display = TrayDisplay::Bedtime;
    s.sleep.wakes = {{"not a date", 420u}};
  };
  // The larger unit alone is kept: "1h 30m" becomes "1h", and below an hour the minutes show. The
  // figure does not say whether it counts to bed or to the wake-up; only the title does.
  expect_figures({
      {"hours to bed", bedtime, kNoon, "12h 0m \u2192 bed", "12h"},
      {"an hour to bed", bedtime, kMidnight + 23 * kHour, "1h 0m \u2192 bed", "1h"},
      {"minutes to bed", bedtime, kMidnight + 23 * kHour + 15 * kMinute, "45m \u2192 bed", "45m"},
      {"bed now", bedtime, kMidnight + 24 * kHour - 29 * kSecond, "0m \u2192 bed", "0m"},
      {"hours to the wake-up", bedtime, kMidnight + 6 * kHour + 30 * kMinute, "1h 30m \u2192 wake",
       "1h"},
      {"minutes to the wake-up", bedtime, kMidnight + 7 * kHour + 30 * kMinute, "30m \u2192 wake",
       "30m"},
      {"past bedtime", woke_at_seven, kMidnight + 23 * kHour + 30 * kMinute, "Past bedtime", ""},
      {"the view fails", broken, kNoon, "Orvane", ""},
      {"auto without a timer", [](Snapshot&) {}, kNoon, "12h 0m \u2192 bed", "12h"},
  });
}

TEST_F(StatusItemTest, FigureOfTheCountdownIsItsDays) {
  const auto dates = [](std::string start, std::string end) {
    return [=](Snapshot& s) {
      s.preferences.tray_display = TrayDisplay::Countdown;
      s.settings.countdown.start_date = start;
      s.settings.countdown.end_date = end;
    };
  };
  // From 2026-03-10 to 2028-12-03 are 999 days, the most that fits beside the "d". One day later
  // the title reads "1000d" and the figure is empty.
  expect_figures({
      {"days", dates("2026-03-01", "2026-03-20"), kNoon, "10d", "10d"},
      {"ended", dates("2025-01-01", "2025-12-31"), kNoon, "0d", "0d"},
      {"three digits", dates("2026-03-01", "2028-12-03"), kNoon, "999d", "999d"},
      {"four digits are too many", dates("2026-03-01", "2028-12-04"), kNoon, "1000d", ""},
      {"unreadable", dates("soon", "2026-03-20"), kNoon, "Orvane", ""},
  });
}

TEST_F(StatusItemTest, TextsThatAreNotFiguresHaveNone) {
  // Lists the tasks over an open period. Today gets a log entry only when something is done.
  const auto tasks = [](std::vector<std::string> names, std::vector<std::string> done = {}) {
    return [=](Snapshot& s) {
      s.preferences.tray_display = TrayDisplay::NextTask;
      s.settings.habits.tasks = names;
      s.settings.habits.start_date = "2026-03-01";
      if (!done.empty()) s.daily_log = {{kToday, done}};
    };
  };
  // Tasks named "24m" and "7" would pass for figures if the title text were searched for one. They
  // give none, because the display in effect is the next task.
  expect_figures({
      {"a task named like a figure", tasks({"24m"}), kNoon, "Task: 24m", ""},
      {"a task named like a count", tasks({"7"}), kNoon, "Task: 7", ""},
      {"all done", tasks({"Walk"}, {"Walk"}), kNoon, "All tasks done", ""},
      {"no tasks", tasks({}), kNoon, "No tasks today", ""},
      {"nothing to show", [](Snapshot& s) { s.preferences.features.sleep = false; }, kNoon,
       "Orvane", ""},
  });
}

TEST_F(StatusItemTest, FigureOfTheNextDeadlineIsTheDayCountAfterItsLastDot) {
  const struct {
    std::string label;
    std::string figure;
  } cases[] = {
      {"Tax return \u00B7 today", "0d"},
      {"Tax return \u00B7 3d", "3d"},
      {"Tax return \u00B7 999d", "999d"},
      {"Tax return \u00B7 1000d", ""},
      {"Tax return \u00B7 2d late", "-2d"},
      {"Tax return \u00B7 99d late", "-99d"},
      {"Tax return \u00B7 100d late", ""},
      // The item's own title is text, whatever it reads like.
      {"24m \u00B7 today", "0d"},
      {"Pay \u00B7 5d \u00B7 2d late", "-2d"},
      {"5d", ""},
      {"No deadlines", ""},
      {"Deadlines", ""},
      {"Tax return \u00B7 ", ""},
      {"Tax return \u00B7 d", ""},
      {"Tax return \u00B7 3D", ""},
      {"Tax return \u00B7 3 d", ""},
      {"Tax return \u00B7 d late", ""},
      {"Tax return \u00B7 3d late!", ""},
      {"Tax return \u00B7 Today", ""},
      {"Tax return \u00B7 -3d", ""},
      {"Tax return \u00B73d", ""},
  };
  // One snapshot serves all cases, since only the label changes between them.
  Snapshot s;
  s.preferences.tray_display = TrayDisplay::NextDeadline;
  s.preferences.features.radar.enabled = true;
  for (const auto& c : cases) {
    const DeadlineLabel label = [&](const Snapshot&, const time::LocalTime&) { return c.label; };
    // The label is the whole title even when no figure can be read from it.
    EXPECT_EQ(status_text(s, at(kNoon), label), (StatusText{c.label, c.figure})) << c.label;
  }
  // With the radar off the display in effect is "auto": the bedtime's figure, not the label's.
  s.preferences.features.radar.enabled = false;
  const DeadlineLabel label = [](const Snapshot&, const time::LocalTime&) {
    return std::string("Tax return \u00B7 3d");
  };
  EXPECT_EQ(status_text(s, at(kNoon), label), (StatusText{"12h 0m \u2192 bed", "12h"}));
}

TEST_F(StatusItemTest, ADisplayWhoseModuleIsOffShowsTheFigureAutoShows) {
  // The timer always runs here, so the two cases differ only in whether the switched-off module
  // takes the timer with it.
  const auto off = [](TrayDisplay d, std::function<void(contracts::Features&)> change) {
    return [=](Snapshot& s) {
      s.preferences.tray_display = d;
      change(s.preferences.features);
      s.focus.days = {{kToday, {.count = 3, .minutes = 75}}};
      s.focus.state = timer("break", kNoon + 5 * kMinute);
    };
  };
  // Without the focus module "auto" cannot use the timer and gives the bedtime's 12 hours. Without
  // the countdown module the timer is still available and gives 5 minutes.
  expect_figures({
      {"blocks, focus off", off(TrayDisplay::FocusBlocks, [](auto& f) { f.focus = false; }), kNoon,
       "12h 0m \u2192 bed", "12h"},
      {"countdown off, timer running",
       off(TrayDisplay::Countdown, [](auto& f) { f.countdown = false; }), kNoon, "Break 5:00",
       "5m"},
  });
}

// ---- Menu ----

Item item(std::string id, std::string text, bool enabled = true) {
  Item i;
  i.id = std::move(id);
  i.text = std::move(text);
  i.enabled = enabled;
  return i;
}

// The id carries the prefix "task:", the visible text is the bare name.
Item check(std::string name, bool checked) {
  Item i = item("task:" + name, name);
  i.kind = Item::Kind::check;
  i.checked = checked;
  return i;
}

// Its id and text stay empty, which is why separators appear as "" or "|" in the tests that list
// only ids and texts.
Item separator() {
  Item i;
  i.kind = Item::Kind::separator;
  return i;
}

// The timer section for the default focus settings: six presets, the stop item and a separator,
// eight entries in all, so the first task has index 8. Presets are enabled only while no timer
// runs and stop only while one does. An id holds the timer type, the minutes, the title of its
// group and the place in that group's list; long breaks have the type "break" too.
std::vector<Item> timer_items(bool running) {
  return {item("start:focus:25:Focus:0", "Focus 25 min", !running),
          item("start:focus:50:Focus:1", "Focus 50 min", !running),
          item("start:break:5:Break:0", "Break 5 min", !running),
          item("start:break:10:Break:1", "Break 10 min", !running),
          item("start:break:15:Long break:0", "Long break 15 min", !running),
          item("start:break:30:Long break:1", "Long break 30 min", !running),
          item("stop", "Stop timer / count time worked", running),
          separator()};
}

TEST_F(StatusItemTest, MenuListsPresetsTasksAndTheWindowItems) {
  Snapshot s;
  s.settings.habits.tasks = {"Walk", "Read", "Sketch"};
  // Only Read is ticked. The entry for Walk is a subtask, which does not complete the task, and
  // Sketch was done the day before.
  s.daily_log = {{kToday, {"Read", "Walk \u203A Park"}}, {"2026-03-09", {"Sketch"}}};
  std::vector<Item> expected = timer_items(false);
  // The tasks keep the order of the settings, whether done or not.
  for (Item i : {check("Walk", false), check("Read", true), check("Sketch", false), separator(),
                 item("open", "Open Orvane"), item("quit", "Quit Orvane")}) {
    expected.push_back(i);
  }
  // Compares the whole list, so order, ids, texts, enabled state and ticks all count.
  EXPECT_EQ(status_menu(s, at(kNoon)), expected);
}

TEST_F(StatusItemTest, MenuWhileATimerRunsOffersOnlyStop) {
  Snapshot s;
  // With the habits module on but no tasks, the section still adds its separator, so two
  // separators follow each other in the expected list.
  s.settings.habits.tasks = {};
  s.focus.state = timer("focus", kNoon + kMinute);
  std::vector<Item> expected = timer_items(true);
  for (Item i : {separator(), item("open", "Open Orvane"), item("quit", "Quit Orvane")}) {
    expected.push_back(i);
  }
  EXPECT_EQ(status_menu(s, at(kNoon)), expected);
}

TEST_F(StatusItemTest, MenuLeavesOutTheSectionsOfModulesThatAreOff) {
  // Every section brings its own closing separator, the empty id. A module that is off takes its
  // separator with it, so with both off the menu begins directly with "open".
  const struct {
    bool focus, habits;
    std::vector<std::string> ids;
  } cases[] = {
      {false, true, {"task:Walk", "", "open", "quit"}},
      {true,
       false,
       {"start:focus:25:Focus:0", "start:focus:50:Focus:1", "start:break:5:Break:0",
        "start:break:10:Break:1", "start:break:15:Long break:0", "start:break:30:Long break:1",
        "stop", "", "open", "quit"}},
      {false, false, {"open", "quit"}},
  };
  for (const auto& c : cases) {
    Snapshot s;
    s.settings.habits.tasks = {"Walk"};
    s.preferences.features.focus = c.focus;
    s.preferences.features.habits = c.habits;
    std::vector<std::string> ids;
    for (const auto& i : status_menu(s, at(kNoon))) ids.push_back(i.id);
    EXPECT_EQ(ids, c.ids) << "focus " << c.focus << ", habits " << c.habits;
  }
}

TEST_F(StatusItemTest, MenuNumbersPresetsByTheirPlaceInTheirList) {
  Snapshot s;
  s.preferences.features.habits = false;
  // Two equal options on purpose: their texts are the same, and only the place at the end keeps
  // the ids apart, as 45:Focus:0 and 45:Focus:1.
  s.settings.focus.focus_options = {45, 45};
  s.settings.focus.break_options = {7};
  // A list of its own, so its numbering starts again at 0, although its items share the type
  // "break" with the list above.
  s.settings.focus.long_break_options = {20};
  std::vector<std::string> ids;
  // Joins id and text with a bar, so the separator shows up as a lone "|".
  for (const auto& i : status_menu(s, at(kNoon))) ids.push_back(i.id + "|" + i.text);
  EXPECT_EQ(
      ids,
      (std::vector<std::string>{
          "start:focus:45:Focus:0|Focus 45 min", "start:focus:45:Focus:1|Focus 45 min",
          "start:break:7:Break:0|Break 7 min", "start:break:20:Long break:0|Long break 20 min",
          "stop|Stop timer / count time worked", "|", "open|Open Orvane", "quit|Quit Orvane"}));
}

TEST_F(StatusItemTest, MenuKeyIsTheCompactTextOfWhatTheMenuShows) {
  Snapshot s;
  // The quotation marks in the second name check that names are escaped in the key, so that a name
  // cannot break the JSON around it.
  s.settings.habits.tasks = {"Walk", "Read \"aloud\""};
  // The key is a JSON array of six parts: focus settings, task names, today's done list, whether a
  // timer runs, the date and the feature switches. The head holds the first two and the tail the
  // last, and both stay the same when the log and the timer change below.
  const std::string head =
      "[" + contracts::write_compact(s.settings.focus) + ",[\"Walk\",\"Read \\\"aloud\\\"\"],";
  const std::string tail = "," + contracts::write_compact(s.preferences.features) + "]";
  // A day without an entry gives null for the done list, not an empty array.
  EXPECT_EQ(menu_key(s, at(kNoon)), head + "null,false,\"2026-03-10\"" + tail);

  s.daily_log = {{kToday, {"Walk"}}};
  s.focus.state = timer("focus", kNoon + kMinute);
  EXPECT_EQ(menu_key(s, at(kNoon)), head + "[\"Walk\"],true,\"2026-03-10\"" + tail);
  // The head above is built with the same writer as the key and would follow any change in it, so
  // this line pins the beginning as literal text.
  EXPECT_TRUE(
      menu_key(s, at(kNoon)).starts_with("[{\"title\":\"Focus\",\"focusOptions\":[25,50],"));
}

TEST_F(StatusItemTest, MenuKeyChangesWithTheDayAndWithWhatTheMenuShowsOnly) {
  Snapshot s;
  s.settings.habits.tasks = {"Walk"};
  s.daily_log = {{kToday, {"Walk"}}};
  const std::string before = menu_key(s, at(kNoon));
  // One millisecond before midnight is still the same day. The time itself is not part of the key,
  // so it does not change with each tick.
  EXPECT_EQ(menu_key(s, at(kMidnight + 24 * kHour - 1)), before);

  // At midnight the date changes: the new day has no entry, so every task is unchecked.
  const auto next_day = at(kMidnight + 24 * kHour);
  EXPECT_NE(menu_key(s, next_day), before);
  // Index 8 is the first task, after the eight entries of timer_items. The same snapshot gives a
  // ticked item at noon and an unticked one the next day, so a menu kept past midnight would show
  // old ticks.
  EXPECT_EQ(status_menu(s, next_day)[8], check("Walk", false));
  EXPECT_EQ(status_menu(s, at(kNoon))[8], check("Walk", true));

  // Things the menu does not show leave the key alone.
  Snapshot other = s;
  // Each of these three alters another part of the snapshot: a countdown title, today's focus
  // totals and the chosen display. The focus totals are separate from the focus state, which does
  // count in the key.
  other.settings.countdown.title = "Elsewhere";
  other.focus.days = {{kToday, {.count = 1, .minutes = 25}}};
  other.preferences.tray_display = TrayDisplay::Countdown;
  EXPECT_EQ(menu_key(other, at(kNoon)), before);

  // Things it shows, or the feature switches, change it.
  for (const auto& change : std::vector<std::function<void(Snapshot&)>>{
           [](Snapshot& x) { x.settings.focus.break_options = {6}; },
           [](Snapshot& x) { x.settings.habits.tasks.push_back("Read"); },
           [](Snapshot& x) {
             // Today's entry stays but is now empty, so Walk loses its tick and the done list in
             // the key goes from one name to none.
             x.daily_log = {{kToday, {}}};
           },
           [](Snapshot& x) { x.focus.state = timer("break", kNoon + kMinute); },
           [](Snapshot& x) { x.preferences.features.hourly_chime.enabled = true; }}) {
    // Each change is made on a new copy of s, so it must alter the key by itself. The last one,
    // the hourly chime, does not appear in the menu but still counts, because the key holds the
    // feature switches as a whole.
    Snapshot changed = s;
    change(changed);
    EXPECT_NE(menu_key(changed, at(kNoon)), before);
  }
}

}  // namespace
}  // namespace orvane::runtime
