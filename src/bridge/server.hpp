#pragma once
// The loopback HTTP bridge between the page and the shell, on 127.0.0.1 only:
//   GET /, /...            the embedded page (no token; Host and Origin still checked)
//   POST /ipc/COMMAND      a page command, answered by the IPC handler
//   GET /events            Server-Sent Events from events()
//   /platform/...          any method, answered by the platform handler (the headless test surface)
// Requests are judged by check_request() before anything runs or any body is read.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "bridge/event_hub.hpp"
#include "manifest/embedded.hpp"

namespace orvane::bridge {

struct Reply {
  int status = 200;
  std::string content_type;  // text/plain; charset=utf-8 when empty
  std::string body;
};

// Runs on a server thread and may take minutes; other requests go on meanwhile.
using IpcHandler = std::function<Reply(const std::string& command, const std::string& body)>;
// `path` is the whole decoded path, e.g. "/platform/state".
using PlatformHandler =
    std::function<Reply(const std::string& method, const std::string& path, const std::string& body)>;

class Server {
 public:
  struct Options {
    std::uint16_t port = 0;  // 0: any free port
    std::string token{};     // required on /ipc, /events and /platform; must not be empty
    std::chrono::milliseconds event_keep_alive{15000};
    const manifest::EmbeddedTable* assets = nullptr;  // the build's page when null
  };

  // Binds 127.0.0.1:port. A failure answers the system's reason ("Address already in use").
  [[nodiscard]] static std::expected<std::unique_ptr<Server>, std::string> bind(
      Options options, IpcHandler ipc, PlatformHandler platform);

  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  [[nodiscard]] EventHub& events();

  // Serves on the server's own threads; returns at once.
  void start();
  // Ends the event streams, stops accepting, and waits for the requests in progress.
  void stop();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::bridge
