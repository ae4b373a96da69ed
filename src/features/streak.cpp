#include "features/streak.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "features/clock.hpp"
#include "sleep/sleep.hpp"

namespace orvane::features::streak {

namespace {

// The distinct task names, looked up by length and first bytes before the whole text: a
// streak of years looks up a few names a day.
class TaskNames {
 public:
  explicit TaskNames(const std::vector<std::string>& tasks) {
    for (const auto& task : tasks) names_.push_back({key(task), task});
    std::ranges::sort(names_);
    const auto repeated = std::ranges::unique(names_);
    names_.erase(repeated.begin(), repeated.end());
    counted_.assign(names_.size(), 0);
  }

  // How many distinct names `entries` lists, counting no further than `enough`.
  std::uint64_t count(const std::vector<std::string>& entries, std::uint64_t enough) {
    ++round_;
    std::uint64_t found = 0;
    for (const auto& entry : entries) {
      if (found >= enough) break;
      const auto at = index(entry);
      if (!at || counted_[*at] == round_) continue;
      counted_[*at] = round_;
      ++found;
    }
    return found;
  }

 private:
  struct Key {
    std::size_t size = 0;
    std::uint64_t head = 0;  // the first eight bytes, zero-padded
    auto operator<=>(const Key&) const = default;
  };
  struct Name {
    Key key;
    std::string_view text;
    auto operator<=>(const Name&) const = default;
  };

  static Key key(std::string_view text) {
    Key out{text.size(), 0};
    std::memcpy(&out.head, text.data(), std::min(text.size(), sizeof out.head));
    return out;
  }

  std::optional<std::size_t> index(std::string_view text) const {
    const Key wanted = key(text);
    auto it = std::ranges::lower_bound(names_, wanted, {}, &Name::key);
    for (; it != names_.end() && it->key == wanted; ++it) {
      if (it->text == text) return static_cast<std::size_t>(it - names_.begin());
    }
    return std::nullopt;
  }

  std::vector<Name> names_;
  std::vector<std::uint64_t> counted_;  // the round in which each name was last counted
  std::uint64_t round_ = 0;
};

// The number of consecutive complete days ending the day before `day`, never reaching back
// before `start`. Walks the log backwards from `day`: a streak of years costs one step a day.
std::uint64_t streak_before(const contracts::HabitSettings& habits, const contracts::DailyLog& log,
                            const time::Date& day, const time::Date& start) {
  TaskNames names(habits.tasks);
  const std::int64_t first = time::days_from_civil(start);
  std::int64_t expected = time::days_from_civil(day) - 1;
  std::uint64_t streak = 0;
  auto it = log.view().lower_bound(time::format_date(day));
  while (it != log.view().begin() && expected >= first) {
    --it;
    const auto date = time::parse_date(it->first);
    if (!date) continue;  // not a day's key: dates sort apart from it
    if (time::days_from_civil(*date) != expected) break;  // a day with nothing logged
    if (names.count(it->second, habits.day_complete_min) < habits.day_complete_min) break;
    ++streak;
    --expected;
  }
  return streak;
}

}  // namespace

std::uint64_t done_on(const contracts::DailyLog& log, const std::vector<std::string>& tasks,
                      std::string_view date) {
  const auto logged = log.find(date);
  if (logged == log.end()) return 0;
  return TaskNames(tasks).count(logged->second, UINT64_MAX);
}

std::vector<Alert> alerts(const contracts::Snapshot& snapshot, const time::LocalTime& now) {
  const auto& habits = snapshot.settings.habits;
  if (!snapshot.preferences.features.habits || habits.tasks.empty()) return {};
  const auto view = sleep::view(snapshot.sleep, snapshot.settings.sleep, now);
  if (!view) return {};
  const std::int64_t before_bed =
      std::int64_t{snapshot.preferences.features.streak_saver.minutes_before_bed} *
      time::kMinuteMs;
  std::int64_t warn = 0;
  if (__builtin_sub_overflow(view->bed.instant_ms, before_bed, &warn) ||
      warn <= now.instant_ms) {
    return {};
  }
  const time::Date& day = view->wake.date;
  const std::string day_text = time::format_date(day);
  if (day_text < habits.start_date || (!habits.end_date.empty() && day_text > habits.end_date)) {
    return {};
  }
  const std::uint64_t done = done_on(snapshot.daily_log, habits.tasks, day_text);
  // Today complete already (always so with a minimum of nothing): no warning.
  if (done >= habits.day_complete_min) return {};
  const std::uint64_t left = habits.day_complete_min - done;

  const auto start = time::parse_date(habits.start_date);
  if (!start) return {};
  std::int64_t span = std::max<std::int64_t>(
      time::days_from_civil(day) - time::days_from_civil(*start) + 1, 0);
  if (const auto end = time::parse_date(habits.end_date)) {
    span = std::min(span, time::days_from_civil(*end) - time::days_from_civil(*start) + 1);
  }
  if (span < 2) return {};
  const std::uint64_t streak = streak_before(habits, snapshot.daily_log, day, *start);
  if (streak == 0) return {};

  const auto at = time::local_time(warn);
  if (!at) return {};
  return {Alert{.id = "streakSaver:" + clock::stamp(*at),
                .title = "Streak at risk",
                .body = "Your " + std::to_string(streak) + "-day streak ends tonight \u00B7 " +
                        clock::tasks(left) + " left",
                .source = FeatureSource{day_text},
                .feature = "streakSaver",
                .at = warn}};
}

}  // namespace orvane::features::streak
