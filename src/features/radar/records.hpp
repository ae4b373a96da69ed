#pragma once
// The radar's records: what the calendar store and Google hand over, what a refresh asks for,
// and the answers the page receives. Only the answers have a JSON form; they are written,
// never read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::features::radar {

enum class Kind { event, reminder };  // ordered: events before reminders

// One upcoming event or reminder.
struct RadarItem {
  std::string id;     // unique within its source; a system item's carries its start in ms
  std::string title;
  std::int64_t date = 0;               // start of an event, due time of a reminder; Unix ms
  std::optional<std::int64_t> end;     // events only
  bool all_day = false;
  std::string source;                  // the calendar's or list's title; may be empty
  Kind kind = Kind::event;

  bool operator==(const RadarItem&) const = default;
};

// The access state of one kind of the calendar store, as the page knows them.
enum class AccessState { not_determined, restricted, denied, full_access, write_only, unsupported };

struct RadarStatus {
  bool supported = false;
  AccessState events = AccessState::unsupported;
  AccessState reminders = AccessState::unsupported;
  bool google = false;
  bool google_supported = false;

  bool operator==(const RadarStatus&) const = default;
};

struct RadarItems {
  std::vector<RadarItem> items;
  RadarStatus status;
  std::optional<std::int64_t> refreshed_at;
  std::optional<std::string> error;
};

struct RadarCalendar {
  std::string title;
  std::string account;  // may be empty

  bool operator==(const RadarCalendar&) const = default;
};

struct RadarCalendars {
  std::vector<RadarCalendar> events;
  std::vector<RadarCalendar> reminders;  // reminder lists, then Google task lists

  bool operator==(const RadarCalendars&) const = default;
};

// The compact JSON answers, keys in the page's order.
[[nodiscard]] std::string to_json(const RadarItems& answer);
// The same answer written from items held elsewhere, without copying them.
[[nodiscard]] std::string items_json(const std::vector<const RadarItem*>& items,
                                     const RadarStatus& status,
                                     const std::optional<std::int64_t>& refreshed_at,
                                     const std::optional<std::string>& error);
[[nodiscard]] std::string to_json(const RadarStatus& status);
[[nodiscard]] std::string to_json(const RadarCalendars& lists);
[[nodiscard]] std::string_view access_text(AccessState state) noexcept;

namespace native {

// The calendar store's form of an item and a calendar: the same fields as the answers'.
using Item = RadarItem;
using CalendarInfo = RadarCalendar;

struct CalendarLists {
  std::vector<CalendarInfo> events;
  std::vector<CalendarInfo> reminders;

  bool operator==(const CalendarLists&) const = default;
};

// What one refresh asks of the calendar store (and of Google).
struct Query {
  std::vector<std::string> calendars;       // titles; empty: every calendar
  std::vector<std::string> reminder_lists;  // titles; empty: every list
  std::int64_t today_start = 0;
  std::int64_t window_end = 0;     // start of the day `daysAhead` days after today
  std::int64_t overdue_start = 0;  // start of the day `overdueDaysBack` days before today
  bool include_reminders = true;

  bool operator==(const Query&) const = default;
};

}  // namespace native
}  // namespace orvane::features::radar
