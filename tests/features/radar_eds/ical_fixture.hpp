/*
 * Sets up the surroundings of a calendar test: the process time zone, libical components parsed
 * from text, and expected instants in milliseconds. ZoneScope comes first in a test, since
 * local_ms and day_ms depend on the zone in force when they are called. Calendar owns the parsed
 * components and the zones handed out through fetch(), so it has to outlive whatever uses either.
 */
#pragma once
// Parsed calendar texts and a local zone set for one test.

#include <gtest/gtest.h>
#include <libecal/libecal.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "features/radar/day_start.hpp"
#include "features/radar/eds/times.hpp"
#include "features/radar/eds/zone.hpp"
#include "time/local_time.hpp"

namespace orvane::features::radar::eds::testing {

// Sets $TZ for the scope and puts the old value back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
    time::reload_zone();
  }
  ~ZoneScope() {
    // An unset TZ goes back to unset: an empty one would mean UTC rather than the system's zone.
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
    time::reload_zone();
  }

 private:
  std::optional<std::string> old_;
};

// A VCALENDAR around `body`, its VEVENT and VTODO components, and its VTIMEZONEs as the
// calendar's zones.
class Calendar {
 public:
  explicit Calendar(const std::string& body) {
    // The body must close its own last line with CRLF, as END:VCALENDAR follows it directly.
    const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body +
                             "END:VCALENDAR\r\n";
    root_ = i_cal_component_new_from_string(text.c_str());
    for (const ICalComponentKind kind : {I_CAL_VEVENT_COMPONENT, I_CAL_VTODO_COMPONENT}) {
      for (ICalComponent* c = i_cal_component_get_first_component(root_, kind); c != nullptr;
           c = i_cal_component_get_next_component(root_, kind)) {
        // Each component arrives with a reference of its own, released in the destructor.
        components_.push_back(c);
      }
    }
  }
  ~Calendar() {
    for (ICalComponent* c : components_) g_object_unref(c);
    for (ICalTimezone* z : zones_) g_object_unref(z);
    g_object_unref(root_);
  }
  // A copy would release the same references twice.
  Calendar(const Calendar&) = delete;
  Calendar& operator=(const Calendar&) = delete;

  const std::vector<ICalComponent*>& components() const { return components_; }

  Zones::Fetch fetch() {
    return [this](const char* tzid) -> ICalTimezone* {
      ICalTimezone* zone = i_cal_component_get_timezone(root_, tzid);
      // The zone comes with a reference too; keeping it here lets the caller borrow the pointer
      // for the life of this Calendar.
      if (zone != nullptr) zones_.push_back(zone);
      return zone;
    };
  }

 private:
  ICalComponent* root_ = nullptr;
  std::vector<ICalComponent*> components_;
  std::vector<ICalTimezone*> zones_;
};

inline std::int64_t utc_ms(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return (time::days_from_civil({y, static_cast<unsigned>(mo), static_cast<unsigned>(d)}) * 86400 +
          h * 3600 + mi * 60 + s) *
         1000LL;
}

inline std::int64_t local_ms(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return local_wall_ms(y, mo, d, h, mi, s);
}

// The start of the local day, which is 01:00 where the clocks skip midnight; local_ms with hour 0
// would name a time that such a day does not have.
inline std::int64_t day_ms(int y, int mo, int d) {
  return radar::start_ms({y, static_cast<unsigned>(mo), static_cast<unsigned>(d)});
}

}  // namespace orvane::features::radar::eds::testing
