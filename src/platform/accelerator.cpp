/*
 * Parses shortcut text into modifier flags plus one key, and spells the result in one fixed form.
 * parse_accelerator splits the text at each plus sign, tries a part as a modifier and then as a
 * key, and stops at the first part that breaks the grammar, with a message that quotes it.
 * validate_shortcut, parse_shortcut and same_shortcut are built on it and so share its grammar.
 */
#include "platform/accelerator.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "text/expected.hpp"
#include "text/shown.hpp"

namespace orvane::platform {

namespace {

using text::shown;

enum class Modifier { ctrl, alt, shift, super };

struct ModifierName {
  std::string_view name;
  Modifier modifier;
};

// CommandOrControl and its variants mean Ctrl, while Command or Cmd alone means Super. Whole names
// are compared, so the order of the rows does not matter.
constexpr std::array<ModifierName, 13> kModifiers{{
    {"CommandOrControl", Modifier::ctrl},
    {"CmdOrCtrl", Modifier::ctrl},
    {"CommandOrCtrl", Modifier::ctrl},
    {"CmdOrControl", Modifier::ctrl},
    {"Control", Modifier::ctrl},
    {"Ctrl", Modifier::ctrl},
    {"Alt", Modifier::alt},
    {"Option", Modifier::alt},
    {"Shift", Modifier::shift},
    {"Super", Modifier::super},
    {"Meta", Modifier::super},
    {"Command", Modifier::super},
    {"Cmd", Modifier::super},
}};

// These spellings are the canonical ones: key_named returns the table's text, so PAGEUP comes back
// as PageUp.
constexpr std::array<std::string_view, 15> kNamedKeys{
    "Space", "Enter",  "Tab",    "Backspace", "Delete", "Insert", "Escape", "Home",
    "End",   "PageUp", "PageDown", "Up",      "Down",   "Left",   "Right",
};

constexpr std::string_view kPunctuation = "`-=[]\\;',./";

// ASCII only and independent of the locale, unlike std::tolower.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::optional<Modifier> modifier_named(std::string_view part) {
  for (const ModifierName& m : kModifiers)
    if (same_letters(part, m.name)) return m.modifier;
  return std::nullopt;
}

// The canonical name of the key `part` spells, if it is one.
std::optional<std::string> key_named(std::string_view part) {
  // A single character that is no key falls through to the named keys, none of which is that
  // short, and ends as nullopt.
  if (part.size() == 1) {
    const char c = part[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        kPunctuation.find(c) != std::string_view::npos)
      return std::string(1, upper(c));
  }
  // F1-F24 with no leading zero, so "F01" is not a second spelling of "F1".
  if ((part.size() == 2 || part.size() == 3) && lower(part[0]) == 'f' && part[1] != '0') {
    int number = 0;
    const char* end = part.data() + part.size();
    auto [stop, error] = std::from_chars(part.data() + 1, end, number);
    // The test on stop refuses trailing characters, as in F1x. The range refuses F25, and also
    // F-1, which from_chars reads as -1.
    if (error == std::errc{} && stop == end && number >= 1 && number <= 24)
      return "F" + std::to_string(number);
  }
  for (std::string_view name : kNamedKeys)
    if (same_letters(part, name)) return std::string(name);
  return std::nullopt;
}

std::string quoted(std::string_view text) { return "\u201c" + shown(text) + "\u201d"; }

std::unexpected<std::string> refuse(std::string_view before, std::string_view part,
                                    std::string_view text, std::string_view after = "") {
  return std::unexpected(std::string(before) + quoted(part) + std::string(after) +
                         " in shortcut " + quoted(text));
}

// Empty parts are kept so that the caller can refuse them: Ctrl++F gives Ctrl, an empty part and
// F. The views point into text.
std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
}

}  // namespace

// The fixed order makes different spellings meet: shift+control+f and Ctrl+Shift+F both give
// Ctrl+Shift+F.
std::string Accelerator::canonical() const {
  std::string out;
  if (ctrl) out += "Ctrl+";
  if (alt) out += "Alt+";
  if (shift) out += "Shift+";
  if (super) out += "Super+";
  out += key;
  return out;
}

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  if (text.empty()) return std::unexpected("The shortcut is empty");
  const std::vector<std::string_view> parts = split_parts(text);
  Accelerator accelerator;
  // The key as the user wrote it, for the message about a second key. Once it is set, a further
  // modifier is refused too.
  std::optional<std::string_view> key_part;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) return std::unexpected("Empty part in shortcut " + quoted(text));
    if (const std::optional<Modifier> modifier = modifier_named(part)) {
      if (key_part) return refuse("Modifier ", part, text, " comes after the key");
      bool& flag = *modifier == Modifier::ctrl    ? accelerator.ctrl
                   : *modifier == Modifier::alt   ? accelerator.alt
                   : *modifier == Modifier::shift ? accelerator.shift
                                                  : accelerator.super;
      // Aliases share one flag, so Ctrl+Control+F is a repeat as well.
      if (flag) return refuse("Repeated modifier ", part, text);
      flag = true;
      continue;
    }
    if (std::optional<std::string> key = key_named(part)) {
      if (key_part)
        return std::unexpected("Shortcut " + quoted(text) + " has more than one key: " +
                               quoted(*key_part) + " and " + quoted(part));
      key_part = part;
      accelerator.key = std::move(*key);
      continue;
    }
    // Every part before the last stands where a modifier belongs.
    return refuse(i + 1 == parts.size() ? "Unknown key " : "Unknown modifier ", part, text);
  }
  if (!key_part) return std::unexpected("Shortcut " + quoted(text) + " has no key");
  return accelerator;
}

std::expected<void, std::string> validate_shortcut(std::string_view text) {
  if (text.empty()) return {};
  // Only the error matters here; the parsed keys are dropped.
  ORVANE_TRY_VOID(parse_accelerator(text));
  return {};
}

std::expected<Shortcut, std::string> parse_shortcut(std::string_view text) {
  ORVANE_TRY(parsed, parse_accelerator(text));
  // Built before the move below, which takes the key's text out of parsed.
  std::string canonical = parsed->canonical();
  return Shortcut{std::move(*parsed), std::move(canonical)};
}

bool same_shortcut(std::string_view a, std::string_view b) {
  const auto first = parse_accelerator(a);
  const auto second = parse_accelerator(b);
  if (first && second) return *first == *second;
  // When just one of the two parses this is false, since equal texts parse alike.
  return a == b;
}

}  // namespace orvane::platform
