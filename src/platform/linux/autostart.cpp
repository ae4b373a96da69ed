#include "platform/linux/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "text/expected.hpp"
#include "text/shown.hpp"
#include "text/utf8.hpp"

namespace orvane::platform {

namespace {

// Paths come from the environment and may hold anything, so messages show them escaped.
using text::shown;

constexpr std::string_view kFileName = "orvane.desktop";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0644;

// The characters that oblige an Exec argument to be quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string reason(int error) { return std::strerror(error); }

std::unexpected<std::string> failed(std::string_view doing, const std::string& path, int error) {
  return std::unexpected(std::string(doing) + " " + shown(path) + ": " + reason(error));
}

// An absolute path without its trailing slashes ("/" stays "/"), or nullopt for an unset,
// empty or relative value.
std::optional<std::string> absolute_base(const std::optional<std::string>& value) {
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  std::string base = *value;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

std::string join(const std::string& folder, std::string_view name) {
  return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// 0 or the errno that stopped the creation of `folder` and its missing parents.
int make_folders(const std::string& folder) {
  for (int round = 0; round < 2; ++round) {
    if (::mkdir(folder.c_str(), kFolderMode) == 0) return 0;
    const int error = errno;
    if (error == EEXIST) {
      // A link to a folder (a synced ~/.config, say) is as good as the folder.
      struct stat status{};
      if (::stat(folder.c_str(), &status) != 0) return errno;
      return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    }
    if (error != ENOENT || round > 0) return error;
    const std::string parent = parent_of(folder);
    if (parent.empty() || parent == folder) return error;
    if (const int e = make_folders(parent)) return e;
  }
  return 0;
}

// 0 or the errno; a file system that cannot flush folders (EINVAL, ENOTSUP) counts as done.
int sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != ENOTSUP) error = errno;
    break;
  }
  ::close(fd);
  return error;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Steps with the temporary file open; 0 or the errno.
int fill(int fd, std::string_view bytes) {
  if (const int e = write_all(fd, bytes)) return e;
  // Exactly 0644 whatever the umask: the session reads the entry as the user, but other
  // tools that list login items expect the usual mode.
  if (::fchmod(fd, kFileMode) != 0) return errno;
  while (::fsync(fd) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// Why `executable` cannot go into an entry, or nullopt when it can.
std::optional<std::string> unusable(std::string_view executable) {
  if (executable.empty() || executable.front() != '/') return "is not absolute";
  for (std::size_t i = 0; i < executable.size();) {
    const text::CodePoint c = text::next_code_point(executable, i);
    if (c.value == text::kNotUtf8) return "is not UTF-8 text";
    // Desktop files have escapes for these three controls and none for the others.
    if ((c.value < 0x20 && c.value != '\t' && c.value != '\n' && c.value != '\r') ||
        c.value == 0x7f)
      return "holds a control character";
    i += c.length;
  }
  return std::nullopt;
}

std::expected<void, std::string> enable(const std::string& path, std::string_view executable) {
  if (const std::optional<std::string> why = unusable(executable))
    return std::unexpected("Could not write " + shown(path) + ": the program path \u201c" +
                           shown(executable) + "\u201d " + *why);
  const std::string folder = parent_of(path);
  if (const int e = make_folders(folder)) return failed("Could not create the folder", folder, e);

  // The name does not end in ".desktop", so a session starting meanwhile never runs it.
  std::string temporary = join(folder, ".orvane.desktop-XXXXXX");
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return failed("Could not write", path, errno);
  const int filled = fill(fd, desktop_entry(executable));
  // After fsync the bytes are safe, so a late close error loses nothing.
  ::close(fd);
  if (filled != 0) {
    ::unlink(temporary.c_str());
    return failed("Could not write", path, filled);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failed("Could not write", path, error);
  }
  if (const int e = sync_folder(folder)) return failed("Could not write", path, e);
  return {};
}

std::expected<void, std::string> disable(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    // ENOTDIR: a file stands where a folder on the way should be, so there is no entry.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return failed("Could not remove", path, errno);
  }
  if (const int e = sync_folder(parent_of(path))) return failed("Could not remove", path, e);
  return {};
}

}  // namespace

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::expected<std::string, std::string> autostart_path(const EnvLookup& env) {
  if (const std::optional<std::string> config = absolute_base(env("XDG_CONFIG_HOME")))
    return join(join(*config, "autostart"), kFileName);
  const std::optional<std::string> home = env("HOME");
  if (!home || home->empty())
    return std::unexpected("Could not find the autostart folder: HOME is not set");
  const std::optional<std::string> base = absolute_base(home);
  if (!base)
    return std::unexpected("Could not find the autostart folder: HOME (\u201c" + shown(*home) +
                           "\u201d) is not an absolute path");
  return join(join(join(*base, ".config"), "autostart"), kFileName);
}

std::string desktop_entry(std::string_view executable) {
  const bool quote = executable.find_first_of(kReserved) != std::string_view::npos;
  std::string argument;
  if (quote) argument += '"';
  for (const char c : executable) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
    argument += c;
    // Field codes are expanded inside quotes too, so a literal % is doubled everywhere.
    if (c == '%') argument += '%';
  }
  if (quote) argument += '"';

  std::string value;
  for (const char c : argument) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return "[Desktop Entry]\nType=Application\nName=Orvane\nExec=" + value + "\nTerminal=false\n";
}

std::expected<void, std::string> set_login_item(bool enabled, std::string_view executable,
                                                const EnvLookup& env) {
  ORVANE_TRY(path, autostart_path(env));
  return enabled ? enable(*path, executable) : disable(*path);
}

std::optional<std::string> login_item_path_if_enabled(const EnvLookup& env) {
  std::expected<std::string, std::string> path = autostart_path(env);
  if (!path) return std::nullopt;
  struct stat status{};
  if (::stat(path->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return std::move(*path);
}

}  // namespace orvane::platform
