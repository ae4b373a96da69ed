// The global shortcut, the login item and the Dock entry brought from one preferences record
// to another, with every service failing in turn.

#include "runtime/os_preferences.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/shell_fixture.hpp"

namespace {

namespace c = orvane::contracts;
namespace r = orvane::runtime;
using orvane::testing::shell::FakePlatform;

using Shortcuts = std::set<std::string>;

// The data folder is the same in each record, so two records from here differ at most in the
// shortcut, the login item and the Dock entry, the three things the tests bring to the system.
c::Preferences record(std::string shortcut, bool login, bool dock_hidden) {
  c::Preferences prefs;
  prefs.data_folder = "/data";
  prefs.global_shortcut = std::move(shortcut);
  prefs.launch_at_login = login;
  prefs.hide_dock = dock_hidden;
  return prefs;
}

// Folds success and failure into one string, so a table row can state either as plain text: "ok"
// for success, otherwise the exact error.
std::string outcome(const std::expected<void, std::string>& result) {
  return result ? "ok" : result.error();
}

// What the system holds: the registered shortcuts, the login item and the Dock entry
// (none: never set).
struct System {
  // Compared with what the fake holds. It registers shortcuts in canonical form, but preset stores
  // its strings as given, so both presets and expectations must already be written canonically.
  Shortcuts shortcuts;
  // The fake leaves this alone when a call fails, so unset means no call has succeeded and nothing
  // was preset.
  std::optional<bool> login;
  std::optional<bool> dock_hidden;
  // Unset and false count as different here, which lets a test tell a service never reached from
  // one switched off.
  bool operator==(const System&) const = default;
};

// Each getter takes the fake's lock separately, so the three values belong together only while no
// other thread is changing the platform.
System system_of(FakePlatform& os) { return {os.shortcuts(), os.login(), os.dock_hidden()}; }

// Lets gtest print a readable state when a comparison fails. It must stay in the namespace of
// System, or argument-dependent lookup would not find it.
std::ostream& operator<<(std::ostream& out, const System& system) {
  out << "{shortcuts:";
  for (const auto& s : system.shortcuts) out << " " << s;
  const auto flag = [](std::optional<bool> v) { return v ? (*v ? "on" : "off") : "unset"; };
  return out << "; login " << flag(system.login) << "; dock hidden " << flag(system.dock_hidden)
             << "}";
}

// The record spells the shortcut CommandOrControl+Shift+F while the system below holds
// Ctrl+Shift+F. Both name the same keys, so these two constants describe one state and must be
// changed together.
const c::Preferences kOld = record("CommandOrControl+Shift+F", false, false);
const System kOldSystem{{"Ctrl+Shift+F"}, false, false};

// The rows follow the steps in order: parse, register the new shortcut, unregister the old one,
// login item, Dock entry. Each failing row expects kOldSystem, so whatever was applied before the
// failing step has to be undone.
TEST(ApplyOsPreferences, EachFailingStepLeavesTheSystemAsItsUndoSays) {
  struct Case {
    const char* what;
    std::string shortcut;
    // Arms the fake before the call under test. Keys put into fail_register and fail_unregister
    // must be canonical, since the fake looks them up after canonicalising.
    std::function<void(FakePlatform&)> fail;
    std::string result;
    System after;
  };
  const auto none = [](FakePlatform&) {};
  const std::vector<Case> cases = {
      {"all applied", "Alt+Space", none, "ok", {{"Alt+Space"}, true, true}},
      {"shortcut does not parse", "Ctrl+Q1", none,
       "Unknown key \u201CQ1\u201D in shortcut \u201CCtrl+Q1\u201D", kOldSystem},
      {"new shortcut taken", "Alt+Space",
       [](FakePlatform& os) { os.fail_register.insert("Alt+Space"); },
       "Shortcut Alt+Space is taken", kOldSystem},
      {"old shortcut will not go", "Alt+Space",
       [](FakePlatform& os) { os.fail_unregister.insert("Ctrl+Shift+F"); },
       "Shortcut Ctrl+Shift+F is stuck", kOldSystem},
      {"login item fails", "Alt+Space",
       [](FakePlatform& os) { os.fail_login = "Could not write the login item"; },
       "Could not write the login item", kOldSystem},
      {"Dock entry fails", "Alt+Space", [](FakePlatform& os) { os.fail_dock = "No task bar"; },
       "No task bar", kOldSystem},
  };
  for (const Case& test : cases) {
    FakePlatform os;
    // Without this the old shortcut would not be registered, and the row where it will not go
    // would have nothing to unregister.
    os.preset(kOldSystem.shortcuts, false, false);
    test.fail(os);
    // The null second member is the place of the event sink, so this function is exercised without
    // page events.
    const auto result =
        r::apply_os_preferences({&os, nullptr}, kOld, record(test.shortcut, true, true));
    EXPECT_EQ(outcome(result), test.result) << test.what;
    EXPECT_EQ(system_of(os), test.after) << test.what;
  }
}

// The table above sees only the end state, which a change followed by its undo would also satisfy.
// The call counters show that no service was even asked to change.
TEST(ApplyOsPreferences, AShortcutThatDoesNotParseChangesNothingAtAll) {
  FakePlatform os;
  ASSERT_FALSE(r::apply_os_preferences({&os, nullptr}, kOld, record("Ctrl++F", true, true)));
  EXPECT_EQ(os.shortcut_calls() + os.login_calls() + os.dock_calls(), 0);
}

// CommandOrControl+Shift+F and Ctrl+Shift+F differ as text but name the same keys. Comparing raw
// text would unregister and register again, which the counter would show as calls.
TEST(ApplyOsPreferences, ARespeltShortcutStaysRegisteredAndUntouched) {
  FakePlatform os;
  os.preset({"Ctrl+Shift+F"}, false, false);
  EXPECT_EQ(
      outcome(r::apply_os_preferences({&os, nullptr}, kOld, record("Ctrl+Shift+F", false, false))),
      "ok");
  EXPECT_EQ(os.shortcut_calls(), 0);
  EXPECT_EQ(os.shortcuts(), Shortcuts{"Ctrl+Shift+F"});

  // A later failure rolls back nothing of a shortcut that did not change.
  os.fail_login = "Login item refused";
  EXPECT_EQ(
      outcome(r::apply_os_preferences({&os, nullptr}, kOld, record("ctrl+shift+f", true, false))),
      "Login item refused");
  // The counter runs on over both calls, so zero covers the lower-case respelling too, including
  // the rollback after the login item failed.
  EXPECT_EQ(os.shortcut_calls(), 0);
  EXPECT_EQ(os.shortcuts(), Shortcuts{"Ctrl+Shift+F"});
}

// The shortcut and the login item are sent only on a difference between the records, while the
// Dock entry is sent each time. The counters tell these two policies apart.
TEST(ApplyOsPreferences, ChangingOnlyTheDockResendsItAndLeavesTheRestAlone) {
  FakePlatform os;
  os.preset({"Ctrl+Shift+F"}, true, false);
  const c::Preferences before = record("CommandOrControl+Shift+F", true, false);
  ASSERT_TRUE(r::apply_os_preferences({&os, nullptr}, before,
                                      record("CommandOrControl+Shift+F", true, true)));
  EXPECT_EQ(os.shortcut_calls(), 0);
  EXPECT_EQ(os.login_calls(), 0);
  EXPECT_EQ(os.dock_calls(), 1);
  EXPECT_EQ(os.dock_hidden(), true);

  // Unchanged, it is sent all the same.
  ASSERT_TRUE(r::apply_os_preferences({&os, nullptr}, before, before));
  EXPECT_EQ(os.dock_calls(), 2);
  EXPECT_EQ(os.dock_hidden(), false);
}

// An empty shortcut means none. The single call is the removal of the old one; an attempt to
// register the empty text would make it two.
TEST(ApplyOsPreferences, ClearingTheShortcutUnregistersTheOldOneOnly) {
  FakePlatform os;
  os.preset({"Ctrl+Shift+F"}, false, false);
  ASSERT_TRUE(r::apply_os_preferences({&os, nullptr}, kOld, record("", false, false)));
  EXPECT_EQ(os.shortcuts(), Shortcuts{});
  EXPECT_EQ(os.shortcut_calls(), 1);
}

// The fake counts failed calls too, so a count of one proves that only the registration of
// Alt+Space was tried, with no removal attempted and ignored.
TEST(ApplyOsPreferences, AnOldShortcutThatIsNotRegisteredIsNotUnregistered) {
  FakePlatform os;  // the old one never got registered, say at start
  ASSERT_TRUE(r::apply_os_preferences({&os, nullptr}, kOld, record("Alt+Space", false, false)));
  EXPECT_EQ(os.shortcuts(), Shortcuts{"Alt+Space"});
  EXPECT_EQ(os.shortcut_calls(), 1);
}

// The first argument is the shortcut to bring back and the second the one to remove, the reverse
// of the from-and-to order that apply_os_preferences takes.
TEST(RollbackShortcut, SwapsBackUnlessBothNameTheSameKeys) {
  FakePlatform os;
  os.preset({"Alt+Space"}, std::nullopt, std::nullopt);
  r::rollback_shortcut({&os, nullptr}, "CommandOrControl+Shift+F", "Alt+Space");
  EXPECT_EQ(os.shortcuts(), Shortcuts{"Ctrl+Shift+F"});

  r::rollback_shortcut({&os, nullptr}, "Ctrl+Shift+F", "CmdOrCtrl+Shift+F");
  EXPECT_EQ(os.shortcuts(), Shortcuts{"Ctrl+Shift+F"});
  // Both calls come from the first swap, one removal and one registration. The second rollback
  // adds none, because its two spellings name the same keys.
  EXPECT_EQ(os.shortcut_calls(), 2);

  // Failures are ignored: the restore still runs after a failed removal.
  os.fail_unregister.insert("Ctrl+Shift+F");
  r::rollback_shortcut({&os, nullptr}, "Alt+Space", "Ctrl+Shift+F");
  // Both are registered now: Ctrl+Shift+F could not be removed, and Alt+Space was restored
  // regardless.
  EXPECT_EQ(os.shortcuts(), (Shortcuts{"Alt+Space", "Ctrl+Shift+F"}));
}

// With no preset, login item and Dock entry begin unset, so the expected values can come only from
// this call.
TEST(ApplyOsPreferencesAtStart, AppliesTheStoredRecordFromNothing) {
  FakePlatform os;
  ASSERT_TRUE(r::apply_os_preferences_at_start({&os, nullptr},
                                               record("CommandOrControl+Shift+F", true, true)));
  EXPECT_EQ(system_of(os), (System{{"Ctrl+Shift+F"}, true, true}));
}

// Off is not sent for the login item, yet the Dock entry is set to false explicitly. The empty
// shortcut leads to no call either.
TEST(ApplyOsPreferencesAtStart, LeavesALoginItemThatIsOffAlone) {
  FakePlatform os;
  ASSERT_TRUE(r::apply_os_preferences_at_start({&os, nullptr}, record("", false, false)));
  EXPECT_EQ(os.login_calls(), 0);
  EXPECT_EQ(os.shortcut_calls(), 0);
  EXPECT_EQ(os.dock_hidden(), false);
}

// Unlike a change of preferences, start-up does not stop or roll back at the first failure. Each
// step is tried, and the error texts are joined in the order shortcut, login item, Dock entry.
TEST(ApplyOsPreferencesAtStart, ABadShortcutDoesNotKeepTheOthersFromBeingApplied) {
  struct Case {
    const char* what;
    std::string shortcut;
    std::function<void(FakePlatform&)> fail;
    std::string result;
    System after;
  };
  const std::vector<Case> cases = {
      {"does not parse",
       "Ctrl+Q1",
       [](FakePlatform&) {},
       "Unknown key \u201CQ1\u201D in shortcut \u201CCtrl+Q1\u201D",
       {{}, true, true}},
      {"taken",
       "Alt+Space",
       [](FakePlatform& os) { os.fail_register.insert("Alt+Space"); },
       "Shortcut Alt+Space is taken",
       {{}, true, true}},
      {"all three fail",
       "Alt+Space",
       [](FakePlatform& os) {
         os.fail_register.insert("Alt+Space");
         os.fail_login = "No login item";
         os.fail_dock = "No task bar";
       },
       "Shortcut Alt+Space is taken \u00B7 No login item \u00B7 No task bar",
       {}},
  };
  // There is no preset here, so a failed service shows as empty or unset: the last row, where all
  // three fail, expects an entirely default System.
  for (const Case& test : cases) {
    FakePlatform os;
    test.fail(os);
    const auto result =
        r::apply_os_preferences_at_start({&os, nullptr}, record(test.shortcut, true, true));
    EXPECT_EQ(outcome(result), test.result) << test.what;
    EXPECT_EQ(system_of(os), test.after) << test.what;
  }
}

// Restoring has no undo of its own: a step that fails keeps the applied value while the others
// still go back. With a failing login item, for example, the shortcut and Dock entry return and
// login stays on.
TEST(RestoreOsPreferences, PutsEachOfTheThreeBackOnItsOwn) {
  const c::Preferences applied = record("Alt+Space", true, true);
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> fail;
    std::string result;
    System after;
  };
  const std::vector<Case> cases = {
      {"all put back", [](FakePlatform&) {}, "ok", kOldSystem},
      {"login item fails",
       [](FakePlatform& os) { os.fail_login = "No login item"; },
       "No login item",
       {{"Ctrl+Shift+F"}, true, false}},
      {"shortcut and Dock fail",
       [](FakePlatform& os) {
         os.fail_register.insert("Ctrl+Shift+F");
         os.fail_dock = "No task bar";
       },
       "Shortcut Ctrl+Shift+F is taken \u00B7 No task bar",
       {{}, false, true}},
      {"new shortcut will not go",
       [](FakePlatform& os) { os.fail_unregister.insert("Alt+Space"); },
       "Shortcut Alt+Space is stuck",
       {{"Alt+Space", "Ctrl+Shift+F"}, false, false}},
  };
  for (const Case& test : cases) {
    FakePlatform os;
    // The system as it stands once the applied record is in force, which is the state restoring
    // starts from.
    os.preset({"Alt+Space"}, true, true);
    test.fail(os);
    // The record to leave comes first and the one to return to second, so the arguments stand the
    // other way round from the apply call being reversed.
    EXPECT_EQ(outcome(r::restore_os_preferences({&os, nullptr}, applied, kOld)), test.result)
        << test.what;
    EXPECT_EQ(system_of(os), test.after) << test.what;
  }
}

// Neither the shortcut nor the login item differs between these records, so neither is called.
// Removing the shortcut by its text would have dropped the keys the old record still needs.
TEST(RestoreOsPreferences, ARespeltShortcutIsLeftRegistered) {
  FakePlatform os;
  os.preset({"Ctrl+Shift+F"}, false, false);
  ASSERT_TRUE(
      r::restore_os_preferences({&os, nullptr}, record("Ctrl+Shift+F", false, false), kOld));
  EXPECT_EQ(os.shortcut_calls(), 0);
  EXPECT_EQ(os.login_calls(), 0);
  EXPECT_EQ(os.shortcuts(), Shortcuts{"Ctrl+Shift+F"});
}

}  // namespace
