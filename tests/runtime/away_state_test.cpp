// Away detection as the shell runs it: the loop's poll against the in-memory platform's idle
// time, the one notification, the status sent to the page only when it changed, the two
// commands' answers; then the real loop polling on a real store.

#include "runtime/away_state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "loop_fixture.hpp"
#include "platform/headless/headless_platform.hpp"
#include "support/recorded_events.hpp"

namespace orvane::runtime {
namespace {

using features::away::AwayStatus;
using support::Emitted;

constexpr std::int64_t kSecond = 1'000;
constexpr std::int64_t kMinute = 60'000;
// 2026-03-10T12:00:00Z.
constexpr std::int64_t kStart = 1'773'144'000'000;

// The in-memory platform, counting idle readings and keeping every notification.
class IdlePlatform final : public platform::HeadlessPlatform {
 public:
  IdlePlatform()
      : HeadlessPlatform([](std::string_view) { return std::optional<std::string>(); },
                         "/bin/true") {}
  std::int64_t idle_seconds() override {
    ++reads;
    return HeadlessPlatform::idle_seconds();
  }
  std::expected<void, std::string> notify(const platform::Notification& notification) override {
    shown.push_back(notification);
    return HeadlessPlatform::notify(notification);
  }
  int reads = 0;
  std::vector<platform::Notification> shown;
};

contracts::Snapshot focusing(std::int64_t start, std::int64_t minutes) {
  contracts::Snapshot snapshot;
  snapshot.focus.state = contracts::TimerState{.type = "focus",
                                               .minutes = static_cast<std::uint32_t>(minutes),
                                               .start = start,
                                               .end = start + minutes * kMinute,
                                               .task = std::nullopt};
  return snapshot;
}

Emitted away_event(std::string payload) { return {"orvane://away", std::move(payload)}; }

class AwayStateTest : public ::testing::Test {
 protected:
  App app() { return App{&os, &events}; }
  const std::vector<platform::Notification>& shown() const { return os.shown; }

  IdlePlatform os;
  support::RecordedEvents events;
  AwayState state;
};

TEST_F(AwayStateTest, OneNotificationPerSessionAndTheStatusOnlyWhenItChanges) {
  const auto snapshot = focusing(kStart, 60);
  const std::string session = std::to_string(kStart);
  (void)os.set_idle_seconds(400);

  // First sight, ten minutes in: away for six minutes.
  state.poll(app(), snapshot, kStart + 10 * kMinute);
  EXPECT_EQ(shown(), (std::vector<platform::Notification>{
                         {"Still focusing?", "You've been away 6 min", std::nullopt}}));
  EXPECT_EQ(events.take(), (std::vector<Emitted>{away_event(
                               R"({"session":)" + session + R"(,"away":true,"awayMinutes":6})")}));

  // The loop's passes in between measure nothing and send nothing.
  for (int i = 1; i < 30; ++i) state.poll(app(), snapshot, kStart + 10 * kMinute + i * kSecond);
  EXPECT_EQ(os.reads, 1);
  EXPECT_TRUE(events.take().empty());

  // Still away 30 s later: the minutes grow, no second notification.
  (void)os.set_idle_seconds(430);
  state.poll(app(), snapshot, kStart + 10 * kMinute + 30 * kSecond);
  EXPECT_EQ(os.reads, 2);
  EXPECT_EQ(shown().size(), 1u);
  EXPECT_EQ(events.take(), (std::vector<Emitted>{away_event(
                               R"({"session":)" + session + R"(,"away":true,"awayMinutes":7})")}));
  EXPECT_EQ(state.status(), (AwayStatus{kStart, true, 7}));
  EXPECT_TRUE(events.take().empty());  // answering the status sends nothing

  // Another session's dismissal changes nothing and so sends nothing; this session's does.
  EXPECT_EQ(state.dismiss(app(), kStart + 1), (AwayStatus{kStart, true, 7}));
  EXPECT_TRUE(events.take().empty());
  EXPECT_EQ(state.dismiss(app(), kStart), (AwayStatus{kStart, false, 7}));
  EXPECT_EQ(events.take(), (std::vector<Emitted>{away_event(
                               R"({"session":)" + session + R"(,"away":false,"awayMinutes":7})")}));
  EXPECT_EQ(state.dismiss(app(), kStart), (AwayStatus{kStart, false, 7}));
  EXPECT_TRUE(events.take().empty());

  // The timer stopped: no session.
  state.poll(app(), contracts::Snapshot{}, kStart + 11 * kMinute);
  EXPECT_EQ(events.take(),
            (std::vector<Emitted>{away_event(R"({"session":null,"away":false,"awayMinutes":0})")}));
  EXPECT_EQ(shown().size(), 1u);
}

TEST_F(AwayStateTest, TheFirstPassPublishesEvenAQuietStatusOnceAndNoReadingMeansNoChange) {
  (void)os.set_idle_seconds(-1);  // as the desktop answers without a reading
  state.poll(app(), contracts::Snapshot{}, kStart);
  state.poll(app(), contracts::Snapshot{}, kStart + kSecond);
  EXPECT_EQ(events.take(),
            (std::vector<Emitted>{away_event(R"({"session":null,"away":false,"awayMinutes":0})")}));
  const auto snapshot = focusing(kStart, 60);
  state.poll(app(), snapshot, kStart + 10 * kMinute);
  EXPECT_EQ(os.reads, 1);
  EXPECT_EQ(events.take(), (std::vector<Emitted>{away_event(
                               R"({"session":)" + std::to_string(kStart) +
                               R"(,"away":false,"awayMinutes":0})")}));
  EXPECT_TRUE(shown().empty());
}

TEST_F(AwayStateTest, PublishSendsOnlyADifferentStatus) {
  const AwayStatus a{kStart, true, 5};
  state.publish(app(), a);
  state.publish(app(), a);
  state.publish(app(), AwayStatus{kStart, true, 6});
  state.publish(app(), AwayStatus{kStart, false, 6});
  state.publish(app(), AwayStatus{kStart + 1, false, 6});
  state.publish(app(), AwayStatus{kStart + 1, false, 6});
  const std::string s = std::to_string(kStart);
  const std::string t = std::to_string(kStart + 1);
  EXPECT_EQ(events.take(),
            (std::vector<Emitted>{
                away_event(R"({"session":)" + s + R"(,"away":true,"awayMinutes":5})"),
                away_event(R"({"session":)" + s + R"(,"away":true,"awayMinutes":6})"),
                away_event(R"({"session":)" + s + R"(,"away":false,"awayMinutes":6})"),
                away_event(R"({"session":)" + t + R"(,"away":false,"awayMinutes":6})"),
            }));
}

// The background loop with the seam start-up sets, on a real store and a hand-driven clock.
TEST(AwayInTheLoop, AFocusTimerStartedInTheLoopNotifiesOnceWhenItsAgeReachesTheThreshold) {
  using namespace testing::loop;
  Loop loop;
  auto away = std::make_shared<AwayState>();
  auto& worker = loop.start({}, WorkerSeams{.away_poll = [away](const App& app,
                                                                const contracts::Snapshot& s,
                                                                std::int64_t now) {
                              away->poll(app, s, now);
                            }});
  (void)loop.os.set_idle_seconds(3600);
  loop.mutate(contracts::StartTimer{
      .timer_type = "focus", .minutes = 25, .task = std::nullopt, .space = std::nullopt});
  const std::int64_t start = loop.now();
  const auto away_notes = [&] {
    int n = 0;
    for (const auto& note : loop.os.tried) n += note.title == "Still focusing?";
    return n;
  };

  // Passes a second apart for six minutes; the idle time counts only from the timer's start.
  for (int second = 0; second <= 6 * 60; ++second) {
    loop.at(start + second * kSecond);
    worker.pass();
    if (second < 300) {
      ASSERT_EQ(away_notes(), 0) << second;
      ASSERT_FALSE(away->status().away) << second;
    }
  }
  EXPECT_EQ(away_notes(), 1);
  EXPECT_EQ(loop.os.tried.back(),
            (platform::Notification{"Still focusing?", "You've been away 5 min", std::nullopt}));
  EXPECT_EQ(away->status(), (AwayStatus{start, true, 6}));

  // Stopping the timer ends the session; the page hears of it once the loop has the change.
  loop.mutate(contracts::StopTimer{});
  loop.signals->wake();
  worker.wait(std::chrono::milliseconds(0));
  worker.pass();
  EXPECT_EQ(away->status(), (AwayStatus{}));
  std::vector<std::string> sent;
  for (const auto& e : loop.events.emitted()) {
    if (e.name == "orvane://away") sent.push_back(*e.payload);
  }
  const std::string s = std::to_string(start);
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"session":)" + s + R"(,"away":false,"awayMinutes":0})",
                      R"({"session":)" + s + R"(,"away":true,"awayMinutes":5})",
                      R"({"session":)" + s + R"(,"away":true,"awayMinutes":6})",
                      R"({"session":null,"away":false,"awayMinutes":0})",
                  }));
}

}  // namespace
}  // namespace orvane::runtime
