/*
 * Drives the loopback listener over real TCP sockets on a single thread. A test's Client connects
 * and sends, accept_soon turns the non-blocking accept into a bounded wait, and the accepted
 * connection is then read with read_head or answered with write. The client can go first because
 * the kernel completes the handshake and holds the bytes until the listener accepts. The cases
 * cover the port, what ends a read, a peer that has left and close-on-exec.
 */
#include "platform/linux/loopback_listener.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace orvane::platform {
namespace {

// A client socket of the test's own, connected to the listener.
class Client {
 public:
  // A failed connect is only recorded: the test runs on with an unconnected socket until a later
  // check stops it.
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "could not connect";
    }
  }
  ~Client() { close(); }
  // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a SIGPIPE that would
  // end the test process.
  void send(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes close() repeatable: a test may call it early and the destructor calls it again, when
    // the old number could already belong to another descriptor.
    fd_ = -1;
  }
  // Half-closes: the peer reads an end of stream while this side can still receive.
  void end_writing() { ::shutdown(fd_, SHUT_WR); }
  // Returns only once the peer closes or an error occurs, so the listener's end must be gone
  // before the call.
  std::string read_all() {
    std::string bytes;
    char buffer[1024];
    ssize_t got = 0;
    while ((got = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) bytes.append(buffer, got);
    return bytes;
  }

 private:
  int fd_;
};

// The connection waiting, polled for against a deadline.
std::unique_ptr<LoopbackConnection> accept_soon(LoopbackListener& listener) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // Three outcomes: an error, a null pointer when nobody waits yet, and a connection. Only the
    // null pointer leads to another try.
    auto accepted = listener.accept();
    if (!accepted) {
      ADD_FAILURE() << accepted.error();
      return nullptr;
    }
    if (*accepted) return std::move(*accepted);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "no connection arrived";
  return nullptr;
}

constexpr std::chrono::milliseconds kLong{20'000};

TEST(LoopbackListener, BindsALoopbackPortAndNeverBlocksWhenNobodyWaits) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_NE((*listener)->port(), 0);
  auto nobody = (*listener)->accept();
  ASSERT_TRUE(nobody);
  EXPECT_EQ(*nobody, nullptr);
  auto other = listen_loopback();
  ASSERT_TRUE(other);
  // The first listener is still open here, so both ports are held at once and must differ.
  EXPECT_NE((*other)->port(), (*listener)->port());
}

TEST(LoopbackListener, ReadsTheRequestLineAndAnswers) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener);
  Client client((*listener)->port());
  client.send("GET /?code=4%2F0A&state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  auto connection = accept_soon(**listener);
  ASSERT_NE(connection, nullptr);
  const std::string head = connection->read_head(8192, kLong);
  // rfind from position 0 is a prefix test: the head may hold more than the request line.
  EXPECT_EQ(head.rfind("GET /?code=4%2F0A&state=xyz HTTP/1.1\r\n", 0), 0u) << head;
  connection->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  // Drops the connection so that read_all meets the end of the stream instead of waiting for more.
  connection.reset();
  EXPECT_EQ(client.read_all(), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
}

TEST(LoopbackListener, ReadingStopsAtTheLimitTheEndOrTheTimeOut) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener);
  {
    // No line end: the limit stops it, not the (long) time limit.
    Client client((*listener)->port());
    client.send(std::string(100, 'a'));
    auto connection = accept_soon(**listener);
    ASSERT_NE(connection, nullptr);
    const std::string head = connection->read_head(10, kLong);
    // The limit may be overshot by what one read brings: with 100 bytes sent and a limit of 10, a
    // size from 10 to 100 passes.
    EXPECT_GE(head.size(), 10u);
    EXPECT_EQ(head, std::string(head.size(), 'a'));
  }
  {
    // The peer stops sending: what arrived.
    Client client((*listener)->port());
    client.send("GET /partial");
    client.end_writing();
    auto connection = accept_soon(**listener);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->read_head(8192, kLong), "GET /partial");
  }
  {
    // The peer goes silent: what arrived once the time is up.
    Client client((*listener)->port());
    client.send("GET /slow");
    auto connection = accept_soon(**listener);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->read_head(8192, std::chrono::milliseconds(200)), "GET /slow");
  }
}

TEST(LoopbackListener, WritingToAPeerThatLeftIsHarmless) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener);
  Client client((*listener)->port());
  auto connection = accept_soon(**listener);
  ASSERT_NE(connection, nullptr);
  // The first write after this may still succeed, as the kernel learns of the closed peer only
  // from its reset. Many large writes make sure that some come after it.
  client.close();
  // No SIGPIPE ends the test process.
  for (int i = 0; i < 20; ++i) connection->write(std::string(64 * 1024, 'x'));
}

TEST(LoopbackListener, EverySocketIsCloseOnExec) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener);
  Client client((*listener)->port());
  auto connection = accept_soon(**listener);
  ASSERT_NE(connection, nullptr);
  // Every socket of the process but the test's own client: the listener and the accepted one.
  int sockets = 0;
  DIR* folder = ::opendir("/proc/self/fd");
  ASSERT_NE(folder, nullptr);
  while (const dirent* entry = ::readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    // Skips "." and ".." and the descriptor of this very listing, which the folder shows too.
    if (entry->d_name[0] == '.' || fd == ::dirfd(folder)) continue;
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    if (::readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
    if (std::string(target).rfind("socket:", 0) != 0) continue;
    ++sockets;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
  }
  ::closedir(folder);
  // The listener, the accepted connection and the Client, itself opened close-on-exec, make three;
  // the process may hold others.
  EXPECT_GE(sockets, 3);
}

}  // namespace
}  // namespace orvane::platform
