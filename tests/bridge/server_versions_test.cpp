// The bridge's part in snapshot versions: the request's base reaches the handler, the reply's
// headers reach the page, and the rules on who may ask stay as they were.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/http.hpp"
#include "bridge/raw_http.hpp"
#include "bridge/server.hpp"
#include "bridge/snapshot_versions.hpp"

namespace orvane::bridge {
namespace {

// The server is bound with this token and the tests repeat it in X-Orvane-Token; a request without
// that header is expected to get 403.
constexpr const char* kToken = "5f1c0d7e9a2b4c6d8e0f1a2b3c4d5e6f5f1c0d7e9a2b4c6d8e0f1a2b3c4d5e6f";

// Each test supplies its own handler through start(), which has to run before host() or
// exchange(), since both read the port from server_.
class VersionedBridge : public ::testing::Test {
 protected:
  void start(IpcHandler handler) {
    auto bound = Server::bind({.token = kToken}, std::move(handler), nullptr);
    ASSERT_TRUE(bound) << bound.error();
    server_ = std::move(*bound);
    server_->start();
  }
  void TearDown() override {
    // server_ is empty when bind failed, because the assertion in start() returns before the
    // assignment, so stop() is called only on a server that exists.
    if (server_) server_->stop();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }

  // The answer to one raw request, as status line, every header line and the body.
  std::string exchange(const std::string& head_lines, const std::string& body = "{}") {
    // Every call opens its own client. The checks here are EXPECT because gtest's ASSERT macros
    // need a function that returns void.
    testing::RawClient raw(server_->port());
    // head_lines is placed directly before Content-Length, so each line in it must end with \r\n;
    // an empty string adds nothing. The default body "{}" gives a length of 2.
    EXPECT_TRUE(raw.send("POST /ipc/get_snapshot HTTP/1.1\r\nHost: " + host() + "\r\n" +
                         head_lines + "Content-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n" + body));
    auto response = raw.response();
    EXPECT_TRUE(response);
    if (!response) return "(no answer)";
    // The status line is rebuilt from the number alone, without a reason phrase, so callers
    // compare against a prefix such as "HTTP/1.1 200".
    std::string out = "HTTP/1.1 " + std::to_string(response->status) + "\r\n";
    for (const auto& [name, value] : response->headers) out += name + ": " + value + "\r\n";
    return out + "\r\n" + response->body;
  }

  std::unique_ptr<Server> server_;
};

TEST_F(VersionedBridge, HandsTheRequestsBaseToTheHandler) {
  // The handler answers while the test waits in exchange(), so it runs on another thread and bases
  // needs a lock on both sides.
  std::mutex mutex;
  std::vector<std::optional<std::string>> bases;
  start([&](const IpcRequest& request) {
    std::lock_guard lock(mutex);
    bases.push_back(request.snapshot_base);
    return Reply{200, "application/json", "{}"};
  });
  const std::string token = std::string("X-Orvane-Token: ") + kToken + "\r\n";
  // An absent base and an empty one are different results: no header gives nullopt, while two
  // headers, a and b, give a present but empty string rather than either value.
  const struct {
    const char* name;
    std::string lines;
    std::optional<std::string> base;
  } cases[] = {
      {"none sent", "", std::nullopt},
      {"an id", "X-Orvane-Snapshot-Base: 0123456789abcdef-7\r\n", "0123456789abcdef-7"},
      {"none held", "X-Orvane-Snapshot-Base: none\r\n", "none"},
      {"another spelling of the name", "x-orvane-snapshot-base: abc\r\n", "abc"},
      // The library drops a header without a value: not asked.
      {"empty", "X-Orvane-Snapshot-Base: \r\n", std::nullopt},
      {"sent twice", "X-Orvane-Snapshot-Base: a\r\nX-Orvane-Snapshot-Base: b\r\n", ""},
  };
  for (const auto& c : cases) {
    const std::string answer = exchange(token + c.lines);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << c.name << ": " << answer;
    // The lock is taken only after the answer has arrived and is released at the end of each pass.
    // Held during exchange(), it would block the handler and the request would never finish.
    std::lock_guard lock(mutex);
    // back() on an empty vector is undefined, so the test stops here if the handler was never
    // reached.
    ASSERT_FALSE(bases.empty()) << c.name;
    EXPECT_EQ(bases.back(), c.base) << c.name;
  }
}

TEST_F(VersionedBridge, SendsTheReplysHeadersAndNoneUnasked) {
  start([](const IpcRequest& request) {
    Reply reply{200, "application/json", "{}"};
    // This tests for presence, not content, so the value "none" also counts as asking and gets
    // both headers.
    if (request.snapshot_base) {
      reply.headers = {{std::string(kSnapshotHeader), "0123456789abcdef-2"},
                       {std::string(kDeltaHeader), "root"}};
    }
    return reply;
  });
  httplib::Client cli("127.0.0.1", server_->port());
  auto plain =
      cli.Post("/ipc/get_snapshot", {{"X-Orvane-Token", kToken}}, "{}", "application/json");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_header("X-Orvane-Snapshot"));
  EXPECT_FALSE(plain->has_header("X-Orvane-Delta"));
  auto versioned = cli.Post("/ipc/get_snapshot",
                            {{"X-Orvane-Token", kToken}, {"X-Orvane-Snapshot-Base", "none"}},
                            "{}", "application/json");
  ASSERT_TRUE(versioned);
  // The names are written out here while the handler uses the constants, so changing a constant to
  // a different name fails the test.
  EXPECT_EQ(versioned->get_header_value("X-Orvane-Snapshot"), "0123456789abcdef-2");
  EXPECT_EQ(versioned->get_header_value("X-Orvane-Delta"), "root");
  EXPECT_EQ(versioned->get_header_value("Content-Type"), "application/json");
}

TEST_F(VersionedBridge, AnswersAHandlerOfCommandAndBodyAsBefore) {
  // The same reply from a handler of (command, body) and from one of the request: the same
  // bytes on the wire, head and body.
  start([](const std::string& command, const std::string& body) {
    return Reply{200, "application/json", command + body};
  });
  const std::string token = std::string("X-Orvane-Token: ") + kToken + "\r\n";
  const std::string old_style = exchange(token);
  const std::string with_base = exchange(token + "X-Orvane-Snapshot-Base: none\r\n");
  // Both answers from the first handler are already stored as strings, so the server can be
  // replaced. It is stopped before being destroyed, and start() then fills server_ again.
  server_->stop();
  server_.reset();
  start([](const IpcRequest& request) {
    return Reply{200, "application/json", request.command + request.body};
  });
  EXPECT_EQ(exchange(token), old_style);
  EXPECT_EQ(with_base, old_style);
  // Two equal failures, such as "(no answer)" twice, would pass the comparisons above. Finding the
  // command and body right after the blank line proves the handler really replied.
  EXPECT_NE(old_style.find("\r\n\r\nget_snapshot{}"), std::string::npos) << old_style;
}

TEST_F(VersionedBridge, KeepsTheRulesOnWhoMayAsk) {
  int calls = 0;
  start([&](const IpcRequest&) {
    ++calls;
    return Reply{200, "application/json", "{}"};
  });
  const std::string base = "X-Orvane-Snapshot-Base: none\r\n";
  const std::string token = std::string("X-Orvane-Token: ") + kToken + "\r\n";
  // The own-origin case calls host(), which needs the bound port, so the table can only be built
  // after start().
  const struct {
    const char* name;
    std::string lines;
    const char* status;
  } cases[] = {
      {"own origin", token + base + "Origin: http://" + host() + "\r\n", "HTTP/1.1 200"},
      {"no token", base, "HTTP/1.1 403"},
      {"foreign origin", token + base + "Origin: http://evil.example\r\n", "HTTP/1.1 403"},
  };
  for (const auto& c : cases) {
    const std::string answer = exchange(c.lines);
    EXPECT_TRUE(answer.starts_with(c.status)) << c.name << ": " << answer;
    EXPECT_EQ(answer.find("access-control-"), std::string::npos) << c.name;
  }
  // Of the three requests only the one with the token and its own origin may reach the handler;
  // the two answered with 403 must be turned away before it.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace orvane::bridge
