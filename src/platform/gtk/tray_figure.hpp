#pragma once
// The status item's figure drawn as its icon, for trays that show no label: white bold text as
// large as fits on a rounded plate in the application icon's blue, so it reads on light and
// dark panels alike. Drawn with Cairo and Pango on the main thread.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::platform::gtk {

// The sizes panels ask for, smallest first; a host scales the nearest.
inline constexpr std::array<int, 6> kFigureSizes = {16, 22, 24, 32, 48, 64};
inline constexpr int kLargestFigure = 1024;

// One square picture as a status item's pixmap: straight alpha, four bytes A, R, G, B per
// pixel (network order), rows top to bottom with no padding.
struct FigurePixmap {
  int size = 0;
  std::vector<std::uint8_t> argb;  // size * size * 4 bytes

  bool operator==(const FigurePixmap&) const = default;
};

// The figure at one size (1 to kLargestFigure), or none for an empty figure or a failure.
[[nodiscard]] std::optional<FigurePixmap> render_figure(std::string_view figure, int size);
// The figure at each of kFigureSizes; empty for an empty figure.
[[nodiscard]] std::vector<FigurePixmap> render_figure_sizes(std::string_view figure);
// The figure at `size` as a new pixbuf for the toolkit's own tray icon (the caller drops the
// reference), or nullptr for an empty figure or a failure.
[[nodiscard]] GdkPixbuf* render_figure_pixbuf(std::string_view figure, int size);

// Cairo's pixels (premultiplied alpha in native-endian 32-bit words, rows `stride` bytes
// apart) in the pixmap's layout.
[[nodiscard]] std::vector<std::uint8_t> straight_argb(const unsigned char* data, int width,
                                                      int height, int stride);

}  // namespace orvane::platform::gtk
