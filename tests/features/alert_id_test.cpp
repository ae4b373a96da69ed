// The ids of the focus-timer and bedtime alerts: parse() reads back what format() writes, and
// nothing else.

#include "features/alert_id.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace orvane::features {
namespace {

// Checks the id text in both directions on one table: format() must give the listed text, and
// parse() must turn that text back into the same id. A second table holds near misses that parse()
// must answer with nullopt.
TEST(AlertId, ReadsBackWhatItWritesAndNothingElse) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    AlertId id;
    const char* text;
  } written[] = {
      {{AlertKind::timer, 1'773'144'000'000}, "timer:1773144000000"},
      {{AlertKind::routine, 1'773'187'200'000}, "routine:1773187200000"},
      {{AlertKind::no_phone, -60'000}, "no-phone:-60000"},
      {{AlertKind::bed, 0}, "bed:0"},
      {{AlertKind::timer, kMin}, "timer:-9223372036854775808"},
      {{AlertKind::bed, kMax}, "bed:9223372036854775807"},
  };
  // An empty optional never equals an id, so a text that fails to parse also fails here.
  for (const auto& w : written) {
    EXPECT_EQ(w.id.format(), w.text);
    EXPECT_EQ(AlertId::parse(w.text), w.id) << w.text;
  }

  // "timer:05" and "timer:-0" would be second spellings of 5 and 0, and 9223372036854775808 is
  // kMax + 1.
  const char* const malformed[] = {
      "",         "timer",      "timer:",    ":5",         "timer:+5",
      "timer:05", "timer:-0",   "timer:5x",  "timer: 5",   "timer:5:6",
      "Timer:5",  "no_phone:5", "nap:5",     "timer:0x1f", "timer:9223372036854775808",
      "hourlyChime:2026-03-10T13:00+00:00",
  };
  for (const char* text : malformed) {
    EXPECT_EQ(AlertId::parse(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace orvane::features
