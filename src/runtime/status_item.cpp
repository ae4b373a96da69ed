/*
 * Turns a snapshot and the local time into what the tray shows: a menu, a title and a short
 * figure. status_text() picks the display from the preference and falls back to the running timer,
 * the bedtime or the plain name when the chosen module is off. status_menu() builds the items, and
 * menu_key() condenses their inputs into a text that a caller can compare to see whether the menu
 * must be rebuilt. The code keeps no state between calls.
 */
#include "runtime/status_item.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "contracts/io.hpp"
#include "json/writer.hpp"
#include "sleep/sleep.hpp"
#include "text/text_rules.hpp"
#include "text/utf8.hpp"

namespace orvane::runtime {

namespace {

using contracts::Snapshot;
using contracts::TrayDisplay;

// Counted in code points, not bytes; the added "…" is not included.
constexpr std::size_t kTaskTitleLength = 24;

// Today's done list, or none when the log has no entry for today.
const std::vector<std::string>* done_today(const Snapshot& snapshot, const std::string& today) {
  const auto it = snapshot.daily_log.find(today);
  return it == snapshot.daily_log.end() ? nullptr : &it->second;
}

// Compares the whole text, so two tasks of the same name are ticked together.
bool is_done(const std::vector<std::string>* done, const std::string& task) {
  return done && std::ranges::find(*done, task) != done->end();
}

void write_strings(json::Writer& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.string(s);
  w.end_array();
}

std::string two_digits(std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

constexpr std::size_t kFigureLength = 4;
constexpr std::string_view kDot = " \u00b7 ";

// A figure longer than a tray icon holds is none rather than cut: a cut number misleads.
StatusText shown(std::string title, std::string figure = {}) {
  // Counts bytes, which equal characters here because the figures are digits, "-" and unit
  // letters. "999m" stays, "1000m" is dropped and the title stands alone.
  if (figure.size() > kFigureLength) figure.clear();
  return {std::move(title), std::move(figure)};
}

// "2h" from two hours on, else the minutes ("45m").
std::string hours_figure(std::int64_t minutes) {
  return minutes >= 60 ? std::to_string(minutes / 60) + "h" : std::to_string(minutes) + "m";
}

// "Focus 24:07": the time left taken up to the next whole second, never below zero. Its
// figure is the minutes, and the seconds in the last minute ("24m", "7s").
StatusText timer_text(const contracts::TimerState& timer, std::int64_t now_ms) {
  std::int64_t left_ms = 0;
  // Instants far apart, such as a huge end and a negative now, overflow the subtraction; the
  // result is then the largest value or zero, by which of the two is later.
  if (__builtin_sub_overflow(timer.end, now_ms, &left_ms)) {
    left_ms = timer.end > now_ms ? std::numeric_limits<std::int64_t>::max() : 0;
  }
  // Rounds up: 1,446,001 ms left give 1447 seconds, shown as "24:07", and the last partial second
  // still reads "0:01".
  const std::int64_t seconds = left_ms <= 0 ? 0 : left_ms / 1000 + (left_ms % 1000 != 0);
  const std::int64_t minutes = seconds / 60;
  // At 60 seconds the figure is "1m", at 59 it is "59s". A type other than "focus" reads as a
  // break.
  return shown(std::string(timer.type == "focus" ? "Focus " : "Break ") + std::to_string(minutes) +
                   ":" + two_digits(seconds % 60),
               minutes >= 1 ? std::to_string(minutes) + "m" : std::to_string(seconds) + "s");
}

StatusText bedtime_text(const Snapshot& snapshot, const time::LocalTime& now) {
  const auto view = sleep::view(snapshot.sleep, snapshot.settings.sleep, now);
  if (!view) return shown("Orvane");
  const time::LocalTime& target = view->before_wake ? view->wake : view->bed;
  // Subtracted as doubles, which cannot overflow as integers could, then rounded to the nearest
  // minute: 5,370,000 ms are 89.5 minutes, shown as "1h 30m". A target already passed gives zero.
  const double until_ms =
      static_cast<double>(target.instant_ms) - static_cast<double>(now.instant_ms);
  const double rounded = std::round(until_ms / 60'000.0);
  const auto minutes = static_cast<std::int64_t>(std::max(0.0, rounded));
  const std::string left =
      minutes < 60 ? std::to_string(minutes) + "m"
                   : std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
  if (view->before_wake) return shown(left + " \u2192 wake", hours_figure(minutes));
  // Reached only when the target is bed. From the bed time on there is nothing to count down, so
  // the title has no figure.
  if (now.instant_ms < view->bed.instant_ms) {
    return shown(left + " \u2192 bed", hours_figure(minutes));
  }
  return shown("Past bedtime");
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The radar's label is text ("Tax return \u00b7 3d"); only the day count it writes after its
// last dot is a figure, so an item's own title never is.
std::string deadline_figure(std::string_view label) {
  // Searching from the end skips dots in the item's own title: "Plan · 5d · 2d late" gives "2d
  // late" and so "-2d".
  const std::size_t dot = label.rfind(kDot);
  if (dot == std::string_view::npos) return {};
  const std::string_view when = label.substr(dot + kDot.size());
  if (when == "today") return "0d";
  if (when.ends_with(" late")) {
    const std::string_view days = when.substr(0, when.size() - 5);
    if (days.ends_with('d') && all_digits(days.substr(0, days.size() - 1))) {
      return "-" + std::string(days);
    }
    return {};
  }
  if (when.ends_with('d') && all_digits(when.substr(0, when.size() - 1))) {
    return std::string(when);
  }
  return {};
}

// The first `limit` characters with trailing white space removed and "…" added, or the whole
// text when it is no longer than that.
std::string shortened(std::string_view name, std::size_t limit) {
  std::size_t at = 0;
  // Walks whole code points, so the cut cannot split one. A name of exactly `limit` characters
  // ends the loop before the test and is returned whole.
  for (std::size_t count = 0; at < name.size(); ++count) {
    if (count == limit) {
      const std::string_view head = name.substr(0, at);
      const std::string_view trimmed = text::trim(head);
      // The end of the trimmed part is measured from the start of the head, so leading white space
      // stays and only the trailing part goes. It relies on trim() returning a view into the same
      // bytes. With a limit of 5, "Plan the week" gives "Plan…"; a head of white space alone gives
      // just "…".
      const std::size_t keep =
          trimmed.empty() ? 0
                          : static_cast<std::size_t>(trimmed.data() - head.data()) + trimmed.size();
      return std::string(head.substr(0, keep)) + "\u2026";
    }
    at += text::next_code_point(name, at).length;
  }
  return std::string(name);
}

// A task's name is never a figure, even one that reads like one.
StatusText next_task_text(const Snapshot& snapshot, const std::string& today) {
  const auto& habits = snapshot.settings.habits;
  // Dates are compared as text, which orders them only when they share one zero-padded, year-first
  // form. Both end days belong to the range, and an empty end date leaves it open.
  if (today < habits.start_date || (!habits.end_date.empty() && today > habits.end_date) ||
      habits.tasks.empty()) {
    return shown("No tasks today");
  }
  const auto* done = done_today(snapshot, today);
  for (const auto& task : habits.tasks) {
    if (!is_done(done, task)) return shown("Task: " + shortened(task, kTaskTitleLength));
  }
  return shown("All tasks done");
}

StatusText countdown_text(const Snapshot& snapshot, const time::Date& today) {
  const auto start = time::parse_date(snapshot.settings.countdown.start_date);
  const auto end = time::parse_date(snapshot.settings.countdown.end_date);
  if (!start || !end) return shown("Orvane");
  const std::int64_t end_day = time::days_from_civil(*end);
  const std::int64_t today_day = time::days_from_civil(today);
  // Before the start the count is capped at the length of the range, both ends included. For 1 to
  // 10 June, 25 May is 16 days off but shows "10d"; 1 June shows "9d", and from 10 June on it
  // stays at "0d".
  const std::int64_t days =
      today_day >= end_day
          ? 0
          : std::min(end_day - today_day, end_day - time::days_from_civil(*start) + 1);
  return shown(std::to_string(days) + "d", std::to_string(days) + "d");
}

platform::MenuItem menu_item(platform::MenuItem::Kind kind, std::string id, std::string text,
                             bool enabled = true, bool checked = false) {
  platform::MenuItem item;
  item.kind = kind;
  item.id = std::move(id);
  item.text = std::move(text);
  item.enabled = enabled;
  item.checked = checked;
  return item;
}

const contracts::FocusDay* focus_today(const Snapshot& snapshot, const std::string& today) {
  const auto it = snapshot.focus.days.find(today);
  return it == snapshot.focus.days.end() ? nullptr : &it->second;
}

StatusText auto_text(const Snapshot& snapshot, const time::LocalTime& now) {
  const auto& features = snapshot.preferences.features;
  if (features.focus && snapshot.focus.state) {
    return timer_text(*snapshot.focus.state, now.instant_ms);
  }
  if (features.sleep) return bedtime_text(snapshot, now);
  return shown("Orvane");
}

}  // namespace

std::string menu_key(const Snapshot& snapshot, const time::LocalTime& now) {
  const std::string today = time::format_date(now.date);
  // Written as an array of its own; the outer brackets are cut off below so that its four values
  // become elements of the full key, between the focus settings and the feature switches.
  std::string middle;
  json::Writer w(middle, false);
  w.begin_array();
  write_strings(w, snapshot.settings.habits.tasks);
  if (const auto* done = done_today(snapshot, today)) {
    write_strings(w, *done);
  } else {
    w.null();
  }
  // Only whether a timer runs goes in, not its time left; otherwise the key would change with
  // every second.
  w.boolean(snapshot.focus.state.has_value());
  w.string(today);
  w.end_array();
  // The two records keep their declared key order, so they are spliced in as written.
  return "[" + contracts::write_compact(snapshot.settings.focus) + "," +
         middle.substr(1, middle.size() - 2) + "," +
         contracts::write_compact(snapshot.preferences.features) + "]";
}

std::vector<platform::MenuItem> status_menu(const Snapshot& snapshot, const time::LocalTime& now) {
  using Kind = platform::MenuItem::Kind;
  const auto& features = snapshot.preferences.features;
  std::vector<platform::MenuItem> menu;
  if (features.focus) {
    const bool running = snapshot.focus.state.has_value();
    const auto presets = [&](const std::vector<std::uint32_t>& options, std::string_view kind,
                             std::string_view label) {
      for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string minutes = std::to_string(options[i]);
        // The index keeps two presets of equal length apart. A first focus preset of 25 minutes
        // becomes "start:focus:25:Focus:0"; a long break has the kind "break" and differs by its
        // label.
        menu.push_back(menu_item(Kind::item,
                                 "start:" + std::string(kind) + ":" + minutes + ":" +
                                     std::string(label) + ":" + std::to_string(i),
                                 std::string(label) + " " + minutes + " min", !running));
      }
    };
    const auto& focus = snapshot.settings.focus;
    presets(focus.focus_options, "focus", "Focus");
    presets(focus.break_options, "break", "Break");
    presets(focus.long_break_options, "break", "Long break");
    // Enabled exactly when the presets are not, so a second timer cannot be started over a running
    // one from here.
    menu.push_back(menu_item(Kind::item, "stop", "Stop timer / count time worked", running));
    menu.push_back(menu_item(Kind::separator, "", ""));
  }
  if (features.habits) {
    const auto* done = done_today(snapshot, time::format_date(now.date));
    for (const auto& task : snapshot.settings.habits.tasks) {
      menu.push_back(menu_item(Kind::check, "task:" + task, task, true, is_done(done, task)));
    }
    menu.push_back(menu_item(Kind::separator, "", ""));
  }
  menu.push_back(menu_item(Kind::item, "open", "Open Orvane"));
  menu.push_back(menu_item(Kind::item, "quit", "Quit Orvane"));
  return menu;
}

// A `break` leads to auto_text(): for Auto itself, for a display whose module is off, and for a
// deadline without a label function.
StatusText status_text(const Snapshot& snapshot, const time::LocalTime& now,
                       const DeadlineLabel& deadline) {
  const auto& features = snapshot.preferences.features;
  const std::string today = time::format_date(now.date);
  const auto* day = focus_today(snapshot, today);
  const std::uint32_t minutes = day ? day->minutes : 0;
  switch (snapshot.preferences.tray_display) {
    case TrayDisplay::FocusMinutes:
      if (!features.focus) break;
      return shown(std::to_string(minutes) + " min", std::to_string(minutes) + "m");
    case TrayDisplay::FocusHours:
      if (!features.focus) break;
      return shown(std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m",
                   hours_figure(minutes));
    case TrayDisplay::FocusBlocks: {
      if (!features.focus) break;
      const std::string count = std::to_string(day ? day->count : 0);
      return shown(count + " blocks", count);
    }
    case TrayDisplay::ActiveTimer:
      if (!features.focus) break;
      return snapshot.focus.state ? timer_text(*snapshot.focus.state, now.instant_ms)
                                  : shown("Timer idle");
    case TrayDisplay::Bedtime:
      if (!features.sleep) break;
      return bedtime_text(snapshot, now);
    case TrayDisplay::NextTask:
      if (!features.habits) break;
      return next_task_text(snapshot, today);
    case TrayDisplay::Countdown:
      if (!features.countdown) break;
      return countdown_text(snapshot, now.date);
    case TrayDisplay::NextDeadline: {
      if (!features.radar.enabled || !deadline) break;
      std::string label = deadline(snapshot, now);
      // Read before the label is moved into the title on the next line.
      std::string figure = deadline_figure(label);
      return shown(std::move(label), std::move(figure));
    }
    case TrayDisplay::Auto:
      break;
  }
  return auto_text(snapshot, now);
}

std::string status_title(const Snapshot& snapshot, const time::LocalTime& now,
                         const DeadlineLabel& deadline) {
  return status_text(snapshot, now, deadline).title;
}

std::string status_figure(const Snapshot& snapshot, const time::LocalTime& now,
                          const DeadlineLabel& deadline) {
  return status_text(snapshot, now, deadline).figure;
}

}  // namespace orvane::runtime
