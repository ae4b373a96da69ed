#include "platform/linux/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace orvane::platform {

namespace {

constexpr std::string_view kFileName = "orvane.desktop";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0644;

// The characters that oblige an Exec argument to be quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string reason(int error) { return std::strerror(error); }

void append_code(std::string& out, std::string_view prefix, unsigned value) {
  char buffer[8];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
  out += prefix;
  out.append(buffer, end);
  out += '}';
}

// Length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xbf;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) n = 2;
  else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) low = 0xa0;
    if (c == 0xed) high = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) low = 0x90;
    if (c == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < low || b(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xbf) return 0;
  return n;
}

// A path as a message shows it: one line of valid UTF-8. Backslash, tab, LF, CR and NUL as
// \\ \t \n \r \0; other controls, U+007F-U+009F and U+2028/U+2029 as \u{hex}; a byte that
// is not UTF-8 as \x{hex}. Paths come from the environment and may hold anything.
std::string shown(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = utf8_length(text, i);
    if (n == 0) {
      append_code(out, "\\x{", c);
      ++i;
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          append_code(out, "\\u{", c);
        } else if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
          append_code(out, "\\u{", static_cast<unsigned char>(text[i + 1]));
        } else if (c == 0xe2 && text.substr(i, 2) == "\xe2\x80" &&
                   (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
          append_code(out, "\\u{", text[i + 2] == '\xa8' ? 0x2028u : 0x2029u);
        } else {
          out.append(text.substr(i, n));
        }
    }
    i += n;
  }
  return out;
}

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
    const std::size_t n = utf8_length(executable, i);
    if (n == 0) return "is not UTF-8 text";
    const auto c = static_cast<unsigned char>(executable[i]);
    // Desktop files have escapes for these three controls and none for the others.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
      return "holds a control character";
    i += n;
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
  const std::expected<std::string, std::string> path = autostart_path(env);
  if (!path) return std::unexpected(path.error());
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
