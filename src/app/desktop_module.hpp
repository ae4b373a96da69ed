#pragma once
// Finding and loading the desktop back end's module. A run with no display named loads
// nothing, so the headless process never maps GTK or WebKit.

#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"

namespace orvane::app {

// Where a module of the program (`name`) is looked for, in order, for the executable at the
// absolute path `executable`: beside it (a build folder), then in ../lib/orvane (an installed
// prefix).
[[nodiscard]] std::vector<std::string> module_candidates(const std::string& executable,
                                                         std::string_view name);
[[nodiscard]] std::vector<std::string> desktop_module_candidates(const std::string& executable);

// The first candidate that can be read, or "".
[[nodiscard]] std::string first_readable(const std::vector<std::string>& candidates);

// Opens the desktop back end from the first module found. No display named: NoDisplay with
// no reason. A module missing, unloadable or of another build: NoDisplay saying why.
[[nodiscard]] platform::DesktopOpened open_desktop_module(const platform::EnvLookup& env,
                                                          const std::string& executable);

}  // namespace orvane::app
