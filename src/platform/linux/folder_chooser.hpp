#pragma once
// The folder chooser: the desktop portal's FileChooser on the session bus, else the back end's
// own folder dialog (GTK in a desktop session; a headless run has none).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace orvane::platform {

inline constexpr std::string_view kNotUtf8Folder =
    "The chosen folder\u2019s path is not valid UTF-8, so Orvane cannot use it. Rename the folder, "
    "then try again.";

// The path a local file:// URI names, as raw bytes with the percent escapes decoded; none for
// another scheme, another host or a malformed escape.
[[nodiscard]] std::optional<std::string> folder_from_uri(std::string_view uri);

// Asks the user for a folder: its real path (links resolved, UTF-8), none when cancelled, or an
// error text. Waits as long as the user's dialog is open; call it from a worker thread.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> choose_folder(
    Platform& platform, const EnvLookup& env);

}  // namespace orvane::platform
