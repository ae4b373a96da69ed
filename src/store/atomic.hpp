#pragma once
// Replacing a file so that every reader (a sync service, a phone script, another computer)
// sees either the old or the new content, never a mix, and the change survives a crash.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "store/env.hpp"

namespace orvane::store {

// Process-wide, from 0: numbers temporary files and backup folders. Each call takes the
// current value and advances it in one atomic step, whatever the thread.
[[nodiscard]] std::uint64_t next_sequence();

// Flushes a folder's entries to stable storage. A file system that cannot flush folders at all
// (EINVAL, ENOTSUP: some network and FUSE mounts) counts as done.
[[nodiscard]] std::expected<void, std::string> sync_dir(FileSystem& fs, const std::string& folder);

// Writes `bytes` to a new ".orvane-write-PID-N" file beside the target (exclusive create, mode
// 0600 less the umask), flushes it, renames it over the target and flushes the folder.
// A name already taken (a crashed earlier process with the same pid) is skipped for the next
// N, up to 100 names; such files are never touched. Before the rename, any failure leaves the
// target as it was and removes the temporary file; when only the final folder flush fails,
// the target already holds the new bytes although the error is returned.
[[nodiscard]] std::expected<void, std::string> atomic(Env& env, const std::string& path,
                                                      std::string_view bytes);

enum class Guarded {
  replaced,  // the target held what was expected and now holds the new bytes
  changed,   // the target held something else: it was left as it was
};

// `atomic` for a file another writer may edit at any moment: the target is replaced only if it
// holds `expected` (none: no file there) at the instant of the replace. Where the file system
// can exchange two names (renameat2), the old content is swapped out, checked, and swapped back
// when it is not what was expected, so an edit landing between the last look and the rename is
// kept; a new file is moved in only where none exists. Elsewhere (EINVAL) the target is compared
// once more right before a plain rename. `changed` leaves the target and every other writer's
// version on disk; a temporary file is removed only while it holds our bytes. `buffer` is
// scratch memory for the comparisons.
[[nodiscard]] std::expected<Guarded, std::string> atomic_guarded(
    Env& env, const std::string& path, std::string_view bytes,
    std::optional<std::string_view> expected, std::string& buffer);

}  // namespace orvane::store
