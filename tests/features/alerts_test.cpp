// The feature alert schedule: which producers are asked, in which order, and whether an alert
// that has come due is still current.

#include "features/alerts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/producer_testing.hpp"
#include "support/zone.hpp"

namespace orvane::features {
namespace {

using testing::producers::feature_alert;
using testing::producers::listed;

// Runs the alert schedule against hand-made producers and a snapshot in which the producing
// features start switched on. Tests either pass a producer list to alerts() and compare the
// resulting ids in order, or ask is_current() whether one alert still matches what the producers
// list. Switching a feature off or changing a producer's list must then change the answer.
constexpr std::int64_t kNow = 1'773'144'000'000;  // 2026-03-10T12:00:00Z
constexpr std::int64_t kHour = 3'600'000;

class AlertsTest : public support::ZoneTest {
 protected:
  // The base class sets the zone before this body runs, so the local times from at() do not depend
  // on the machine's own zone.
  AlertsTest() : support::ZoneTest("UTC0") {
    // Every producing feature on.
    auto& f = snapshot.preferences.features;
    f.radar.enabled = true;
    f.hourly_chime.enabled = true;
    f.check_ins.enabled = true;
    f.streak_saver.enabled = true;
    f.movement_nudges.enabled = true;
  }

  // value() throws when the conversion gives no result, so a bad instant ends the test instead of
  // feeding it a wrong time.
  static time::LocalTime at(std::int64_t ms) { return time::local_time(ms).value(); }

  // Keeps the order of the alerts, so one comparison checks both which were chosen and how they
  // were sorted.
  static std::vector<std::string> ids(const std::vector<Alert>& alerts) {
    std::vector<std::string> out;
    for (const auto& a : alerts) out.push_back(a.id);
    return out;
  }

  // The test framework builds a new fixture for each test, so a test may switch features off here
  // without touching the others.
  contracts::Snapshot snapshot;
};

TEST_F(AlertsTest, AsksTheActiveProducersInTheFixedOrder) {
  // Listed out of order, and two producers for one key keep theirs.
  const Producers all = {
      listed("movementNudges", {feature_alert("movementNudges", "n", kNow + kHour)}),
      listed("streakSaver", {feature_alert("streakSaver", "s", kNow + kHour)}),
      listed("checkIns", {feature_alert("checkIns", "c1", kNow + 2 * kHour),
                          feature_alert("checkIns", "c2", kNow + kHour)}),
      listed("hourlyChime", {feature_alert("hourlyChime", "h", kNow + kHour)}),
      listed("radar", {feature_alert("radar", "r1", kNow + kHour)}),
      listed("radar", {feature_alert("radar", "r2", kNow + kHour)}),
  };
  // c1 is due an hour after c2 and still comes first: the order follows the feature keys and then
  // each producer's own list, not the due times.
  EXPECT_EQ(ids(alerts(snapshot, at(kNow), all)),
            (std::vector<std::string>{"r1", "r2", "h", "c1", "c2", "s", "n"}));
}

TEST_F(AlertsTest, SkipsFeaturesThatAreOffAndKeysThatAreNotProducers) {
  snapshot.preferences.features.hourly_chime.enabled = false;
  snapshot.preferences.features.radar.enabled = false;
  const Producers all = {
      listed("radar", {feature_alert("radar", "r", kNow + kHour)}),
      listed("hourlyChime", {feature_alert("hourlyChime", "h", kNow + kHour)}),
      listed("checkIns", {feature_alert("checkIns", "c", kNow + kHour)}),
      // Active features, but not alert producers.
      listed("countdown", {feature_alert("countdown", "x", kNow + kHour)}),
      listed("exportHistory", {feature_alert("exportHistory", "y", kNow + kHour)}),
  };
  // The five alerts share one instant, so time cannot be what drops four of them: r and h fall to
  // their switches, x and y to their keys.
  EXPECT_EQ(ids(alerts(snapshot, at(kNow), all)), (std::vector<std::string>{"c"}));
}

TEST_F(AlertsTest, ListsNothingWithEveryFeatureOff) {
  auto& f = snapshot.preferences.features;
  f.radar.enabled = false;
  f.hourly_chime.enabled = false;
  f.check_ins.enabled = false;
  f.streak_saver.enabled = false;
  f.movement_nudges.enabled = false;
  // The producers still offer alerts, so an empty result can only come from the switches.
  const Producers all = {
      listed("radar", {feature_alert("radar", "r", kNow + kHour)}),
      listed("hourlyChime", {feature_alert("hourlyChime", "h", kNow + kHour)}),
      listed("checkIns", {feature_alert("checkIns", "c", kNow + kHour)}),
      listed("streakSaver", {feature_alert("streakSaver", "s", kNow + kHour)}),
      listed("movementNudges", {feature_alert("movementNudges", "n", kNow + kHour)}),
  };
  EXPECT_TRUE(alerts(snapshot, at(kNow), all).empty());
}

TEST_F(AlertsTest, TheProgramsFeatureProducersAnswerTheirKeysInTheFixedOrder) {
  std::vector<std::string> keys;
  // These are the program's own producers, not a list made by the test.
  for (const auto& producer : producers()) keys.emplace_back(producer->key());
  EXPECT_EQ(keys, (std::vector<std::string>{"radar", "hourlyChime", "checkIns", "streakSaver",
                                            "movementNudges"}));
}

TEST_F(AlertsTest, AnAlertIsCurrentWhileTheSameDataStillSchedulesIt) {
  const Alert chime =
      feature_alert("hourlyChime", "hourlyChime:2026-03-10T13:00+00:00", kNow + kHour, "sound");
  // Kept under its own name because the list() calls below change what the producer inside `all`
  // answers, without building `all` again.
  auto producer = listed("hourlyChime", {chime});
  const Producers all = {producer};
  EXPECT_TRUE(is_current(chime, snapshot, all));

  // The same occurrence moved to another minute: same id, other instant.
  producer->list({feature_alert("hourlyChime", chime.id, chime.at + 60'000, "sound")});
  // The id still matches and the instant is 60'000 ms later, so comparing ids alone would wrongly
  // answer true.
  EXPECT_FALSE(is_current(chime, snapshot, all));
  // Another id at the same instant.
  producer->list({feature_alert("hourlyChime", chime.id + "x", chime.at, "sound")});
  EXPECT_FALSE(is_current(chime, snapshot, all));
}

TEST_F(AlertsTest, AnAlertOfAFeatureSwitchedOffIsNotCurrent) {
  const Alert chime = feature_alert("hourlyChime", "h", kNow + kHour);
  const Producers all = {listed("hourlyChime", {chime})};
  // Must hold first, so that the false below can come only from the switch.
  ASSERT_TRUE(is_current(chime, snapshot, all));
  snapshot.preferences.features.hourly_chime.enabled = false;
  EXPECT_FALSE(is_current(chime, snapshot, all));
}

TEST_F(AlertsTest, OwnAlertsAndAlertsWithoutAFeatureAreNeverCurrentHere) {
  Alert own = feature_alert("hourlyChime", "h", kNow + kHour);
  const Producers all = {listed("hourlyChime", {own})};
  // The producer was given a copy, so it goes on listing the feature alert with this id and
  // instant; only the source differs.
  own.source = FocusTimerSource{};
  EXPECT_FALSE(is_current(own, snapshot, all));
  own.source = SleepSource{};
  EXPECT_FALSE(is_current(own, snapshot, all));
  Alert keyless = feature_alert("hourlyChime", "h", kNow + kHour);
  // Id and instant still match the listed alert, which leaves the missing feature key as the
  // reason for the false.
  keyless.feature.reset();
  EXPECT_FALSE(is_current(keyless, snapshot, all));
}

TEST_F(AlertsTest, AnAlertAtTheFirstInstantIsNeverCurrent) {
  // One millisecond before it cannot be written.
  const Alert first = feature_alert("hourlyChime", "h", INT64_MIN);
  // The producer lists this very alert, yet the answer is false, as INT64_MIN - 1 would overflow a
  // signed 64-bit integer.
  EXPECT_FALSE(is_current(first, snapshot, {listed("hourlyChime", {first})}));
}

TEST_F(AlertsTest, TheDetailTextBelongsToFeatureAlertsOnly) {
  Alert alert = feature_alert("hourlyChime", "h", kNow, "sound");
  // Stops the test on null, since the next line dereferences the pointer.
  ASSERT_NE(feature_detail(alert), nullptr);
  EXPECT_EQ(*feature_detail(alert), "sound");
  // Changing the source alone turns the answer to null, so a caller has to check the pointer
  // before reading the text.
  alert.source = SleepSource{};
  EXPECT_EQ(feature_detail(alert), nullptr);
}

}  // namespace
}  // namespace orvane::features
