#pragma once
// The home folder as the export and the Drive finder use it: a real, absolute path, so every
// folder built below it is one the store's link check accepts even where /home itself is a
// link (e.g. to /var/home).

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/env.hpp"

namespace orvane::features {

// An environment variable's value, none when unset (platform::process_environment fits).
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

inline constexpr std::string_view kNoHome = "Could not find your home folder.";

// HOME, else USERPROFILE, each counted only when not empty and absolute; resolved through the
// seam's real_path when that succeeds (it exists), else as it is. Fails with kNoHome.
[[nodiscard]] std::expected<std::string, std::string> home_folder(const EnvLookup& env,
                                                                  store::FileSystem& fs);

}  // namespace orvane::features
