#pragma once
// A back end's outside surface under /platform: read the state, click a menu item,
// press the global shortcut, set the idle time, close or show the window.

#include <string>

#include "bridge/server.hpp"
#include "platform/surface.hpp"

namespace orvane::app {

[[nodiscard]] bridge::Reply platform_route(platform::Surface& platform,
                                           const std::string& method, const std::string& path,
                                           const std::string& body);

}  // namespace orvane::app
