#pragma once
// Where the window may go: it shows the page of one loopback origin and never leaves it.
// Web links open in the default browser; anything else (files dropped on the window, other
// schemes) does nothing, so the page stays.

#include <string>
#include <string_view>

namespace orvane::platform::gtk {

enum class Navigation { stay, browser, ignore };

// The origin of an http URL: "http://127.0.0.1:8080" for "http://127.0.0.1:8080/#token=...".
[[nodiscard]] std::string origin_of(std::string_view url);

// `uri` is the address asked for, `origin` the page's; `new_window` for a request to open a
// new window (never granted: it goes to the browser when it is a web address).
[[nodiscard]] Navigation navigation_choice(std::string_view uri, std::string_view origin,
                                           bool new_window);

}  // namespace orvane::platform::gtk
