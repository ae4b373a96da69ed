#include "contracts/io.hpp"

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

template <class R>
std::string write_compact(const R& record) {
  return json::write_text(record, false);
}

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

#define ORVANE_WRITE_ONLY(R)                                                    \
  template std::string write_compact<R>(const R&);                              \
  template std::string write_indented<R>(const R&);                             \
  template json::Value to_value<R>(const R&);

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
