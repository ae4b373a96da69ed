/*
 * Looks for the desktop back end relative to the executable's own path, loads the first readable
 * copy with dlopen and calls its entry point to get the opened desktop. Each step depends on the
 * one before, and a step that fails ends the attempt with a NoDisplay.
 */
#include "app/desktop_module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include "orvane/build_id.hpp"

namespace orvane::app {
namespace {

// A variable that is set but empty counts as not set.
bool named(const platform::EnvLookup& env, const char* name) {
  auto value = env(name);
  return value && !value->empty();
}

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::vector<std::string> module_candidates(const std::string& executable, std::string_view name) {
  const std::string folder = folder_of(executable);
  // For /usr/bin/orvane the folder is /usr/bin and the prefix /usr, giving /usr/lib/orvane. A root
  // folder or prefix becomes empty text, so the joined paths do not start with "//".
  const std::string prefix = folder == "/" ? "" : folder_of(folder);
  return {
      (folder == "/" ? "" : folder) + "/" + std::string(name),
      (prefix == "/" ? "" : prefix) + "/lib/orvane/" + std::string(name),
  };
}

std::vector<std::string> desktop_module_candidates(const std::string& executable) {
  return module_candidates(executable, platform::kDesktopModule);
}

std::string first_readable(const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    if (::access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return "";
}

platform::DesktopOpened open_desktop_module(const platform::EnvLookup& env,
                                            const std::string& executable) {
  if (!named(env, "DISPLAY") && !named(env, "WAYLAND_DISPLAY")) return platform::NoDisplay{};

  // A relative path would load whatever lies in the current folder.
  if (executable.empty() || executable.front() != '/') {
    return platform::NoDisplay{"The program's own path is unknown, so its desktop back end "
                               "cannot be found"};
  }
  const auto candidates = desktop_module_candidates(executable);
  const std::string path = first_readable(candidates);
  if (path.empty()) {
    // Indexing 0 and 1 relies on module_candidates returning two paths.
    return platform::NoDisplay{"The desktop back end is not installed (no " + candidates[0] +
                               " or " + candidates[1] + ")"};
  }

  // Never unloaded: GTK and its threads stay for the life of the process.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW makes a missing function symbol fail here, not later at its first call.
  if (module == nullptr) {
    const char* why = ::dlerror();
    return platform::NoDisplay{"Cannot load the desktop back end: " +
                               std::string(why != nullptr ? why : path)};
  }
  auto entry =
      reinterpret_cast<platform::DesktopEntry>(::dlsym(module, platform::kDesktopEntry));
  platform::DesktopOpened opened = platform::NoDisplay{};
  // A missing entry symbol and an entry that returns false given kBuildId are both reported as a
  // build mismatch.
  if (entry == nullptr || !entry(kBuildId, &env, &executable, &opened)) {
    return platform::NoDisplay{"The desktop back end " + path +
                               " belongs to another build of Orvane"};
  }
  return opened;
}

}  // namespace orvane::app
