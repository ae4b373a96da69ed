#include "bridge/event_hub.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvane::bridge {
namespace {

using std::chrono::milliseconds;

TEST(EventFrame, NamesTheEventAndSendsCompactJsonOrNull) {
  EXPECT_EQ(event_frame("orvane://changed", std::string(R"({"files":["a.json"]})")),
            "event: orvane://changed\ndata: {\"files\":[\"a.json\"]}\n\n");
  EXPECT_EQ(event_frame("platform://status", std::nullopt),
            "event: platform://status\ndata: null\n\n");
  // A stray line break cannot end a field early or forge another event.
  EXPECT_EQ(event_frame("a\nb", std::string("1\n\nevent: x")), "event: ab\ndata: 1event: x\n\n");
}

TEST(EventHub, DeliversEventsInOrderToEveryStream) {
  EventHub hub;
  auto first = hub.subscribe();
  auto second = hub.subscribe();
  hub.emit("one", std::string("1"));
  hub.emit("two", std::nullopt);
  const std::string both = "event: one\ndata: 1\n\nevent: two\ndata: null\n\n";
  EXPECT_EQ(first->next(milliseconds(0)), both);
  EXPECT_EQ(second->next(milliseconds(0)), both);
  EXPECT_EQ(hub.subscribers(), 2u);
  second.reset();
  EXPECT_EQ(hub.subscribers(), 1u);
}

TEST(EventHub, SendsTheKeepAliveCommentWhenQuiet) {
  EventHub hub;
  auto stream = hub.subscribe();
  EXPECT_EQ(stream->next(milliseconds(1)), std::string(kKeepAliveFrame));
  EXPECT_EQ(kKeepAliveFrame, ": keep-alive\n\n");
}

TEST(EventHub, WakesAWaitingStreamWhenAnEventComes) {
  EventHub hub;
  auto stream = hub.subscribe();
  std::thread emitter([&] {
    std::this_thread::sleep_for(milliseconds(20));
    hub.emit("late", std::string("true"));
  });
  // The quiet period is far longer than any run of this test: only the event can end the wait.
  EXPECT_EQ(stream->next(std::chrono::hours(1)), "event: late\ndata: true\n\n");
  emitter.join();
}

TEST(EventHub, DropsAStreamWhoseQueueOverflowsWithoutBlockingEmit) {
  EventHub hub(3);
  auto slow = hub.subscribe();
  auto quick = hub.subscribe();
  for (int i = 0; i < 3; ++i) hub.emit("e", std::to_string(i));
  ASSERT_TRUE(quick->next(milliseconds(0)));
  for (int i = 3; i < 100; ++i) hub.emit("e", std::to_string(i));  // slow overflows here
  EXPECT_EQ(slow->next(milliseconds(0)), std::nullopt);
  EXPECT_EQ(slow->next(milliseconds(0)), std::nullopt);
  EXPECT_EQ(quick->next(milliseconds(0)), std::nullopt);  // it fell behind as well
  auto fresh = hub.subscribe();
  hub.emit("after", std::nullopt);
  EXPECT_EQ(fresh->next(milliseconds(0)), "event: after\ndata: null\n\n");
}

TEST(EventHub, EndsTheOldestStreamWhenOneMoreThanTheLimitOpens) {
  EventHub hub(EventHub::kQueueLimit, 2);
  auto first = hub.subscribe();
  auto second = hub.subscribe();
  auto third = hub.subscribe();
  // The first one ends: its reader gets nothing rather than a keep-alive comment.
  EXPECT_EQ(first->next(std::chrono::seconds(5)), std::nullopt);
  hub.emit("e", std::nullopt);
  EXPECT_EQ(second->next(milliseconds(0)), "event: e\ndata: null\n\n");
  EXPECT_EQ(third->next(milliseconds(0)), "event: e\ndata: null\n\n");
  // Ended streams no longer count, dropped or closed: one more still fits without a drop.
  third.reset();
  auto fourth = hub.subscribe();
  hub.emit("f", std::nullopt);
  EXPECT_EQ(second->next(milliseconds(0)), "event: f\ndata: null\n\n");
  EXPECT_EQ(fourth->next(milliseconds(0)), "event: f\ndata: null\n\n");
}

TEST(EventHub, CloseEndsEveryStreamNowAndLater) {
  EventHub hub;
  auto stream = hub.subscribe();
  std::thread closer([&] {
    std::this_thread::sleep_for(milliseconds(20));
    hub.close();
  });
  EXPECT_EQ(stream->next(std::chrono::hours(1)), std::nullopt);
  closer.join();
  EXPECT_EQ(hub.subscribe()->next(milliseconds(0)), std::nullopt);
  hub.emit("ignored", std::nullopt);  // still safe after close
}

}  // namespace
}  // namespace orvane::bridge
