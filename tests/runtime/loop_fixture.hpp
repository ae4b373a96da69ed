#pragma once
// The background loop on a real store in a temporary folder, with a hand-driven clock, the
// in-memory platform (recording what the loop sets and failing on demand) and recorded page
// events. Tests run passes and waits themselves, on their own thread.
//
//   Loop loop;                       // store opened at kNow
//   auto& worker = loop.start();     // no producers, no seams
//   worker.pass();                   // first pass: refresh, menu, schedule, title
//   loop.advance(25 * kMinute);
//   loop.os.fail_notify = "Notifications are off";

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contracts/operation.hpp"
#include "platform/headless/headless_platform.hpp"
#include "runtime/worker.hpp"
#include "store/fake_env.hpp"
#include "store/store.hpp"
#include "support/recorded_events.hpp"
#include "support/zone.hpp"

namespace orvane::testing::loop {

inline constexpr std::int64_t kSecond = 1'000;
inline constexpr std::int64_t kMinute = 60'000;
inline constexpr std::int64_t kHour = 3'600'000;
// 2026-03-10T12:00:00Z, noon in the loop's zone; the default bedtime is midnight.
inline constexpr std::int64_t kNow = 1'773'144'000'000;
inline constexpr std::int64_t kMidnight = kNow + 12 * kHour;

// The headless platform, recording the loop's calls and failing those a test chooses. The
// folder watch is a stand-in, so no file-system event reaches the loop behind a test's back.
class LoopPlatform final : public platform::HeadlessPlatform {
 public:
  LoopPlatform()
      : HeadlessPlatform([](std::string_view) { return std::optional<std::string>(); },
                         "/bin/true") {}

  std::optional<std::string> fail_menu;
  std::optional<std::string> fail_title;
  std::optional<std::string> fail_figure;
  std::optional<std::string> fail_notify;
  std::optional<std::string> fail_watch;
  bool throw_on_notify = false;

  std::expected<void, std::string> set_status_menu(std::vector<platform::MenuItem> menu) override {
    menus.push_back(menu);
    if (fail_menu) return std::unexpected(*fail_menu);
    return HeadlessPlatform::set_status_menu(std::move(menu));
  }
  std::expected<void, std::string> set_status_title(const std::string& title) override {
    titles.push_back(title);
    status.push_back("title " + title);
    if (fail_title) return std::unexpected(*fail_title);
    return HeadlessPlatform::set_status_title(title);
  }
  std::expected<void, std::string> set_status_figure(std::string_view figure) override {
    status.push_back("figure " + std::string(figure));
    if (fail_figure) return std::unexpected(*fail_figure);
    return {};
  }
  std::expected<void, std::string> notify(const platform::Notification& notification) override {
    if (throw_on_notify) throw std::runtime_error("notification service crashed");
    tried.push_back(notification);
    if (fail_notify) return std::unexpected(*fail_notify);
    return HeadlessPlatform::notify(notification);
  }
  std::expected<std::unique_ptr<platform::FolderWatch>, std::string> watch_folder(
      const std::string& path, platform::WatchHandler) override {
    watched.push_back(path);
    if (fail_watch) return std::unexpected(*fail_watch);
    return std::make_unique<StandInWatch>();
  }

  // Every call, failed or not.
  std::vector<std::vector<platform::MenuItem>> menus;
  std::vector<std::string> titles;
  // Titles and figures in the order they were set: "title TEXT", "figure TEXT".
  std::vector<std::string> status;
  std::vector<platform::Notification> tried;
  std::vector<std::string> watched;

 private:
  struct StandInWatch final : platform::FolderWatch {
    bool watching() const override { return true; }
  };
};

using support::Emitted;
using support::RecordedEvents;

inline const Emitted kChanged{"orvane://changed", std::nullopt};

inline Emitted error_event(std::string_view source, std::string_view text) {
  return {"orvane://error",
          "{\"file\":\"" + std::string(source) + "\",\"message\":\"" + std::string(text) + "\"}"};
}

// Automatic breaks as the loop sees them: counts its calls (one per refresh, plus one per
// focus-timer alert) and answers what the test sets.
struct AutoCycleProbe {
  int calls = 0;
  std::expected<std::optional<std::uint32_t>, std::string> answer = std::nullopt;
  bool throws = false;

  runtime::AutoCycle seam() {
    return [this](store::Store&, const contracts::Snapshot&,
                  std::int64_t) -> std::expected<std::optional<std::uint32_t>, std::string> {
      ++calls;
      if (throws) throw std::runtime_error("break planner broke");
      return answer;
    };
  }
};

class Loop {
 public:
  explicit Loop(std::int64_t now = kNow, const char* zone = "UTC0") : zone_(zone) {
    fake.clock().now = now;
    auto opened = store::Store::open(dir / "data", dir / "preferences.json", fake.env());
    if (!opened) throw std::runtime_error("open failed: " + opened.error());
    store = *opened;
  }

  runtime::Worker& start(features::Producers producers = {}, runtime::WorkerSeams seams = {}) {
    // The clock belongs to the fake environment, which outlives the loop.
    std::shared_ptr<store::Clock> clock(std::shared_ptr<void>(), &fake.clock());
    worker.emplace(runtime::WorkerInputs{.app = {&os, &events},
                                         .store = store,
                                         .signals = signals,
                                         .clock = clock,
                                         .producers = std::move(producers),
                                         .seams = std::move(seams)});
    return *worker;
  }

  std::int64_t now() { return fake.clock().now; }
  void at(std::int64_t ms) { fake.clock().now = ms; }
  void advance(std::int64_t ms) { fake.clock().now += ms; }

  // The runtime problems listed in a fresh reading, by source.
  std::map<std::string, std::string> problems() {
    std::map<std::string, std::string> found;
    const auto reading = store->inspect();
    if (!reading) throw std::runtime_error("inspect failed: " + reading.error());
    for (const auto& issue : reading->issues) {
      if (issue.file.starts_with("runtime:")) found[issue.file.substr(8)] = issue.message;
    }
    return found;
  }

  contracts::MutationResult mutate(contracts::Operation operation) {
    auto result = store->mutate_at(std::move(operation), now());
    if (!result) throw std::runtime_error("mutation failed: " + result.error());
    return *result;
  }
  void change_settings(const std::function<void(contracts::Settings&)>& change) {
    auto settings = store->inspect().value().settings;
    change(settings);
    mutate(contracts::SaveSettings{settings});
  }
  void change_preferences(const std::function<void(contracts::Preferences&)>& change) {
    auto preferences = store->preferences().value();
    change(preferences);
    auto stored = store->set_preferences(preferences);
    if (!stored) throw std::runtime_error("set_preferences failed: " + stored.error());
  }
  std::string data_file(std::string_view name) { return dir / "data" + "/" + std::string(name); }

 private:
  support::ScopedZone zone_;

 public:
  TempDir dir;
  FakeEnv fake;
  LoopPlatform os;
  RecordedEvents events;
  std::shared_ptr<runtime::SignalChannel> signals = std::make_shared<runtime::SignalChannel>();
  std::shared_ptr<store::Store> store;
  std::optional<runtime::Worker> worker;
};

}  // namespace orvane::testing::loop
