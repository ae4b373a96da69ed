#pragma once
// The data folder's vocabulary and the safe ways to touch it: which names the store manages,
// how a sync service's conflict copy maps back to its file, and reading that never follows a
// link, never blocks on a special file and never takes more than 8 MiB.
//
// Every failure is the sentence the user sees: a fixed text below or the system's own.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/env.hpp"

namespace orvane::store {

// Largest data file the store reads.
inline constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;
// What `bytes` answers for anything else than a regular file of at most that size.
inline constexpr char kNotRegularFile[] = "Not a regular file or file exceeds 8 MiB";

// The four fixed data files, and every "daily-log-" … ".json" name; bytes, case-sensitive.
[[nodiscard]] bool managed(std::string_view name);

// The managed name a conflict copy stands for ("focus-timer 2.json" → "focus-timer.json"), or
// none when the name is no copy (a managed name itself is none).
[[nodiscard]] std::optional<std::string> canonical(std::string_view name);

// Refuses a relative path, a ".." component, and any existing prefix that is a symbolic link
// (the last component included). Missing components are fine.
[[nodiscard]] std::expected<void, std::string> no_symlinks(FileSystem& fs, const std::string& path);

// The bytes of a regular file of at most 8 MiB, or none when it does not exist (a missing
// parent folder included).
[[nodiscard]] std::expected<std::optional<std::string>, std::string> bytes(FileSystem& fs,
                                                                           const std::string& path);
// The same into `buffer`, whose memory is reused; false when the file does not exist.
[[nodiscard]] std::expected<bool, std::string> bytes(FileSystem& fs, const std::string& path,
                                                     std::string& buffer);

// `bytes` of folder/name, first downloading it through the download tool when only its cloud
// placeholder "." + name + ".icloud" is there: the file is polled every 100 ms for at most 3 s.
// The tool never outlives the call.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> materialize(
    Env& env, const std::string& folder, std::string_view name);
// The same into `buffer`, whose memory is reused; false when neither file exists.
[[nodiscard]] std::expected<bool, std::string> materialize(Env& env, const std::string& folder,
                                                           std::string_view name,
                                                           std::string& buffer);

// The folder that holds an absolute path, in normal form ("/a/b/./c/" → "/a/b"); none for the
// root, an empty or a relative path.
[[nodiscard]] std::optional<std::string> parent_folder(std::string_view path);

// folder + "/" + name, without doubling a separator the folder already ends with.
[[nodiscard]] std::string join(std::string_view folder, std::string_view name);

// Creates the folder and its missing parents (0777 less the umask); an existing folder is fine.
[[nodiscard]] std::expected<void, std::string> make_folders(FileSystem& fs,
                                                            const std::string& path);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD (one per maximal
// ill-formed subpart). Only for showing or recognising a name: paths keep the raw bytes.
[[nodiscard]] std::string lossy_utf8(std::string_view raw);

// A path's components without empty and "." ones ("/a//b/./" gives a, b); ".." is kept for
// the caller to judge.
[[nodiscard]] std::vector<std::string_view> components(std::string_view path);
// An absolute path in that normal form ("/a//b/" gives "/a/b"), so paths compare component by
// component.
[[nodiscard]] std::string normal_path(std::string_view path);

}  // namespace orvane::store
