#pragma once
// Whether the calendar store can be reached now, asked without starting anything.

namespace orvane::features::radar::eds {

inline constexpr char kSourcesService[] = "org.gnome.evolution.dataserver.Sources5";

// True when a session bus is there (never autolaunched) and the store's source service runs
// on it or can be started by it. Any thread; returns within kProbeBound.
[[nodiscard]] bool available();

}  // namespace orvane::features::radar::eds
