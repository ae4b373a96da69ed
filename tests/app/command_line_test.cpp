#include "app/command_line.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace orvane::app {
namespace {

platform::EnvLookup env_of(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::expected<Options, std::string> parse(std::vector<std::string_view> args) {
  return parse_command_line(args);
}

TEST(CommandLine, ReadsFlagsInAnyOrder) {
  struct Case {
    std::vector<std::string_view> args;
    Options::Action action;
    bool headless;
    std::uint16_t port;
  };
  const Case cases[] = {
      {{}, Options::Action::run, false, 0},
      {{"--headless"}, Options::Action::run, true, 0},
      {{"--port", "8123", "--headless"}, Options::Action::run, true, 8123},
      {{"--port=65535"}, Options::Action::run, false, 65535},
      {{"--port", "0"}, Options::Action::run, false, 0},
      {{"--version"}, Options::Action::version, false, 0},
      {{"--headless", "--help"}, Options::Action::help, true, 0},
      {{"--version", "--help"}, Options::Action::help, false, 0},
      {{"-h"}, Options::Action::help, false, 0},
  };
  for (const auto& c : cases) {
    auto options = parse(c.args);
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->action, c.action);
    EXPECT_EQ(options->headless, c.headless);
    EXPECT_EQ(options->port, c.port);
  }
}

TEST(CommandLine, TheUsageSaysWhereTheDataLiveAndWhatAUserMaySet) {
  const std::string usage = kUsage;
  for (const char* part : {"$XDG_DATA_HOME/app.orvane.desktop/", "~/.local/share/app.orvane.desktop/",
                           ".dev-data/", "preferences.json", "webkit/", "XDG_DATA_HOME  ",
                           "XDG_CONFIG_HOME  ", "TZ  ", "ORVANE_TOKEN  ", "ORVANE_BRCTL  ",
                           "-h, --help"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

TEST(CommandLine, RefusesBadFlagsAndPorts) {
  const std::vector<std::vector<std::string_view>> cases = {
      {"--bogus"}, {"-x"},          {"--port"},        {"--port", "65536"},
      {"--port", "-1"}, {"--port", "12a"}, {"--port", ""}, {"--port=+80"},
      {"headless"},
  };
  for (const auto& args : cases) {
    auto options = parse(args);
    EXPECT_FALSE(options) << args.front();
  }
  EXPECT_EQ(parse({"--port", "99999"}).error(),
            "orvane: --port takes a number from 0 to 65535, not \u201c99999\u201d");
}

TEST(CommandLine, FixedTokenMustBe64HexDigits) {
  const std::string good(64, 'a');
  EXPECT_EQ(fixed_token(env_of({}))->has_value(), false);
  EXPECT_EQ(fixed_token(env_of({{"ORVANE_TOKEN", ""}}))->has_value(), false);
  EXPECT_EQ(**fixed_token(env_of({{"ORVANE_TOKEN", good}})), good);
  const std::string mixed = std::string(32, 'F') + std::string(32, '0');
  EXPECT_EQ(**fixed_token(env_of({{"ORVANE_TOKEN", mixed}})), mixed);  // used as given
  EXPECT_FALSE(fixed_token(env_of({{"ORVANE_TOKEN", std::string(63, 'a')}})));
  EXPECT_FALSE(fixed_token(env_of({{"ORVANE_TOKEN", std::string(65, 'a')}})));
  EXPECT_FALSE(fixed_token(env_of({{"ORVANE_TOKEN", std::string(63, 'a') + "g"}})));
}

TEST(CommandLine, GoogleAddressesAreGooglesUnlessAGoodOneIsGiven) {
  EXPECT_EQ(google_addresses(env_of({})), GoogleAddresses{});
  EXPECT_EQ(google_addresses(env_of({{"ORVANE_GOOGLE_TOKEN_URL", ""}})), GoogleAddresses{});
  const auto local = google_addresses(env_of({
      {"ORVANE_GOOGLE_AUTH_URL", "http://127.0.0.1:8080/auth/"},
      {"ORVANE_GOOGLE_TOKEN_URL", "http://localhost:9/token"},
      {"ORVANE_GOOGLE_REVOKE_URL", "http://[::1]:9/revoke"},
      {"ORVANE_GOOGLE_CALENDAR_URL", "https://calendar.example/calendar/v3/"},
      {"ORVANE_GOOGLE_TASKS_URL", "https://tasks.example/tasks/v1"},
  }));
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(local->auth, "http://127.0.0.1:8080/auth");
  EXPECT_EQ(local->token, "http://localhost:9/token");
  EXPECT_EQ(local->revoke, "http://[::1]:9/revoke");
  EXPECT_EQ(local->calendar, "https://calendar.example/calendar/v3");
  EXPECT_EQ(local->tasks, "https://tasks.example/tasks/v1");

  struct Case {
    std::string value, why;
  };
  const std::string not_https =
      " must be an https:// address (http:// only to this machine) without user info";
  const std::string query = " must be an address without a query or a fragment";
  for (const Case& c : {Case{"http://example.org/token", not_https},
                        Case{"ftp://127.0.0.1/token", not_https},
                        Case{"https://user:secret@example.org/token", not_https},
                        Case{"token", not_https},
                        Case{"https://example.org/token?x=1", query},
                        Case{"https://example.org/token#x", query}}) {
    const auto refused = google_addresses(env_of({{"ORVANE_GOOGLE_TOKEN_URL", c.value}}));
    ASSERT_FALSE(refused) << c.value;
    EXPECT_EQ(refused.error(), "orvane: ORVANE_GOOGLE_TOKEN_URL" + c.why) << c.value;
  }
}

TEST(CommandLine, RandomTokensAreNewLowerCaseHex) {
  auto a = random_token();
  auto b = random_token();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(CommandLine, DataHomeFollowsXdgDataHome) {
  struct Case {
    std::map<std::string, std::string, std::less<>> vars;
    std::string expected;
  };
  const Case cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/app.orvane.desktop"},
      {{{"HOME", "/home/u/"}, {"XDG_DATA_HOME", ""}}, "/home/u/.local/share/app.orvane.desktop"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel/data"}},
       "/home/u/.local/share/app.orvane.desktop"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data/"}}, "/data/app.orvane.desktop"},
      {{{"XDG_DATA_HOME", "/x"}}, "/x/app.orvane.desktop"},
  };
  for (const auto& c : cases) {
    auto home = data_home(env_of(c.vars));
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(*home, c.expected);
  }
  EXPECT_FALSE(data_home(env_of({})));
  EXPECT_FALSE(data_home(env_of({{"HOME", "relative"}})));
}

TEST(CommandLine, HomeFolderFallsBackToUserProfile) {
  EXPECT_EQ(home_folder(env_of({{"HOME", "/h"}, {"USERPROFILE", "/p"}})), "/h");
  EXPECT_EQ(home_folder(env_of({{"HOME", ""}, {"USERPROFILE", "/p"}})), "/p");
  EXPECT_EQ(home_folder(env_of({})), std::nullopt);
}

// A home reached through a symbolic link resolves to the real folder, the missing rest kept.
TEST(CommandLine, ResolvesTheExistingPartThroughLinks) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("orvane-resolve-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "var" / "home");
  fs::create_directory_symlink(root / "var" / "home", root / "home");
  const std::string through_link = (root / "home" / "new" / "app.orvane.desktop").string();
  auto resolved = resolve_existing_part(through_link);
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(*resolved, (fs::canonical(root) / "var" / "home" / "new" / "app.orvane.desktop").string());
  auto existing = resolve_existing_part((root / "home").string());
  EXPECT_EQ(*existing, (fs::canonical(root) / "var" / "home").string());
  fs::remove_all(root);
}

}  // namespace
}  // namespace orvane::app
