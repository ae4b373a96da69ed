#include "bridge/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "bridge/assets.hpp"
#include "bridge/http.hpp"
#include "bridge/request_check.hpp"
#include "bridge/worker_pool.hpp"

namespace orvane::bridge {

namespace {

constexpr const char* kText = "text/plain; charset=utf-8";
constexpr time_t kKeepAliveSeconds = 30;
constexpr std::size_t kKeepAliveRequests = 1000;
constexpr const char* kThreadName = "orvane-http";

// Set while a request is handled when its connection must not carry another request: a
// refused request's body was never read, so the next bytes on the socket are not a request.
thread_local bool t_close_after_request = false;

std::string system_reason(int error) {
  char buffer[256];
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

int millis(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// One connection's socket for the library: buffered reads, sends that never raise SIGPIPE,
// and every wait also wakes when the server stops.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, int stop_fd, int read_timeout_ms, int write_timeout_ms)
      : sock_(sock), stop_fd_(stop_fd), read_ms_(read_timeout_ms), write_ms_(write_timeout_ms) {}

  bool is_readable() const override { return begin_ < end_ || wait(POLLIN, read_ms_); }
  bool is_writable() const override { return wait(POLLOUT, write_ms_); }

  // Waits for the next request: bytes already buffered, or the socket readable.
  bool wait_request(int timeout_ms) const { return begin_ < end_ || wait(POLLIN, timeout_ms); }

  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_) {
      if (!wait(POLLIN, read_ms_)) return -1;
      if (size >= sizeof buffer_) return receive(ptr, size);
      const ssize_t got = receive(buffer_, sizeof buffer_);
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    const std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!wait(POLLOUT, write_ms_)) return -1;
    ssize_t sent;
    do {
      sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  ssize_t receive(char* ptr, size_t size) {
    ssize_t got;
    do {
      got = ::recv(sock_, ptr, size, 0);
    } while (got < 0 && errno == EINTR);
    return got;
  }

  // One blocking poll: no timer ticks while a connection sits idle.
  bool wait(short events, int timeout_ms) const {
    pollfd fds[2] = {{sock_, events, 0}, {stop_fd_, POLLIN, 0}};
    int ready;
    do {
      ready = ::poll(fds, 2, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || (fds[1].revents & POLLIN) != 0) return false;
    return (fds[0].revents & (events | POLLERR | POLLHUP)) != 0;
  }

  template <typename Name>
  void address(Name name, std::string& ip, int& port) const {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (name(sock_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (storage.ss_family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(&storage);
      ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
      port = ntohs(in->sin6_port);
    }
    ip = text;
  }

  int sock_;
  int stop_fd_;
  int read_ms_;
  int write_ms_;
  char buffer_[4096];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

class TaskQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
  void shutdown() override { pool_.shutdown(); }

 private:
  WorkerPool pool_{kThreadName, {}};
};

// The library's server with our own connection loop. The library waits between keep-alive
// requests by polling every few milliseconds; here one blocking poll waits instead.
class HttpServer final : public httplib::Server {
 public:
  explicit HttpServer(int stop_fd) : stop_fd_(stop_fd) {}

  // The library listens with a backlog of 5, which drops connections a page opens at once.
  void widen_backlog() {
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
  }

  // Stops accepting. Safe whether or not the accept loop has started.
  void close_listener() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
    }
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ConnectionStream stream(sock, stop_fd_, millis(read_timeout_sec_, read_timeout_usec_),
                            millis(write_timeout_sec_, write_timeout_usec_));
    bool ok = false;
    bool linger = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET;
         --left) {
      if (!stream.wait_request(static_cast<int>(keep_alive_timeout_sec_ * 1000))) break;
      t_close_after_request = false;
      bool closed = false;
      ok = process_request(stream, left == 1, closed, [](httplib::Request& req) {
        // Loopback gains nothing from compressing answers.
        req.headers.erase("Accept-Encoding");
        // A request with neither length nor chunks has no body; the library would otherwise
        // wait for the client to close the connection.
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
          req.headers.emplace("Content-Length", "0");
        }
      });
      if (t_close_after_request) {
        linger = true;
        break;
      }
      if (!ok || closed) break;
    }
    if (linger) {
      // The client may still be sending the body we refused; reading a little of it first
      // keeps the kernel from resetting the connection before the answer arrives.
      ::shutdown(sock, SHUT_WR);
      char sink[4096];
      pollfd pending{sock, POLLIN, 0};
      for (int rounds = 0; rounds < 16 && ::poll(&pending, 1, 250) > 0; ++rounds) {
        if (::recv(sock, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
      }
    } else {
      ::shutdown(sock, SHUT_RDWR);
    }
    ::close(sock);
    return ok;
  }

  int stop_fd_;
};

bool may_carry_body(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  const std::string length = req.get_header_value("Content-Length");
  return !length.empty() && length != "0";
}

void answer_text(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text), kText);
}

// Moves the body: a snapshot answer runs to megabytes.
void answer(httplib::Response& res, Reply reply) {
  res.status = reply.status;
  res.set_header("Content-Type", reply.content_type.empty() ? kText : reply.content_type);
  res.body = std::move(reply.body);
}

const char* status_text(int status) {
  switch (status) {
    case 400: return "Bad request.";
    case 403: return "Forbidden.";
    case 404: return "Not found.";
    case 405: return "Method not allowed.";
    case 413: return "The request body is larger than 16 MiB.";
    case 414: return "The request address is too long.";
    default: return status >= 500 ? "The server failed." : "The request failed.";
  }
}

}  // namespace

struct Server::Impl {
  Options options;
  IpcHandler ipc;
  PlatformHandler platform;
  EventHub hub;
  int stop_fd = -1;
  std::unique_ptr<HttpServer> http;
  std::uint16_t port = 0;
  std::thread listener;
  bool stopped = false;

  ~Impl() {
    if (stop_fd >= 0) ::close(stop_fd);
  }

  // Refuses the request in `res` when it may not go on; true when refused.
  bool refuse(const httplib::Request& req, httplib::Response& res) const {
    std::string values[4];
    RequestHead head;
    head.path = req.path;
    const char* names[4] = {"Host", "Origin", "X-Orvane-Token", "Content-Length"};
    std::optional<std::string_view>* fields[4] = {&head.host, &head.origin, &head.token,
                                                  &head.content_length};
    for (int i = 0; i < 4; ++i) {
      const std::size_t count = req.get_header_value_count(names[i]);
      if (count > 1) head.repeated = true;
      if (count == 1) {
        values[i] = req.get_header_value(names[i]);
        *fields[i] = values[i];
      }
    }
    const std::optional<Refusal> refusal = check_request(head, port, options.token);
    if (!refusal) return false;
    answer_text(res, refusal->status, refusal->text);
    if (may_carry_body(req)) {
      t_close_after_request = true;
      res.set_header("Connection", "close");
    }
    return true;
  }

  void route() {
    using httplib::Request;
    using httplib::Response;
    using Handled = httplib::Server::HandlerResponse;
    HttpServer& s = *http;

    s.set_pre_routing_handler([this](const Request& req, Response& res) {
      if (refuse(req, res)) return Handled::Handled;
      const bool ipc_path = req.path == "/ipc" || req.path.starts_with("/ipc/");
      if ((ipc_path && req.method != "POST") ||
          (req.path == "/events" && req.method != "GET" && req.method != "HEAD")) {
        answer_text(res, 405, "Method not allowed.");
        res.set_header("Allow", ipc_path ? "POST" : "GET, HEAD");
        if (may_carry_body(req)) {
          t_close_after_request = true;
          res.set_header("Connection", "close");
        }
        return Handled::Handled;
      }
      return Handled::Unhandled;
    });
    s.set_expect_100_continue_handler([this](const Request& req, Response& res) {
      return refuse(req, res) ? res.status : 100;
    });
    s.set_error_handler(httplib::Server::HandlerWithResponse([](const Request& req, Response& res) {
      if (res.body.empty() && !res.content_provider_) {
        answer_text(res, res.status, status_text(res.status));
      }
      // A request we could not read leaves the stream at an unknown place: answer, then close.
      if (res.status == 400 || (may_carry_body(req) && req.body.empty())) {
        t_close_after_request = true;
        res.set_header("Connection", "close");
      }
      // Handled, so the library frames the body with its length.
      return Handled::Handled;
    }));

    s.Post(R"(/ipc/(.*))", [this](const Request& req, Response& res) {
      if (!ipc) return answer_text(res, 404, "Not found.");
      const std::string command = req.path.substr(5);
      try {
        answer(res, ipc(command, req.body.empty() ? std::string("{}") : req.body));
      } catch (...) {
        answer_text(res, 500, "The command failed unexpectedly.");
      }
    });

    s.Get("/events", [this](const Request& req, Response& res) {
      res.set_header("Cache-Control", "no-cache");
      if (req.method == "HEAD") return res.set_content("", "text/event-stream");
      std::shared_ptr<EventHub::Subscription> stream = hub.subscribe();
      const std::chrono::milliseconds quiet = options.event_keep_alive;
      res.set_chunked_content_provider(
          "text/event-stream",
          [stream, quiet](std::size_t, httplib::DataSink& sink) {
            const std::optional<std::string> frames = stream->next(quiet);
            return frames && sink.write(frames->data(), frames->size());
          },
          [stream](bool) mutable { stream.reset(); });
    });

    const auto platform_route = [this](const Request& req, Response& res) {
      if (!platform) return answer_text(res, 404, "Not found.");
      try {
        answer(res, platform(req.method, req.path, req.body));
      } catch (...) {
        answer_text(res, 500, "The platform request failed unexpectedly.");
      }
    };
    const std::string platform_paths = R"(/platform(/.*)?)";
    s.Get(platform_paths, platform_route);
    s.Post(platform_paths, platform_route);
    s.Put(platform_paths, platform_route);
    s.Patch(platform_paths, platform_route);
    s.Delete(platform_paths, platform_route);
    s.Options(platform_paths, platform_route);

    const manifest::EmbeddedTable* table = options.assets ? options.assets : &manifest::embedded_table();
    s.Get(R"(/.*)", [table](const Request& req, Response& res) {
      std::optional<Asset> asset = find_asset(*table, req.path);
      if (!asset) return answer_text(res, 404, "Not found.");
      res.status = asset->status;
      if (asset->content_policy) res.set_header("Content-Security-Policy", *asset->content_policy);
      res.set_content(std::move(asset->body), asset->content_type);
    });
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

std::expected<std::unique_ptr<Server>, std::string> Server::bind(Options options, IpcHandler ipc,
                                                                  PlatformHandler platform) {
  if (options.token.empty()) return std::unexpected(std::string("The bridge needs a token."));
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->ipc = std::move(ipc);
  impl->platform = std::move(platform);
  impl->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stop_fd < 0) return std::unexpected(system_reason(errno));
  impl->http = std::make_unique<HttpServer>(impl->stop_fd);
  HttpServer& http = *impl->http;
  // Not SO_REUSEPORT (the library's default): a second Orvane on the same port must fail.
  http.set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http.set_keep_alive_max_count(kKeepAliveRequests);
  http.set_keep_alive_timeout(kKeepAliveSeconds);
  http.set_payload_max_length(kMaxBodyBytes);
  http.new_task_queue = [] { return new TaskQueue(); };
  impl->route();

  errno = 0;
  const int wanted = impl->options.port;
  const int bound = wanted == 0 ? http.bind_to_any_port("127.0.0.1")
                                : (http.bind_to_port("127.0.0.1", wanted) ? wanted : -1);
  if (bound <= 0) {
    const int error = errno;
    if (error != 0) return std::unexpected(system_reason(error));
    return std::unexpected("Cannot listen on 127.0.0.1:" + std::to_string(wanted) + ".");
  }
  http.widen_backlog();
  impl->port = static_cast<std::uint16_t>(bound);
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::uint16_t Server::port() const { return impl_->port; }

EventHub& Server::events() { return impl_->hub; }

void Server::start() {
  if (impl_->stopped || impl_->listener.joinable()) return;
  impl_->listener = std::thread([http = impl_->http.get()] {
    pthread_setname_np(pthread_self(), kThreadName);
    http->listen_after_bind();
  });
}

void Server::stop() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  impl_->hub.close();
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(impl_->stop_fd, &one, sizeof one);
  impl_->http->close_listener();
  if (impl_->listener.joinable()) impl_->listener.join();
}

}  // namespace orvane::bridge
