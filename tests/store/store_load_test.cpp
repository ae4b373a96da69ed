// Loading the data folder: which files are read, how each problem becomes an issue, conflict
// copies, the snapshot's settling of an ended timer, and runtime problems.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "contracts/io.hpp"
#include "store/fake_env.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "store/store_fixture_open.hpp"

namespace {

namespace c = orvane::contracts;
namespace s = orvane::store;
using orvane::testing::Call;
using orvane::testing::kEvery;
using orvane::testing::Match;
using orvane::testing::names;
using orvane::testing::read_file;
using orvane::testing::write_file;
using namespace orvane::testing::store_open;

using Issues = std::vector<c::DataIssue>;
using Conflicts = std::vector<c::Conflict>;

// The error of a commit that finds a file different from what was loaded. In the snapshot test it
// appears as a "recovery" issue.
constexpr char kChanged[] = "File changed during mutation; retry to include the phone edit";
constexpr char kNotDownloaded[] =
    "iCloud placeholder is not downloaded; choose Keep Downloaded and retry";
constexpr char kNotRegular[] = "Not a regular file or file exceeds 8 MiB";

// Creates one level only and throws if the name is taken or the parent is missing, so nested
// folders are made from the outside in.
void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) throw std::runtime_error("mkdir " + path);
}

// Names without messages, for a test that is only about the order of the issues.
std::string files_of(const Issues& issues) {
  std::string out;
  for (const auto& issue : issues) out += issue.file + "; ";
  return out;
}

template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  // Reading error() from a result that holds a value is undefined, so success gets a text of its
  // own, which then fails the comparison visibly.
  return result ? std::string("(succeeded)") : result.error();
}

// A snapshot of the folder's starting values, as a load of an empty folder gives them.
c::Snapshot defaults(const c::Preferences& prefs) {
  // What is not set here, such as focus, sleep, logs, conflicts and issues, stays empty. The
  // preferences come from the caller because they depend on how the store was opened.
  c::Snapshot snap;
  snap.settings = c::Settings::defaults();
  snap.spaces = c::SpacesFile::defaults();
  snap.preferences = prefs;
  return snap;
}

// The ledger after an ended focus timer of `minutes` from `start` was credited at kNow.
void expect_credited(const c::FocusData& focus, std::int64_t start, std::uint32_t minutes,
                     const std::optional<std::string>& task = std::nullopt) {
  EXPECT_FALSE(focus.state.has_value());
  ASSERT_TRUE(focus.sessions.has_value());
  // A session is keyed by its start in milliseconds, written as text. The ASSERTs guard the at()
  // calls below, but they end only this helper and not the calling test.
  ASSERT_TRUE(focus.sessions->contains(std::to_string(start)));
  const c::FocusSession& session = focus.sessions->at(std::to_string(start));
  EXPECT_EQ(session.type, "focus");
  EXPECT_EQ(session.minutes, minutes);
  EXPECT_EQ(session.credited_minutes, minutes);
  EXPECT_EQ(session.end, start + minutes * kMinute);
  // The date is the local one. At kNow it is already the 14th in UTC, so a credit dated in UTC
  // would fail here.
  EXPECT_EQ(session.date, kToday);
  EXPECT_EQ(session.task, task);
  ASSERT_TRUE(focus.days.contains(kToday));
  // The day's total equals one timer only if nothing else was credited that day, so callers must
  // use a ledger without other sessions for kToday.
  EXPECT_EQ(focus.days.at(kToday).minutes, minutes);
}

// ---- Loading -------------------------------------------------------------------------------

TEST(StoreLoad, AnEmptyFolderGivesTheStartingValuesAndWritesNothing) {
  Home home;
  make_folder(home.dir / "share");
  make_folder(home.dir / "share/app");
  make_folder(home.dir / "phone");
  // The preferences file is in place before the store opens and names an empty folder. The store
  // then uses that folder as it is, and the last check shows that no starter files were put there.
  write_file(home.prefs, R"({"dataFolder":")" + home.dir / "phone" +
                             R"(","realData":true,"launchAtLogin":false,"hideDock":false,)"
                             R"("globalShortcut":""})");
  auto store = home.open();
  const c::Snapshot expected = defaults(store->preferences().value());

  EXPECT_EQ(store->inspect(), expected);
  // With no timer to settle, the snapshot gives the same result as the inspection.
  EXPECT_EQ(store->snapshot(), expected);
  EXPECT_EQ(names(home.dir / "phone"), std::vector<std::string>{});
}

TEST(StoreLoad, EachFileCheckFailureIsAnIssueUnderTheFileName) {
  struct Case {
    const char* file;
    const char* bytes;
    std::optional<std::string> message;  // none: the JSON reader's own text
  };
  // Some rows show which rule applies. A start of 0 and an end of 60,000 cover one minute, while
  // 25 minutes need 1,500,000, so the timestamps are refused. The session with a null task lacks
  // other members too, yet the null is what gets reported. A second value after a complete record
  // makes the file invalid.
  const std::vector<Case> cases = {
      {"sleep-data.json", R"({"wakes":{},"beds":{}})", "Missing required plan"},
      {"sleep-data.json", R"([{},{},null])", "Missing required plan"},
      {"focus-timer.json", R"({"days":{}})", "Missing required state"},
      {"focus-timer.json", R"([null,{}])", "Missing required state"},
      {"focus-timer.json", R"({"state":null,"days":{},"sessions":null})",
       "Optional focus fields cannot be null"},
      {"focus-timer.json", R"({"state":null,"days":{},"baseline":null})",
       "Optional focus fields cannot be null"},
      {"focus-timer.json",
       R"({"state":{"type":"focus","minutes":25,"start":0,"end":1500000,"task":null},"days":{}})",
       "Optional task cannot be null"},
      {"focus-timer.json",
       R"({"state":null,"days":{},"sessions":{"0":{"type":"focus","task":null}}})",
       "Optional task cannot be null"},
      {"focus-timer.json",
       R"({"state":{"type":"focus","minutes":25,"start":0,"end":60000},"days":{}})",
       "Invalid timer timestamps/duration"},
      {"daily-log-Daily_Tasks.json", R"("2026-03-01")",
       "data did not match any variant of untagged enum DailyLogFile"},
      {"orvane-settings.json", R"({"schemaVersion":2})", "Unknown settings schema version"},
      {"orvane-settings.json", R"({"schemaVersion": })", std::nullopt},
      {"orvane-spaces.json", R"({"version":1,"colour":"red"})", std::nullopt},
      {"sleep-data.json", R"({"wakes":{},"beds":{},"plan":null} {})", std::nullopt},
  };
  for (const Case& test : cases) {
    // The argument of value_or is evaluated for every row, including those with a message of their
    // own. Each row's bytes must therefore fail the check, or error() would be read from a
    // success.
    const std::string message =
        test.message.value_or(s::validate_file(test.file, test.bytes).error());
    SCOPED_TRACE(std::string(test.file) + " holding " + test.bytes);
    Home home;
    auto store = home.open_bare();
    home.put(test.file, test.bytes);
    const Tree before = tree_of(home.data);

    auto snap = store->snapshot();
    ASSERT_TRUE(snap.has_value()) << snap.error();

    c::Snapshot expected = defaults(store->preferences().value());
    // The rest of the snapshot must equal the starting values: a file with an issue contributes
    // nothing, not even the members that could be read.
    expected.issues = {{test.file, message}};
    EXPECT_EQ(*snap, expected);
    EXPECT_EQ(tree_of(home.data), before);
  }
}

TEST(StoreLoad, AFolderNamedLikeTheSpacesFileIsAnIssue) {
  Home home;
  auto store = home.open_bare();
  // The name is free because open_bare leaves only the marker in the folder; with an existing file
  // there, mkdir would fail.
  make_folder(home.at("orvane-spaces.json"));

  auto snap = store->inspect();
  ASSERT_TRUE(snap.has_value()) << snap.error();

  EXPECT_EQ(snap->issues, (Issues{{"orvane-spaces.json", kNotRegular}}));
  EXPECT_EQ(snap->spaces, c::SpacesFile::defaults());
}

TEST(StoreLoad, AFileThatCannotBeOpenedIsAnIssueAndTheRestStillLoads) {
  Home home;
  auto store = home.open_bare();
  home.put("sleep-data.json", R"({"wakes":{"2026-03-12":420},"beds":{},"plan":null})");
  home.put("focus-timer.json", s::encode(c::FocusData{}));
  // The ledger written above is valid, so the injected fault is the only cause of the issue. It
  // lasts for every open, so a second attempt within the load would not hide it.
  home.fake.fail(Match{.call = Call::open, .path = home.at("focus-timer.json"), .times = kEvery},
                 EACCES);

  auto snap = store->snapshot();
  ASSERT_TRUE(snap.has_value()) << snap.error();

  EXPECT_EQ(snap->issues, (Issues{{"focus-timer.json", "Permission denied"}}));
  EXPECT_EQ(snap->sleep.wakes, (c::TextMap<std::uint32_t>{{"2026-03-12", 420}}));
}

TEST(StoreLoad, IssuesComeAsCopiesThenFilesInReadingOrderThenRuntimeProblems) {
  Home home;
  auto store = home.open_bare();
  // Written in an order unlike the expected one; the settings are read first, the rest by name.
  home.put("sleep-data.json", "{}");
  home.put("focus-timer.json", "{}");
  home.put("daily-log-B.json", "1");
  home.put("daily-log-A.json", "1");
  home.put("orvane-settings.json", "[");
  home.put("orvane-spaces 2.json", "[");
  store->report("watcher", "Folder watch stopped");
  store->report("notifications", "Alerts are off");

  auto snap = store->inspect();
  ASSERT_TRUE(snap.has_value()) << snap.error();

  // The broken copy comes first although its name sorts after most of the others. Runtime problems
  // follow their key and not the order of reporting: "notifications" was reported second but
  // stands before "watcher".
  EXPECT_EQ(files_of(snap->issues),
            "orvane-spaces 2.json; orvane-settings.json; daily-log-A.json; daily-log-B.json; "
            "focus-timer.json; sleep-data.json; runtime:notifications; runtime:watcher; ");
}

// Many changed bytes are checked on several threads; the issues and records still come as
// one file after another would give them, and a second load reuses every checked file.
TEST(StoreLoad, ManyChangedBytesGiveTheIssuesAndRecordsOfReadingOneAfterAnother) {
  Home home;
  auto store = home.open_bare();
  // Logs of about 300 KB each, some whole, some broken at their end: 2 MB in all.
  auto big_log = [](bool broken) {
    std::string text = "{";
    for (int day = 1; day <= 28; ++day) {
      for (int month = 1; month <= 12; ++month) {
        char date[16];
        // Days stop at 28, so every date exists in every month. Month and day already differ for
        // each pair, giving 28 * 12 = 336 distinct dates, and the year only varies from 2010 to
        // 2025, as with day 16, which gives 2010.
        std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 10 + day % 16, month, day);
        if (text.size() > 1) text += ",";
        text += std::string("\"") + date + "\":[";
        for (int k = 0; k < 80; ++k) {
          text += (k ? ",\"Task " : "\"Task ") + std::to_string(k) + "\"";
        }
        text += "]";
      }
    }
    // The broken form ends with the wrong bracket, so the error shows only after the whole text
    // has been read.
    return text + (broken ? "]" : "}");
  };
  const std::vector<std::string> ids = {"A", "B", "C", "Daily_Tasks", "E", "F", "G"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The remainder is 1 for the indexes 1 and 4, so B and E are broken. The main log, at index 3,
    // is whole and can be compared below.
    home.put("daily-log-" + ids[i] + ".json", big_log(i % 3 == 1));
  }
  home.put("focus-timer.json", "{}");
  home.put("orvane-settings.json", "[");

  std::string expected;
  // Listed in the order the load must report: the settings first, then the others by name. Threads
  // that finish in another order must not show in the result.
  for (const char* name : {"orvane-settings.json", "daily-log-B.json", "daily-log-E.json",
                           "focus-timer.json"}) {
    const std::string bytes = read_file(home.at(name)).value_or("");
    expected += std::string(name) + ": " + s::validate_file(name, bytes).error() + "; ";
  }
  // The second round loads unchanged files, so results kept from the first round must give the
  // same issues and the same main log.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto snap = store->inspect();
    ASSERT_TRUE(snap.has_value()) << snap.error();
    std::string issues;
    for (const auto& issue : snap->issues) issues += issue.file + ": " + issue.message + "; ";
    EXPECT_EQ(issues, expected);
    // Decoded from the text that was written to the main log, separately from the load. std::get
    // throws if the text were taken for the list form.
    const auto main_log = s::decode<c::DailyLogFile>(big_log(false));
    ASSERT_TRUE(main_log.has_value()) << main_log.error();
    EXPECT_EQ(snap->daily_log, std::get<c::DailyLog>(main_log->form));
  }
}

TEST(StoreLoad, LogsOfOtherIdsAreCheckedButShownNowhere) {
  Home home;
  auto store = home.open_bare();
  home.put("daily-log-Other.json", R"({"2026-03-01":["Old task"]})");
  home.put("daily-log-Broken.json", R"({"2026-02-30":["Old task"]})");

  auto snap = store->inspect();
  ASSERT_TRUE(snap.has_value()) << snap.error();

  // The message is taken from a text with another task but the same impossible date, since the
  // fault lies in the date. The valid log of an unknown id adds no issue.
  EXPECT_EQ(snap->issues,
            (Issues{{"daily-log-Broken.json",
                     s::validate_file("daily-log-Broken.json", R"({"2026-02-30":["x"]})")
                         .error()}}));
  EXPECT_TRUE(snap->daily_log.empty());
  EXPECT_TRUE(snap->space_logs.empty());
}

TEST(StoreLoad, AFolderThatCannotBeListedFailsTheLoad) {
  Home home;
  auto store = home.open_bare();
  home.fake.fail(Match{.call = Call::list, .path = home.data, .times = kEvery}, EACCES);

  // The result is an error and not a snapshot with an issue, because without a listing there is
  // nothing to build a snapshot from.
  EXPECT_EQ(error_of(store->inspect()), "Permission denied");
  EXPECT_EQ(error_of(store->snapshot()), "Permission denied");
}

TEST(StoreLoad, NamesThatAreNotUtf8AreReadUnderTheirOwnBytes) {
  Home home;
  auto store = home.open_bare();
  home.put("daily-log-\xff.json", R"({"2026-03-01":["Old task"]})");
  home.put("sleep-data \xff.json", R"({"wakes":{},"beds":{},"plan":null})");
  const Tree before = tree_of(home.data);

  auto snap = store->snapshot();
  ASSERT_TRUE(snap.has_value()) << snap.error();

  EXPECT_EQ(snap->issues, Issues{});
  // Each byte that is not UTF-8 is shown as U+FFFD. The record it copies is still recognised, and
  // the log with such a name loads without an issue.
  EXPECT_EQ(snap->conflicts, (Conflicts{{"sleep-data \uFFFD.json", "sleep-data.json"}}));
  EXPECT_EQ(tree_of(home.data), before);

  // A broken one is reported under the name it is shown by.
  home.put("daily-log-\xff.json", "[1]");
  snap = store->inspect();
  ASSERT_TRUE(snap.has_value()) << snap.error();
  // The check runs under a plain name, since the message depends on the kind of file and not on
  // the id within its name.
  const std::string message = s::validate_file("daily-log-x.json", "[1]").error();
  EXPECT_EQ(snap->issues, (Issues{{"daily-log-\uFFFD.json", message}}));
}

// ---- Conflict copies -----------------------------------------------------------------------

TEST(StoreLoad, AValidConflictCopyIsListedWithoutAnIssue) {
  Home home;
  auto store = home.open_bare();
  home.put("sleep-data 2.json", R"({"wakes":{},"beds":{},"plan":null})");
  home.put("daily-log-Daily_Tasks (2).json", R"({"2026-03-01":["Read a chapter"]})");

  auto snap = store->inspect();
  ASSERT_TRUE(snap.has_value()) << snap.error();

  Conflicts conflicts = snap->conflicts;
  // Sorted here so that the test does not fix the order in which the store lists conflicts.
  std::sort(conflicts.begin(), conflicts.end(),
            [](const auto& a, const auto& b) { return a.file < b.file; });
  EXPECT_EQ(conflicts,
            (Conflicts{{"daily-log-Daily_Tasks (2).json", "daily-log-Daily_Tasks.json"},
                       {"sleep-data 2.json", "sleep-data.json"}}));
  EXPECT_EQ(snap->issues, Issues{});
  // A copy is never shown as the file it copies.
  EXPECT_TRUE(snap->daily_log.empty());
}

TEST(StoreLoad, ABrokenConflictCopyIsAnIssueUnderItsOwnNameAndStopsSettling) {
  struct Case {
    const char* copy;
    const char* canonical;
    std::function<void(Home&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"sleep-data 2.json", "sleep-data.json",
       [](Home& home) { home.put("sleep-data 2.json", R"({"wakes":{},"beds":{}})"); },
       "Missing required plan"},
      // A copy is checked as the file it copies.
      {"focus-timer (1).json", "focus-timer.json",
       [](Home& home) {
         home.put("focus-timer (1).json", R"({"wakes":{},"beds":{},"plan":null})");
       },
       "Missing required state"},
      {"daily-log-Daily_Tasks 2.json", "daily-log-Daily_Tasks.json",
       [](Home& home) { home.put("daily-log-Daily_Tasks 2.json", "7"); },
       "data did not match any variant of untagged enum DailyLogFile"},
      {"orvane-settings copy.json", "orvane-settings.json",
       [](Home& home) { make_folder(home.at("orvane-settings copy.json")); }, kNotRegular},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.copy);
    Home home;
    auto store = home.open_bare();
    int calls = 0;
    store->observe_focus([&](const s::FocusChange&) { ++calls; });
    // The timer started 30 minutes ago and ran for 25, so it ended five minutes before kNow.
    // Without the broken copy the snapshot would settle it, which makes the checks below
    // meaningful.
    home.put("focus-timer.json", s::encode(running_timer(kNow - 30 * kMinute, 25)));
    test.arrange(home);
    const Tree before = tree_of(home.data);

    auto snap = store->snapshot();
    ASSERT_TRUE(snap.has_value()) << snap.error();

    // A broken copy is still listed as a conflict, next to its issue.
    EXPECT_EQ(snap->conflicts, (Conflicts{{test.copy, test.canonical}}));
    EXPECT_EQ(snap->issues, (Issues{{test.copy, test.message}}));
    EXPECT_TRUE(snap->focus.state.has_value());  // the ended timer is left running
    EXPECT_EQ(tree_of(home.data), before);
    EXPECT_EQ(calls, 0);
  }
}

TEST(StoreLoad, APlaceholderOfACopyThatNeverArrivesIsAnIssueUnderTheCopysName) {
  Home home;
  // Set before the store is opened, since opening is what hands the environment to the store.
  home.fake.env().download_tool = "/bin/true";  // ends well, the file never shows up
  auto store = home.open_bare();
  // The placeholder's name is the real one with a dot in front and ".icloud" behind. Taking both
  // away gives "sleep-data 2.json", the name under which the conflict and the issue appear.
  home.put(".sleep-data 2.json.icloud", "placeholder");

  auto snap = store->inspect();
  ASSERT_TRUE(snap.has_value()) << snap.error();

  EXPECT_EQ(snap->conflicts, (Conflicts{{"sleep-data 2.json", "sleep-data.json"}}));
  EXPECT_EQ(snap->issues, (Issues{{"sleep-data 2.json", kNotDownloaded}}));
  // A child that has ended stays in the process table until its parent waits for it, so each
  // download tool that was started must have been reaped when the load returns.
  for (pid_t tool : home.fake.spawned()) EXPECT_TRUE(home.fake.reaped(tool));
}

TEST(StoreLoad, ACopyAndItsPlaceholderAreOneConflict) {
  Home home;
  auto store = home.open_bare();
  home.put("sleep-data 2.json", R"({"wakes":{},"beds":{},"plan":null})");
  home.put(".sleep-data 2.json.icloud", "placeholder");

  auto snap = store->inspect();
  ASSERT_TRUE(snap.has_value()) << snap.error();

  EXPECT_EQ(snap->conflicts, (Conflicts{{"sleep-data 2.json", "sleep-data.json"}}));
  EXPECT_EQ(snap->issues, Issues{});
  // The copy itself is already in the folder, so its placeholder must not start a download.
  EXPECT_EQ(home.fake.count(Call::spawn), 0);
}

// ---- Daily logs and spaces -----------------------------------------------------------------

TEST(StoreLoad, AListFormLogIsShownAsAMapAndNotRewritten) {
  Home home;
  auto store = home.open_bare();
  // The dates are out of order and one appears twice; the map below holds each once, in order. The
  // list names no tasks, so each date counts as all tasks of the settings, here the defaults
  // because there is no settings file.
  home.put("daily-log-Daily_Tasks.json", R"(["2026-03-02","2026-03-01","2026-03-02"])");
  const Tree before = tree_of(home.data);

  auto snap = store->snapshot();
  ASSERT_TRUE(snap.has_value()) << snap.error();

  const std::vector<std::string> tasks = c::Settings::defaults().habits.tasks;
  EXPECT_EQ(snap->daily_log, (c::DailyLog{{"2026-03-01", tasks}, {"2026-03-02", tasks}}));
  EXPECT_EQ(snap->issues, Issues{});
  EXPECT_EQ(tree_of(home.data), before);
}

// The id also serves as name and title, while the log id is passed separately. The tests can then
// tell whether a log is filed under the space or under its log id.
c::Space space(std::string id, std::string log_id, std::vector<std::string> tasks) {
  c::Space made;
  made.id = id;
  made.name = id;
  made.color = "#336699";
  made.habits.title = id;
  made.habits.log_id = std::move(log_id);
  made.habits.start_date = "2026-01-01";
  made.habits.tasks = std::move(tasks);
  return made;
}

TEST(StoreLoad, EverySpaceHasALogAndAListFormLogTakesThatSpacesTasks) {
  Home home;
  auto store = home.open_bare();
  c::SpacesFile spaces;
  spaces.spaces = {space("work", "Work_Log", {"Email", "Review"}),
                   space("home", "Home_Log", {"Cook"}), space("gym", "Gym_Log", {"Lift"})};
  const std::string spaces_bytes = s::encode(spaces);
  // Makes sure the test's own spaces are valid, so that a failure further down points at the load.
  ASSERT_TRUE(s::validate_file("orvane-spaces.json", spaces_bytes).has_value());
  home.put("orvane-spaces.json", spaces_bytes);
  home.put("daily-log-Work_Log.json", R"(["2026-03-01"])");
  home.put("daily-log-Home_Log.json", R"({"2026-03-02":["Cook"]})");
  home.put("daily-log-Daily_Tasks.json", R"({"2026-03-03":["Take a walk"]})");
  const Tree before = tree_of(home.data);

  auto snap = store->snapshot();
  ASSERT_TRUE(snap.has_value()) << snap.error();

  EXPECT_EQ(snap->issues, Issues{});
  EXPECT_EQ(snap->spaces, spaces);
  EXPECT_EQ(snap->daily_log, (c::DailyLog{{"2026-03-03", {"Take a walk"}}}));
  // Logs are keyed by the space's id, not by its log id. "gym" has no file and still gets an empty
  // log, and the list form of "work" is filled with that space's own tasks, not with those of the
  // settings.
  EXPECT_EQ(snap->space_logs,
            (c::TextMap<c::DailyLog>{{"gym", {}},
                                     {"home", {{"2026-03-02", {"Cook"}}}},
                                     {"work", {{"2026-03-01", {"Email", "Review"}}}}}));
  EXPECT_EQ(tree_of(home.data), before);
}

// ---- The snapshot's settling ---------------------------------------------------------------

TEST(StoreSnapshot, SettlesAnEndedTimerWhileInspectLeavesItRunning) {
  Home home;
  auto store = home.open_bare();
  std::vector<std::string> calls;
  // The observer reads the file at the moment it is called. "committed" is recorded only if the
  // disk already holds the new ledger, so a call made before the write would be seen.
  store->observe_focus([&](const s::FocusChange& change) {
    auto on_disk = s::decode<c::FocusData>(read_file(home.at("focus-timer.json")).value_or(""));
    calls.push_back(std::string(change.before.state ? "running" : "idle") + " -> " +
                    (change.after.state ? "running" : "idle") + ", disk " +
                    (on_disk && *on_disk == change.after ? "committed" : "stale"));
  });
  const std::int64_t start = kNow - 30 * kMinute;
  home.put("focus-timer.json", s::encode(running_timer(start, 25)));
  const Tree before = tree_of(home.data);

  auto inspected = store->inspect();
  ASSERT_TRUE(inspected.has_value()) << inspected.error();
  EXPECT_TRUE(inspected->focus.state.has_value());
  EXPECT_EQ(tree_of(home.data), before);
  EXPECT_TRUE(calls.empty());

  auto snap = store->snapshot();
  ASSERT_TRUE(snap.has_value()) << snap.error();

  EXPECT_EQ(snap->issues, Issues{});
  expect_credited(snap->focus, start, 25);
  // The file must hold exactly the encoded form of the ledger the snapshot returned, so memory and
  // disk agree after settling.
  EXPECT_EQ(read_file(home.at("focus-timer.json")), s::encode(snap->focus));
  EXPECT_EQ(calls, (std::vector<std::string>{"running -> idle, disk committed"}));
  // No task reached a threshold, so no daily log is created.
  Tree after = tree_of(home.data);
  // The ledger is the one entry allowed to change, so it is taken out of both trees. The rest is
  // compared with inode and modification time, so even a rewrite with the same bytes would show.
  after.erase("focus-timer.json");
  Tree unchanged = before;
  unchanged.erase("focus-timer.json");
  EXPECT_EQ(after, unchanged);

  // Settled once: the next snapshot changes nothing and calls nobody.
  const Tree settled = tree_of(home.data);
  // The ledger on disk no longer has a timer, so there is nothing left to settle and the time is
  // not credited twice.
  ASSERT_TRUE(store->snapshot().has_value());
  EXPECT_EQ(tree_of(home.data), settled);
  EXPECT_EQ(calls.size(), 1u);
}

TEST(StoreSnapshot, SettlesATimerAtItsEndButNotAMillisecondBefore) {
  struct Case {
    std::int64_t end;
    bool settled;
  };
  // A timer counts as ended when its end equals the current time; an end one millisecond later
  // leaves it running and the file untouched.
  for (const Case& test : {Case{kNow, true}, Case{kNow + 1, false}}) {
    SCOPED_TRACE(test.end - kNow);
    Home home;
    auto store = home.open_bare();
    // The start is counted back from the end, because a span that does not match the 25 minutes
    // would be refused as invalid.
    const c::FocusData running = running_timer(test.end - 25 * kMinute, 25);
    home.put("focus-timer.json", s::encode(running));

    auto snap = store->snapshot();
    ASSERT_TRUE(snap.has_value()) << snap.error();

    EXPECT_EQ(!snap->focus.state.has_value(), test.settled);
    EXPECT_EQ(read_file(home.at("focus-timer.json")) != s::encode(running), test.settled);
  }
}

TEST(StoreSnapshot, LinksFocusTimeIntoTheMainLogOnceATaskReachesItsThreshold) {
  struct Case {
    std::uint32_t threshold;
    bool linked;
  };
  // The timer credits 25 minutes. A threshold of 25 is reached by equality and ticks the task for
  // today, while 26 is missed by one minute.
  for (const Case& test : {Case{25, true}, Case{26, false}}) {
    SCOPED_TRACE(test.threshold);
    Home home;
    auto store = home.open_bare();
    c::Settings settings = c::Settings::defaults();
    settings.habits.focus_thresholds = {{"Read a chapter", test.threshold}};
    home.put("orvane-settings.json", s::encode(settings));
    const std::string log = R"({"2026-03-12":["Take a walk"]})";
    home.put("daily-log-Daily_Tasks.json", log);
    const std::int64_t start = kNow - 40 * kMinute;
    home.put("focus-timer.json", s::encode(running_timer(start, 25, "Read a chapter")));

    auto snap = store->snapshot();
    ASSERT_TRUE(snap.has_value()) << snap.error();

    EXPECT_EQ(snap->issues, Issues{});
    expect_credited(snap->focus, start, 25, "Read a chapter");
    c::DailyLog expected = {{"2026-03-12", {"Take a walk"}}};
    if (test.linked) expected[kToday] = {"Read a chapter"};
    EXPECT_EQ(snap->daily_log, expected);
    // Without a link the log must keep the very bytes written above. With one it is written again
    // in the store's encoding, and the older day is kept.
    EXPECT_EQ(read_file(home.at("daily-log-Daily_Tasks.json")),
              test.linked ? s::encode(expected) : log);
  }
}

TEST(StoreSnapshot, AFailedSettleIsTheLastIssueAndTheNextSnapshotTriesAgain) {
  struct Case {
    const char* name;
    std::function<void(Home&)> fault;
    const char* message;
    bool other_writer;
  };
  // Both timers have ended by kNow but started at different times, 50 and 30 minutes before it.
  // The session's key then tells which ledger was credited.
  const std::int64_t theirs = kNow - 50 * kMinute;
  const std::vector<Case> cases = {
      {"another writer changes the ledger before the commit",
       [theirs](Home& home) {
         const std::string path = home.at("focus-timer.json");
         // The load opens the file first; the commit's check opens it second.
         home.fake.before(Match{.call = Call::open, .path = path, .nth = 2},
                          [path, theirs](const orvane::testing::Record&) {
                            write_file(path, s::encode(running_timer(theirs, 25)));
                          });
       },
       kChanged, true},
      {"the replace fails",
       [](Home& home) {
         home.fake.fail(Match{.call = Call::rename, .path = home.at("focus-timer.json")}, EIO);
       },
       "Input/output error", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Home home;
    auto store = home.open_bare();
    int calls = 0;
    store->observe_focus([&](const s::FocusChange&) { ++calls; });
    store->report("watcher", "Folder watch stopped");
    const std::int64_t mine = kNow - 30 * kMinute;
    const std::string ours = s::encode(running_timer(mine, 25));
    home.put("focus-timer.json", ours);
    test.fault(home);

    auto snap = store->snapshot();
    ASSERT_TRUE(snap.has_value()) << snap.error();

    // The failure does not fail the snapshot. It is added as an issue under "recovery", after the
    // runtime problem reported above.
    EXPECT_EQ(snap->issues, (Issues{{"runtime:watcher", "Folder watch stopped"},
                                    {"recovery", test.message}}));
    EXPECT_FALSE(snap->focus.state.has_value());  // as far as it got in memory
    // The file on disk is not overwritten: it holds the other writer's ledger in the first case
    // and the original in the second.
    EXPECT_EQ(read_file(home.at("focus-timer.json")),
              test.other_writer ? s::encode(running_timer(theirs, 25)) : ours);
    // Observers hear only of changes that reached the disk, so the failed attempt calls nobody.
    EXPECT_EQ(calls, 0);
    // Exactly these two names may remain, which shows that the failed commit left no temporary
    // file behind.
    EXPECT_EQ(names(home.data),
              (std::vector<std::string>{".orvane-starter", "focus-timer.json"}));

    home.fake.clear();
    snap = store->snapshot();
    ASSERT_TRUE(snap.has_value()) << snap.error();
    EXPECT_EQ(snap->issues, (Issues{{"runtime:watcher", "Folder watch stopped"}}));
    // The retry starts from what is on disk now. After the other writer's change it therefore
    // credits the timer that began 50 minutes ago and not the one first loaded.
    expect_credited(snap->focus, test.other_writer ? theirs : mine, 25);
    EXPECT_EQ(read_file(home.at("focus-timer.json")), s::encode(snap->focus));
    EXPECT_EQ(calls, 1);
  }
}

// ---- Runtime problems ----------------------------------------------------------------------

TEST(StoreReport, RuntimeProblemsComeLastByKeyAndAreClearedWithoutAMessage) {
  Home home;
  auto store = home.open_bare();
  home.put("sleep-data.json", "{}");  // a data issue, listed before them

  store->report("watcher", "Folder watch stopped");
  store->report("notifications", "Alerts are off");
  // A second report under the same key replaces the first, so "watcher" appears once, with the
  // later text.
  store->report("watcher", "Folder watch failed again");
  auto snap = store->inspect();
  ASSERT_TRUE(snap.has_value()) << snap.error();
  EXPECT_EQ(snap->issues, (Issues{{"sleep-data.json", "Missing required plan"},
                                  {"runtime:notifications", "Alerts are off"},
                                  {"runtime:watcher", "Folder watch failed again"}}));

  store->report("watcher", std::nullopt);
  // Clearing a key that was never reported has no effect.
  store->report("never reported", std::nullopt);
  snap = store->snapshot();
  ASSERT_TRUE(snap.has_value()) << snap.error();
  EXPECT_EQ(snap->issues, (Issues{{"sleep-data.json", "Missing required plan"},
                                  {"runtime:notifications", "Alerts are off"}}));
}

TEST(StoreReport, RuntimeProblemsNeverBlockWrites) {
  Home home;
  auto store = home.open_bare();
  store->report("watcher", "Folder watch stopped");
  const std::int64_t start = kNow - 30 * kMinute;
  home.put("focus-timer.json", s::encode(running_timer(start, 25)));

  auto snap = store->snapshot();
  ASSERT_TRUE(snap.has_value()) << snap.error();
  // A data issue would have left the ended timer running. A runtime problem concerns no file, so
  // settling goes ahead and the ledger is written.
  expect_credited(snap->focus, start, 25);
  EXPECT_EQ(read_file(home.at("focus-timer.json")), s::encode(snap->focus));

  c::SetTask tick;
  tick.date = kToday;
  tick.task = "Read a chapter";
  tick.done = true;
  auto changed = store->mutate(tick);
  ASSERT_TRUE(changed.has_value()) << changed.error();
  // The snapshot returned by the mutation still carries the runtime problem, since only a report
  // without a message removes it.
  EXPECT_EQ(changed->snapshot.issues, (Issues{{"runtime:watcher", "Folder watch stopped"}}));
  // The folder had no main log before, so the change creates it with today's entry alone.
  EXPECT_EQ(read_file(home.at("daily-log-Daily_Tasks.json")),
            s::encode(c::DailyLog{{kToday, {"Read a chapter"}}}));
}

}  // namespace
