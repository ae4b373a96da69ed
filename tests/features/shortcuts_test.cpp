// Focus Shortcuts' pure rules: the phases of a focus change, the folder, the names a run
// refuses and the texts a run ends with.

#include "features/shortcuts.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace orvane::features::shortcuts {
namespace {

namespace c = orvane::contracts;

// ---- Phases ----

struct Timer {
  // Compared as text: only a timer whose type is "focus" produces calls in the cases below, and a
  // "break" timer produces none.
  const char* type;
  // Unix milliseconds. Written out in decimal, this value is also the key a finished timer's
  // session is stored under, which ties a session to its timer.
  std::int64_t start;
};

// A ledger: the running timer, if any, and the keys of `sessions` (absent when nullopt).
c::FocusData ledger(std::optional<Timer> timer,
                    std::optional<std::vector<std::string>> sessions = std::vector<std::string>{}) {
  c::FocusData data;
  if (timer) {
    // The end agrees with the 25 minutes given beside it: 25 * 60'000 = 1'500'000 ms after the
    // start.
    data.state = c::TimerState{timer->type, 25, timer->start, timer->start + 1'500'000, {}};
  }
  if (sessions) {
    // Makes the map present before any key goes in, so an empty list gives an empty map, while
    // nullopt leaves the map absent. The cases use both.
    data.sessions.emplace();
    // The sessions keep their default contents because these cases depend on the keys alone.
    for (const auto& key : *sessions) data.sessions->insert_or_assign(key, c::FocusSession{});
  }
  return data;
}

using Calls = std::vector<std::pair<Phase, std::string>>;

// Runs on_focus_change with a callback that records each call. The result is an ordered list, so a
// call made twice or in the wrong order fails the comparison, not just a missing one.
Calls phases(const c::FocusData& before, const c::FocusData& after, const c::Preferences& prefs) {
  Calls calls;
  on_focus_change(store::FocusChange{before, after, prefs},
                  [&](Phase phase, const std::string& name) { calls.emplace_back(phase, name); });
  return calls;
}

// The names are stored exactly as given, untrimmed, so the tests can see what the code under test
// does with surrounding blanks. `focus` switches the whole focus module, not just its Shortcuts.
c::Preferences configured(std::string on_start, std::string on_end, bool focus = true) {
  c::Preferences prefs;
  prefs.features.focus = focus;
  prefs.features.focus_shortcuts.on_start = std::move(on_start);
  prefs.features.focus_shortcuts.on_end = std::move(on_end);
  return prefs;
}

constexpr std::int64_t kA = 1'773'489'600'000;
// Thirty minutes after kA. A 25-minute timer started at kA ends five minutes before this, so the
// two timers never overlap.
constexpr std::int64_t kB = kA + 1'800'000;
// The key under which a session for the timer started at kA is expected.
const std::string kKeyA = std::to_string(kA);

// Start is due when the new ledger runs a focus timer that the old one did not, told apart by its
// start time. End is due when the old ledger ran a focus timer, the new one no longer does, and a
// session under that timer's start has newly appeared. A session under another key, such as "1",
// or one that was already there, gives no End.
TEST(FocusShortcutPhases, EachChangeOfTheLedger) {
  const auto on = configured("Start it", "End it");
  const std::optional<Timer> none;
  const auto focus_a = Timer{"focus", kA};
  const auto focus_b = Timer{"focus", kB};
  const auto break_a = Timer{"break", kA};
  const auto break_b = Timer{"break", kB};
  const Calls start{{Phase::start, "Start it"}};
  const Calls end{{Phase::end, "End it"}};
  struct Case {
    const char* what;
    c::FocusData before, after;
    // The calls in the order they must be made. Empty when the change must run nothing.
    Calls expected;
  };
  const Case cases[] = {
      {"focus starts with no timer", ledger(none), ledger(focus_a), start},
      {"the same timer rewritten", ledger(focus_a), ledger(focus_a), {}},
      {"a focus timer replaces another", ledger(focus_a), ledger(focus_b), start},
      {"a focus timer replaces a break", ledger(break_a), ledger(focus_b), start},
      {"a break starts", ledger(none), ledger(break_a), {}},
      {"a break is recorded", ledger(break_a), ledger(none, {{kKeyA}}), {}},
      {"focus is recorded as a session", ledger(focus_a), ledger(none, {{kKeyA}}), end},
      {"focus recorded into a ledger that had none", ledger(focus_a, std::nullopt),
       ledger(none, {{kKeyA}}), end},
      {"focus vanishes without a session", ledger(focus_a), ledger(none), {}},
      {"focus recorded under another start", ledger(focus_a), ledger(none, {{"1"}}), {}},
      {"the session was already there", ledger(focus_a, {{kKeyA}}), ledger(none, {{kKeyA}}),
       {}},
      {"recorded and the next started: End first", ledger(focus_a),
       ledger(focus_b, {{kKeyA}}), Calls{{Phase::end, "End it"}, {Phase::start, "Start it"}}},
      {"recorded and a break started", ledger(focus_a), ledger(break_b, {{kKeyA}}), end},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(phases(test.before, test.after, on), test.expected) << test.what;
  }
}

TEST(FocusShortcutPhases, NamesAreTrimmedAndEmptyOnesDropped) {
  const auto before = ledger(Timer{"focus", kA});
  // One change that triggers both phases: the timer from kA is recorded and the one from kB
  // starts. Any call absent from a result below is therefore due to the names or the switch, not
  // the ledgers.
  const auto after = ledger(Timer{"focus", kB}, {{kKeyA}});
  struct Case {
    c::Preferences prefs;
    Calls expected;
  };
  // Trimming goes beyond ASCII blanks: U+3000, the ideographic space, is removed as well. Blanks
  // inside a name stay, as in "Deep work". A name of blanks alone drops its own phase and leaves
  // the other one running.
  const Case cases[] = {
      {configured("  Deep work\t", "\u3000Wind-down "),
       {{Phase::end, "Wind-down"}, {Phase::start, "Deep work"}}},
      {configured(" \n ", "Done"), {{Phase::end, "Done"}}},
      {configured("Go", ""), {{Phase::start, "Go"}}},
      {configured("", ""), {}},
      // The focus module off: nothing, whatever the names.
      {configured("Go", "Done", false), {}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(phases(before, after, test.prefs), test.expected)
        << test.prefs.features.focus_shortcuts.on_start;
  }
}

// same_shortcuts compares the names after trimming, so " Go\t" equals "Go", but letter case counts
// and "go" differs. Turning the focus module off also makes a difference, while the `enabled` flag
// and other features do not.
TEST(FocusShortcutPhases, OnlyNamesAndTheFocusSwitchMakeOtherShortcuts) {
  const c::Features base = configured("Go", "Done").features;
  // Each change is applied to a fresh copy of `base`, so no check sees the edits of an earlier
  // one.
  auto with = [&](auto change) {
    c::Features f = base;
    change(f);
    return f;
  };
  EXPECT_TRUE(same_shortcuts(base, base));
  EXPECT_TRUE(same_shortcuts(base, with([](c::Features& f) {
                               f.focus_shortcuts.on_start = " Go\t";
                               f.focus_shortcuts.enabled = false;
                               f.auto_cycle.enabled = true;
                             })));
  EXPECT_FALSE(
      same_shortcuts(base, with([](c::Features& f) { f.focus_shortcuts.on_start = "go"; })));
  EXPECT_FALSE(same_shortcuts(base, with([](c::Features& f) { f.focus_shortcuts.on_end = ""; })));
  EXPECT_FALSE(same_shortcuts(base, with([](c::Features& f) { f.focus = false; })));
}

// ---- The folder ----

using Variables = std::map<std::string, std::string, std::less<>>;

// The map is moved into the returned closure, which therefore owns its variables and stays valid
// after this call returns.
Environment lookup(Variables variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    // Searching by string_view without building a string works because the map's comparator is the
    // transparent std::less<>.
    auto found = variables.find(name);
    // An unset variable is nullopt, which keeps it distinct from one that is set to empty text.
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

// Folds success and failure into one string, so a table needs a single expected column. The prefix
// keeps an error from passing as a path.
std::string outcome(const std::expected<std::string, std::string>& result) {
  return result ? *result : "error: " + result.error();
}

// The order is ORVANE_SHORTCUTS_DIR, used as it stands, then orvane/shortcuts under
// XDG_CONFIG_HOME, then .config/orvane/shortcuts under HOME. A relative value in the first two
// passes the choice on; a relative HOME is an error, since nothing follows it. Trailing slashes
// are removed, but "/" itself survives.
TEST(FocusShortcutFolder, ChosenFromTheEnvironment) {
  struct Case {
    Variables env;
    std::string expected;
  };
  const Case cases[] = {
      {{{"ORVANE_SHORTCUTS_DIR", "/srv/sc"}, {"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}},
       "/srv/sc"},
      {{{"ORVANE_SHORTCUTS_DIR", "/srv/sc//"}}, "/srv/sc"},
      {{{"ORVANE_SHORTCUTS_DIR", "/"}}, "/"},
      // Not an absolute path: as if unset.
      {{{"ORVANE_SHORTCUTS_DIR", "sc"}, {"HOME", "/h"}}, "/h/.config/orvane/shortcuts"},
      {{{"ORVANE_SHORTCUTS_DIR", ""}, {"XDG_CONFIG_HOME", "/c/"}}, "/c/orvane/shortcuts"},
      {{{"XDG_CONFIG_HOME", "/"}}, "/orvane/shortcuts"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/h/"}}, "/h/.config/orvane/shortcuts"},
      {{{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}}, "/h/.config/orvane/shortcuts"},
      {{}, "error: Could not find the Shortcuts folder: HOME is not set"},
      {{{"HOME", ""}}, "error: Could not find the Shortcuts folder: HOME is not set"},
      {{{"HOME", "h\tome"}},
       "error: Could not find the Shortcuts folder: HOME (\u201ch\\tome\u201d) is not an absolute "
       "path"},
  };
  for (const auto& test : cases) {
    // The label is the value of the first variable in key order. The empty map is handled apart
    // because its begin() must not be dereferenced.
    EXPECT_EQ(outcome(folder(lookup(test.env))), test.expected)
        << (test.env.empty() ? "(empty)" : test.env.begin()->second);
  }
}

TEST(FocusShortcutFolder, EntryPaths) {
  EXPECT_EQ(entry_path("/srv/sc", "Deep work"), "/srv/sc/Deep work");
  // The root already ends in a slash, so joining must not add a second one.
  EXPECT_EQ(entry_path("/", "x"), "/x");
}

// The hyphen rule is tested first: "-/" breaks both rules and gets the hyphen text. Only the exact
// names "." and ".." are refused for their dots, so "..." and ".hidden" pass.
TEST(FocusShortcutNames, RefusedBeforeAnythingIsLookedUp) {
  const std::string hyphen = "A Shortcut name cannot start with \u201c-\u201d.";
  const std::string path =
      "A Shortcut name cannot contain \u201c/\u201d or be \u201c.\u201d or \u201c..\u201d.";
  struct Case {
    std::string name;
    std::optional<std::string> refused;
  };
  const Case cases[] = {
      {"-v", hyphen},    {"--", hyphen},  {"-/", hyphen},      {"a/b", path},
      {"/", path},       {".", path},     {"..", path},        {"a-b", std::nullopt},
      {"...", std::nullopt}, {".hidden", std::nullopt}, {"Deep work", std::nullopt},
  };
  for (const auto& test : cases) EXPECT_EQ(refused_name(test.name), test.refused) << test.name;
}

// ---- Texts ----

TEST(FocusShortcutTexts, LookUpAndStartFailures) {
  EXPECT_EQ(folder_missing("Go", "/h/.config/orvane/shortcuts"),
            "Shortcut \u201cGo\u201d not found: the folder /h/.config/orvane/shortcuts does not "
            "exist.");
  EXPECT_EQ(not_found("Go", "/sc"), "Shortcut \u201cGo\u201d not found in /sc.");
  EXPECT_EQ(leads_outside("Go", "/sc"),
            "Shortcut \u201cGo\u201d leads outside /sc; only files inside it run.");
  EXPECT_EQ(not_executable("Go"), "Shortcut \u201cGo\u201d is not an executable file.");
  // The system's reason is appended as it is, with no full stop added after it.
  EXPECT_EQ(could_not_run("Go", "Exec format error"),
            "Could not run Shortcut \u201cGo\u201d: Exec format error");
  EXPECT_EQ(could_not_wait("Go", "No child processes"),
            "Could not wait for Shortcut \u201cGo\u201d: No child processes");
  EXPECT_EQ(timed_out("Go"), "Shortcut \u201cGo\u201d did not finish within 30 s and was stopped.");
  // A folder is shown as one line whatever it holds.
  EXPECT_EQ(not_found("Go", "/a\nb\xff"), "Shortcut \u201cGo\u201d not found in /a\\nb\\x{ff}.");
}

// Builds a wait status by hand, with the exit code in the second byte and the low byte zero: code
// 3 becomes 0x0300. The mask keeps one byte, as a real exit does.
int exited_with(int code) { return (code & 0xff) << 8; }
// The signal number alone in the low bits means death by that signal, with no core dump flag.
int killed_by(int signal) { return signal; }

TEST(FocusShortcutTexts, AProcessThatEnded) {
  // The layout of a wait status belongs to the platform, so the system's own macros must read the
  // handmade values back correctly. Otherwise the table below would test nothing meaningful, and
  // the assertions stop the test here.
  ASSERT_TRUE(WIFEXITED(exited_with(3)) && WEXITSTATUS(exited_with(3)) == 3);
  ASSERT_TRUE(WIFSIGNALED(killed_by(9)) && WTERMSIG(killed_by(9)) == 9);
  struct Case {
    int status;
    std::string output;
    std::optional<std::string> expected;
  };
  // Exit code 0 gives no text whatever was printed. Otherwise the first output line that is not
  // blank becomes the reason, trimmed: "\n \r\n  Focus mode missing  \r\n" skips two blank lines
  // and yields "Focus mode missing". With no such line, the text falls back to the exit status or
  // the signal number.
  const Case cases[] = {
      {exited_with(0), "warning: ignored\n", std::nullopt},
      {exited_with(0), "", std::nullopt},
      {exited_with(1), "\n \r\n  Focus mode missing  \r\nsecond line\n",
       "Shortcut \u201cGo\u201d failed: Focus mode missing"},
      {exited_with(2), "only line", "Shortcut \u201cGo\u201d failed: only line"},
      {exited_with(2), "", "Shortcut \u201cGo\u201d failed (exit status: 2)."},
      {exited_with(255), " \t\r\n\n", "Shortcut \u201cGo\u201d failed (exit status: 255)."},
      {killed_by(15), "", "Shortcut \u201cGo\u201d failed (signal: 15)."},
      {killed_by(13), "stopped\n", "Shortcut \u201cGo\u201d failed: stopped"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(ended("Go", test.status, test.output), test.expected) << test.output;
  }
}

}  // namespace
}  // namespace orvane::features::shortcuts
