// Away detection's tracker as a run of passes: each pass an instant and the idle reading the
// system would give then, and what the pass comes to (measured or not, a notification, the
// status for the page).

#include "features/away.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvane::features::away {
namespace {

constexpr std::int64_t kSecond = 1'000;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 3'600'000;
// 2026-03-10T12:00:00Z.
constexpr std::int64_t kStart = 1'773'144'000'000;
constexpr double kNoReading = std::numeric_limits<double>::quiet_NaN();

contracts::Snapshot focusing(std::int64_t start, std::int64_t minutes,
                             std::string type = "focus") {
  contracts::Snapshot snapshot;
  snapshot.focus.state = contracts::TimerState{.type = std::move(type),
                                               .minutes = static_cast<std::uint32_t>(minutes),
                                               .start = start,
                                               .end = start + minutes * kMinute,
                                               .task = std::nullopt};
  return snapshot;
}

// One pass: when, what the system would read, and what it comes to.
struct Pass {
  std::int64_t at;
  double idle;
  bool measured;
  std::optional<std::uint32_t> notify;
  bool away;
  std::uint32_t minutes;
};

// Runs the passes against `snapshot` on one tracker; the reading is taken only when due.
void run(Tracker& tracker, const contracts::Snapshot& snapshot, const std::vector<Pass>& passes,
         std::optional<std::int64_t> session) {
  for (const Pass& pass : passes) {
    SCOPED_TRACE(testing::Message() << "pass at start" << (pass.at >= kStart ? "+" : "")
                                    << (pass.at - kStart) / 1000.0 << " s, idle " << pass.idle);
    int reads = 0;
    const Step step = poll(tracker, watch(snapshot, pass.at), pass.at, [&] {
      ++reads;
      return pass.idle;
    });
    EXPECT_EQ(reads, pass.measured ? 1 : 0);
    EXPECT_EQ(step.notify_minutes, pass.notify);
    EXPECT_EQ(step.status, (AwayStatus{session, pass.away, pass.minutes}));
  }
}

TEST(AwayTracker, ASessionFromFirstSightToReturn) {
  const auto snapshot = focusing(kStart, 60);
  Tracker tracker;
  run(tracker, snapshot,
      {
          // First sight measures at once; the reading counts no more than the session's age.
          {kStart + 10 * kSecond, 3600, true, {}, false, 0},
          {kStart + 39 * kSecond, 3600, false, {}, false, 0},
          {kStart + 40 * kSecond, 3600, true, {}, false, 0},
          // One second short of five minutes is not away.
          {kStart + 10 * kMinute, 299, true, {}, false, 0},
          {kStart + 10 * kMinute + 30 * kSecond, 300, true, 5, true, 5},
          // Staying away raises the minutes without a second notification.
          {kStart + 11 * kMinute, 330, true, {}, true, 5},
          {kStart + 11 * kMinute + 10 * kSecond, 9999, false, {}, true, 5},
          {kStart + 20 * kMinute, 780, true, {}, true, 13},
          // Back at the keyboard: away stays, the minutes freeze at the longest idle.
          {kStart + 20 * kMinute + 30 * kSecond, 2, true, {}, true, 13},
          {kStart + 21 * kMinute, 600, true, {}, true, 13},
          {kStart + 40 * kMinute, 1800, true, {}, true, 13},
      },
      kStart);
}

TEST(AwayTracker, ReadingsCountAtMostTheSessionsAge) {
  // A timer started two minutes ago on a computer idle for an hour.
  auto snapshot = focusing(kStart, 25);
  snapshot.preferences.features.away_detection.idle_minutes = 1;
  Tracker tracker;
  run(tracker, snapshot, {{kStart + 2 * kMinute, 3600, true, 2, true, 2}}, kStart);
  EXPECT_EQ(tracker.away_seconds, 120);

  Tracker fresh;
  run(fresh, snapshot,
      {
          {kStart + 59'500, 3600, true, {}, false, 0},
          {kStart + 89'500, 3600, true, 1, true, 1},
      },
      kStart);
  EXPECT_EQ(fresh.away_seconds, 89.5);
}

TEST(AwayTracker, WhatIsNoSessionResetsTheTracker) {
  struct Case {
    const char* name;
    contracts::Snapshot snapshot;
  };
  auto no_feature = focusing(kStart, 25);
  no_feature.preferences.features.away_detection.enabled = false;
  auto no_focus = focusing(kStart, 25);
  no_focus.preferences.features.focus = false;
  std::vector<Case> cases = {
      {"no timer", contracts::Snapshot{}},
      {"a break", focusing(kStart, 25, "break")},
      {"a focus timer at its end", focusing(kStart - 25 * kMinute, 25)},
      {"a focus timer past its end", focusing(kStart - 30 * kMinute, 25)},
      {"away detection off", no_feature},
      {"the focus module off", no_focus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tracker tracker;
    const auto away_now = focusing(kStart - 10 * kMinute, 60);
    EXPECT_EQ(poll(tracker, watch(away_now, kStart), kStart, [] { return 600.0; }).notify_minutes,
              10u);
    int reads = 0;
    const Step step = poll(tracker, watch(c.snapshot, kStart), kStart, [&] {
      ++reads;
      return 600.0;
    });
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(step.status, (AwayStatus{std::nullopt, false, 0}));
    EXPECT_FALSE(tracker.away);
    EXPECT_EQ(tracker.away_seconds, 0);
    EXPECT_EQ(tracker.measured_at, std::nullopt);
  }
}

TEST(AwayTracker, EachSessionGetsItsOwnNotification) {
  Tracker tracker;
  const auto first = focusing(kStart, 25);
  run(tracker, first,
      {
          {kStart + 6 * kMinute, 360, true, 6, true, 6},
          {kStart + 7 * kMinute, 420, true, {}, true, 7},
      },
      kStart);
  dismiss(tracker, kStart);
  // The next timer starts over: measured at its first sight, not 30 s after the last one.
  const std::int64_t next = kStart + 7 * kMinute + 5 * kSecond;
  const auto second = focusing(next, 25);
  run(tracker, second,
      {
          {next + kSecond, 420, true, {}, false, 0},
          {next + 5 * kMinute + kSecond, 400, true, 5, true, 5},
          {next + 6 * kMinute + kSecond, 460, true, {}, true, 6},
      },
      next);
}

TEST(AwayTracker, DismissingHidesOnlyTheTrackedSessionsPromptForTheRestOfIt) {
  const auto snapshot = focusing(kStart, 60);
  Tracker tracker;
  run(tracker, snapshot, {{kStart + 10 * kMinute, 400, true, 6, true, 6}}, kStart);

  dismiss(tracker, kStart + 1);
  EXPECT_EQ(tracker.status(), (AwayStatus{kStart, true, 6}));
  dismiss(tracker, kStart);
  EXPECT_EQ(tracker.status(), (AwayStatus{kStart, false, 6}));
  // Going idle again in the same session neither shows the prompt nor notifies.
  run(tracker, snapshot,
      {
          {kStart + 11 * kMinute, 10, true, {}, false, 6},
          {kStart + 30 * kMinute, 1200, true, {}, false, 6},
      },
      kStart);
  // Without a session nothing is dismissed.
  Tracker idle;
  dismiss(idle, kStart);
  EXPECT_FALSE(idle.dismissed);
}

TEST(AwayTracker, AReadingThatIsNoNumberIsNoMeasurementAndTheNextWaits) {
  for (const double bad : {kNoReading, std::numeric_limits<double>::infinity(), -1.0}) {
    SCOPED_TRACE(bad);
    const auto snapshot = focusing(kStart, 60);
    Tracker tracker;
    run(tracker, snapshot,
        {
            {kStart + 10 * kMinute, 400, true, 6, true, 6},
            {kStart + 10 * kMinute + 30 * kSecond, bad, true, {}, true, 6},
            {kStart + 10 * kMinute + 59 * kSecond, 100, false, {}, true, 6},
            // The bad reading left the last idle as it was: 500 is no return.
            {kStart + 11 * kMinute, 500, true, {}, true, 8},
        },
        kStart);
  }
}

TEST(AwayTracker, AClockSetBackMeasuresAtOnceInsteadOfWaitingToCatchUp) {
  // A long session, so the instants after the change still fall inside it.
  const std::int64_t start = kStart - 2 * kHour;
  const auto snapshot = focusing(start, 240);
  Tracker tracker;
  run(tracker, snapshot,
      {
          {kStart, 0, true, {}, false, 0},
          // The clock goes back an hour: measured now, then every 30 s from the new time.
          {kStart - kHour, 400, true, 6, true, 6},
          {kStart - kHour + 29 * kSecond, 900, false, {}, true, 6},
          {kStart - kHour + 30 * kSecond, 460, true, {}, true, 7},
          // Back before the session's start, nothing of the reading counts.
          {start - kMinute, 3600, true, {}, true, 7},
      },
      start);
  EXPECT_TRUE(tracker.returned);
}

TEST(AwayTracker, StatusJson) {
  EXPECT_EQ(write({}), R"({"session":null,"away":false,"awayMinutes":0})");
  EXPECT_EQ(write({kStart, true, 13}), R"({"session":1773144000000,"away":true,"awayMinutes":13})");
  EXPECT_EQ(write({-5, false, 4'294'967'295u}),
            R"({"session":-5,"away":false,"awayMinutes":4294967295})");
  EXPECT_EQ(notification_body(5), "You've been away 5 min");
  EXPECT_EQ(kNotificationTitle, "Still focusing?");
}

TEST(AwayTracker, MinutesOfAnAbsurdReadingStayInRange) {
  // A timer whose start lies at the beginning of the epoch makes any reading count.
  auto snapshot = focusing(0, 240);
  snapshot.focus.state->end = std::numeric_limits<std::int64_t>::max();
  Tracker tracker;
  const Step step =
      poll(tracker, watch(snapshot, kStart), std::numeric_limits<std::int64_t>::max() - 1,
           [] { return 1e300; });
  EXPECT_EQ(step.notify_minutes, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(step.status.away_minutes, std::numeric_limits<std::uint32_t>::max());
}

}  // namespace
}  // namespace orvane::features::away
