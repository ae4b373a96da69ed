#pragma once
// Google Calendar and Google Tasks, read for the radar: the calendar and task lists, the
// upcoming events and the due tasks as radar items, and their join with the system's items.

#include <optional>
#include <string>
#include <vector>

#include "features/google/requests.hpp"
#include "features/google/session.hpp"
#include "features/radar/records.hpp"

namespace orvane::features::radar::google {

struct Calendar {
  std::string id;
  std::string title;
  bool primary = false;

  bool operator==(const Calendar&) const = default;
};

struct TaskList {
  std::string id;
  std::string title;

  bool operator==(const TaskList&) const = default;
};

struct Fetched {
  std::vector<RadarItem> items;           // events, then tasks
  std::vector<RadarCalendar> calendars;   // every calendar, selected or not
  std::vector<RadarCalendar> task_lists;  // empty without the Tasks scope
};

// A listing reads at most this many pages; a further page on offer is left unread.
inline constexpr int kPageLimit = 8;

// One page of the calendar list, or of the task lists, as records.
[[nodiscard]] std::vector<Calendar> parse_calendars(const orvane::json::Value& page);
[[nodiscard]] std::vector<TaskList> parse_task_lists(const orvane::json::Value& page);

[[nodiscard]] Result<std::vector<Calendar>> calendars(platform::WebClient& web,
                                                      const Addresses& addresses,
                                                      const std::string& access_token);
[[nodiscard]] Result<std::vector<TaskList>> task_lists(platform::WebClient& web,
                                                       const Addresses& addresses,
                                                       const std::string& access_token);

// None when no account is connected; otherwise what the query selects, or the first
// failure's text (no partial result).
[[nodiscard]] std::expected<std::optional<Fetched>, std::string> fetch(Session& session,
                                                                       const native::Query& query);

// The system items in their order, then the Google items, less each Google event whose
// trimmed, lower-cased title and start repeat a system event's.
[[nodiscard]] std::vector<RadarItem> merge(std::vector<RadarItem> system,
                                           std::vector<RadarItem> google);

}  // namespace orvane::features::radar::google
