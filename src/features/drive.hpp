#pragma once
// The Google Drive folder finder: prepares a data folder inside the user's My Drive, where the
// shared data files can live.
//
// Linux has no official Drive client, so My Drive is either synced to files (Insync) or
// mounted through FUSE (rclone, google-drive-ocamlfuse). The candidates, in order:
//   1. each entry of home/Insync (account folders) in ascending byte order, + "/Google Drive";
//   2. the mounts that hold a whole My Drive of this user (drive_mounts);
//   3. home/Google Drive/My Drive;
//   4. home/Google Drive, only when it holds an entry: an empty one may be a mount point
//      whose mount is not there.
// gvfs mounts (Online Accounts) never count: they name files by ids and change paths on a
// rename, which breaks the store's write-then-rename. Paths are raw name bytes throughout.

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "features/home.hpp"
#include "store/env.hpp"

namespace orvane::features::drive {

inline constexpr std::string_view kFolderName = "Orvane";

inline constexpr std::string_view kNotFound =
    "No Google Drive folder was found. Sync My Drive to a folder with Insync, or mount it with "
    "rclone or google-drive-ocamlfuse (Google Drive under Online Accounts cannot hold "
    "Orvane\u2019s files), then try again, or type the folder path.";

// Put into text, such a path would name another folder.
inline constexpr std::string_view kNotUtf8 =
    "The Google Drive folder\u2019s path is not valid UTF-8, so Orvane cannot use it. Rename "
    "the folder, then try again.";

// The largest mount table or rclone config read; a bigger one is taken as unreadable.
inline constexpr std::size_t kMaxReadBytes = 16 * 1024 * 1024;

// One line of a mount table, octal escapes (\040 and the like) decoded.
struct Mount {
  std::string root;           // the mount's root within its file system
  std::string point;          // where it is mounted
  std::string type;           // e.g. "fuse.rclone"
  std::string source;         // e.g. "gdrive:"
  std::string super_options;  // comma-separated, e.g. "rw,user_id=1000,group_id=1000"
};

// The lines of a table in /proc/self/mountinfo's format; a malformed line is skipped.
[[nodiscard]] std::vector<Mount> parse_mountinfo(std::string_view table);

// The remotes of an rclone config that are a whole My Drive: `type = drive` and no non-empty
// `team_drive` or `root_folder_id`. None for an encrypted config.
[[nodiscard]] std::vector<std::string> rclone_my_drives(std::string_view config);

// The mount points of the table that hold this user's My Drive, in ascending byte order. A
// point listed twice counts once, by its last line (the mount on top). Counted: root "/",
// "user_id=" + uid among the super options, and either type fuse.google-drive-ocamlfuse, or
// fuse.rclone with source "REMOTE:" where REMOTE is one of `rclone_remotes`.
[[nodiscard]] std::vector<std::string> drive_mounts(const std::vector<Mount>& table, uid_t uid,
                                                    const std::vector<std::string>& rclone_remotes);

// Where a search looks. The environment gives ORVANE_MOUNTINFO (the mount table, else
// /proc/self/mountinfo), RCLONE_CONFIG and XDG_CONFIG_HOME (rclone's config).
struct Search {
  std::string home;  // features::home_folder
  uid_t uid;         // the real user id
  EnvLookup env;
};

// Every candidate folder in order, whether it exists or not (the fourth only when it holds an
// entry). An unreadable Insync folder, mount table or rclone config adds none.
[[nodiscard]] std::vector<std::string> candidates(store::FileSystem& fs, const Search& search);

// The command's body: the first candidate that is a directory (links followed) + "/Orvane",
// checked by store::no_symlinks, checked to be UTF-8, then created (0777 less the umask; an
// existing folder, not a link, is fine). Answers its path or the error text.
[[nodiscard]] std::expected<std::string, std::string> prepare_folder(store::FileSystem& fs,
                                                                     const Search& search);

}  // namespace orvane::features::drive
