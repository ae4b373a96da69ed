#include "bridge/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/assets.hpp"
#include "bridge/http.hpp"
#include "bridge/request_check.hpp"
#include "bridge/snapshot_versions.hpp"
#include "bridge/worker_pool.hpp"

namespace orvane::bridge {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kText = "text/plain; charset=utf-8";
// How long a connection that showed the token may wait idle for its next request.
constexpr auto kTrustedIdle = std::chrono::seconds(30);
constexpr std::size_t kKeepAliveRequests = 1000;
constexpr const char* kThreadName = "orvane-http";
// What connections without the token hold while their heads arrive, together; past it the
// oldest closes. A head is at most 72 KiB, so this still lets a hundred of the largest wait.
constexpr std::size_t kMaxWaitingBytes = 8 * 1024 * 1024;
// After a refusal, what the client still sends is read and dropped, until it has been quiet a
// while or at most for the drain time: closing with unread bytes would reset the connection
// before the client has read the answer.
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr auto kDrainQuiet = std::chrono::milliseconds(250);
// Accepting pauses this long when the process is out of descriptors and has none to free.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// After an answer, a server thread waits this long for the next request itself.
constexpr auto kNextRequestWait = std::chrono::milliseconds(5);

// Set while a request is handled: the connection must not carry another request (a refused
// request's body was never read, so the next bytes on the socket are not a request).
thread_local bool t_close_after_request = false;
// Set while a request is handled: it showed the right token.
thread_local bool t_token_shown = false;
// Set while a request is handled: its body was read to the end.
thread_local bool t_body_read = false;
// Set while a request is handled: an event stream whose head is out, for the reception to go on
// writing.
thread_local std::shared_ptr<EventHub::Subscription> t_event_stream;

std::string system_reason(int error) {
  char buffer[256];
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

void close_socket(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// Every waiting connection holds a descriptor, and the usual soft limit (1024) runs out long
// before the bound on waiting connections does; the hard limit is ours to take.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// A connection between requests: its socket, what was read past the last request, and whether
// a request on it showed the token.
struct Connection {
  int fd = -1;
  std::string unread;
  std::size_t answered = 0;
  bool trusted = false;
};

// One connection's socket for the library while a request is served: first the bytes read
// before, then the socket; sends that never raise SIGPIPE; every wait also wakes when the
// server stops.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, int stop_fd, int read_timeout_ms, int write_timeout_ms,
                   std::string unread)
      : sock_(sock),
        stop_fd_(stop_fd),
        read_ms_(read_timeout_ms),
        write_ms_(write_timeout_ms),
        data_(std::move(unread)) {}

  bool is_readable() const override { return begin_ < data_.size() || wait(POLLIN, read_ms_); }
  bool is_writable() const override { return wait(POLLOUT, write_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == data_.size()) {
      data_.clear();
      begin_ = 0;
      if (size >= kChunk) return receive(ptr, size);
      data_.resize(kChunk);
      const ssize_t got = receive(data_.data(), data_.size());
      data_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      if (got <= 0) return got;
    }
    const std::size_t n = std::min(size, data_.size() - begin_);
    std::memcpy(ptr, data_.data() + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (!wait(POLLOUT, write_ms_)) return -1;
      const ssize_t sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (sent >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

  // The bytes read from the socket that no request has taken yet (the next request's start).
  std::string take_unread() const { return data_.substr(begin_); }

 private:
  static constexpr std::size_t kChunk = 4096;

  // The socket does not block: a wait comes first, and a wake-up with nothing to read waits
  // again.
  ssize_t receive(char* ptr, size_t size) {
    for (;;) {
      if (!wait(POLLIN, read_ms_)) return -1;
      const ssize_t got = ::recv(sock_, ptr, size, 0);
      if (got >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return got;
    }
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
  std::string data_;
  std::size_t begin_ = 0;
};

// The library's server, fed one request at a time by our own reception below; the library's
// accept loop, which gives each connection a thread from the moment it connects, is not used.
class HttpServer final : public httplib::Server {
 public:
  // The library listens with a backlog of 5, which drops connections a page opens at once.
  void widen_backlog() {
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
  }

  [[nodiscard]] socket_t listener() const { return svr_sock_; }

  void close_listener() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
    }
  }

  [[nodiscard]] int read_timeout_ms() const {
    return static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
  }
  [[nodiscard]] int write_timeout_ms() const {
    return static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
  }

  // Answers the request whose head `stream` begins with; false when the connection cannot
  // carry another one.
  bool serve(httplib::Stream& stream, bool last, bool& closed) {
    return process_request(stream, last, closed, [](httplib::Request& req) {
      // Loopback gains nothing from compressing answers.
      req.headers.erase("Accept-Encoding");
      // A request with neither length nor chunks has no body; the library would otherwise
      // wait for the client to close the connection.
      if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
        req.headers.emplace("Content-Length", "0");
      }
      // A body is bytes to our handlers; the library would split a multipart one into parts.
      if (req.is_multipart_form_data()) req.headers.erase("Content-Type");
    });
  }
};

// One chunk of a chunked body.
std::string chunk(std::string_view data) {
  char size[20];
  const auto end = std::to_chars(size, size + sizeof size, data.size(), 16).ptr;
  std::string out(size, end);
  out += "\r\n";
  out += data;
  out += "\r\n";
  return out;
}

// Accepts connections and reads request heads on one thread, for every connection at once, so
// a connection takes a server thread only with a whole head in hand. The head must be in within
// the head time of connecting or of the last answer, and within the size limits; connections
// without the token are bounded in number and bytes, the oldest closing first. Event streams,
// once their head is out, are written from here too, so an open stream holds no thread.
class Reception {
 public:
  struct Limits {
    Clock::duration head_time;
    std::size_t max_waiting;
    Clock::duration event_keep_alive;
  };

  Reception(HttpServer& http, EventHub& hub, int stop_fd, Limits limits)
      : http_(http), hub_(hub), stop_fd_(stop_fd), limits_(limits) {}

  ~Reception() {
    hub_.on_news(nullptr);
    pool_.shutdown();
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  Reception(const Reception&) = delete;
  Reception& operator=(const Reception&) = delete;

  [[nodiscard]] std::expected<void, std::string> open() {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) return std::unexpected(system_reason(errno));
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return std::unexpected(system_reason(errno));
    const int listener = http_.listener();
    const int flags = ::fcntl(listener, F_GETFL);
    if (flags < 0 || ::fcntl(listener, F_SETFL, flags | O_NONBLOCK) != 0) {
      return std::unexpected(system_reason(errno));
    }
    for (const auto& [fd, key] : {std::pair{listener, kListenKey}, std::pair{stop_fd_, kStopKey},
                                  std::pair{wake_fd_, kWakeKey}}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u64 = key;
      if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
        return std::unexpected(system_reason(errno));
      }
    }
    hub_.on_news([this] { wake(); });
    return {};
  }

  // Until the server stops; then closes the listener and every waiting connection, and waits
  // for the requests in progress.
  void run() {
    std::array<epoll_event, 64> events;
    bool stopping = false;
    while (!stopping) {
      const int ready =
          ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), timeout_ms());
      if (ready < 0 && errno != EINTR) break;
      for (int i = 0; i < ready; ++i) {
        const std::uint64_t key = events[static_cast<std::size_t>(i)].data.u64;
        if (key == kStopKey) {
          stopping = true;
        } else if (key == kListenKey) {
          accept_all();
        } else if (key == kWakeKey) {
          take_inbox();
          pump_streams();
        } else if (const auto stream = streams_.find(key); stream != streams_.end()) {
          on_stream(stream, events[static_cast<std::size_t>(i)].events);
        } else {
          on_readable(key);
        }
      }
      expire(Clock::now());
    }
    http_.close_listener();
    {
      std::lock_guard lock(inbox_mutex_);
      closed_ = true;
      for (const auto& returned : inbox_) close_socket(returned.connection.fd);
      inbox_.clear();
    }
    for (const auto& [id, waiting] : waiting_) close_socket(waiting.connection.fd);
    waiting_.clear();
    deadlines_.clear();
    for (const auto& [id, stream] : streams_) close_socket(stream.fd);
    streams_.clear();
    pool_.shutdown();
  }

 private:
  static constexpr std::uint64_t kListenKey = 0;
  static constexpr std::uint64_t kStopKey = 1;
  static constexpr std::uint64_t kWakeKey = 2;

  struct Waiting {
    Connection connection;
    HeadScan scan;
    bool draining = false;  // answered and refused: what comes is dropped until close
    Clock::time_point drain_end;
    Clock::time_point deadline;
  };
  using Entry = std::map<std::uint64_t, Waiting>::iterator;

  // An event stream whose head is out.
  struct Stream {
    int fd = -1;
    std::shared_ptr<EventHub::Subscription> subscription;
    std::string out;  // framed bytes the socket has not taken yet
    bool watching_out = false;
    Clock::time_point keep_alive;  // a comment goes out then unless something else does first
  };
  using StreamEntry = std::map<std::uint64_t, Stream>::iterator;

  // What becomes of a connection a server thread gives back.
  enum class Next { Wait, Drain, Stream };
  struct Returned {
    Connection connection;
    Next next = Next::Wait;
    std::shared_ptr<EventHub::Subscription> stream;
  };

  bool stopped() const {
    pollfd stop{stop_fd_, POLLIN, 0};
    return ::poll(&stop, 1, 0) > 0;
  }

  int timeout_ms() const {
    std::optional<Clock::time_point> next;
    if (!deadlines_.empty()) next = deadlines_.begin()->first;
    for (const auto& [id, stream] : streams_) {
      next = next ? std::min(*next, stream.keep_alive) : stream.keep_alive;
    }
    if (accept_paused_) next = next ? std::min(*next, accept_resume_) : accept_resume_;
    if (!next) return -1;
    const long long left =
        std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return left <= 0 ? 0 : left >= INT_MAX ? INT_MAX : static_cast<int>(left);
  }

  void accept_all() {
    for (int round = 0; round < 64; ++round) {
      const int fd = ::accept4(http_.listener(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          if (drop_oldest(true)) continue;
          pause_accepting();
        }
        return;
      }
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Connection connection;
      connection.fd = fd;
      admit(std::move(connection), false);
    }
  }

  void pause_accepting() {
    epoll_event event{};
    event.data.u64 = kListenKey;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, http_.listener(), &event);
    accept_paused_ = true;
    accept_resume_ = Clock::now() + kAcceptPause;
  }

  void resume_accepting() {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListenKey;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, http_.listener(), &event);
    accept_paused_ = false;
  }

  // A new connection, or one back from a request: it waits here for its next head.
  void admit(Connection connection, bool drain) {
    const std::uint64_t id = next_id_++;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = id;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, connection.fd, &event) != 0) {
      close_socket(connection.fd);
      return;
    }
    if (drain) connection.unread = std::string();
    const bool idle_and_trusted = connection.trusted && connection.unread.empty();
    const Entry entry = waiting_.try_emplace(id).first;
    Waiting& waiting = entry->second;
    waiting.connection = std::move(connection);
    waiting.draining = drain;
    const Clock::time_point now = Clock::now();
    waiting.drain_end = now + kDrainTime;
    waiting.deadline = drain              ? now + kDrainQuiet
                       : idle_and_trusted ? now + kTrustedIdle
                                          : now + limits_.head_time;
    deadlines_.emplace(waiting.deadline, id);
    if (!waiting.connection.trusted) {
      ++untrusted_;
      untrusted_bytes_ += waiting.connection.unread.size();
    }
    if (!drain && !waiting.connection.unread.empty()) examine(entry);
    bound_waiting();
  }

  void on_readable(std::uint64_t id) {
    const Entry entry = waiting_.find(id);
    if (entry == waiting_.end()) return;
    Waiting& waiting = entry->second;
    if (waiting.draining) return drain(entry);
    const ssize_t got = ::recv(waiting.connection.fd, scratch_.data(), scratch_.size(), 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (got <= 0) return drop(entry);
    if (waiting.connection.unread.empty() && waiting.connection.trusted) {
      reschedule(entry, std::min(waiting.deadline, Clock::now() + limits_.head_time));
    }
    waiting.connection.unread.append(scratch_.data(), static_cast<std::size_t>(got));
    if (!waiting.connection.trusted) untrusted_bytes_ += static_cast<std::size_t>(got);
    examine(entry);  // may hand the connection on, or refuse it
    bound_waiting();
  }

  // A refused client may still be sending fast: several reads per wake-up, all dropped.
  void drain(Entry entry) {
    for (int round = 0; round < 16; ++round) {
      const ssize_t got = ::recv(entry->second.connection.fd, scratch_.data(), scratch_.size(), 0);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      if (got <= 0) return drop(entry);
    }
    reschedule(entry, std::min(entry->second.drain_end, Clock::now() + kDrainQuiet));
  }

  void examine(Entry entry) {
    Waiting& waiting = entry->second;
    switch (waiting.scan.advance(waiting.connection.unread)) {
      case HeadState::Partial:
        return;
      case HeadState::Complete:
        return dispatch(entry);
      case HeadState::RequestLineTooLong:
        return refuse(entry, 414, "URI Too Long", "The request address is too long.");
      case HeadState::HeadersTooLarge:
        return refuse(entry, 431, "Request Header Fields Too Large",
                      "The request headers are too large.");
    }
  }

  // A whole head is in: a server thread answers it.
  void dispatch(Entry entry) {
    Connection connection = forget(entry);
    pool_.enqueue([this, connection = std::move(connection)]() mutable {
      serve(std::move(connection));
    });
  }

  void serve(Connection connection) {
    do {
      if (stopped()) return close_socket(connection.fd);
      ConnectionStream stream(connection.fd, stop_fd_, http_.read_timeout_ms(),
                              http_.write_timeout_ms(), std::move(connection.unread));
      t_close_after_request = false;
      t_token_shown = false;
      t_body_read = false;
      t_event_stream = nullptr;
      bool closed = false;
      const bool ok = http_.serve(stream, connection.answered + 1 >= kKeepAliveRequests, closed);
      ++connection.answered;
      connection.trusted = connection.trusted || t_token_shown;
      if (t_event_stream) {
        return take_back({std::move(connection), Next::Stream, std::move(t_event_stream)});
      }
      if (t_close_after_request) {
        ::shutdown(connection.fd, SHUT_WR);
        return take_back({std::move(connection), Next::Drain, nullptr});
      }
      if (!ok || closed) return close_socket(connection.fd);
      connection.unread = stream.take_unread();
    } while (next_head_soon(connection));
    take_back({std::move(connection), Next::Wait, nullptr});
  }

  // The page often sends its next request as soon as it has read the answer: waiting a moment
  // here spares that request the way through the reception and back. True with a whole head in;
  // anything else (nothing yet, part of a head, a head over the limits, the end) is left to the
  // reception.
  bool next_head_soon(Connection& connection) const {
    HeadScan scan;
    const Clock::time_point until = Clock::now() + kNextRequestWait;
    for (;;) {
      const HeadState state = scan.advance(connection.unread);
      if (state != HeadState::Partial) return state == HeadState::Complete;
      const long long left =
          std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fds[2] = {{connection.fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      if (::poll(fds, 2, static_cast<int>(left)) <= 0 || (fds[1].revents & POLLIN) != 0) {
        return false;
      }
      char buffer[4096];
      const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) return false;
      connection.unread.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // From a server thread: the connection waits for its next request, is drained and closed, or
  // carries an event stream.
  void take_back(Returned returned) {
    {
      std::lock_guard lock(inbox_mutex_);
      if (!closed_) {
        inbox_.push_back(std::move(returned));
        wake();
        return;
      }
    }
    close_socket(returned.connection.fd);
  }

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
  }

  void take_inbox() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
    std::vector<Returned> returned;
    {
      std::lock_guard lock(inbox_mutex_);
      returned.swap(inbox_);
    }
    for (Returned& one : returned) {
      if (one.next == Next::Stream) {
        add_stream(one.connection.fd, std::move(one.stream));
      } else {
        admit(std::move(one.connection), one.next == Next::Drain);
      }
    }
  }

  void add_stream(int fd, std::shared_ptr<EventHub::Subscription> subscription) {
    const std::uint64_t id = next_id_++;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = id;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) return close_socket(fd);
    Stream& stream = streams_[id];
    stream.fd = fd;
    stream.subscription = std::move(subscription);
    stream.keep_alive = Clock::now() + limits_.event_keep_alive;
    pump(streams_.find(id));
  }

  void on_stream(StreamEntry entry, std::uint32_t events) {
    if ((events & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0) {
      // A client sends nothing on a stream but its end; anything else is dropped.
      const ssize_t got = ::recv(entry->second.fd, scratch_.data(), scratch_.size(), 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return end_stream(entry);
      }
    }
    if ((events & EPOLLOUT) != 0) pump(entry);
  }

  void pump_streams() {
    for (auto entry = streams_.begin(); entry != streams_.end();) pump(entry++);
  }

  // Sends what the socket takes and, once all of it is out, the hub's next frames; a slow
  // client's frames wait in the hub, whose bounded queue drops the stream when it overflows.
  void pump(StreamEntry entry) {
    Stream& stream = entry->second;
    if (stream.subscription->ended()) return end_stream(entry);
    for (;;) {
      if (stream.out.empty()) {
        const std::optional<std::string> frames = stream.subscription->take();
        if (!frames) return end_stream(entry);
        if (frames->empty()) break;
        stream.out = chunk(*frames);
      }
      const ssize_t sent =
          ::send(stream.fd, stream.out.data(), stream.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
        return end_stream(entry);
      }
      stream.out.erase(0, static_cast<std::size_t>(sent));
      stream.keep_alive = Clock::now() + limits_.event_keep_alive;
      if (!stream.out.empty()) break;
    }
    const bool want_out = !stream.out.empty();
    if (want_out != stream.watching_out) {
      epoll_event event{};
      event.events = EPOLLIN | (want_out ? EPOLLOUT : 0u);
      event.data.u64 = entry->first;
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, stream.fd, &event);
      stream.watching_out = want_out;
    }
  }

  // A quiet stream gets a comment; one whose client took nothing for as long ends.
  void keep_streams_alive(Clock::time_point now) {
    for (auto entry = streams_.begin(); entry != streams_.end();) {
      const StreamEntry current = entry++;
      Stream& stream = current->second;
      if (stream.keep_alive > now) continue;
      if (!stream.out.empty()) {
        end_stream(current);
        continue;
      }
      stream.out = chunk(kKeepAliveFrame);
      pump(current);
    }
  }

  void end_stream(StreamEntry entry) {
    close_socket(entry->second.fd);  // also leaves the epoll set
    streams_.erase(entry);
  }

  // Answers from here, without the library: the head was never parsed.
  void refuse(Entry entry, int status, std::string_view reason, std::string_view text) {
    Waiting& waiting = entry->second;
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                         "\r\nConnection: close\r\nContent-Type: " + kText +
                         "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n";
    answer += text;
    [[maybe_unused]] const ssize_t sent = ::send(waiting.connection.fd, answer.data(),
                                                 answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(waiting.connection.fd, SHUT_WR);
    if (!waiting.connection.trusted) untrusted_bytes_ -= waiting.connection.unread.size();
    waiting.connection.unread = std::string();
    waiting.draining = true;
    const Clock::time_point now = Clock::now();
    waiting.drain_end = now + kDrainTime;
    reschedule(entry, now + kDrainQuiet);
  }

  void expire(Clock::time_point now) {
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      const Entry entry = waiting_.find(deadlines_.begin()->second);
      const Waiting& waiting = entry->second;
      if (waiting.draining || waiting.connection.unread.empty()) {
        drop(entry);
      } else {
        refuse(entry, 408, "Request Timeout", "The request did not arrive in time.");
      }
    }
    if (accept_paused_ && now >= accept_resume_) resume_accepting();
    keep_streams_alive(now);
  }

  void bound_waiting() {
    while (untrusted_ > limits_.max_waiting || untrusted_bytes_ > kMaxWaitingBytes) {
      if (!drop_oldest(false)) return;
    }
  }

  // Closes the longest-waiting connection without the token; with `any`, one with the token
  // when there is none without.
  bool drop_oldest(bool any) {
    for (Entry entry = waiting_.begin(); entry != waiting_.end(); ++entry) {
      if (!entry->second.connection.trusted) {
        drop(entry);
        return true;
      }
    }
    if (!any || waiting_.empty()) return false;
    drop(waiting_.begin());
    return true;
  }

  void reschedule(Entry entry, Clock::time_point deadline) {
    deadlines_.erase({entry->second.deadline, entry->first});
    entry->second.deadline = deadline;
    deadlines_.emplace(deadline, entry->first);
  }

  Connection forget(Entry entry) {
    Waiting& waiting = entry->second;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, waiting.connection.fd, nullptr);
    deadlines_.erase({waiting.deadline, entry->first});
    if (!waiting.connection.trusted) {
      --untrusted_;
      untrusted_bytes_ -= waiting.connection.unread.size();
    }
    Connection connection = std::move(waiting.connection);
    waiting_.erase(entry);
    return connection;
  }

  void drop(Entry entry) { close_socket(forget(entry).fd); }

  HttpServer& http_;
  EventHub& hub_;
  const int stop_fd_;
  const Limits limits_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  // In arrival order: the first is the oldest.
  std::map<std::uint64_t, Waiting> waiting_;
  std::set<std::pair<Clock::time_point, std::uint64_t>> deadlines_;
  std::map<std::uint64_t, Stream> streams_;
  std::uint64_t next_id_ = kWakeKey + 1;
  std::size_t untrusted_ = 0;
  std::size_t untrusted_bytes_ = 0;
  bool accept_paused_ = false;
  Clock::time_point accept_resume_;
  std::array<char, 16384> scratch_{};
  std::mutex inbox_mutex_;
  std::vector<Returned> inbox_;
  bool closed_ = false;
  WorkerPool pool_{kThreadName, {}};
};

bool may_carry_body(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  const std::string length = req.get_header_value("Content-Length");
  return !length.empty() && length != "0";
}

bool under(const std::string& path, std::string_view channel) {
  return path.starts_with(channel) &&
         (path.size() == channel.size() || path[channel.size()] == '/');
}

// Whether one of our handlers reads this request's body: a command, or a platform request
// that may carry one.
bool takes_body(const httplib::Request& req) {
  if (req.path.starts_with("/ipc/")) return req.method == "POST";
  if (under(req.path, "/platform")) {
    return req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
           req.method == "DELETE";
  }
  return false;
}

// Methods whose body the library reads before it looks for a handler.
bool library_reads_body(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" ||
         method == "PRI";
}

void close_after(httplib::Response& res) {
  t_close_after_request = true;
  if (!res.has_header("Connection")) res.set_header("Connection", "close");
}

void answer_text(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text), kText);
}

// Moves the body: a snapshot answer runs to megabytes.
void answer(httplib::Response& res, Reply reply) {
  res.status = reply.status;
  res.set_header("Content-Type", reply.content_type.empty() ? kText : reply.content_type);
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  res.body = std::move(reply.body);
}

const char* status_text(int status) {
  switch (status) {
    case 400: return "Bad request.";
    case 403: return "Forbidden.";
    case 404: return "Not found.";
    case 405: return "Method not allowed.";
    case 408: return "The request did not arrive in time.";
    case 413: return "The request body is larger than 16 MiB.";
    case 414: return "The request address is too long.";
    case 415: return "The request body's encoding is not supported.";
    case 431: return "The request headers are too large.";
    default: return status >= 500 ? "The server failed." : "The request failed.";
  }
}

// The body through the library's reader, which takes off chunks and content coding; every
// byte it hands on counts toward the limit. Nothing when refused, with the answer in `res`.
std::optional<std::string> read_body(const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& read) {
  std::string body;
  // Room for all of it at once, so growing never holds two copies; it is only reserved, the
  // pages come as the bytes do. A stated length was checked against the limit already; chunks
  // and a coded body may come up to it.
  std::uint64_t room = kMaxBodyBytes;
  if (!req.has_header("Transfer-Encoding") && !req.has_header("Content-Encoding")) {
    const std::string length = req.get_header_value("Content-Length");
    std::from_chars(length.data(), length.data() + length.size(), room);
  }
  body.reserve(std::min(room, kMaxBodyBytes));
  bool too_large = false;
  const bool whole = read([&](const char* data, std::size_t size) {
    if (size > kMaxBodyBytes - body.size()) {
      too_large = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  if (whole && !too_large) {
    t_body_read = true;
    return body;
  }
  const int status = too_large ? 413 : res.status >= 400 ? res.status : 400;
  answer_text(res, status, status_text(status));
  close_after(res);
  return std::nullopt;
}

}  // namespace

struct Server::Impl {
  explicit Impl(Options given)
      : options(std::move(given)), hub(EventHub::kQueueLimit, options.max_event_streams) {}

  Options options;
  IpcHandler ipc;
  PlatformHandler platform;
  EventHub hub;
  int stop_fd = -1;
  std::unique_ptr<HttpServer> http;
  std::unique_ptr<Reception> reception;
  std::uint16_t port = 0;
  std::thread listener;
  bool stopped = false;

  ~Impl() {
    reception.reset();
    if (stop_fd >= 0) ::close(stop_fd);
  }

  // Refuses the request in `res` when it may not go on; true when refused.
  bool refuse(const httplib::Request& req, httplib::Response& res) const {
    std::string values[5];
    RequestHead head;
    head.path = req.path;
    const char* names[5] = {"Host", "Origin", "X-Orvane-Token", "Content-Length",
                            "Transfer-Encoding"};
    std::optional<std::string_view>* fields[5] = {&head.host, &head.origin, &head.token,
                                                  &head.content_length, &head.transfer_encoding};
    for (int i = 0; i < 5; ++i) {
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
    if (may_carry_body(req)) close_after(res);
    return true;
  }

  void route() {
    using httplib::Request;
    using httplib::Response;
    using Handled = httplib::Server::HandlerResponse;
    HttpServer& s = *http;

    s.set_pre_routing_handler([this](const Request& req, Response& res) {
      if (refuse(req, res)) return Handled::Handled;
      if (needs_token(req.path)) t_token_shown = true;
      const bool ipc_path = req.path == "/ipc" || req.path.starts_with("/ipc/");
      if ((ipc_path && req.method != "POST") ||
          (req.path == "/events" && req.method != "GET" && req.method != "HEAD")) {
        answer_text(res, 405, "Method not allowed.");
        res.set_header("Allow", ipc_path ? "POST" : "GET, HEAD");
        if (may_carry_body(req)) close_after(res);
        return Handled::Handled;
      }
      // A body no handler takes is never read: the library would read it whole, however
      // large, only to find no handler.
      if (may_carry_body(req) && !takes_body(req)) {
        close_after(res);
        if (library_reads_body(req.method)) {
          answer_text(res, 404, "Not found.");
          return Handled::Handled;
        }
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
      // A request we could not read, or whose body was left unread, leaves the stream at an
      // unknown place: answer, then close.
      if (res.status == 400 || res.status == 408 || res.status == 414 || res.status == 431 ||
          (may_carry_body(req) && !t_body_read)) {
        close_after(res);
      }
      // Handled, so the library frames the body with its length.
      return Handled::Handled;
    }));

    // [\s\S]: a decoded path may hold a line feed, which `.` would not match.
    s.Post(R"(/ipc/[\s\S]*)", [this](const Request& req, Response& res,
                                     const httplib::ContentReader& read) {
      if (!ipc) return answer_text(res, 404, "Not found.");
      std::optional<std::string> body = read_body(req, res, read);
      if (!body) return;
      IpcRequest request{req.path.substr(5),
                         body->empty() ? std::string("{}") : std::move(*body), std::nullopt};
      // Sent twice, it names no version the shell could trust.
      const std::string base_header(kSnapshotBaseHeader);
      if (const std::size_t count = req.get_header_value_count(base_header); count > 0) {
        request.snapshot_base = count == 1 ? req.get_header_value(base_header) : std::string();
      }
      try {
        answer(res, ipc(request));
      } catch (...) {
        answer_text(res, 500, "The command failed unexpectedly.");
      }
    });

    s.Get("/events", [this](const Request& req, Response& res) {
      res.set_header("Cache-Control", "no-cache");
      if (req.method == "HEAD") return res.set_content("", "text/event-stream");
      std::shared_ptr<EventHub::Subscription> stream = hub.subscribe();
      // The library calls this once the head is out. Declining to write ends the library's
      // part without closing: the reception writes the stream from here on.
      res.set_chunked_content_provider("text/event-stream",
                                       [stream](std::size_t, httplib::DataSink&) {
                                         t_event_stream = stream;
                                         return false;
                                       });
    });

    const auto platform_reply = [this](const Request& req, Response& res,
                                       const std::string& body) {
      if (!platform) return answer_text(res, 404, "Not found.");
      try {
        answer(res, platform(req.method, req.path, body));
      } catch (...) {
        answer_text(res, 500, "The platform request failed unexpectedly.");
      }
    };
    const auto platform_route = [platform_reply](const Request& req, Response& res) {
      platform_reply(req, res, req.body);
    };
    const auto platform_body_route = [this, platform_reply](const Request& req, Response& res,
                                                            const httplib::ContentReader& read) {
      if (!platform) return answer_text(res, 404, "Not found.");
      const std::optional<std::string> body = read_body(req, res, read);
      if (body) platform_reply(req, res, *body);
    };
    const std::string platform_paths = R"(/platform(/[\s\S]*)?)";
    s.Get(platform_paths, platform_route);
    s.Post(platform_paths, platform_body_route);
    s.Put(platform_paths, platform_body_route);
    s.Patch(platform_paths, platform_body_route);
    s.Delete(platform_paths, platform_body_route);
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
  raise_descriptor_limit();
  auto impl = std::make_unique<Impl>(std::move(options));
  impl->ipc = std::move(ipc);
  impl->platform = std::move(platform);
  impl->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stop_fd < 0) return std::unexpected(system_reason(errno));
  impl->http = std::make_unique<HttpServer>();
  HttpServer& http = *impl->http;
  // Not SO_REUSEPORT (the library's default): a second Orvane on the same port must fail.
  http.set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Only for the Keep-Alive answer header: the reception keeps the time.
  const auto head_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(impl->options.head_time).count();
  http.set_keep_alive_max_count(kKeepAliveRequests);
  http.set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(head_seconds)));
  http.set_payload_max_length(kMaxBodyBytes);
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
  impl->reception = std::make_unique<Reception>(
      http, impl->hub, impl->stop_fd,
      Reception::Limits{.head_time = impl->options.head_time,
                        .max_waiting = impl->options.max_waiting,
                        .event_keep_alive = impl->options.event_keep_alive});
  if (auto opened = impl->reception->open(); !opened) {
    http.close_listener();
    return std::unexpected(opened.error());
  }
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::uint16_t Server::port() const { return impl_->port; }

EventHub& Server::events() { return impl_->hub; }

void Server::start() {
  if (impl_->stopped || impl_->listener.joinable()) return;
  impl_->listener = std::thread([reception = impl_->reception.get()] {
    pthread_setname_np(pthread_self(), kThreadName);
    reception->run();
  });
}

void Server::stop() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  impl_->hub.close();
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(impl_->stop_fd, &one, sizeof one);
  // A running reception closes the listener and every connection itself.
  if (impl_->listener.joinable()) {
    impl_->listener.join();
  } else {
    impl_->http->close_listener();
  }
}

}  // namespace orvane::bridge
