#pragma once
// The login item on Linux: an XDG autostart entry, "orvane.desktop" in the user's autostart
// folder, which desktop sessions read at login to start Orvane.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace orvane::platform {

// The process's environment (getenv).
[[nodiscard]] EnvLookup process_environment();

// "$XDG_CONFIG_HOME/autostart/orvane.desktop"; when XDG_CONFIG_HOME is unset, empty or
// relative, "$HOME/.config/autostart/orvane.desktop". Trailing slashes of either variable are
// dropped. Fails when HOME is needed but unset, empty or relative: a relative base would put
// the file wherever the process happens to run.
[[nodiscard]] std::expected<std::string, std::string> autostart_path(const EnvLookup& env);

// The entry's text, each line ending in LF:
//   [Desktop Entry] / Type=Application / Name=Orvane / Exec=... / Terminal=false
// Exec holds `executable` alone, written in two layers. First as an Exec argument: when it
// has a reserved character (space, tab, LF, " ' \ > < ~ | & ; $ * ? # ( ) `) it is put in
// double quotes with " ` $ \ escaped by a backslash, and every % becomes %%. Then as a
// desktop-file string value: \ becomes \\, and LF, tab and CR become \n, \t and \r. So a
// backslash in the path appears as four, a dollar sign as \\$. Expects an absolute path in
// UTF-8 with no control characters besides tab, LF and CR (set_login_item checks that).
[[nodiscard]] std::string desktop_entry(std::string_view executable);

// Enabling writes the entry for `executable` atomically: a temporary file beside it, flushed,
// set to mode 0644, renamed over the entry, then the folder is flushed. Missing folders on the
// way are created with mode 0700 less the umask, as the XDG base-directory rules ask; existing
// ones are left as they are. Disabling removes the entry; an entry already absent is done.
// Errors are sentences naming the path and the system's reason, such as
//   Could not write /home/u/.config/autostart/orvane.desktop: Permission denied
//   Could not create the folder /home/u/.config/autostart: Not a directory
//   Could not remove /home/u/.config/autostart/orvane.desktop: Is a directory
[[nodiscard]] std::expected<void, std::string> set_login_item(bool enabled,
                                                              std::string_view executable,
                                                              const EnvLookup& env);

// The entry's path when it exists (as a file, or a link to one), else nullopt.
[[nodiscard]] std::optional<std::string> login_item_path_if_enabled(const EnvLookup& env);

}  // namespace orvane::platform
