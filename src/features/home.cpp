/*
 * Finds the home folder from the environment and resolves its links where it can.
 */
#include "features/home.hpp"

namespace orvane::features {

std::expected<std::string, std::string> home_folder(const EnvLookup& env,
                                                    store::FileSystem& fs) {
  for (const std::string_view name : {"HOME", "USERPROFILE"}) {
    const std::optional<std::string> value = env(name);
    if (!value || value->empty() || value->front() != '/') continue;
    if (auto real = fs.real_path(*value)) return std::move(*real);
    // The first usable variable decides: USERPROFILE is not tried when HOME merely fails to
    // resolve.
    return *value;
  }
  return std::unexpected(std::string(kNoHome));
}

}  // namespace orvane::features
