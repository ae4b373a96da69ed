#pragma once
// A TCP listener on 127.0.0.1 for the browser's sign-in reply. Implemented once in
// platform/linux on POSIX sockets; tests give their own.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

// One accepted connection.
class LoopbackConnection {
 public:
  virtual ~LoopbackConnection() = default;
  // Reads until the bytes hold CR LF, or `limit` bytes or more arrived, or a read returns
  // nothing, fails or waits longer than `timeout`; answers what arrived.
  [[nodiscard]] virtual std::string read_head(std::size_t limit,
                                              std::chrono::milliseconds timeout) = 0;
  // Writes all of it; failures are ignored.
  virtual void write(std::string_view bytes) = 0;
};

class LoopbackListener {
 public:
  virtual ~LoopbackListener() = default;  // closes the socket
  [[nodiscard]] virtual std::uint16_t port() const = 0;
  // One waiting connection, none when none waits now (never blocks), or the system's error
  // text of a failed accept.
  [[nodiscard]] virtual std::expected<std::unique_ptr<LoopbackConnection>, std::string>
  accept() = 0;
};

// Binds 127.0.0.1 port 0; the system's error text when it cannot.
using ListenLoopback =
    std::function<std::expected<std::unique_ptr<LoopbackListener>, std::string>()>;

}  // namespace orvane::platform
