#pragma once
// A dispatcher over a real store in a temporary folder, with the headless platform: the
// ground the dispatcher's tests stand on.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/dispatcher.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/linux/posix_env.hpp"
#include "support/recorded_events.hpp"

namespace orvane::app::testing {

class DispatcherFixture : public ::testing::Test {
 protected:
  explicit DispatcherFixture(const std::string& prefix)
      : root(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))),
        platform([](std::string_view) -> std::optional<std::string> { return std::nullopt; },
                 "/usr/bin/orvane") {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    auto store = store::Store::open((root / ".dev-data").string(),
                                    (root / "preferences.json").string(), posix.env());
    EXPECT_TRUE(store) << store.error();
    backend = runtime::Backend{std::make_shared<runtime::SignalChannel>(),
                               runtime::App{&platform, &events}, *store};
    backend.away = std::make_shared<runtime::AwayState>();
    backend.shortcuts_folder = (root / "shortcuts").string();
    dispatcher =
        std::make_unique<Dispatcher>(backend, pool, ShellServices{"/home/someone", {}, {}, {}});
  }
  ~DispatcherFixture() override { std::filesystem::remove_all(root); }

  std::filesystem::path root;
  platform::PosixEnv posix;
  platform::HeadlessPlatform platform;
  support::RecordedEvents events;
  runtime::BlockingPool pool;
  runtime::Backend backend;
  std::unique_ptr<Dispatcher> dispatcher;
};

}  // namespace orvane::app::testing
