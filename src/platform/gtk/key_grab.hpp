#pragma once
// The global shortcut on X11: a passive key grab on the root window, taken in every
// combination of the lock modifiers (Num Lock, Caps Lock, Scroll Lock), so it fires whatever
// their state. Only the first press of a held key counts: the keyboard's auto-repeat sends
// more presses, which would flip focus on and off.
//
// Every call but `keysym_name` runs on the thread that owns the display (GTK's main thread).

#include <X11/Xlib.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accelerator.hpp"

namespace orvane::platform::gtk {

// The X keysym name of an accelerator's key ("f", "F12", "Prior", "slash"); the key is one the
// accelerator parser accepts.
[[nodiscard]] std::string keysym_name(std::string_view key);

class KeyGrab {
 public:
  // `on_key` gets true for a physical press, false for its release.
  KeyGrab(Display* display, std::function<void(bool pressed)> on_key);
  ~KeyGrab();
  KeyGrab(const KeyGrab&) = delete;
  KeyGrab& operator=(const KeyGrab&) = delete;

  // Grabs the keys; fails when the layout lacks the key or another client holds them (then
  // nothing of this combination stays grabbed). One combination at a time is live: grabbing
  // a second replaces none, so callers release the old one themselves.
  [[nodiscard]] std::expected<void, std::string> grab(const Accelerator& accelerator);
  void release(const Accelerator& accelerator);

  // Called for every X event before GTK sees it; true when it was the shortcut's.
  bool filter(const XEvent& event);

 private:
  struct Combination {
    KeyCode code = 0;
    unsigned modifiers = 0;
    bool operator==(const Combination&) const = default;
  };
  [[nodiscard]] std::expected<Combination, std::string> combination(
      const Accelerator& accelerator) const;
  void read_modifier_map();

  Display* display_;
  std::function<void(bool)> on_key_;
  unsigned alt_mask_ = Mod1Mask;
  unsigned super_mask_ = Mod4Mask;
  unsigned num_lock_mask_ = Mod2Mask;
  unsigned scroll_lock_mask_ = 0;
  std::vector<Combination> grabbed_;
  bool down_ = false;  // the grabbed key is held
};

}  // namespace orvane::platform::gtk
