#pragma once
// The application icon, drawn rather than shipped as artwork: a rounded square with a ring
// and a dot, in the product's colours. The build writes it as PNG files for installing; a
// run that is not installed writes its own copy so window, tray and notifications show it.

#include <cairo.h>

#include <expected>
#include <string>

namespace orvane::platform::gtk {

inline constexpr const char* kIconName = "app.orvane.desktop";

// The icon's plate colour (red, green, blue from 0 to 1), shared by the tray's figure plate.
struct PlateColour {
  double red, green, blue;
};
inline constexpr PlateColour kPlateBlue{0.16, 0.36, 0.86};

// Fills the icon's plate, a rounded square of side `size` at the origin, in its blue.
void fill_plate(cairo_t* cr, double size);

// Writes the icon as a `size` x `size` PNG file at `path` (folders must exist).
[[nodiscard]] std::expected<void, std::string> write_icon_png(const std::string& path, int size);

// An icon theme folder holding the icon in hicolor at 32, 128 and 256 pixels, made under
// `base` ("BASE/icons/hicolor/SIZExSIZE/apps/app.orvane.desktop.png"); answers "BASE/icons".
[[nodiscard]] std::expected<std::string, std::string> write_icon_theme(const std::string& base);

}  // namespace orvane::platform::gtk
