// The inotify folder watch on a real temporary folder: what it reports, in which order, and
// how it ends.

#include "platform/linux/watcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/temp_dir.hpp"

namespace {

namespace p = orvane::platform;
namespace fs = std::filesystem;
using orvane::platform::testing::TempDir;
using Kind = p::WatchEvent::Kind;

// Upper bound for each wait below. The condition variable wakes a waiting test as soon as a report
// comes, so a passing test doesn't spend this time; only a missing report costs all of it.
constexpr auto kPatience = std::chrono::seconds(20);

// A path that cannot be opened throws, so the test ends there instead of waiting for a report that
// no write will cause.
void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Records what a watch reports, for the thread that waits on it.
class Recorder {
 public:
  // The handler keeps a bare pointer to this recorder, so the recorder has to outlive the watch.
  // The tests get that by declaring the recorder first: locals are destroyed in reverse order, the
  // watch before it.
  p::WatchHandler handler() {
    return [this](std::expected<p::WatchEvent, std::string> report) {
      // Reports arrive on the watch's own thread while the test reads the list from another.
      std::lock_guard lock(mutex_);
      reports_.push_back(std::move(report));
      changed_.notify_all();
    };
  }
  // Waits until a report matches; false after kPatience.
  template <class Match>
  bool wait(Match match) {
    std::unique_lock lock(mutex_);
    // The predicate goes through the whole list on every wake and once before sleeping, so a
    // report that came before the wait began still counts. Reports that hold an error are passed
    // over.
    return changed_.wait_for(lock, kPatience, [&] {
      for (const auto& report : reports_) {
        if (report && match(*report)) return true;
      }
      return false;
    });
  }
  bool wait_for(Kind kind, const std::string& name) {
    return wait([&](const p::WatchEvent& event) { return names(event, kind, name); });
  }
  bool wait_for(Kind kind) {
    return wait([&](const p::WatchEvent& event) { return event.kind == kind; });
  }
  // Answers a copy made under the lock, so callers can walk it while further reports are being
  // appended.
  std::vector<std::expected<p::WatchEvent, std::string>> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  // Where the first report of `kind` naming `name` stands, or -1.
  int index_of(Kind kind, const std::string& name) {
    // Positions from separate calls can be compared, because reports are only appended and the
    // first match never moves.
    const auto all = reports();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] && names(*all[i], kind, name)) return static_cast<int>(i);
    }
    return -1;
  }

  // One event can carry several names, so the name is searched for among them rather than compared
  // with the first.
  static bool names(const p::WatchEvent& event, Kind kind, const std::string& name) {
    return event.kind == kind &&
           std::find(event.names.begin(), event.names.end(), name) != event.names.end();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::expected<p::WatchEvent, std::string>> reports_;
};

// A file that cannot be opened reads as empty text. The stream closes on return, so the access is
// over by then.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WatchFolder, ReportsChangesAndAccessesOfTheFoldersOwnEntriesInOrder) {
  TempDir dir;
  Recorder recorder;
  auto watch = p::watch_folder(dir.path(), recorder.handler(), /*report_access=*/true);
  ASSERT_TRUE(watch) << watch.error();
  EXPECT_TRUE((*watch)->watching());

  write_file(dir / "a.json", "{}");
  EXPECT_EQ(read_all(dir / "a.json"), "{}");
  fs::rename(dir / "a.json", dir / "b.json");
  fs::create_directory(dir / "sub");
  write_file(dir / "sub/inner.json", "{}");
  fs::remove(dir / "b.json");
  // Written last as an end marker: reports come in order, so once it is seen the earlier ones are
  // in. Only then do the checks that something was not reported mean anything.
  write_file(dir / "sentinel", "");
  ASSERT_TRUE(recorder.wait_for(Kind::change, "sentinel"));

  // Only first reports are compared, so a further report of a.json from the rename changes
  // nothing. Change of a.json, access of a.json and change of b.json at 0, 1 and 2 would pass; a
  // missing read gives -1 and fails against written.
  const int written = recorder.index_of(Kind::change, "a.json");
  const int read = recorder.index_of(Kind::access, "a.json");
  const int moved_in = recorder.index_of(Kind::change, "b.json");
  EXPECT_GE(written, 0);
  EXPECT_GT(read, written);
  EXPECT_GT(moved_in, read);
  EXPECT_GE(recorder.index_of(Kind::change, "sub"), 0);
  // The file inside sub was written before the sentinel, so its absence shows that the watch does
  // not reach into subfolders.
  EXPECT_EQ(recorder.index_of(Kind::change, "inner.json"), -1);
  EXPECT_EQ(recorder.index_of(Kind::access, "inner.json"), -1);
  for (const auto& report : recorder.reports()) EXPECT_TRUE(report) << report.error();
  EXPECT_TRUE((*watch)->watching());
}

// The data folder's watch wakes only for changes: loading the folder opens every file.
TEST(WatchFolder, LeavesOutReadsUnlessAskedFor) {
  TempDir dir;
  // Written before the watch starts, so the read further down is the only thing that touches
  // a.json while it is watched.
  write_file(dir / "a.json", "{}");
  Recorder recorder;
  auto watch = p::watch_folder(dir.path(), recorder.handler());
  ASSERT_TRUE(watch) << watch.error();
  EXPECT_EQ(read_all(dir / "a.json"), "{}");
  write_file(dir / "sentinel", "");
  ASSERT_TRUE(recorder.wait_for(Kind::change, "sentinel"));
  EXPECT_EQ(recorder.index_of(Kind::access, "a.json"), -1);
  EXPECT_EQ(recorder.index_of(Kind::access, "sentinel"), -1);
}

TEST(WatchFolder, EndsWhenTheFolderIsDeletedMovedOrReplaced) {
  // Each act gets the watched folder and a free path beside it in the same temporary folder, so a
  // rename between the two stays on one file system.
  struct Case {
    const char* what;
    std::function<void(const std::string& folder, const std::string& aside)> act;
  };
  const std::vector<Case> cases = {
      {"deleted", [](const std::string& folder, const std::string&) { fs::remove(folder); }},
      {"moved away",
       [](const std::string& folder, const std::string& aside) { fs::rename(folder, aside); }},
      {"replaced",
       [](const std::string& folder, const std::string& aside) {
         // The new folder is made while the old one still exists, so the two cannot share an inode
         // number. Made after the removal, it could be given the old number again.
         fs::create_directory(aside);
         fs::remove(folder);
         fs::rename(aside, folder);
       }},
  };
  for (const Case& test : cases) {
    TempDir dir;
    const std::string folder = dir / "data";
    fs::create_directory(folder);
    Recorder recorder;
    auto watch = p::watch_folder(folder, recorder.handler());
    ASSERT_TRUE(watch) << watch.error();
    test.act(folder, dir / "aside");
    // The path says so at once; the kernel's report follows.
    EXPECT_FALSE((*watch)->watching()) << test.what;
    EXPECT_TRUE(recorder.wait_for(Kind::gone)) << test.what;
    EXPECT_FALSE((*watch)->watching()) << test.what;
  }
}

TEST(WatchFolder, RefusesAPathThatIsNoFolderWithTheSystemsReason) {
  TempDir dir;
  write_file(dir / "file", "");
  Recorder recorder;
  auto missing = p::watch_folder(dir / "missing", recorder.handler());
  ASSERT_FALSE(missing);
  // The tail is the system's text for ENOENT, and for the plain file below the one for ENOTDIR.
  EXPECT_EQ(missing.error(),
            "Could not watch the folder " + (dir / "missing") + ": No such file or directory");
  auto file = p::watch_folder(dir / "file", recorder.handler());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Could not watch the folder " + (dir / "file") + ": Not a directory");
}

TEST(WatchFolder, MayBeDestroyedFromItsOwnHandler) {
  TempDir dir;
  std::mutex mutex;
  std::condition_variable ended;
  std::unique_ptr<p::FolderWatch> holder;
  int calls = 0;
  auto watch = p::watch_folder(dir.path(), [&](std::expected<p::WatchEvent, std::string>) {
    std::lock_guard lock(mutex);
    ++calls;
    // Runs on the watch's own thread, so the watch is destroyed inside the call it is making and
    // cannot wait for that thread to end.
    holder.reset();
    ended.notify_all();
  });
  ASSERT_TRUE(watch);
  {
    // The handler reaches the watch through holder, so it is moved there before the first file is
    // written. The inner block gives the mutex back, which the handler needs to run.
    std::lock_guard lock(mutex);
    holder = std::move(*watch);
  }
  write_file(dir / "a.json", "{}");
  write_file(dir / "b.json", "{}");
  std::unique_lock lock(mutex);
  ASSERT_TRUE(ended.wait_for(lock, kPatience, [&] { return holder == nullptr; }));
  // Two files were written, yet the handler ran once: nothing is reported after the destruction,
  // even if the second change was already waiting.
  EXPECT_EQ(calls, 1);
}

TEST(WatchFolder, DestroyingItEndsTheReports) {
  TempDir dir;
  Recorder recorder;
  auto watch = p::watch_folder(dir.path(), recorder.handler());
  ASSERT_TRUE(watch);
  write_file(dir / "a.json", "{}");
  ASSERT_TRUE(recorder.wait_for(Kind::change, "a.json"));
  watch->reset();  // joins the thread
  // With the thread joined nobody can append any more, so the count is final and can be compared
  // right after the next write without waiting.
  const std::size_t seen = recorder.reports().size();
  write_file(dir / "b.json", "{}");
  EXPECT_EQ(recorder.reports().size(), seen);
}

}  // namespace
