// The download-folder rules: where an export's folder goes, read from the user's user-dirs
// settings.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "features/export.hpp"
#include "features/export_internal.hpp"

namespace orvane::features::history_export {

namespace detail {

// FOLDER/NAME, without a doubled slash.
std::string join_path(std::string_view folder, std::string_view name) {
  // An empty folder also gets the slash, so "" and "a" give "/a".
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace detail

using detail::join_path;

// ---- The folder ----

std::optional<std::string> download_setting(std::string_view user_dirs, std::string_view home) {
  constexpr std::string_view kName = "XDG_DOWNLOAD_DIR";
  constexpr std::string_view kHome = "$HOME/";
  // Each well-formed line replaces the one found before, so the last one wins, while a malformed
  // line leaves the earlier answer standing.
  std::optional<std::string> found;
  while (!user_dirs.empty()) {
    const std::size_t line_end = user_dirs.find('\n');
    std::string_view line = user_dirs.substr(0, line_end);
    // The line is taken off before it is parsed, so every `continue` below moves on to the next
    // one. A last line without a line feed uses up the rest.
    user_dirs.remove_prefix(line_end == std::string_view::npos ? user_dirs.size() : line_end + 1);

    const auto skip_blanks = [&] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with(kName)) continue;
    line.remove_prefix(kName.size());
    skip_blanks();
    // This also turns away longer names that begin with kName, since only blanks may stand before
    // the equals sign.
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);

    std::string value;
    if (line.starts_with(kHome)) {
      value = home;
      line.remove_prefix(kHome.size() - 1);  // the rest keeps its leading slash
      // With home "/" the kept slash would double: "$HOME/dl" becomes "/dl", not "//dl".
      if (value == "/") value.clear();
    } else if (!line.starts_with('/')) {
      // Relative paths are passed over, and so is "$HOME" with no slash after it.
      continue;
    }
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      // A backslash is dropped and the character after it kept as it is, so an escaped quote does
      // not end the value.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    // Without a closing quote the line counts for nothing; text after the closing quote is
    // ignored.
    if (!closed) continue;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (value.empty()) value = "/";
    found = std::move(value);
  }
  return found;
}

std::string user_dirs_path(const EnvLookup& env, std::string_view home) {
  std::string config;
  // An unset, empty or relative XDG_CONFIG_HOME falls back to .config under home.
  if (auto value = env("XDG_CONFIG_HOME"); value && value->starts_with('/')) {
    config = *value;
  } else {
    config = join_path(home, ".config");
  }
  return join_path(config, "user-dirs.dirs");
}

// Gives the whole text or nothing: a file that cannot be opened, is not regular, is too large or
// fails while read gives nullopt, which the caller treats like a missing setting.
std::optional<std::string> read_user_dirs(store::FileSystem& fs, const std::string& path) {
  // Without blocking: a FIFO put in its place must not hold the export.
  auto fd = fs.open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (!fd) return std::nullopt;
  std::optional<std::string> text;
  // The checks are made on the open descriptor, so they hold for the very file that is read, even
  // if the path is replaced meanwhile.
  if (auto status = fs.fstat(*fd); status && S_ISREG(status->st_mode) && status->st_size >= 0 &&
                                   static_cast<std::size_t>(status->st_size) <= kMaxUserDirsBytes) {
    // One byte more than allowed tells a file that grew since.
    std::string bytes(kMaxUserDirsBytes + 1, '\0');
    std::size_t got = 0;
    bool failed = false;
    while (got < bytes.size()) {
      auto count = fs.read(*fd, bytes.data() + got, bytes.size() - got);
      // An interrupted read is tried again from the same offset; any other error discards what was
      // read.
      if (!count && count.error() == EINTR) continue;
      if (!count) {
        failed = true;
        break;
      }
      if (*count == 0) break;
      got += *count;
    }
    // A full buffer means the limit was passed, and the text is refused rather than cut short.
    if (!failed && got <= kMaxUserDirsBytes) {
      bytes.resize(got);
      text = std::move(bytes);
    }
  }
  (void)fs.close(*fd);
  return text;
}

bool is_directory(store::FileSystem& fs, const std::string& path) {
  // O_PATH needs no permission on the folder itself.
  auto fd = fs.open(path, O_PATH | O_DIRECTORY, 0);
  if (!fd) return false;
  (void)fs.close(*fd);
  return true;
}

// A folder from the settings that is not a directory leads straight to home; Downloads is tried
// only when no setting was found.
std::string export_base(store::FileSystem& fs, const EnvLookup& env, const std::string& home) {
  std::optional<std::string> downloads;
  if (auto text = read_user_dirs(fs, user_dirs_path(env, home))) {
    downloads = download_setting(*text, home);
  }
  const std::string folder = downloads.value_or(join_path(home, "Downloads"));
  return is_directory(fs, folder) ? folder : home;
}

}  // namespace orvane::features::history_export
