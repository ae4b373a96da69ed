#pragma once
// The loopback HTTP bridge between the page and the shell, on 127.0.0.1 only:
//   GET /, /...            the embedded page (no token; Host and Origin still checked)
//   POST /ipc/COMMAND      a page command, answered by the IPC handler
//   GET /events            Server-Sent Events from events()
//   /platform/...          any method, answered by the platform handler (the headless test surface)
// Requests are judged by check_request() before anything runs or any body is read.
//
// One thread accepts connections and reads every request's head, bounded in size and time; a
// connection takes a server thread only once a whole head is in, and goes back to wait for its
// next request after the answer. The same thread writes the event streams once their head is
// out. So connections that send nothing, send slowly or only listen cost a descriptor and a few
// bytes, never a thread the page needs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/event_hub.hpp"
#include "manifest/embedded.hpp"

namespace orvane::bridge {

struct Reply {
  int status = 200;
  std::string content_type;  // text/plain; charset=utf-8 when empty
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers = {};  // added to the answer's
};

// A page command as the bridge received it.
struct IpcRequest {
  std::string command;
  std::string body;  // "{}" when the request had none
  // X-Orvane-Snapshot-Base (snapshot_versions.hpp): absent when not sent or sent empty, empty
  // when sent more than once.
  std::optional<std::string> snapshot_base;
};

// Runs on a server thread and may take minutes; other requests go on meanwhile. Made, as
// implicitly as a std::function, from a callable taking the request or one taking (command,
// body) alone.
class IpcHandler {
 public:
  IpcHandler() = default;
  IpcHandler(std::nullptr_t) {}
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, IpcHandler> &&
             std::is_invocable_r_v<Reply, F&, const IpcRequest&>)
  IpcHandler(F handle) : handle_(std::move(handle)) {}
  template <class F>
    requires(!std::is_invocable_r_v<Reply, F&, const IpcRequest&> &&
             std::is_invocable_r_v<Reply, F&, const std::string&, const std::string&>)
  IpcHandler(F handle)
      : handle_([handle = std::move(handle)](const IpcRequest& request) mutable {
          return handle(request.command, request.body);
        }) {}

  explicit operator bool() const { return static_cast<bool>(handle_); }
  Reply operator()(const IpcRequest& request) const { return handle_(request); }

 private:
  std::function<Reply(const IpcRequest&)> handle_;
};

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
    // From connect, or from the last answer, to the end of the next request's head. A
    // connection that showed the token may instead wait idle for its next request up to the
    // keep-alive time (30 s), then has this long from its first byte.
    std::chrono::milliseconds head_time{5000};
    // Connections that have not shown the token and wait for a head; past it the oldest closes.
    std::size_t max_waiting = 1024;
    std::size_t max_event_streams = EventHub::kStreamLimit;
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
