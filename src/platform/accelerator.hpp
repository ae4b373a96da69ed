#pragma once
// Keyboard shortcuts as the user writes them ("CommandOrControl+Shift+F") and as the shortcut
// registry keys them (the canonical form "Ctrl+Shift+F"). Several spellings name one set of
// keys; only the canonical form decides whether two texts are the same shortcut.
//
// A shortcut is zero or more modifiers, then exactly one key, joined by "+", in any letter
// case (ASCII), with no empty part and no spaces around the parts.
//   Modifiers: CommandOrControl, CmdOrCtrl, CommandOrCtrl, CmdOrControl, Control, Ctrl -> Ctrl;
//              Alt, Option -> Alt; Shift; Super, Meta, Command, Cmd -> Super. Each at most once.
//   Keys:      A-Z, 0-9, F1-F24, Space, Enter, Tab, Backspace, Delete, Insert, Escape, Home,
//              End, PageUp, PageDown, Up, Down, Left, Right, and the US punctuation keys written
//              as their own character: ` - = [ ] \ ; ' , . /
// Punctuation has no spelled-out names, so each key has one spelling in the canonical form.
// "+" itself cannot be a key: it is the separator, and on a US keyboard it is Shift+=.

#include <expected>
#include <string>
#include <string_view>

namespace orvane::platform {

struct Accelerator {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  // The key's canonical name: "F", "7", "F12", "PageUp", "/".
  std::string key;

  // "Ctrl+Alt+Shift+Super+KEY" with only the modifiers present, in that order.
  [[nodiscard]] std::string canonical() const;

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// The error names the offending part and the whole text, both escaped so that the message
// stays one line of valid UTF-8, for example
//   Unknown key “Q1” in shortcut “Ctrl+Q1”
//   Empty part in shortcut “Ctrl++F”
//   Shortcut “Ctrl+Shift” has no key
[[nodiscard]] std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// The empty text (no shortcut) passes; any other text must parse, else the parser's error.
[[nodiscard]] std::expected<void, std::string> validate_shortcut(std::string_view text);

// A shortcut as a registry keeps it: the keys, and their canonical form as its name.
struct Shortcut {
  Accelerator keys;
  std::string canonical;
};

// parse_accelerator, with the canonical form the back ends register under.
[[nodiscard]] std::expected<Shortcut, std::string> parse_shortcut(std::string_view text);

// Whether two shortcut texts name the same keys: equal canonical forms. A text that does not
// parse (the empty text included) equals only itself, byte for byte.
[[nodiscard]] bool same_shortcut(std::string_view a, std::string_view b);

}  // namespace orvane::platform
