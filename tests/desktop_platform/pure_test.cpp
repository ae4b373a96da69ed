// The desktop back end's pure pieces: where the window may go, how an accelerator reaches the
// X server and the portal, what a notification puts on the bus, and when an ended page is
// loaded again.

#include <gtest/gtest.h>

#include "platform/gtk/key_grab.hpp"
#include "platform/gtk/navigation.hpp"
#include "platform/gtk/notifier.hpp"
#include "platform/gtk/page_recovery.hpp"
#include "platform/gtk/portal_shortcut.hpp"

namespace orvane::platform::gtk {
namespace {

// At most three reloads within any 60,000 ms, counted back from the moment asked. At 60,000 the
// reload at 0 is out, leaving those at 1,000 and 2,000, so one more is allowed; at 60,500 there
// are three again. The refused tries at 3,000 and 59,999 do not count, or the one at 60,000 would
// be refused as well.
TEST(PageRecovery, ReloadsAFewTimesAMinuteThenWaits) {
  PageRecovery recovery;
  struct Step {
    std::int64_t at_ms;
    bool reloads;
  };
  const Step steps[] = {
      {0, true}, {1'000, true}, {2'000, true},  // three within a minute
      {3'000, false}, {59'999, false},          // the fourth waits
      {60'000, true},                           // the first has left the minute
      {60'500, false},
      {200'000, true}, {200'001, true}, {200'002, true}, {200'003, false},
  };
  // One object lives through all the steps, so each result depends on those before it and the
  // times must stay in rising order.
  for (const auto& step : steps) {
    EXPECT_EQ(recovery.reload_at(step.at_ms), step.reloads) << "at " << step.at_ms;
  }
}

TEST(Navigation, TheWindowStaysOnItsOriginAndSendsWebLinksToTheBrowser) {
  // The origin is scheme, host and port; path and token are cut off, so the page may change them
  // and still stay.
  const std::string origin = origin_of("http://127.0.0.1:4711/#token=abc");
  EXPECT_EQ(origin, "http://127.0.0.1:4711");
  struct Case {
    const char* uri;
    bool new_window;
    Navigation expected;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4711/#token=abc", false, Navigation::stay},
      {"http://127.0.0.1:4711/index.html?x=1", false, Navigation::stay},
      {"http://127.0.0.1:4712/", false, Navigation::browser},
      {"http://localhost:4711/", false, Navigation::browser},
      {"https://example.org/help", false, Navigation::browser},
      {"HTTPS://example.org/", false, Navigation::browser},
      {"http://127.0.0.1:4711/", true, Navigation::browser},
      {"https://example.org/", true, Navigation::browser},
      {"file:///home/u/notes.txt", false, Navigation::ignore},  // a dropped file
      {"mailto:a@example.org", false, Navigation::ignore},
      {"javascript:alert(1)", true, Navigation::ignore},
      {"about:blank", false, Navigation::stay},
      {"about:blank", true, Navigation::ignore},
      {"", false, Navigation::ignore},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_choice(c.uri, origin, c.new_window), c.expected) << c.uri;
  }
}

TEST(Accelerators, KeysMapToXKeysymsAndPortalTriggers) {
  struct Case {
    const char* accelerator;
    const char* keysym;
    const char* trigger;
  };
  // The trigger's modifiers come in a fixed order, not as typed: `Cmd+Option` gives `ALT+LOGO`. A
  // letter is lowercased even with Shift, which stays a modifier of its own. Named keys and
  // punctuation take their X names, so `PageUp` becomes `Prior`.
  const Case cases[] = {
      {"CommandOrControl+Shift+F", "f", "CTRL+SHIFT+f"},
      {"Alt+7", "7", "ALT+7"},
      {"Super+F12", "F12", "LOGO+F12"},
      {"Cmd+Option+Space", "space", "ALT+LOGO+space"},
      {"Ctrl+Enter", "Return", "CTRL+Return"},
      {"Ctrl+PageUp", "Prior", "CTRL+Prior"},
      {"Ctrl+PageDown", "Next", "CTRL+Next"},
      {"Ctrl+Backspace", "BackSpace", "CTRL+BackSpace"},
      {"Ctrl+/", "slash", "CTRL+slash"},
      {"Ctrl+`", "grave", "CTRL+grave"},
      {"Ctrl+\\", "backslash", "CTRL+backslash"},
      {"Ctrl+'", "apostrophe", "CTRL+apostrophe"},
      {"Shift+Escape", "Escape", "SHIFT+Escape"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.accelerator);
    // Stops on an accelerator that did not parse, as the lines below look into the result.
    ASSERT_TRUE(parsed) << c.accelerator;
    EXPECT_EQ(keysym_name(parsed->key), c.keysym) << c.accelerator;
    EXPECT_EQ(portal_trigger(*parsed), c.trigger) << c.accelerator;
  }
}

TEST(NotifyCall, HintsAndBodyFollowTheSoundAndTheServicesMarkup) {
  struct Case {
    const char* name;
    Notification notification;
    bool markup;
    const char* body;
    std::vector<std::pair<std::string, std::string>> hints;
  };
  const std::pair<std::string, std::string> entry{"desktop-entry", "app.orvane.desktop"};
  const std::pair<std::string, std::string> bell{"sound-name", "bell"};
  // The body changes only if the service reads markup, and then tags and quotes are escaped as
  // well, so a link in a notification shows as plain text. Hints are compared as a list, so
  // `desktop-entry` must come first and the sound after it.
  const Case cases[] = {
      {"plain", {"Break over", "Ready for the next session?", std::nullopt}, false,
       "Ready for the next session?", {entry}},
      {"sound", {"10:00", "Chime", "Glass"}, false, "Chime", {entry, bell}},
      {"markup characters, plain service", {"Check-in", "Q&A <team>", std::nullopt}, false,
       "Q&A <team>", {entry}},
      {"markup characters, markup service",
       {"Check-in", "Q&A <team> <a href=\"x\">x</a>", std::nullopt}, true,
       "Q&amp;A &lt;team&gt; &lt;a href=&quot;x&quot;&gt;x&lt;/a&gt;", {entry}},
  };
  for (const auto& c : cases) {
    const NotifyCall call = notify_call(c.notification, "/icons/orvane.png", c.markup);
    EXPECT_EQ(call.summary, c.notification.title) << c.name;
    EXPECT_EQ(call.body, c.body) << c.name;
    EXPECT_EQ(call.icon, "/icons/orvane.png") << c.name;
    EXPECT_EQ(call.hints, c.hints) << c.name;
  }
}

}  // namespace
}  // namespace orvane::platform::gtk
