#pragma once
// The status item for X11 trays without a status item watcher (the XEmbed system tray of
// trayer, stalonetray and tiling window managers' bars): GTK's own tray icon, named "orvane",
// the figure drawn at the tray's size (the application icon while there is none), the title as
// its tooltip and the menu on a left or right click. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace orvane::platform::gtk {

class TrayFallback {
 public:
  struct Callbacks {
    std::function<void(const std::string& id)> clicked;  // a menu item was chosen
    std::function<void(bool embedded)> embedded;         // a tray took or dropped the icon
  };

  // Nothing shows until `show`. `name` is the icon's window class; `icon_name` the
  // application icon in the icon theme.
  TrayFallback(std::string name, std::string icon_name, Callbacks callbacks);
  ~TrayFallback();
  TrayFallback(const TrayFallback&) = delete;
  TrayFallback& operator=(const TrayFallback&) = delete;

  void show();
  void hide();
  [[nodiscard]] bool shown() const;
  // Whether a tray holds the icon now.
  [[nodiscard]] bool embedded() const;

  void set_figure(const std::string& figure);  // "" for the application icon
  void set_tooltip(const std::string& text);   // plain text
  // The menu the next click opens; an open menu closes, so no item of an old menu is chosen.
  void set_menu(const std::vector<MenuItem>& items);
  void set_check(const std::string& id, bool checked);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform::gtk
