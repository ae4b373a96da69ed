/*
 * Turns an accelerator into an X key code and modifier mask, grabs it on the root window, and
 * reports its presses and releases. The constructor reads the modifier map first, because every
 * mask built or compared later depends on it. Grabs that succeed are kept in a list, which event
 * filtering, release and the destructor all consult. A single held flag, shared by all grabs,
 * separates a first press from its repeats.
 */
#include "platform/gtk/key_grab.hpp"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <utility>

#include "text/expected.hpp"

namespace orvane::platform::gtk {
namespace {

// Accelerator key names on the left, X keysym names on the right. The match is exact and
// case-sensitive.
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kNamed = {{
    {"Space", "space"},         {"Enter", "Return"},         {"Tab", "Tab"},
    {"Backspace", "BackSpace"}, {"Delete", "Delete"},        {"Insert", "Insert"},
    {"Escape", "Escape"},       {"Home", "Home"},            {"End", "End"},
    {"PageUp", "Prior"},        {"PageDown", "Next"},        {"Up", "Up"},
    {"Down", "Down"},           {"Left", "Left"},            {"Right", "Right"},
    {"`", "grave"},             {"-", "minus"},              {"=", "equal"},
    {"[", "bracketleft"},       {"]", "bracketright"},       {"\\", "backslash"},
    {";", "semicolon"},         {"'", "apostrophe"},         {",", "comma"},
    {".", "period"},            {"/", "slash"},
}};

}  // namespace

std::string keysym_name(std::string_view key) {
  for (const auto& [name, sym] : kNamed) {
    if (name == key) return std::string(sym);
  }
  // Letters grab the unshifted keysym; digits and F1-F24 are their own names.
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
    // "F" becomes "f", while "F12" is longer than one character and passes through unchanged.
    return std::string(1, static_cast<char>(key[0] - 'A' + 'a'));
  }
  return std::string(key);
}

KeyGrab::KeyGrab(Display* display, std::function<void(bool)> on_key)
    : display_(display), on_key_(std::move(on_key)) {
  // Repeats then come as presses without releases between them, so a held key is seen as held.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);
  read_modifier_map();
}

KeyGrab::~KeyGrab() {
  for (const auto& c : grabbed_) {
    // AnyModifier drops every lock variant of the key in one request.
    XUngrabKey(display_, c.code, AnyModifier, DefaultRootWindow(display_));
  }
}

// Which modifier bits Alt, Super, Num Lock and Scroll Lock sit on in this server's map.
void KeyGrab::read_modifier_map() {
  XModifierKeymap* map = XGetModifierMapping(display_);
  // The masks then keep the defaults given in the class.
  if (map == nullptr) return;
  const KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L);
  const KeyCode super = XKeysymToKeycode(display_, XK_Super_L);
  const KeyCode num = XKeysymToKeycode(display_, XK_Num_Lock);
  const KeyCode scroll = XKeysymToKeycode(display_, XK_Scroll_Lock);
  for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      // The map is a flat table with `max_keypermod` slots for each modifier. Row 4 is Mod2, and 1
      // << 4 is 16, which equals Mod2Mask.
      const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
      // Zero marks an empty slot, and it is also what a keysym missing from the keyboard yields
      // above. Without this skip, a keyboard with no Scroll Lock would match empty slots and get a
      // wrong mask.
      if (code == 0) continue;
      const unsigned mask = 1u << mod;
      if (code == alt) alt_mask_ = mask;
      if (code == super) super_mask_ = mask;
      if (code == num) num_lock_mask_ = mask;
      if (code == scroll) scroll_lock_mask_ = mask;
    }
  }
  XFreeModifiermap(map);
}

std::expected<KeyGrab::Combination, std::string> KeyGrab::combination(
    const Accelerator& accelerator) const {
  const std::string name = keysym_name(accelerator.key);
  const KeySym sym = XStringToKeysym(name.c_str());
  // Key code 0 stands for both an unknown keysym name and a key the layout lacks, so one test
  // covers both.
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
  if (code == 0) {
    return std::unexpected("The key " + accelerator.key +
                           " is not on the current keyboard layout.");
  }
  unsigned modifiers = 0;
  if (accelerator.ctrl) modifiers |= ControlMask;
  if (accelerator.alt) modifiers |= alt_mask_;
  if (accelerator.shift) modifiers |= ShiftMask;
  if (accelerator.super) modifiers |= super_mask_;
  return Combination{code, modifiers};
}

std::expected<void, std::string> KeyGrab::grab(const Accelerator& accelerator) {
  ORVANE_TRY(wanted, combination(accelerator));
  const Window root = DefaultRootWindow(display_);
  const unsigned locks[] = {0u, static_cast<unsigned>(LockMask), num_lock_mask_,
                            scroll_lock_mask_};
  std::vector<unsigned> extras;
  // X matches a grab's modifiers exactly, so each subset of the three locks needs its own grab.
  // Bits 0 to 2 of `bits` pick entries 1 to 3 of `locks`.
  for (unsigned bits = 0; bits < 8; ++bits) {
    unsigned extra = 0;
    for (unsigned i = 0; i < 3; ++i) {
      if (bits & (1u << i)) extra |= locks[i + 1];
    }
    // A lock with mask 0 makes subsets repeat. With Caps Lock 2, Num Lock 16 and no Scroll Lock,
    // the eight rounds leave four masks: 0, 2, 16 and 18.
    if (std::find(extras.begin(), extras.end(), extra) == extras.end()) extras.push_back(extra);
  }
  GdkDisplay* gdk = gdk_x11_lookup_xdisplay(display_);
  gdk_x11_display_error_trap_push(gdk);
  for (unsigned extra : extras) {
    XGrabKey(display_, wanted->code, wanted->modifiers | extra, root, False, GrabModeAsync,
             GrabModeAsync);
  }
  // XGrabKey gets no reply, so a refusal arrives later as an X error. The sync brings it in while
  // the trap is still set.
  XSync(display_, False);
  if (gdk_x11_display_error_trap_pop(gdk) != 0) {
    // Another client holds at least one combination: take back those we got.
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned extra : extras) {
      XUngrabKey(display_, wanted->code, wanted->modifiers | extra, root);
    }
    XSync(display_, False);
    gdk_x11_display_error_trap_pop_ignored(gdk);
    return std::unexpected("The shortcut " + accelerator.canonical() +
                           " is already taken by another application.");
  }
  // Recorded only once every variant is held, so the list never names a refused combination.
  grabbed_.push_back(*wanted);
  return {};
}

void KeyGrab::release(const Accelerator& accelerator) {
  auto wanted = combination(accelerator);
  if (!wanted) return;
  auto it = std::find(grabbed_.begin(), grabbed_.end(), *wanted);
  // A combination that is not in the list is left alone, so no ungrab is sent for it.
  if (it == grabbed_.end()) return;
  grabbed_.erase(it);
  const Window root = DefaultRootWindow(display_);
  GdkDisplay* gdk = gdk_x11_lookup_xdisplay(display_);
  gdk_x11_display_error_trap_push(gdk);
  for (unsigned bits = 0; bits < 8; ++bits) {
    // Every lock combination we may have grabbed: ungrabbing one never taken is harmless.
    const unsigned extra = (bits & 1 ? LockMask : 0) | (bits & 2 ? num_lock_mask_ : 0) |
                           (bits & 4 ? scroll_lock_mask_ : 0);
    XUngrabKey(display_, wanted->code, wanted->modifiers | extra, root);
  }
  XSync(display_, False);
  gdk_x11_display_error_trap_pop_ignored(gdk);
  // If the key is held now, its release may not arrive any more. A flag left set would make the
  // next press look like a repeat and be swallowed. `on_key_` is not told.
  down_ = false;
}

bool KeyGrab::filter(const XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return false;
  const unsigned ignored = LockMask | num_lock_mask_ | scroll_lock_mask_;
  const unsigned relevant = ControlMask | ShiftMask | alt_mask_ | super_mask_;
  // Strips locks and mouse buttons from the state. Ctrl+Shift with Num Lock on is 4 + 1 + 16 = 21,
  // and with the default masks 5 remains, the value stored for Ctrl+Shift.
  const Combination seen{static_cast<KeyCode>(event.xkey.keycode),
                         event.xkey.state & ~ignored & relevant};
  const bool ours =
      std::find_if(grabbed_.begin(), grabbed_.end(), [&](const Combination& c) {
        // A release matches on the key code alone, since the user may let go of Ctrl before the
        // key and the state then no longer fits.
        return c.code == seen.code && (event.type == KeyRelease || c.modifiers == seen.modifiers);
      }) != grabbed_.end();
  if (!ours) return false;
  if (event.type == KeyPress) {
    if (down_) return true;  // auto-repeat
    down_ = true;
    on_key_(true);
  } else {
    // A release with no counted press before it is still consumed, but not reported.
    if (!down_) return true;
    down_ = false;
    on_key_(false);
  }
  return true;
}

}  // namespace orvane::platform::gtk
