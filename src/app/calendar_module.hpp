#pragma once
// Finding and loading the calendar store's module (orvane-calendar-eds.so). It is loaded at
// the first access read that finds a session bus address, so a run without a bus maps no GLib
// calendar library; a module missing, unloadable or of another build leaves the radar
// "unsupported".

#include <string>

#include "features/radar/native.hpp"
#include "platform/platform.hpp"

namespace orvane::app {

[[nodiscard]] features::radar::native::ModuleLookup calendar_module_lookup(
    platform::EnvLookup env, std::string executable);

}  // namespace orvane::app
