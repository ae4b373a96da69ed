/*
 * Sends real requests from CurlWebClient to a small server on the loopback address and checks both
 * ends: the reply or error the client hands back, and the request bytes the server recorded. Most
 * tests give TestServer an answer callback that writes raw bytes, which lets them cut a reply
 * short, stall it or oversize it. Errors carry before_status, and the failure tests pin whether
 * the status line had arrived by then. The server handles one connection at a time on its own
 * thread and joins that thread when destroyed, so a callback that waits for the client ends only
 * once the client has closed.
 */
#include "platform/linux/web_client.hpp"
#include "text/form_encoding.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/temp_dir.hpp"
#include "support/scoped_variable.hpp"

namespace orvane::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// One request as the server read it.
struct Seen {
  // Keeps the line end of the last header, so a search for "\r\nName: value\r\n" finds a header
  // wherever it stands.
  std::string head;  // request line and headers
  std::string body;
};

// A one-thread HTTP server on 127.0.0.1: each connection's request is read (head, then the
// body its Content-Length announces) and handed to `answer`, which writes what it likes.
class TestServer {
 public:
  using Answer = std::function<void(int fd, const Seen& seen)>;

  // The port is left at 0, so the kernel picks a free one and getsockname reads it back. The
  // socket listens before the constructor returns, so a client may connect at once and waits in
  // the backlog until serve accepts it.
  explicit TestServer(Answer answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // A constructor cannot use the ASSERT_ macros, which return from the function they stand in.
      ADD_FAILURE() << "the test server could not listen";
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the socket and the port that the thread and the tests rely on are set.
    thread_ = std::thread([this] { serve(); });
  }
  // The thread notices the flag at its next poll, at most about 50 ms later, or after the answer
  // it is busy with. The socket is closed only after the join, so serve never polls a closed
  // descriptor.
  ~TestServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }
  std::vector<Seen> seen() {
    const std::lock_guard lock(mutex_);
    return seen_;
  }

  // Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a client that has left
  // into an error return instead of a SIGPIPE that would end the test program; the rest is then
  // dropped quietly, which the tests with oversized replies need.
  static void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  // Holds the connection open without a word until the client leaves.
  static void wait_for_close(int fd) {
    // Bytes that still arrive are read and thrown away; a result of 0 (closed) or -1 (error) ends
    // the wait.
    char byte;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd entry{fd_, POLLIN, 0};
      // The short timeout is what lets the loop look at stop_ when no client comes; a plain accept
      // would block the destructor's join.
      if (::poll(&entry, 1, 50) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Seen seen = read_request(client);
      {
        // Recorded before the answer is written, so a test that has its reply finds the request in
        // seen(). The lock is released before the answer, which may take long.
        const std::lock_guard lock(mutex_);
        seen_.push_back(seen);
      }
      answer_(client, seen);
      ::close(client);
    }
  }

  static Seen read_request(int fd) {
    std::string bytes;
    char buffer[4096];
    std::size_t end = std::string::npos;
    // Searches all bytes so far after each read, so a blank line split between two reads is still
    // found.
    while ((end = bytes.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return {bytes, ""};
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // For "GET / HTTP/1.1\r\nHost: h\r\n\r\nab" the head ends after the first "\r\n" of the pair
    // (end + 2) and the body starts behind the second (end + 4) with "ab", which came in the same
    // read.
    Seen seen{bytes.substr(0, end + 2), bytes.substr(end + 4)};
    std::size_t announced = 0;
    // The match is exact in case and spacing, and 16 is the length of the searched text. stoul
    // stops at the line end after the digits. Without the header the announced size stays 0 and
    // the body loop does not run.
    if (const auto at = seen.head.find("Content-Length: "); at != std::string::npos) {
      announced = std::stoul(seen.head.substr(at + 16));
    }
    while (seen.body.size() < announced) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      seen.body.append(buffer, static_cast<std::size_t>(got));
    }
    return seen;
  }

  Answer answer_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it while the serving thread reads it.
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  // Guarded by mutex_: the serving thread appends while tests copy.
  std::vector<Seen> seen_;
  std::thread thread_;
};

// The closure owns the bytes, since the server calls it long after this function has returned.
TestServer::Answer reply(std::string bytes) {
  return [bytes = std::move(bytes)](int fd, const Seen&) { TestServer::send_all(fd, bytes); };
}

// The body "{}" gets "Content-Length: 2". The status line may bring further header lines after a
// "\r\n", as the redirect test does with Location. "Connection: close" matches the server, which
// closes after each answer, so the client does not try to reuse the connection.
std::string with_length(const std::string& status_line, const std::string& body) {
  return status_line + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

WebRequest get(const std::string& url) {
  WebRequest request;
  request.url = url;
  return request;
}

TEST(WebClient, AnswersTheStatusWithTheRegistrysPhraseAndTheBody) {
  struct Case {
    // The phrases sent differ from the expected ones on purpose: 413 goes out as "Payload Too
    // Large" and must come back as "Content Too Large", so the reason can only come from the
    // number. Codes the client has no phrase for, such as 418 or 499, give the placeholder text.
    std::string status_line;  // as the server sends it: its own phrase is not the one read
    long status;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 Fine", 200, "OK"},
      {"HTTP/1.1 404 Nope", 404, "Not Found"},
      {"HTTP/1.1 413 Payload Too Large", 413, "Content Too Large"},
      {"HTTP/1.1 422 Unprocessable Entity", 422, "Unprocessable Content"},
      {"HTTP/1.1 418 I'm a teapot", 418, "<unknown status code>"},
      {"HTTP/1.1 499 Client Closed", 499, "<unknown status code>"},
      {"HTTP/1.1 599 Whatever", 599, "<unknown status code>"},
      {"HTTP/1.1 503 Busy", 503, "Service Unavailable"},
  };
  for (const Case& c : cases) {
    TestServer server(reply(with_length(c.status_line, "{\"a\":1}")));
    CurlWebClient client;
    const auto answer = client.send(get(server.url("/x")));
    ASSERT_TRUE(answer) << c.status_line << ": " << answer.error().text;
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->reason, c.reason);
    EXPECT_EQ(answer->body, "{\"a\":1}");
  }
}

TEST(WebClient, ARedirectIsAReplyNotFollowed) {
  TestServer server(
      reply(with_length("HTTP/1.1 302 Found\r\nLocation: /elsewhere", "moved")));
  CurlWebClient client;
  const auto answer = client.send(get(server.url("/start")));
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(answer->reason, "Found");
  EXPECT_EQ(answer->body, "moved");
  // Following the redirect would have made a second request, for /elsewhere.
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_THAT(server.seen()[0].head, StartsWith("GET /start HTTP/1.1\r\n"));
}

TEST(WebClient, SendsTheBearerAndItsOwnName) {
  TestServer server(reply(with_length("HTTP/1.1 200 OK", "")));
  CurlWebClient client;
  WebRequest request = get(server.url("/calendars?a=1"));
  request.bearer = "ya29.token-value";
  ASSERT_TRUE(client.send(request));
  // The same client sends again without a bearer: the token belongs to one request and must not
  // stay with the client for the next.
  ASSERT_TRUE(client.send(get(server.url("/plain"))));
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_THAT(seen[0].head, StartsWith("GET /calendars?a=1 HTTP/1.1\r\n"));
  EXPECT_THAT(seen[0].head, HasSubstr("\r\nAuthorization: Bearer ya29.token-value\r\n"));
  EXPECT_THAT(seen[0].head, HasSubstr("\r\nUser-Agent: Orvane\r\n"));
  EXPECT_THAT(seen[1].head, Not(HasSubstr("Authorization")));
}

TEST(WebClient, PostsTheFormEncodedInOrder) {
  TestServer server(reply(with_length("HTTP/1.1 200 OK", "{}")));
  CurlWebClient client;
  WebRequest request;
  request.method = WebRequest::Method::post_form;
  request.url = server.url("/token");
  // A space becomes "+", so a real "+" has to become "%2B" to stay distinct: "b+c" is sent as
  // "b%2Bc". The first value also holds "&" and "=", which would otherwise split the pair. "~" is
  // escaped here although plain URL encoding leaves it alone, and the two UTF-8 bytes of é are
  // escaped one by one.
  request.form = {{"code", "4/0A b+c&d=e"},
                  {"redirect_uri", "http://127.0.0.1:5000/"},
                  {"keep", "AZaz09*-._"},
                  {"other", "~!'()\xc3\xa9"}};
  const auto answer = client.send(request);
  ASSERT_TRUE(answer) << answer.error().text;
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0].head, StartsWith("POST /token HTTP/1.1\r\n"));
  EXPECT_THAT(seen[0].head,
              HasSubstr("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
  EXPECT_EQ(seen[0].body,
            "code=4%2F0A+b%2Bc%26d%3De&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2F"
            "&keep=AZaz09*-._&other=%7E%21%27%28%29%C3%A9");
}

TEST(WebClient, FormEncodingKeepsOnlyItsSafeBytes) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> form;
    std::string encoded;
  };
  // The value with the zero byte is built with an explicit length of 3, as a plain literal would
  // end at that byte. A repeated key keeps both pairs in their order.
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"a", ""}}, "a="},
      {{{"a b", " "}}, "a+b=+"},
      {{{"k", std::string("\x00\x7f\xff", 3)}}, "k=%00%7F%FF"},
      {{{"x", "1"}, {"x", "2"}}, "x=1&x=2"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::form_body(c.form), c.encoded);
}

TEST(WebClient, ABodyCutShortFailsAfterTheStatus) {
  // Announces 100 bytes, sends 10 and closes. The short body must be an error rather than a reply
  // with what arrived.
  TestServer server(reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten.."));
  CurlWebClient client;
  const auto answer = client.send(get(server.url()));
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().before_status);
  EXPECT_FALSE(answer.error().text.empty());
}

TEST(WebClient, NobodyListeningFailsBeforeTheStatus) {
  int port = 0;
  {
    // Started only to get a port number and destroyed at once, so the connection below meets a
    // port where nobody listens any more.
    TestServer gone(reply(""));
    port = gone.port();
  }
  CurlWebClient client;
  const auto answer = client.send(get("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().before_status);
  EXPECT_FALSE(answer.error().text.empty());
}

TEST(WebClient, ASilentServerTimesOutBeforeTheStatus) {
  // The callback returns only when the client closes. The client is declared after the server and
  // so destroyed before it, which leaves no connection open for the server's join to wait on.
  TestServer server([](int fd, const Seen&) { TestServer::wait_for_close(fd); });
  CurlWebClient client(std::chrono::milliseconds(300));
  const auto answer = client.send(get(server.url()));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().before_status);
  // The first letter is left out so that "Timed out" and "timed out" both match.
  EXPECT_THAT(answer.error().text, HasSubstr("imed out"));
}

TEST(WebClient, ABodyThatStallsTimesOutAfterTheStatus) {
  TestServer server([](int fd, const Seen&) {
    // The status and 3 of the 10 announced bytes arrive before the silence, so the same time limit
    // is now reported as a failure after the status.
    TestServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    TestServer::wait_for_close(fd);
  });
  CurlWebClient client(std::chrono::milliseconds(300));
  const auto answer = client.send(get(server.url()));
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().before_status);
  EXPECT_THAT(answer.error().text, HasSubstr("imed out"));
}

TEST(WebClient, ReadsExactlyTheLimitAndRefusesOneByteMore) {
  struct Case {
    std::uint64_t size;
    bool announced;  // Content-Length, else the body ends when the server closes
  };
  // Both ways of ending a body are tried, since an announced size can be refused from the header
  // while an unannounced one shows only as the bytes are counted.
  const std::vector<Case> cases = {
      {kWebReplyLimit, true},
      {kWebReplyLimit, false},
      {kWebReplyLimit + 1, true},
      {kWebReplyLimit + 1, false},
  };
  for (const Case& c : cases) {
    TestServer server([c](int fd, const Seen&) {
      std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
      if (c.announced) head += "Content-Length: " + std::to_string(c.size) + "\r\n";
      TestServer::send_all(fd, head + "\r\n");
      const std::string chunk(64 * 1024, 'x');
      // Sends whole 64 KiB chunks and a shorter last one: for 16 MiB plus one byte that is 256
      // full chunks and then a part of 1 byte. When the client gives up early, send_all drops the
      // remaining chunks.
      for (std::uint64_t sent = 0; sent < c.size; sent += chunk.size()) {
        const auto part =
            static_cast<std::size_t>(std::min<std::uint64_t>(c.size - sent, chunk.size()));
        TestServer::send_all(fd, std::string_view(chunk).substr(0, part));
      }
    });
    CurlWebClient client;
    const auto answer = client.send(get(server.url()));
    SCOPED_TRACE(std::to_string(c.size) + (c.announced ? " announced" : " unannounced"));
    if (c.size <= kWebReplyLimit) {
      ASSERT_TRUE(answer) << answer.error().text;
      EXPECT_EQ(answer->body.size(), c.size);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_FALSE(answer.error().before_status);
      EXPECT_EQ(answer.error().text, "the reply is larger than 16 MiB");
    }
  }
}

TEST(WebClient, RefusesSchemesOtherThanHttp) {
  CurlWebClient client;
  // libcurl can be built with support for these schemes, so the client has to refuse them itself;
  // the file URL would otherwise read from the local disk.
  for (const std::string url :
       {"file:///etc/hostname", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
    const auto answer = client.send(get(url));
    ASSERT_FALSE(answer) << url;
    EXPECT_TRUE(answer.error().before_status);
    EXPECT_FALSE(answer.error().text.empty());
  }
}

// An HTTPS server with a self-signed certificate: python3's ssl module, serving one
// connection on a port it picks and prints.
constexpr char kTlsServer[] = R"(
import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
connection, _ = listener.accept()
try:
    wrapped = context.wrap_socket(connection, server_side=True)
    wrapped.recv(4096)
    wrapped.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
    wrapped.close()
except (ssl.SSLError, OSError):
    pass
)";

TEST(WebClient, ASelfSignedCertificateIsRefused) {
  testing::TempDir dir;
  const std::string make_certificate =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
      "subjectAltName=IP:127.0.0.1 -keyout '" + (dir / "key.pem") + "' -out '" +
      (dir / "cert.pem") + "' 2>/dev/null";
  ASSERT_EQ(std::system(make_certificate.c_str()), 0);
  {
    // The inner block closes the script before python3 opens it, so its text is complete on disk.
    std::FILE* script = std::fopen((dir / "server.py").c_str(), "w");
    ASSERT_NE(script, nullptr);
    std::fputs(kTlsServer, script);
    std::fclose(script);
  }
  const std::string command = "python3 '" + (dir / "server.py") + "' '" + (dir / "cert.pem") +
                              "' '" + (dir / "key.pem") + "'";
  std::FILE* server = ::popen(command.c_str(), "r");
  ASSERT_NE(server, nullptr);
  char line[32] = {};
  // Blocks until the script prints its port, which it does after it has begun to listen, so the
  // client cannot come too early.
  ASSERT_NE(std::fgets(line, sizeof line, server), nullptr);
  const int port = std::atoi(line);
  CurlWebClient client;
  // This one connection also lets the script finish, whether or not the handshake succeeds, so
  // that pclose can return.
  const auto answer = client.send(get("https://127.0.0.1:" + std::to_string(port) + "/"));
  ::pclose(server);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().before_status);
  EXPECT_THAT(answer.error().text, HasSubstr("certificate"));
}


TEST(WebClient, GoesThroughTheProxyButNeverForLoopback) {
  TestServer proxy(reply(with_length("HTTP/1.1 200 OK", "from the proxy")));
  TestServer direct(reply(with_length("HTTP/1.1 200 OK", "direct")));
  const support::ScopedVariable variable("http_proxy", proxy.url());
  const support::ScopedVariable none("no_proxy", "");
  CurlWebClient client;

  // Names under .invalid never resolve, so a reply can only have come through the proxy.
  const auto remote = client.send(get("http://calendar.example.invalid/events"));
  ASSERT_TRUE(remote) << remote.error().text;
  EXPECT_EQ(remote->body, "from the proxy");
  // A proxy is asked with the full URL in the request line, where a direct request carries just
  // the path.
  ASSERT_EQ(proxy.seen().size(), 1u);
  EXPECT_THAT(proxy.seen()[0].head,
              StartsWith("GET http://calendar.example.invalid/events HTTP/1.1\r\n"));

  const auto local = client.send(get(direct.url("/here")));
  ASSERT_TRUE(local) << local.error().text;
  EXPECT_EQ(local->body, "direct");
  // Still the one request from before: the loopback call left the proxy out although http_proxy
  // was set.
  EXPECT_EQ(proxy.seen().size(), 1u);
}

}  // namespace
}  // namespace orvane::platform
