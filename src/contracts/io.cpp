/*
 * Defines the generic record readers and writers and instantiates them for a fixed list of types.
 * Callers see only the declarations in io.hpp, so a type absent from the lists below compiles at
 * the call but fails to link. The work itself is done by the json templates, driven by the schema.
 * The one state kept between calls is a size per type, which write_compact uses to reserve room.
 */
#include "contracts/io.hpp"

#include <atomic>
#include <cstddef>

#include "contracts/schema.hpp"

namespace orvane::contracts {

template <class R>
std::expected<R, std::string> from_text(std::string_view text) {
  return json::read_text<R>(text);
}

template <class R>
std::expected<R, std::string> from_value(const json::Value& value) {
  return json::read_value<R>(value);
}

// The size of the last compact text of each record type. The next is most often about as
// long (the page asks for the same snapshot again and again), so its room is made once, with
// a little to spare, instead of being doubled into while it is written.
template <class R>
std::atomic<std::size_t> last_compact_size{0};

template <class R>
std::string write_compact(const R& record) {
  // Zero before the first write. A last size of 6400 asks for 6500 bytes; under 64 the division
  // adds nothing. Relaxed order is enough, since the size is only a hint: a racing thread can
  // change how much room is reserved, not the text.
  const std::size_t last = last_compact_size<R>.load(std::memory_order_relaxed);
  std::string out = json::write_text(record, false, last + last / 64);
  last_compact_size<R>.store(out.size(), std::memory_order_relaxed);
  return out;
}

// Leaves last_compact_size alone, so the longer indented text does not inflate the room made for
// the compact one.
template <class R>
std::string write_indented(const R& record) {
  return json::write_text(record, true);
}

template <class R>
json::Value to_value(const R& record) {
  return json::Codec<R>::to_value(record);
}

#define ORVANE_READ_WRITE(R)                                                    \
  template std::expected<R, std::string> from_text<R>(std::string_view);       \
  template std::expected<R, std::string> from_value<R>(const json::Value&);    \
  template std::string write_compact<R>(const R&);                              \
  template std::string write_indented<R>(const R&);                             \
  template json::Value to_value<R>(const R&);

// For types that are never read back: without the two reading lines, no reader has to exist for
// them.
#define ORVANE_WRITE_ONLY(R)                                                    \
  template std::string write_compact<R>(const R&);                              \
  template std::string write_indented<R>(const R&);                             \
  template json::Value to_value<R>(const R&);

// These must stay below the template bodies, which have to be defined before they can be
// instantiated.
ORVANE_READ_WRITE(SpacesFile)
ORVANE_READ_WRITE(MainSpace)
ORVANE_READ_WRITE(Space)
ORVANE_READ_WRITE(SpaceHabits)
ORVANE_READ_WRITE(ExtraCountdown)
ORVANE_READ_WRITE(SpaceFocus)
ORVANE_READ_WRITE(FocusData)
ORVANE_READ_WRITE(TimerState)
ORVANE_READ_WRITE(FocusDay)
ORVANE_READ_WRITE(FocusSession)
ORVANE_READ_WRITE(SleepData)
ORVANE_READ_WRITE(SleepPlan)
ORVANE_READ_WRITE(Settings)
ORVANE_READ_WRITE(CountdownSettings)
ORVANE_READ_WRITE(HabitSettings)
ORVANE_READ_WRITE(FocusSettings)
ORVANE_READ_WRITE(SleepSettings)
ORVANE_READ_WRITE(Appearance)
ORVANE_READ_WRITE(Preferences)
ORVANE_READ_WRITE(ThemeMode)
ORVANE_READ_WRITE(TrayDisplay)
ORVANE_READ_WRITE(Features)
ORVANE_READ_WRITE(RadarConfig)
ORVANE_READ_WRITE(Toggle)
ORVANE_READ_WRITE(HourlyChimeConfig)
ORVANE_READ_WRITE(CheckInsConfig)
ORVANE_READ_WRITE(StreakSaverConfig)
ORVANE_READ_WRITE(AutoCycleConfig)
ORVANE_READ_WRITE(FocusShortcutsConfig)
ORVANE_READ_WRITE(AwayDetectionConfig)
ORVANE_READ_WRITE(MovementNudgesConfig)
ORVANE_READ_WRITE(ExtraCountdownsConfig)

ORVANE_WRITE_ONLY(DailyLog)
ORVANE_WRITE_ONLY(Snapshot)
ORVANE_WRITE_ONLY(MutationResult)
ORVANE_WRITE_ONLY(DataIssue)
ORVANE_WRITE_ONLY(Conflict)

}  // namespace orvane::contracts
