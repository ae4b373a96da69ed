/*
 * Writes the radar's answers as JSON text: each public function that returns an answer points one
 * json::Writer at a local string, fills it in a fixed key order and returns the string once the
 * outer object is closed. Both ways of giving items meet in items_json, the owning form only
 * lending it pointers. The status object has one helper, so it has the same shape alone and inside
 * an items answer.
 */
#include "features/radar/records.hpp"

#include "json/writer.hpp"

namespace orvane::features::radar {
namespace {

void write_status(json::Writer& w, const RadarStatus& status) {
  w.begin_object();
  w.key("supported");
  w.boolean(status.supported);
  w.key("events");
  w.string(access_text(status.events));
  w.key("reminders");
  w.string(access_text(status.reminders));
  w.key("google");
  w.boolean(status.google);
  w.key("googleSupported");
  w.boolean(status.google_supported);
  w.end_object();
}

void write_item(json::Writer& w, const RadarItem& item) {
  w.begin_object();
  w.key("id");
  w.string(item.id);
  w.key("title");
  w.string(item.title);
  w.key("date");
  w.integer(item.date);
  // The key is left out when there is no end, unlike "refreshedAt" and "error", which are written
  // as null.
  if (item.end) {
    w.key("end");
    w.integer(*item.end);
  }
  w.key("allDay");
  w.boolean(item.all_day);
  w.key("source");
  w.string(item.source);
  w.key("kind");
  w.string(item.kind == Kind::event ? "event" : "reminder");
  w.end_object();
}

// Writes only the array, so the caller must have written its key just before.
void write_calendars(json::Writer& w, const std::vector<RadarCalendar>& list) {
  w.begin_array();
  for (const auto& calendar : list) {
    w.begin_object();
    w.key("title");
    w.string(calendar.title);
    w.key("account");
    w.string(calendar.account);
    w.end_object();
  }
  w.end_array();
}

}  // namespace

std::string_view access_text(AccessState state) noexcept {
  switch (state) {
    case AccessState::not_determined: return "notDetermined";
    case AccessState::restricted: return "restricted";
    case AccessState::denied: return "denied";
    case AccessState::full_access: return "fullAccess";
    case AccessState::write_only: return "writeOnly";
    case AccessState::unsupported: return "unsupported";
  }
  // Reached only by a value that is none of the enumerators; it then reads as no access.
  return "denied";
}

std::string to_json(const RadarItems& answer) {
  std::vector<const RadarItem*> items;
  items.reserve(answer.items.size());
  // The pointers stay valid because `answer` outlives the call that uses them.
  for (const auto& item : answer.items) items.push_back(&item);
  return items_json(items, answer.status, answer.refreshed_at, answer.error);
}

std::string items_json(const std::vector<const RadarItem*>& items, const RadarStatus& status,
                       const std::optional<std::int64_t>& refreshed_at,
                       const std::optional<std::string>& error) {
  std::string out;
  // An estimate that saves regrowth, not a limit: 10 items reserve 256 + 1600 = 1856 bytes, and
  // longer text still fits.
  out.reserve(256 + items.size() * 160);
  json::Writer w(out, false);
  w.begin_object();
  w.key("items");
  w.begin_array();
  // Each pointer is dereferenced unchecked, so the list must hold no null.
  for (const RadarItem* item : items) write_item(w, *item);
  w.end_array();
  w.key("status");
  write_status(w, status);
  w.key("refreshedAt");
  if (refreshed_at) {
    w.integer(*refreshed_at);
  } else {
    w.null();
  }
  w.key("error");
  if (error) {
    w.string(*error);
  } else {
    w.null();
  }
  w.end_object();
  return out;
}

std::string to_json(const RadarStatus& status) {
  std::string out;
  json::Writer w(out, false);
  write_status(w, status);
  return out;
}

std::string to_json(const RadarCalendars& lists) {
  std::string out;
  json::Writer w(out, false);
  w.begin_object();
  w.key("events");
  write_calendars(w, lists.events);
  w.key("reminders");
  write_calendars(w, lists.reminders);
  w.end_object();
  return out;
}

}  // namespace orvane::features::radar
