/*
 * Reads data files, maps file names to the ones the store manages and makes folders, with every
 * system call going through the interfaces the caller passes in. materialize reads folder/name
 * through bytes and, when only a cloud placeholder is there, starts the download tool and polls
 * until the file arrives. bytes first runs no_symlinks over the path, then opens, measures and
 * reads the file. The forms that answer an optional string wrap those that fill a caller's buffer.
 * An absent file is an ordinary answer, kept apart from failures, and nothing is remembered
 * between calls.
 */
#include "store/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "text/expected.hpp"
#include "text/utf8.hpp"

namespace orvane::store {

namespace {

constexpr std::string_view kJson = ".json";
constexpr std::string_view kDailyLog = "daily-log-";
constexpr std::array<std::string_view, 4> kFixedNames = {"orvane-settings.json", "focus-timer.json",
                                                         "sleep-data.json", "orvane-spaces.json"};

// The limit is tested between polls, so a wait can run past it by about one sleep and one read.
constexpr std::int64_t kDownloadWaitMs = 3000;
constexpr std::int64_t kDownloadPollMs = 100;



// mkdir that also accepts a folder already there. Answers 0 or the errno.
Errno make_one(FileSystem& fs, const std::string& path) {
  auto made = fs.mkdir(path, 0777);
  if (made) return 0;
  if (made.error() != EEXIST) return made.error();
  // lstat does not follow links, so a symbolic link to a folder ends in EEXIST just as a plain
  // file does.
  auto status = fs.lstat(path);
  if (!status) return status.error();
  return S_ISDIR(status->st_mode) ? 0 : EEXIST;
}

// Stops the download tool on every way out of `materialize`, unless it was already reaped
// (its pid may then belong to another process).
class Tool {
 public:
  Tool(Processes& processes, pid_t pid) : processes_(processes), pid_(pid) {}
  ~Tool() { stop(); }
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return running_; }
  // To be called as soon as poll has answered an exit status; from then on stop sends no signal
  // and waits for nothing.
  void reaped() { running_ = false; }

  // Clearing the flag first makes a second call do nothing. The wait follows the kill so that the
  // ended child is collected and leaves no zombie.
  void stop() {
    if (!running_) return;
    running_ = false;
    (void)processes_.kill(pid_);
    (void)processes_.wait(pid_);
  }

 private:
  Processes& processes_;
  pid_t pid_;
  bool running_ = true;
};

// The name must be a single path component: a slash or ".." would lead out of the folder, and a
// NUL would cut the path short in a system call.
bool safe_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

// Anything may stand between the prefix and ".json", even nothing. "daily-log-2024 2.json"
// therefore passes here, while canonical maps it to "daily-log-2024.json"; telling the two apart
// takes both functions.
bool managed(std::string_view name) {
  if (std::find(kFixedNames.begin(), kFixedNames.end(), name) != kFixedNames.end()) return true;
  return name.starts_with(kDailyLog) && name.ends_with(kJson);
}

std::optional<std::string> canonical(std::string_view name) {
  if (name.size() <= 4) return std::nullopt;
  if (name.ends_with(kJson)) {
    for (const std::string_view fixed : kFixedNames) {
      const std::string_view stem = fixed.substr(0, fixed.size() - kJson.size());
      // The length test comes first so that the index is valid. In "focus-timer 2.json" the stem
      // is 11 long and name[11] is a space, so it is a copy; in "focus-timer.json" name[11] is a
      // dot, so it is not.
      if (name.size() > stem.size() && name.starts_with(stem) &&
          (name[stem.size()] == ' ' || name[stem.size()] == '('))
        return std::string(fixed);
    }
  }
  if (name.size() > 9 && name.starts_with(kDailyLog) && name.ends_with(kJson)) {
    std::string_view base = name;
    while (base.ends_with(kJson)) base.remove_suffix(kJson.size());
    // "daily-log-2024 2.json" has the base "daily-log-2024 2", which is cut at the space to give
    // "daily-log-2024.json". A base with neither a space nor a bracket is no copy.
    const std::size_t cut = base.find_first_of(" (");
    if (cut == std::string_view::npos) return std::nullopt;
    return std::string(base.substr(0, cut)) + std::string(kJson);
  }
  return std::nullopt;
}

std::expected<void, std::string> no_symlinks(FileSystem& fs, const std::string& path) {
  if (!path.starts_with('/')) return std::unexpected("Folder must be absolute");
  std::string prefix;
  bool missing = false;
  for (const std::string_view part : components(path)) {
    if (part == "..") return std::unexpected("Unsafe path component");
    // Below a missing component nothing can exist, so only ".." is still looked for.
    if (missing) continue;
    prefix += '/';
    prefix += part;
    auto status = fs.lstat(prefix);
    if (!status) {
      // Only ENOENT counts as missing. A plain file in the middle of the path gives ENOTDIR for
      // the next prefix, which is reported as a failure.
      if (status.error() == ENOENT) {
        missing = true;
        continue;
      }
      return std::unexpected(system_text(status.error()));
    }
    if (S_ISLNK(status->st_mode)) return std::unexpected("Symlinks are not allowed");
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> bytes(FileSystem& fs,
                                                             const std::string& path) {
  std::string data;
  ORVANE_TRY(present, bytes(fs, path, data));
  if (!*present) return std::optional<std::string>();
  return std::optional<std::string>(std::move(data));
}

// Look at the answer before using data: when the file is absent it still holds its earlier
// contents, and after a failed read it may hold a part of the file.
std::expected<bool, std::string> bytes(FileSystem& fs, const std::string& path,
                                       std::string& data) {
  // Looks at every component, whereas O_NOFOLLOW below refuses a link only in the last one.
  ORVANE_TRY_VOID(no_symlinks(fs, path));

  // Non-blocking, so a named pipe or a device answers at once instead of hanging the store.
  auto opened = fs.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  while (!opened && opened.error() == EINTR)
    opened = fs.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (!opened) {
    if (opened.error() == ENOENT) return false;
    return std::unexpected(system_text(opened.error()));
  }
  Descriptor file(fs, *opened);

  // Asks the open descriptor, not the path, so the file judged here is the one read below even if
  // the path is replaced meanwhile.
  auto status = fs.fstat(file.get());
  if (!status) return std::unexpected(system_text(status.error()));
  if (!S_ISREG(status->st_mode) || status->st_size < 0 ||
      static_cast<std::uint64_t>(status->st_size) > kMaxFileBytes)
    return std::unexpected(kNotRegularFile);

  // One byte beyond the limit tells a file that grew since fstat from one that did not.
  // Left unfilled: the reads overwrite it, and only what they wrote is kept. Cleared first,
  // so that growing the buffer copies nothing.
  data.clear();
  data.resize_and_overwrite(static_cast<std::size_t>(status->st_size) + 1,
                            [](char*, std::size_t size) { return size; });
  std::size_t total = 0;
  for (;;) {
    // A 100-byte file gets a buffer of 101: one read can fill 100 and the next answers 0. If the
    // file has grown and fills all 101, the buffer doubles to 202, and never goes beyond the limit
    // plus one byte.
    if (total == data.size()) {
      if (data.size() > kMaxFileBytes) break;
      data.resize(std::min(data.size() * 2, kMaxFileBytes + 1));
    }
    auto count = fs.read(file.get(), data.data() + total, data.size() - total);
    if (!count) {
      if (count.error() == EINTR) continue;
      return std::unexpected(system_text(count.error()));
    }
    if (*count == 0) break;
    total += *count;
  }
  if (total > kMaxFileBytes) return std::unexpected("File exceeds 8 MiB");
  // Drops the unfilled tail, which is longer than one byte when the file shrank after fstat.
  data.resize(total);
  return true;
}

std::expected<std::optional<std::string>, std::string> materialize(Env& env,
                                                                   const std::string& folder,
                                                                   std::string_view name) {
  std::string data;
  ORVANE_TRY(present, materialize(env, folder, name, data));
  if (!*present) return std::optional<std::string>();
  return std::optional<std::string>(std::move(data));
}

std::expected<bool, std::string> materialize(Env& env, const std::string& folder,
                                             std::string_view name, std::string& buffer) {
  if (!safe_name(name)) return std::unexpected("Unsafe file name");
  const std::string path = join(folder, name);
  auto present = bytes(env.fs, path, buffer);
  if (!present || *present) return present;

  const std::string placeholder = join(folder, "." + std::string(name) + ".icloud");
  // The placeholder goes through the same checks as a data file. Its contents are not used, and
  // the arriving file overwrites them in the buffer.
  auto stub = bytes(env.fs, placeholder, buffer);
  if (!stub || !*stub) return stub;

  auto spawned = env.processes.spawn(env.download_tool, {"download", placeholder});
  if (!spawned) return std::unexpected(system_text(spawned.error()));
  Tool tool(env.processes, *spawned);

  const std::int64_t deadline = env.clock.monotonic_ms() + kDownloadWaitMs;
  for (;;) {
    // The file is looked for before the deadline and the tool are, so one that has arrived counts
    // even if time is up or the tool failed.
    auto arrived = bytes(env.fs, path, buffer);
    if (!arrived || *arrived) return arrived;  // the tool is stopped on the way out
    if (env.clock.monotonic_ms() >= deadline)
      return std::unexpected(
          "iCloud placeholder is not downloaded; choose Keep Downloaded and retry");
    // Once reaped, a tool that ended well is not asked again: its pid is no longer ours.
    if (tool.running()) {
      auto ended = env.processes.poll(tool.pid());
      if (!ended) return std::unexpected(system_text(ended.error()));
      if (*ended) {
        tool.reaped();
        const int status = **ended;
        // Death by a signal counts as failure too. After exit status 0 the loop goes on, since the
        // file may still appear before the deadline.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
          return std::unexpected("iCloud download failed; choose Keep Downloaded for this folder");
      }
    }
    env.clock.sleep_ms(kDownloadPollMs);
  }
}

std::expected<void, std::string> make_folders(FileSystem& fs, const std::string& path) {
  const bool absolute = path.starts_with('/');
  std::vector<std::string> prefixes;
  std::string prefix;
  for (const std::string_view part : components(path)) {
    if (absolute || !prefix.empty()) prefix += '/';
    prefix += part;
    prefixes.push_back(prefix);
  }
  // A path without components is either the root, which needs no making, or empty or ".", which
  // fails as mkdir of an empty path would.
  if (prefixes.empty()) {
    if (absolute) return {};
    return std::unexpected(system_text(ENOENT));
  }

  // Walk up to the deepest folder that exists, then create the rest downwards.
  std::size_t depth = prefixes.size();
  // For "/a/b/c" where only "/a" exists, the first try gives ENOENT, "/a/b" is then made with
  // depth 2, and the loop below makes prefixes[2], "/a/b/c".
  Errno error = make_one(fs, prefixes[depth - 1]);
  while (error == ENOENT && depth > 1) {
    --depth;
    error = make_one(fs, prefixes[depth - 1]);
  }
  for (std::size_t next = depth; error == 0 && next < prefixes.size(); ++next)
    error = make_one(fs, prefixes[next]);
  if (error != 0) return std::unexpected(system_text(error));
  return {};
}

std::optional<std::string> parent_folder(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  const std::vector<std::string_view> parts = components(path);
  if (parts.empty()) return std::nullopt;
  std::string parent;
  // Leaves out the last component. "/a" has only that one, so nothing is added and the parent
  // becomes "/".
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    parent += '/';
    parent += parts[i];
  }
  if (parent.empty()) parent = "/";
  return parent;
}

// An empty folder gives a path at the root: "" and "x" make "/x".
std::string join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

std::string lossy_utf8(std::string_view raw) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    const text::CodePoint c = text::next_code_point(raw, i);
    if (c.value == text::kNotUtf8)
      out += kReplacement;
    else
      out += raw.substr(i, c.length);
    // The length must be at least 1 for ill-formed bytes as well, or the loop would not end.
    i += c.length;
  }
  return out;
}

// The parts are views into the caller's text, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // With a trailing slash, start equals the size for one last round, whose empty part is dropped.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// A relative path comes out absolute as well: "a/b" gives "/a/b".
std::string normal_path(std::string_view path) {
  std::string out;
  for (std::string_view part : components(path)) {
    out += '/';
    out += part;
  }
  return out.empty() ? std::string("/") : out;
}

}  // namespace orvane::store
