#include "store/atomic.hpp"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include "store/files.hpp"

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

// The written, renamed and flushed steps, with the temporary file still open. Tells whether
// the rename happened, so that only a file still under its temporary name is removed.
std::expected<void, std::string> replace(Env& env, int fd, const std::string& temporary,
                                         const std::string& target, const std::string& folder,
                                         std::string_view bytes, bool& renamed) {
  if (Errno e = write_all(env.fs, fd, bytes)) return std::unexpected(system_text(e));
  if (Errno e = flush(env.fs, fd)) return std::unexpected(system_text(e));
  // A link planted at the target while we wrote must not be written through.
  if (auto safe = no_symlinks(env.fs, target); !safe) return safe;
  if (auto moved = env.fs.rename(temporary, target); !moved)
    return std::unexpected(system_text(moved.error()));
  renamed = true;
  return sync_dir(env.fs, folder);
}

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

std::expected<void, std::string> atomic(Env& env, const std::string& path, std::string_view bytes) {
  if (auto safe = no_symlinks(env.fs, path); !safe) return safe;
  const std::optional<std::string> folder = parent_folder(path);
  if (!folder) return std::unexpected("Missing parent");
  // The normal form, so that a trailing separator or "." does not change what is renamed to.
  const std::string target = join(*folder, last_component(path));

  const pid_t pid = env.processes.self();
  std::string temporary;
  // A name left by a crashed process with our pid is taken: use the next one. An interrupted
  // create (network and FUSE mounts) moves on too, since the name may exist by now.
  std::expected<int, Errno> opened = std::unexpected(EEXIST);
  for (int attempt = 0;
       attempt < kTemporaryNames && !opened && (opened.error() == EEXIST || opened.error() == EINTR);
       ++attempt) {
    temporary = temporary_name(*folder, pid, next_sequence());
    opened = env.fs.open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (!opened) return std::unexpected(system_text(opened.error()));

  bool renamed = false;
  auto replaced = replace(env, *opened, temporary, target, *folder, bytes, renamed);
  // Everything is on disk once fsync succeeded, so a late close error loses nothing.
  (void)env.fs.close(*opened);
  if (!replaced && !renamed) (void)env.fs.unlink(temporary);
  return replaced;
}

}  // namespace orvane::store
