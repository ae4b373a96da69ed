/*
 * Checks the structures for settings, preferences, spaces, sleep data and daily logs, and tidies
 * names on the way: name trims the string it is given, and rekey_by_names puts map entries under
 * trimmed keys. The validate overloads run their checks in order through ORVANE_CHECK and stop at
 * the first failure, whose message the caller gets. Later checks lean on earlier ones: names are
 * trimmed before duplicates are sought, and dates pass date before they are compared as text.
 * After a failure the structure may hold some strings already trimmed.
 */
#include "validation/validation.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "text/text_rules.hpp"

// Returns the failure of a rule from the enclosing validator.
#define ORVANE_CHECK(expr)                               \
  do {                                                   \
    if (auto result_ = (expr); !result_) return result_; \
  } while (false)

namespace orvane::validation {
namespace {

Result fail(std::string_view message) { return std::unexpected(std::string(message)); }

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_lower(char c) noexcept { return c >= 'a' && c <= 'z'; }
constexpr bool is_upper(char c) noexcept { return c >= 'A' && c <= 'Z'; }
constexpr bool is_hex(char c) noexcept {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr int two_digits(std::string_view s, std::size_t at) noexcept {
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// Dates that passed `date` order by their bytes.
bool ends_before_start(std::string_view start, std::string_view end) { return end < start; }

// Sorts views, not the strings, so the caller's order stays; equal entries then sit side by side.
// Names must be trimmed first, or "a" and "a " would count as different.
bool has_duplicates(const std::vector<std::string>& items) {
  std::vector<std::string_view> sorted(items.begin(), items.end());
  std::ranges::sort(sorted);
  return std::ranges::adjacent_find(sorted) != sorted.end();
}

bool is_log_id(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) {
    return is_digit(c) || is_lower(c) || is_upper(c) || c == '_';
  });
}

bool is_countdown_id(std::string_view id) {
  return !id.empty() && id.size() <= 40 && std::ranges::all_of(id, [](char c) {
    return is_digit(c) || is_lower(c) || is_upper(c) || c == '-' || c == '_';
  });
}

// A session key is a start time in Unix ms written in decimal, without leading zeros.
bool is_session_key(std::string_view key) {
  // The size test lets "0" itself through while "07" fails.
  return !key.empty() && std::ranges::all_of(key, is_digit) && (key.size() == 1 || key[0] != '0');
}

// Comparisons written so that NaN fails.
bool within(double value, double min, double max) { return value >= min && value <= max; }

// Checks every key of `map` as a name and every value with `check_value`, then rekeys the map
// under the trimmed names. Entries are visited in ascending byte order of the original keys, so
// of two keys that trim alike the later one's value is kept. The map is rekeyed only once all
// entries passed, so a failure leaves no entry lost.
template <class V, class CheckValue>
Result rekey_by_names(contracts::TextMap<V>& map, CheckValue check_value) {
  // name trims its argument in place, so it works on a copy of the key; check_value then sees the
  // trimmed key but edits the real value.
  std::string key;
  for (auto& [original, value] : map) {
    key = original;
    ORVANE_CHECK(name(key));
    ORVANE_CHECK(check_value(key, value));
  }
  contracts::TextMap<V> rekeyed;
  for (auto& [original, value] : map) {
    // " a" sorts before "a", so when both are present the value of "a" overwrites the other.
    rekeyed.insert_or_assign(std::string(text::trim(original)), std::move(value));
  }
  map = std::move(rekeyed);
  return {};
}

Result radar_list(std::vector<std::string>& list, std::string_view too_many) {
  ORVANE_CHECK(ensure(list.size() <= 100, too_many));
  return names(list);
}

Result habit_dates(std::string_view start, std::string_view end) {
  ORVANE_CHECK(date(start));
  // An empty end is accepted as no end date; an end equal to the start passes too.
  if (!end.empty()) {
    ORVANE_CHECK(date(end));
    ORVANE_CHECK(ensure(!ends_before_start(start, end), "End date precedes start date"));
  }
  return {};
}

Result presets(const std::vector<std::uint32_t>& options) {
  ORVANE_CHECK(ensure(!options.empty(), "Empty presets"));
  for (const std::uint32_t minutes : options) ORVANE_CHECK(positive(minutes));
  return {};
}

Result validate_countdown(contracts::CountdownSettings& c) {
  ORVANE_CHECK(date(c.start_date));
  ORVANE_CHECK(date(c.end_date));
  ORVANE_CHECK(name(c.title));
  return ensure(!ends_before_start(c.start_date, c.end_date), "End date precedes start date");
}

Result validate_habits(contracts::HabitSettings& h) {
  ORVANE_CHECK(habit_dates(h.start_date, h.end_date));
  ORVANE_CHECK(name(h.title));
  ORVANE_CHECK(ensure(is_log_id(h.log_id), "Invalid log ID"));
  ORVANE_CHECK(names(h.tasks));
  ORVANE_CHECK(names(h.archived_tasks));
  // Runs after names, so entries that differ only in outer white space count as duplicates.
  ORVANE_CHECK(ensure(!h.tasks.empty() && !has_duplicates(h.tasks), "Empty or duplicate tasks"));
  // With three tasks the minimum may be 1 to 3. An empty list was refused above, so the range
  // always holds a value.
  ORVANE_CHECK(ensure(h.day_complete_min >= 1 && h.day_complete_min <= h.tasks.size(),
                      "Invalid completion minimum"));
  // The name is ignored: a threshold needs a valid name and 1 to 1440 minutes, a full day, but not
  // a matching task.
  return rekey_by_names(h.focus_thresholds, [](const std::string&, std::uint32_t minutes) {
    return in_range(minutes, 1, 1440, "Invalid focus threshold");
  });
}

Result validate_focus(contracts::FocusSettings& f) {
  ORVANE_CHECK(name(f.title));
  ORVANE_CHECK(positive(f.block_minutes));
  ORVANE_CHECK(presets(f.focus_options));
  ORVANE_CHECK(presets(f.break_options));
  return presets(f.long_break_options);
}

Result validate_sleep(contracts::SleepSettings& s) {
  ORVANE_CHECK(name(s.title));
  ORVANE_CHECK(ensure(within(s.awake_hours, 1, 24) && within(s.sleep_hours, 1, 24),
                      "Invalid awake/sleep hours"));
  ORVANE_CHECK(ensure(clock(s.target_wake) && (s.target_bed.empty() || clock(s.target_bed)),
                      "Invalid clock time"));
  ORVANE_CHECK(positive(s.step_minutes));
  // no_phone_minutes has no fixed cap of its own: a routine of 60 allows at most 60, and the
  // routine itself stops at 1440.
  return ensure(s.average_days >= 1 && s.average_days <= 365 && s.routine_minutes <= 1440 &&
                    s.no_phone_minutes <= s.routine_minutes,
                "Invalid sleep phases/average");
}

Result validate_appearance(const contracts::Appearance& a) {
  for (const std::string* colour :
       {&a.background, &a.text, &a.green, &a.blue, &a.red, &a.orange, &a.yellow}) {
    ORVANE_CHECK(color(*colour));
  }
  return ensure(within(a.empty_opacity, 0, 1) && within(a.min_done_opacity, 0, 1) &&
                    within(a.future_opacity, 0, 1) && a.rows == 7 && within(a.cell_size, 3, 30) &&
                    within(a.gap, 0, 10) && within(a.radius, 0, 10),
                "Invalid appearance");
}

// `earlier` holds the spaces before this one in the file, so each pair is compared once, when its
// later member is checked. Both the space ID and the log ID must be new among them.
Result validate_space(contracts::Space& space, std::span<const contracts::Space> earlier) {
  ORVANE_CHECK(space_id(space.id));
  ORVANE_CHECK(
      ensure(std::ranges::none_of(earlier, [&](const auto& s) { return s.id == space.id; }),
             "Duplicate space IDs"));
  ORVANE_CHECK(name(space.name));
  ORVANE_CHECK(color(space.color));
  auto& habits = space.habits;
  ORVANE_CHECK(name(habits.title));
  ORVANE_CHECK(ensure(is_log_id(habits.log_id) && habits.log_id.size() <= 60, "Invalid log ID"));
  ORVANE_CHECK(ensure(std::ranges::none_of(
                          earlier, [&](const auto& s) { return s.habits.log_id == habits.log_id; }),
                      "Two spaces share a log ID"));
  ORVANE_CHECK(habit_dates(habits.start_date, habits.end_date));
  ORVANE_CHECK(names(habits.tasks));
  ORVANE_CHECK(names(habits.archived_tasks));
  ORVANE_CHECK(
      ensure(!habits.tasks.empty() && habits.tasks.size() <= 50 && !has_duplicates(habits.tasks),
             "Empty or duplicate tasks"));
  ORVANE_CHECK(
      ensure(habits.day_complete_min >= 1 && habits.day_complete_min <= habits.tasks.size(),
             "Completion minimum exceeds task count"));
  ORVANE_CHECK(subtasks(space.subtasks));
  return countdowns(space.countdowns);
}

}  // namespace

// The condition is worked out before the call, so a test that needs another to hold first must
// follow it in an && chain or a separate ORVANE_CHECK. The message becomes a string only on
// failure.
Result ensure(bool condition, std::string_view message) {
  if (condition) return {};
  return fail(message);
}

Result in_range(std::uint32_t value, std::uint32_t min, std::uint32_t max,
                std::string_view message) {
  return ensure(value >= min && value <= max, message);
}

Result positive(std::uint32_t minutes) {
  return in_range(minutes, 1, 240, "Minutes must be 1\u2013240");
}

// Returns a bool so callers can join it with an empty test. The length is tested before any index,
// and the digits before two_digits; "23:59" passes, "24:00" and "9:05" fail.
bool clock(std::string_view text) noexcept {
  if (text.size() != 5 || text[2] != ':') return false;
  if (!is_digit(text[0]) || !is_digit(text[1]) || !is_digit(text[3]) || !is_digit(text[4])) {
    return false;
  }
  return two_digits(text, 0) <= 23 && two_digits(text, 3) <= 59;
}

Result clock_field(std::string_view text, std::string_view message) {
  return ensure(clock(text), message);
}

// Accepts ten bytes as YYYY-MM-DD from year 100 on. The fixed width with leading zeros is what
// lets checked dates be compared as text.
Result date(std::string_view text) {
  constexpr std::string_view kMessage = "Invalid calendar date";
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return fail(kMessage);
  for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (!is_digit(text[i])) return fail(kMessage);
  }
  const int year = two_digits(text, 0) * 100 + two_digits(text, 2);
  const int month = two_digits(text, 5);
  const int day = two_digits(text, 8);
  // The month range must be settled before kDays is indexed below.
  if (year < 100 || month < 1 || month > 12 || day < 1) return fail(kMessage);
  // 2000 is a leap year and 1900 is not, so "1900-02-29" fails with last = 28.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return ensure(day <= last, kMessage);
}

// Trims the caller's string in place, then wants 1 to kMaxNameUnits UTF-16 units, so a character
// beyond U+FFFF counts two. White space alone trims to nothing and fails. The string stays trimmed
// even on failure.
Result name(std::string& name) {
  const std::string_view trimmed = text::trim(name);
  if (trimmed.size() != name.size()) {
    // Shift inside the buffer instead of building a new string.
    const auto offset = static_cast<std::size_t>(trimmed.data() - name.data());
    // Both numbers are taken before erasing, which invalidates the view. The tail goes first so
    // that `offset` still fits: for "  ab " offset and size are 2, so byte 4 onward goes, then the
    // first 2.
    const std::size_t size = trimmed.size();
    name.erase(offset + size);
    name.erase(0, offset);
  }
  const std::size_t units = text::utf16_length(name);
  return ensure(units >= 1 && units <= kMaxNameUnits, "Invalid task/title name");
}

Result names(std::vector<std::string>& list) {
  for (std::string& entry : list) ORVANE_CHECK(name(entry));
  return {};
}

Result color(std::string_view text) {
  // The length test keeps text[0] and substr(1) in range and refuses the short "#abc".
  return ensure(text.size() == 7 && text[0] == '#' && std::ranges::all_of(text.substr(1), is_hex),
                "Invalid colour");
}

Result space_id(std::string_view text) {
  // The first character must be a digit or lower-case letter, so "-a" fails though "a-" passes;
  // the emptiness test guards text[0].
  const bool ok = !text.empty() && text.size() <= 40 && (is_digit(text[0]) || is_lower(text[0])) &&
                  std::ranges::all_of(text, [](char c) {
                    return is_digit(c) || is_lower(c) || c == '-' || c == '_';
                  });
  return ensure(ok, "Invalid space ID");
}

Result shortcut_name(std::string_view text) {
  // Empty is allowed, and nothing is trimmed: outer spaces count towards the limit.
  const bool ok = text.empty() || (text::utf16_length(text) <= kMaxNameUnits &&
                                   text.find('\0') == std::string_view::npos);
  return ensure(ok, "Shortcut names can be at most 120 characters");
}

Result countdowns(std::vector<contracts::ExtraCountdown>& items) {
  ORVANE_CHECK(ensure(items.size() <= 12, "At most 12 extra countdowns"));
  for (auto it = items.begin(); it != items.end(); ++it) {
    ORVANE_CHECK(ensure(is_countdown_id(it->id), "Invalid countdown ID"));
    // Looks only at the items before this one, so an item is never compared with itself.
    ORVANE_CHECK(
        ensure(std::none_of(items.begin(), it, [&](const auto& e) { return e.id == it->id; }),
               "Duplicate countdown IDs"));
    ORVANE_CHECK(name(it->title));
    ORVANE_CHECK(date(it->start_date));
    ORVANE_CHECK(date(it->end_date));
    ORVANE_CHECK(
        ensure(!ends_before_start(it->start_date, it->end_date), "End date precedes start date"));
  }
  return {};
}

Result subtasks(contracts::SubtaskMap& map) {
  return rekey_by_names(map, [](const std::string& task, std::vector<std::string>& list) -> Result {
    ORVANE_CHECK(names(list));
    ORVANE_CHECK(ensure(list.size() <= 30, "At most 30 subtasks per task"));
    for (auto it = list.begin(); it != list.end(); ++it) {
      // find stops at `it` when no earlier entry is equal; any other result is a duplicate.
      ORVANE_CHECK(ensure(std::find(list.begin(), it, *it) == it, "Duplicate subtasks"));
    }
    // The daily log records a done subtask under task + " › " + subtask.
    const std::size_t prefix =
        text::utf16_length(task) + text::utf16_length(contracts::kSubtaskSeparator);
    // `task` is already trimmed here. With a limit of 120 and a three-unit separator, a 100-unit
    // task leaves 17 units for each subtask.
    for (const std::string& subtask : list) {
      ORVANE_CHECK(ensure(prefix + text::utf16_length(subtask) <= kMaxNameUnits,
                          "Task and subtask together must be 120 characters or fewer"));
    }
    return {};
  });
}

Result validate(contracts::SleepData& data) {
  for (const auto* days : {&data.wakes, &data.beds}) {
    for (const auto& [day, minute] : *days) {
      ORVANE_CHECK(date(day));
      // 1439 is 23:59, from 23 * 60 + 59.
      ORVANE_CHECK(ensure(minute <= 1439, "Invalid minutes of day"));
    }
  }
  if (data.plan) {
    ORVANE_CHECK(date(data.plan->start));
    ORVANE_CHECK(ensure(data.plan->wake <= 1439 && data.plan->bed <= 1439, "Invalid plan minutes"));
  }
  return {};
}

Result validate(contracts::SpacesFile& file) {
  // The version comes first, so a file of another version is refused before anything in it is
  // trimmed.
  ORVANE_CHECK(ensure(file.version == 1, "Unknown spaces file version"));
  ORVANE_CHECK(name(file.main.name));
  ORVANE_CHECK(color(file.main.color));
  ORVANE_CHECK(subtasks(file.main.subtasks));
  ORVANE_CHECK(ensure(file.spaces.size() <= 12, "At most 12 spaces"));
  const std::span<contracts::Space> spaces(file.spaces);
  for (std::size_t i = 0; i < spaces.size(); ++i) {
    ORVANE_CHECK(validate_space(spaces[i], spaces.first(i)));
  }
  for (auto& [key, link] : file.focus) {
    ORVANE_CHECK(ensure(is_session_key(key), "Invalid focus session key"));
    // Only the form of the ID is tested, not whether file.spaces holds it.
    ORVANE_CHECK(space_id(link.space));
    if (link.task) ORVANE_CHECK(name(*link.task));
  }
  return {};
}

Result validate(contracts::DailyLogFile& log) {
  // The log takes one of two forms: a bare list of dates, or a map from day to task names. Only
  // the second has names to trim.
  if (auto* dates = std::get_if<std::vector<std::string>>(&log.form)) {
    for (const std::string& day : *dates) ORVANE_CHECK(date(day));
    return {};
  }
  for (auto& [day, tasks] : std::get<contracts::DailyLog>(log.form)) {
    ORVANE_CHECK(date(day));
    ORVANE_CHECK(names(tasks));
  }
  return {};
}

Result validate(contracts::Settings& settings) {
  ORVANE_CHECK(ensure(settings.schema_version == 1, "Unknown settings schema version"));
  ORVANE_CHECK(validate_countdown(settings.countdown));
  ORVANE_CHECK(validate_habits(settings.habits));
  ORVANE_CHECK(validate_focus(settings.focus));
  ORVANE_CHECK(validate_sleep(settings.sleep));
  return validate_appearance(settings.appearance);
}

Result validate(contracts::Preferences& preferences) {
  const std::string& folder = preferences.data_folder;
  // A path handed to the C library would end at a NUL, so one inside the name is refused. Whether
  // the folder exists is not tested.
  ORVANE_CHECK(
      ensure(!folder.empty() && folder.find('\0') == std::string::npos, "Choose a data folder"));
  return validate(preferences.features);
}

Result validate(contracts::Features& features) {
  auto& radar = features.radar;
  ORVANE_CHECK(radar_list(radar.calendars, "Radar: at most 100 calendars"));
  ORVANE_CHECK(radar_list(radar.reminder_lists, "Radar: at most 100 reminder lists"));
  ORVANE_CHECK(radar_list(radar.keywords, "Radar: at most 100 keywords"));
  ORVANE_CHECK(in_range(radar.days_ahead, 1, 365, "Radar: days ahead must be 1\u2013365"));
  ORVANE_CHECK(
      in_range(radar.overdue_days_back, 0, 90, "Radar: overdue days back must be 0\u201390"));
  ORVANE_CHECK(clock_field(radar.alert_time, "Radar: alert time must be HH:MM"));

  const auto& chime = features.hourly_chime;
  // The order of the two times is not tested, so a span across midnight such as 22:00 to 07:00
  // passes.
  ORVANE_CHECK(ensure(clock(chime.quiet_start) && clock(chime.quiet_end),
                      "Hourly chime: quiet hours must be HH:MM"));

  const auto clock_or_empty = [](std::string_view t) { return t.empty() || clock(t); };
  const auto& check_ins = features.check_ins;
  ORVANE_CHECK(
      ensure(clock_or_empty(check_ins.morning_time) && clock_or_empty(check_ins.evening_time),
             "Check-ins: times must be HH:MM or empty"));

  ORVANE_CHECK(in_range(features.streak_saver.minutes_before_bed, 0, 720,
                        "Streak saver: minutes before bed must be 0\u2013720"));
  ORVANE_CHECK(in_range(features.auto_cycle.long_break_every, 2, 12,
                        "Auto-cycle: long break every must be 2\u201312"));
  ORVANE_CHECK(shortcut_name(features.focus_shortcuts.on_start));
  ORVANE_CHECK(shortcut_name(features.focus_shortcuts.on_end));
  ORVANE_CHECK(in_range(features.away_detection.idle_minutes, 1, 60,
                        "Away detection: idle minutes must be 1\u201360"));

  const auto& nudges = features.movement_nudges;
  ORVANE_CHECK(in_range(nudges.interval_minutes, 10, 240,
                        "Movement nudges: interval must be 10\u2013240 minutes"));
  ORVANE_CHECK(ensure(clock(nudges.active_start) && clock(nudges.active_end),
                      "Movement nudges: active hours must be HH:MM"));
  // Shares the rules of a space's countdowns, including the cap of 12, counted for this list
  // alone.
  return countdowns(features.extra_countdowns.items);
}

}  // namespace orvane::validation

#undef ORVANE_CHECK
