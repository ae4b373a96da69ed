#pragma once
// The calendar store over Evolution Data Server: one source registry, one client per source
// read (kept, and opened again after its backend died), and a view per client that reports
// later changes. Everything runs on the thread that opened it, whose own main context carries
// every signal of the store.

#include <glib.h>

#include <functional>
#include <memory>

#include "features/radar/calendar_store.hpp"

namespace orvane::features::radar::eds {

[[nodiscard]] std::unique_ptr<native::CalendarStore> open_store(std::function<void()> changed);

// The D-Bus remote-error prefix stripped from libecal's message.
[[nodiscard]] std::string error_text(GError* error);

}  // namespace orvane::features::radar::eds
