/*
 * Runs the real server on a loopback port and checks what clients see: refusals, command replies,
 * event streams, pages, limits and shutdown. The BridgeServer fixture binds the server with two
 * handlers that record their calls, and the tests then talk to it through httplib, or through
 * RawClient where exact bytes or the moment of closing matter. Handlers run on the server's
 * threads, so the records are shared under mutex_. A test sets ipc_ first, then calls start(), and
 * after that may use port(), host(), client() and request(). The BridgeBind tests at the end call
 * Server::bind() directly.
 */
#include "bridge/server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bridge/assets.hpp"
#include "bridge/http.hpp"
#include "bridge/raw_http.hpp"
#include "manifest/asset_table.hpp"
#include "support/eventually.hpp"

namespace orvane::bridge {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;
using testing::unchunk;

// The row with the token in another case repeats this text in capitals, so the two have to change
// together.
constexpr const char* kToken = "5f1c0d7e9a2b4c6d8e0f1a2b3c4d5e6f5f1c0d7e9a2b4c6d8e0f1a2b3c4d5e6f";

using support::eventually;

// Header names do not depend on case, so a lower-case copy is compared; the prefix catches any
// header of the family, not just the allowed origin.
bool has_access_control(const httplib::Headers& headers) {
  return std::any_of(headers.begin(), headers.end(), [](const auto& header) {
    std::string name = header.first;
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    return name.starts_with("access-control-");
  });
}

// Holds one server and the record of what its handlers were given. server_ is declared first and
// so destroyed last, after the mutex and the vectors its handlers use, which is why TearDown()
// stops it while they still exist.
class BridgeServer : public ::testing::Test {
 protected:
  // The fixture's token replaces any in the given options, so tests pass just the limits or assets
  // they are about.
  void start(Server::Options options = {}) {
    options.token = kToken;
    auto bound = Server::bind(
        options,
        [this](const std::string& command, const std::string& body) {
          {
            // The lock ends before ipc_ runs. Held any longer, a handler that blocks would stop
            // other commands from being recorded and ipc_calls() from returning.
            std::lock_guard lock(mutex_);
            ++ipc_calls_;
            commands_.push_back(command);
            bodies_.push_back(body);
          }
          return ipc_ ? ipc_(command, body) : Reply{200, "application/json", "{\"ok\":true}"};
        },
        [this](const std::string& method, const std::string& path, const std::string& body) {
          std::lock_guard lock(mutex_);
          ++platform_calls_;
          platform_.push_back(method + " " + path + " " + body);
          return Reply{200, "application/json", "{}"};
        });
    ASSERT_TRUE(bound) << bound.error();
    server_ = std::move(*bound);
    server_->start();
  }

  void TearDown() override {
    // server_ is null when the bind failed or when a test was skipped before start().
    if (server_) server_->stop();
  }

  std::uint16_t port() const { return server_->port(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
  // Each call makes a new client with its own connection. The 30-second read limit turns an answer
  // that never comes into a failed result instead of a hang.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(30, 0);
    return c;
  }
  // Adds the token to the caller's headers. A Host among them is sent in place of the client's
  // own, which lets the tables try foreign hosts.
  httplib::Headers with_token(httplib::Headers headers = {}) const {
    headers.emplace("X-Orvane-Token", kToken);
    return headers;
  }
  int ipc_calls() {
    std::lock_guard lock(mutex_);
    return ipc_calls_;
  }
  int platform_calls() {
    std::lock_guard lock(mutex_);
    return platform_calls_;
  }

  // A raw request line and headers for this server, with the token when asked.
  std::string request(std::string_view method, std::string_view path, bool token = true,
                      std::string_view extra = "") const {
    // The Host is this server's own, so a test that wants another writes its head by hand. Each
    // header in extra needs its own CRLF; the blank line is added at the end, and a body is
    // appended by the caller.
    std::string text = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: " + host() + "\r\n";
    if (token) text += std::string("X-Orvane-Token: ") + kToken + "\r\n";
    text += extra;
    return text + "\r\n";
  }

  std::unique_ptr<Server> server_;
  // Called without the lock, from several threads at once in the blocking test, so it is set
  // before start() and left alone afterwards.
  std::function<Reply(const std::string&, const std::string&)> ipc_;
  std::mutex mutex_;
  int ipc_calls_ = 0;
  int platform_calls_ = 0;
  // commands_ and bodies_ grow together under one lock, so equal positions belong to the same
  // call.
  std::vector<std::string> commands_;
  std::vector<std::string> bodies_;
  std::vector<std::string> platform_;
};

// Each row breaks one condition, or leaves the token out, and must get a plain-text 403 that does
// not contain the token. Because no row is valid, the counters at the end can be checked for zero
// once for the whole table.
TEST_F(BridgeServer, RefusesForeignRequestsWithoutRunningAnything) {
  start();
  const std::string own = host();
  const std::string other_port = "127.0.0.1:" + std::to_string(port() + 1);
  const struct {
    const char* name;
    const char* method;
    const char* path;
    httplib::Headers headers;
  } cases[] = {
      {"ipc without token", "POST", "/ipc/today", {}},
      {"ipc, wrong token", "POST", "/ipc/today", {{"X-Orvane-Token", "nope"}}},
      {"ipc, token in another case", "POST", "/ipc/today", {{"X-Orvane-Token", "5F1C0D7E9A2B4C6D8E0F1A2B3C4D5E6F5F1C0D7E9A2B4C6D8E0F1A2B3C4D5E6F"}}},
      {"ipc, foreign host", "POST", "/ipc/today", with_token({{"Host", "evil.example"}})},
      {"ipc, other port", "POST", "/ipc/today", with_token({{"Host", other_port}})},
      {"ipc, null origin", "POST", "/ipc/today", with_token({{"Origin", "null"}})},
      {"ipc, https origin", "POST", "/ipc/today", with_token({{"Origin", "https://" + own}})},
      {"ipc, origin other port", "POST", "/ipc/today", with_token({{"Origin", "http://" + other_port}})},
      {"ipc, foreign origin", "POST", "/ipc/today", with_token({{"Origin", "http://evil.example"}})},
      {"events without token", "GET", "/events", {}},
      {"platform without token", "GET", "/platform/state", {}},
      {"platform post, wrong token", "POST", "/platform/menu", {{"X-Orvane-Token", "nope"}}},
      {"asset, foreign host", "GET", "/", {{"Host", "evil.example:80"}}},
      {"asset, foreign origin", "GET", "/index.html", {{"Origin", "http://evil.example"}}},
  };
  // A new client for each row keeps a connection closed by one refusal from affecting the next
  // row.
  for (const auto& c : cases) {
    httplib::Client cli = client();
    httplib::Result res = std::string(c.method) == "POST"
                              ? cli.Post(c.path, c.headers, "{\"x\":1}", "application/json")
                              : cli.Get(c.path, c.headers);
    ASSERT_TRUE(res) << c.name << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 403) << c.name;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8") << c.name;
    EXPECT_EQ(res->body.find(kToken), std::string::npos) << c.name;
  }
  EXPECT_EQ(ipc_calls(), 0);
  EXPECT_EQ(platform_calls(), 0);
  // A refused request for the event stream must not leave a subscriber behind.
  EXPECT_EQ(server_->events().subscribers(), 0u);
}

// Both names of the loopback host are valid, with or without a matching origin, and assets need no
// token.
TEST_F(BridgeServer, AdmitsThisServersHostsOriginsAndToken) {
  start();
  const std::string localhost = "localhost:" + std::to_string(port());
  const struct {
    const char* name;
    const char* path;
    httplib::Headers headers;
  } cases[] = {
      {"ipc", "/ipc/today", with_token()},
      {"ipc via localhost", "/ipc/today", with_token({{"Host", localhost}, {"Origin", "http://" + localhost}})},
      {"ipc with origin", "/ipc/today", with_token({{"Origin", "http://" + host()}})},
      {"asset without token", "/", {}},
      {"asset from own origin", "/index.html", {{"Origin", "http://" + host()}}},
  };
  for (const auto& c : cases) {
    httplib::Client cli = client();
    // The commands take POST and the assets GET, so the method is chosen from the path.
    auto res = std::string(c.path).starts_with("/ipc") ? cli.Post(c.path, c.headers, "", "application/json")
                                                       : cli.Get(c.path, c.headers);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 200) << c.name;
  }
  // Three of the five rows are commands; the two asset rows must not reach the handler.
  EXPECT_EQ(ipc_calls(), 3);
}

// Without these headers a browser keeps cross-origin answers from the asking page and does not go
// on after a preflight. The preflight's status is left open because the missing headers are what
// matters, and the page's own origin needs none either.
TEST_F(BridgeServer, NeverSendsAccessControlHeaders) {
  start();
  const httplib::Headers preflight = {{"Origin", "http://evil.example"},
                                      {"Access-Control-Request-Method", "POST"},
                                      {"Access-Control-Request-Headers", "x-orvane-token"}};
  httplib::Headers own_preflight = with_token({{"Origin", "http://" + host()},
                                               {"Access-Control-Request-Method", "POST"}});
  httplib::Client cli = client();
  for (const char* path : {"/", "/ipc/today", "/events", "/platform/state", "/nope"}) {
    auto foreign = cli.Options(path, preflight);
    ASSERT_TRUE(foreign) << path;
    EXPECT_FALSE(has_access_control(foreign->headers)) << path;
    auto own = cli.Options(path, own_preflight);
    ASSERT_TRUE(own) << path;
    EXPECT_FALSE(has_access_control(own->headers)) << path;
  }
  auto ipc = cli.Post("/ipc/today", own_preflight, "{}", "application/json");
  ASSERT_TRUE(ipc);
  EXPECT_EQ(ipc->status, 200);
  EXPECT_FALSE(has_access_control(ipc->headers));
  auto page = cli.Get("/", {{"Origin", "http://" + host()}});
  ASSERT_TRUE(page);
  EXPECT_FALSE(has_access_control(page->headers));
}

// The announced length is one byte over 16 MiB. Since the body never follows, the connection
// cannot be used for another request and has to close.
TEST_F(BridgeServer, RefusesAnOversizedBodyFromItsLengthAlone) {
  start();
  // Only the head is sent: the answer can come only if the body is never waited for.
  RawClient raw(port());
  ASSERT_TRUE(raw.send(request("POST", "/ipc/today", true, "Content-Length: 16777217\r\n")));
  auto res = raw.response();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->headers["content-type"], "text/plain; charset=utf-8");
  EXPECT_EQ(res->headers["connection"], "close");
  EXPECT_TRUE(raw.closed_by_peer());

  // A foreign request that asks to send its body first is refused before it does.
  RawClient expecting(port());
  ASSERT_TRUE(expecting.send(request("POST", "/ipc/today", false,
                                     "Content-Length: 10\r\nExpect: 100-continue\r\n")));
  // response() reads the first status line that comes, so an interim 100 would show up here in
  // place of the 403.
  auto refused = expecting.response();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(ipc_calls(), 0);
}

// The 40 announced bytes are the start of a second request: 29 bytes of request line with its
// CRLF, then "Host: 127.0". A server that refused the first head and read on would take them for a
// new request, so it must close the connection instead.
TEST_F(BridgeServer, ClosesTheConnectionAfterRefusingARequestWithABody) {
  start();
  RawClient raw(port());
  // The refused body must not be read as the next request.
  ASSERT_TRUE(raw.send(request("POST", "/ipc/today", false, "Content-Length: 40\r\n") +
                       request("POST", "/ipc/smuggled", true, "Content-Length: 0\r\n").substr(0, 40)));
  auto res = raw.response();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_TRUE(raw.closed_by_peer());
  EXPECT_EQ(ipc_calls(), 0);
}

// Asset and command requests share one connection here, so admission is judged for each request
// and not once for the connection.
TEST_F(BridgeServer, KeepsTheConnectionForTheNextRequest) {
  start();
  RawClient raw(port());
  ASSERT_TRUE(raw.send(request("GET", "/", false)));
  auto page = raw.response();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  ASSERT_TRUE(raw.send(request("POST", "/ipc/first", true, "Content-Length: 2\r\n") + "{}"));
  auto first = raw.response();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  // Two requests sent together are answered in order on the same connection.
  ASSERT_TRUE(raw.send(request("POST", "/ipc/second", true, "Content-Length: 0\r\n") +
                       request("GET", "/nope", false)));
  // Both answers may arrive in one read; response() takes the first off the buffer and leaves the
  // rest for the next call.
  auto second = raw.response();
  auto missing = raw.response();
  ASSERT_TRUE(second && missing);
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(missing->status, 404);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(commands_, (std::vector<std::string>{"first", "second"}));
}

// The name is decoded after the path is matched, so %2F gives a slash inside the name. A plus sign
// stays a plus, unlike in form data, an empty body becomes {}, and /ipc/ still runs the handler
// with an empty name.
TEST_F(BridgeServer, DecodesTheCommandNameAndDefaultsTheBody) {
  start();
  const struct {
    const char* path;
    const char* body;
    const char* command;
    const char* received;
  } cases[] = {
      {"/ipc/today", "", "today", "{}"},
      {"/ipc/shell%3Aversion", "{\"a\":1}", "shell:version", "{\"a\":1}"},
      {"/ipc/a%20b+c", "[]", "a b+c", "[]"},
      {"/ipc/%E2%80%A6", "{}", "\xE2\x80\xA6", "{}"},
      {"/ipc/a%2Fb", "{}", "a/b", "{}"},
      {"/ipc/", "{}", "", "{}"},
  };
  httplib::Client cli = client();
  for (const auto& c : cases) {
    auto res = cli.Post(c.path, with_token(), c.body, "application/json");
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, 200) << c.path;
    std::lock_guard lock(mutex_);
    // The handler records its call before it replies, so once the answer is here the last entry
    // belongs to this row.
    EXPECT_EQ(commands_.back(), c.command) << c.path;
    EXPECT_EQ(bodies_.back(), c.received) << c.path;
  }
}

// The handler's status, type and body go out as given, with two exceptions: an empty type becomes
// plain text, and a thrown exception becomes a 500 with a fixed sentence, so that its own message
// never reaches the client.
TEST_F(BridgeServer, AnswersWithTheHandlersReply) {
  ipc_ = [](const std::string& command, const std::string&) -> Reply {
    if (command == "fail") return {422, "text/plain; charset=utf-8", "No such day: “x”."};
    if (command == "bare") return {422, "", "plain"};
    if (command == "throw") throw std::runtime_error("secret detail");
    return {200, "application/json", "{\"day\":\"2024-05-01\"}"};
  };
  start();
  httplib::Client cli = client();
  const struct {
    const char* command;
    int status;
    const char* type;
    const char* body;
  } cases[] = {
      {"today", 200, "application/json", "{\"day\":\"2024-05-01\"}"},
      {"fail", 422, "text/plain; charset=utf-8", "No such day: “x”."},
      {"bare", 422, "text/plain; charset=utf-8", "plain"},
      {"throw", 500, "text/plain; charset=utf-8", "The command failed unexpectedly."},
  };
  for (const auto& c : cases) {
    auto res = cli.Post(std::string("/ipc/") + c.command, with_token(), "{}", "application/json");
    ASSERT_TRUE(res) << c.command;
    EXPECT_EQ(res->status, c.status) << c.command;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.command;
    EXPECT_EQ(res->body, c.body) << c.command;
  }
}

// Two statuses are accepted because the rows differ in kind: three use another method on a
// command, and the last posts to /ipc, which has no command part.
TEST_F(BridgeServer, RefusesOtherMethodsOnCommands) {
  start();
  httplib::Client cli = client();
  std::vector<httplib::Result> answers;
  answers.push_back(cli.Get("/ipc/today", with_token()));
  answers.push_back(cli.Put("/ipc/today", with_token(), "{}", "application/json"));
  answers.push_back(cli.Delete("/ipc/today", with_token()));
  answers.push_back(cli.Post("/ipc", with_token(), "{}", "application/json"));
  for (const auto& res : answers) {
    ASSERT_TRUE(res);
    EXPECT_TRUE(res->status == 405 || res->status == 404) << res->status;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
  EXPECT_EQ(ipc_calls(), 0);
}

// The handler gets the method, the decoded path and the body as sent. Unlike on commands, an empty
// body stays empty, which is why two of the expected entries end in a space.
TEST_F(BridgeServer, ForwardsPlatformRequests) {
  start();
  httplib::Client cli = client();
  ASSERT_TRUE(cli.Get("/platform/state", with_token()));
  ASSERT_TRUE(cli.Post("/platform/menu", with_token(), "{\"id\":\"quit\"}", "application/json"));
  ASSERT_TRUE(cli.Delete("/platform/x%20y", with_token()));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(platform_, (std::vector<std::string>{"GET /platform/state ", "POST /platform/menu {\"id\":\"quit\"}",
                                                 "DELETE /platform/x y "}));
}

// Blocks 33 command handlers at once, with eight event streams open, and then expects a page,
// another command and an event to get through. A server whose fixed set of threads was used up by
// these calls would fail here.
TEST_F(BridgeServer, ServesOtherRequestsWhileManyHandlersBlock) {
  constexpr int kBlocked = 33;
  std::mutex gate_mutex;
  std::condition_variable gate;
  int inside = 0;
  bool open = false;
  ipc_ = [&](const std::string& command, const std::string&) {
    if (command == "block") {
      // Waiting on the gate gives the mutex back, so the other handlers can enter and be counted
      // while this one sleeps.
      std::unique_lock lock(gate_mutex);
      ++inside;
      // The test thread waits on the same condition variable for the count to reach 33, and the
      // handlers wait on it for open, so everyone is woken and checks its own condition.
      gate.notify_all();
      gate.wait(lock, [&] { return open; });
    }
    return Reply{200, "application/json", "null"};
  };
  start();
  std::vector<std::unique_ptr<RawClient>> streams;
  for (int i = 0; i < 8; ++i) {
    streams.push_back(std::make_unique<RawClient>(port()));
    ASSERT_TRUE(streams.back()->send(request("GET", "/events")));
    // Once the head has arrived the stream is open, so the event emitted later will reach it.
    ASSERT_TRUE(streams.back()->read_until("\r\n\r\n"));
  }
  std::vector<std::thread> callers;
  std::atomic<int> answered = 0;
  for (int i = 0; i < kBlocked; ++i) {
    callers.emplace_back([&] {
      httplib::Client cli = client();
      auto res = cli.Post("/ipc/block", with_token(), "{}", "application/json");
      if (res && res->status == 200) ++answered;
    });
  }
  {
    // Every blocked call is inside its handler at once, beside the open event streams.
    std::unique_lock lock(gate_mutex);
    // Failures are recorded with EXPECT up to the joins: leaving early would destroy running
    // std::thread objects, which ends the whole process.
    EXPECT_TRUE(gate.wait_for(lock, 20s, [&] { return inside == kBlocked; })) << inside;
  }
  httplib::Client cli = client();
  auto page = cli.Get("/");
  auto quick = cli.Post("/ipc/quick", with_token(), "{}", "application/json");
  EXPECT_TRUE(page && page->status == 200);
  EXPECT_TRUE(quick && quick->status == 200);
  server_->events().emit("ping", std::nullopt);
  for (auto& stream : streams) EXPECT_TRUE(stream->read_until("event: ping\ndata: null\n\n"));
  {
    std::lock_guard lock(gate_mutex);
    // Set under the mutex, so a handler between its check and its sleep cannot miss the wake-up.
    open = true;
    gate.notify_all();
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(answered, kBlocked);
}

TEST_F(BridgeServer, StreamsEventsAsServerSentEvents) {
  start();
  RawClient raw(port());
  // A browser offers compression; the stream must stay plain so each event arrives at once.
  ASSERT_TRUE(raw.send(request("GET", "/events", true, "Accept-Encoding: gzip, deflate, br\r\n")));
  ASSERT_TRUE(raw.read_until("\r\n\r\n"));  // the head comes before any event
  const std::string head = raw.received().substr(0, raw.received().find("\r\n\r\n") + 4);
  // What is left in the buffer must begin with a chunk size, because unchunk() reads it from the
  // first byte.
  raw.received().erase(0, head.size());
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  EXPECT_NE(head.find("Content-Type: text/event-stream\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Cache-Control: no-cache\r\n"), std::string::npos) << head;
  EXPECT_FALSE(head.find("Access-Control-") != std::string::npos);

  server_->events().emit("orvane://changed", std::string(R"({"files":["tasks.json"]})"));
  server_->events().emit("platform://notification", std::nullopt);
  const std::string expected =
      "event: orvane://changed\ndata: {\"files\":[\"tasks.json\"]}\n\n"
      "event: platform://notification\ndata: null\n\n";
  // The last CRLF closes the chunk, not the event, so waiting for it makes sure the final chunk is
  // complete before it is unpacked.
  ASSERT_TRUE(raw.read_until("notification\ndata: null\n\n\r\n"));
  EXPECT_EQ(unchunk(raw.received()), expected);
}

TEST_F(BridgeServer, SendsAKeepAliveCommentWhenTheStreamIsQuiet) {
  // The short quiet period makes the comment come quickly, without any event being emitted.
  start({.event_keep_alive = 20ms});
  RawClient raw(port());
  ASSERT_TRUE(raw.send(request("GET", "/events")));
  ASSERT_TRUE(raw.read_until("\r\n\r\n"));
  raw.received().erase(0, raw.received().find("\r\n\r\n") + 4);
  ASSERT_TRUE(raw.read_until(": keep-alive\n\n\r\n"));
  // Further comments may have arrived by now, so just the start is compared.
  EXPECT_TRUE(unchunk(raw.received()).starts_with(": keep-alive\n\n"));
}

TEST_F(BridgeServer, DropsAVanishedEventClient) {
  start();
  RawClient raw(port());
  ASSERT_TRUE(raw.send(request("GET", "/events")));
  ASSERT_TRUE(raw.read_until("\r\n\r\n"));
  ASSERT_EQ(server_->events().subscribers(), 1u);
  raw.close();
  // Writing to the closed socket fails (without SIGPIPE ending the process) and ends the stream.
  EXPECT_TRUE(eventually([&] {
    // Emitting is part of the condition, so each try writes again: a first write after the client
    // has gone can still succeed, before the system reports the closed connection.
    server_->events().emit("tick", std::nullopt);
    return server_->events().subscribers() == 0;
  }));
}

// The counterpart to the vanished client: this one stays connected but does not read, so its queue
// fills up and the server has to end the stream.
TEST_F(BridgeServer, DropsAnEventClientThatFallsBehind) {
  start();
  RawClient raw(port());
  ASSERT_TRUE(raw.send(request("GET", "/events")));
  ASSERT_TRUE(raw.read_until("\r\n\r\n"));
  // The client reads nothing while far more than the socket and the queue hold is emitted;
  // emit never waits for it.
  const std::string payload = "\"" + std::string(4096, 'x') + "\"";
  // The client's reader is this same thread, so an emit that waited for it would hang here. The
  // loop offers four times the queue's limit, each event with over 4 KiB of data.
  for (int i = 0; i < 4 * static_cast<int>(EventHub::kQueueLimit); ++i) {
    server_->events().emit("bulk", payload);
  }
  // Once it reads again it gets what was already on its way, then the stream ends.
  EXPECT_TRUE(raw.closed_by_peer(30s));
  // The closed connection and the lower count go together: a dropped stream no longer counts as a
  // subscriber.
  EXPECT_EQ(server_->events().subscribers(), 0u);
  server_->events().emit("after", std::nullopt);
}

TEST_F(BridgeServer, ServesTheEmbeddedPageWithItsPolicy) {
  start();
  httplib::Client cli = client();
  auto root = cli.Get("/");
  auto index = cli.Get("/index.html");
  ASSERT_TRUE(root && index);
  EXPECT_EQ(root->status, 200);
  EXPECT_EQ(root->body, index->body);
  EXPECT_EQ(root->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // The page is served without the token, so it must not contain it.
  EXPECT_EQ(root->body.find(kToken), std::string::npos);

  // The bridge script comes first in the head, and the policy allows exactly its text.
  const std::string& html = root->body;
  const std::size_t head = html.find("<head");
  ASSERT_NE(head, std::string::npos);
  // Looks for the end of the tag and not for a fixed text, so a head tag with attributes works
  // too.
  const std::size_t open = html.find('>', head) + 1;
  ASSERT_EQ(html.compare(open, 8, "<script>"), 0);
  const std::size_t close = html.find("</script>", open);
  // The 8 is the length of the script tag: for <head><script>a()</script>, open is 6 and close is
  // 17, which leaves 17 - 6 - 8 = 3 characters.
  const std::string script = html.substr(open + 8, close - open - 8);
  EXPECT_NE(script.find("window.__ORVANE_DESKTOP__ = true"), std::string::npos);
  EXPECT_NE(script.find("window.__ORVANE_BRIDGE__"), std::string::npos);
  EXPECT_EQ(script.find("eval("), std::string::npos);
  EXPECT_EQ(script.find("Function("), std::string::npos);
  const std::string policy = root->get_header_value("Content-Security-Policy");
  // Worked out again from the text as served, so a stored source that belongs to any other text
  // fails here.
  const std::string source = manifest::script_source(script);
  EXPECT_EQ(source, manifest::embedded_table().bridge_script_source);
  // Just the start is compared, because sources for the page's own scripts may follow.
  EXPECT_TRUE(policy.starts_with(std::string(kContentPolicy) + " " + source)) << policy;

  // HEAD announces the length of the GET body but sends none of it.
  auto head_only = cli.Head("/");
  ASSERT_TRUE(head_only);
  EXPECT_EQ(head_only->status, 200);
  EXPECT_EQ(head_only->get_header_value("Content-Length"), std::to_string(root->body.size()));
  EXPECT_TRUE(head_only->body.empty());

  // The last path goes on past a real file, so a lookup that accepted a matching prefix would
  // wrongly find the page.
  for (const char* path : {"/nope", "/assets/missing.js", "/index.html/x"}) {
    auto missing = cli.Get(path);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404) << path;
    EXPECT_EQ(missing->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(missing->has_header("Content-Security-Policy"));
  }
}

// Applies just to builds that embed the placeholder, and skips before start(), so no server is
// made otherwise.
TEST_F(BridgeServer, ServesThePlaceholderPageUntilThePageIsBuilt) {
  if (!manifest::embedded_table().placeholder) GTEST_SKIP() << "this build embeds a built page";
  start();
  auto res = client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("<title>Orvane</title>"), std::string::npos);
  EXPECT_NE(res->body.find("not built yet"), std::string::npos);
  // The whole policy is compared here: the bridge script is the one source the placeholder adds to
  // the fixed part.
  EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
            std::string(kContentPolicy) + " " + std::string(manifest::embedded_table().bridge_script_source));
}

// Builds a small table by hand in place of the embedded one. The two not-found files have the same
// text and must give the same body, and each page's policy must list the sources that belong to
// that page.
TEST_F(BridgeServer, ServesABuiltTableWithSharedFilesAndPagePolicies) {
  manifest::PageFiles page{{{"/index.html", "<html><head><script>a()</script></head></html>"},
                            {"/404.html", "<html><head><script>nf()</script></head>404</html>"},
                            {"/_not-found.html", "<html><head><script>nf()</script></head>404</html>"},
                            {"/assets/app.js", "app()"},
                            {"/assets/style.css", "p{}"},
                            {"/chime.m4a", "sound"}},
                           false};
  auto table = manifest::build_table(page, "bridge()");
  ASSERT_TRUE(table);
  const auto view = manifest::view_of(*table);
  start({.assets = &view->table});
  httplib::Client cli = client();
  auto a = cli.Get("/404.html");
  auto b = cli.Get("/_not-found.html");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body, b->body);
  // This script is a file of its own, and its source stands at the end of both pages' policies
  // although neither page's text mentions it.
  const std::string global = manifest::script_source("app()");
  EXPECT_EQ(a->get_header_value("Content-Security-Policy"),
            std::string(kContentPolicy) + " " + manifest::script_source("nf()") + " " + global);
  auto index = cli.Get("/");
  // The order is fixed: the bridge script, then the page's inline script, then the script file.
  // The not-found pages above list no bridge source.
  ASSERT_TRUE(index);
  EXPECT_EQ(index->get_header_value("Content-Security-Policy"),
            std::string(kContentPolicy) + " " + manifest::script_source("bridge()") + " " +
                manifest::script_source("a()") + " " + global);
  const std::pair<const char*, const char*> types[] = {
      {"/assets/app.js", "text/javascript; charset=utf-8"},
      {"/assets/style.css", "text/css; charset=utf-8"},
      {"/chime.m4a", "audio/mp4"},
  };
  for (const auto& [path, type] : types) {
    auto res = cli.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), type) << path;
    // The policy goes with pages, not with scripts, styles or sound.
    EXPECT_FALSE(res->has_header("Content-Security-Policy")) << path;
  }
}

// Three kinds of open connection meet stop(): a running stream, one idle after an answer, and one
// that has sent nothing. The clients do not close before stop() returns, so a stop that waited for
// them would hang the test.
TEST_F(BridgeServer, StopsWithStreamsAndIdleConnectionsOpen) {
  start();
  RawClient stream(port());
  ASSERT_TRUE(stream.send(request("GET", "/events")));
  ASSERT_TRUE(stream.read_until("\r\n\r\n"));
  RawClient idle(port());
  ASSERT_TRUE(idle.send(request("GET", "/", false)));
  ASSERT_TRUE(idle.response());
  RawClient silent(port());  // connected, never sends
  // TearDown() calls stop() again after this, so a second call has to be accepted as well.
  server_->stop();
  EXPECT_TRUE(stream.closed_by_peer());
  EXPECT_TRUE(idle.closed_by_peer());
}

// A request line that is too long gives 414, and too many header bytes give 431, whether in one
// line or in total. In the two rows without an end the answer has to come from the size alone,
// because no line end ever follows.
TEST_F(BridgeServer, RefusesAnOversizeHeadAsSoonAsItShowsAndCloses) {
  start();
  const std::string own = "Host: " + host() + "\r\n";
  const std::string token = std::string("X-Orvane-Token: ") + kToken + "\r\n";
  // Each line is size + 11 bytes for a one-digit number. Ten lines of 7000 make 70110 bytes, over
  // the 65536 in total though each line is under 8192; seven of 8000 make 56077 and fit, even with
  // the host and token lines.
  const auto padding = [](int lines, std::size_t size) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "X-Pad-" + std::to_string(i) + ": " + std::string(size, 'p') + "\r\n";
    return text;
  };
  const struct {
    const char* name;
    std::string bytes;
    int status;
  } cases[] = {
      {"a long address", "POST /ipc/" + std::string(9000, 'a') + " HTTP/1.1\r\n" + own + token + "\r\n", 414},
      // The server answers while the line is still coming, and never holds all of it.
      {"an address that never ends", "GET /" + std::string(1 << 20, 'a'), 414},
      {"a long header", "POST /ipc/today HTTP/1.1\r\n" + own + token + padding(1, 9000) + "\r\n", 431},
      {"many headers", "POST /ipc/today HTTP/1.1\r\n" + own + token + padding(10, 7000) + "\r\n", 431},
      {"a header that never ends", "GET / HTTP/1.1\r\n" + own + "X-Pad: " + std::string(1 << 20, 'p'), 431},
  };
  for (const auto& c : cases) {
    RawClient raw(port());
    // Sending must succeed even for the rows of a mebibyte that are refused early, so the refusal
    // may not break the connection under the client.
    ASSERT_TRUE(raw.send(c.bytes)) << c.name;
    auto res = raw.response();
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->headers["connection"], "close") << c.name;
    EXPECT_EQ(res->headers["content-type"], "text/plain; charset=utf-8") << c.name;
    EXPECT_TRUE(raw.closed_by_peer()) << c.name;
  }
  EXPECT_EQ(ipc_calls(), 0);
  // A head just inside the limits is served.
  RawClient raw(port());
  ASSERT_TRUE(raw.send("POST /ipc/today HTTP/1.1\r\n" + own + token + padding(7, 8000) + "Content-Length: 0\r\n\r\n"));
  auto res = raw.response();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(ipc_calls(), 1);
}

// The body limit holds for chunks as it does for an announced length. In the first row, chunks of
// 3 and 4 bytes join into the 7-byte {"a":1}; the refused rows must close the connection without
// running the handler.
TEST_F(BridgeServer, CountsEveryBodyByteWhateverItsFraming) {
  start();
  const struct {
    const char* name;
    std::string bytes;
    int status;
    const char* body;  // what the handler got; null when it must not run
  } cases[] = {
      {"chunks", request("POST", "/ipc/chunks", true, "Transfer-Encoding: chunked\r\n") +
                     "3\r\n{\"a\r\n4\r\n\":1}\r\n0\r\n\r\n",
       200, "{\"a\":1}"},
      {"length and chunks", request("POST", "/ipc/both", true, "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n",
       400, nullptr},
      {"another transfer coding", request("POST", "/ipc/gzip", true, "Transfer-Encoding: gzip\r\n") + "{}",
       501, nullptr},
      // No handler takes a body here; it is never read, so an endless one cannot stall or grow.
      {"unfinished chunks to the page", request("POST", "/", false, "Transfer-Encoding: chunked\r\n") + "ffffff\r\n" + std::string(100000, 'x'),
       404, nullptr},
  };
  for (const auto& c : cases) {
    // The first row does run the handler, so later rows compare with the count before them and not
    // with zero.
    const int before = ipc_calls();
    RawClient raw(port());
    ASSERT_TRUE(raw.send(c.bytes)) << c.name;
    auto res = raw.response();
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    if (c.body) {
      // Taken in this branch alone: ipc_calls() in the other branch locks the same mutex, which a
      // thread may not lock twice.
      std::lock_guard lock(mutex_);
      EXPECT_EQ(bodies_.back(), c.body) << c.name;
    } else {
      EXPECT_EQ(ipc_calls(), before) << c.name;
      EXPECT_EQ(res->headers["connection"], "close") << c.name;
      EXPECT_TRUE(raw.closed_by_peer()) << c.name;
    }
  }

  // Chunks past the limit are refused once they pass it; the rest is never kept.
  const int before = ipc_calls();
  RawClient raw(port());
  ASSERT_TRUE(raw.send(request("POST", "/ipc/big", true, "Transfer-Encoding: chunked\r\n")));
  // The chunk size is hexadecimal: 100000 is 1048576, the same as 1 << 20.
  const std::string mebibyte = "100000\r\n" + std::string(1 << 20, 'x') + "\r\n";
  // Sixteen chunks reach the 16 MiB limit and the seventeenth passes it. A failed send just ends
  // the loop, since the server may close before all twenty are out.
  for (int i = 0; i < 20 && raw.send(mebibyte); ++i) {
  }
  auto res = raw.response();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->headers["connection"], "close");
  EXPECT_TRUE(raw.closed_by_peer());
  EXPECT_EQ(ipc_calls(), before);
}

// Covers the time limit for a head in four situations: no bytes at all, bytes that come too
// slowly, a wait after a request with the token, and a wait after one without it.
TEST_F(BridgeServer, GivesEachHeadAShortTimeFromConnectOrTheLastAnswer) {
  start({.head_time = 300ms});
  // Taken before the connections open, so the measured time cannot come out shorter than the
  // server's own wait.
  const auto began = std::chrono::steady_clock::now();
  RawClient silent(port());
  RawClient slow(port());
  // One byte every 50 ms: the head would take seconds, and each byte comes well in time.
  const std::string head = request("GET", "/", false);
  std::atomic<bool> dripping = true;
  std::thread dripper([&] {
    for (const char c : head) {
      // Stops when the test says so, or once the server has closed the connection and sending
      // fails.
      if (!dripping || !slow.send(std::string(1, c))) break;
      std::this_thread::sleep_for(50ms);
    }
  });
  auto late = slow.response();
  const auto answered = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 408);
  // The head is about 40 bytes, so at 50 ms each the drip takes about 2 s. A limit that started
  // again with each byte would let the request finish and be answered with 200.
  EXPECT_LT(answered, 1500ms);  // the drip alone lasts longer
  EXPECT_TRUE(silent.closed_by_peer(5s));
  // No 408 is sent to a client that has not begun a request.
  EXPECT_TRUE(silent.received().empty());  // a silent connection just ends
  dripping = false;
  dripper.join();
  EXPECT_TRUE(slow.closed_by_peer());

  // A connection that showed the token waits for the page's next request longer ...
  RawClient page(port());
  ASSERT_TRUE(page.send(request("POST", "/ipc/first", true, "Content-Length: 0\r\n")));
  ASSERT_TRUE(page.response());
  // Three times the head time, so the second request would find the connection closed if the short
  // limit applied to it.
  std::this_thread::sleep_for(900ms);
  ASSERT_TRUE(page.send(request("POST", "/ipc/second", true, "Content-Length: 0\r\n")));
  auto second = page.response();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  // ... one without it gets the head time after its answer.
  RawClient asset(port());
  ASSERT_TRUE(asset.send(request("GET", "/", false)));
  ASSERT_TRUE(asset.response());
  EXPECT_TRUE(asset.closed_by_peer(5s));
}

// Five connections without the token against a bound of three: the two oldest must go and the
// other three must still be served. The page's connection is older than all of them and stays,
// because it has shown the token.
TEST_F(BridgeServer, ClosesTheOldestConnectionWithoutTheTokenPastTheBound) {
  start({.max_waiting = 3});
  RawClient page(port());  // shows the token, so it is not counted
  ASSERT_TRUE(page.send(request("POST", "/ipc/first", true, "Content-Length: 0\r\n")));
  ASSERT_TRUE(page.response());
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (int i = 0; i < 5; ++i) {
    waiting.push_back(std::make_unique<RawClient>(port()));
    // connected() tells whether the connect call worked, so it stays true for a connection the
    // server has closed since.
    ASSERT_TRUE(waiting.back()->connected());
  }
  EXPECT_TRUE(waiting[0]->closed_by_peer(5s));
  EXPECT_TRUE(waiting[1]->closed_by_peer(5s));
  for (std::size_t i = 2; i < waiting.size(); ++i) {
    ASSERT_TRUE(waiting[i]->send(request("GET", "/", false))) << i;
    auto res = waiting[i]->response();
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->status, 200) << i;
  }
  // Proves that the page's connection outlived the two closed ones.
  ASSERT_TRUE(page.send(request("POST", "/ipc/second", true, "Content-Length: 0\r\n")));
  auto res = page.response();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// A connection that has sent nothing must not occupy a worker thread, or 400 of them would leave
// none for the page and the command.
TEST_F(BridgeServer, ServesThePageWhileHundredsOfConnectionsSendNothing) {
  start();
  // More than the server has threads: none of them may hold one.
  std::vector<std::unique_ptr<RawClient>> silent;
  for (int i = 0; i < 400; ++i) {
    silent.push_back(std::make_unique<RawClient>(port()));
    ASSERT_TRUE(silent.back()->connected()) << i;
  }
  const auto began = std::chrono::steady_clock::now();
  httplib::Client cli = client();
  auto page = cli.Get("/");
  auto quick = cli.Post("/ipc/quick", with_token(), "{}", "application/json");
  EXPECT_TRUE(page && page->status == 200);
  EXPECT_TRUE(quick && quick->status == 200);
  // A loose bound, so that a busy machine does not fail the test while a wait for silent
  // connections to time out still can.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);  // the goal is well under 1 s
}

// The third stream pushes out the first, and the event then reaches the two that remain.
TEST_F(BridgeServer, EndsTheOldestEventStreamPastTheBound) {
  start({.max_event_streams = 2});
  std::vector<std::unique_ptr<RawClient>> streams;
  for (int i = 0; i < 3; ++i) {
    streams.push_back(std::make_unique<RawClient>(port()));
    ASSERT_TRUE(streams.back()->send(request("GET", "/events")));
    // Waiting for each head before opening the next stream fixes their order, so streams[0] is
    // certain to be the oldest.
    ASSERT_TRUE(streams.back()->read_until("\r\n\r\n"));
  }
  EXPECT_TRUE(streams[0]->closed_by_peer());
  server_->events().emit("ping", std::nullopt);
  EXPECT_TRUE(streams[1]->read_until("event: ping\ndata: null\n\n"));
  EXPECT_TRUE(streams[2]->read_until("event: ping\ndata: null\n\n"));
  EXPECT_TRUE(eventually([&] { return server_->events().subscribers() == 2; }));
}

// Binding alone takes the port, without start(). With no port given the system picks a free one,
// so port() must report a real number, and a second server on it must fail with the system's own
// message.
TEST(BridgeBind, ReportsTheSystemsReasonWhenThePortIsTaken) {
  auto first = Server::bind({.token = kToken}, nullptr, nullptr);
  ASSERT_TRUE(first) << first.error();
  ASSERT_NE((*first)->port(), 0);
  auto second = Server::bind({.port = (*first)->port(), .token = kToken}, nullptr, nullptr);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Address already in use");
}

TEST(BridgeBind, ListensOnTheGivenPortAndNeedsAToken) {
  std::uint16_t free_port = 0;
  {
    auto probe = Server::bind({.token = kToken}, nullptr, nullptr);
    ASSERT_TRUE(probe);
    free_port = (*probe)->port();
  }
  auto server = Server::bind({.port = free_port, .token = kToken}, nullptr, nullptr);
  ASSERT_TRUE(server) << server.error();
  EXPECT_EQ((*server)->port(), free_port);
  // Options without a token are refused when binding, so a server that lacks one never comes to
  // exist.
  EXPECT_EQ(Server::bind({}, nullptr, nullptr).error(), "The bridge needs a token.");
}

// Null handlers are allowed: an admitted command then gets 404 instead of a call through an empty
// function.
TEST(BridgeBind, AnswersNotFoundWithoutHandlers) {
  auto server = Server::bind({.token = kToken}, nullptr, nullptr);
  ASSERT_TRUE(server);
  (*server)->start();
  httplib::Client cli("127.0.0.1", (*server)->port());
  auto res = cli.Post("/ipc/today", {{"X-Orvane-Token", kToken}}, "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

}  // namespace
}  // namespace orvane::bridge
