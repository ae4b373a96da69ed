#pragma once
// Shows a folder in the user's file manager once something was saved into it.

#include <chrono>
#include <string>

namespace orvane::platform {

// The longest the caller waits for the file manager; a slower one is left to finish alone.
inline constexpr std::chrono::milliseconds kRevealBound{5000};

// ORVANE_REVEAL when set, else the file manager's D-Bus interface on the session bus, else
// xdg-open. `path` is the folder's real bytes. Returns within kRevealBound; failures are ignored.
void reveal_folder(const std::string& path);

}  // namespace orvane::platform
