/*
 * Turns the command line and the environment into checked start settings: options, bridge token,
 * service addresses and the data folder. The environment is read through the lookup passed in, and
 * an empty variable counts as unset throughout. Bad input comes back as an error text instead of
 * ending the process, so the caller decides what to print and how to exit.
 */
#include "app/command_line.hpp"

#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "features/update/address.hpp"

namespace orvane::app {

// The one list of what a user may set: later settings are added here and in the README.
const char* const kUsage =
    "Usage: orvane [--headless] [--port N] [--version] [-h | --help]\n"
    "\n"
    "Orvane, a personal day planner that lives in the tray.\n"
    "\n"
    "  --headless  run without a window or tray; drive it over the loopback bridge\n"
    "  --port N    serve the page and the bridge on 127.0.0.1:N (0-65535; 0: any free port)\n"
    "  --version   print the version and exit\n"
    "  -h, --help  print this help and exit\n"
    "\n"
    "Data home: $XDG_DATA_HOME/app.orvane.desktop/, or ~/.local/share/app.orvane.desktop/\n"
    "when XDG_DATA_HOME is unset or not an absolute path. It holds the private data folder\n"
    "(.dev-data/), preferences.json and the page's storage (webkit/). A data folder you connect\n"
    "in Settings stays where it is.\n"
    "\n"
    "Environment:\n"
    "  XDG_DATA_HOME    where the data home is (see above)\n"
    "  XDG_CONFIG_HOME  where \"Open at login\" puts autostart/orvane.desktop (default ~/.config)\n"
    "  TZ               the local time zone (default: the system's)\n"
    "  ORVANE_TOKEN     a fixed bridge token of 64 hexadecimal digits (default: new each launch)\n"
    "  ORVANE_BRCTL     the tool that downloads a cloud placeholder (default /usr/bin/brctl)\n";

namespace {

// Accepts one to five digits and nothing else, so signs and spaces fail. The length limit keeps
// the sum at 99999 or less, which cannot overflow before the range check: "65535" passes, "65536"
// does not, and "00080" gives 80.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// True for empty text as well, so the caller has to check the length itself.
bool is_hex(std::string_view text) {
  for (char c : text) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
  }
  return true;
}

std::optional<std::string> non_empty(const platform::EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

// Reads left to right and stops at the first error. Help does not end the loop, so an unknown
// argument after --help is still an error. When --port is repeated, the last one counts.
std::expected<Options, std::string> parse_command_line(
    std::span<const std::string_view> arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view arg = arguments[i];
    if (arg == "--version") {
      // Version is set only over the default action while help is set unconditionally, so help
      // wins in either order.
      if (options.action == Options::Action::run) options.action = Options::Action::version;
    } else if (arg == "--help" || arg == "-h") {
      options.action = Options::Action::help;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--port" || arg.starts_with("--port=")) {
      std::string_view value;
      if (arg == "--port") {
        if (i + 1 == arguments.size()) return std::unexpected("orvane: --port needs a number");
        // Takes the next argument whatever it looks like and skips it in the loop: "--port
        // --headless" fails as a bad number.
        value = arguments[++i];
      } else {
        // Seven is the length of "--port="; with nothing after it the value is empty and
        // parse_port() refuses it.
        value = arg.substr(7);
      }
      auto port = parse_port(value);
      if (!port) {
        return std::unexpected("orvane: --port takes a number from 0 to 65535, not \u201c" +
                               std::string(value) + "\u201d");
      }
      options.port = *port;
    } else {
      return std::unexpected("orvane: unknown argument \u201c" + std::string(arg) + "\u201d");
    }
  }
  return options;
}

// Has three outcomes: no token when the variable is unset or empty, the token as written with its
// letter case kept, or an error. A malformed value is reported and not treated as unset, so a
// typing mistake does not go unnoticed.
std::expected<std::optional<std::string>, std::string> fixed_token(
    const platform::EnvLookup& env) {
  auto token = non_empty(env, "ORVANE_TOKEN");
  if (!token) return std::optional<std::string>{};
  if (token->size() != 64 || !is_hex(*token)) {
    return std::unexpected("orvane: ORVANE_TOKEN must be 64 hexadecimal digits");
  }
  return token;
}

// Overrides only the addresses whose variable is set; the others keep the defaults of
// GoogleAddresses. The first bad value fails the whole call.
std::expected<GoogleAddresses, std::string> google_addresses(const platform::EnvLookup& env) {
  GoogleAddresses out;
  const std::pair<const char*, std::string*> slots[] = {
      {"ORVANE_GOOGLE_AUTH_URL", &out.auth},     {"ORVANE_GOOGLE_TOKEN_URL", &out.token},
      {"ORVANE_GOOGLE_REVOKE_URL", &out.revoke}, {"ORVANE_GOOGLE_CALENDAR_URL", &out.calendar},
      {"ORVANE_GOOGLE_TASKS_URL", &out.tasks},
  };
  for (const auto& [name, slot] : slots) {
    auto value = non_empty(env, name);
    if (!value) continue;
    if (value->find_first_of("?#") != std::string::npos) {
      return std::unexpected(std::string("orvane: ") + name +
                             " must be an address without a query or a fragment");
    }
    if (!features::update::allowed_address(*value)) {
      return std::unexpected(std::string("orvane: ") + name +
                             " must be an https:// address (http:// only to this machine) "
                             "without user info");
    }
    if (value->ends_with('/')) value->pop_back();
    *slot = std::move(*value);
  }
  return out;
}

// Draws 32 bytes from the kernel and writes each as two lowercase digits, giving the same 64-digit
// form that fixed_token() accepts.
std::expected<std::string, std::string> random_token() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what is already filled.
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("Could not make a bridge token: ") +
                             std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (unsigned char b : bytes) {
    // High half first: byte 0x3f becomes "3f".
    token += kDigits[b >> 4];
    token += kDigits[b & 15];
  }
  return token;
}

// Unlike data_home(), this does not require an absolute path and falls back to USERPROFILE.
std::optional<std::string> home_folder(const platform::EnvLookup& env) {
  if (auto home = non_empty(env, "HOME")) return home;
  return non_empty(env, "USERPROFILE");
}

// A relative XDG_DATA_HOME is ignored, not reported; only an unusable HOME after that is an error.
// The folder is neither created nor checked here.
std::expected<std::string, std::string> data_home(const platform::EnvLookup& env) {
  std::string base;
  if (auto xdg = non_empty(env, "XDG_DATA_HOME"); xdg && xdg->front() == '/') {
    base = *xdg;
  } else {
    auto home = non_empty(env, "HOME");
    if (!home || home->front() != '/') {
      return std::unexpected("Could not find the data folder: HOME is not an absolute path");
    }
    base = *home;
    if (base.back() != '/') base += '/';
    base += ".local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The root keeps its slash in the trimming above, so "/" gives "/app.orvane.desktop" without a
  // double slash, and "/data//" gives "/data/app.orvane.desktop".
  if (base != "/") base += '/';
  return base + "app.orvane.desktop";
}

// Resolves links even when the end of the path does not exist yet. If /home/a links to /data/a and
// has no x, "/home/a/x/y" fails twice, then /home/a resolves and the result is "/data/a/x/y".
std::expected<std::string, std::string> resolve_existing_part(const std::string& path) {
  // Walk back to the longest prefix that exists, resolve it, then add the rest.
  std::string prefix = path;
  std::string rest;
  for (;;) {
    char resolved[PATH_MAX];
    if (::realpath(prefix.c_str(), resolved) != nullptr) {
      std::string out = resolved;
      if (!rest.empty()) {
        if (out.back() != '/') out += '/';
        out += rest;
      }
      return out;
    }
    // Only a missing part or a file used as a folder lets the walk go on; other errors, such as
    // denied access or a link loop, are returned.
    if (errno != ENOENT && errno != ENOTDIR) {
      return std::unexpected("Could not resolve the folder " + path + ": " +
                             std::strerror(errno));
    }
    const auto slash = prefix.find_last_of('/');
    // Nothing is left to shorten, as with a relative name without a slash, so the path comes back
    // unchanged. This also ends the loop.
    if (slash == std::string::npos || prefix == "/") return path;
    std::string last = prefix.substr(slash + 1);
    prefix = slash == 0 ? "/" : prefix.substr(0, slash);
    // Parts come off from the end, so each goes in front of the rest. Empty ones from doubled or
    // trailing slashes are dropped.
    if (!last.empty()) rest = rest.empty() ? last : last + "/" + rest;
  }
}

}  // namespace orvane::app
