#pragma once
// The desktop back end as the program sees it. It lives in a module of its own
// (orvane-desktop.so), loaded only when a display is to be opened, so a headless run never maps
// GTK and WebKit. The module exports one C function; the program calls it with its build's
// identity, and a module of another build refuses.

#include <memory>
#include <string>
#include <variant>

#include "platform/platform.hpp"
#include "platform/surface.hpp"

namespace orvane::platform {

class DesktopPlatform : public Platform, public Surface {
 public:
  // Creates the window's page view on `url` (kept on that origin), with its website data
  // under `data_home`, and shows the window. Main thread, once, before `run`.
  virtual void show_page(const std::string& url, const std::string& data_home) = 0;
  // Runs the event loop on the main thread for the rest of the process's life.
  [[noreturn]] virtual void run() = 0;
};

// Opening the back end: it runs, another Orvane of this session was asked to show its window
// (this process should end with status 0), or there is no usable display (`reason` says why;
// empty when no display was named at all).
struct NoDisplay {
  std::string reason;
};
struct OtherInstance {};
using DesktopOpened = std::variant<std::unique_ptr<DesktopPlatform>, OtherInstance, NoDisplay>;

// The module's entry point: `extern "C" bool orvane_open_desktop(const char* build, const
// EnvLookup* env, const std::string* executable, DesktopOpened* opened)`. It answers false,
// touching nothing, when `build` is not its own build's identity (orvane::kBuildId, drawn at
// configure time), so only the module built with the program opens. Called on the main
// thread, once.
inline constexpr const char* kDesktopEntry = "orvane_open_desktop";
using DesktopEntry = bool (*)(const char* build, const EnvLookup* env,
                              const std::string* executable, DesktopOpened* opened);

// The module's file name, next to the executable in a build folder and in
// PREFIX/lib/orvane beside PREFIX/bin once installed.
inline constexpr const char* kDesktopModule = "orvane-desktop.so";

}  // namespace orvane::platform
