#pragma once
// A focus Shortcut's file and process on Linux. The file is found by its name in the
// Shortcuts folder, links followed only as far as the folder; the process runs that file
// directly (no shell, no search path) as a clean child: no ORVANE_ variable, no descriptor but
// /dev/null on standard input and output and a pipe on standard error, every signal at its
// default and unblocked, in a process group of its own. What the user wrote to standard error
// comes back for the failure message.
//
// Nothing of a run outlives it: the process is reaped, the pipe closed, no thread is started.

#include <chrono>
#include <cstddef>
#include <string>

namespace orvane::platform {

// A run that has not ended by then is killed with its whole process group.
inline constexpr std::chrono::milliseconds kShortcutTimeLimit{30'000};
// Once the process has ended, how long the rest of its error output may take: a child it left
// in the background may hold the pipe open for as long as it likes. The group is killed then.
inline constexpr std::chrono::milliseconds kShortcutTailWait{1'000};
// Error output beyond this is not read: the pipe is closed.
inline constexpr std::size_t kShortcutOutputLimit = 8192;

struct ShortcutLimits {
  std::chrono::milliseconds time = kShortcutTimeLimit;
  std::chrono::milliseconds tail = kShortcutTailWait;
};

// Where a name led in the folder.
struct ShortcutFile {
  enum class Kind {
    found,           // `target`: the resolved file, regular and executable by this user
    folder_missing,  // the folder is not there (or is not a folder)
    not_found,       // no such entry, or a link leading nowhere
    outside,         // a link whose target is not inside the folder's resolved path
    not_executable,  // not a regular file, or not executable by this user
    error,           // anything else: `error` holds the errno
  };
  Kind kind = Kind::error;
  std::string target;
  int error = 0;
};

// Looks up `entry` (FOLDER/NAME) of `folder`. The folder's own path may pass through links.
[[nodiscard]] ShortcutFile find_shortcut(const std::string& folder, const std::string& entry);

// How a started run ended.
struct ShortcutEnd {
  enum class Kind {
    exited,       // `status`: the wait status; `error_output` as below
    not_started,  // `error`: the errno of the spawn (e.g. ENOEXEC for a script without #!)
    wait_failed,  // `error`: the errno of waitpid
    timed_out,    // killed at the time limit
  };
  Kind kind = Kind::exited;
  int status = 0;
  int error = 0;
  // Up to kShortcutOutputLimit bytes of standard error as UTF-8 text: empty when they are not
  // UTF-8, except that a character cut in two by the limit is dropped.
  std::string error_output;
};

// Runs the file `target` with `argv0` as its only argument. Returns once the process has ended
// and its output is read, or at a limit.
[[nodiscard]] ShortcutEnd run_shortcut_process(const std::string& target, const std::string& argv0,
                                               ShortcutLimits limits = {});

}  // namespace orvane::platform
