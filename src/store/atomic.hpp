#pragma once
// Replacing a file so that every reader (a sync service, a phone script, another computer)
// sees either the old or the new content, never a mix, and the change survives a crash.

#include <cstdint>
#include <expected>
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

}  // namespace orvane::store
