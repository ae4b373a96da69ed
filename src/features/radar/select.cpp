/*
 * Reduces cached items to a selection, a label and alerts with one shared set of rules: window_of
 * sets the day bounds, keywords_of prepares the keywords, passes tests an item and before orders
 * two. Because label uses the same test and order as select, it names the item that select would
 * list first. due_alerts applies the test as of each alert's future instant instead of the current
 * one. query_of and fetch_key serve the step before, saying what to fetch and when a fetched set
 * no longer matches.
 */
#include "features/radar/select.hpp"

#include <algorithm>

#include "features/clock.hpp"
#include "features/radar/day_start.hpp"
#include "json/writer.hpp"
#include "text/lower_case.hpp"
#include "text/text_rules.hpp"
#include "text/utf8.hpp"

namespace orvane::features::radar {
namespace {

constexpr char kDot[] = " \u00b7 ";

bool listed(const std::vector<std::string>& names, const std::string& source) {
  // An empty list means no filter. Otherwise the title must match exactly, case included: "work"
  // does not let "Work" through.
  return names.empty() || std::ranges::find(names, source) != names.end();
}

std::vector<std::string> keywords_of(const contracts::RadarConfig& settings) {
  std::vector<std::string> out;
  for (const auto& keyword : settings.keywords) {
    auto lowered = text::lower_case(text::trim(keyword));
    // A blank keyword is dropped, since an empty string is found in every title and would let
    // every event pass. If all are blank, the result is empty and passes filters by no keyword.
    if (!lowered.empty()) out.push_back(std::move(lowered));
  }
  return out;
}

bool passes(const RadarItem& item, const contracts::RadarConfig& settings, const Window& window,
            std::int64_t now_ms, const std::vector<std::string>& keywords) {
  // Reminders skip the keywords, and both ends of their range count: one due exactly at window_end
  // passes, while an event starting then does not.
  if (item.kind == Kind::reminder) {
    return settings.include_reminders && listed(settings.reminder_lists, item.source) &&
           window.overdue_start <= item.date && item.date <= window.window_end;
  }
  // An event without an end is taken to end as it starts, so a timed one drops out at its start.
  const std::int64_t last = item.end.value_or(item.date);
  if (!listed(settings.calendars, item.source)) return false;
  // Keeps events that overlap the window, even if they began before today. A timed event goes once
  // its end is reached; an all-day one stays until its end lies before today_start.
  if (item.date >= window.window_end || (!item.all_day && now_ms >= last) ||
      last < window.today_start) {
    return false;
  }
  // Lower-casing a title costs the most: only for an event the window keeps.
  if (keywords.empty()) return true;
  const std::string title = text::lower_case(item.title);
  // One keyword found anywhere in the title is enough, so "exam" also matches "Example".
  return std::ranges::any_of(
      keywords, [&](const std::string& k) { return title.find(k) != std::string::npos; });
}

// Radar order: date, title by bytes, kind.
bool before(const RadarItem& a, const RadarItem& b) {
  if (a.date != b.date) return a.date < b.date;
  // Bytes put capitals first: at equal dates "Zeta" comes before "alpha".
  if (const int c = a.title.compare(b.title); c != 0) return c < 0;
  return a.kind < b.kind;
}

// Whole local days from today to the item's date; 0 when its date has no local reading.
std::int64_t days_until(const RadarItem& item, const time::Date& today) {
  const auto local = time::local_time(item.date);
  if (!local) return 0;
  // Subtracting day numbers instead of milliseconds makes 23:00 to 01:00 the next morning count as
  // 1 day, and days of 23 or 25 hours count as one.
  return time::days_from_civil(local->date) - time::days_from_civil(today);
}

std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += text::next_code_point(text, i).length) ++n;
  return n;
}

}  // namespace

Window window_of(const contracts::RadarConfig& settings, const time::LocalTime& now) {
  Window w;
  w.today = now.date;
  w.today_start = start_ms(now.date);
  // With days_ahead 7 on 3 March this is the start of 10 March, so the last full day covered is 9
  // March.
  w.window_end = start_ms(time::add_days(now.date, settings.days_ahead));
  // Widened to a signed type before the minus, because negating an unsigned count could wrap to a
  // huge positive one. With 0 the bound equals today_start.
  w.overdue_start = start_ms(time::add_days(now.date, -std::int64_t{settings.overdue_days_back}));
  return w;
}

native::Query query_of(const contracts::RadarConfig& settings, const time::LocalTime& now) {
  const Window w = window_of(settings, now);
  return {
      .calendars = settings.calendars,
      .reminder_lists = settings.reminder_lists,
      .today_start = w.today_start,
      .window_end = w.window_end,
      .overdue_start = w.overdue_start,
      .include_reminders = settings.include_reminders,
  };
}

// Keywords and the alert time are not in the key, as they act only on items already fetched.
// Writing each list as its own JSON array keeps a name moved from one list to the other from
// giving the same key.
std::string fetch_key(const contracts::RadarConfig& settings, const time::LocalTime& now) {
  std::string out;
  json::Writer w(out, false);
  const auto list = [&](const std::vector<std::string>& names) {
    w.begin_array();
    for (const auto& name : names) w.string(name);
    w.end_array();
  };
  w.begin_array();
  list(settings.calendars);
  list(settings.reminder_lists);
  w.boolean(settings.include_reminders);
  w.integer(std::uint64_t{settings.days_ahead});
  w.integer(std::uint64_t{settings.overdue_days_back});
  // The bounds in query_of move with the local date, so the key must change at midnight too.
  w.string(time::format_date(now.date));
  w.end_array();
  return out;
}

// The result points into `items`, which must outlive it and not be changed meanwhile.
std::vector<const RadarItem*> select_in_place(const std::vector<RadarItem>& items,
                                              const contracts::RadarConfig& settings,
                                              const time::LocalTime& now) {
  const Window window = window_of(settings, now);
  const auto keywords = keywords_of(settings);
  std::vector<const RadarItem*> out;
  for (const auto& item : items) {
    if (passes(item, settings, window, now.instant_ms, keywords)) out.push_back(&item);
  }
  std::ranges::stable_sort(out, [](const RadarItem* a, const RadarItem* b) { return before(*a, *b); });
  return out;
}

std::vector<RadarItem> select(const std::vector<RadarItem>& items,
                              const contracts::RadarConfig& settings,
                              const time::LocalTime& now) {
  std::vector<RadarItem> out;
  for (const RadarItem* item : select_in_place(items, settings, now)) out.push_back(*item);
  return out;
}

std::string shorten(std::string_view text, std::size_t n) {
  const std::string_view trimmed = text::trim(text);
  // The limit leaves out the ellipsis, so a cut text can have n + 1 characters.
  if (characters(trimmed) <= n) return std::string(trimmed);
  std::size_t cut = 0;
  // Cannot run past the end, since the check above proved there are more than n characters. `cut`
  // is in bytes and stays on a character boundary.
  for (std::size_t k = 0; k < n; ++k) cut += text::next_code_point(trimmed, cut).length;
  // Trimmed again in case the cut falls after a space: "Pay the rent" with n = 4 gives "Pay…", not
  // "Pay …".
  std::string out(text::trim(trimmed.substr(0, cut)));
  out += "\u2026";
  return out;
}

std::string label(const std::vector<RadarItem>& cached, bool refreshed,
                  const contracts::RadarConfig& settings, const time::LocalTime& now) {
  // The first in radar order, found in one pass: this runs on every pass of the loop.
  const Window window = window_of(settings, now);
  const auto keywords = keywords_of(settings);
  const RadarItem* found = nullptr;
  for (const auto& item : cached) {
    // The cheap order test comes first, so passes runs only for an item that would take the lead.
    // Among equals the earlier one stays, as in the stable sort of select_in_place.
    if ((found == nullptr || before(item, *found)) &&
        passes(item, settings, window, now.instant_ms, keywords)) {
      found = &item;
    }
  }
  if (found == nullptr) return refreshed ? "No deadlines" : "Deadlines";
  const RadarItem& first = *found;
  std::int64_t days = days_until(first, now.date);
  // An event that began on an earlier day and still runs is today's, not late.
  if (first.kind == Kind::event && days < 0) days = 0;
  std::string when;
  // Three days ahead reads "3d" and two days past "2d late"; only a reminder can be late, as
  // events were raised to 0 above.
  if (days == 0) {
    when = "today";
  } else if (days > 0) {
    when = std::to_string(days) + "d";
  } else {
    when = std::to_string(-days) + "d late";
  }
  return shorten(first.title, 18) + kDot + when;
}

std::vector<Alert> due_alerts(const std::vector<RadarItem>& cached,
                              const contracts::RadarConfig& settings,
                              const time::LocalTime& now) {
  std::vector<Alert> out;
  const auto minute = clock::parse_clock(settings.alert_time);
  // An alert time that does not parse turns the alerts off.
  if (!minute) return out;
  for (int offset = 0; offset < 2; ++offset) {
    const time::Date day = time::add_days(now.date, offset);
    // Local wall time counted in milliseconds as if it were UTC: 09:00 is minute 540, so
    // 32,400,000 is added to the day's start. instants_showing turns it into real instants.
    const std::int64_t wall = time::days_from_civil(day) * time::kDayMs + *minute * time::kMinuteMs;
    const auto instants = clock::instants_showing(wall);
    if (!instants || !(*instants)[0]) continue;  // the clocks skip it that day
    // Only the first entry is used, so a time the clocks show twice still gives one alert.
    const std::int64_t alert_ms = *(*instants)[0];
    if (now.instant_ms >= alert_ms) continue;
    const auto moment = time::local_time(alert_ms);
    if (!moment) continue;
    const auto target = time::days_from_civil(time::add_days(day, 1));
    // Only items near the target day can fall on it: no zone is more than a day from UTC,
    // so the local date is read for a few days' items, not for the whole cache.
    const std::int64_t near_from = (target - 2) * time::kDayMs;
    // With target 100 the items of UTC days 98 to 102 go on to the exact test.
    const std::int64_t near_to = (target + 3) * time::kDayMs;
    // Built for the alert's own day. An event on the target day needs days_ahead of at least 2,
    // since with 1 the window ends as that day starts.
    const Window window = window_of(settings, *moment);
    const auto keywords = keywords_of(settings);
    std::vector<RadarItem> due;
    for (const auto& item : cached) {
      if (item.date < near_from || item.date >= near_to) continue;
      const auto local = time::local_time(item.date);
      // Only the start date counts, so an event already running on the target day is not due then.
      if (!local || time::days_from_civil(local->date) != target) continue;
      if (passes(item, settings, window, moment->instant_ms, keywords)) due.push_back(item);
    }
    std::ranges::stable_sort(due, before);
    if (due.empty()) continue;
    Alert alert;
    alert.title = "Due tomorrow: ";
    if (due.size() == 1) {
      alert.title += shorten(due[0].title, 60);
    } else {
      // Three due items read "(and 2 more)". The body lists up to three, including the one named
      // here.
      alert.title += shorten(due[0].title, 50) + " (and " + std::to_string(due.size() - 1) +
                     " more)";
    }
    for (std::size_t i = 0; i < due.size() && i < 3; ++i) {
      if (i > 0) alert.body += '\n';
      alert.body += shorten(due[i].title, 40) + kDot + due[i].source;
    }
    const std::string at = std::to_string(alert_ms);
    // The id depends only on the instant, so computing the alert again gives the same id even if
    // its items have changed.
    alert.id = "radar:due:" + at;
    alert.source = FeatureSource{"due:" + at};
    alert.feature = "radar";
    alert.at = alert_ms;
    out.push_back(std::move(alert));
  }
  return out;
}

}  // namespace orvane::features::radar
