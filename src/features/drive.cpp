/*
 * Finds a folder that holds the user's My Drive and creates the data folder in it. prepare_folder
 * gets an ordered list of paths from candidates and takes the first that is a directory. For
 * mounted drives, candidates passes the mount table through parse_mountinfo and the rclone config
 * through rclone_my_drives, and drive_mounts joins the two results. Those three work on text and
 * values alone; disk access goes through the FileSystem handed in. A source that cannot be read
 * adds no candidates, and errors surface in prepare_folder.
 */
#include "features/drive.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>

#include "store/files.hpp"
#include "text/expected.hpp"
#include "text/utf8.hpp"

namespace orvane::features::drive {
namespace {

using store::Descriptor;
using store::Errno;
using store::FileSystem;

// Newline is absent because the config is already split into lines; "\r" makes a file with CRLF
// endings read the same.
constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool octal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes space, tab, newline and backslash of a mount table field as \ooo.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash without three octal digits after it is copied as it stands. "\040" becomes 0 <<
    // 6 | 4 << 3 | 0 = 32, a space.
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
        octal(field[i + 2]) && octal(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') << 6 | (field[i + 2] - '0') << 3 |
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Empty parts are dropped, so "a,,b" gives two. The parts are views into the text of `line`, which
// must outlive them.
std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> parts;
  while (!line.empty()) {
    const std::size_t cut = line.find(separator);
    const std::string_view part = line.substr(0, cut);
    if (!part.empty()) parts.push_back(part);
    if (cut == std::string_view::npos) break;
    line.remove_prefix(cut + 1);
  }
  return parts;
}


// A regular file's bytes, links followed (/proc/self is one), read to its end: /proc tells no
// size. Opened without blocking, so a named pipe answers at once.
std::expected<std::string, Errno> read_file(FileSystem& fs, const std::string& path) {
  auto opened = fs.open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  while (!opened && opened.error() == EINTR)
    opened = fs.open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (!opened) return std::unexpected(opened.error());
  const Descriptor file(fs, *opened);
  auto status = fs.fstat(file.get());
  if (!status) return std::unexpected(status.error());
  // The error differs from ENOENT, so rclone_config stops at such a file instead of trying the
  // next place.
  if (!S_ISREG(status->st_mode)) return std::unexpected(EINVAL);
  std::string data;
  char buffer[65536];
  for (;;) {
    auto count = fs.read(file.get(), buffer, sizeof buffer);
    if (!count) {
      if (count.error() == EINTR) continue;
      return std::unexpected(count.error());
    }
    if (*count == 0) return data;
    // Tested before the append, so `data` never grows past the limit; a file of exactly that size
    // is accepted.
    if (data.size() + *count > kMaxReadBytes) return std::unexpected(EFBIG);
    data.append(buffer, *count);
  }
}

// An existing directory, links followed.
bool is_directory(FileSystem& fs, const std::string& path) {
  // O_PATH needs no read permission on the folder itself, and O_DIRECTORY makes the open fail for
  // anything else. Every failure counts as no directory.
  auto opened = fs.open(path, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (!opened) return false;
  (void)fs.close(*opened);
  return true;
}

std::optional<std::string> setting(const Search& search, std::string_view name) {
  std::optional<std::string> value = search.env(name);
  // A variable set to nothing counts as unset, so rclone_config can call front() on the result.
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The config rclone itself would read: RCLONE_CONFIG, else the first that exists of its two
// usual places. None when it is missing or unreadable.
std::optional<std::string> rclone_config(FileSystem& fs, const Search& search) {
  // Once named, this file is the only one tried: the usual places could list remotes that differ
  // from those in use.
  if (const std::optional<std::string> named = setting(search, "RCLONE_CONFIG")) {
    auto data = read_file(fs, *named);
    if (!data) return std::nullopt;
    return std::move(*data);
  }
  std::optional<std::string> config_home = setting(search, "XDG_CONFIG_HOME");
  if (!config_home || config_home->front() != '/')
    config_home = store::join(search.home, ".config");
  for (const std::string& path : {store::join(store::join(*config_home, "rclone"), "rclone.conf"),
                                  store::join(search.home, ".rclone.conf")}) {
    auto data = read_file(fs, path);
    if (data) return std::move(*data);
    // Only a missing file moves the search on. One that exists but fails to read, say with EACCES,
    // ends it, since rclone would not use the later file either.
    if (data.error() != ENOENT) return std::nullopt;
  }
  return std::nullopt;
}

// Whole options are compared, so "user_id=100" does not match "user_id=1000".
bool has_option(std::string_view options, std::string_view wanted) {
  const std::vector<std::string_view> all = split(options, ',');
  return std::ranges::find(all, wanted) != all.end();
}

bool holds_my_drive(const Mount& mount, const std::string& user_id,
                    const std::vector<std::string>& rclone_remotes) {
  // A bind mount of a subfolder has that subfolder as its root and is refused here.
  if (mount.root != "/" || !has_option(mount.super_options, user_id)) return false;
  if (mount.type == "fuse.google-drive-ocamlfuse") return true;
  if (mount.type != "fuse.rclone") return false;
  const std::size_t colon = mount.source.find(':');
  // The first colon must also be the last character: "gdrive:" passes, while "gdrive:Photos" shows
  // one folder of the remote and is refused.
  if (colon == std::string::npos || colon + 1 != mount.source.size()) return false;
  return std::ranges::find(rclone_remotes, mount.source.substr(0, colon)) != rclone_remotes.end();
}

}  // namespace

std::vector<Mount> parse_mountinfo(std::string_view table) {
  std::vector<Mount> mounts;
  for (const std::string_view line : split(table, '\n')) {
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER_OPTIONS
    const std::vector<std::string_view> fields = split(line, ' ');
    // Six fixed fields come before the optional ones, so the search starts at index 6; the min
    // keeps a shorter line from starting past its end.
    const auto dash = std::find(fields.begin() + std::min<std::size_t>(fields.size(), 6),
                                fields.end(), std::string_view("-"));
    if (fields.size() < 6 || dash == fields.end() || fields.end() - dash < 4) continue;
    // Decoding comes after the split, or a decoded space would cut a path in two.
    mounts.push_back(Mount{.root = unescape(fields[3]),
                           .point = unescape(fields[4]),
                           .type = unescape(dash[1]),
                           .source = unescape(dash[2]),
                           .super_options = unescape(dash[3])});
  }
  return mounts;
}

std::vector<std::string> rclone_my_drives(std::string_view config) {
  // Section → key → value; a later line wins, as in rclone.
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::map<std::string, std::string>* current = nullptr;
  for (std::string_view line : split(config, '\n')) {
    line = trim_blanks(line);
    if (line.starts_with("RCLONE_ENCRYPT_V")) return {};
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // A header without its closing bracket leaves no current section, so the keys below it are
      // dropped instead of joining the section before. A repeated header continues its earlier
      // section. Adding sections does not move a map's elements, so the pointer stays valid.
      current = line.back() == ']'
                    ? &sections[std::string(trim_blanks(line.substr(1, line.size() - 2)))]
                    : nullptr;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) continue;
    std::string_view value = trim_blanks(line.substr(equals + 1));
    // The size test keeps a lone quote character from serving as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    (*current)[std::string(trim_blanks(line.substr(0, equals)))] = std::string(value);
  }
  std::vector<std::string> remotes;
  for (const auto& [name, keys] : sections) {
    // A missing key and a blank value look the same here, so an empty `team_drive =` line does not
    // rule a remote out.
    const auto value = [&](const char* key) {
      const auto found = keys.find(key);
      return found == keys.end() ? std::string_view() : trim_blanks(found->second);
    };
    if (!name.empty() && value("type") == "drive" && value("team_drive").empty() &&
        value("root_folder_id").empty()) {
      remotes.push_back(name);
    }
  }
  return remotes;
}

std::vector<std::string> drive_mounts(const std::vector<Mount>& table, uid_t uid,
                                      const std::vector<std::string>& rclone_remotes) {
  std::map<std::string_view, const Mount*> on_top;  // byte order
  // The last line wins before anything is asked about what it holds, so a drive hidden under
  // another mount is not returned. The keys are views into `table`.
  for (const Mount& mount : table) on_top[mount.point] = &mount;
  const std::string user_id = "user_id=" + std::to_string(uid);
  std::vector<std::string> points;
  for (const auto& [point, mount] : on_top) {
    if (holds_my_drive(*mount, user_id, rclone_remotes)) points.emplace_back(point);
  }
  return points;
}

std::vector<std::string> candidates(FileSystem& fs, const Search& search) {
  std::vector<std::string> found;

  const std::string insync = store::join(search.home, "Insync");
  if (auto accounts = fs.list(insync)) {
    std::ranges::sort(*accounts);
    for (const std::string& account : *accounts)
      found.push_back(store::join(store::join(insync, account), "Google Drive"));
  }

  const std::string table_path =
      setting(search, "ORVANE_MOUNTINFO").value_or("/proc/self/mountinfo");
  if (auto table = read_file(fs, table_path)) {
    const std::vector<Mount> mounts = parse_mountinfo(*table);
    std::vector<std::string> remotes;
    // The config is read only when an rclone mount could use it.
    if (std::ranges::any_of(mounts, [](const Mount& m) { return m.type == "fuse.rclone"; })) {
      if (auto config = rclone_config(fs, search)) remotes = rclone_my_drives(*config);
    }
    for (std::string& point : drive_mounts(mounts, search.uid, remotes))
      found.push_back(std::move(point));
  }

  const std::string google_drive = store::join(search.home, "Google Drive");
  // Placed before its parent, so the parent is chosen only when this one is not a directory.
  found.push_back(store::join(google_drive, "My Drive"));
  if (auto entries = fs.list(google_drive); entries && !entries->empty())
    found.push_back(google_drive);
  return found;
}

std::expected<std::string, std::string> prepare_folder(FileSystem& fs, const Search& search) {
  const std::vector<std::string> all = candidates(fs, search);
  // The choice is final: if a later step fails, the next candidate is not tried.
  const auto chosen = std::ranges::find_if(
      all, [&](const std::string& candidate) { return is_directory(fs, candidate); });
  if (chosen == all.end()) return std::unexpected(std::string(kNotFound));

  const std::string target = store::join(*chosen, kFolderName);
  // This check and the UTF-8 test come before mkdir, so a refused path leaves no new folder
  // behind.
  ORVANE_TRY_VOID(store::no_symlinks(fs, target));
  if (!text::is_utf8(target)) return std::unexpected(std::string(kNotUtf8));
  const auto failed = [&](Errno error) {
    return std::unexpected("Could not create " + target + ": " + store::system_text(error));
  };
  if (auto made = fs.mkdir(target, 0777); !made) {
    if (made.error() != EEXIST) return failed(made.error());
    // Whatever stands there must itself be a folder.
    auto status = fs.lstat(target);
    // lstat does not follow links, so a link to a folder is refused too. EEXIST is reported even
    // when lstat itself fails.
    if (!status || !S_ISDIR(status->st_mode)) return failed(EEXIST);
  }
  return target;
}

}  // namespace orvane::features::drive
