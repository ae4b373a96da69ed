#pragma once
// The folder watch on Linux: inotify on one folder, not its sub-folders, read by a thread of
// its own ("orvane-watcher") that sleeps in poll(2) until the kernel or the owner wakes it.
//
//   change    names created, written (IN_MODIFY, IN_CLOSE_WRITE), deleted, moved in or out
//   access    names opened or read (IN_OPEN, IN_ACCESS, IN_CLOSE_NOWRITE)
//   gone      the folder was deleted, moved or unmounted (the watch has ended)
//   overflow  the kernel's queue overflowed: anything may have changed
// Names of one kind that arrive together come as one event, in the kernel's order; an event
// about the folder itself carries no name. An error reading the changes is handed to the
// handler once and ends the watch.

#include <expected>
#include <memory>
#include <string>

#include "platform/platform.hpp"

namespace orvane::platform {

// Starts watching `path`, which must be a folder. The watch keeps the identity (device and
// inode) of the folder the path named when it started: watching() turns false once the folder
// is gone or the path names another one. Destroying the watch stops and joins its thread, so
// the handler is never called afterwards (destroying it from its own handler is allowed: the
// thread then ends on its own).
// Errors are sentences naming the path and the system's reason, such as
//   Could not watch the folder /home/u/data: No such file or directory
// Opens and reads are reported (as the access kind) only when asked for: every load of the
// data folder opens each file, and a watch that only looks for changes need not wake for them.
[[nodiscard]] std::expected<std::unique_ptr<FolderWatch>, std::string> watch_folder(
    const std::string& path, WatchHandler handler, bool report_access = false);

}  // namespace orvane::platform
