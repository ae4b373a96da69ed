/*
 * Draws the application icon with cairo and saves it as PNG files. The theme writer makes a folder
 * for each size and has the PNG writer fill it, which paints the plate first and the white marks
 * over it. The first failure ends the work and comes back as text.
 */
#include "platform/gtk/icon.hpp"

#include <cairo.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cmath>

#include "text/expected.hpp"

namespace orvane::platform::gtk {

void fill_plate(cairo_t* cr, double size) {
  const double r = size * 0.22;
  // Without a fresh sub-path cairo would draw a line from an earlier current point to the first
  // arc. The four arcs run clockwise from the top right corner, and cairo joins them with straight
  // edges.
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, size - r, size - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, size - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, kPlateBlue.red, kPlateBlue.green, kPlateBlue.blue);
  cairo_fill(cr);
}

std::expected<void, std::string> write_icon_png(const std::string& path, int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size;
  fill_plate(cr, s);
  // A ring, three quarters closed, and a dot: a day going round.
  cairo_set_line_width(cr, s * 0.1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // Angles grow clockwise because y points down: this goes from the top round to the left, 270
  // degrees, leaving the top left quarter open.
  cairo_arc(cr, s / 2, s / 2, s * 0.28, -M_PI / 2, M_PI);
  cairo_stroke(cr);
  cairo_arc(cr, s / 2, s / 2, s * 0.08, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected("Could not write the icon " + path + ": " +
                           cairo_status_to_string(status));
  }
  return {};
}

std::expected<std::string, std::string> write_icon_theme(const std::string& base) {
  const std::string icons = base + "/icons";
  for (int size : {32, 128, 256}) {
    const std::string folder =
        icons + "/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    // An existing folder counts as success, so a repeated run overwrites the same files.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
      return std::unexpected("Could not create the folder " + folder + ".");
    }
    ORVANE_TRY_VOID(write_icon_png(folder + "/" + kIconName + ".png", size));
  }
  return icons;
}

}  // namespace orvane::platform::gtk
