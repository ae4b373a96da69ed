/*
 * Runs the shortcut parser over tables of texts and compares what comes out with the expected
 * text. Many rows go through outcome(), which folds a parse result into one string, so a refused
 * text and an accepted one are compared in the same way. The tests go from the parts of a shortcut
 * (modifiers, keys, their order) to the wording and escaping of errors. The last two cover
 * validate_shortcut and same_shortcut, which treat empty and unparsable texts by rules of their
 * own.
 */
#include "platform/accelerator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvane::platform::Accelerator;
using orvane::platform::parse_accelerator;
using orvane::platform::same_shortcut;
using orvane::platform::validate_shortcut;

// "ok: CANONICAL" or "error: MESSAGE", so a failing row shows what came out.
std::string outcome(std::string_view text) {
  auto parsed = parse_accelerator(text);
  return parsed ? "ok: " + parsed->canonical() : "error: " + parsed.error();
}

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// through as they are.
std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Together with lowered() this gives the alias test its spellings: "CmdOrCtrl" becomes "cmdorctrl"
// and "CMDORCTRL".
std::string raised(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

TEST(ParseAccelerator, AcceptsEveryModifierAliasInAnyLetterCase) {
  struct Case {
    std::string alias;
    std::string canonical;
  };
  // The aliases that offer a choice, such as "CmdOrCtrl", give Ctrl, while "Command" and "Cmd"
  // alone give Super. Mixing up the two groups would bind a different shortcut.
  const std::vector<Case> cases{
      {"CommandOrControl", "Ctrl+F"}, {"CmdOrCtrl", "Ctrl+F"}, {"CommandOrCtrl", "Ctrl+F"},
      {"CmdOrControl", "Ctrl+F"},     {"Control", "Ctrl+F"},   {"Ctrl", "Ctrl+F"},
      {"Alt", "Alt+F"},               {"Option", "Alt+F"},     {"Shift", "Shift+F"},
      {"Super", "Super+F"},           {"Meta", "Super+F"},     {"Command", "Super+F"},
      {"Cmd", "Super+F"},
  };
  for (const Case& c : cases) {
    for (const std::string& spelling : {c.alias, lowered(c.alias), raised(c.alias)}) {
      // The same assertion line serves all spellings, so the trace is what tells a failing one
      // from the others.
      SCOPED_TRACE(spelling);
      EXPECT_EQ(outcome(spelling + "+F"), "ok: " + c.canonical);
    }
  }
}

TEST(ParseAccelerator, AcceptsEveryKeyAndWritesItsCanonicalName) {
  struct Case {
    std::string text;
    std::string key;
  };
  // Not const, because the loops below append the letters, digits and function keys. There is no
  // row for the plus sign, which separates the parts and cannot be a key.
  std::vector<Case> cases{
      {"space", "Space"},         {"ENTER", "Enter"},   {"Tab", "Tab"},
      {"backspace", "Backspace"}, {"Delete", "Delete"}, {"insert", "Insert"},
      {"ESCAPE", "Escape"},       {"home", "Home"},     {"End", "End"},
      {"pageup", "PageUp"},       {"PAGEDOWN", "PageDown"}, {"up", "Up"},
      {"Down", "Down"},           {"LEFT", "Left"},     {"right", "Right"},
      {"`", "`"}, {"-", "-"}, {"=", "="}, {"[", "["}, {"]", "]"}, {"\\", "\\"},
      {";", ";"}, {"'", "'"}, {",", ","}, {".", "."}, {"/", "/"},
  };
  for (char c = 'a'; c <= 'z'; ++c) {
    // Shifts the letter by its distance from 'a': for 'c' that is 2, and 'A' + 2 is 'C'. Both
    // letter cases must give this upper-case name.
    const std::string upper(1, static_cast<char>(c - 'a' + 'A'));
    cases.push_back({std::string(1, c), upper});
    cases.push_back({upper, upper});
  }
  for (char c = '0'; c <= '9'; ++c) cases.push_back({std::string(1, c), std::string(1, c)});
  for (int n = 1; n <= 24; ++n) {
    cases.push_back({"F" + std::to_string(n), "F" + std::to_string(n)});
    cases.push_back({"f" + std::to_string(n), "F" + std::to_string(n)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_accelerator("Ctrl+" + c.text);
    // The lines below dereference the result, so a refused key has to end the test here. The
    // streamed error() is evaluated only when the assertion fails, which is the only time there is
    // an error to read.
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->key, c.key);
    EXPECT_EQ(parsed->canonical(), "Ctrl+" + c.key);
    // A key alone is a shortcut too.
    EXPECT_EQ(outcome(c.text), "ok: " + c.key);
  }
}

TEST(ParseAccelerator, WritesModifiersInTheOrderCtrlAltShiftSuper) {
  struct Case {
    std::string text;
    std::string canonical;
  };
  // The rows give modifiers in an order other than the canonical one, or leave some out.
  // "Meta+Control+PageDown" must come out as "Ctrl+Super+PageDown", so the output order does not
  // follow the input.
  const std::vector<Case> cases{
      {"Super+Shift+Alt+Ctrl+K", "Ctrl+Alt+Shift+Super+K"},
      {"shift+commandorcontrol+f", "Ctrl+Shift+F"},
      {"Cmd+Option+/", "Alt+Super+/"},
      {"Meta+Control+PageDown", "Ctrl+Super+PageDown"},
      {"Shift+F5", "Shift+F5"},
      {"Alt+Super+Space", "Alt+Super+Space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome(c.text), "ok: " + c.canonical);
  }

  // Compares the fields themselves, since a wrong flag could otherwise hide behind canonical().
  // The key is stored in its canonical spelling: "f12" becomes "F12".
  auto parsed = parse_accelerator("Cmd+shift+f12");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (Accelerator{.ctrl = false, .alt = false, .shift = true, .super = true,
                                  .key = "F12"}));
}

TEST(ParseAccelerator, KnowsFunctionKeysFromF1ToF24Only) {
  // The list holds plain literals, so each pass builds a string for the concatenations below.
  // "F01" and "F024" are refused although 1 and 24 are in range: a leading zero is not accepted.
  for (const std::string text : {"F0", "F25", "F01", "F024", "F100", "F-1", "F+1", "F1a", "Fx"}) {
    SCOPED_TRACE(text);
    const std::string whole = "Ctrl+" + text;
    auto parsed = parse_accelerator(whole);
    ASSERT_FALSE(parsed) << parsed->canonical();
    // "F+1" has two keys; the others are one unknown key.
    if (text != "F+1") {
      EXPECT_EQ(parsed.error(), "Unknown key \u201c" + text + "\u201d in shortcut \u201c" +
                                    whole + "\u201d");
    }
  }
  // The edges of the rule: a bare "F" is the letter key, and 24 is the highest number.
  EXPECT_EQ(outcome("F"), "ok: F");
  EXPECT_EQ(outcome("Ctrl+F24"), "ok: Ctrl+F24");
}

TEST(ParseAccelerator, NamesTheOffendingPartInEachError) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The position of an unknown part decides its name: "Q1" is an unknown key in "Ctrl+Q1", where
  // it comes last, but an unknown modifier in "Ctrl+Q1+F". Spaces are not trimmed, and messages
  // quote the user's spelling, not the canonical one.
  const std::vector<Case> cases{
      {"", "The shortcut is empty"},
      {"Ctrl++F", "Empty part in shortcut “Ctrl++F”"},
      {"+F", "Empty part in shortcut “+F”"},
      {"Ctrl+", "Empty part in shortcut “Ctrl+”"},
      {"+", "Empty part in shortcut “+”"},
      {"Ctrl+Q1", "Unknown key “Q1” in shortcut “Ctrl+Q1”"},
      {"Ctrl+Plus", "Unknown key “Plus” in shortcut “Ctrl+Plus”"},
      {"Ctrl+Return", "Unknown key “Return” in shortcut “Ctrl+Return”"},
      {"Ctrl+ F", "Unknown key “ F” in shortcut “Ctrl+ F”"},
      {"Ctrl+é", "Unknown key “é” in shortcut “Ctrl+é”"},
      {"Ctrl+!", "Unknown key “!” in shortcut “Ctrl+!”"},
      {"Hyper+F", "Unknown modifier “Hyper” in shortcut “Hyper+F”"},
      {"Ctrl+Q1+F", "Unknown modifier “Q1” in shortcut “Ctrl+Q1+F”"},
      {"Ctrl+Shift", "Shortcut “Ctrl+Shift” has no key"},
      {"Alt", "Shortcut “Alt” has no key"},
      {"F+G", "Shortcut “F+G” has more than one key: “F” and “G”"},
      {"Ctrl+a+Space+B", "Shortcut “Ctrl+a+Space+B” has more than one key: “a” and “Space”"},
      {"Ctrl+Control+F", "Repeated modifier “Control” in shortcut “Ctrl+Control+F”"},
      {"Cmd+Meta+F", "Repeated modifier “Meta” in shortcut “Cmd+Meta+F”"},
      {"shift+SHIFT+F", "Repeated modifier “SHIFT” in shortcut “shift+SHIFT+F”"},
      {"F+Ctrl", "Modifier “Ctrl” comes after the key in shortcut “F+Ctrl”"},
      // The first fault from the left is the one reported.
      {"Ctrl+Q1++", "Unknown modifier “Q1” in shortcut “Ctrl+Q1++”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome(c.text), "error: " + c.message);
  }
}

TEST(ParseAccelerator, EscapesTheUsersTextSoTheMessageStaysOneLineOfUtf8) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases{
      {"Ctrl+\n", "Unknown key “\\n” in shortcut “Ctrl+\\n”"},
      {"Ctrl+a\tb\r", "Unknown key “a\\tb\\r” in shortcut “Ctrl+a\\tb\\r”"},
      {std::string("Ctrl+\0", 6), "Unknown key “\\0” in shortcut “Ctrl+\\0”"},
      {"Ctrl+\x1b[A", "Unknown key “\\u{1b}[A” in shortcut “Ctrl+\\u{1b}[A”"},
      {"Ctrl+\x7f", "Unknown key “\\u{7f}” in shortcut “Ctrl+\\u{7f}”"},
      {"Ctrl+\xc2\x85", "Unknown key “\\u{85}” in shortcut “Ctrl+\\u{85}”"},
      {"Ctrl+\xe2\x80\xa8", "Unknown key “\\u{2028}” in shortcut “Ctrl+\\u{2028}”"},
      {"Ctrl+\xff", "Unknown key “\\x{ff}” in shortcut “Ctrl+\\x{ff}”"},
      {"Ctrl+\xe2\x82", "Unknown key “\\x{e2}\\x{82}” in shortcut “Ctrl+\\x{e2}\\x{82}”"},
      {"\\+/", "Shortcut “\\\\+/” has more than one key: “\\\\” and “/”"},
  };
  for (const Case& c : cases) {
    // PrintToString escapes the control characters, which would otherwise garble the failure
    // output.
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(outcome(c.text), "error: " + c.message);
  }
}

TEST(ValidateShortcut, PassesTheEmptyTextAndGivesTheParsersMessageOtherwise) {
  // The empty text passes here, though parse_accelerator refuses it with "The shortcut is empty".
  EXPECT_TRUE(validate_shortcut(""));
  EXPECT_TRUE(validate_shortcut("CommandOrControl+Shift+F"));
  auto refused = validate_shortcut("Ctrl+Q1");
  // Reading error() from a successful result is not allowed, so the test must stop here if the
  // text was accepted.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Unknown key “Q1” in shortcut “Ctrl+Q1”");
  refused = validate_shortcut("+");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Empty part in shortcut “+”");
}

TEST(SameShortcut, ComparesCanonicalFormsAndUnparsableTextsByteForByte) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  // Case matters only once parsing fails: "f1" equals "F1", but "Ctrl+Q1" does not equal
  // "ctrl+q1", as neither has a canonical form. The empty text is unparsable too and equals
  // itself.
  const std::vector<Case> cases{
      {"CommandOrControl+Shift+F", "ctrl+shift+f", true},
      {"Shift+Ctrl+F", "Ctrl+Shift+F", true},
      {"CmdOrCtrl+Option+PageUp", "control+alt+pageup", true},
      {"Cmd+F", "Super+F", true},
      {"Command+F", "Meta+F", true},
      {"f1", "F1", true},
      {"Command+F", "CommandOrControl+F", false},
      {"Ctrl+F", "Ctrl+G", false},
      {"Ctrl+F", "Ctrl+Shift+F", false},
      {"Ctrl+F", "F", false},
      {"", "", true},
      {"", "Ctrl+F", false},
      {"Ctrl+Q1", "Ctrl+Q1", true},
      {"Ctrl+Q1", "ctrl+q1", false},
      {"Ctrl++F", "Ctrl++F", true},
      {"Ctrl++F", "Ctrl+F", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(same_shortcut(c.a, c.b), c.same);
    // The swapped call checks symmetry, which matters most for rows where just one side parses,
    // such as "Ctrl++F" and "Ctrl+F".
    EXPECT_EQ(same_shortcut(c.b, c.a), c.same);
  }
}

}  // namespace
