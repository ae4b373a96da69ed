// The merge rules of the focus ledger and the sleep log as plain functions: what is united,
// what refuses, and what a refusal leaves behind.

#include "store/merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store_fixture_conflicts.hpp"

namespace {

namespace store = orvane::store;
namespace contracts = orvane::contracts;
using orvane::conflicts_testing::kMinute;
using orvane::conflicts_testing::kNow;
using orvane::conflicts_testing::ZonePin;

using Minutes = contracts::TextMap<std::uint32_t>;

constexpr char kSleepValues[] = "Different sleep values for the same date; manual review needed";

std::string outcome(const std::expected<void, std::string>& result) {
  return result ? "ok" : result.error();
}

contracts::TimerState timer(std::int64_t start, std::optional<std::string> task = std::nullopt) {
  return {"focus", 25, start, start + 25 * kMinute, std::move(task)};
}

// A focus session started at `start` and stopped after `credited` minutes (dates in UTC).
contracts::FocusSession session(std::int64_t start, std::uint32_t credited,
                                std::optional<std::string> task = std::nullopt) {
  const std::int64_t end = start + credited * kMinute;
  return {"focus", 25, credited, end, end < kNow ? "2025-12-31" : "2026-01-01", std::move(task)};
}

// A ledger holding these sessions, normalised as a loaded file would be after a stop.
contracts::FocusData ledger(std::vector<std::pair<std::int64_t, contracts::FocusSession>> list,
                            std::optional<contracts::TimerState> state = std::nullopt) {
  contracts::FocusData data;
  data.state = std::move(state);
  data.sessions.emplace();
  for (auto& [start, s] : list) data.sessions->emplace(std::to_string(start), std::move(s));
  return data;
}

class FocusMerge : public ::testing::Test {
 protected:
  ZonePin zone{"UTC0"};
};

TEST(MergeMap, AddsNewDatesAndSkipsEqualOnes) {
  Minutes target = {{"2026-01-01", 480}};
  const Minutes other = {{"2026-01-01", 480}, {"2026-01-02", 450}, {"2025-12-31", 500}};
  EXPECT_EQ(outcome(store::merge_map(target, other)), "ok");
  EXPECT_EQ(target, (Minutes{{"2025-12-31", 500}, {"2026-01-01", 480}, {"2026-01-02", 450}}));
}

TEST(MergeMap, StopsAtTheFirstDifferentValueKeepingTheDatesAddedBeforeIt) {
  Minutes target = {{"2026-01-02", 450}};
  const Minutes other = {{"2026-01-01", 480}, {"2026-01-02", 451}, {"2026-01-03", 420}};
  EXPECT_EQ(outcome(store::merge_map(target, other)), kSleepValues);
  // Dates are taken in ascending order: the earlier one went in, the later one did not.
  EXPECT_EQ(target, (Minutes{{"2026-01-01", 480}, {"2026-01-02", 450}}));
}

TEST(MergeSleep, UnitesWakesAndBedtimesAndTakesTheCopysPlanOnlyWhenThereIsNone) {
  const contracts::SleepPlan plan{"2026-01-01", 450, 1350};
  struct Case {
    std::string label;
    std::optional<contracts::SleepPlan> current;
    std::optional<contracts::SleepPlan> copy;
    std::optional<contracts::SleepPlan> merged;
  };
  const std::vector<Case> cases = {
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"only the copy", std::nullopt, plan, plan},
      {"only current", plan, std::nullopt, plan},
      {"the same plan", plan, plan, plan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    contracts::SleepData current{{{"2026-01-01", 480}}, {{"2025-12-31", 1380}}, c.current};
    const contracts::SleepData copy{{{"2026-01-02", 450}}, {{"2025-12-31", 1380}}, c.copy};
    auto merged = store::merge_sleep(current, copy);
    ASSERT_TRUE(merged.has_value()) << merged.error();
    EXPECT_EQ(merged->wakes, (Minutes{{"2026-01-01", 480}, {"2026-01-02", 450}}));
    EXPECT_EQ(merged->beds, (Minutes{{"2025-12-31", 1380}}));
    EXPECT_EQ(merged->plan, c.merged);
  }
}

TEST(MergeSleep, RefusesDifferentValuesOrPlans) {
  const contracts::SleepPlan plan{"2026-01-01", 450, 1350};
  struct Case {
    std::string label;
    contracts::SleepData current;
    contracts::SleepData copy;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"wake", {{{"2026-01-01", 480}}, {}, {}}, {{{"2026-01-01", 500}}, {}, {}}, kSleepValues},
      {"bedtime", {{}, {{"2025-12-31", 1380}}, {}}, {{}, {{"2025-12-31", 0}}, {}}, kSleepValues},
      {"plan start", {{}, {}, plan}, {{}, {}, contracts::SleepPlan{"2026-01-02", 450, 1350}},
       "Different sleep plans; manual review needed"},
      {"plan bedtime", {{}, {}, plan}, {{}, {}, contracts::SleepPlan{"2026-01-01", 450, 1351}},
       "Different sleep plans; manual review needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto merged = store::merge_sleep(c.current, c.copy);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error(), c.expected);
  }
}

TEST_F(FocusMerge, AddsTheCopysNewSessionsAndRecountsTheDays) {
  const std::int64_t a = kNow - 120 * kMinute;
  const std::int64_t b = kNow - 60 * kMinute;
  const std::int64_t c = kNow + 60 * kMinute;
  auto merged = store::merge_focus(ledger({{a, session(a, 25)}, {b, session(b, 20, "Read")}}),
                                   ledger({{b, session(b, 20, "Read")}, {c, session(c, 25)}}),
                                   25);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  ASSERT_TRUE(merged->sessions.has_value());
  EXPECT_EQ(merged->sessions->size(), 3u);
  EXPECT_EQ(merged->days, (contracts::TextMap<contracts::FocusDay>{{"2025-12-31", {1, 45}},
                                                                   {"2026-01-01", {1, 25}}}));
  EXPECT_EQ(merged->baseline, contracts::TextMap<contracts::FocusDay>{});
  EXPECT_FALSE(merged->state.has_value());
}

TEST_F(FocusMerge, AnEmptyLedgerTakesTheCopyWhole) {
  const std::int64_t a = kNow - 120 * kMinute;
  const std::int64_t t = kNow - 5 * kMinute;
  auto merged = store::merge_focus({}, ledger({{a, session(a, 25)}}, timer(t, "Read")), 50);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(merged->state, timer(t, "Read"));
  EXPECT_EQ(merged->sessions->size(), 1u);
  EXPECT_EQ(merged->days, (contracts::TextMap<contracts::FocusDay>{{"2025-12-31", {0, 25}}}));
}

TEST_F(FocusMerge, KeepsOneRunningTimerFromEitherSide) {
  const std::int64_t t = kNow - 5 * kMinute;
  struct Case {
    std::string label;
    std::optional<contracts::TimerState> current;
    std::optional<contracts::TimerState> copy;
    std::optional<contracts::TimerState> merged;
  };
  const std::vector<Case> cases = {
      {"copy only", std::nullopt, timer(t), timer(t)},
      {"current only", timer(t), std::nullopt, timer(t)},
      {"the same on both", timer(t, "Read"), timer(t, "Read"), timer(t, "Read")},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto merged = store::merge_focus(ledger({}, c.current), ledger({}, c.copy), 25);
    ASSERT_TRUE(merged.has_value()) << merged.error();
    EXPECT_EQ(merged->state, c.merged);
  }
}

// A timer stopped and credited on one side must not come back running from the other.
TEST_F(FocusMerge, DropsARunningTimerWhoseStartIsASessionOfTheMergedLedger) {
  const std::int64_t t = kNow - 10 * kMinute;
  const std::int64_t other = kNow - 3 * kMinute;
  struct Case {
    std::string label;
    contracts::FocusData current;
    contracts::FocusData copy;
    std::optional<contracts::TimerState> merged;
  };
  const std::vector<Case> cases = {
      {"copy's timer, credited here", ledger({{t, session(t, 10)}}), ledger({}, timer(t)),
       std::nullopt},
      {"own timer, credited in the copy", ledger({}, timer(t)), ledger({{t, session(t, 10)}}),
       std::nullopt},
      {"own timer, credited here too", ledger({{t, session(t, 10)}}, timer(t)), ledger({}),
       std::nullopt},
      {"another session's key", ledger({{t, session(t, 10)}}), ledger({}, timer(other)),
       timer(other)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto merged = store::merge_focus(c.current, c.copy, 25);
    ASSERT_TRUE(merged.has_value()) << merged.error();
    EXPECT_EQ(merged->state, c.merged);
    EXPECT_TRUE(merged->sessions->contains(std::to_string(t)));
  }
}

TEST_F(FocusMerge, RefusesWhatWouldLoseOrDoubleCredit) {
  const std::int64_t t = kNow - 10 * kMinute;
  contracts::FocusData legacy;  // from before the ledger: its days become the baseline
  legacy.days = {{"2025-12-01", {2, 50}}};
  contracts::FocusData with_baseline = ledger({});
  with_baseline.baseline = contracts::TextMap<contracts::FocusDay>{{"2025-12-01", {2, 50}}};
  with_baseline.days = {{"2025-12-01", {2, 50}}};
  struct Case {
    std::string label;
    contracts::FocusData current;
    contracts::FocusData copy;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a legacy baseline on one side", legacy, ledger({}),
       "Different legacy baselines; automatic focus merge would lose or double credit"},
      {"a written baseline on one side", ledger({}), with_baseline,
       "Different legacy baselines; automatic focus merge would lose or double credit"},
      {"two timers", ledger({}, timer(t)), ledger({}, timer(t + 1)),
       "Both copies have different running timers"},
      {"two timers, other tasks", ledger({}, timer(t, "Read")), ledger({}, timer(t, "Walk")),
       "Both copies have different running timers"},
      {"one key, two sessions", ledger({{t, session(t, 10)}}), ledger({{t, session(t, 9)}}),
       "Same session key has different content; manual review needed"},
      {"one key, two tasks", ledger({{t, session(t, 10, "Read")}}), ledger({{t, session(t, 10)}}),
       "Same session key has different content; manual review needed"},
      {"no block length", ledger({}), ledger({}), "Block length must be positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto merged = store::merge_focus(c.current, c.copy, c.label == "no block length" ? 0 : 25);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error(), c.expected);
  }
}

TEST_F(FocusMerge, EqualLegacyBaselinesMerge) {
  contracts::FocusData legacy;
  legacy.days = {{"2025-12-01", {2, 50}}};
  contracts::FocusData copy = legacy;
  auto merged = store::merge_focus(legacy, copy, 25);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(merged->baseline, legacy.days);
  EXPECT_EQ(merged->days, legacy.days);
}

}  // namespace
