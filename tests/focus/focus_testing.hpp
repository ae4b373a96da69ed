#pragma once
// What the focus ledger tests share: a pinned time zone and readable instants.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "contracts/focus.hpp"
#include "support/zone.hpp"
#include "time/local_time.hpp"

namespace orvane::focus::testing {

inline constexpr std::int64_t kMinute = orvane::time::kMinuteMs;

// Unix milliseconds of a UTC reading.
inline std::int64_t utc(std::int64_t year, unsigned month, unsigned day, int hour = 0,
                        int minute = 0, int second = 0, int ms = 0) {
  const std::int64_t days = orvane::time::days_from_civil({year, month, day});
  return ((days * 24 + hour) * 60 + minute) * kMinute + second * 1000 + ms;
}

// Every test runs in a pinned zone: Berlin (a spring gap and an autumn repeat, east of UTC)
// unless it switches to another; the previous $TZ comes back afterwards.
class ZoneTest : public support::ZoneTest {
 protected:
  ZoneTest() : support::ZoneTest("Europe/Berlin") {}
};

inline std::string outcome(const std::expected<void, std::string>& result) {
  return result ? std::string() : result.error();
}

// Messages are never empty, so the empty text stands for success in tables.
inline const std::string kPasses;

}  // namespace orvane::focus::testing
