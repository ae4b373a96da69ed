/*
 * Copies the C library's local time into a VTIMEZONE text that libical can parse, and converts
 * local wall times back to instants. The LocalZone constructor samples the span with reading_at,
 * narrows each change by bisection and appends one observance for it.
 */
#include "features/radar/eds/zone.hpp"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace orvane::features::radar::eds {
namespace {

struct Reading {
  long offset = 0;  // seconds east of UTC
  bool dst = false;
  std::string name;
};

Reading reading_at(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return {};
  return Reading{tm.tm_gmtoff, tm.tm_isdst > 0, tm.tm_zone != nullptr ? tm.tm_zone : ""};
}

// Writes an offset as iCalendar does, with seconds only when needed: -12600 gives "-0330", and
// 1172 gives "+001932".
std::string offset_text(long offset) {
  const char sign = offset < 0 ? '-' : '+';
  const long a = offset < 0 ? -offset : offset;
  char buffer[64];
  if (a % 60 != 0) {
    std::snprintf(buffer, sizeof buffer, "%c%02ld%02ld%02ld", sign, a / 3600, a / 60 % 60, a % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%c%02ld%02ld", sign, a / 3600, a / 60 % 60);
  }
  return buffer;
}

// The wall reading "YYYYMMDDTHHMMSS" of a UTC second shifted by an offset.
std::string wall_text(std::int64_t seconds, long offset) {
  // The offset is already added, so gmtime_r must split the result; localtime_r would apply the
  // zone a second time.
  const time_t t = static_cast<time_t>(seconds + offset);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

std::string observance(std::int64_t at, long from, const Reading& to) {
  const char* kind = to.dst ? "DAYLIGHT" : "STANDARD";
  std::string text = std::string("BEGIN:") + kind + "\r\n";
  // An observance starts at the wall time of the offset it replaces.
  text += "DTSTART:" + wall_text(at, from) + "\r\n";
  text += "TZOFFSETFROM:" + offset_text(from) + "\r\n";
  text += "TZOFFSETTO:" + offset_text(to.offset) + "\r\n";
  if (!to.name.empty()) text += "TZNAME:" + to.name + "\r\n";
  text += std::string("END:") + kind + "\r\n";
  return text;
}

}  // namespace

LocalZone::LocalZone(std::int64_t from_ms, std::int64_t to_ms) {
  // Changes are searched between samples half a day apart, then narrowed to the second.
  constexpr std::int64_t kStep = 12 * 3600;
  const std::int64_t from = from_ms / 1000;
  // A span that ends before it starts becomes empty, leaving just the first observance.
  const std::int64_t to = std::max(from, to_ms / 1000);
  Reading previous = reading_at(from);
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Orvane//local zone//EN\r\n"
                     "BEGIN:VTIMEZONE\r\nTZID:";
  text += kLocalTzid;
  // No change is known at the start, so the offset is given as both the old and the new one.
  text += "\r\n" + observance(from, previous.offset, previous);
  for (std::int64_t at = from; at < to;) {
    const std::int64_t next = std::min(at + kStep, to);
    const Reading sample = reading_at(next);
    // A change of the zone's name alone does not start a new observance.
    if (sample.offset == previous.offset && sample.dst == previous.dst) {
      at = next;
      continue;
    }
    std::int64_t low = at;  // reads `previous`
    std::int64_t high = next;
    // low keeps reading as `previous` and high as something else, so the loop ends with high on
    // the first second after a change. Half a day, 43200 seconds, takes at most 16 halvings.
    while (high - low > 1) {
      const std::int64_t middle = low + (high - low) / 2;
      const Reading r = reading_at(middle);
      if (r.offset == previous.offset && r.dst == previous.dst) {
        low = middle;
      } else {
        high = middle;
      }
    }
    const Reading changed = reading_at(high);
    text += observance(high, previous.offset, changed);
    previous = changed;
    // Resuming at the change rather than at the sample lets a further change within the same half
    // day be found.
    at = high;
  }
  text += "END:VTIMEZONE\r\nEND:VCALENDAR\r\n";
  calendar_ = i_cal_component_new_from_string(text.c_str());
  if (calendar_ != nullptr) zone_ = i_cal_component_get_timezone(calendar_, kLocalTzid);
}

LocalZone::~LocalZone() {
  // The zone is released first because it reads the VTIMEZONE that the calendar owns. Either
  // pointer stays null when parsing or the zone lookup fails.
  if (zone_ != nullptr) g_object_unref(zone_);
  if (calendar_ != nullptr) g_object_unref(calendar_);
}

std::int64_t local_wall_ms(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value makes mktime work out itself whether daylight time applies; zero would claim
  // standard time for summer readings as well.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(mktime(&tm)) * 1000;
}

}  // namespace orvane::features::radar::eds
