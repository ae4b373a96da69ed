// A data folder that fights back: truncated and malformed files, files too big, named pipes,
// folders and links under managed names, files the store may not read, names that are not
// UTF-8. Each gives its issue (or loads), and nothing hangs, crashes or writes: every entry's
// name, kind, mode, inode and bytes are the same afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "contracts/io.hpp"
#include "focus/focus.hpp"
#include "store/fake_env.hpp"
#include "store/files.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "store/store_fixture_conflicts.hpp"

namespace {

namespace store = orvane::store;
namespace contracts = orvane::contracts;
using contracts::DataIssue;
using orvane::conflicts_testing::kMinute;
using orvane::conflicts_testing::kNow;
using orvane::conflicts_testing::StoreFolder;
using orvane::conflicts_testing::tree;
using orvane::testing::Call;
using orvane::testing::FakeEnv;
using orvane::testing::kEvery;
using orvane::testing::Match;
using orvane::testing::status_of;

using Issues = std::vector<DataIssue>;

// The store's reply to a mutation when its load found data issues. The tests compare it as a
// whole, so any other refusal, such as a failed write, does not pass for it.
constexpr char kRefusedWrite[] =
    "Fix data errors before writing; original files have been preserved";
// One message covers three cases here: a regular file over the limit, a named pipe and a folder.
// The tests below therefore expect the same text for all of them.
constexpr char kTooBig[] = "Not a regular file or file exceeds 8 MiB";
constexpr char kMainLog[] = "daily-log-Daily_Tasks.json";

// Issues as one readable text, so that a failure shows them.
std::string text(const Issues& issues) {
  // An empty list gives an empty text, which is how a load without issues is asserted. Order
  // matters too: the same issues in another order give another text.
  std::string out;
  for (const DataIssue& issue : issues) out += "{" + issue.file + ": " + issue.message + "} ";
  return out;
}

// Calls through the seam that change the disk.
int disk_changes(const FakeEnv& fake) {
  // The counts run from the start of the fake, so a caller takes the number before and after and
  // compares the two. They also catch a change that leaves no trace in the folder, such as a
  // temporary file written and then unlinked.
  return fake.count(Call::write) + fake.count(Call::rename) + fake.count(Call::unlink) +
         fake.count(Call::mkdir);
}

// A change that would add an entry to the main log if it were accepted. The refused cases use it
// to try to write, and the last test uses it to show which single file an accepted change touches.
contracts::Operation tick() {
  return contracts::SetTask{
      .date = "2026-01-01", .task = "First habit", .done = true, .space = std::nullopt};
}

// Runs `call`; with `unblock` (a folder that could block a reader) on another thread, where a
// call still blocked after ten seconds fails the test and `unblock` is given the chance to free
// it so the test can end.
template <class F>
auto at_once(F call, const std::function<void()>& unblock) {
  if (!unblock) return call();
  // The async policy is needed: a deferred call would run only inside get(), on this thread, and
  // the timed wait could never catch it blocking.
  auto future = std::async(std::launch::async, std::move(call));
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the store blocked";
    unblock();
  }
  // get() also waits for the thread to end. The calls passed in hold references to the caller's
  // locals, so returning earlier would leave them dangling.
  return future.get();
}

// The three ways the folder is loaded, each expected to report `issues` and to write nothing.
// A folder without issues is only inspected: the snapshot and the mutation may write it.
void expect_issues_and_no_write(store::Store& data, const FakeEnv& fake, const std::string& folder,
                                const Issues& issues, const std::function<void()>& unblock = {}) {
  // Both marks are taken after the caller has put its hostile file in place, so only what the
  // store does from here on counts. The tree shows the end state and the counter shows changes
  // undone in between.
  const auto before = tree(folder);
  const int changes = disk_changes(fake);

  auto inspected = at_once([&] { return data.inspect(); }, unblock);
  ASSERT_TRUE(inspected.has_value()) << inspected.error();
  EXPECT_EQ(text(inspected->issues), text(issues)) << "inspect";
  if (!issues.empty()) {
    auto snapshot = at_once([&] { return data.snapshot(); }, unblock);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(text(snapshot->issues), text(issues)) << "snapshot";
    auto mutated = at_once([&] { return data.mutate(tick()); }, unblock);
    // On success the text "written" takes the place of the error, so an accepted mutation fails
    // the comparison with readable output instead of reading an error that is not there.
    EXPECT_EQ(mutated.has_value() ? "written" : mutated.error(), kRefusedWrite);
  }
  EXPECT_EQ(disk_changes(fake), changes);
  EXPECT_EQ(tree(folder), before);
}

// The tests spoil the fixture's folder and load it through the fixture's store, which is already
// open. Only truncate_each opens further stores, one for each cut.
class HostileFolder : public StoreFolder {
 protected:
  void expect_refused(const Issues& issues, const std::function<void()>& unblock = {}) {
    expect_issues_and_no_write(*data, fake, folder, issues, unblock);
  }

  // A folder using every kind of record and member: unicode names, subtasks, a space with a
  // list-form log, focus links, a legacy baseline, a plan, and a timer that ended long ago (so
  // a load that settled would write).
  void write_rich_folder() {
    auto settings = record<contracts::Settings>("orvane-settings.json");
    settings.habits.tasks = {"First habit", "L\u00e4sa en bok", "Walk"};
    settings.habits.archived_tasks = {"Old \u2603"};
    settings.habits.day_complete_min = 2;
    settings.habits.focus_thresholds = {{"Walk", 20}};
    settings.countdown.title = "Trip \u2708";
    put("orvane-settings.json", store::encode(settings));

    contracts::SpacesFile spaces;
    spaces.main.subtasks = {{"First habit", {"Page one", "Page two"}}};
    contracts::Space work;
    work.id = "work";
    work.name = "Work";
    work.color = "#ff9f43";
    // The log id of this space is "Work", which is what ties it to daily-log-Work.json, written at
    // the end of this function.
    work.habits = {"Work", "Work", "2025-01-01", "", {"Write", "Review"}, {"Old"}, 1};
    work.subtasks = {{"Write", {"Draft"}}};
    spaces.spaces.push_back(work);
    // The start time in milliseconds, as text, is the key of a session. The same key is used for
    // the focus link here and for the first session below, so the link points at a session that
    // exists.
    const std::int64_t linked = kNow - 300 * kMinute;
    spaces.focus = {{std::to_string(linked), {"work", "Write"}}};
    put("orvane-spaces.json", store::encode(spaces));

    contracts::FocusData focus;
    // Despite its name this is the timer's start. With 25 minutes it ran out 35 minutes before
    // kNow, so a snapshot would find something to settle while an inspection must leave it.
    const std::int64_t ended = kNow - 60 * kMinute;
    focus.state = contracts::TimerState{"focus", 25, ended, ended + 25 * kMinute, "Walk"};
    focus.baseline = contracts::TextMap<contracts::FocusDay>{{"2025-11-01", {1, 25}}};
    // The three sessions differ in kind: one credited in full, one planned for 50 minutes but
    // credited 30 (from 200 to 170 minutes before kNow), and a break credited nothing.
    focus.sessions = contracts::TextMap<contracts::FocusSession>{
        {std::to_string(linked),
         {"focus", 25, 25, linked + 25 * kMinute, "2025-12-31", std::nullopt}},
        {std::to_string(kNow - 200 * kMinute),
         {"focus", 50, 30, kNow - 170 * kMinute, "2025-12-31", "L\u00e4sa en bok"}},
        {std::to_string(kNow - 100 * kMinute),
         {"break", 5, 0, kNow - 95 * kMinute, "2025-12-31", std::nullopt}}};
    ASSERT_TRUE(orvane::focus::normalize(focus, 25).has_value());
    put("focus-timer.json", store::encode(focus));

    contracts::SleepData sleep;
    sleep.wakes = {{"2025-12-30", 420}, {"2025-12-31", 435}};
    sleep.beds = {{"2025-12-30", 1380}};
    sleep.plan = contracts::SleepPlan{"2025-12-01", 420, 1350};
    put("sleep-data.json", store::encode(sleep));

    // The first entry joins a task and its subtask with U+203A, matching the subtask "Page one"
    // given to "First habit" in the spaces file.
    put(kMainLog, store::encode(contracts::DailyLog{
                      {"2025-12-30", {"First habit \u203a Page one", "Walk"}},
                      {"2025-12-31", {"L\u00e4sa en bok"}}}));
    // Written as literal text because this is the list form: dates without tasks, unlike the map
    // from date to tasks in the main log.
    put("daily-log-Work.json", R"(["2025-12-30","2025-12-31"])");
  }

  // Every shorter prefix of each file, one file at a time, each seen by a store of its own.
  void truncate_each(const std::vector<std::string>& files) {
    for (const std::string& name : files) {
      const std::string whole = get(name).value();
      // The whole file has to be valid first; otherwise the issues of its cuts would say nothing
      // about truncation.
      ASSERT_TRUE(store::validate_file(name, whole).has_value()) << name;
      // Sizes run from 0, an empty file, to one byte less than the whole. A file of 300 bytes thus
      // gives 300 cases.
      for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(name + " cut to " + std::to_string(size) + " bytes");
        const std::string cut = whole.substr(0, size);
        put(name, cut);
        // The expected result comes from checking the same bytes directly, since a cut may still
        // be valid, for instance when only trailing blanks are lost. Such a cut expects no issue
        // and is then only inspected.
        const auto checked = store::validate_file(name, cut);
        const Issues issues = checked ? Issues{} : Issues{{name, checked.error()}};
        // A new environment and store for each cut, because a store may reuse the result of a file
        // it has already checked.
        FakeEnv own;
        auto opened = store::Store::open(folder, std::nullopt, own.env());
        ASSERT_TRUE(opened.has_value()) << opened.error();
        ASSERT_NO_FATAL_FAILURE(expect_issues_and_no_write(**opened, own, folder, issues));
        // The macro above returns only on fatal failures. This line also stops after a failed
        // EXPECT, which would otherwise let the loop go on.
        if (HasFailure()) return;  // one case tells; thousands would drown it
      }
      // Restored before the next file is cut, so that each case has at most one broken file in the
      // folder.
      put(name, whole);
    }
  }
};

TEST_F(HostileFolder, EveryTruncationOfAStarterFileIsReportedAndWritesNothing) {
  truncate_each({"orvane-settings.json", "focus-timer.json", "sleep-data.json", kMainLog});
}

TEST_F(HostileFolder, EveryTruncationOfARichFileIsReportedAndWritesNothing) {
  // An ASSERT inside a helper ends only the helper. Without this wrapper the test would carry on
  // with a half-written folder.
  ASSERT_NO_FATAL_FAILURE(write_rich_folder());
  // Whole, the rich folder loads clean; the snapshot would settle its ended timer.
  auto whole = data->inspect();
  ASSERT_TRUE(whole.has_value()) << whole.error();
  ASSERT_EQ(text(whole->issues), "");
  ASSERT_TRUE(whole->focus.state.has_value());
  truncate_each({"orvane-settings.json", "orvane-spaces.json", "focus-timer.json",
                 "sleep-data.json", kMainLog, "daily-log-Work.json"});
}

TEST_F(HostileFolder, MalformedFilesAreReportedWithTheirMessageAndWriteNothing) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;  // empty: the JSON reader's own text
  };
  // The list form of a record does not get round the check for required members. The settings rows
  // hold a second document, a byte order mark, and a zero byte inside the text; that one needs its
  // length, 20, because a plain literal would end at the zero. The spaces rows nest 200,000 deep,
  // which could exhaust the stack of a recursive reader, and give a number beyond the range of a
  // double. The log rows hold a byte that is never valid in UTF-8 and a day that does not exist.
  const std::vector<Case> cases = {
      {"sleep-data.json", R"({"wakes":{},"beds":{}})", "Missing required plan"},
      {"sleep-data.json", R"(["wakes"])", "Missing required plan"},
      {"focus-timer.json", R"({"days":{}})", "Missing required state"},
      {"focus-timer.json", R"({"state":null,"days":{},"sessions":null})",
       "Optional focus fields cannot be null"},
      {"focus-timer.json", R"({"state":null,"days":{},"baseline":null})",
       "Optional focus fields cannot be null"},
      {"focus-timer.json",
       R"({"state":{"type":"focus","minutes":25,"start":0,"end":1500000,"task":null},"days":{}})",
       "Optional task cannot be null"},
      {"focus-timer.json", "[null,{}]", "Missing required state"},
      {"orvane-settings.json", "{} {}", ""},
      {"orvane-settings.json", "\xEF\xBB\xBF{}", ""},
      {"orvane-settings.json", std::string("{\"schemaVersion\":1\0}", 20), ""},
      {"orvane-spaces.json", std::string(200'000, '['), ""},
      {"orvane-spaces.json", R"({"version":1e999})", ""},
      {kMainLog, "{\"2026-01-01\":[\"\xFF\"]}", ""},
      {kMainLog, R"({"2026-02-30":[]})", ""},
      {"daily-log-Other.json", "null", ""},
      {"daily-log-Other.json", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " holding " + c.bytes.substr(0, 60));
    // An empty text stands for a file that was not there. After the case such a name is removed
    // again, while an existing file gets its old bytes back.
    const std::string whole = get(c.name).value_or("");
    put(c.name, c.bytes);
    const auto checked = store::validate_file(c.name, c.bytes);
    ASSERT_FALSE(checked.has_value());
    EXPECT_FALSE(checked.error().empty());
    if (!c.message.empty()) {
      EXPECT_EQ(checked.error(), c.message);
    }
    expect_refused({{c.name, checked.error()}});
    if (whole.empty())
      std::remove(path(c.name).c_str());
    else
      put(c.name, whole);
  }
}

TEST_F(HostileFolder, AFileAbove8MiBIsRefusedAndOneOfExactly8MiBLoads) {
  constexpr std::size_t kLimit = 8 * 1024 * 1024;
  // A daily log padded with blanks: valid JSON of any size.
  std::string padded = "{}";
  // Blanks after the closing brace are legal JSON, so the text stays valid at 8,388,608 bytes and
  // size is the only thing under test. The next step adds one byte, for 8,388,609.
  padded.resize(kLimit, ' ');
  put("daily-log-Big.json", padded);
  expect_refused({});

  padded += ' ';
  // The limit holds for an ordinary log, for a file every load needs and for a conflict copy. For
  // the log, `whole` is the text of exactly 8 MiB, which is put back and must stay free of issues
  // in the later rounds.
  for (const std::string name : {"daily-log-Big.json", "focus-timer.json", "sleep-data 2.json"}) {
    SCOPED_TRACE(name);
    const std::string whole = get(name).value_or("");
    put(name, padded);
    expect_refused({{name, kTooBig}});
    std::remove(path(name).c_str());
    if (!whole.empty()) put(name, whole);
  }
}

TEST_F(HostileFolder, ANamedPipeOrAFolderUnderAManagedNameIsRefusedAtOnce) {
  struct Case {
    std::string name;
    bool pipe;
  };
  const std::vector<Case> cases = {
      {"focus-timer.json", true},
      {"sleep-data 2.json", true},
      {"daily-log-Other.json", true},
      {"orvane-spaces.json", false},
      {"orvane-settings.json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string at = path(c.name);
    const std::string whole = get(c.name).value_or("");
    std::remove(at.c_str());
    ASSERT_EQ(c.pipe ? ::mkfifo(at.c_str(), 0644) : ::mkdir(at.c_str(), 0755), 0);
    // A store that opened the pipe for reading would wait for a writer; give it one.
    auto unblock = [&] {
      // On Linux, opening a pipe for both reading and writing does not wait for another end. It
      // supplies the writer a blocked reader waits for, and closing it lets that reader see the
      // end of the data. For a folder the open fails and nothing happens.
      const int fd = ::open(at.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    };
    expect_refused({{c.name, kTooBig}}, unblock);
    ::rmdir(at.c_str());
    std::remove(at.c_str());
    if (!whole.empty()) put(c.name, whole);
  }
}

TEST_F(HostileFolder, ALinkUnderAManagedOrCopyNameIsNeverFollowed) {
  const std::string outside = dir / "outside.json";
  const std::string focus = get("focus-timer.json").value();
  // The link's target is a valid ledger. If the store followed the link named focus-timer.json,
  // the load would succeed without an issue and the test would notice.
  orvane::testing::write_file(outside, focus);
  for (const std::string name : {"focus-timer.json", "daily-log-Other.json", "sleep-data 2.json"}) {
    // The second target does not exist. A dangling link must give the same issue and not pass for
    // a missing file, which would load as starting values.
    for (const std::string& target : {outside, dir / "missing.json"}) {
      SCOPED_TRACE(name + " -> " + target);
      const std::string at = path(name);
      const std::string whole = get(name).value_or("");
      std::remove(at.c_str());
      ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0);
      expect_refused({{name, "Symlinks are not allowed"}});
      if (name == "sleep-data 2.json") {
        // Its resolution reads it too, so the link is neither followed nor removed.
        auto result = data->resolve_conflict(name, "discard");
        EXPECT_EQ(result.has_value() ? "resolved" : result.error(), "Symlinks are not allowed");
        EXPECT_TRUE(S_ISLNK(status_of(at).st_mode));
      }
      std::remove(at.c_str());
      if (!whole.empty()) put(name, whole);
    }
  }
  // The tree comparison covers only the data folder, so the target outside it is checked here.
  EXPECT_EQ(orvane::testing::read_file(outside), focus);
}

TEST_F(HostileFolder, AFileTheStoreMayNotReadIsReportedAndTheOthersLoad) {
  auto settings = record<contracts::Settings>("orvane-settings.json");
  settings.habits.tasks = {"First habit", "Second"};
  put("orvane-settings.json", store::encode(settings));
  put("sleep-data 2.json", R"({"wakes":{},"beds":{},"plan":null})");
  const std::string denied = store::system_text(EACCES);
  struct Case {
    std::string name;
    Call call;
    Issues issues;
  };
  // A refusal may come when the file is looked up or when it is opened, and both must give the
  // same issue. The fault is injected, so the result does not depend on the account: root can read
  // a file whatever its permission bits say.
  const std::vector<Case> cases = {
      {"sleep-data.json", Call::open, {{"sleep-data.json", denied}}},
      {"sleep-data.json", Call::lstat, {{"sleep-data.json", denied}}},
      {"focus-timer.json", Call::open, {{"focus-timer.json", denied}}},
      {"sleep-data 2.json", Call::open, {{"sleep-data 2.json", denied}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.call == Call::open ? " on open" : " on lstat"));
    // The fault has to last, because each case loads the folder four times: three times in
    // expect_refused and once more below.
    fake.fail({.call = c.call, .path = path(c.name), .times = kEvery}, EACCES);
    expect_refused(c.issues);
    auto loaded = data->inspect();
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->settings.habits.tasks, settings.habits.tasks);
    fake.clear();
  }
}

TEST_F(HostileFolder, AFolderThatCannotBeListedFailsEveryLoadAndWritesNothing) {
  // Without a listing the store cannot tell which files exist, so the load as a whole fails. That
  // differs from an unreadable file, which becomes an issue while the rest loads.
  fake.fail({.call = Call::list, .path = folder, .times = kEvery}, EACCES);
  const auto before = tree(folder);
  const int changes = disk_changes(fake);
  const std::string denied = store::system_text(EACCES);
  auto inspected = data->inspect();
  EXPECT_EQ(inspected.has_value() ? "loaded" : inspected.error(), denied);
  auto snapshot = data->snapshot();
  EXPECT_EQ(snapshot.has_value() ? "loaded" : snapshot.error(), denied);
  auto mutated = data->mutate(tick());
  EXPECT_EQ(mutated.has_value() ? "written" : mutated.error(), denied);
  // Resolving a copy depends on the listing as well, so it gives the same error as the loads.
  auto resolved = data->resolve_conflict("sleep-data 2.json", "discard");
  EXPECT_EQ(resolved.has_value() ? "resolved" : resolved.error(), denied);
  EXPECT_EQ(disk_changes(fake), changes);
  EXPECT_EQ(tree(folder), before);
}

TEST_F(HostileFolder, NamesThatAreNotUtf8AreReadUnderTheirOwnBytesAndNeverWritten) {
  const std::string valid_log = "daily-log-\xFF.json";
  const std::string broken_log = "daily-log-\xFE\xFD.json";
  // The byte C3 opens a two-byte sequence, but "(" cannot continue it. Only C3 is replaced when
  // the name is shown and the bracket stays, as the expected conflict below spells out.
  const std::string copy = "sleep-data \xC3(.json";
  put(valid_log, R"({"2025-12-31":["First habit"]})");
  put(broken_log, R"({"2025-12-31":)");
  put(copy, R"({"wakes":{"2025-12-31":400},"beds":{},"plan":null})");
  put("\xFF\xFE", "unrelated");

  const auto broken = store::validate_file(broken_log, R"({"2025-12-31":)");
  ASSERT_FALSE(broken.has_value());
  // The broken log is the only issue. Its two bad bytes become two replacement characters, while
  // the valid log, the valid copy and the unrelated file add nothing.
  expect_refused({{"daily-log-\uFFFD\uFFFD.json", broken.error()}});
  auto loaded = data->inspect();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->conflicts,
            (std::vector<contracts::Conflict>{{"sleep-data \uFFFD(.json", "sleep-data.json"}}));

  // With the broken one gone the folder is writable, and only the main log is written.
  std::remove(path(broken_log).c_str());
  const auto before = tree(folder);
  auto written = data->mutate(tick());
  // The copy is still in the folder here: a valid conflict copy does not stop a mutation, only
  // issues do.
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(written->snapshot.daily_log.at("2026-01-01"), std::vector<std::string>{"First habit"});
  auto after = tree(folder);
  // The loop below compares by position, so both trees need the same number of entries. The main
  // log already exists as a starter file, hence the change adds no name.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i].path == kMainLog) continue;
    EXPECT_EQ(after[i], before[i]);
  }
}

}  // namespace
