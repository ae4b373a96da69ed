#include "app/desktop_module.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvane::app {
namespace {

TEST(DesktopModule, IsLookedForBesideTheBinaryThenInTheInstalledPrefix) {
  struct Case {
    std::string executable;
    std::vector<std::string> candidates;
  };
  const std::vector<Case> cases = {
      {"/work/build/orvane", {"/work/build/orvane-desktop.so", "/work/lib/orvane/orvane-desktop.so"}},
      {"/home/ada/.local/bin/orvane",
       {"/home/ada/.local/bin/orvane-desktop.so", "/home/ada/.local/lib/orvane/orvane-desktop.so"}},
      {"/bin/orvane", {"/bin/orvane-desktop.so", "/lib/orvane/orvane-desktop.so"}},
      {"/orvane", {"/orvane-desktop.so", "/lib/orvane/orvane-desktop.so"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_module_candidates(c.executable), c.candidates) << c.executable;
  }
}

TEST(DesktopModule, WithoutADisplayNothingIsLoadedAndNothingIsSaid) {
  const std::map<std::string, std::string> values = {{"DISPLAY", ""}, {"HOME", "/tmp"}};
  const platform::EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
  auto opened = open_desktop_module(env, "/nowhere/orvane");
  ASSERT_TRUE(std::holds_alternative<platform::NoDisplay>(opened));
  EXPECT_EQ(std::get<platform::NoDisplay>(opened).reason, "");
}

TEST(DesktopModule, AMissingModuleOrAnUnknownProgramPathIsSaidAndNothingLoads) {
  const platform::EnvLookup env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "DISPLAY") return ":0";
    return std::nullopt;
  };
  const std::map<std::string, std::string> reasons = {
      {"/nowhere/bin/orvane",
       "The desktop back end is not installed (no /nowhere/bin/orvane-desktop.so or "
       "/nowhere/lib/orvane/orvane-desktop.so)"},
      // Never a module from the current folder.
      {"orvane", "The program's own path is unknown, so its desktop back end cannot be found"},
      {"", "The program's own path is unknown, so its desktop back end cannot be found"},
  };
  for (const auto& [executable, reason] : reasons) {
    auto opened = open_desktop_module(env, executable);
    ASSERT_TRUE(std::holds_alternative<platform::NoDisplay>(opened)) << executable;
    EXPECT_EQ(std::get<platform::NoDisplay>(opened).reason, reason) << executable;
  }
}

}  // namespace
}  // namespace orvane::app
