#pragma once
// Turning iCalendar times into instants: UTC as it is, a TZID through the calendar's own
// zones or libical's database, floating times and unknown TZIDs as the C library's local time.

#include <libecal/libecal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "time/local_time.hpp"

namespace orvane::features::radar::eds {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// The zones of one read. `fetch` asks the calendar for a TZID's zone (none: not known there);
// what it returns must live as long as this object.
class Zones {
 public:
  using Fetch = std::function<ICalTimezone*(const char* tzid)>;
  Zones(ICalTimezone* local, Fetch fetch) : local_(local), fetch_(std::move(fetch)) {}

  // The zone of a TZID; none when unknown (then local time applies).
  [[nodiscard]] ICalTimezone* find(const char* tzid);
  // For libical's expansion: unknown TZIDs are local time.
  [[nodiscard]] ICalTimezone* find_or_local(const char* tzid);
  [[nodiscard]] ICalTimezone* local() const { return local_; }

 private:
  ICalTimezone* local_;
  Fetch fetch_;
  std::map<std::string, ICalTimezone*, std::less<>> known_;
};

// A date-time or date property's value and its TZID ("" when none).
struct Moment {
  GRef<ICalTime> time;
  std::string tzid;
};
[[nodiscard]] std::optional<Moment> property_moment(ICalComponent* component,
                                                    ICalPropertyKind kind);

[[nodiscard]] time::Date date_of(const ICalTime* t);

// The instant of a date-time: by its own zone, else by `tzid` (the property's TZID), else local.
[[nodiscard]] std::int64_t instant_ms(const ICalTime* t, const char* tzid, Zones& zones);

}  // namespace orvane::features::radar::eds
