/*
 * Answers the platform interfaces from values a test sets, and records or counts calls so the test
 * can check them afterwards. An ordered failure is an optional error that stays in force until the
 * test resets it. Web requests go through a list of prefix routes whose handlers may run test code
 * while the request is in flight, which is how a sign-in can change in the middle of a refresh.
 * For the listener, a test queues a request head, accept hands it out as a connection, and the
 * answer stays readable through a shared string. Nothing here locks, so calls must not overlap
 * across threads.
 */
#pragma once
// Stand-ins for what the Google client asks of the system: a scripted Google behind the web
// client, a keyring in memory, a browser and a loopback listener driven by the test.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/google/requests.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "platform/loopback_listener.hpp"
#include "platform/secret_store.hpp"
#include "platform/url_opener.hpp"
#include "platform/web_client.hpp"

namespace orvane::features::radar::google::testing {

using platform::WebFailure;
using platform::WebReply;
using platform::WebRequest;
using Answer = std::expected<WebReply, WebFailure>;

inline Answer ok(std::string body) { return WebReply{200, "OK", std::move(body)}; }
inline Answer status(long code, std::string reason, std::string body) {
  return WebReply{code, std::move(reason), std::move(body)};
}
// The leading true marks a failure in which Google was never reached; a reply that was cut short
// carries false and is worded differently.
inline Answer unreachable(std::string text = "Could not connect to server") {
  return std::unexpected(WebFailure{true, std::move(text)});
}

// Every address on a stand-in host: nothing reaches the network.
inline Addresses test_addresses() {
  return Addresses{"https://google.test/o/oauth2/v2/auth", "https://google.test/token",
                   "https://google.test/revoke", "https://google.test/calendar/v3",
                   "https://google.test/tasks/v1"};
}
// These repeat the hosts and paths of test_addresses by hand, so the two must change together.
// Those ending in a slash are prefixes that an identifier follows.
inline constexpr char kTokenUrl[] = "https://google.test/token";
inline constexpr char kRevokeUrl[] = "https://google.test/revoke";
inline constexpr char kCalendarList[] = "https://google.test/calendar/v3/users/me/calendarList";
inline constexpr char kEvents[] = "https://google.test/calendar/v3/calendars/";
inline constexpr char kTaskLists[] = "https://google.test/tasks/v1/users/@me/lists";
inline constexpr char kTasks[] = "https://google.test/tasks/v1/lists/";

// Answers each request by the first route whose address prefix matches; records them all.
class FakeWeb final : public platform::WebClient {
 public:
  using Handler = std::function<Answer(const WebRequest&)>;

  void route(std::string prefix, Handler handler) {
    // Routes are tried in the order they were added, so a test that wants to override an address
    // must add its route before the general one.
    routes_.emplace_back(std::move(prefix), std::move(handler));
  }
  void route(std::string prefix, Answer answer) {
    route(std::move(prefix), [answer](const WebRequest&) { return answer; });
  }

  Answer send(const WebRequest& request) override {
    // Recording comes before the handler runs, so a request sent from inside a handler is listed
    // after the one that caused it, and requests without a route are listed too.
    requests.push_back(request);
    for (const auto& [prefix, handler] : routes_) {
      // The handler runs from inside the route list, so it must not add routes: growing the vector
      // could destroy the function being called.
      if (request.url.starts_with(prefix)) return handler(request);
    }
    // The address goes into the error text, so a forgotten route shows up in the failing test's
    // message.
    return unreachable("no route to " + request.url);
  }

  // The addresses asked for, in order.
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.url);
    return out;
  }
  std::size_t count(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& r : requests) n += r.url.starts_with(prefix) ? 1 : 0;
    return n;
  }

  std::vector<WebRequest> requests;

 private:
  std::vector<std::pair<std::string, Handler>> routes_;
};

// The keyring: one text, with failures to order.
class FakeStore final : public platform::SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> read() override {
    ++reads;
    // An ordered error wins even when no service is running. Without one, a stopped service reads
    // as empty rather than failing, and the stored text reappears once running is set again.
    if (read_error) return std::unexpected(*read_error);
    if (!running) return std::optional<std::string>{};
    return stored;
  }
  std::expected<void, std::string> write(const std::string& secret) override {
    ++writes;
    if (!running)
      return std::unexpected("No keyring service (Secret Service) is running in this session.");
    if (write_error) return std::unexpected(*write_error);
    // Reached only when neither failure applies, so a failed write leaves the earlier secret in
    // place.
    stored = secret;
    return {};
  }
  std::expected<void, std::string> remove() override {
    ++removes;
    // With no service running, removal reports success but leaves the stored text alone.
    if (!running) return {};
    if (remove_error) return std::unexpected(*remove_error);
    stored.reset();
    return {};
  }
  bool available() override { return running; }

  std::optional<std::string> stored;
  bool running = true;
  std::optional<std::string> read_error;
  std::optional<std::string> write_error;
  std::optional<std::string> remove_error;
  int reads = 0;
  int writes = 0;
  int removes = 0;
};

// One accepted connection: the bytes the browser sends and what it is answered.
class FakeConnection final : public platform::LoopbackConnection {
 public:
  FakeConnection(std::string head, std::shared_ptr<std::string> written)
      : head_(std::move(head)), written_(std::move(written)) {}
  std::string read_head(std::size_t limit, std::chrono::milliseconds) override {
    limit_seen = limit;
    return head_;
  }
  void write(std::string_view bytes) override { written_->append(bytes); }
  std::size_t limit_seen = 0;

 private:
  std::string head_;
  std::shared_ptr<std::string> written_;
};

class FakeListener final : public platform::LoopbackListener {
 public:
  explicit FakeListener(std::uint16_t port = 49'152) : port_(port) {}
  std::uint16_t port() const override { return port_; }
  std::expected<std::unique_ptr<platform::LoopbackConnection>, std::string> accept() override {
    ++accepts;
    // Waiting connections are handed out before an ordered error is reported. With neither, the
    // call succeeds with a null pointer, so callers must check the pointer as well as the result.
    if (!queue.empty()) {
      auto next = std::move(queue.front());
      queue.pop_front();
      return next;
    }
    if (accept_error) return std::unexpected(*accept_error);
    return std::unique_ptr<platform::LoopbackConnection>{};
  }
  // A browser request arrives; what it is answered lands in the returned text.
  std::shared_ptr<std::string> arrive(std::string head) {
    auto written = std::make_shared<std::string>();
    // The connection and the test share this string, so the answer can still be read after the
    // connection has been destroyed.
    queue.push_back(std::make_unique<FakeConnection>(std::move(head), written));
    return written;
  }

  std::deque<std::unique_ptr<platform::LoopbackConnection>> queue;
  std::optional<std::string> accept_error;
  int accepts = 0;

 private:
  std::uint16_t port_;
};

class FakeOpener final : public platform::UrlOpener {
 public:
  std::expected<void, std::string> open(const std::string& url) override {
    opened.push_back(url);
    // The address is recorded first; the hook can then play the browser's part, and its result
    // becomes the result of opening.
    if (then) return then(url);
    return {};
  }
  std::vector<std::string> opened;
  std::function<std::expected<void, std::string>(const std::string&)> then;
};

}  // namespace orvane::features::radar::google::testing
