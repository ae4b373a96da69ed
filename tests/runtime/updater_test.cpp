// The updater: when progress counts go out, the slot and the one-at-a-time rule, and
// every install step failing through the seams, with the files left as they were.

#include "runtime/updater.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/posix_env.hpp"
#include "platform/linux/temp_dir.hpp"

namespace orvane::runtime::update {
namespace {

using platform::testing::TempDir;

// ---- ProgressPacer ----

TEST(ProgressPacer, SendsZeroFirstThenAtMostOneAGapAndTheFullCountLast) {
  ProgressPacer pacer;
  // start() counts as the first send, so the gap runs from 1000 and a count offered inside it is
  // held until 1100.
  EXPECT_EQ(pacer.start(1000), 0u);
  EXPECT_EQ(pacer.offer(1010, 10), std::nullopt);  // within the gap: held
  EXPECT_EQ(pacer.due(), 1100);
  // A newer count takes the place of the held one and leaves the due time alone: 20 replaces 10,
  // still goes out at 1100, and 10 is never sent.
  EXPECT_EQ(pacer.offer(1050, 20), std::nullopt);
  EXPECT_EQ(pacer.tick(1099), std::nullopt);
  EXPECT_EQ(pacer.tick(1100), 20u);  // the held count, once due, without new bytes
  EXPECT_EQ(pacer.due(), std::nullopt);
  EXPECT_EQ(pacer.offer(1300, 30), 30u);  // past the gap: at once
  EXPECT_EQ(pacer.offer(1350, 40), std::nullopt);
  // finish() only gives the time at which the last count may go out. The last send was at 1300, so
  // that is 1400, and the final 50 takes the place of the held 40. sent_last() then hands out the
  // count for that time.
  EXPECT_EQ(pacer.finish(50), 1400);  // the last waits for the gap too
  EXPECT_EQ(pacer.sent_last(1400), 50u);
}

TEST(ProgressPacer, TheLastCountIsNotSentTwice) {
  ProgressPacer pacer;
  pacer.start(0);
  EXPECT_EQ(pacer.offer(500, 70), 70u);
  // 70 already went out at 500, so finish() has no time to give and the caller has nothing left to
  // wait for.
  EXPECT_EQ(pacer.finish(70), std::nullopt);
  ProgressPacer empty;
  empty.start(0);
  EXPECT_EQ(empty.finish(0), std::nullopt);  // an empty body: 0 was the first and the last
}

TEST(ProgressPacer, NoCountIsHeldLongerThanTheGapAndNoTwoGoOutWithinIt) {
  ProgressPacer pacer;
  // Send times, not counts. The 0 stands for the count that start(0) hands out, so the first gap
  // is measured as well.
  std::vector<std::int64_t> sent{0};
  pacer.start(0);
  std::uint64_t count = 0;
  // Steps of 7 ms mostly miss the exact due time, so a held count may go out up to one step late.
  // That is the 7 added to the limit below.
  for (std::int64_t now = 1; now <= 5000; now += 7) {
    // tick() comes before offer(), as a held count may have come due since the last step. If both
    // sent in one step, the same time would be in the list twice and the gap check after the loop
    // would see 0.
    if (auto held = pacer.tick(now)) sent.push_back(now);
    count += 100;
    if (pacer.offer(now, count)) sent.push_back(now);
    ASSERT_LE(now - sent.back(), ProgressPacer::kGapMs + 7);
  }
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_GE(sent[i] - sent[i - 1], ProgressPacer::kGapMs);
  }
}

// ---- Installs through the seams ----

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
  // comparison and not as an error of its own.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::string& path, const std::string& bytes, mode_t mode) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its mode is set. Setting the mode by chmod keeps the umask out of it, and a file
  // that already exists keeps its inode.
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

// Standard base64 with padding. Three bytes make four characters, and a rest of one or two bytes
// is filled up with '=': "M" gives "TQ==" and "Ma" gives "TWE=".
std::string base64(const std::string& bytes) {
  static const char table[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for an input shorter than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char matter: a plain char of 0x80 or more may be negative, and its
    // sign bits would spill over the neighbouring bytes.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += table[(v >> k) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    // With two bytes left the third character carries the low four bits of the second byte; with
    // one byte left there is nothing to carry and it is padding.
    out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A key pair and signatures made by Debian's minisign.
class Keys {
 public:
  Keys() {
    // -W makes a key without a password, so neither this command nor a later signing has to ask
    // for one. The commands run with an empty input and could not answer.
    run("minisign -G -W -f -p " + keys_ / "key.pub" + " -s " + keys_ / "key.sec");
  }
  // The whole key file is encoded, its comment line included, and not just the key inside it.
  // Signatures are handed over the same way.
  std::string public_key() const { return base64(read_file(keys_ / "key.pub")); }
  std::string sign(const std::string& bytes) {
    // Each signed text gets its own numbered file, so a fixture can sign many times without one
    // signature overwriting another.
    const std::string file = keys_ / ("file" + std::to_string(count_++));
    write_file(file, bytes, 0600);
    run("minisign -S -s " + keys_ / "key.sec" + " -m " + file + " -x " + file + ".minisig");
    return base64(read_file(file + ".minisig"));
  }

 private:
  static void run(const std::string& command) {
    // A fatal assertion needs a function that returns void, hence this helper. It leaves only
    // run(): the caller goes on after a failed command, and later checks may fail as a result.
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1 </dev/null").c_str()), 0) << command;
  }
  TempDir keys_;
  int count_ = 0;
};

// The POSIX file system with one named call failing; it notes the flushes and renames.
class FailingFs final : public system::FileSystem {
 public:
  // Empty lets every call through. The value "chmod" is used too, but it is tested in the
  // change_mode seam that make() builds, as this class has no call for the mode.
  std::string fail;  // "open", "write", "fsync", "close", "rename", "sync_dir"
  // Counts failed renames as well as good ones, and runs on from one install to the next. A test
  // sets it back to 0 before the install whose rename it wants to fail.
  int rename_calls = 0;
  int fail_rename_at = 0;  // which rename fails (1-based), when fail == "rename"

  std::expected<int, system::Errno> open(const std::string& p, int f, mode_t m) override {
    // Only an open that may create a file fails. Opening an existing file without O_CREAT still
    // works, so the failure hits the writing of a new file and not the reading of an old one.
    if (fail == "open" && (f & O_CREAT)) return std::unexpected(EACCES);
    return posix_.open(p, f, m);
  }
  std::expected<std::size_t, system::Errno> read(int fd, char* b, std::size_t n) override {
    return posix_.read(fd, b, n);
  }
  std::expected<std::size_t, system::Errno> write(int fd, const char* d, std::size_t n) override {
    if (fail == "write") return std::unexpected(ENOSPC);
    return posix_.write(fd, d, n);
  }
  std::expected<void, system::Errno> fsync(int fd) override {
    if (fail == "fsync") return std::unexpected(EIO);
    auto synced = posix_.fsync(fd);
    if (synced) {
      // A descriptor carries no path, and the file gets another name later. The inode number
      // survives a rename, so a test can look up the final file and find its flush. Only a flush
      // that succeeded is noted.
      if (auto info = posix_.fstat(fd)) note("fsync " + std::to_string(info->st_ino));
    }
    return synced;
  }
  std::expected<struct stat, system::Errno> fstat(int fd) override { return posix_.fstat(fd); }
  std::expected<void, system::Errno> close(int fd) override {
    // The descriptor is really closed before the failure is reported, so a test of a failing close
    // leaks none.
    auto closed = posix_.close(fd);
    if (fail == "close") return std::unexpected(EIO);
    return closed;
  }
  std::expected<struct stat, system::Errno> lstat(const std::string& p) override {
    return posix_.lstat(p);
  }
  std::expected<std::vector<std::string>, system::Errno> list(const std::string& f) override {
    return posix_.list(f);
  }
  std::expected<void, system::Errno> mkdir(const std::string& p, mode_t m) override {
    return posix_.mkdir(p, m);
  }
  std::expected<void, system::Errno> rename(const std::string& a, const std::string& b,
                                           system::RenameMode mode) override {
    ++rename_calls;
    // Exactly one rename fails, the one whose number matches. Renames after it go through, which
    // leaves room for files to be put back.
    if (fail == "rename" && rename_calls == fail_rename_at) return std::unexpected(EXDEV);
    auto renamed = posix_.rename(a, b, mode);
    // Noted under the new name and only on success, so a refused rename never looks like a
    // finished one.
    if (renamed) note("rename " + b);
    return renamed;
  }
  std::expected<void, system::Errno> unlink(const std::string& p) override {
    return posix_.unlink(p);
  }
  std::expected<void, system::Errno> sync_dir(const std::string& p) override {
    if (fail == "sync_dir") return std::unexpected(EIO);
    auto synced = posix_.sync_dir(p);
    if (synced) note("sync_dir " + p);
    return synced;
  }
  std::expected<std::string, system::Errno> real_path(const std::string& p) override {
    return posix_.real_path(p);
  }

  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> noted() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can search the list without holding it.
    return calls_;
  }

 private:
  platform::PosixFileSystem posix_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class Recorder final : public Events {
 public:
  void emit(std::string_view name, std::optional<std::string> payload) override {
    std::lock_guard lock(mutex_);
    // Name and payload become one string with a space between them, and an event without a payload
    // ends in "null". Tests compare these strings whole.
    events.emplace_back(std::string(name) + " " + payload.value_or("null"));
  }
  std::mutex mutex_;
  std::vector<std::string> events;
};

// The length matters: 10 bytes for the first line and 20 for the second make the total of 30 in
// the progress events. Run as a script, it prints the same text as the default probe_output.
const std::string kProgram = "#!/bin/sh\necho 'Orvane 9.0.0'\n";

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    target = folder / "orvane";
    module = folder / "orvane-desktop.so";
    calendar = folder / "orvane-calendar-eds.so";
    // Only the program exists at first. The two modules are just paths here, and a test that wants
    // one installed writes the file itself. Mode 0751 is unlike the usual 0644 and 0755, so a mode
    // that was not carried over is noticed.
    write_file(target, "old program", 0751);
    served["/orvane"] = kProgram;
    served["/module"] = "new module";
    served["/calendar"] = "new calendar module";
  }

  // Signs what `served` holds at this moment, so a changed download needs another publish() to
  // match its signature. An updater sees the new manifest only at its next check().
  void publish(bool with_module, bool with_calendar = false) {
    std::string entry = R"("url":"https://r.example/orvane","signature":")" +
                        keys.sign(served["/orvane"]) + "\"";
    if (with_module) {
      entry += R"(,"desktopModule":{"url":"https://r.example/module","signature":")" +
               keys.sign(served["/module"]) + "\"}";
    }
    if (with_calendar) {
      entry += R"(,"calendarModule":{"url":"https://r.example/calendar","signature":")" +
               keys.sign(served["/calendar"]) + "\"}";
    }
    served["/latest.json"] =
        R"({"version":"9.0.0","platforms":{"linux-x86_64":{)" + entry + "}}}";
  }

  // The seams point at this fixture's file system and recorder, and the lambdas capture `this`, so
  // an updater must not outlive the test that made it.
  Updater make() {
    Settings settings;
    settings.manifest_url = "https://r.example/latest.json";
    settings.public_key = keys.public_key();
    settings.running_version = "0.4.0";
    settings.target = target;
    settings.module_candidates = {module, folder / "lib/orvane/orvane-desktop.so"};
    settings.calendar_module_candidates = {calendar,
                                           folder / "lib/orvane/orvane-calendar-eds.so"};
    Seams seams;
    seams.fs = &fs;
    seams.events = &recorder;
    seams.fetch = [this](const platform::FetchRequest& r)
        -> std::expected<platform::Fetched, platform::FetchError> {
      const std::string path = r.url.substr(r.url.find('/', 8));
      // at() throws for a path that was never served, so a request nobody planned does not pass as
      // an empty download.
      const std::string& body = served.at(path);
      if (r.on_start) ORVANE_EXPECT_OK(r.on_start(body.size()));
      // Pieces of 7 bytes make the receiver join several calls: the 30-byte program arrives as
      // four pieces of 7 and one of 2. An error from the receiver ends the download at once.
      for (std::size_t at = 0; at < body.size(); at += 7) {
        const std::string chunk = body.substr(at, 7);
        auto taken = r.on_data(
            {reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size()});
        if (!taken) return std::unexpected(platform::FetchError{
                        platform::FetchError::Kind::sink, taken.error(), r.url, 200});
      }
      return platform::Fetched{r.url, body.size()};
    };
    seams.probe = [this](const std::string& path)
        -> std::expected<platform::ProbeEnd, std::string> {
      // Read before anything is answered, so the test can see which bytes the trial run was given
      // while the file still had its temporary name.
      probed = read_file(path);
      if (run_probe) return platform::run_version_probe(path);
      return platform::ProbeEnd{0, probe_output};
    };
    seams.change_mode = [this](int fd, mode_t mode) -> std::expected<void, system::Errno> {
      if (fs.fail == "chmod") return std::unexpected(EPERM);
      if (::fchmod(fd, mode) != 0) return std::unexpected(errno);
      return {};
    };
    return Updater(std::move(settings), std::move(seams));
  }

  static void ORVANE_EXPECT_OK(const std::expected<void, std::string>& r) {
    // The streamed message is evaluated only when the expectation fails, so error() is not touched
    // on a result that has none.
    EXPECT_TRUE(r.has_value()) << r.error();
  }

  std::vector<std::string> leftovers() {
    std::vector<std::string> found;
    // Looks at this folder alone and not at folders below it. The keys and signed files live in a
    // temporary folder of their own and cannot be counted here.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(kTemporaryPrefix)) found.push_back(name);
    }
    return found;
  }

  ino_t inode(const std::string& path) {
    // Zeroed first, so a path that does not exist gives 0. Comparing inodes tells the same file
    // from a new one with equal bytes.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
  }

  Keys keys;
  TempDir folder;
  std::string target;
  std::string module;
  std::string calendar;
  std::map<std::string, std::string> served;
  FailingFs fs;
  Recorder recorder;
  std::string probed;
  std::string probe_output = "Orvane 9.0.0\n";
  bool run_probe = false;  // run the downloaded file itself
};

TEST_F(Install, ReplacesTheProgramWithItsModeAndReportsProgress) {
  publish(false);
  auto updater = make();
  auto checked = updater.check();
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(*checked, R"({"version":"9.0.0","notes":"","date":null})");
  auto installed = updater.install("9.0.0");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(target), kProgram);
  struct stat info {};
  ::stat(target.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0751u);
  EXPECT_EQ(probed, kProgram);
  // Counts between the ends depend on the time the download takes, so only the first and the last
  // event are pinned.
  ASSERT_GE(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events.front(),
            R"(shell://update-progress {"version":"9.0.0","downloaded":0,"total":30})");
  EXPECT_EQ(recorder.events.back(),
            R"(shell://update-progress {"version":"9.0.0","downloaded":30,"total":30})");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Install, EveryStepFailingLeavesTheFilesAsTheyWere) {
  struct Case {
    std::string fail;
    int rename_at;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"open", 0, "Cannot write to the folder"},
      {"write", 0, "No space left"},
      {"chmod", 0, "Cannot set the mode"},
      {"fsync", 0, "Cannot flush"},
      {"close", 0, "Cannot close"},
      {"rename", 1, "Cannot replace"},  // the module's
      {"rename", 2, "Cannot replace"},  // the program's: the module goes back
  };
  write_file(module, "old module", 0644);
  publish(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail + " " + std::to_string(c.rename_at));
    const ino_t program_inode = inode(target);
    const ino_t module_inode = inode(module);
    auto updater = make();
    // The check runs before the fault is set, so the failure can only hit the install.
    ASSERT_TRUE(updater.check());
    fs.fail = c.fail;
    fs.rename_calls = 0;
    fs.fail_rename_at = c.rename_at;
    auto installed = updater.install("9.0.0");
    // Cleared before the assertions, so the next round's check starts with a file system that
    // works.
    fs.fail.clear();
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find(c.text), std::string::npos) << installed.error();
    EXPECT_NE(installed.error().find("Nothing was changed."), std::string::npos)
        << installed.error();
    EXPECT_EQ(read_file(target), "old program");
    // Equal bytes would also pass for a rewritten copy. The same inode shows that the old file
    // itself is still there or was put back.
    EXPECT_EQ(inode(target), program_inode);
    EXPECT_EQ(read_file(module), "old module");
    EXPECT_EQ(inode(module), module_inode);
    EXPECT_TRUE(leftovers().empty());
  }
}

// The trial run executes the downloaded file, which the kernel refuses while any descriptor
// holds it open for writing; the new program's bytes reach the disk before its rename, and its
// folder after.
TEST_F(Install, TheTrialRunExecutesTheDownloadAndTheFlushComesBeforeTheRename) {
  write_file(module, "old module", 0644);
  publish(true);
  run_probe = true;
  auto updater = make();
  ASSERT_TRUE(updater.check());
  auto installed = updater.install("9.0.0");
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_EQ(read_file(target), kProgram);

  const auto calls = fs.noted();
  const auto end = static_cast<std::ptrdiff_t>(calls.size());
  // Where `call` is first noted at or after `from`; `end` when it is not.
  const auto at = [&calls](const std::string& call, std::ptrdiff_t from = 0) {
    return std::find(calls.begin() + from, calls.end(), call) - calls.begin();
  };
  for (const std::string& file : {module, target}) {
    SCOPED_TRACE(file);
    // A rename keeps the inode, so the number of the installed file is the one its flush was noted
    // under when it still had its temporary name.
    const auto flushed = at("fsync " + std::to_string(inode(file)));
    const auto renamed = at("rename " + file);
    ASSERT_LT(renamed, end);
    // The rename is known to be in the list, so this also proves that the flush was noted: a
    // missing one would stand at `end`, after the rename.
    EXPECT_LT(flushed, renamed);
    // The search begins at the rename, so an earlier flush of the folder does not count. One flush
    // after the last rename is enough for both files.
    EXPECT_LT(at("sync_dir " + folder.path(), renamed), end);
  }
}

TEST_F(Install, TheTrialRunMustNameTheAnnouncedVersion) {
  publish(false);
  // Another version, another spelling of the name, no output at all, and a pre-release, which
  // ranks below 9.0.0 and is not the same version.
  for (const std::string output : {"Orvane 9.0.1\n", "orvane 9.0.0\n", "", "Orvane 9.0.0-rc.1"}) {
    SCOPED_TRACE(output);
    probe_output = output;
    auto updater = make();
    ASSERT_TRUE(updater.check());
    EXPECT_FALSE(updater.install("9.0.0"));
    EXPECT_EQ(read_file(target), "old program");
    EXPECT_TRUE(leftovers().empty());
  }
  probe_output = "Orvane 9.0.0+build.5\n";  // build metadata has no part in precedence
  auto updater = make();
  ASSERT_TRUE(updater.check());
  EXPECT_TRUE(updater.install("9.0.0"));
}

TEST_F(Install, AModuleWhereTheProgramLooksNeedsOneInTheRelease) {
  write_file(module, "old module", 0640);
  publish(false);
  auto updater = make();
  ASSERT_TRUE(updater.check());
  auto refused = updater.install("9.0.0");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(module), std::string::npos);
  // Even a download that fails early would have announced its zero count, so an empty list shows
  // that the refusal came first.
  EXPECT_TRUE(recorder.events.empty());  // nothing was downloaded

  publish(true);
  // The same updater is used again: the new check replaces what the first one found, and the
  // install then sees the release with a module.
  ASSERT_TRUE(updater.check());
  auto installed = updater.install("9.0.0");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(module), "new module");
  EXPECT_EQ(read_file(target), kProgram);
  struct stat info {};
  ::stat(module.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Both modules beside the program: each needs its own in the release, both are replaced, and
// a program that cannot be put in place puts both old ones back.
TEST_F(Install, TheCalendarModuleIsReplacedBesideTheDesktopModule) {
  write_file(module, "old module", 0644);
  write_file(calendar, "old calendar module", 0640);
  publish(true, false);
  auto updater = make();
  ASSERT_TRUE(updater.check());
  auto refused = updater.install("9.0.0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Orvane 9.0.0 comes without a calendar store module to replace " +
                                 calendar + ", so it cannot be installed here. Nothing was "
                                 "changed.");

  publish(true, true);
  // Number 2 fails with the desktop module already in place, number 3 with both modules in place,
  // so one and then two files have to go back.
  for (const int rename_at : {2, 3}) {
    SCOPED_TRACE(rename_at);
    const ino_t module_inode = inode(module);
    const ino_t calendar_inode = inode(calendar);
    ASSERT_TRUE(updater.check());
    fs.fail = "rename";
    fs.rename_calls = 0;
    fs.fail_rename_at = rename_at;  // the calendar module's, then the program's
    auto failed = updater.install("9.0.0");
    fs.fail.clear();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().ends_with("Nothing was changed.")) << failed.error();
    EXPECT_EQ(read_file(module), "old module");
    EXPECT_EQ(inode(module), module_inode);
    EXPECT_EQ(read_file(calendar), "old calendar module");
    EXPECT_EQ(inode(calendar), calendar_inode);
    EXPECT_EQ(read_file(target), "old program");
    EXPECT_TRUE(leftovers().empty());
  }

  // Two failed installs leave the updater usable: another check and install go through with the
  // same object.
  ASSERT_TRUE(updater.check());
  auto installed = updater.install("9.0.0");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(module), "new module");
  EXPECT_EQ(read_file(calendar), "new calendar module");
  EXPECT_EQ(read_file(target), kProgram);
  struct stat info {};
  ::stat(calendar.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Install, TheSlotHoldsOnlyWhatTheLastCheckFound) {
  auto updater = make();
  EXPECT_EQ(updater.install("9.0.0").error(), kNotChecked);
  publish(false);
  ASSERT_TRUE(updater.check());
  EXPECT_EQ(updater.install("9.0.1").error(), kNotChecked);
  // The running version itself is on offer, so the check succeeds with "null" and also empties the
  // slot that held 9.0.0.
  served["/latest.json"] = R"({"version":"0.4.0","platforms":{}})";
  EXPECT_EQ(updater.check(), "null");
  EXPECT_EQ(updater.install("9.0.0").error(), kNotChecked);
  publish(false);
  ASSERT_TRUE(updater.check());
  served["/latest.json"] = "not json";
  // The slot was filled again just before, so the refusal below comes from the failed check and
  // not from the earlier ones.
  EXPECT_FALSE(updater.check());
  EXPECT_EQ(updater.install("9.0.0").error(), kNotChecked);
}

TEST_F(Install, ALeftoverOfAKilledInstallIsRemoved) {
  // The name has to begin with kTemporaryPrefix, or leftovers() would not count the file and the
  // last expectation would hold without any clean-up.
  write_file(folder / ".orvane-update-0123456789abcdef", "half", 0600);
  publish(false);
  auto updater = make();
  ASSERT_TRUE(updater.check());
  ASSERT_TRUE(updater.install("9.0.0"));
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace orvane::runtime::update
