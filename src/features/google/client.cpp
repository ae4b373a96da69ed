/*
 * Reads calendars, events, task lists and due tasks page by page over the web client and turns
 * them into radar items. A fetch loads the stored sign-in, gets one access token and uses it for
 * each request in turn: the calendar list, the events of the selected calendars, then the task
 * lists and their tasks if the scope allows. The first failed request ends the fetch with its
 * error text. JSON is read leniently: an entry lacking what an item needs is skipped, not
 * reported. Merging with the system's items is a separate step that needs no session.
 */
#include "features/google/client.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "features/google/form.hpp"
#include "text/lower_case.hpp"
#include "text/text_rules.hpp"

namespace orvane::features::radar::google {

namespace {

using JsonKind = orvane::json::Kind;
using orvane::json::Array;
using orvane::json::Value;

// The kind is checked before the lookup, so the readers below can be handed any JSON value, and a
// wrong shape looks the same as a missing key.
const Value* member(const Value& value, std::string_view key) {
  return value.kind() == JsonKind::Object ? value.find(key) : nullptr;
}

// The pointer leads into the value itself, so it holds only as long as the page does; whatever
// outlives the page is copied.
const std::string* text_member(const Value& value, std::string_view key) {
  const Value* m = member(value, key);
  return m != nullptr && m->kind() == JsonKind::String ? &m->as_string() : nullptr;
}

bool is_true(const Value& value, std::string_view key) {
  const Value* m = member(value, key);
  return m != nullptr && m->kind() == JsonKind::Bool && m->as_bool();
}

// The empty array is static because a reference to it is returned. A page without an array of
// items therefore reads as an empty page, not as an error.
const Array& items_of(const Value& page) {
  static const Array kNone;
  const Value* items = member(page, "items");
  return items != nullptr && items->kind() == JsonKind::Array ? items->as_array() : kNone;
}

// The title rule of events and tasks: the text trimmed, or the fallback when there is none.
std::string title_or(const Value& entry, std::string_view key, std::string_view fallback) {
  if (const std::string* title = text_member(entry, key)) {
    const std::string_view trimmed = text::trim(*title);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(fallback);
}

// Reads the pages of one listing in order, up to the page limit, handing each to `take`.
Result<void> listing(platform::WebClient& web, const std::string& base, const std::string& path,
                     const std::string& access_token,
                     const std::function<void(const Value&)>& take) {
  // The token of the page to read next. It is copied out of each reply, which is gone by the next
  // turn of the loop.
  std::string next;
  for (int page = 0; page < kPageLimit; ++page) {
    // The token is joined with "&", so a path given here must already carry a query. It is encoded
    // since it comes from the reply as arbitrary text.
    auto reply = get_from(web, base, page == 0 ? path : path + "&pageToken=" + form_encode(next),
                          access_token);
    // Pages before the failed one have already been handed over, so callers must discard what they
    // gathered when this returns an error.
    if (!reply) return std::unexpected(std::move(reply.error()));
    take(*reply);
    const std::string* token = text_member(*reply, "nextPageToken");
    if (token == nullptr) break;
    next = *token;
  }
  return {};
}

// An empty choice selects everything. Titles are compared exactly, so calendars sharing a title
// are chosen or left out together.
bool selected(const std::vector<std::string>& titles, const std::string& title) {
  return titles.empty() || std::ranges::find(titles, title) != titles.end();
}

std::optional<std::int64_t> midnight_of(std::string_view date_text) {
  const auto date = time::parse_date(date_text);
  if (!date) return std::nullopt;
  return local_midnight_ms(*date);
}

// Events step: the start (instant, all-day) or none to skip the event.
struct Start {
  std::int64_t at;
  bool all_day;
};

// A timed start is preferred to a date. If the timed text is there but cannot be parsed, the event
// is skipped without trying the date.
std::optional<Start> start_of(const Value& event) {
  const Value* start = member(event, "start");
  if (start == nullptr) return std::nullopt;
  if (const std::string* date_time = text_member(*start, "dateTime")) {
    const auto at = parse_rfc3339(*date_time);
    if (!at) return std::nullopt;
    return Start{*at, false};
  }
  if (const std::string* date = text_member(*start, "date")) {
    const auto at = midnight_of(*date);
    if (!at) return std::nullopt;
    return Start{*at, true};
  }
  return std::nullopt;
}

// Unlike a missing start, a missing or unreadable end does not drop the event: the item is kept
// without an end.
std::optional<std::int64_t> end_of(const Value& event, bool all_day) {
  const Value* end = member(event, "end");
  if (end == nullptr) return std::nullopt;
  std::optional<std::int64_t> at;
  if (const std::string* date_time = text_member(*end, "dateTime")) {
    at = parse_rfc3339(*date_time);
  } else if (const std::string* date = text_member(*end, "date")) {
    at = midnight_of(*date);
  }
  // An all-day event's end date is exclusive: it ends the second before.
  if (at && all_day) *at -= 1000;
  // For example, an all-day event with the end date 2024-05-03 ends at local midnight of that day
  // less 1000 ms, so its last day shown is 2024-05-02.
  return at;
}

void take_events(const Value& page, const Calendar& calendar, std::vector<RadarItem>& out) {
  for (const Value& event : items_of(page)) {
    if (const std::string* status = text_member(event, "status");
        status && *status == "cancelled") {
      continue;
    }
    const auto start = start_of(event);
    if (!start) continue;
    const std::string* id = text_member(event, "id");
    if (id == nullptr) continue;
    // The calendar's id is part of the item's id, so the same event id in two calendars gives two
    // distinct items.
    out.push_back(RadarItem{
        "google:" + calendar.id + ":" + *id, title_or(event, "summary", "(No title)"), start->at,
        end_of(event, start->all_day), start->all_day, calendar.title, Kind::event});
  }
}

void take_tasks(const Value& page, const TaskList& list, std::vector<RadarItem>& out) {
  for (const Value& task : items_of(page)) {
    if (const std::string* status = text_member(task, "status"); status && *status == "completed") {
      continue;
    }
    if (is_true(task, "deleted") || is_true(task, "hidden")) continue;
    const std::string* due = text_member(task, "due");
    // The first ten characters are taken as the date, so a shorter text cannot be used and substr
    // stays within bounds.
    if (due == nullptr || due->size() < 10) continue;
    const std::string* id = text_member(task, "id");
    if (id == nullptr) continue;
    // Only the date counts: "2024-05-02T00:00:00.000Z" becomes midnight of 2 May in local time.
    // Converting the full instant instead would move the task to 1 May west of UTC.
    const auto at = midnight_of(std::string_view(*due).substr(0, 10));
    if (!at) continue;
    out.push_back(RadarItem{"google-task:" + list.id + ":" + *id,
                            title_or(task, "title", "(No title)"), *at, std::nullopt, true,
                            list.title, Kind::reminder});
  }
}

// Runs one request of a fetch; a 401 means the token is no longer good, so it is dropped and
// the next fetch asks for a new one.
template <class T>
Result<T> refusing(Session& session, const std::string& token, Result<T> result) {
  // The result is handed on unchanged, error included, so the caller still reports the 401;
  // nothing is retried here.
  if (!result && result.error().status == 401) session.refused(token);
  return result;
}

}  // namespace

std::vector<Calendar> parse_calendars(const Value& page) {
  std::vector<Calendar> out;
  for (const Value& entry : items_of(page)) {
    if (is_true(entry, "hidden")) continue;
    const std::string* id = text_member(entry, "id");
    if (id == nullptr) continue;
    // The override wins whenever its key is present, and the summary is read only without it. If
    // the chosen value is not a string, the calendar's id serves as title, so text is found even
    // for an unnamed calendar.
    const Value* chosen = member(entry, "summaryOverride");
    if (chosen == nullptr) chosen = member(entry, "summary");
    std::string title =
        chosen != nullptr && chosen->kind() == JsonKind::String ? chosen->as_string() : *id;
    const Value* primary = member(entry, "primary");
    out.push_back(
        Calendar{*id, std::move(title),
                 primary != nullptr && primary->kind() == JsonKind::Bool && primary->as_bool()});
  }
  return out;
}

std::vector<TaskList> parse_task_lists(const Value& page) {
  std::vector<TaskList> out;
  for (const Value& entry : items_of(page)) {
    const std::string* id = text_member(entry, "id");
    if (id == nullptr) continue;
    out.push_back(TaskList{*id, title_or(entry, "title", "Tasks")});
  }
  return out;
}

Result<std::vector<Calendar>> calendars(platform::WebClient& web, const Addresses& addresses,
                                        const std::string& access_token) {
  std::vector<Calendar> out;
  auto read =
      listing(web, addresses.calendar, "/users/me/calendarList?minAccessRole=reader&maxResults=250",
              access_token, [&](const Value& page) {
                auto records = parse_calendars(page);
                std::ranges::move(records, std::back_inserter(out));
              });
  // Records from earlier pages are dropped with the local vector, so a caller gets the whole
  // listing or an error.
  if (!read) return std::unexpected(std::move(read.error()));
  return out;
}

Result<std::vector<TaskList>> task_lists(platform::WebClient& web, const Addresses& addresses,
                                         const std::string& access_token) {
  std::vector<TaskList> out;
  auto read = listing(web, addresses.tasks, "/users/@me/lists?maxResults=100", access_token,
                      [&](const Value& page) {
                        auto records = parse_task_lists(page);
                        std::ranges::move(records, std::back_inserter(out));
                      });
  if (!read) return std::unexpected(std::move(read.error()));
  return out;
}

std::expected<std::optional<Fetched>, std::string> fetch(Session& session,
                                                         const native::Query& query) {
  auto stored = session.saved();
  if (!stored) return std::unexpected(std::move(stored.error()));
  // An empty optional is a success that means nobody is signed in, which callers can tell from a
  // failure.
  if (!*stored) return std::optional<Fetched>{};
  const Credentials& signed_in = **stored;

  auto token = session.access_token(signed_in);
  if (!token) return std::unexpected(std::move(token.error().text));
  platform::WebClient& web = session.web();
  const Addresses& addresses = session.addresses();

  auto listed = refusing(session, *token, calendars(web, addresses, *token));
  if (!listed) return std::unexpected(std::move(listed.error().text));

  Fetched fetched;
  const std::string label = "Google · " + signed_in.account;
  // Built once for all calendars, with its leading "&" and encoded values, ready to append to a
  // path that has a query.
  const std::string window = "&timeMin=" + form_encode(rfc3339_utc(query.today_start)) +
                             "&timeMax=" + form_encode(rfc3339_utc(query.window_end));
  for (const Calendar& calendar : *listed) {
    // Added before the selection test, so an unselected calendar is still listed though its events
    // are never requested.
    fetched.calendars.push_back(RadarCalendar{calendar.title, label});
    if (!selected(query.calendars, calendar.title)) continue;
    // singleEvents makes the service return each occurrence of a recurring event by itself, which
    // ordering by start time requires. The calendar id is encoded because it is a path segment and
    // may hold characters such as "@" or "#".
    const std::string path = "/calendars/" + form_encode(calendar.id) +
                             "/events?singleEvents=true&orderBy=startTime&maxResults=250" + window;
    auto read = refusing(session, *token,
                         listing(web, addresses.calendar, path, *token, [&](const Value& page) {
                           take_events(page, calendar, fetched.items);
                         }));
    if (!read) return std::unexpected(std::move(read.error().text));
  }

  // Without the scope the task requests are left out altogether, so a sign-in limited to calendars
  // still gives its events instead of failing the fetch.
  if (grants_tasks(signed_in.scope)) {
    auto lists = refusing(session, *token, task_lists(web, addresses, *token));
    if (!lists) return std::unexpected(std::move(lists.error().text));
    for (const TaskList& list : *lists)
      fetched.task_lists.push_back(RadarCalendar{list.title, label});
    // The lists are already recorded above, so they stay available when reminders are switched
    // off; only the tasks are not read.
    if (query.include_reminders) {
      // The lower bound is the overdue start, not today's start as for events, so that unfinished
      // tasks from earlier days can be included.
      const std::string due = "&dueMin=" + form_encode(due_bound(query.overdue_start)) +
                              "&dueMax=" + form_encode(due_bound(query.window_end));
      for (const TaskList& list : *lists) {
        if (!selected(query.reminder_lists, list.title)) continue;
        const std::string path = "/lists/" + form_encode(list.id) +
                                 "/tasks?showCompleted=false&showHidden=false&maxResults=100" + due;
        auto read = refusing(session, *token,
                             listing(web, addresses.tasks, path, *token, [&](const Value& page) {
                               take_tasks(page, list, fetched.items);
                             }));
        if (!read) return std::unexpected(std::move(read.error().text));
      }
    }
  }
  return std::optional<Fetched>{std::move(fetched)};
}

std::vector<RadarItem> merge(std::vector<RadarItem> system, std::vector<RadarItem> google) {
  // Filled from system events only, so Google events are compared with those and never with each
  // other.
  std::set<std::pair<std::string, std::int64_t>> keys;
  for (const RadarItem& item : system) {
    if (item.kind == Kind::event) keys.emplace(text::lower_case(text::trim(item.title)), item.date);
  }
  system.reserve(system.size() + google.size());
  for (RadarItem& item : google) {
    // A system event "Standup" at 1000 gives the key ("standup", 1000), and a Google event "
    // standup " at 1000 is then left out; at 2000 it would stay. Reminders skip the test and are
    // always kept.
    if (item.kind == Kind::event &&
        keys.contains({text::lower_case(text::trim(item.title)), item.date})) {
      continue;
    }
    system.push_back(std::move(item));
  }
  return system;
}

}  // namespace orvane::features::radar::google
