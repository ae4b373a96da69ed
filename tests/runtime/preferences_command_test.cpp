// The set_preferences command: every way it can end, and what each leaves behind in the
// system, the store and the page's events.

#include "runtime/preferences_command.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "contracts/io.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/shell_fixture.hpp"
#include "support/zone.hpp"

namespace {

namespace c = orvane::contracts;
namespace r = orvane::runtime;
using namespace orvane::testing::shell;

using Shortcuts = std::set<std::string>;
using Problems = std::map<std::string, std::string>;

constexpr std::int64_t kNoon = 1'773'489'600'000;  // 2026-03-14T12:00:00Z

// Each test gets its own Shell and starts from two records: old, which is in force, and next,
// which differs from it in the shortcut, the login item and the Dock entry. Tests adjust next, run
// the command and compare the result with old or next.
class SetPreferences : public ::testing::Test {
 protected:
  SetPreferences() {
    // The shortcut is preset by hand in canonical form, because the stored record spells it
    // CommandOrControl+Shift+F and preset does not convert.
    old = shell.store->preferences().value();
    // The system as start-up left it for the stored record.
    shell.os.preset({"Ctrl+Shift+F"}, old.launch_at_login, old.hide_dock);
    // Starting from a copy keeps the data folder valid, so the store's check passes unless a test
    // breaks it on purpose.
    next = old;
    next.global_shortcut = "Alt+Space";
    next.launch_at_login = true;
    next.hide_dock = true;
  }

  // Gives the answer text on success, which is the new snapshot as compact JSON, or the error
  // text.
  std::expected<std::string, std::string> run(const c::Preferences& record) {
    return r::set_preferences(shell.backend(), pool(), record);
  }
  // Like the program's, the pool lives as long as the process: its idle threads outlast a test.
  static r::BlockingPool& pool() {
    // Held through a pointer that is never deleted, so the pool's destructor does not run at
    // process exit.
    static auto* shared = new r::BlockingPool;
    return *shared;
  }
  // Reads the record in force from the store, not the file: tests still expect old here after the
  // file has been filled with text that is not JSON.
  c::Preferences stored() { return shell.store->preferences().value(); }
  std::optional<bool> os_login() { return shell.os.login(); }
  // Tells only whether such an event is among those recorded. Tests that care about the number or
  // order compare the whole list instead.
  bool changed_emitted() {
    for (const auto& event : shell.events.emitted()) {
      if (event.name == "orvane://changed") return true;
    }
    return false;
  }
  // The system, the store and the events all as before.
  void expect_untouched() {
    EXPECT_EQ(shell.os.shortcuts(), Shortcuts{"Ctrl+Shift+F"});
    EXPECT_EQ(shell.os.login(), old.launch_at_login);
    EXPECT_EQ(shell.os.dock_hidden(), old.hide_dock);
    EXPECT_EQ(stored(), old);
    EXPECT_TRUE(shell.events.emitted().empty());
    EXPECT_EQ(shell.drain_signals(), 0u);
  }
  // Makes the store refuse the write under its lock while its own check still passes: a
  // preferences file that does not read is never overwritten.
  std::string make_store_refuse() {
    write_file(shell.prefs, "{not json");
    auto refused = shell.store->set_preferences(next);
    EXPECT_FALSE(refused);
    return refused ? "" : refused.error();
  }

  // Declared before the shell, so the zone is in place when the store opens and is given up only
  // after the shell is destroyed.
  orvane::support::ScopedZone zone{"UTC0"};
  Shell shell{kNoon};
  c::Preferences old;
  c::Preferences next;
};

// Pins the starting point the other tests rely on when they write Ctrl+Shift+F or false as the
// state to return to.
TEST_F(SetPreferences, TheRecordInForceIsTheFirstStartOne) {
  EXPECT_EQ(old.global_shortcut, "CommandOrControl+Shift+F");
  EXPECT_FALSE(old.launch_at_login);
  EXPECT_FALSE(old.hide_dock);
  EXPECT_EQ(old.data_folder, shell.data);
}

// Modifiers alone do not make a shortcut. The rest of next is valid, so the refusal can come only
// from the shortcut.
TEST_F(SetPreferences, AShortcutThatDoesNotParseIsRefusedBeforeAnythingChanges) {
  next.global_shortcut = "Ctrl+Shift";
  EXPECT_EQ(run(next).error(), "Shortcut \u201CCtrl+Shift\u201D has no key");
  expect_untouched();
}

// The rows reach different checks: an existing folder without consent, a missing folder with
// consent, and no folder at all. Since next also asks for new system settings, expect_untouched
// shows that the check comes before they are applied.
TEST_F(SetPreferences, TheStoresCheckRefusesBeforeAnythingChanges) {
  const std::string elsewhere = shell.dir / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  struct Case {
    std::string folder;
    bool real_data;
    std::string error;
  };
  const std::vector<Case> cases = {
      {elsewhere, false, "Non-sandbox folders require explicit real-data consent"},
      {shell.dir / "missing", true, "Select an existing data folder; Orvane will not create it"},
      {"", true, "Choose a data folder"},
  };
  for (const Case& test : cases) {
    next.data_folder = test.folder;
    next.real_data = test.real_data;
    EXPECT_EQ(run(next).error(), test.error) << test.folder;
    expect_untouched();
  }
  // The refusal must not have created the folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(shell.dir / "missing"));
}

// Registration is the first change to the system, so there is nothing to undo, and neither an
// event nor a signal goes out.
TEST_F(SetPreferences, AFailureToApplyToTheSystemStoresNothing) {
  shell.os.fail_register.insert("Alt+Space");
  EXPECT_EQ(run(next).error(), "Shortcut Alt+Space is taken");
  expect_untouched();
}

// The Dock entry comes last, so the shortcut and login item have already changed when it fails,
// and both must be back afterwards.
TEST_F(SetPreferences, ALaterSystemStepFailingUndoesTheEarlierOnes) {
  shell.os.fail_dock = "No task bar";
  EXPECT_EQ(run(next).error(), "No task bar");
  EXPECT_EQ(shell.os.shortcuts(), Shortcuts{"Ctrl+Shift+F"});
  EXPECT_EQ(shell.os.login(), false);
  EXPECT_EQ(stored(), old);
  EXPECT_TRUE(shell.events.emitted().empty());
}

TEST_F(SetPreferences, SuccessAppliesStoresAndAnswersTheNewSnapshot) {
  const auto answer = run(next);
  ASSERT_TRUE(answer) << answer.error();
  // Matching a snapshot taken afterwards means the answer was built from the state after the
  // write, not before it.
  EXPECT_EQ(*answer, c::write_compact(shell.snapshot()));
  EXPECT_EQ(shell.snapshot().preferences, next);
  EXPECT_EQ(stored(), next);
  EXPECT_EQ(shell.os.shortcuts(), Shortcuts{"Alt+Space"});
  EXPECT_EQ(shell.os.login(), true);
  EXPECT_EQ(shell.os.dock_hidden(), true);
  // Comparing the whole list also rules out a second changed event or a stray error event.
  EXPECT_EQ(shell.events.emitted(), (std::vector<Emitted>{{"orvane://changed", std::nullopt}}));
  EXPECT_EQ(shell.drain_signals(), 1u);
}

// The problem is put straight into the store, as if start-up had failed to register the shortcut,
// and a successful save has to remove it.
TEST_F(SetPreferences, SuccessClearsAnEarlierFailureToApplyThePreferences) {
  shell.store->report("OS preferences", "Shortcut Ctrl+Shift+F is taken");
  const auto answer = run(next);
  ASSERT_TRUE(answer) << answer.error();
  // The helper lists problems without their runtime: prefix, so an empty map means no runtime
  // problem of any source is left.
  EXPECT_EQ(shell.problems(), Problems{});
  // The answer already shows it gone.
  EXPECT_EQ(answer->find("OS preferences"), std::string::npos) << *answer;
}

// A failed Shortcut keeps every writing control of the page off until it is cleared; a save
// that runs other Shortcuts clears it, one that runs the same ones keeps it.
TEST_F(SetPreferences, OtherShortcutsClearAFailedOne) {
  const std::string failed = "Shortcut \u201cGo\u201d not found in /sc.";
  struct Case {
    const char* what;
    std::function<void(c::Features&)> change;
    bool cleared;
  };
  const Case cases[] = {
      {"the same names", [](c::Features&) {}, false},
      {"the same names with spaces around them",
       [](c::Features& f) { f.focus_shortcuts.on_start = " Go\t"; }, false},
      {"the panel's own switch", [](c::Features& f) { f.focus_shortcuts.enabled = false; }, false},
      {"another start name", [](c::Features& f) { f.focus_shortcuts.on_start = "Went"; }, true},
      {"another end name", [](c::Features& f) { f.focus_shortcuts.on_end = ""; }, true},
      {"the focus switch", [](c::Features& f) { f.focus = false; }, true},
  };
  for (const auto& test : cases) {
    shell.set_features([](c::Features& f) {
      // Starts from default features, so a change made by the previous case does not carry over.
      f = c::Features{};
      f.focus_shortcuts.on_start = "Go";
      f.focus_shortcuts.on_end = "Done";
    });
    // Reported after the features are set, so only the command can have cleared it by the time it
    // is checked.
    shell.store->report("shortcuts", failed);
    // Drops events from the setup, so the changed event found below comes from the command.
    shell.events.clear();
    c::Preferences record = stored();
    test.change(record.features);
    const auto answer = run(record);
    ASSERT_TRUE(answer) << test.what << ": " << answer.error();
    const Problems left = test.cleared ? Problems{} : Problems{{"shortcuts", failed}};
    EXPECT_EQ(shell.problems(), left) << test.what;
    // The answer must agree with the store: it names the problem exactly when the case keeps it.
    EXPECT_EQ(answer->find("runtime:shortcuts") == std::string::npos, test.cleared) << test.what;
    EXPECT_TRUE(changed_emitted()) << test.what;
  }
}

// Saving the same record is not short-cut: it is stored and announced, and the Dock entry is sent
// again. The shortcut alone needs no call because its keys do not change.
TEST_F(SetPreferences, TheRecordInForceGoesThroughEveryStepLikeAnyOther) {
  const auto answer = run(old);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(stored(), old);
  EXPECT_TRUE(changed_emitted());
  EXPECT_EQ(shell.os.shortcut_calls(), 0);
  EXPECT_EQ(shell.os.dock_calls(), 1);
}

// Two spellings of the same keys are equal for the system but not for the store, which must keep
// the text as entered.
TEST_F(SetPreferences, RespellingTheShortcutKeepsItRegisteredAndStoresTheNewText) {
  next = old;
  next.global_shortcut = "Ctrl+Shift+F";
  ASSERT_TRUE(run(next));
  EXPECT_EQ(shell.os.shortcuts(), Shortcuts{"Ctrl+Shift+F"});
  EXPECT_EQ(shell.os.shortcut_calls(), 0);
  EXPECT_EQ(stored().global_shortcut, "Ctrl+Shift+F");
}

// The login item changes as well, so there is something to put back. Zero shortcut calls then
// covers both directions, applying and putting back.
TEST_F(SetPreferences, RespellingItWhileTheStoreRefusesStillLeavesItRegistered) {
  next = old;
  next.global_shortcut = "CmdOrCtrl+Shift+F";
  next.launch_at_login = true;
  const std::string refusal = make_store_refuse();
  EXPECT_EQ(run(next).error(), refusal);
  EXPECT_EQ(shell.os.shortcuts(), Shortcuts{"Ctrl+Shift+F"});
  EXPECT_EQ(shell.os.shortcut_calls(), 0);
  EXPECT_EQ(shell.os.login(), false);
}

// The refusal comes after the system was changed, so all three settings must return. Unlike a
// failure to apply, this one still sends a changed event and a signal.
TEST_F(SetPreferences, AStoreRefusalPutsTheSystemBackAndStillTellsThePage) {
  const std::string refusal = make_store_refuse();
  EXPECT_EQ(run(next).error(), refusal);
  EXPECT_EQ(shell.os.shortcuts(), Shortcuts{"Ctrl+Shift+F"});
  EXPECT_EQ(shell.os.login(), false);
  EXPECT_EQ(shell.os.dock_hidden(), false);
  EXPECT_EQ(stored(), old);
  EXPECT_EQ(shell.problems(), Problems{});
  EXPECT_EQ(shell.events.emitted(), (std::vector<Emitted>{{"orvane://changed", std::nullopt}}));
  EXPECT_EQ(shell.drain_signals(), 1u);
}

TEST_F(SetPreferences, AFailingStepOfThePutBackIsRecordedAndTheOthersStillRun) {
  const std::string refusal = make_store_refuse();
  // The login item works while the new record is applied and fails when it is put back.
  shell.os.on_dock = [this] { shell.os.fail_login = "No login item"; };
  EXPECT_EQ(run(next).error(), refusal);
  EXPECT_EQ(shell.os.shortcuts(), Shortcuts{"Ctrl+Shift+F"});
  // The value of the new record stays because its put-back failed, while the shortcut and Dock
  // entry around it did return.
  EXPECT_EQ(shell.os.login(), true);
  EXPECT_EQ(shell.os.dock_hidden(), false);
  EXPECT_EQ(shell.problems(), (Problems{{"OS preferences", "No login item"}}));
  // Compared with a plain refusal, recording the problem adds an error event and one more changed
  // event.
  EXPECT_EQ(shell.events.emitted(),
            (std::vector<Emitted>{
                {"orvane://error", R"({"file":"OS preferences","message":"No login item"})"},
                {"orvane://changed", std::nullopt},
                {"orvane://changed", std::nullopt}}));
}

// The file system begins to throw at the Dock step, once the store's earlier check has passed. The
// system is expected to keep the new settings, with no event and no signal, unlike an ordinary
// refusal by the store.
TEST_F(SetPreferences, AFailedPoolTaskAnswersItsTextAndDoesNothingElse) {
  shell.os.on_dock = [this] { shell.fs.explode = true; };
  const auto answer = run(next);
  // Switched off before the checks, so later use of the store does not throw as well.
  shell.fs.explode = false;
  ASSERT_FALSE(answer);
  // The task number depends on what the shared pool ran before, so only its form is checked.
  EXPECT_THAT(answer.error(),
              ::testing::MatchesRegex("task [0-9]+ panicked with message \"disk on fire\""));
  EXPECT_EQ(shell.os.shortcuts(), Shortcuts{"Alt+Space"});
  EXPECT_EQ(shell.os.login(), true);
  EXPECT_EQ(shell.os.dock_hidden(), true);
  EXPECT_TRUE(shell.events.emitted().empty());
  EXPECT_EQ(shell.drain_signals(), 0u);
}

}  // namespace
