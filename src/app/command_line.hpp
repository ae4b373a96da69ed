#pragma once
// The command line and the start-up settings read from the environment, as pure functions.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "features/google/requests.hpp"
#include "platform/linux/autostart.hpp"

namespace orvane::app {

struct Options {
  enum class Action { run, version, help };
  Action action = Action::run;
  bool headless = false;
  std::uint16_t port = 0;  // 0: any free port
};

extern const char* const kUsage;

// `arguments` excludes the program name. Errors are one line for standard error.
[[nodiscard]] std::expected<Options, std::string> parse_command_line(
    std::span<const std::string_view> arguments);

// ORVANE_TOKEN when set and not empty (64 hex digits, used as given), else none.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> fixed_token(
    const platform::EnvLookup& env);
// Google's five addresses: ORVANE_GOOGLE_AUTH_URL, _TOKEN_URL, _REVOKE_URL, _CALENDAR_URL and
// _TASKS_URL where set and not empty, else Google's own. A value must be https (http only to
// this machine), without query, fragment or user info; a trailing "/" is dropped. Errors are one
// line for standard error naming the variable.
using GoogleAddresses = features::radar::google::Addresses;
[[nodiscard]] std::expected<GoogleAddresses, std::string> google_addresses(
    const platform::EnvLookup& env);

// 32 random bytes in lower-case hex.
[[nodiscard]] std::expected<std::string, std::string> random_token();

// $XDG_DATA_HOME/app.orvane.desktop, or $HOME/.local/share/app.orvane.desktop when
// XDG_DATA_HOME is unset, empty or relative.
[[nodiscard]] std::expected<std::string, std::string> data_home(const platform::EnvLookup& env);
// The home folder: HOME, or USERPROFILE when HOME is unset or empty.
[[nodiscard]] std::optional<std::string> home_folder(const platform::EnvLookup& env);

// The path with its longest existing prefix resolved through symbolic links (the rest kept as
// written), so a home reached through a link opens like any other.
[[nodiscard]] std::expected<std::string, std::string> resolve_existing_part(
    const std::string& path);

}  // namespace orvane::app
