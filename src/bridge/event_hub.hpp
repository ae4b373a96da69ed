#pragma once
// Events to the page as Server-Sent Events. Emitting only queues a frame for each open stream
// and never waits for a socket; a stream whose queue overflows is dropped (the page reconnects).
// Streams are bounded in number: past the bound, a new stream drops the oldest one. A stream is
// read either by waiting on it (next) or by a writer that is told when there is news (on_news)
// and then takes what is queued without waiting (take).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app.hpp"

namespace orvane::bridge {

// "event: NAME\ndata: PAYLOAD\n\n"; a missing payload is sent as null.
[[nodiscard]] std::string event_frame(std::string_view name,
                                      const std::optional<std::string>& payload);

inline constexpr std::string_view kKeepAliveFrame = ": keep-alive\n\n";

class EventHub final : public runtime::Events {
 public:
  static constexpr std::size_t kQueueLimit = 1024;
  static constexpr std::size_t kStreamLimit = 64;

  explicit EventHub(std::size_t queue_limit = kQueueLimit, std::size_t stream_limit = kStreamLimit);
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  void emit(std::string_view name, std::optional<std::string> payload) override;

  // Called, on the emitting thread and under the hub's lock, whenever a stream has new frames
  // or has ended; it must only signal. Set before the hub is used.
  void on_news(std::function<void()> news);

  class Subscription;
  // A new stream's queue; it is dropped from the hub when the subscription goes. With
  // `stream_limit` streams open already, the oldest of them ends.
  [[nodiscard]] std::unique_ptr<Subscription> subscribe();

  // Ends every stream, now and later: their next() answers nothing.
  void close();

  [[nodiscard]] std::size_t subscribers() const;

 private:
  struct Queue {
    std::vector<std::string> frames;
    bool dropped = false;
    std::condition_variable ready;
  };

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Queue>> queues_;
  std::size_t queue_limit_;
  std::size_t stream_limit_;
  bool closed_ = false;
  std::function<void()> news_;

 public:
  class Subscription {
   public:
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Waits up to `quiet` for events and answers their frames together, or the keep-alive
    // comment when none came; nothing once the stream is dropped or the hub closed.
    [[nodiscard]] std::optional<std::string> next(std::chrono::milliseconds quiet);

    // Without waiting: the frames queued so far, together ("" when none); nothing once the
    // stream is dropped or the hub closed.
    [[nodiscard]] std::optional<std::string> take();
    [[nodiscard]] bool ended() const;

   private:
    friend class EventHub;
    Subscription(EventHub& hub, std::shared_ptr<Queue> queue);
    EventHub& hub_;
    std::shared_ptr<Queue> queue_;
  };
};

}  // namespace orvane::bridge
