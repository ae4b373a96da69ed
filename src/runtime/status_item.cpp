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

constexpr std::size_t kTaskTitleLength = 24;

// Today's done list, or none when the log has no entry for today.
const std::vector<std::string>* done_today(const Snapshot& snapshot, const std::string& today) {
  const auto it = snapshot.daily_log.find(today);
  return it == snapshot.daily_log.end() ? nullptr : &it->second;
}

bool is_done(const std::vector<std::string>* done, const std::string& task) {
  return done && std::ranges::find(*done, task) != done->end();
}

void write_strings(json::Writer& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.string(s);
  w.end_array();
}

std::string two_digits(std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// "Focus 24:07": the time left taken up to the next whole second, never below zero.
std::string timer_text(const contracts::TimerState& timer, std::int64_t now_ms) {
  std::int64_t left_ms = 0;
  if (__builtin_sub_overflow(timer.end, now_ms, &left_ms)) {
    left_ms = timer.end > now_ms ? std::numeric_limits<std::int64_t>::max() : 0;
  }
  const std::int64_t seconds = left_ms <= 0 ? 0 : left_ms / 1000 + (left_ms % 1000 != 0);
  return std::string(timer.type == "focus" ? "Focus " : "Break ") + std::to_string(seconds / 60) +
         ":" + two_digits(seconds % 60);
}

std::string bedtime_text(const Snapshot& snapshot, const time::LocalTime& now) {
  const auto view = sleep::view(snapshot.sleep, snapshot.settings.sleep, now);
  if (!view) return "Orvane";
  const time::LocalTime& target = view->before_wake ? view->wake : view->bed;
  const double until_ms =
      static_cast<double>(target.instant_ms) - static_cast<double>(now.instant_ms);
  const double rounded = std::round(until_ms / 60'000.0);
  const auto minutes = static_cast<std::int64_t>(std::max(0.0, rounded));
  const std::string left =
      minutes < 60 ? std::to_string(minutes) + "m"
                   : std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
  if (view->before_wake) return left + " \u2192 wake";
  if (now.instant_ms < view->bed.instant_ms) return left + " \u2192 bed";
  return "Past bedtime";
}

// The first `limit` characters with trailing white space removed and "…" added, or the whole
// text when it is no longer than that.
std::string shortened(std::string_view name, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < name.size(); ++count) {
    if (count == limit) {
      const std::string_view head = name.substr(0, at);
      const std::string_view trimmed = text::trim(head);
      const std::size_t keep =
          trimmed.empty() ? 0
                          : static_cast<std::size_t>(trimmed.data() - head.data()) + trimmed.size();
      return std::string(head.substr(0, keep)) + "\u2026";
    }
    at += text::next_code_point(name, at).length;
  }
  return std::string(name);
}

std::string next_task_text(const Snapshot& snapshot, const std::string& today) {
  const auto& habits = snapshot.settings.habits;
  if (today < habits.start_date || (!habits.end_date.empty() && today > habits.end_date) ||
      habits.tasks.empty()) {
    return "No tasks today";
  }
  const auto* done = done_today(snapshot, today);
  for (const auto& task : habits.tasks) {
    if (!is_done(done, task)) return "Task: " + shortened(task, kTaskTitleLength);
  }
  return "All tasks done";
}

std::string countdown_text(const Snapshot& snapshot, const time::Date& today) {
  const auto start = time::parse_date(snapshot.settings.countdown.start_date);
  const auto end = time::parse_date(snapshot.settings.countdown.end_date);
  if (!start || !end) return "Orvane";
  const std::int64_t end_day = time::days_from_civil(*end);
  const std::int64_t today_day = time::days_from_civil(today);
  const std::int64_t days =
      today_day >= end_day
          ? 0
          : std::min(end_day - today_day, end_day - time::days_from_civil(*start) + 1);
  return std::to_string(days) + "d";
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

std::string auto_title(const Snapshot& snapshot, const time::LocalTime& now) {
  const auto& features = snapshot.preferences.features;
  if (features.focus && snapshot.focus.state) {
    return timer_text(*snapshot.focus.state, now.instant_ms);
  }
  if (features.sleep) return bedtime_text(snapshot, now);
  return "Orvane";
}

}  // namespace

std::string menu_key(const Snapshot& snapshot, const time::LocalTime& now) {
  const std::string today = time::format_date(now.date);
  std::string middle;
  json::Writer w(middle, false);
  w.begin_array();
  write_strings(w, snapshot.settings.habits.tasks);
  if (const auto* done = done_today(snapshot, today)) {
    write_strings(w, *done);
  } else {
    w.null();
  }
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

std::string status_title(const Snapshot& snapshot, const time::LocalTime& now,
                         const DeadlineLabel& deadline) {
  const auto& features = snapshot.preferences.features;
  const std::string today = time::format_date(now.date);
  const auto* day = focus_today(snapshot, today);
  const std::uint32_t minutes = day ? day->minutes : 0;
  switch (snapshot.preferences.tray_display) {
    case TrayDisplay::FocusMinutes:
      if (!features.focus) break;
      return std::to_string(minutes) + " min";
    case TrayDisplay::FocusHours:
      if (!features.focus) break;
      return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
    case TrayDisplay::FocusBlocks:
      if (!features.focus) break;
      return std::to_string(day ? day->count : 0) + " blocks";
    case TrayDisplay::ActiveTimer:
      if (!features.focus) break;
      return snapshot.focus.state ? timer_text(*snapshot.focus.state, now.instant_ms)
                                  : "Timer idle";
    case TrayDisplay::Bedtime:
      if (!features.sleep) break;
      return bedtime_text(snapshot, now);
    case TrayDisplay::NextTask:
      if (!features.habits) break;
      return next_task_text(snapshot, today);
    case TrayDisplay::Countdown:
      if (!features.countdown) break;
      return countdown_text(snapshot, now.date);
    case TrayDisplay::NextDeadline:
      if (!features.radar.enabled || !deadline) break;
      return deadline(snapshot, now);
    case TrayDisplay::Auto:
      break;
  }
  return auto_title(snapshot, now);
}

}  // namespace orvane::runtime
