#include "platform/linux/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/spawn_setup.hpp"

namespace orvane::platform {
namespace {

std::string system_text(int error) { return std::system_category().message(error); }

timeval as_timeval(std::chrono::milliseconds span) {
  if (span.count() <= 0) span = std::chrono::milliseconds(1);  // 0 would mean "no limit"
  return timeval{static_cast<time_t>(span.count() / 1000),
                 static_cast<suseconds_t>((span.count() % 1000) * 1000)};
}

// A reply to the browser is small; a peer that stops reading must not hold the sign-in.
constexpr std::chrono::milliseconds kWriteLimit{5'000};

class SocketConnection final : public LoopbackConnection {
 public:
  explicit SocketConnection(int fd) : fd_(fd) {
    const timeval limit = as_timeval(kWriteLimit);
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }

  std::string read_head(std::size_t limit, std::chrono::milliseconds timeout) override {
    // One deadline for the whole head, so a peer sending a byte at a time cannot hold it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string bytes;
    char buffer[4096];
    while (bytes.find("\r\n") == std::string::npos && bytes.size() < limit) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const timeval wait = as_timeval(left);
      ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      const ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

 private:
  Fd fd_;
};

class SocketListener final : public LoopbackListener {
 public:
  SocketListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}

  std::uint16_t port() const override { return port_; }
  void set_port(std::uint16_t port) { port_ = port; }

  std::expected<std::unique_ptr<LoopbackConnection>, std::string> accept() override {
    for (;;) {
      // The accepted socket does not inherit the listener's non-blocking mode.
      const int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) return std::make_unique<SocketConnection>(fd);
      if (errno == EINTR) continue;
      // Nothing waiting, or a peer that left before it was taken.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return nullptr;
      return std::unexpected(system_text(errno));
    }
  }

 private:
  Fd fd_;
  std::uint16_t port_;
};

}  // namespace

std::expected<std::unique_ptr<LoopbackListener>, std::string> listen_loopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(system_text(errno));
  // Owned by the listener from here, so every path below closes it.
  auto listener = std::make_unique<SocketListener>(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(system_text(errno));
  }
  listener->set_port(ntohs(address.sin_port));
  return listener;
}

}  // namespace orvane::platform
