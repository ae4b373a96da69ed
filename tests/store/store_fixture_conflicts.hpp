#pragma once
// A store opened on a private folder under /tmp with the fault-injecting environment, a zone
// pinned to UTC, and a picture of a folder tree (names, kinds, modes, inodes and bytes) for
// proving that an operation wrote nothing.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/io.hpp"
#include "store/fake_env.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "support/zone.hpp"

namespace orvane::conflicts_testing {

using testing::FakeEnv;
using testing::TempDir;

// 2026-01-01T00:00:00Z, the fake clock's start.
inline constexpr std::int64_t kNow = 1'767'225'600'000;
inline constexpr std::int64_t kMinute = 60'000;

using ZonePin = support::ScopedZone;

// One entry of a folder tree as the disk holds it.
struct Entry {
  std::string path;  // relative to the tree's root
  mode_t mode = 0;   // kind and permission bits
  ino_t inode = 0;
  std::string content;  // a regular file's bytes, a link's target

  bool operator==(const Entry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  out << entry.path << " mode " << std::oct << entry.mode << std::dec << " inode " << entry.inode;
  if (entry.content.size() <= 80)
    out << " [" << entry.content << ']';
  else
    out << " [" << entry.content.size() << " bytes]";
  return out;
}

namespace detail {

inline void walk(const std::string& root, const std::string& relative, bool skip_backups,
                 std::vector<Entry>& out) {
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  for (const std::string& name : testing::names(folder)) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    if (skip_backups && relative.empty() && name == ".orvane-backups") continue;
    const std::string full = root + "/" + rel;
    struct stat status {};
    if (::lstat(full.c_str(), &status) != 0) continue;
    Entry entry{rel, status.st_mode, status.st_ino, {}};
    if (S_ISREG(status.st_mode)) {
      entry.content = testing::read_file(full).value_or("<unreadable>");
    } else if (S_ISLNK(status.st_mode)) {
      char target[4096];
      const ssize_t size = ::readlink(full.c_str(), target, sizeof target);
      if (size > 0) entry.content.assign(target, static_cast<std::size_t>(size));
    }
    out.push_back(std::move(entry));
    if (S_ISDIR(status.st_mode)) walk(root, rel, skip_backups, out);
  }
}

}  // namespace detail

// Every entry under `root` in name order; named pipes and devices are never opened. With
// `skip_backups`, the backup folder is left out (resolving may back up before it refuses).
inline std::vector<Entry> tree(const std::string& root, bool skip_backups = false) {
  std::vector<Entry> out;
  detail::walk(root, "", skip_backups, out);
  return out;
}

// The sub-folders of the folder's backup folder.
inline std::vector<std::string> backup_folders(const std::string& folder) {
  return testing::names(folder + "/.orvane-backups");
}

// A store on a fresh private folder "data" in a temporary folder, seeded with the starter
// files of 2026-01-01 (UTC).
class StoreFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.env().download_tool = dir / "no-such-tool";
    ASSERT_NO_FATAL_FAILURE(open());
  }

  void open() {
    auto opened = store::Store::open(folder, std::nullopt, fake.env());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    data = std::move(*opened);
  }

  std::string path(std::string_view name) const { return folder + "/" + std::string(name); }
  void put(std::string_view name, std::string_view bytes) const {
    testing::write_file(path(name), bytes);
  }
  std::optional<std::string> get(std::string_view name) const {
    return testing::read_file(path(name));
  }
  bool has(std::string_view name) const { return testing::exists(path(name)); }

  // The record the file holds now, read as the store reads it.
  template <class R>
  R record(std::string_view name) const {
    auto bytes = get(name);
    EXPECT_TRUE(bytes.has_value()) << name;
    auto read = store::decode<R>(bytes.value_or(""));
    EXPECT_TRUE(read.has_value()) << name << ": " << (read ? "" : read.error());
    return read.value_or(R{});
  }

  ZonePin zone{"UTC0"};
  TempDir dir;
  FakeEnv fake;
  const std::string folder = dir / "data";
  std::shared_ptr<store::Store> data;
};

}  // namespace orvane::conflicts_testing
