#include "focus/focus.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <utility>

#include "text/expected.hpp"
#include "time/local_time.hpp"
#include "validation/validation.hpp"

namespace orvane::focus {
namespace {

using contracts::FocusData;
using contracts::FocusDay;
using contracts::FocusSession;
using contracts::TextMap;

constexpr std::string_view kFocus = "focus";
constexpr std::string_view kBreak = "break";

Result fail(std::string_view message) { return std::unexpected(std::string(message)); }

bool is_timer_type(std::string_view type) { return type == kFocus || type == kBreak; }

// Planned minutes are at most 240 once checked, but the product is taken in 64 bits so that
// hostile values cannot wrap.
std::int64_t minutes_ms(std::uint32_t minutes) {
  return static_cast<std::int64_t>(minutes) * time::kMinuteMs;
}

std::string session_key(std::int64_t start_ms) { return std::to_string(start_ms); }

// Date -> minutes of the days that hold any; counts play no part in the comparison.
std::map<std::string_view, std::uint32_t> minutes_by_date(const TextMap<FocusDay>& days) {
  std::map<std::string_view, std::uint32_t> out;
  for (const auto& [date, day] : days) {
    if (day.minutes != 0) out.emplace(date, day.minutes);
  }
  return out;
}

// The `days` that normalising would produce, computed without touching the record, so that
// validation can run it on the stored data without a copy.
std::expected<TextMap<FocusDay>, std::string> totals(const FocusData& data,
                                                     std::uint32_t block_minutes) {
  if (block_minutes == 0) return std::unexpected("Block length must be positive");

  // Before the ledger existed the stored days are the baseline; a baseline written alongside
  // must still agree with them, or minutes would appear or vanish.
  const TextMap<FocusDay>* base = data.baseline ? &*data.baseline : nullptr;
  if (!data.sessions) {
    if (data.baseline && minutes_by_date(*data.baseline) != minutes_by_date(data.days)) {
      return std::unexpected(
          "Baseline without a session ledger disagrees with legacy days; manual recovery needed");
    }
    if (!data.baseline) base = &data.days;
  }

  TextMap<FocusDay> out = base ? *base : TextMap<FocusDay>{};
  if (data.sessions) {
    for (const auto& [key, session] : *data.sessions) {
      if (session.type != kFocus) continue;
      FocusDay& day = out.try_emplace(session.date).first->second;
      const std::uint64_t sum = std::uint64_t{day.minutes} + session.credited_minutes;
      if (sum > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected("Focus total overflow");
      }
      day.minutes = static_cast<std::uint32_t>(sum);
    }
  }

  for (const auto& [date, day] : data.days) {
    const auto it = out.find(date);
    const std::uint32_t accounted = it == out.end() ? 0 : it->second.minutes;
    if (day.minutes > accounted) {
      return std::unexpected(
          "Focus days contain untracked minutes; preserve/recover the legacy baseline before "
          "editing");
    }
  }
  for (auto& [date, day] : out) day.count = day.minutes / block_minutes;
  return out;
}

// Days since 1970-01-01 of the UTC calendar date of an instant, when the calendar can hold it.
std::optional<std::int64_t> utc_day(std::int64_t instant_ms) {
  const std::int64_t days = time::floor_div(instant_ms, time::kDayMs);
  if (time::days_from_civil(time::civil_from_days(days)) != days) return std::nullopt;
  return days;
}

Result validate_timer(contracts::TimerState& timer) {
  ORVANE_TRY_VOID(validation::ensure(is_timer_type(timer.type), "Invalid timer type"));
  ORVANE_TRY_VOID(validation::positive(timer.minutes));
  // start >= 0 and start < end keep end - start within range.
  ORVANE_TRY_VOID(validation::ensure(timer.start >= 0 && timer.start < timer.end &&
                                         timer.end - timer.start == minutes_ms(timer.minutes),
                                     "Invalid timer timestamps/duration"));
  ORVANE_TRY_VOID(date_at(timer.start));
  ORVANE_TRY_VOID(date_at(timer.end));
  if (timer.task) ORVANE_TRY_VOID(validation::name(*timer.task));
  return {};
}

Result validate_session(std::string_view key, FocusSession& s) {
  ORVANE_TRY_VOID(validation::ensure(
      !key.empty() && std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; }),
      "Invalid session key"));
  ORVANE_TRY_VOID(validation::date(s.date));
  ORVANE_TRY_VOID(validation::positive(s.minutes));

  std::int64_t start = 0;
  const auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), start);
  ORVANE_TRY_VOID(validation::ensure(ec == std::errc() && ptr == key.data() + key.size(),
                                     "Session key out of range"));
  // All digits, so start >= 0; with end >= start the difference cannot overflow.
  ORVANE_TRY_VOID(validation::ensure(
      key == session_key(start) && s.end >= start && s.end - start <= minutes_ms(s.minutes),
      "Invalid session timestamps/duration"));

  const auto end_day = utc_day(s.end);
  ORVANE_TRY_VOID(validation::ensure(end_day.has_value(), "Invalid session timestamp"));
  // The date is the local date of `end`, which no zone puts more than a day from UTC's.
  const std::int64_t date_day = time::days_from_civil(*time::parse_date(s.date));
  ORVANE_TRY_VOID(validation::ensure(date_day - *end_day >= -1 && date_day - *end_day <= 1,
                                     "Session date disagrees with end timestamp"));

  const bool credit_fits =
      s.credited_minutes <= s.minutes && s.end - start >= minutes_ms(s.credited_minutes);
  const bool type_fits = s.type == kFocus || (s.type == kBreak && s.credited_minutes == 0);
  ORVANE_TRY_VOID(
      validation::ensure(s.end >= 0 && credit_fits && type_fits, "Invalid session credit/type"));
  if (s.task) ORVANE_TRY_VOID(validation::name(*s.task));
  return {};
}

}  // namespace

std::expected<std::string, std::string> date_at(std::int64_t instant_ms) {
  ORVANE_TRY(local, time::local_time(instant_ms));
  std::string text = time::format_date(local->date);
  ORVANE_TRY_VOID(validation::date(text));
  return text;
}

Result normalize(FocusData& data, std::uint32_t block_minutes) {
  ORVANE_TRY(days, totals(data, block_minutes));
  if (!data.sessions) {
    if (!data.baseline) data.baseline = data.days;
    data.sessions.emplace();
  }
  if (!data.baseline) data.baseline.emplace();
  data.days = std::move(*days);
  return {};
}

Result start(FocusData& data, std::string_view type, std::uint32_t minutes,
             std::optional<std::string> task, std::int64_t now_ms, std::uint32_t block_minutes) {
  ORVANE_TRY_VOID(validation::ensure(is_timer_type(type), "Invalid timer type"));
  ORVANE_TRY_VOID(validation::positive(minutes));
  if (data.state && now_ms >= data.state->end) {
    ORVANE_TRY_VOID(stop(data, now_ms, block_minutes));
  }
  ORVANE_TRY_VOID(
      validation::ensure(!data.state, "Stop the running timer before starting another"));
  ORVANE_TRY_VOID(normalize(data, block_minutes));
  ORVANE_TRY_VOID(validation::ensure(!data.sessions->contains(session_key(now_ms)),
                                     "Session timestamp already used; try again"));
  std::int64_t end = 0;
  if (__builtin_add_overflow(now_ms, minutes_ms(minutes), &end)) return fail("Timer overflow");
  data.state = contracts::TimerState{std::string(type), minutes, now_ms, end, std::move(task)};
  return {};
}

std::expected<std::uint32_t, std::string> stop(FocusData& data, std::int64_t now_ms,
                                               std::uint32_t block_minutes) {
  ORVANE_TRY_VOID(normalize(data, block_minutes));
  if (!data.state) return 0u;
  contracts::TimerState timer = std::move(*data.state);
  data.state.reset();

  // Held inside the span: a clock set back credits nothing, a late stop no more than planned.
  // Of a hostile timer that ends before it starts, the end wins.
  const std::int64_t stop_ms = std::min(std::max(now_ms, timer.start), timer.end);
  std::uint32_t credited = 0;
  if (timer.type == kFocus && stop_ms > timer.start) {
    // The true difference of two int64 values always fits an unsigned 64-bit value.
    const std::uint64_t elapsed =
        static_cast<std::uint64_t>(stop_ms) - static_cast<std::uint64_t>(timer.start);
    const std::uint64_t whole = elapsed / static_cast<std::uint64_t>(time::kMinuteMs);
    credited = static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, timer.minutes));
  }

  ORVANE_TRY(date, date_at(stop_ms));

  // A session already in the ledger was credited before, perhaps on another device.
  const auto [it, added] = data.sessions->try_emplace(
      session_key(timer.start), FocusSession{std::move(timer.type), timer.minutes, credited,
                                             stop_ms, std::move(*date), std::move(timer.task)});
  if (!added) credited = 0;

  ORVANE_TRY_VOID(normalize(data, block_minutes));
  return credited;
}

TextMap<std::vector<std::string>> linked(const FocusData& data,
                                         const contracts::Settings& settings) {
  TextMap<std::vector<std::string>> out;
  const auto& habits = settings.habits;
  if (!data.sessions || habits.tasks.empty()) return out;

  std::map<std::pair<std::string_view, std::string_view>, std::uint64_t> sums;
  for (const auto& [key, session] : *data.sessions) {
    if (session.type != kFocus || !session.task) continue;
    sums[{session.date, *session.task}] += session.credited_minutes;
  }
  for (const auto& [date_task, minutes] : sums) {
    const auto& [date, task] = date_task;
    if (std::ranges::find(habits.tasks, task) == habits.tasks.end()) continue;
    const auto threshold = habits.focus_thresholds.find(task);
    if (threshold == habits.focus_thresholds.end() || minutes < threshold->second) continue;
    out[std::string(date)].emplace_back(task);
  }
  return out;
}

Result validate(FocusData& data) {
  if (data.state) ORVANE_TRY_VOID(validate_timer(*data.state));
  for (const auto& [date, day] : data.days) ORVANE_TRY_VOID(validation::date(date));
  if (data.baseline) {
    for (const auto& [date, day] : *data.baseline) ORVANE_TRY_VOID(validation::date(date));
  }
  if (data.sessions) {
    for (auto& [key, session] : *data.sessions) ORVANE_TRY_VOID(validate_session(key, session));
  }
  // The totals of a one-minute block, computed and dropped: only their failure matters.
  ORVANE_TRY_VOID(totals(data, 1));
  return {};
}

}  // namespace orvane::focus
