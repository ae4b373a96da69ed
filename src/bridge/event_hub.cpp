/*
 * Fans each event out to one queue per stream, with a single mutex over the queues and their
 * flags. emit() appends the finished frame and wakes the reader; the stream's Subscription takes
 * out all its frames at once, through next() or take(). A queue marked dropped never opens again:
 * it gets no more frames, its readers get nothing, and it stays in the list until its Subscription
 * is destroyed.
 */
#include "bridge/event_hub.hpp"

#include <algorithm>

namespace orvane::bridge {

namespace {

// A line break would end the field early; the name and payload stay on their lines.
void append_line_safe(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c != '\n' && c != '\r') out += c;
  }
}

}  // namespace

std::string event_frame(std::string_view name, const std::optional<std::string>& payload) {
  std::string frame = "event: ";
  append_line_safe(frame, name);
  frame += "\ndata: ";
  append_line_safe(frame, payload ? std::string_view(*payload) : std::string_view("null"));
  frame += "\n\n";
  return frame;
}

EventHub::EventHub(std::size_t queue_limit, std::size_t stream_limit)
    : queue_limit_(queue_limit), stream_limit_(stream_limit) {}

void EventHub::emit(std::string_view name, std::optional<std::string> payload) {
  const std::string frame = event_frame(name, payload);
  std::lock_guard lock(mutex_);
  for (const auto& queue : queues_) {
    if (queue->dropped) continue;
    // With the default limit of 1024, the 1025th unread frame ends the stream, and the 1024
    // waiting ones are discarded with it.
    if (queue->frames.size() >= queue_limit_) {
      queue->dropped = true;
      queue->frames.clear();
    } else {
      queue->frames.push_back(frame);
    }
    queue->ready.notify_one();
  }
  // Runs with `mutex_` held, so a callback that called back into the hub would deadlock.
  if (news_ && !queues_.empty()) news_();
}

void EventHub::on_news(std::function<void()> news) {
  std::lock_guard lock(mutex_);
  news_ = std::move(news);
}

std::unique_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto queue = std::make_shared<Queue>();
  std::lock_guard lock(mutex_);
  // After close() a new subscription still gets a queue, but one that has already ended, so its
  // first next() returns at once.
  if (closed_) queue->dropped = true;
  // Queues stay in the order they came; dropped ones wait for their subscription to go.
  std::size_t open = 0;
  for (const auto& other : queues_) open += other->dropped ? 0 : 1;
  // Ends the oldest streams until there is room for one more: with 64 open and a limit of 64, one
  // ends and the new stream makes 64 again.
  for (auto it = queues_.begin(); open >= stream_limit_ && it != queues_.end(); ++it) {
    if ((*it)->dropped) continue;
    (*it)->dropped = true;
    (*it)->frames.clear();
    (*it)->ready.notify_one();
    --open;
    if (news_) news_();
  }
  queues_.push_back(queue);
  return std::unique_ptr<Subscription>(new Subscription(*this, std::move(queue)));
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& queue : queues_) {
    queue->dropped = true;
    queue->ready.notify_one();
  }
  if (news_) news_();
}

std::size_t EventHub::subscribers() const {
  std::lock_guard lock(mutex_);
  return queues_.size();
}

EventHub::Subscription::Subscription(EventHub& hub, std::shared_ptr<Queue> queue)
    : hub_(hub), queue_(std::move(queue)) {}

// Uses the hub's mutex and list, so the hub must outlive its subscriptions.
EventHub::Subscription::~Subscription() {
  std::lock_guard lock(hub_.mutex_);
  std::erase(hub_.queues_, queue_);
}

std::optional<std::string> EventHub::Subscription::next(std::chrono::milliseconds quiet) {
  std::vector<std::string> frames;
  {
    std::unique_lock lock(hub_.mutex_);
    queue_->ready.wait_for(lock, quiet,
                           [&] { return queue_->dropped || !queue_->frames.empty(); });
    // Tested before the frames are taken, so those still queued at close() are not delivered.
    if (queue_->dropped) return std::nullopt;
    // The swap empties the queue under the lock; the joining below then runs without it and does
    // not hold up emit().
    frames.swap(queue_->frames);
  }
  if (frames.empty()) return std::string(kKeepAliveFrame);
  std::string out;
  for (const std::string& frame : frames) out += frame;
  return out;
}

std::optional<std::string> EventHub::Subscription::take() {
  std::vector<std::string> frames;
  {
    std::lock_guard lock(hub_.mutex_);
    if (queue_->dropped) return std::nullopt;
    frames.swap(queue_->frames);
  }
  std::string out;
  for (const std::string& frame : frames) out += frame;
  return out;
}

bool EventHub::Subscription::ended() const {
  std::lock_guard lock(hub_.mutex_);
  return queue_->dropped;
}

}  // namespace orvane::bridge
