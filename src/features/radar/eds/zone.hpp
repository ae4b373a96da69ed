#pragma once
// The local zone for libical. libical reads only its own zone database, while Orvane's local
// time is the C library's ($TZ included, POSIX rules such as "XST3XDT,M9.1.0/0,M4.1.0/0"
// too): this zone copies the C library's offsets over a span of time, one observance per
// change, so recurrence expansion sees the same clock as the rest of the program.

#include <libecal/libecal.h>

#include <cstdint>

namespace orvane::features::radar::eds {

inline constexpr char kLocalTzid[] = "/orvane/local";

class LocalZone {
 public:
  // Follows the C library's offsets from `from_ms` to `to_ms`; outside that span it keeps
  // the offsets at the span's ends.
  LocalZone(std::int64_t from_ms, std::int64_t to_ms);
  ~LocalZone();
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

  [[nodiscard]] ICalTimezone* get() const { return zone_; }

 private:
  ICalComponent* calendar_ = nullptr;  // owns the VTIMEZONE the zone reads
  ICalTimezone* zone_ = nullptr;
};

// The instant (Unix ms) the C library's local clock shows at this wall reading; a reading
// the clocks skip or show twice is resolved as mktime does.
[[nodiscard]] std::int64_t local_wall_ms(int year, int month, int day, int hour, int minute,
                                         int second);

}  // namespace orvane::features::radar::eds
