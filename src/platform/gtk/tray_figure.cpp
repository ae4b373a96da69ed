#include "platform/gtk/tray_figure.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/gtk/icon.hpp"

namespace orvane::platform::gtk {

namespace {

constexpr int kMargin = 1;

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(void* p) const { Free(static_cast<T*>(p)); }
};
using Surface = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using Context = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
using FontOptions = std::unique_ptr<cairo_font_options_t,
                                    Deleter<cairo_font_options_t, cairo_font_options_destroy>>;
using Font = std::unique_ptr<PangoFontDescription,
                             Deleter<PangoFontDescription, pango_font_description_free>>;

void unref(gpointer object) { g_object_unref(object); }
using Layout = std::unique_ptr<PangoLayout, Deleter<void, unref>>;
using PangoContextRef = std::unique_ptr<PangoContext, Deleter<void, unref>>;


// The figure's text in white bold sans, laid out once and scaled to each size. Unhinted, at
// unrounded positions: its strokes scale in proportion, so one layout serves every size and no
// font is looked up per size (a lookup per size costs more than the drawing).
class Text {
 public:
  explicit Text(std::string_view figure) {
    const PangoContextRef context(
        pango_font_map_create_context(pango_cairo_font_map_get_default()));
    // Grey antialiasing: a tray scales its icons, where coloured fringes would show.
    const FontOptions options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context.get(), options.get());
    pango_context_set_round_glyph_positions(context.get(), FALSE);
    layout_.reset(pango_layout_new(context.get()));
    const Font font(pango_font_description_from_string("Sans Bold"));
    pango_font_description_set_absolute_size(font.get(), kReference * PANGO_SCALE);
    pango_layout_set_font_description(layout_.get(), font.get());
    pango_layout_set_text(layout_.get(), figure.data(), static_cast<int>(figure.size()));
    pango_layout_get_extents(layout_.get(), &ink_, nullptr);
  }

  [[nodiscard]] PangoLayout* layout() const { return layout_.get(); }
  // Where the strokes lie at the reference size, as Pango estimates it.
  [[nodiscard]] const PangoRectangle& ink() const { return ink_; }

  static constexpr double kReference = 100;  // pixels to the em

 private:
  Layout layout_;
  PangoRectangle ink_{};
};

// The text drawn as coverage at `scale` times the reference size, and the bounds of the pixels
// it touches. Pango's estimate and the drawn strokes differ by a pixel either way, which is all
// of the margin at 16 pixels; so the strokes themselves are measured.
struct Mask {
  Surface surface;
  int left = 0;
  int top = 0;
  int width = 0;  // 0 when nothing was drawn
  int height = 0;
};

Mask draw(const Text& text, double scale, int side) {
  // Room for the estimate to be off by half a side; strokes at the border may have been cut,
  // so they count as too large.
  const int span = 2 * side;
  Mask mask;
  mask.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, span, span));
  if (cairo_surface_status(mask.surface.get()) != CAIRO_STATUS_SUCCESS) return mask;
  {
    const Context cr(cairo_create(mask.surface.get()));
    cairo_translate(cr.get(), side / 2, side / 2);
    cairo_scale(cr.get(), scale, scale);
    cairo_move_to(cr.get(), -static_cast<double>(text.ink().x) / PANGO_SCALE,
                  -static_cast<double>(text.ink().y) / PANGO_SCALE);
    pango_cairo_show_layout(cr.get(), text.layout());
  }
  cairo_surface_flush(mask.surface.get());
  const unsigned char* data = cairo_image_surface_get_data(mask.surface.get());
  const int stride = cairo_image_surface_get_stride(mask.surface.get());
  int left = span, right = -1, top = span, bottom = -1;
  for (int y = 0; y < span; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < span; ++x) {
      if (row[x] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return mask;
  const bool cut = left == 0 || top == 0 || right == span - 1 || bottom == span - 1;
  mask.left = left;
  mask.top = top;
  mask.width = cut ? span : right - left + 1;
  mask.height = cut ? span : bottom - top + 1;
  return mask;
}

// The text as large as fits in `room` pixels both ways, or none when nothing does.
std::optional<Mask> fit(const Text& text, int side, int room) {
  const PangoRectangle& ink = text.ink();
  if (room < 1 || ink.width <= 0 || ink.height <= 0) return std::nullopt;
  double scale = std::min(static_cast<double>(room) * PANGO_SCALE / ink.width,
                          static_cast<double>(room) * PANGO_SCALE / ink.height);
  // From the estimate, the strokes decide: the largest scale found to fit and the smallest
  // found not to close in on each other.
  std::optional<Mask> best;
  double fits = 0;
  double too_large = 0;
  for (int round = 0; round < 12; ++round) {
    Mask mask = draw(text, scale, side);
    if (mask.width == 0) break;
    const double ratio =
        std::min(static_cast<double>(room) / mask.width, static_cast<double>(room) / mask.height);
    if (ratio >= 1.0) {
      fits = scale;
      best = std::move(mask);
      if (ratio == 1.0) break;
    } else {
      too_large = scale;
    }
    if (best && too_large > 0) {
      if (too_large - fits < 0.005 * fits) break;
      scale = (fits + too_large) / 2;
    } else {
      scale *= ratio >= 1.0 ? std::max(ratio, 1.01) : std::min(ratio, 0.99);
    }
  }
  return best;
}

std::optional<FigurePixmap> render(const Text& text, int size) {
  if (size < 1 || size > kLargestFigure) return std::nullopt;
  const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  const Context cr(cairo_create(surface.get()));
  fill_plate(cr.get(), size);
  const int room = size - 2 * kMargin;
  if (const auto mask = fit(text, size, room)) {
    // Whole pixels: the strokes land where they were measured.
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_mask_surface(cr.get(), mask->surface.get(),
                       kMargin + (room - mask->width) / 2 - mask->left,
                       kMargin + (room - mask->height) / 2 - mask->top);
  }
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  cairo_surface_flush(surface.get());
  return FigurePixmap{
      .size = size,
      .argb = straight_argb(cairo_image_surface_get_data(surface.get()), size, size,
                            cairo_image_surface_get_stride(surface.get())),
  };
}

}  // namespace

std::vector<std::uint8_t> straight_argb(const unsigned char* data, int width, int height,
                                        int stride) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  std::uint8_t* to = out.data();
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, to += 4) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
      const std::uint32_t a = pixel >> 24;
      to[0] = static_cast<std::uint8_t>(a);
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t premultiplied = (pixel >> (16 - 8 * c)) & 0xff;
        const std::uint32_t straight =
            a == 0 ? 0 : std::min<std::uint32_t>(255, (premultiplied * 255 + a / 2) / a);
        to[1 + c] = static_cast<std::uint8_t>(straight);
      }
    }
  }
  return out;
}

std::optional<FigurePixmap> render_figure(std::string_view figure, int size) {
  if (figure.empty()) return std::nullopt;
  return render(Text(figure), size);
}

std::vector<FigurePixmap> render_figure_sizes(std::string_view figure) {
  if (figure.empty()) return {};
  const Text text(figure);
  std::vector<FigurePixmap> out;
  for (const int size : kFigureSizes) {
    auto pixmap = render(text, size);
    if (!pixmap) return {};
    out.push_back(std::move(*pixmap));
  }
  return out;
}

GdkPixbuf* render_figure_pixbuf(std::string_view figure, int size) {
  const auto pixmap = render_figure(figure, size);
  if (!pixmap) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  if (!pixbuf) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const std::uint8_t* from = pixmap->argb.data();
  for (int y = 0; y < size; ++y) {
    guchar* to = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < size; ++x, from += 4, to += 4) {
      // A, R, G, B to the pixbuf's R, G, B, A.
      to[0] = from[1];
      to[1] = from[2];
      to[2] = from[3];
      to[3] = from[0];
    }
  }
  return pixbuf;
}

}  // namespace orvane::platform::gtk
