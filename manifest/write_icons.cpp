// Writes the application icon theme (hicolor, 32, 128 and 256 pixels) for installing.
//   orvane_write_icons FOLDER   ->  FOLDER/icons/hicolor/SIZExSIZE/apps/app.orvane.desktop.png

#include <cstdio>

#include "platform/gtk/icon.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvane_write_icons FOLDER\n");
    return 2;
  }
  auto written = orvane::platform::gtk::write_icon_theme(argv[1]);
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
