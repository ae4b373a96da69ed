// The one symbol the desktop module exports: the program dlopens orvane-desktop.so and opens
// the back end through it. Everything else in the module stays local to it.

#include <cstring>
#include <string>
#include <type_traits>

#include "orvane/build_id.hpp"

#include "platform/desktop.hpp"
#include "platform/gtk/gtk_platform.hpp"

extern "C" __attribute__((visibility("default"))) bool orvane_open_desktop(
    const char* build, const orvane::platform::EnvLookup* env, const std::string* executable,
    orvane::platform::DesktopOpened* opened) {
  if (build == nullptr || std::strcmp(build, orvane::kBuildId) != 0 || env == nullptr ||
      executable == nullptr || opened == nullptr) {
    return false;
  }
  *opened = orvane::platform::gtk::GtkPlatform::open(*env, *executable);
  return true;
}

// The entry point's type is the one the program looks up.
static_assert(std::is_same_v<decltype(&orvane_open_desktop), orvane::platform::DesktopEntry>);
