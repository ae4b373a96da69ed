// The status menu's and the global shortcut's actions, against a real store.

#include "runtime/actions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contracts/answers.hpp"
#include "runtime/shell_fixture.hpp"
#include "support/zone.hpp"

namespace {

namespace c = orvane::contracts;
namespace r = orvane::runtime;
using namespace orvane::testing::shell;

// Times in these tests are Unix milliseconds, so a minute is 60,000 and offsets are added straight
// to kNoon or kBedtime.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kNoon = 1'773'489'600'000;  // 2026-03-14T12:00:00Z
// No wake-up logged: the day starts at the target 08:00 and the bedtime is 16 hours later.
constexpr std::int64_t kBedtime = kNoon + 12 * 60 * kMinute;
// The UTC day that holds kNoon. It is the key under which the store files wake-ups, done tasks and
// focus minutes, so it must change together with kNoon.
constexpr char kToday[] = "2026-03-14";
constexpr char kTask[] = "First habit";  // the starter list's one task

// ---- Reading menu ids ------------------------------------------------------------------

TEST(ParseMenuId, ReadsEveryKnownFormAndIgnoresTheRest) {
  // One id and the command it must parse to; nullopt means the id is not recognised.
  struct Case {
    const char* id;
    std::optional<r::MenuCommand> expected;
  };
  // The minutes are the text between the second colon and the next one, or the end. One leading
  // plus and leading zeros are accepted, but a space, a minus, a fraction or an empty field is
  // not. The value must fit 32 unsigned bits: 4294967295 parses and 4294967296 does not. A task id
  // instead keeps everything after its first colon, so "Ratio 1:2" stays whole.
  const std::vector<Case> cases = {
      {"open", r::MenuOpen{}},
      {"quit", r::MenuQuit{}},
      {"stop", r::MenuStop{}},
      {"start:focus:25:Focus:0", r::MenuStart{"focus", 25}},
      {"start:break:5:Break:1", r::MenuStart{"break", 5}},
      {"start:focus:50", r::MenuStart{"focus", 50}},
      {"start:focus:+25:Focus:0", r::MenuStart{"focus", 25}},
      {"start:focus:0025", r::MenuStart{"focus", 25}},
      {"start:focus:0", r::MenuStart{"focus", 0}},  // the store refuses it, not the menu
      {"start:focus:4294967295", r::MenuStart{"focus", 4'294'967'295u}},
      {"start:Focus:25", r::MenuStart{"Focus", 25}},  // the kind is passed on unchanged
      {"start::25", r::MenuStart{"", 25}},
      {"start:focus:abc:Focus:0", std::nullopt},
      {"start:focus", std::nullopt},
      {"start:", std::nullopt},
      {"start:focus:", std::nullopt},
      {"start:focus::Focus:0", std::nullopt},
      {"start:focus:+", std::nullopt},
      {"start:focus:++25", std::nullopt},
      {"start:focus:-5", std::nullopt},
      {"start:focus: 25", std::nullopt},
      {"start:focus:25 ", std::nullopt},
      {"start:focus:2.5", std::nullopt},
      {"start:focus:4294967296", std::nullopt},
      {"start:focus:99999999999999999999", std::nullopt},
      {"task:Read a chapter", r::MenuTask{"Read a chapter"}},
      {"task:Ratio 1:2", r::MenuTask{"Ratio 1:2"}},
      {"task:", r::MenuTask{""}},
      {"Open", std::nullopt},
      {"stop ", std::nullopt},
      {"task", std::nullopt},
      {"starting", std::nullopt},
      {"", std::nullopt},
      {"radar", std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(r::parse_menu_id(test.id), test.expected) << test.id;
  }
}

// ---- The bedtime guard ------------------------------------------------------------------

TEST(QuietFocusStart, HoldsBackOnlyAFocusStartInTheLastMinutesBeforeBedtime) {
  // The wake-up target and the bedtime are local clock times, so the zone is pinned to make
  // kBedtime hold on a machine set to another one.
  orvane::support::ScopedZone zone("UTC0");
  const c::Operation focus = c::StartTimer{"focus", 25, std::nullopt, std::nullopt};
  const c::Operation pause = c::StartTimer{"break", 5, std::nullopt, std::nullopt};
  struct Case {
    const char* what;
    c::Operation operation;
    bool sleep_on;
    std::uint32_t no_phone_minutes;
    std::int64_t now;
    bool held;
  };
  // The time left is cut to whole seconds, and a start is held while that count is at least 1 and
  // at most the window. With 60 minutes, 3,600,999 ms left counts as 3600 s and is held, while
  // 3,601,000 ms is not. At the other end, 999 ms counts as 0 and is let through.
  const std::vector<Case> cases = {
      {"30 min before", focus, true, 60, kBedtime - 30 * kMinute, true},
      {"exactly the window", focus, true, 60, kBedtime - 60 * kMinute, true},
      {"one second more", focus, true, 60, kBedtime - 60 * kMinute - 1000, false},
      {"a part second more", focus, true, 60, kBedtime - 60 * kMinute - 999, true},
      {"one second before", focus, true, 60, kBedtime - 1000, true},
      {"less than a whole second", focus, true, 60, kBedtime - 999, false},
      {"at bedtime", focus, true, 60, kBedtime, false},
      {"90 min before", focus, true, 60, kBedtime - 90 * kMinute, false},
      {"no window", focus, true, 0, kBedtime - 1000, false},
      {"a break", pause, true, 60, kBedtime - 30 * kMinute, false},
      {"sleep switch off", focus, false, 60, kBedtime - 30 * kMinute, false},
      {"before the wake-up", focus, true, 60, kNoon - 5 * 60 * kMinute, false},
      {"a stop", c::StopTimer{}, true, 60, kBedtime - 30 * kMinute, false},
  };
  for (const Case& test : cases) {
    // A fresh snapshot for each row keeps settings from leaking between rows. It has no wake-up
    // logged, which is what puts the bedtime at kBedtime.
    c::Snapshot snapshot;
    snapshot.preferences.features.sleep = test.sleep_on;
    snapshot.settings.sleep.no_phone_minutes = test.no_phone_minutes;
    EXPECT_EQ(r::quiet_focus_start(snapshot, test.operation, test.now), test.held) << test.what;
  }
}

// Both moments are measured from kBedtime, which is midnight. 150 minutes earlier is 21:30, half
// an hour before the moved bedtime of 22:00, so the start is held. 30 minutes earlier is 23:30,
// already past 22:00, so it is not. The sleep switch and window are left at their defaults, so the
// first check needs sleep on and a window of at least 30 minutes.
TEST(QuietFocusStart, ALoggedWakeUpMovesTheBedtime) {
  orvane::support::ScopedZone zone("UTC0");
  c::Snapshot snapshot;
  snapshot.sleep.wakes = {{kToday, 6 * 60}};  // 06:00: bedtime 22:00
  const c::Operation focus = c::StartTimer{"focus", 25, std::nullopt, std::nullopt};
  EXPECT_TRUE(r::quiet_focus_start(snapshot, focus, kBedtime - 150 * kMinute));
  EXPECT_FALSE(r::quiet_focus_start(snapshot, focus, kBedtime - 30 * kMinute));
}

// ---- Actions against the store -----------------------------------------------------------

class NativeActions : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse. The zone is therefore set before the
  // shell exists, and backend and hooks come after the shell and waiter they are made from.
  orvane::support::ScopedZone zone{"UTC0"};
  Shell shell{kNoon};
  ActionWaiter waiter;
  r::Backend backend = shell.backend();
  r::ActionHooks hooks = waiter.hooks(shell.clock);

  std::optional<c::TimerState> timer() { return shell.snapshot().focus.state; }
  // A day with no entry and a day with an empty list both give an empty vector, so callers cannot
  // tell them apart.
  std::vector<std::string> done_today() {
    const auto log = shell.snapshot().daily_log;
    const auto day = log.find(kToday);
    return day == log.end() ? std::vector<std::string>{} : day->second;
  }
  bool emitted(std::string_view name) {
    for (const auto& event : shell.events.emitted()) {
      if (event.name == name) return true;
    }
    return false;
  }
  // Sends one click and waits until its action has finished, so that later checks see the result.
  // `finished` is the running total for the whole test, not for this call: a second click passes
  // 2. A failed assertion here leaves only this helper, and the test body carries on.
  void menu(const std::string& id, int finished) {
    r::on_menu(backend, id, hooks);
    ASSERT_TRUE(waiter.wait(finished)) << id;
  }
};

TEST_F(NativeActions, AStartItemStartsATimerOfItsKindAndMinutes) {
  menu("start:focus:25:Focus:0", 1);
  const auto state = timer();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->type, "focus");
  EXPECT_EQ(state->minutes, 25u);
  EXPECT_EQ(state->start, kNoon);
  EXPECT_EQ(state->end, kNoon + 25 * kMinute);
  // The exact list shows that one start emits a single change event and no error.
  EXPECT_EQ(shell.events.emitted(), (std::vector<Emitted>{{"orvane://changed", std::nullopt}}));
  EXPECT_GE(shell.drain_signals(), 1u);
}

// The credit is the time that really passed, 10 minutes from noon, not the 25 planned.
TEST_F(NativeActions, TheStopItemStopsTheRunningTimerAndCreditsTheMinutes) {
  menu("start:focus:25:Focus:0", 1);
  shell.clock.now = kNoon + 10 * kMinute;
  menu("stop", 2);
  const auto snapshot = shell.snapshot();
  EXPECT_FALSE(snapshot.focus.state);
  ASSERT_TRUE(snapshot.focus.days.contains(kToday));
  EXPECT_EQ(snapshot.focus.days.find(kToday)->second.minutes, 10u);
}

// At 23:30 the start falls inside the default window. The action still counts as finished, but the
// store is left alone, hence no timer and no event.
TEST_F(NativeActions, AFocusStartNearBedtimeShowsTheNoticeAndTheWindowInstead) {
  shell.clock.now = kBedtime - 30 * kMinute;
  menu("start:focus:25:Focus:0", 1);
  EXPECT_FALSE(timer());
  EXPECT_EQ(shell.os.notifications(),
            (std::vector<orvane::platform::Notification>{
                {"No phone time", "Open Orvane Focus to confirm starting a session near bedtime.",
                 std::nullopt}}));
  EXPECT_EQ(shell.os.window_shown(), 1);
  EXPECT_TRUE(shell.events.emitted().empty());
}

TEST_F(NativeActions, ABreakNearBedtimeStarts) {
  shell.clock.now = kBedtime - 30 * kMinute;
  menu("start:break:5:Break:0", 1);
  ASSERT_TRUE(timer());
  EXPECT_EQ(timer()->type, "break");
  EXPECT_TRUE(shell.os.notifications().empty());
}

// The earlier problem works as a probe: a success would have cleared it and a refusal would have
// replaced it, so finding it unchanged shows that neither was reported.
TEST_F(NativeActions, WithTheFocusModuleOffATimerActionDoesNothingAtAll) {
  shell.set_features([](c::Features& features) { features.focus = false; });
  shell.store->report("mutation", "earlier");
  menu("start:focus:25:Focus:0", 1);
  EXPECT_FALSE(timer());
  EXPECT_TRUE(shell.events.emitted().empty());
  EXPECT_EQ(shell.problems().at("mutation"), "earlier");  // no report either way
}

// An empty kind gets through the parser, so the refusal comes from the store. The list is compared
// in order: the error event must precede both change events.
TEST_F(NativeActions, ARefusedMutationIsReportedAndTheNextSuccessClearsIt) {
  menu("start::25", 1);
  EXPECT_EQ(shell.problems(),
            (std::map<std::string, std::string>{{"mutation", "Invalid timer type"}}));
  EXPECT_EQ(shell.events.emitted(),
            (std::vector<Emitted>{
                {"orvane://error", R"({"file":"mutation","message":"Invalid timer type"})"},
                {"orvane://changed", std::nullopt},
                {"orvane://changed", std::nullopt}}));
  menu("start:focus:25:Focus:0", 2);
  EXPECT_TRUE(shell.problems().empty());
}

TEST_F(NativeActions, TickingATaskFlipsItsStoredStateAndPutsTheToolkitMarkBack) {
  // The task starts out done, so the first click must clear it and the second set it again.
  ASSERT_TRUE(shell.store->mutate(c::SetTask{kToday, kTask, true, std::nullopt}));
  const std::string id = std::string("task:") + kTask;

  menu(id, 1);
  EXPECT_EQ(done_today(), std::vector<std::string>{});
  menu(id, 2);
  EXPECT_EQ(done_today(), std::vector<std::string>{kTask});
  // Each click's mark goes back to what was stored before it.
  EXPECT_EQ(shell.os.checks(),
            (std::vector<std::pair<std::string, bool>>{{id, true}, {id, false}}));
  EXPECT_TRUE(emitted("orvane://changed"));
}

// Any text after "task:" parses, so an unknown name reaches the store and its refusal is reported,
// unlike an unreadable id, which is ignored.
TEST_F(NativeActions, TickingAnUnknownTaskReportsTheStoresText) {
  menu("task:Nobody's task", 1);
  EXPECT_EQ(shell.problems(),
            (std::map<std::string, std::string>{{"mutation", "Unknown active task"}}));
}

// Unlike a timer action with focus off, this counts as a success: the problem is cleared and a
// change is announced. The task starts out not done, so a flip would have shown up in the list.
TEST_F(NativeActions, WithHabitsOffATickChangesNothingButClearsTheProblem) {
  shell.set_features([](c::Features& features) { features.habits = false; });
  shell.store->report("mutation", "earlier");
  menu(std::string("task:") + kTask, 1);
  EXPECT_EQ(done_today(), std::vector<std::string>{});
  EXPECT_TRUE(shell.problems().empty());
  EXPECT_TRUE(emitted("orvane://changed"));
}

// The same call starts a timer when none is running and stops one that is. Its success clears the
// problem filed under "shortcut", where menu actions use "mutation".
TEST_F(NativeActions, TheShortcutStartsTheFirstFocusPresetThenStopsIt) {
  shell.store->report("shortcut", "earlier");
  r::toggle_focus(backend, hooks);
  ASSERT_TRUE(waiter.wait(1));
  ASSERT_TRUE(timer());
  EXPECT_EQ(timer()->type, "focus");
  EXPECT_EQ(timer()->minutes, 25u);
  EXPECT_TRUE(shell.problems().empty());

  // Seven minutes after the start, the second press must credit 7 minutes rather than the preset's
  // 25.
  shell.clock.now = kNoon + 7 * kMinute;
  r::toggle_focus(backend, hooks);
  ASSERT_TRUE(waiter.wait(2));
  const auto snapshot = shell.snapshot();
  EXPECT_FALSE(snapshot.focus.state);
  EXPECT_EQ(snapshot.focus.days.find(kToday)->second.minutes, 7u);
}

TEST_F(NativeActions, TheShortcutWithFocusOffOpensTheWindow) {
  shell.set_features([](c::Features& features) { features.focus = false; });
  shell.store->report("shortcut", "earlier");
  r::toggle_focus(backend, hooks);
  ASSERT_TRUE(waiter.wait(1));
  EXPECT_FALSE(timer());
  EXPECT_EQ(shell.os.window_shown(), 1);
  EXPECT_TRUE(shell.problems().empty());
}

TEST_F(NativeActions, TheShortcutReportsASnapshotFailureUnderItsOwnName) {
  // Moving the data away makes snapshots fail. The test takes one itself to learn the exact error
  // text the shortcut should report.
  const std::string aside = shell.dir / "aside";
  std::filesystem::rename(shell.data, aside);
  const auto failure = shell.store->snapshot();
  ASSERT_FALSE(failure);
  r::toggle_focus(backend, hooks);
  // The wait must come before the data is moved back, or the action could still find a readable
  // store. The checks below need the data in place again.
  ASSERT_TRUE(waiter.wait(1));
  std::filesystem::rename(aside, shell.data);
  EXPECT_EQ(shell.problems(), (std::map<std::string, std::string>{{"shortcut", failure.error()}}));
  EXPECT_FALSE(timer());
}

// Neither command goes through the waiter. Quit reaches the test as an exception thrown out of
// on_menu, so control must not return from that call, and open has shown the window by the time
// on_menu returns.
TEST_F(NativeActions, QuitEndsWithStatusZeroAndOpenShowsTheWindow) {
  try {
    r::on_menu(backend, "quit", hooks);
    ADD_FAILURE() << "quit returned";
  } catch (const Quit& quit) {
    EXPECT_EQ(quit.status, 0);
  }
  r::on_menu(backend, "open", hooks);
  EXPECT_EQ(shell.os.window_shown(), 1);
}

// No wait here, since no action should begin for these ids.
TEST_F(NativeActions, IdsOfNoKnownFormStartNothing) {
  for (const char* id : {"start:focus:abc:Focus:0", "bogus", "start:focus"}) {
    r::on_menu(backend, id, hooks);
  }
  EXPECT_TRUE(shell.events.emitted().empty());
  EXPECT_EQ(shell.os.window_shown(), 0);
  EXPECT_FALSE(timer());
}

}  // namespace
