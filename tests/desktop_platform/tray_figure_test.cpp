// The status item's figure as an icon: which trays get it, the pixmap's byte layout, and the
// picture itself drawn with the real Cairo and Pango.

#include "platform/gtk/tray_figure.hpp"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/tray_mode.hpp"

namespace orvane::platform::gtk {
namespace {

// ---- Label or icon ----

EnvLookup environment(std::optional<std::string> figure, std::optional<std::string> desktop) {
  // Captured by value, since the lookup is called after this function has returned and its
  // parameters are gone. Other names count as unset, so a test does not depend on the real
  // environment.
  return [=](std::string_view name) -> std::optional<std::string> {
    if (name == "ORVANE_TRAY_FIGURE") return figure;
    if (name == "XDG_CURRENT_DESKTOP") return desktop;
    return std::nullopt;
  };
}

// A valid variable decides alone; otherwise the desktop does, and a label is chosen only where one
// of its entries is GNOME or Unity.
TEST(TrayMode, TheVariableChoosesElseTheDesktop) {
  const auto none = std::nullopt;
  struct Case {
    std::optional<std::string> figure;
    std::optional<std::string> desktop;
    TrayMode mode;
    bool warns;
  };
  // The desktop is split at its colons and entries are compared whole and without regard to case:
  // "GNOME-Flashback:GNOME" matches by its second entry, "GNOME-Flashback" alone does not. Blanks
  // are not trimmed, and empty entries, as in ":GNOME:", do no harm. The variable, in contrast, is
  // matched with case, so "Label" is an unknown value.
  const Case cases[] = {
      {none, none, TrayMode::icon, false},
      {none, "GNOME", TrayMode::label, false},
      {none, "ubuntu:GNOME", TrayMode::label, false},
      {none, "gnome", TrayMode::label, false},
      {none, "Unity", TrayMode::label, false},
      {none, "UNITY:Foo", TrayMode::label, false},
      {none, "GNOME-Flashback:GNOME", TrayMode::label, false},
      {none, ":GNOME:", TrayMode::label, false},
      {none, "GNOME-Flashback", TrayMode::icon, false},  // whole entries only
      {none, "GNOMEish", TrayMode::icon, false},
      {none, "GNOME ", TrayMode::icon, false},
      {none, "KDE", TrayMode::icon, false},
      {none, "XFCE", TrayMode::icon, false},
      {none, "LXQt", TrayMode::icon, false},
      {none, "X-Cinnamon", TrayMode::icon, false},
      {none, "", TrayMode::icon, false},
      {"", "GNOME", TrayMode::label, false},  // empty counts as unset
      {"", "KDE", TrayMode::icon, false},
      {"label", "KDE", TrayMode::label, false},
      {"label", none, TrayMode::label, false},
      {"icon", "ubuntu:GNOME", TrayMode::icon, false},
      {"icon", none, TrayMode::icon, false},
      {"Label", "KDE", TrayMode::icon, true},  // unknown values warn, then choose by desktop
      {"yes", "ubuntu:GNOME", TrayMode::label, true},
      {" icon", "GNOME", TrayMode::label, true},
      {"both", none, TrayMode::icon, true},
  };
  for (const auto& c : cases) {
    const auto choice = tray_mode(environment(c.figure, c.desktop));
    const std::string name = c.figure.value_or("(unset)") + " / " + c.desktop.value_or("(unset)");
    EXPECT_EQ(choice.mode, c.mode) << name;
    EXPECT_EQ(!choice.warning.empty(), c.warns) << name;
  }
}

TEST(TrayMode, AnUnknownValueIsNamedOnOneLine) {
  EXPECT_EQ(tray_mode(environment("Label", "KDE")).warning,
            "orvane: ORVANE_TRAY_FIGURE takes \u201clabel\u201d or \u201cicon\u201d, not "
            "\u201cLabel\u201d; choosing by the desktop");
  // The line break and the 0x7f byte each turn into a question mark, so a value from the
  // environment cannot split the message or send control characters to a terminal.
  EXPECT_EQ(tray_mode(environment("icon\nlabel\x7f", "KDE")).warning,
            "orvane: ORVANE_TRAY_FIGURE takes \u201clabel\u201d or \u201cicon\u201d, not "
            "\u201cicon?label?\u201d; choosing by the desktop");
}

// ---- Pixel layout ----

// Cairo's buffer: native-endian 32-bit words, premultiplied, `stride` bytes a row.
std::vector<unsigned char> cairo_rows(const std::vector<std::vector<std::uint32_t>>& rows,
                                      int stride) {
  // Filled with 0xee, so that a reader which takes padding for pixels shows it in its output.
  std::vector<unsigned char> out(rows.size() * stride, 0xee);  // padding is junk
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // Copies whole words in the machine's own byte order, as Cairo stores them, so the tests build
    // their input the same way on any machine.
    std::memcpy(out.data() + y * stride, rows[y].data(), rows[y].size() * 4);
  }
  return out;
}

// The input has each color already multiplied by alpha. The output must undo that, color * 255 /
// alpha, and put the bytes in the order alpha, red, green, blue whatever the machine's byte order.
TEST(FigurePixels, StraightAlphaInNetworkOrder) {
  struct Case {
    const char* name;
    std::uint32_t premultiplied;
    std::vector<std::uint8_t> argb;
  };
  // The rounding case has alpha 0x40 = 64: red 32 * 255 / 64 = 127.5 gives 128 (0x80), green 63.75
  // gives 64 (0x40), blue 251.02 gives 251 (0xfb). With alpha 0 there is nothing to divide by, and
  // the result is all zeros. A color above its alpha would pass 255 (255 * 255 / 16 is 4064) and
  // is held at 255.
  const Case cases[] = {
      {"half-transparent blue", 0x80000080, {0x80, 0x00, 0x00, 0xff}},
      {"opaque", 0xff2a5cdb, {0xff, 0x2a, 0x5c, 0xdb}},
      {"transparent", 0x00000000, {0x00, 0x00, 0x00, 0x00}},
      {"rounded to the nearest", 0x4020103f, {0x40, 0x80, 0x40, 0xfb}},
      {"faint white", 0x01010101, {0x01, 0xff, 0xff, 0xff}},
      {"never above 255", 0x10ff2000, {0x10, 0xff, 0xff, 0x00}},
  };
  for (const auto& c : cases) {
    const auto data = cairo_rows({{c.premultiplied}}, 4);
    EXPECT_EQ(straight_argb(data.data(), 1, 1, 4), c.argb) << c.name;
  }
}

TEST(FigurePixels, RowsTopToBottomWithoutTheirPadding) {
  // Two pixels take 8 bytes of a 12-byte row, so 4 junk bytes follow each row. The second row must
  // be read from byte 12, and the result has 16 bytes with none of the junk.
  const auto data = cairo_rows({{0xff000001, 0xff000002}, {0xff000003, 0xff000004}}, 12);
  EXPECT_EQ(straight_argb(data.data(), 2, 2, 12),
            (std::vector<std::uint8_t>{0xff, 0, 0, 1, 0xff, 0, 0, 2,  //
                                       0xff, 0, 0, 3, 0xff, 0, 0, 4}));
}

// ---- The picture ----

struct Pixel {
  int a, r, g, b;
};

// The pixmap is square and its rows have no padding, so pixel (x, y) starts at byte (y * size + x)
// * 4. Nothing checks the range here: both must be from 0 to size - 1.
Pixel pixel(const FigurePixmap& p, int x, int y) {
  const std::uint8_t* at = p.argb.data() + (static_cast<std::size_t>(y) * p.size + x) * 4;
  return {at[0], at[1], at[2], at[3]};
}

// Touched by the text: opaque, and lighter than the plate.
bool text_pixel(const Pixel& p, const Pixel& plate) { return p.a == 255 && p.r > plate.r; }

// One to four characters, with and without a minus sign, so that wide and narrow texts both occur
// and either the width or the height may be what limits the size.
const char* const kFigures[] = {"24m", "7s", "999m", "-2d", "12h", "1", "0d", "9999"};

TEST(FigurePicture, EverySizeIsAPlateWithTheTextAsLargeAsFits) {
  for (const char* figure : kFigures) {
    const auto sizes = render_figure_sizes(figure);
    ASSERT_EQ(sizes.size(), kFigureSizes.size()) << figure;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const FigurePixmap& p = sizes[i];
      // Results are matched to sizes by position, so the renderer must keep the order of
      // `kFigureSizes`.
      const int n = kFigureSizes[i];
      const std::string name = std::string(figure) + " at " + std::to_string(n);
      ASSERT_EQ(p.size, n) << name;
      ASSERT_EQ(p.argb.size(), static_cast<std::size_t>(n * n * 4)) << name;
      // The middle of each edge is the plate's blue, whatever the text: the margin holds.
      for (const auto& [x, y] : {std::pair{n / 2, 0}, {0, n / 2}, {n - 1, n / 2}, {n / 2, n - 1}}) {
        const Pixel edge = pixel(p, x, y);
        EXPECT_EQ(edge.a, 255) << name;
        // A tolerance of 2 leaves room for rounding in the drawing without letting a text pixel
        // pass as plate.
        EXPECT_NEAR(edge.r, 41, 2) << name;
        EXPECT_NEAR(edge.g, 92, 2) << name;
        EXPECT_NEAR(edge.b, 219, 2) << name;
      }
      // No text in the outer pixel ring, and the text reaches it, or nearly, on one axis.
      int left = n, right = -1, top = n, bottom = -1;
      // Finds the box around the text. It starts inside out, with `left` at n and `right` at -1,
      // so the first text pixel sets all four sides.
      for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
          // The plate's color is taken from the middle of the top edge, which the loop above has
          // just checked.
          if (!text_pixel(pixel(p, x, y), pixel(p, n / 2, 0))) continue;
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
      // `right` is still -1 if no pixel counted as text; the box would then mean nothing, so the
      // test stops.
      ASSERT_GE(right, 0) << name << ": no text";
      EXPECT_GE(std::min(left, top), 1) << name;
      EXPECT_LE(std::max(right, bottom), n - 2) << name;
      // The larger side in pixels, both ends included. For n = 22 the text may cover columns 1 to
      // 20, which is 20 pixels, and must cover at least 18.
      EXPECT_GE(std::max(right - left, bottom - top) + 1, n - 4) << name;
      // Centred to the pixel.
      EXPECT_LE(std::abs(left - (n - 1 - right)), 1) << name;
      EXPECT_LE(std::abs(top - (n - 1 - bottom)), 1) << name;
    }
  }
}

// The same text must give identical bytes at each size, and a change of one digit must show at
// each size, the smallest included.
TEST(FigurePicture, SameFigureSamePixelsAnotherFigureOthers) {
  const auto once = render_figure_sizes("24m");
  const auto again = render_figure_sizes("24m");
  const auto other = render_figure_sizes("23m");
  ASSERT_EQ(once.size(), kFigureSizes.size());
  ASSERT_EQ(other.size(), kFigureSizes.size());
  for (std::size_t i = 0; i < once.size(); ++i) {
    EXPECT_EQ(once[i], again[i]) << kFigureSizes[i];
    EXPECT_NE(once[i].argb, other[i].argb) << kFigureSizes[i];
  }
}

TEST(FigurePicture, NoFigureNoPicture) {
  EXPECT_TRUE(render_figure_sizes("").empty());
  EXPECT_FALSE(render_figure("", 22));
  // Sizes outside 1 to `kLargestFigure` give no result instead of being moved into the range; the
  // pixbuf form says so with a null pointer.
  EXPECT_FALSE(render_figure("24m", 0));
  EXPECT_FALSE(render_figure("24m", kLargestFigure + 1));
  EXPECT_EQ(render_figure_pixbuf("", 22), nullptr);
}

TEST(FigurePicture, AnyTraySizeAndThePixbufOfTheSamePixels) {
  // A tray may ask for a size of its own, an odd one too, so the renderer must not depend on the
  // fixed list.
  for (const int n : {20, 27, 96}) {
    const auto p = render_figure("24m", n);
    ASSERT_TRUE(p) << n;
    // The caller owns the returned pixbuf, hence the unref at the end of each round.
    GdkPixbuf* pixbuf = render_figure_pixbuf("24m", n);
    ASSERT_NE(pixbuf, nullptr) << n;
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), n);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), n);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    const guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
    // A pixbuf row may be padded, so rows are stepped by the stride and not by n * 4.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    int differing = 0;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        // Red comes first and alpha last here, while the pixmap has alpha first, so the channels
        // are compared by name and not byte by byte.
        const guchar* rgba = rows + y * stride + x * 4;
        const Pixel want = pixel(*p, x, y);
        // Counts the differing pixels, so a wrong picture gives one failure with a number instead
        // of one for each pixel.
        differing +=
            rgba[0] != want.r || rgba[1] != want.g || rgba[2] != want.b || rgba[3] != want.a;
      }
    }
    EXPECT_EQ(differing, 0) << n;
    g_object_unref(pixbuf);
  }
}

// Not a check: writes tray-figures.png into ORVANE_DESKTOP_ARTIFACTS (by default the build's
// desktop folder), each size of a few figures on a light and a dark panel, as panels show
// them and magnified four times.
TEST(FigurePicture, WritesThePictureToLookAt) {
  const char* chosen = std::getenv("ORVANE_DESKTOP_ARTIFACTS");
  // An empty variable counts as unset. The null check has to come first, as the second test reads
  // through the pointer.
  const std::string folder =
      chosen != nullptr && *chosen != '\0' ? chosen : ORVANE_DESKTOP_ARTIFACTS_DIR;
  const char* const figures[] = {"24m", "7s", "999m", "-2d"};
  const double panels[][3] = {{0.94, 0.94, 0.94}, {0.18, 0.18, 0.20}};
  constexpr int kZoom = 4, kGap = 8;
  int cell = 0;
  // Each size takes its own width, the magnified copy and two gaps: for n = 22 that is 22 * 5 + 16
  // = 126. This must match the step by which `left` moves below, or the last figures run off the
  // surface.
  for (const int n : kFigureSizes) cell += n * (1 + kZoom) + 2 * kGap;
  // Room for a magnified figure of up to 64 pixels with a gap above and below: 64 * 4 + 16 = 272.
  const int row = 64 * kZoom + 2 * kGap;
  const int width = cell + kGap, height = row * 4 * 2;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  for (int panel = 0; panel < 2; ++panel) {
    for (int f = 0; f < 4; ++f) {
      // The four figures on the light panel come first, then the same four on the dark one: the
      // second panel's third figure starts at (4 + 2) * 272 = 1632.
      const int top = (panel * 4 + f) * row;
      cairo_set_source_rgb(cr, panels[panel][0], panels[panel][1], panels[panel][2]);
      cairo_rectangle(cr, 0, top, width, row);
      cairo_fill(cr);
      int left = kGap;
      for (const int n : kFigureSizes) {
        GdkPixbuf* pixbuf = render_figure_pixbuf(figures[f], n);
        ASSERT_NE(pixbuf, nullptr);
        gdk_cairo_set_source_pixbuf(cr, pixbuf, left, top + kGap);
        cairo_paint(cr);
        // Keeps the shift and scale to the magnified copy; without the restore they would add up
        // from one figure to the next.
        cairo_save(cr);
        cairo_translate(cr, left + n + kGap, top + kGap);
        cairo_scale(cr, kZoom, kZoom);
        // Set again after the scaling, because a source is placed by the transformation in force
        // when it is set. The one set above would not be magnified with the new origin.
        gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
        // Nearest keeps each pixel a sharp square instead of blurring it. It applies to the
        // current source, so it has to follow the line that sets it.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
        g_object_unref(pixbuf);
        left += n * (1 + kZoom) + 2 * kGap;
      }
    }
  }
  cairo_destroy(cr);
  const std::string path = folder + "/tray-figures.png";
  // Creates missing parent folders too. Its result is not looked at: if the folder cannot be made,
  // the write below fails and names the path.
  g_mkdir_with_parents(folder.c_str(), 0700);
  EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace orvane::platform::gtk
