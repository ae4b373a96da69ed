// Automatic breaks on a real store in a temporary folder: the break each full focus session of
// a day calls for, the switches and the window after a session's end, the ledger keys, one break
// per session, and the store's text when the write fails.

#include "features/autocycle.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "contracts/operation.hpp"
#include "store/fake_env.hpp"
#include "support/zone.hpp"

namespace orvane::features::autocycle {
namespace {

using contracts::FocusSession;
using contracts::Snapshot;
using contracts::StartTimer;
using contracts::StopTimer;
using contracts::TimerState;
using testing::Call;
using testing::FakeEnv;
using testing::kEvery;
using testing::TempDir;

using Answer = std::expected<std::optional<std::uint32_t>, std::string>;

constexpr std::int64_t kSecond = 1'000;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
// 2026-03-10T08:00:00Z, in the tests' zone (UTC).
constexpr std::int64_t kMorning = 1'773'129'600'000;
constexpr char kToday[] = "2026-03-10";

std::int64_t minutes(std::uint32_t m) { return static_cast<std::int64_t>(m) * kMinute; }

// A store in a temporary folder with automatic breaks switched on; the clock moves only when a
// test moves it.
class Bench {
 public:
  Bench() : zone_("UTC0") {
    fake.clock().now = kMorning;
    auto opened = store::Store::open(dir / "data", dir / "preferences.json", fake.env());
    if (!opened) throw std::runtime_error("open failed: " + opened.error());
    store = *opened;
    preferences([](auto& p) { p.features.auto_cycle.enabled = true; });
  }

  void preferences(const std::function<void(contracts::Preferences&)>& change) {
    auto record = store->preferences().value();
    change(record);
    if (auto stored = store->set_preferences(record); !stored) {
      throw std::runtime_error("set_preferences failed: " + stored.error());
    }
  }

  void mutate_at(contracts::Operation operation, std::int64_t at) {
    fake.clock().now = at;
    if (auto done = store->mutate_at(std::move(operation), at); !done) {
      throw std::runtime_error("mutation failed: " + done.error());
    }
  }

  // The snapshot the loop would take at `at`: it settles a timer that has run out.
  Snapshot snapshot_at(std::int64_t at) {
    fake.clock().now = at;
    auto snapshot = store->snapshot();
    if (!snapshot) throw std::runtime_error("snapshot failed: " + snapshot.error());
    return *snapshot;
  }

  // A focus timer started at `at` and run to its end; answers the end.
  std::int64_t full_session(std::int64_t at, std::uint32_t length = 25) {
    mutate_at(StartTimer{"focus", length, std::nullopt, std::nullopt}, at);
    return at + minutes(length);
  }

  Answer run_at(std::int64_t at) { return run(*store, snapshot_at(at), at); }

  // The timer on disk now.
  std::optional<TimerState> timer() { return store->inspect().value().focus.state; }

  std::string data_file(const char* name) { return dir / "data" + "/" + name; }

 private:
  support::ScopedZone zone_;

 public:
  TempDir dir;
  FakeEnv fake;
  std::shared_ptr<store::Store> store;
};

TimerState break_timer(std::uint32_t length, std::int64_t at) {
  return TimerState{"break", length, at, at + minutes(length), std::nullopt};
}

// ---- The break each session calls for ----

// Focus sessions of 25 minutes, each followed by the break it got (or a minute's pause), all
// on one morning. `tweak` changes the snapshot handed in, as a setting the store would refuse
// to keep (an empty list, no long breaks at all) reaches the function only that way.
std::vector<std::optional<std::uint32_t>> cycle(Bench& bench, int sessions,
                                                const std::function<void(Snapshot&)>& tweak) {
  std::vector<std::optional<std::uint32_t>> breaks;
  std::int64_t at = kMorning;
  for (int i = 0; i < sessions; ++i) {
    const std::int64_t end = bench.full_session(at);
    Snapshot snapshot = bench.snapshot_at(end);
    tweak(snapshot);
    const Answer answer = run(*bench.store, snapshot, end);
    if (!answer) throw std::runtime_error("run failed: " + answer.error());
    breaks.push_back(*answer);
    if (*answer) {
      // Started at the instant it was asked for, as the file shows.
      EXPECT_EQ(bench.timer(), break_timer(**answer, end)) << "session " << i + 1;
    } else {
      EXPECT_EQ(bench.timer(), std::nullopt) << "session " << i + 1;
    }
    at = end + minutes(answer->value_or(0)) + kMinute;
  }
  return breaks;
}

TEST(AutoCycle, EveryNthFullSessionOfTheDayGetsTheLongBreak) {
  constexpr auto none = std::nullopt;
  const struct {
    const char* name;
    std::uint32_t every;
    std::vector<std::uint32_t> short_breaks;
    std::vector<std::uint32_t> long_breaks;
    std::vector<std::optional<std::uint32_t>> breaks;
  } cases[] = {
      {"every 4th", 4, {5, 10}, {15, 30}, {5, 5, 5, 15, 5, 5, 5, 15}},
      {"every 2nd", 2, {5, 10}, {15, 30}, {5, 15, 5, 15}},
      {"every 12th", 12, {7}, {20}, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 20, 7}},
      {"no long breaks listed", 4, {5, 10}, {}, {5, 5, 5, 5, 5}},
      {"no short breaks listed", 2, {}, {15}, {none, 15, none, 15}},
      {"never long", 0, {5}, {15}, {5, 5, 5, 5, 5}},
  };
  for (const auto& c : cases) {
    Bench bench;
    const auto breaks = cycle(bench, static_cast<int>(c.breaks.size()), [&](Snapshot& snapshot) {
      snapshot.preferences.features.auto_cycle.long_break_every = c.every;
      snapshot.settings.focus.break_options = c.short_breaks;
      snapshot.settings.focus.long_break_options = c.long_breaks;
    });
    EXPECT_EQ(breaks, c.breaks) << c.name;
  }
}

TEST(AutoCycle, TheStoredSettingsChooseTheBreak) {
  Bench bench;
  bench.preferences([](auto& p) { p.features.auto_cycle.long_break_every = 3; });
  auto settings = bench.store->inspect().value().settings;
  settings.focus.break_options = {8, 12};
  settings.focus.long_break_options = {25};
  bench.mutate_at(contracts::SaveSettings{settings}, kMorning);
  EXPECT_EQ(cycle(bench, 4, [](Snapshot&) {}),
            (std::vector<std::optional<std::uint32_t>>{8, 8, 25, 8}));
}

TEST(AutoCycle, ASessionStoppedEarlyGetsNoBreakAndDoesNotCount) {
  Bench bench;
  std::int64_t at = kMorning;
  for (int i = 0; i < 3; ++i) {
    const std::int64_t end = bench.full_session(at);
    ASSERT_EQ(bench.run_at(end), Answer(5u));
    at = end + minutes(5);
  }
  bench.mutate_at(StartTimer{"focus", 25, std::nullopt, std::nullopt}, at);
  bench.mutate_at(StopTimer{}, at + minutes(10));
  EXPECT_EQ(bench.run_at(at + minutes(10)), Answer(std::nullopt));
  EXPECT_EQ(bench.timer(), std::nullopt);

  // The fourth full session of the day, though the fifth started.
  const std::int64_t end = bench.full_session(at + minutes(11));
  EXPECT_EQ(bench.run_at(end), Answer(15u));
}

TEST(AutoCycle, SessionsOfAnotherDayDoNotCount) {
  Bench bench;
  const std::int64_t evening = kMorning + 14 * kHour;  // 22:00
  for (int i = 0; i < 3; ++i) {
    const std::int64_t end = bench.full_session(evening + i * 40 * kMinute);
    ASSERT_EQ(bench.run_at(end), Answer(5u)) << i;
  }
  // 23:50 to 00:15: the session's date is the day it ended, where it is the first.
  const std::int64_t after_midnight = bench.full_session(evening + 110 * kMinute);
  EXPECT_EQ(bench.snapshot_at(after_midnight).focus.sessions->rbegin()->second.date, "2026-03-11");
  EXPECT_EQ(bench.run_at(after_midnight), Answer(5u));
  std::int64_t at = after_midnight + minutes(5);
  std::vector<std::optional<std::uint32_t>> breaks;
  for (int i = 0; i < 3; ++i) {
    const std::int64_t end = bench.full_session(at);
    breaks.push_back(bench.run_at(end).value());
    at = end + minutes(20);
  }
  EXPECT_EQ(breaks, (std::vector<std::optional<std::uint32_t>>{5, 5, 15}));
}

// ---- When nothing starts ----

TEST(AutoCycle, NothingStartsWhileAFeatureSwitchIsOff) {
  const struct {
    const char* name;
    std::function<void(contracts::Preferences&)> change;
  } cases[] = {
      {"automatic breaks off", [](auto& p) { p.features.auto_cycle.enabled = false; }},
      {"focus module off", [](auto& p) { p.features.focus = false; }},
  };
  for (const auto& c : cases) {
    Bench bench;
    const std::int64_t end = bench.full_session(kMorning);
    bench.preferences(c.change);
    EXPECT_EQ(bench.run_at(end), Answer(std::nullopt)) << c.name;
    EXPECT_EQ(bench.timer(), std::nullopt) << c.name;
  }
}

TEST(AutoCycle, OnlyWithinTwoMinutesOfTheSessionsEnd) {
  const struct {
    std::int64_t after_end;
    std::optional<std::uint32_t> started;
  } cases[] = {
      {0, 5u},
      {kMinute, 5u},
      {2 * kMinute, 5u},
      {2 * kMinute + 1, std::nullopt},
      {3 * kMinute, std::nullopt},  // the computer slept through the end
      {-1, std::nullopt},           // the clock went back
  };
  for (const auto& c : cases) {
    Bench bench;
    const std::int64_t end = bench.full_session(kMorning);
    const std::int64_t now = end + c.after_end;
    EXPECT_EQ(run(*bench.store, bench.snapshot_at(end), now), Answer(c.started)) << c.after_end;
    const auto expected = c.started ? std::optional(break_timer(*c.started, now)) : std::nullopt;
    EXPECT_EQ(bench.timer(), expected) << c.after_end;
  }
}

TEST(AutoCycle, ARunningTimerOrAnEndedBreakStartsNothing) {
  Bench bench;
  // A focus timer still running.
  bench.mutate_at(StartTimer{"focus", 25, std::nullopt, std::nullopt}, kMorning);
  EXPECT_EQ(bench.run_at(kMorning + 24 * kMinute), Answer(std::nullopt));
  EXPECT_EQ(bench.timer()->type, "focus");
  bench.mutate_at(StopTimer{}, kMorning + 24 * kMinute);

  // A one-minute break taken by hand right after a full session: once it has ended it is the
  // latest session, though the focus session ended within the window.
  const std::int64_t end = bench.full_session(kMorning + kHour);
  bench.mutate_at(StartTimer{"break", 1, std::nullopt, std::nullopt}, end);
  EXPECT_EQ(bench.run_at(end + kMinute), Answer(std::nullopt));
  EXPECT_EQ(bench.timer(), std::nullopt);
}

// ---- One break per session ----

TEST(AutoCycle, ASecondCallStartsNoSecondBreak) {
  Bench bench;
  const std::int64_t end = bench.full_session(kMorning);
  const Snapshot seen = bench.snapshot_at(end);
  ASSERT_EQ(run(*bench.store, seen, end), Answer(5u));
  const auto file = testing::read_file(bench.data_file("focus-timer.json"));
  ASSERT_TRUE(file);
  EXPECT_NE(file->find("\"break\""), std::string::npos) << *file;

  // With the snapshot it was given (the loop's may be that old) and with a fresh one.
  EXPECT_EQ(run(*bench.store, seen, end + kSecond), Answer(std::nullopt));
  EXPECT_EQ(bench.run_at(end + 2 * kSecond), Answer(std::nullopt));
  EXPECT_EQ(bench.timer(), break_timer(5, end));
  EXPECT_EQ(testing::read_file(bench.data_file("focus-timer.json")), file);

  // The break ended and is settled: it is now the latest session.
  EXPECT_EQ(bench.run_at(end + 5 * kMinute), Answer(std::nullopt));
  EXPECT_EQ(bench.timer(), std::nullopt);
}

TEST(AutoCycle, ATimerStartedMeanwhileIsNoFailure) {
  Bench bench;
  const std::int64_t end = bench.full_session(kMorning);
  const Snapshot seen = bench.snapshot_at(end);
  // The page starts the next session before the loop gets to the break.
  bench.mutate_at(StartTimer{"focus", 50, std::nullopt, std::nullopt}, end + kSecond);
  EXPECT_EQ(run(*bench.store, seen, end + 2 * kSecond), Answer(std::nullopt));
  const auto timer = bench.timer();
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->type, "focus");
  EXPECT_EQ(timer->start, end + kSecond);
}

// ---- Failures ----

TEST(AutoCycle, AFailedWriteAnswersTheStoresTextAndTheNextCallTriesAgain) {
  const struct {
    const char* name;
    std::function<void(Bench&)> fault;
    std::string text;
  } cases[] = {
      {"a data file is broken",
       [](Bench& b) { testing::write_file(b.data_file("orvane-settings.json"), "{"); },
       "Fix data errors before writing; original files have been preserved"},
      {"a write past the size limit", [](Bench& b) { b.fake.fail(Call::write, 1, EFBIG); },
       "File too large"},
      {"the folder unreadable, for the snapshot after it too",
       [](Bench& b) { b.fake.fail({.call = Call::list, .times = kEvery}, EIO); },
       "Input/output error"},
  };
  for (const auto& c : cases) {
    Bench bench;
    const std::int64_t end = bench.full_session(kMorning);
    const Snapshot seen = bench.snapshot_at(end);
    const auto settings = testing::read_file(bench.data_file("orvane-settings.json"));
    c.fault(bench);
    EXPECT_EQ(run(*bench.store, seen, end), Answer(std::unexpected(c.text))) << c.name;

    bench.fake.clear();
    testing::write_file(bench.data_file("orvane-settings.json"), settings.value());
    EXPECT_EQ(bench.timer(), std::nullopt) << c.name;
    // The loop's next refresh, still within the window.
    EXPECT_EQ(bench.run_at(end + 30 * kSecond), Answer(5u)) << c.name;
    EXPECT_EQ(bench.timer(), break_timer(5, end + 30 * kSecond)) << c.name;
  }
}

// ---- The ledger's keys ----

TEST(AutoCycle, SessionKeysReadAsSignedDecimalIntegers) {
  const struct {
    const char* key;
    std::optional<std::int64_t> start;
  } cases[] = {
      {"1773129600000", 1'773'129'600'000},
      {"+1773129600000", 1'773'129'600'000},
      {"-5", -5},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"++5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5x", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(session_start(c.key), c.start) << '"' << c.key << '"';
}

// A ledger entry of `length` minutes that ended at `end` today; whether it ran to plan depends
// on the key it is listed under.
FocusSession entry(const std::string& type, std::int64_t end, std::uint32_t length = 25) {
  const std::uint32_t credited = type == "focus" ? length : 0;
  return FocusSession{type, length, credited, end, kToday, std::nullopt};
}

TEST(AutoCycle, TheLatestSessionIsTheLargestStart) {
  const std::int64_t now = kMorning + 4 * kHour;
  const std::string started = std::to_string(now - 25 * kMinute);
  const auto earlier = [&](int hours) {
    return std::to_string(now - hours * kHour - 25 * kMinute);
  };
  const struct {
    const char* name;
    contracts::TextMap<FocusSession> sessions;
    std::optional<std::uint32_t> started;
  } cases[] = {
      // In key order a 12-digit key (2001) comes last.
      {"by number, not by text",
       {{started, entry("focus", now)},
        {"999999999999", entry("focus", 999'999'999'999 + 25 * kMinute)}},
       5u},
      {"of equal numbers the later key: the focus session",
       {{"+" + started, entry("break", now)}, {started, entry("focus", now)}},
       5u},
      {"of equal numbers the later key: the break",
       {{"+" + started, entry("focus", now)}, {started, entry("break", now)}},
       std::nullopt},
      {"keys that do not read are skipped",
       {{started, entry("focus", now)},
        {"x", entry("break", now)},
        {"99999999999999999999", entry("break", now)}},
       5u},
      {"no key reads", {{"x", entry("focus", now)}}, std::nullopt},
      {"a key with a sign counts towards the long break",
       {{"+" + earlier(3), entry("focus", now - 3 * kHour)},
        {earlier(2), entry("focus", now - 2 * kHour)},
        {earlier(1), entry("focus", now - kHour)},
        {started, entry("focus", now)}},
       15u},
      {"an unreadable key does not count",
       {{"x" + earlier(3), entry("focus", now - 3 * kHour)},
        {earlier(2), entry("focus", now - 2 * kHour)},
        {earlier(1), entry("focus", now - kHour)},
        {started, entry("focus", now)}},
       5u},
      {"a session stopped a moment before its plan gets none",
       {{started, entry("focus", now - 1)}},
       std::nullopt},
      {"a plan that overflows gets none",
       {{"9223372036854775807", entry("focus", now)}},
       std::nullopt},
      {"no sessions", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    Bench bench;
    Snapshot snapshot = bench.snapshot_at(now);
    snapshot.focus.sessions = c.sessions;
    EXPECT_EQ(run(*bench.store, snapshot, now), Answer(c.started)) << c.name;
  }
}

}  // namespace
}  // namespace orvane::features::autocycle
