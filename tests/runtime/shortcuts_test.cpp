// Focus Shortcuts in the shell: a run by name on real executables with every text a user can
// read, the queue on its own thread, the reporter's problem and events, and the observer on a
// real store's focus changes.

#include "runtime/shortcuts.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "contracts/io.hpp"
#include "runtime/shell_fixture.hpp"
#include "support/eventually.hpp"

namespace {

namespace c = orvane::contracts;
namespace r = orvane::runtime;
namespace fs = std::filesystem;
using namespace orvane::testing::shell;
using namespace std::chrono_literals;
using orvane::support::eventually;

constexpr std::int64_t kNoon = 1'773'489'600'000;  // 2026-03-14T12:00:00Z

// The stream is a temporary that ends with its statement, so the bytes are flushed and the file
// closed before the mode is set. A script still open for writing could not be executed (ETXTBSY),
// so a named stream that lives on would break the runs. The mode replaces the old permissions, it
// is not added to them.
void put(const std::string& path, const std::string& bytes, fs::perms mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, mode);
}

// Folds success and error text into one string, so a table row can hold either kind of expected
// result.
std::string outcome(const std::expected<void, std::string>& ran) {
  return ran ? "ok" : ran.error();
}

// ---- One run, every text ----

class RunByName : public ::testing::Test {
 protected:
  // Lays out one entry for each outcome the table in EveryOutcomeAndItsText expects. A new case
  // usually needs both an entry here and a row there.
  RunByName() {
    fs::create_directories(folder + "/sub");
    const auto script = [&](const std::string& name, const std::string& body) {
      put(folder + "/" + name, "#!/bin/sh\n" + body, fs::perms::owner_all);
    };
    // Writes to stderr but exits with 0: output there does not make a run a failure.
    script("ok", "echo 'just a warning' >&2\n");
    script("Deep work", "exit 0\n");
    script("a-b", "exit 0\n");
    // The doubled backslashes leave the escapes for the shell's printf. stderr then holds an empty
    // line, a padded line ending in a carriage return, and "second". The expected text is "Focus
    // mode missing": the first line that is not blank, trimmed at both ends.
    script("fails", "printf '\\n  Focus mode missing \\r\\nsecond\\n' >&2\nexit 1\n");
    script("quiet", "exit 2\n");
    // Only blanks on stderr, so there is no line to quote and the text falls back to the exit
    // status, as it does for "quiet", which prints nothing.
    script("blank", "printf ' \\n\\t\\n' >&2\nexit 3\n");
    // With exec the sleep takes over the shell's process, so stopping the script stops the sleep
    // itself and leaves no child behind.
    script("slow", "exec sleep 60\n");
    put(folder + "/data", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
    // Executable but without an interpreter line, so the kernel refuses it with ENOEXEC, whose
    // text is "Exec format error".
    put(folder + "/no-hash-bang", "exit 0\n", fs::perms::owner_all);
    // A proper script beside the folder: only its place can be the reason for refusing the link to
    // it.
    put(dir / "outside", "#!/bin/sh\n", fs::perms::owner_all);
    // Link targets are relative to the folder that holds the link, so this one is the "outside"
    // file one level up, while "alias" below stays inside and runs.
    fs::create_symlink("../outside", folder + "/escape");
    // Nothing named "gone" is made, so the link exists but leads nowhere and counts as not found.
    fs::create_symlink("gone", folder + "/dangling");
    fs::create_symlink("ok", folder + "/alias");
  }

  // The limit of 20 s is far more than these scripts need, so a slow machine does not turn another
  // outcome into a timeout.
  std::string run(const std::string& name, const r::ShortcutsFolder& in) {
    return outcome(r::run_shortcut(in, name, {.time = 20s}));
  }
  std::string run(const std::string& name) { return run(name, folder); }

  // Must stay above folder: members are initialized in the order of their declaration, and folder
  // is built from this one.
  TempDir dir;
  const std::string folder = dir / "shortcuts";
};

TEST_F(RunByName, EveryOutcomeAndItsText) {
  const std::string f = folder;
  struct Case {
    std::string name, expected;
  };
  // No "sub/x" was made in the fixture, yet the answer is the name rule and not "not found": the
  // name is judged before the file is looked up.
  const std::string path_rule =
      "A Shortcut name cannot contain \u201c/\u201d or be \u201c.\u201d or \u201c..\u201d.";
  const Case cases[] = {
      {"ok", "ok"},
      {"Deep work", "ok"},
      {"a-b", "ok"},
      {"alias", "ok"},
      {"-ok", "A Shortcut name cannot start with \u201c-\u201d."},
      {"sub/x", path_rule},
      {"..", path_rule},
      {"missing", "Shortcut \u201cmissing\u201d not found in " + f + "."},
      {"dangling", "Shortcut \u201cdangling\u201d not found in " + f + "."},
      {"escape", "Shortcut \u201cescape\u201d leads outside " + f + "; only files inside it run."},
      {"sub", "Shortcut \u201csub\u201d is not an executable file."},
      {"data", "Shortcut \u201cdata\u201d is not an executable file."},
      {"no-hash-bang", "Could not run Shortcut \u201cno-hash-bang\u201d: Exec format error"},
      {"fails", "Shortcut \u201cfails\u201d failed: Focus mode missing"},
      {"quiet", "Shortcut \u201cquiet\u201d failed (exit status: 2)."},
      {"blank", "Shortcut \u201cblank\u201d failed (exit status: 3)."},
  };
  for (const auto& test : cases) EXPECT_EQ(run(test.name), test.expected) << test.name;
}

TEST_F(RunByName, TheFolderAsComputed) {
  // Never created, which gives a text of its own: the missing folder is named instead of the
  // missing file.
  const std::string absent = dir / "absent";
  EXPECT_EQ(run("ok", absent),
            "Shortcut \u201cok\u201d not found: the folder " + absent + " does not exist.");
  // Reached through a link: the text names the folder as computed, never resolved.
  fs::create_directory_symlink(folder, dir / "linked");
  const std::string linked = dir / "linked";
  // The folder is itself a link here, and its files still count as inside it.
  EXPECT_EQ(run("ok", linked), "ok");
  EXPECT_EQ(run("missing", linked), "Shortcut \u201cmissing\u201d not found in " + linked + ".");
  // The folder can be an error instead of a path, and that error becomes the outcome word for
  // word.
  const r::ShortcutsFolder none =
      std::unexpected(std::string("Could not find the Shortcuts folder: HOME is not set"));
  EXPECT_EQ(run("ok", none), "Could not find the Shortcuts folder: HOME is not set");
  // A refused name is refused before the folder is needed.
  EXPECT_EQ(run("-x", none), "A Shortcut name cannot start with \u201c-\u201d.");
}

TEST_F(RunByName, StoppedAtTheTimeLimit) {
  // The text says 30 s although this run gets 300 ms: the wording does not follow the limit passed
  // in, and the short limit only keeps the test quick.
  EXPECT_EQ(outcome(r::run_shortcut(folder, "slow", {.time = 300ms})),
            "Shortcut \u201cslow\u201d did not finish within 30 s and was stopped.");
}

// ---- The queue ----

// A runner that records each run and holds it until released.
class Runs {
 public:
  std::expected<void, std::string> run(const std::string& name) {
    // Linux thread names take at most 16 bytes with the closing null, so this buffer holds any of
    // them.
    char thread[16] = {};
    ::pthread_getname_np(::pthread_self(), thread, sizeof thread);
    std::unique_lock lock(mutex_);
    started_.push_back(name);
    threads_.push_back(thread);
    // Counts this run in before comparing, so two runs that overlap even briefly leave a 2 here
    // for good.
    max_running_ = std::max(max_running_, ++running_);
    changed_.notify_all();
    // The wait gives up the mutex, so a second run could get in and be counted if the queue
    // allowed it. A run goes on once the released total covers all runs started so far: after
    // release(3) the first three pass and a fourth would wait.
    changed_.wait(lock, [&] { return released_ >= started_.size(); });
    --running_;
    // A name that starts with "bad" makes the run fail, which lets a test choose failures by name.
    if (name.starts_with("bad")) return std::unexpected("no " + name);
    return {};
  }
  // The count is a total since the start, not an addition. It may be set before any run begins,
  // and then those runs do not wait at all.
  void release(std::size_t count) {
    std::lock_guard lock(mutex_);
    released_ = count;
    changed_.notify_all();
  }
  // True as soon as that many runs have begun, even if they are still held; false when kPatience
  // runs out.
  bool wait_started(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return started_.size() >= count; });
  }
  // Returns a copy made under the lock, because the queue's thread may be adding to the list at
  // the same time.
  std::vector<std::string> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::vector<std::string> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  int max_running() {
    std::lock_guard lock(mutex_);
    return max_running_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  std::vector<std::string> threads_;
  std::size_t released_ = 0;
  int running_ = 0;
  int max_running_ = 0;
};

// Results as the callbacks saw them.
class Results {
 public:
  // The callback keeps a plain pointer to this object and is called from the queue's thread, so
  // the object must outlive the calls.
  std::shared_ptr<const r::ShortcutDone> callback() {
    return std::make_shared<const r::ShortcutDone>([this](std::optional<std::string> error) {
      std::lock_guard lock(mutex_);
      seen_.push_back(error.value_or("ok"));
    });
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST(ShortcutQueue, OneAtATimeInArrivalOrderOnItsOwnThread) {
  Runs runs;
  Results results;
  {
    // The inner scope ends the queue before the final lists are compared, while runs and results
    // outlive it.
    r::ShortcutQueue queue([&](const std::string& name) { return runs.run(name); });
    const auto done = results.callback();
    queue.enqueue("first", done);
    queue.enqueue("bad second", done);
    queue.enqueue("third", done);
    ASSERT_TRUE(runs.wait_started(1));
    // The later jobs wait while the first runs.
    std::this_thread::sleep_for(50ms);
    // Nothing has been released, so the first run is still held; a queue that ran jobs side by
    // side would have started the others during the sleep.
    EXPECT_EQ(runs.started(), std::vector<std::string>{"first"});
    runs.release(3);
    // A result arrives after its run has returned, on another thread, so the test polls for it.
    ASSERT_TRUE(eventually([&] { return results.seen().size() == 3; }));
  }
  EXPECT_EQ(runs.started(), (std::vector<std::string>{"first", "bad second", "third"}));
  // A failure is reported and the queue goes on.
  EXPECT_EQ(results.seen(), (std::vector<std::string>{"ok", "no bad second", "ok"}));
  EXPECT_EQ(runs.max_running(), 1);
  EXPECT_EQ(runs.threads(), std::vector<std::string>(3, r::kShortcutThread));
}

TEST(ShortcutQueue, AnEnqueueNeverWaitsForARun) {
  Runs runs;
  Results results;
  r::ShortcutQueue queue([&](const std::string& name) { return runs.run(name); });
  // No run is released until all five calls have returned, so an enqueue that waited for its job
  // would hang here.
  for (int i = 0; i < 5; ++i) queue.enqueue("job " + std::to_string(i), results.callback());
  ASSERT_TRUE(runs.wait_started(1));
  EXPECT_TRUE(results.seen().empty());
  runs.release(5);
  EXPECT_TRUE(eventually([&] { return results.seen().size() == 5; }));
}

// ---- The reporter ----

TEST(ShortcutReporter, AFailureIsListedAndASuccessClearsIt) {
  Shell shell(kNoon);
  const auto report = r::shortcut_reporter(shell.app(), shell.store);
  const std::string text = "Shortcut \u201cGo\u201d failed: Focus mode missing";

  (*report)(text);
  EXPECT_EQ(shell.problems(), (std::map<std::string, std::string>{{"shortcuts", text}}));
  // The error event comes before the change event. The next take shows only what came after this
  // one.
  EXPECT_EQ(shell.events.take(),
            (std::vector<Emitted>{
                {"orvane://error", c::write_compact(c::DataIssue{"shortcuts", text})},
                {"orvane://changed", std::nullopt}}));

  (*report)(std::nullopt);
  EXPECT_TRUE(shell.problems().empty());
  EXPECT_EQ(shell.events.take(), (std::vector<Emitted>{{"orvane://changed", std::nullopt}}));
  // Neither wakes the loop.
  EXPECT_EQ(shell.drain_signals(), 0u);

  // Once the store is gone there is nothing to tell.
  shell.store.reset();
  (*report)(text);
  // The report object is still alive here, so it must not keep the store alive itself.
  EXPECT_TRUE(shell.events.take().empty());
}

// ---- The observer on a real store ----

c::Operation timer(std::string type, std::uint32_t minutes) {
  return c::StartTimer{std::move(type), minutes, std::nullopt, std::nullopt};
}

TEST(ShortcutObserver, FocusStartsAndEndsQueueTheirNames) {
  Shell shell(kNoon);
  shell.set_features([](c::Features& f) {
    // The blanks around the name are dropped before it is queued: the run is expected as "Go".
    f.focus_shortcuts.on_start = "  Go ";
    f.focus_shortcuts.on_end = "Done";
  });
  Runs runs;
  // Released ahead of time, so no run in this test is held.
  runs.release(100);
  Results results;
  auto queue = std::make_shared<r::ShortcutQueue>(
      [&](const std::string& name) { return runs.run(name); });
  shell.store->observe_focus(r::shortcut_observer(queue, results.callback()));

  ASSERT_TRUE(shell.store->mutate(timer("focus", 25)));
  ASSERT_TRUE(runs.wait_started(1));
  shell.clock.now += 60'000;
  ASSERT_TRUE(shell.store->mutate(c::StopTimer{}));
  ASSERT_TRUE(runs.wait_started(2));
  // A break is no focus session.
  shell.clock.now += 60'000;
  // Neither the start nor the end of the break adds a name to the list expected below.
  ASSERT_TRUE(shell.store->mutate(timer("break", 5)));
  shell.clock.now += 60'000;
  ASSERT_TRUE(shell.store->mutate(c::StopTimer{}));
  // With the focus module off nothing runs.
  shell.set_features([](c::Features& f) { f.focus = false; });
  shell.clock.now += 60'000;
  ASSERT_TRUE(shell.store->mutate(timer("focus", 25)));
  // The module is on again only before the stop. The start queued nothing but the end still queues
  // "Done", so the switch counts at the moment of each change and is not remembered from the
  // start.
  shell.set_features([](c::Features& f) { f.focus = true; });
  shell.clock.now += 60'000;
  ASSERT_TRUE(shell.store->mutate(c::StopTimer{}));
  ASSERT_TRUE(runs.wait_started(3));

  // Go and Done come from the first session; the second Done is the end of the session that
  // started with the module off.
  EXPECT_EQ(runs.started(), (std::vector<std::string>{"Go", "Done", "Done"}));
  EXPECT_TRUE(eventually([&] { return results.seen().size() == 3; }));
}

}  // namespace
