/*
 * Sends requests to platform_route over a headless platform and checks the replies, the JSON state
 * and the calls made to handlers. Each test starts with a fresh platform whose handlers record
 * menu clicks and shortcut presses. Tests change the platform directly or through a POST, then
 * read the outcome from the state or from those records. An action that succeeds answers 204, one
 * the platform's present state does not allow answers 409, and a malformed body answers 400.
 */
#include "app/platform_routes.hpp"
#include "platform/headless/headless_platform.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::app {
namespace {

using platform::MenuItem;

class PlatformRoutes : public ::testing::Test {
 protected:
  // The callback answers nullopt whatever it is asked, so nothing here depends on the machine's
  // own settings.
  PlatformRoutes()
      : platform([](std::string_view) -> std::optional<std::string> { return std::nullopt; },
                 "/usr/bin/orvane") {
    // The handlers capture this fixture and write to its members, so they are valid only while it
    // lives. A close request is answered by hiding the window, which the state then shows.
    platform.set_handlers({
        .menu = [this](const std::string& id) { clicks.push_back(id); },
        .shortcut = [this](bool pressed) { presses.push_back(pressed); },
        .close_requested = [this] { platform.hide_window(); },
    });
    // The ASSERT_ macros cannot be used in a constructor, so a failure here is recorded and the
    // test body still runs.
    EXPECT_TRUE(platform.create_status_item("orvane", "Orvane", "Orvane"));
  }

  bridge::Reply route(const std::string& method, const std::string& path,
                      const std::string& body = "") {
    return platform_route(platform, method, path, body);
  }

  platform::HeadlessPlatform platform;
  std::vector<std::string> clicks;
  std::vector<bool> presses;
};

// Compares the whole body as text, so a member added, renamed or moved fails the test, as does a
// null turned into an empty string.
TEST_F(PlatformRoutes, StateHasExactlyItsShape) {
  auto reply = route("GET", "/platform/state");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.content_type, "application/json");
  EXPECT_EQ(reply.body,
            "{\"statusItem\":{\"id\":\"orvane\",\"title\":\"Orvane\",\"tooltip\":\"Orvane\","
            "\"menu\":[]},\"notifications\":[],\"shortcuts\":[],"
            "\"loginItem\":{\"enabled\":false,\"path\":null},\"dockHidden\":false,"
            "\"window\":{\"label\":\"main\",\"visible\":true},\"idleSeconds\":0}");

  // One entry of each kind: a separator is written with its kind alone, and "checked" appears only
  // on a check entry, even when it is false.
  ASSERT_TRUE(platform.set_status_menu({
      {MenuItem::Kind::item, "start:focus:25:Focus:0", "Focus 25 min", true, false},
      {MenuItem::Kind::separator, "", "", true, false},
      {MenuItem::Kind::check, "task:Read", "Read", true, false},
  }));
  // A notification without a sound is written as null, while an empty body stays an empty string.
  ASSERT_TRUE(platform.notify({"Break over", "Ready for the next session?", std::nullopt}));
  ASSERT_TRUE(platform.notify({"Chime", "", "Glass"}));
  ASSERT_TRUE(platform.register_shortcut("CommandOrControl+shift+f"));
  // The status is not checked here; the 42 in the state below shows that the request took effect.
  route("POST", "/platform/idle", R"({"seconds": 42})");
  EXPECT_EQ(route("GET", "/platform/state").body,
            "{\"statusItem\":{\"id\":\"orvane\",\"title\":\"Orvane\",\"tooltip\":\"Orvane\","
            "\"menu\":[{\"kind\":\"item\",\"id\":\"start:focus:25:Focus:0\",\"text\":\"Focus 25 "
            "min\",\"enabled\":true},{\"kind\":\"separator\"},{\"kind\":\"check\",\"id\":\"task:"
            "Read\",\"text\":\"Read\",\"enabled\":true,\"checked\":false}]},"
            "\"notifications\":[{\"title\":\"Break over\",\"body\":\"Ready for the next "
            "session?\",\"sound\":null},{\"title\":\"Chime\",\"body\":\"\",\"sound\":\"Glass\"}],"
            "\"shortcuts\":[\"Ctrl+Shift+F\"],\"loginItem\":{\"enabled\":false,\"path\":null},"
            "\"dockHidden\":false,\"window\":{\"label\":\"main\",\"visible\":true},"
            "\"idleSeconds\":42}");
}

TEST_F(PlatformRoutes, KeepsTheLatest200Notifications) {
  // Sends n0 to n204. Keeping 200 of the 205 drops n0 to n4 and leaves n5 as the oldest.
  for (int i = 0; i < 205; ++i) {
    ASSERT_TRUE(platform.notify({"n" + std::to_string(i), "", std::nullopt}));
  }
  const std::string state = route("GET", "/platform/state").body;
  // The closing quote keeps this from matching n40 to n49, which are still listed.
  EXPECT_EQ(state.find("\"n4\""), std::string::npos);
  // The opening bracket here and the closing one below pin the order: oldest first, newest last.
  EXPECT_NE(state.find("[{\"title\":\"n5\""), std::string::npos);
  EXPECT_NE(state.find("{\"title\":\"n204\",\"body\":\"\",\"sound\":null}]"), std::string::npos);
}

TEST_F(PlatformRoutes, MenuClicksReachTheHandlerUnlessDisabled) {
  ASSERT_TRUE(platform.set_status_menu({
      {MenuItem::Kind::item, "stop", "Stop timer / count time worked", false, false},
      {MenuItem::Kind::check, "task:Read", "Read", true, false},
  }));
  // A disabled entry answers 409 and its handler is not called.
  EXPECT_EQ(route("POST", "/platform/menu", R"({"id":"stop"})").status, 409);
  EXPECT_TRUE(clicks.empty());

  std::string seen_mark;
  // This handler takes the place of the recording one, so it has to add to `clicks` itself. It
  // holds references to locals and must not be called once the test body ends.
  platform.set_handlers({.menu = [&](const std::string& id) {
    clicks.push_back(id);
    // The toolkit has flipped the mark before the handler runs.
    const std::string state = platform.state_json();
    seen_mark = state.find("\"checked\":true") != std::string::npos ? "checked" : "unchecked";
  }});
  EXPECT_EQ(route("POST", "/platform/menu", R"({"id":"task:Read"})").status, 204);
  // Checked before the next click, because that click runs the handler again and overwrites the
  // value.
  EXPECT_EQ(seen_mark, "checked");
  // Ids outside the menu go to the handler as a click would.
  EXPECT_EQ(route("POST", "/platform/menu", R"({"id":"quit-not-in-menu"})").status, 204);
  EXPECT_EQ(clicks, (std::vector<std::string>{"task:Read", "quit-not-in-menu"}));
}

TEST_F(PlatformRoutes, ShortcutPressNeedsARegisteredShortcut) {
  EXPECT_EQ(route("POST", "/platform/shortcut").status, 409);
  ASSERT_TRUE(platform.register_shortcut("Ctrl+Shift+F"));
  EXPECT_EQ(route("POST", "/platform/shortcut").status, 204);
  // One request stands for a whole key stroke, pressed and then released. The refused request
  // before it added nothing.
  EXPECT_EQ(presses, (std::vector<bool>{true, false}));
}

TEST_F(PlatformRoutes, WindowCloseHidesAndShowShows) {
  EXPECT_EQ(route("POST", "/platform/window", R"({"action":"close"})").status, 204);
  EXPECT_NE(platform.state_json().find("\"visible\":false"), std::string::npos);
  EXPECT_EQ(route("POST", "/platform/window", R"({"action":"show"})").status, 204);
  EXPECT_NE(platform.state_json().find("\"visible\":true"), std::string::npos);
}

TEST_F(PlatformRoutes, MalformedBodiesAndUnknownPaths) {
  struct Case {
    std::string method, path, body;
    int status;
  };
  // Seconds must be a whole number, not negative and not a string. An unknown path gives 404,
  // while a known path with the wrong method gives 405.
  const Case cases[] = {
      {"POST", "/platform/menu", "", 400},
      {"POST", "/platform/menu", "[]", 400},
      {"POST", "/platform/menu", R"({"id":5})", 400},
      {"POST", "/platform/idle", R"({"seconds":-1})", 400},
      {"POST", "/platform/idle", R"({"seconds":1.5})", 400},
      {"POST", "/platform/idle", R"({"seconds":"3"})", 400},
      {"POST", "/platform/window", R"({"action":"minimise"})", 400},
      {"POST", "/platform/window", "{", 400},
      {"GET", "/platform/nothing", "", 404},
      {"POST", "/platform/state", "", 405},
      {"GET", "/platform/menu", "", 405},
  };
  for (const auto& c : cases) {
    auto reply = route(c.method, c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << " " << c.body;
    if (c.status == 400) {
      EXPECT_FALSE(reply.body.empty());
    }
  }
  // The malformed menu requests were stopped before the handler.
  EXPECT_TRUE(clicks.empty());
}

TEST_F(PlatformRoutes, ShortcutRegistryKeysOnCanonicalForms) {
  ASSERT_TRUE(platform.register_shortcut("CmdOrCtrl+Shift+F"));
  EXPECT_TRUE(platform.shortcut_registered("Ctrl+Shift+F"));
  // A second registration is refused even in another spelling, since both come down to
  // Ctrl+Shift+F.
  EXPECT_FALSE(platform.register_shortcut("control+SHIFT+f"));
  EXPECT_TRUE(platform.unregister_shortcut("Control+Shift+F"));
  EXPECT_FALSE(platform.shortcut_registered("Ctrl+Shift+F"));
  // Modifiers without a key do not make a shortcut.
  EXPECT_FALSE(platform.register_shortcut("Ctrl+"));
}

}  // namespace
}  // namespace orvane::app
