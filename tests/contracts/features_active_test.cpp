/*
 * Pins which switches decide whether Features::active reports a feature key as on. The tests take
 * the defaults or a record with the switches all set alike, change a few fields through a callback
 * and then ask by key. Some keys follow their own switch, some need focus or radar as well or
 * instead, and three stay on whatever their switch says. Text that is not exactly a known key
 * gives false, the same answer as a feature that is off.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "contracts/features.hpp"

namespace {

using orvane::contracts::Features;

// The loops over the defaults and over the all-off record see only these 17 keys, so a new feature
// that is not added here goes unchecked by them.
const std::vector<std::string_view> kAllKeys = {
    "countdown",       "habits",          "focus",          "sleep",       "radar",
    "roomBeforeEvent", "hourlyChime",     "checkIns",       "streakSaver", "autoCycle",
    "focusShortcuts",  "awayDetection",   "movementNudges", "insights",    "exportHistory",
    "commandPalette",  "extraCountdowns",
};

// Fields the change does not touch keep their defaults, so a test that depends on a switch which
// is off by default has to set it.
Features with(const std::function<void(Features&)>& change) {
  Features features = Features::defaults();
  change(features);
  return features;
}

// Covers 17 switches, four of them plain flags and the others an enabled member. One left out
// would keep its default and blur both the all-on and the all-off checks.
Features all_switches(bool on) {
  return with([on](Features& f) {
    f.countdown = f.habits = f.focus = f.sleep = on;
    f.radar.enabled = on;
    f.room_before_event.enabled = on;
    f.hourly_chime.enabled = on;
    f.check_ins.enabled = on;
    f.streak_saver.enabled = on;
    f.auto_cycle.enabled = on;
    f.focus_shortcuts.enabled = on;
    f.away_detection.enabled = on;
    f.movement_nudges.enabled = on;
    f.insights.enabled = on;
    f.export_history.enabled = on;
    f.command_palette.enabled = on;
    f.extra_countdowns.enabled = on;
  });
}

TEST(FeaturesActive, DefaultsLeaveOnlyHourlyChimeAutoCycleAndMovementNudgesOff) {
  const Features features = Features::defaults();
  for (const std::string_view key : kAllKeys) {
    // Here autoCycle is off while focus is on, so the answer comes from its own switch.
    const bool off_by_default =
        key == "hourlyChime" || key == "autoCycle" || key == "movementNudges";
    EXPECT_EQ(features.active(key), !off_by_default) << key;
  }
}

TEST(FeaturesActive, EachKeyAnswersToTheSwitchesOfItsRule) {
  // A single switch is turned off in an all-on record, so a change in the answer can come only
  // from that switch. A true active_after marks a switch the key ignores.
  struct Case {
    std::string_view key;
    std::function<void(Features&)> turn_off;  // applied to a record with every switch on
    bool active_after;
  };
  // A key appears twice where two switches might matter. For roomBeforeEvent, radar off gives
  // false and its own switch off still gives true, so it follows radar. For autoCycle both give
  // false, so it needs both.
  const std::vector<Case> cases = {
      {"countdown", [](Features& f) { f.countdown = false; }, false},
      {"habits", [](Features& f) { f.habits = false; }, false},
      {"focus", [](Features& f) { f.focus = false; }, false},
      {"sleep", [](Features& f) { f.sleep = false; }, false},
      {"radar", [](Features& f) { f.radar.enabled = false; }, false},
      {"roomBeforeEvent", [](Features& f) { f.radar.enabled = false; }, false},
      {"roomBeforeEvent", [](Features& f) { f.room_before_event.enabled = false; }, true},
      {"hourlyChime", [](Features& f) { f.hourly_chime.enabled = false; }, false},
      {"checkIns", [](Features& f) { f.check_ins.enabled = false; }, false},
      {"streakSaver", [](Features& f) { f.streak_saver.enabled = false; }, false},
      {"autoCycle", [](Features& f) { f.auto_cycle.enabled = false; }, false},
      {"autoCycle", [](Features& f) { f.focus = false; }, false},
      {"focusShortcuts", [](Features& f) { f.focus = false; }, false},
      {"focusShortcuts", [](Features& f) { f.focus_shortcuts.enabled = false; }, true},
      {"awayDetection", [](Features& f) { f.away_detection.enabled = false; }, false},
      {"awayDetection", [](Features& f) { f.focus = false; }, false},
      {"movementNudges", [](Features& f) { f.movement_nudges.enabled = false; }, false},
      {"insights", [](Features& f) { f.insights.enabled = false; }, false},
      {"exportHistory", [](Features& f) { f.export_history.enabled = false; }, true},
      {"commandPalette", [](Features& f) { f.command_palette.enabled = false; }, true},
      {"extraCountdowns", [](Features& f) { f.extra_countdowns.enabled = false; }, true},
  };
  for (const Case& c : cases) {
    Features features = all_switches(true);
    // Without this check a key that was off from the start would pass the false cases by accident.
    ASSERT_TRUE(features.active(c.key)) << c.key;
    c.turn_off(features);
    EXPECT_EQ(features.active(c.key), c.active_after) << c.key;
  }
}

TEST(FeaturesActive, WithEverySwitchOffOnlyTheAlwaysOnFeaturesRemain) {
  const Features features = all_switches(false);
  for (const std::string_view key : kAllKeys) {
    const bool always =
        key == "exportHistory" || key == "commandPalette" || key == "extraCountdowns";
    EXPECT_EQ(features.active(key), always) << key;
  }
}

TEST(FeaturesActive, FocusModuleOffSilencesItsDependentsWhateverTheirSwitches) {
  // The three dependents are switched on by hand. With autoCycle left at its default, a false
  // answer would say nothing about focus.
  const Features features = with([](Features& f) {
    f.focus = false;
    f.auto_cycle.enabled = true;
    f.away_detection.enabled = true;
    f.focus_shortcuts.enabled = true;
  });
  for (const std::string_view key : {"focus", "autoCycle", "awayDetection", "focusShortcuts"}) {
    EXPECT_FALSE(features.active(key)) << key;
  }
}

TEST(FeaturesActive, OtherModulesDoNotGateTimedFeatures) {
  // Two of the keys asked about, hourlyChime and movementNudges, are off by default and are set
  // here; the other five rely on being on already.
  const Features features = with([](Features& f) {
    f.countdown = f.habits = f.focus = f.sleep = false;
    f.hourly_chime.enabled = true;
    f.movement_nudges.enabled = true;
  });
  for (const std::string_view key : {"radar", "roomBeforeEvent", "hourlyChime", "checkIns",
                                     "streakSaver", "movementNudges", "insights"}) {
    EXPECT_TRUE(features.active(key)) << key;
  }
}

TEST(FeaturesActive, KeysAreMatchedExactly) {
  const Features features = all_switches(true);
  // Near misses that trimming, case folding, prefix matching or use of the C++ field name would
  // let through.
  for (const std::string_view key :
       {"", "Focus", "focus ", " focus", "Radar", "radar\n", "features", "enabled",
        "room_before_event", "autocycle", "extraCountdown", "insights.enabled"}) {
    EXPECT_FALSE(features.active(key)) << '"' << key << '"';
  }
  // The length of 6 keeps the zero byte in the view. A comparison that stopped at that byte would
  // take this for focus.
  EXPECT_FALSE(features.active(std::string_view("focus\0", 6)));
}

}  // namespace
