#include "store/atomic.hpp"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include "store/files.hpp"
#include "text/expected.hpp"

namespace orvane::store {

namespace {

std::atomic<std::uint64_t> sequence{0};

constexpr int kTemporaryNames = 100;

std::string temporary_name(const std::string& folder, pid_t pid, std::uint64_t number) {
  return join(folder, ".orvane-write-" + std::to_string(pid) + "-" + std::to_string(number));
}

// Answers 0 or the errno of the first failure.
Errno write_all(FileSystem& fs, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = fs.write(fd, bytes.data(), bytes.size());
    if (!written) {
      if (written.error() == EINTR) continue;
      return written.error();
    }
    // A write that takes nothing would loop forever; the disk is as good as failing.
    if (*written == 0) return EIO;
    bytes.remove_prefix(*written);
  }
  return 0;
}

Errno flush(FileSystem& fs, int fd) {
  auto flushed = fs.fsync(fd);
  while (!flushed && flushed.error() == EINTR) flushed = fs.fsync(fd);
  return flushed ? 0 : flushed.error();
}

// Writes and flushes the temporary file's content.
std::expected<void, std::string> fill(FileSystem& fs, int fd, std::string_view bytes) {
  if (Errno e = write_all(fs, fd, bytes)) return std::unexpected(system_text(e));
  if (Errno e = flush(fs, fd)) return std::unexpected(system_text(e));
  return {};
}

// Whether the entry at `path` is a regular file holding exactly `expected` (none: no entry at
// all); something that is not a regular file, or too large, is not. A failed read is its error.
std::expected<bool, std::string> holds(FileSystem& fs, const std::string& path,
                                       const std::optional<std::string_view>& expected,
                                       std::string& buffer) {
  auto present = bytes(fs, path, buffer);
  if (!present) {
    if (present.error() == kNotRegularFile) return false;
    return std::unexpected(std::move(present.error()));
  }
  if (!expected) return !*present;
  return *present && std::string_view(buffer) == *expected;
}

bool unsupported(Errno e) { return e == EINVAL || e == ENOSYS || e == ENOTSUP; }

// The last component of the path in normal form (the caller knows there is one).
std::string_view last_component(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  return last;
}

}  // namespace

std::uint64_t next_sequence() { return sequence.fetch_add(1, std::memory_order_relaxed); }

std::expected<void, std::string> sync_dir(FileSystem& fs, const std::string& folder) {
  auto synced = fs.sync_dir(folder);
  // ENOTSUP is EOPNOTSUPP on Linux.
  if (!synced && synced.error() != EINVAL && synced.error() != ENOTSUP)
    return std::unexpected(system_text(synced.error()));
  return {};
}

namespace {

struct Temporary {
  int fd = -1;
  std::string path;
};

// A new ".orvane-write-PID-N" beside the target. A name left by a crashed process with our pid
// is taken: use the next one. An interrupted create (network and FUSE mounts) moves on too,
// since the name may exist by now.
std::expected<Temporary, std::string> create_temporary(Env& env, const std::string& folder) {
  const pid_t pid = env.processes.self();
  std::string temporary;
  std::expected<int, Errno> opened = std::unexpected(EEXIST);
  for (int attempt = 0;
       attempt < kTemporaryNames && !opened && (opened.error() == EEXIST || opened.error() == EINTR);
       ++attempt) {
    temporary = temporary_name(folder, pid, next_sequence());
    opened = env.fs.open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (!opened) return std::unexpected(system_text(opened.error()));
  return Temporary{*opened, std::move(temporary)};
}

// The normal form of the target, so that a trailing separator or "." does not change what is
// renamed to, and its folder.
std::expected<std::pair<std::string, std::string>, std::string> target_of(FileSystem& fs,
                                                                         const std::string& path) {
  ORVANE_TRY_VOID(no_symlinks(fs, path));
  const std::optional<std::string> folder = parent_folder(path);
  if (!folder) return std::unexpected("Missing parent");
  return std::pair{join(*folder, last_component(path)), *folder};
}

// What is left under the temporary name once the move is over.
enum class Left {
  ours,     // the new bytes, never moved: nothing was replaced
  nothing,  // the rename took the name away
  drop,     // a version known to be ours or superseded: removed before the folder flush
  kept,     // a version that cannot be told: never removed
};

struct Move {
  std::expected<Guarded, std::string> outcome;
  Left left = Left::ours;
};

Move move_in_plain(Env& env, const std::string& temporary, const std::string& target) {
  if (auto moved = env.fs.rename(temporary, target); !moved)
    return {std::unexpected(system_text(moved.error())), Left::ours};
  return {Guarded::replaced, Left::nothing};
}

// The exchange displaced something else than the caller read (or it could not be read), and
// it goes back in place. Another writer may have renamed its file over our bytes while they
// stood at the target: then the swap brings back its newest version under the temporary name,
// and that one goes in place instead, the version it superseded being dropped. `buffer` holds
// the displaced bytes when `compared` succeeded.
Move swap_back(Env& env, const std::string& temporary, const std::string& target,
               std::string_view ours, std::string& buffer,
               std::expected<bool, std::string> compared) {
  std::expected<Guarded, std::string> outcome = Guarded::changed;
  if (!compared) outcome = std::unexpected(std::move(compared.error()));
  // A copy only on this rare path: the buffer serves the comparisons below.
  const std::string displaced = compared ? buffer : std::string();
  if (auto back = env.fs.rename(temporary, target, RenameMode::exchange); !back)
    return {std::unexpected(system_text(back.error())), Left::kept};
  auto returned = holds(env.fs, temporary, ours, buffer);
  if (returned && *returned) return {std::move(outcome), Left::drop};
  if (!returned || !compared) return {std::move(outcome), Left::kept};
  if (!env.fs.rename(temporary, target, RenameMode::exchange)) {
    return {std::move(outcome), Left::kept};
  }
  auto superseded = holds(env.fs, temporary, std::string_view(displaced), buffer);
  return {std::move(outcome), superseded && *superseded ? Left::drop : Left::kept};
}

// Moves the filled temporary file over the target only while the target holds `expected`.
// The exchange keeps what it displaced reachable under the temporary name, so the check is
// made on what was really replaced: an edit that landed after the caller's last look is
// swapped back into place. A file system without exchange (EINVAL) gets a plain rename right
// after one more look.
Move move_in_guarded(Env& env, const std::string& temporary, const std::string& target,
                     std::string_view ours, const std::optional<std::string_view>& expected,
                     std::string& buffer) {
  const RenameMode mode = expected ? RenameMode::exchange : RenameMode::no_replace;
  auto moved = env.fs.rename(temporary, target, mode);
  if (!moved && unsupported(moved.error())) {
    auto same = holds(env.fs, target, expected, buffer);
    if (!same) return {std::unexpected(std::move(same.error())), Left::ours};
    if (!*same) return {Guarded::changed, Left::ours};
    return move_in_plain(env, temporary, target);
  }
  if (!moved) {
    // EEXIST: a file appeared where there was none; ENOENT: the target went away meanwhile.
    if (moved.error() == EEXIST || (expected && moved.error() == ENOENT))
      return {Guarded::changed, Left::ours};
    return {std::unexpected(system_text(moved.error())), Left::ours};
  }
  if (mode == RenameMode::no_replace) return {Guarded::replaced, Left::nothing};

  auto same = holds(env.fs, temporary, expected, buffer);
  if (same && *same) return {Guarded::replaced, Left::drop};
  return swap_back(env, temporary, target, ours, buffer, std::move(same));
}

// Writes `bytes` into a new temporary file and moves it over the target by `move_in`, then
// clears the temporary name and flushes the folder.
template <typename MoveIn>
std::expected<Guarded, std::string> write_and_move(Env& env, const std::string& path,
                                                   std::string_view bytes, MoveIn&& move_in) {
  ORVANE_TRY(target, target_of(env.fs, path));
  const auto& [target_path, folder] = *target;
  ORVANE_TRY(temporary, create_temporary(env, folder));

  Move move{std::unexpected(std::string()), Left::ours};
  if (auto filled = fill(env.fs, temporary->fd, bytes); !filled) {
    move.outcome = std::unexpected(std::move(filled.error()));
  } else if (auto safe = no_symlinks(env.fs, target_path); !safe) {
    // A link planted at the target while we wrote must not be written through.
    move.outcome = std::unexpected(std::move(safe.error()));
  } else {
    move = move_in(temporary->path, target_path);
  }
  // Dropped before the flush, so that the folder's new state reaches the disk in one step.
  if (move.left == Left::drop) (void)env.fs.unlink(temporary->path);
  std::expected<void, std::string> synced;
  if (move.left != Left::ours) synced = sync_dir(env.fs, folder);
  // Everything is on disk once fsync succeeded, so a late close error loses nothing.
  (void)env.fs.close(temporary->fd);
  if (move.left == Left::ours) (void)env.fs.unlink(temporary->path);
  if (!move.outcome) return move.outcome;
  if (!synced) return std::unexpected(std::move(synced.error()));
  return move.outcome;
}

}  // namespace

std::expected<void, std::string> atomic(Env& env, const std::string& path, std::string_view bytes) {
  ORVANE_TRY_VOID(write_and_move(env, path, bytes,
                                 [&](const std::string& temporary, const std::string& target) {
                                   return move_in_plain(env, temporary, target);
                                 }));
  return {};
}

std::expected<Guarded, std::string> atomic_guarded(Env& env, const std::string& path,
                                                   std::string_view bytes,
                                                   std::optional<std::string_view> expected,
                                                   std::string& buffer) {
  return write_and_move(env, path, bytes,
                        [&](const std::string& temporary, const std::string& target) {
                          return move_in_guarded(env, temporary, target, bytes, expected, buffer);
                        });
}

}  // namespace orvane::store
