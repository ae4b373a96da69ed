/*
 * Groups calendar components by UID, expands each series through libecal's recurrence generator
 * and turns what is left into radar items. event_items collects a series' master and detached
 * instances, expand starts the generator, and on_instance receives every instance it produces. The
 * Expansion handed through the generator's data pointer carries the window, the zones and the
 * output list. The set of replaced starts must be complete before the master is expanded, because
 * on_instance drops matching instances as they arrive. Only cancellation ends the work with an
 * error.
 */
#include "features/radar/eds/occurrences.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "features/radar/day_start.hpp"

namespace orvane::features::radar::eds {
namespace {

struct Occurrence {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool all_day = false;
  std::string title;
};

struct Series {
  ICalComponent* master = nullptr;
  std::vector<ICalComponent*> detached;
};

bool cancelled_status(ICalComponent* component) {
  return i_cal_component_get_status(component) == I_CAL_STATUS_CANCELLED;
}

bool has_property(ICalComponent* component, ICalPropertyKind kind) {
  const GRef<ICalProperty> property(i_cal_component_get_first_property(component, kind));
  return property != nullptr;
}

std::int64_t day_start(const time::Date& date) { return radar::start_ms(date); }

// The instant that names an occurrence: its start, a date's by the radar's day start.
std::optional<std::int64_t> moment_key(const Moment& moment, Zones& zones) {
  // Must give the same number that on_instance computes for a start, or a detached instance would
  // not suppress the occurrence it stands for.
  if (i_cal_time_is_date(moment.time.get())) return day_start(date_of(moment.time.get()));
  return instant_ms(moment.time.get(), moment.tzid.c_str(), zones);
}

struct Expansion {
  Zones* zones = nullptr;
  const native::Query* query = nullptr;
  std::string start_tzid;
  std::string end_tzid;
  bool has_end = false;
  const std::set<std::int64_t>* replaced = nullptr;
  std::string title;
  std::size_t limit = kOccurrenceCap;
  std::vector<Occurrence>* out = nullptr;
};

gboolean on_instance(ICalComponent*, ICalTime* start, ICalTime* end, gpointer data,
                     GCancellable*, GError**) {
  Expansion& x = *static_cast<Expansion*>(data);
  Occurrence occurrence;
  occurrence.title = x.title;
  if (i_cal_time_is_date(start)) {
    const time::Date first = date_of(start);
    occurrence.all_day = true;
    occurrence.start = day_start(first);
    time::Date after = time::add_days(first, 1);
    // A DTEND date is exclusive and counts only when later than the start; otherwise the event
    // lasts one day. From 1 May to 3 May it covers the 1st and 2nd, ending one second before the
    // day start of the 3rd.
    if (x.has_end && end != nullptr && i_cal_time_is_date(end) && date_of(end) > first) {
      after = date_of(end);
    }
    occurrence.end = day_start(after) - 1000;
  } else {
    occurrence.start = instant_ms(start, x.start_tzid.c_str(), *x.zones);
    // Without DTEND or DURATION the end passed by the generator is ignored, and a timed event ends
    // where it starts.
    occurrence.end = x.has_end && end != nullptr
                         ? instant_ms(end, x.end_tzid.c_str(), *x.zones)
                         : occurrence.start;
  }
  occurrence.end = std::max(occurrence.end, occurrence.start);
  if (x.replaced != nullptr && x.replaced->contains(occurrence.start)) return TRUE;
  if (occurrence.start >= x.query->window_end || occurrence.end < x.query->today_start) {
    return TRUE;
  }
  x.out->push_back(std::move(occurrence));
  return x.out->size() < x.limit ? TRUE : FALSE;
}

ICalTimezone* resolve_zone(const gchar* tzid, gpointer data, GCancellable*, GError**) {
  return static_cast<Zones*>(data)->find_or_local(tzid);
}

// Adds the component's occurrences in the window to `out`; false when cancelled.
std::expected<void, std::string> expand(ICalComponent* component, const native::Query& query,
                                        Zones& zones, const std::set<std::int64_t>* replaced,
                                        std::size_t limit, std::vector<Occurrence>& out,
                                        GCancellable* cancellable) {
  const std::optional<Moment> start = property_moment(component, I_CAL_DTSTART_PROPERTY);
  if (!start) return {};
  Expansion x;
  x.zones = &zones;
  x.query = &query;
  x.start_tzid = start->tzid;
  if (const std::optional<Moment> end = property_moment(component, I_CAL_DTEND_PROPERTY)) {
    x.end_tzid = end->tzid;
    x.has_end = true;
  } else {
    x.end_tzid = start->tzid;
    x.has_end = has_property(component, I_CAL_DURATION_PROPERTY);
  }
  x.replaced = replaced;
  const char* summary = i_cal_component_get_summary(component);
  x.title = summary != nullptr ? summary : "";
  // The list may already hold the master's occurrences, so the limit counts from its present size:
  // with 3 held and a limit of 1, expansion stops at 4.
  x.limit = out.size() + limit;
  x.out = &out;

  ICalTimezone* utc = i_cal_timezone_get_utc_timezone();
  // The generator gets a day of margin on both sides, in seconds; on_instance then applies the
  // exact window to the instants it computes.
  const GRef<ICalTime> from(
      i_cal_time_new_from_timet_with_zone((query.today_start - time::kDayMs) / 1000, FALSE, utc));
  const GRef<ICalTime> to(
      i_cal_time_new_from_timet_with_zone((query.window_end + time::kDayMs) / 1000, FALSE, utc));
  GError* error = nullptr;
  if (!e_cal_recur_generate_instances_sync(component, from.get(), to.get(), on_instance, &x,
                                           resolve_zone, &zones, zones.local(), cancellable,
                                           &error)) {
    // After a failure other than cancellation, occurrences already pushed stay and the caller goes
    // on with the next component.
    const bool stopped = g_cancellable_is_cancelled(cancellable);
    std::string text = error != nullptr ? error->message : "Cancelled";
    g_clear_error(&error);
    if (stopped) return std::unexpected(text);
  }
  return {};
}

}  // namespace

std::expected<std::vector<native::Item>, std::string> event_items(
    const std::vector<ICalComponent*>& events, const native::Source& source,
    const native::Query& query, Zones& zones, GCancellable* cancellable) {
  std::map<std::string, Series> by_uid;
  for (ICalComponent* component : events) {
    const char* uid = i_cal_component_get_uid(component);
    Series& series = by_uid[uid != nullptr ? uid : ""];
    if (has_property(component, I_CAL_RECURRENCEID_PROPERTY)) {
      series.detached.push_back(component);
    } else if (series.master == nullptr) {
      // The first component without a RECURRENCE-ID is the master; later ones with the same UID
      // are ignored.
      series.master = component;
    }
  }

  std::vector<native::Item> items;
  for (const auto& [uid, series] : by_uid) {
    std::set<std::int64_t> replaced;
    // A meeting moved from 10:00 to 11:00 loses its 10:00 occurrence through this set and gains
    // the 11:00 one from its own expansion below. Cancelled instances add their key too, so that
    // occurrence goes away with nothing in its place.
    for (ICalComponent* component : series.detached) {
      if (const auto id = property_moment(component, I_CAL_RECURRENCEID_PROPERTY)) {
        if (const auto key = moment_key(*id, zones)) replaced.insert(*key);
      }
    }
    std::vector<Occurrence> kept;
    if (series.master != nullptr && !cancelled_status(series.master)) {
      // Each detached instance may take one occurrence away after the expansion stopped.
      auto done = expand(series.master, query, zones, &replaced,
                         kOccurrenceCap + series.detached.size(), kept, cancellable);
      if (!done) return std::unexpected(done.error());
    }
    for (ICalComponent* component : series.detached) {
      if (cancelled_status(component)) continue;
      // No replaced set here: an instance that changed only its title still starts at its own
      // RECURRENCE-ID and would drop itself.
      auto done = expand(component, query, zones, nullptr, 1, kept, cancellable);
      if (!done) return std::unexpected(done.error());
    }
    // std::unique compares neighbours only, so equal starts must be adjacent. The stable sort
    // keeps the master's occurrence ahead of a detached one with the same start, and the master's
    // survives.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    kept.erase(std::unique(kept.begin(), kept.end(),
                           [](const Occurrence& a, const Occurrence& b) {
                             return a.start == b.start;
                           }),
               kept.end());
    if (kept.size() > kOccurrenceCap) kept.resize(kOccurrenceCap);
    for (Occurrence& occurrence : kept) {
      native::Item item;
      item.id = source.uid + "/" + uid + ":" + std::to_string(occurrence.start);
      item.title = std::move(occurrence.title);
      item.date = occurrence.start;
      item.end = occurrence.end;
      item.all_day = occurrence.all_day;
      item.source = source.title;
      item.kind = Kind::event;
      items.push_back(std::move(item));
    }
  }
  return items;
}

}  // namespace orvane::features::radar::eds
