/*
 * Builds the morning and evening check-in alerts from the configured times, the habit list, the
 * daily log and the countdown. occurrences() finds the instants still ahead, and alerts() writes a
 * text for each from the data of the occurrence's own date. A morning check-in has a fallback
 * text, while an evening one with no tasks left yields no alert, so completing the day's habits
 * also takes it off the schedule.
 */
#include "features/checkins.hpp"

#include <algorithm>
#include <optional>

#include "features/clock.hpp"

namespace orvane::features::checkins {

namespace {

const char* name(Kind kind) { return kind == Kind::morning ? "morning" : "evening"; }

struct Text {
  std::string title;
  std::string body;
};

// Whether `date` lies within the habit list's dates; the texts are compared as they are.
bool within_list(const contracts::HabitSettings& habits, std::string_view date) {
  if (date < habits.start_date) return false;
  return habits.end_date.empty() || date <= habits.end_date;
}

std::optional<Text> evening(const contracts::Snapshot& snapshot, const std::string& date) {
  if (!snapshot.preferences.features.habits) return std::nullopt;
  const auto names = tasks_left(snapshot, date);
  if (names.empty()) return std::nullopt;
  std::string body = "Still to do: ";
  // Names three tasks at most: five tasks a to e give "Still to do: a, b, c and 2 more".
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
    if (i > 0) body += ", ";
    body += names[i];
  }
  if (names.size() > 3) body += " and " + std::to_string(names.size() - 3) + " more";
  return Text{clock::tasks(names.size()) + " left today", std::move(body)};
}

// The countdown's days left on `date`, capped at its whole length; none when it has ended or
// its dates do not read.
std::optional<std::int64_t> countdown_days_left(const contracts::CountdownSettings& countdown,
                                                const time::Date& date) {
  const auto start = time::parse_date(countdown.start_date);
  const auto end = time::parse_date(countdown.end_date);
  if (!start || !end || !(date < *end)) return std::nullopt;
  const std::int64_t end_day = time::days_from_civil(*end);
  // For a countdown from the 10th to the 20th, the 15th gives 5 days and the 19th gives 1. On the
  // 5th the plain difference would be 15, but the cap holds it at 11, both end dates counted.
  const std::int64_t left = std::min(end_day - time::days_from_civil(date),
                                     end_day - time::days_from_civil(*start) + 1);
  // The date is before the end by now, so the first term is at least 1; only a start date after
  // the end date can lead here.
  if (left < 1) return std::nullopt;
  return left;
}

Text morning(const contracts::Snapshot& snapshot, const time::LocalTime& t,
              const std::string& date) {
  const auto& features = snapshot.preferences.features;
  const auto& habits = snapshot.settings.habits;
  std::vector<std::string> parts;
  if (features.habits && within_list(habits, date) && !habits.tasks.empty()) {
    parts.push_back(clock::tasks(habits.tasks.size()) + " today");
  }
  if (features.countdown) {
    if (const auto left = countdown_days_left(snapshot.settings.countdown, t.date)) {
      parts.push_back(std::to_string(*left) + (*left == 1 ? " day" : " days") + " left");
    }
  }
  std::string body;
  for (const auto& part : parts) {
    if (!body.empty()) body += " \u00B7 ";
    body += part;
  }
  if (body.empty()) body = "Take a minute to plan the day ahead.";
  return Text{"Plan your day", std::move(body)};
}

}  // namespace

std::vector<Occurrence> occurrences(const contracts::Snapshot& snapshot,
                                    const time::LocalTime& now) {
  const auto& config = snapshot.preferences.features.check_ins;
  const std::optional<int> minutes[] = {clock::parse_clock(config.morning_time),
                                        clock::parse_clock(config.evening_time)};
  std::vector<Occurrence> out;
  // Tomorrow is included so that there is still something to list once today's check-ins have
  // passed. Instants not strictly after now are dropped below, as a Producer's listing requires.
  for (std::int64_t day = -1; day <= 1; ++day) {
    const time::Date date = time::add_days(now.date, day);
    for (const Kind kind : {Kind::morning, Kind::evening}) {
      const auto& minute = minutes[kind == Kind::morning ? 0 : 1];
      // A time that does not parse drops that kind alone; the other is still listed.
      if (!minute) continue;
      const auto at = clock::local_at(date, *minute);
      if (at && at->instant_ms > now.instant_ms) out.push_back({kind, *at});
    }
  }
  // The evening time may be set earlier than the morning one, so the order of the loops is not
  // enough. Being stable, the sort keeps morning first when both fall on the same instant.
  std::ranges::stable_sort(out, {}, [](const Occurrence& o) { return o.at.instant_ms; });
  return out;
}

std::vector<std::string> tasks_left(const contracts::Snapshot& snapshot, std::string_view date) {
  const auto& habits = snapshot.settings.habits;
  if (!within_list(habits, date)) return {};
  const auto logged = snapshot.daily_log.find(date);
  // A day without a log entry counts as nothing done, so the full list is left.
  if (logged == snapshot.daily_log.end()) return habits.tasks;
  std::vector<std::string> left;
  for (const auto& task : habits.tasks) {
    if (std::ranges::find(logged->second, task) == logged->second.end()) left.push_back(task);
  }
  return left;
}

std::vector<Alert> alerts(const contracts::Snapshot& snapshot, const time::LocalTime& now) {
  std::vector<Alert> out;
  for (const auto& [kind, t] : occurrences(snapshot, now)) {
    const std::string date = time::format_date(t.date);
    // Uses the occurrence's date, not today's: tomorrow's evening check-in looks up tomorrow's
    // log.
    std::optional<Text> text =
        kind == Kind::morning ? morning(snapshot, t, date) : evening(snapshot, date);
    if (!text) continue;
    // The id is made of kind and time only, not the text. Completing one of two tasks therefore
    // leaves a scheduled evening alert current, while completing both removes it.
    out.push_back(Alert{.id = std::string("checkIns:") + name(kind) + ":" + clock::stamp(t),
                        .title = std::move(text->title),
                        .body = std::move(text->body),
                        .source = FeatureSource{name(kind)},
                        .feature = "checkIns",
                        .at = t.instant_ms});
  }
  return out;
}

}  // namespace orvane::features::checkins
