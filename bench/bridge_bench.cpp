// What the page pays for a snapshot over the loopback bridge, against the store alone.
//
//   bridge_bench --port P --token T [--pid PID] [--rounds N] [--warmup N] [--mutations N]
//                [--changes N] [--ticks N] FOLDER
//
// A running `orvane --headless` serves FOLDER as its private data folder on 127.0.0.1:P.
// This program opens its own Store on the same folder and, round by round (interleaved, so
// that drift hits every measure alike), times:
//   - Store::snapshot in process, then the compact JSON of that snapshot, then freeing it;
//   - store::get_snapshot in process (all three in one call);
//   - POST /ipc/get_snapshot over one kept-alive connection: send to first answer byte, and
//     first byte to the last byte of the body.
// Then, with --mutations N (default 30), the `mutate` command over the same connection:
// ticking and unticking one main task on today, answer read in full, each call paced so the
// shell's refresh after the write is over before the next; against the I/O floor of a tick
// (bench_support.hpp) on a copy of the folder plus one tokenizer pass over its data files
// (goal: at most 2x, since every answer carries the whole snapshot).
// Then snapshot versions, as the page asks (naming the version it holds): get_snapshot of an
// unchanged snapshot, --rounds times (goal: at most 1.2x Store::snapshot), and after another
// client's tick, --changes times (default 20; goal: at most 1.5x); the bytes on the wire of
// --ticks page ticks (default 10), each the mutate answer and two reloads (goal: under 1 % of
// the full snapshot); and what a version holds in memory.
// The in-process work runs on a thread of its own, as the shell's does. With --pid, the
// server's CPU time over the bridge rounds, split by thread name (the server is idle while
// this program works in process). Prints one JSON line and one human line on stdout per part;
// progress and failures go to stderr.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "bridge/snapshot_delta.hpp"
#include "contracts/io.hpp"
#include "json/writer.hpp"
#include "platform/linux/posix_env.hpp"
#include "store/commands.hpp"
#include "store/store.hpp"
#include "time/local_time.hpp"

namespace {

using namespace orvane;
using bench::Steady;

long thread_minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

using bench::fail;
using bench::median;
using bench::percentile;

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

double ms_between(Steady::time_point from, Steady::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// ---- The client: one kept-alive connection, raw sockets --------------------------------------

struct Answer {
  int status = 0;
  std::size_t length = 0;  // body bytes, in Client::body()
  double first_byte_ms = 0;
  double total_ms = 0;
  std::size_t wire_bytes = 0;  // the request and the whole answer, heads included
  std::string version;         // X-Orvane-Snapshot
  std::string delta;           // X-Orvane-Delta
};

class Client {
 public:
  Client(std::uint16_t port, std::string token) : port_(port), token_(std::move(token)) {
    connect_now();
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Answer get_snapshot() { return post("get_snapshot", "{}"); }

  // POST /ipc/COMMAND with `body`, naming the snapshot `base` when given (an id or "none");
  // the answer is read in full.
  Answer post(std::string_view command, std::string_view body,
              std::optional<std::string_view> base = std::nullopt) {
    request_ = "POST /ipc/" + std::string(command) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
               std::to_string(port_) + "\r\nX-Orvane-Token: " + token_ +
               "\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
    if (base) request_ += "X-Orvane-Snapshot-Base: " + std::string(*base) + "\r\n";
    request_ += "\r\n";
    request_ += body;
    Answer out;
    const auto start = Steady::now();
    send_all(request_);
    head_.clear();
    std::size_t head_end = std::string::npos;
    bool first = true;
    char chunk[16384];
    while (head_end == std::string::npos) {
      const ssize_t n = receive(chunk, sizeof chunk);
      if (first) {
        out.first_byte_ms = ms_between(start, Steady::now());
        first = false;
      }
      head_.append(chunk, static_cast<std::size_t>(n));
      head_end = head_.find("\r\n\r\n");
    }
    const std::string_view head(head_.data(), head_end + 2);
    if (!head.starts_with("HTTP/1.1 ") || head.size() < 12) fail("not an HTTP/1.1 answer");
    out.status = std::atoi(head_.c_str() + 9);
    const std::optional<std::string> length = header(head, "content-length");
    if (!length) fail("the answer has no Content-Length");
    out.length = std::strtoull(length->c_str(), nullptr, 10);
    if (const auto connection = header(head, "connection"); connection && *connection == "close") {
      fail("the server closed the kept-alive connection");
    }
    out.version = header(head, "x-orvane-snapshot").value_or("");
    out.delta = header(head, "x-orvane-delta").value_or("");
    out.wire_bytes = request_.size() + head_end + 4 + out.length;
    if (body_.size() < out.length) body_.resize(out.length);
    std::size_t got = std::min(out.length, head_.size() - (head_end + 4));
    std::memcpy(body_.data(), head_.data() + head_end + 4, got);
    if (head_.size() - (head_end + 4) > out.length) fail("bytes after the answer");
    while (got < out.length) {
      got += static_cast<std::size_t>(receive(body_.data() + got, out.length - got));
    }
    out.total_ms = ms_between(start, Steady::now());
    return out;
  }

  std::string_view body(const Answer& answer) const { return {body_.data(), answer.length}; }

 private:
  void connect_now() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) fail(errno_text("cannot open a socket"));
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      fail(errno_text("cannot connect to 127.0.0.1:" + std::to_string(port_)));
    }
  }

  void send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(errno_text("cannot send"));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  ssize_t receive(char* into, std::size_t size) {
    for (;;) {
      const ssize_t n = ::recv(fd_, into, size, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(errno_text("cannot receive"));
      if (n == 0) fail("the server closed the connection");
      return n;
    }
  }

  // The value of a header in `head` (status line and header lines, CRLF after each).
  static std::optional<std::string> header(std::string_view head, std::string_view lower_name) {
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
      const std::size_t end = head.find("\r\n", at + 2);
      const std::string_view line = head.substr(at + 2, end - (at + 2));
      const std::size_t colon = line.find(':');
      if (colon == lower_name.size() &&
          std::equal(lower_name.begin(), lower_name.end(), line.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
          })) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
          value.remove_prefix(1);
        return std::string(value);
      }
      at = end;
    }
    return std::nullopt;
  }

  std::uint16_t port_;
  std::string token_;
  std::string request_;
  int fd_ = -1;
  std::string head_;
  std::string body_;
};

// ---- The server's CPU time by thread --------------------------------------------------------

struct ThreadTicks {
  std::string name;
  long long ticks = 0;  // utime + stime
  long long minor_faults = 0;
};

// The name, utime + stime and minor faults of a stat line.
std::optional<ThreadTicks> read_stat(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0, minor_faults = 0;
  // Field 3 (state) is the first after the name; minflt is field 10, utime and stime 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 10) minor_faults = std::atoll(field.c_str());
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return ThreadTicks{line.substr(open + 1, close - open - 1), utime + stime, minor_faults};
}

struct ServerTicks {
  long long process = 0;
  long long minor_faults = 0;
  std::map<long, ThreadTicks> threads;
};

ServerTicks server_ticks(long pid) {
  ServerTicks out;
  const std::string base = "/proc/" + std::to_string(pid);
  if (auto all = read_stat(base + "/stat")) {
    out.process = all->ticks;
    out.minor_faults = all->minor_faults;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir((base + "/task").c_str()), ::closedir);
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    if (auto one = read_stat(base + "/task/" + entry->d_name + "/stat")) {
      out.threads[std::atol(entry->d_name)] = *one;
    }
  }
  return out;
}

// Ticks spent between two readings by thread name; threads that came or went in between are
// counted as "(other)".
std::map<std::string, long long> ticks_by_name(const ServerTicks& before,
                                               const ServerTicks& after) {
  std::map<std::string, long long> out;
  long long named = 0;
  for (const auto& [tid, thread] : after.threads) {
    const auto it = before.threads.find(tid);
    if (it == before.threads.end() || it->second.name != thread.name) continue;
    out[thread.name] += thread.ticks - it->second.ticks;
    named += thread.ticks - it->second.ticks;
  }
  out["(other)"] = (after.process - before.process) - named;
  return out;
}

// ---- Main -----------------------------------------------------------------------------------

struct Options {
  std::string folder;
  std::uint16_t port = 0;
  std::string token;
  long pid = 0;
  int rounds = 50;
  int warmup = 5;
  int mutations = 30;
  int changes = 20;
  int ticks = 10;
};

Options parse_options(int argc, char** argv) {
  Options options;
  const char* usage =
      "usage: bridge_bench --port P --token T [--pid PID] [--rounds N] [--warmup N] "
      "[--mutations N] [--changes N] [--ticks N] FOLDER";
  auto value = [&](int& i) -> long {
    if (i + 1 >= argc) fail(std::string(argv[i]) + " needs a number");
    char* end = nullptr;
    const long n = std::strtol(argv[++i], &end, 10);
    if (*end != '\0' || n < 0) fail(std::string(argv[i - 1]) + " needs a number");
    return n;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port") {
      const long port = value(i);
      if (port < 1 || port > 65535) fail("--port takes 1 to 65535");
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--token") {
      if (i + 1 >= argc) fail("--token needs a value");
      options.token = argv[++i];
    } else if (arg == "--pid") {
      options.pid = value(i);
    } else if (arg == "--rounds") {
      options.rounds = static_cast<int>(std::max(1L, value(i)));
    } else if (arg == "--warmup") {
      options.warmup = static_cast<int>(value(i));
    } else if (arg == "--mutations") {
      options.mutations = static_cast<int>(value(i));
    } else if (arg == "--changes") {
      options.changes = static_cast<int>(value(i));
    } else if (arg == "--ticks") {
      options.ticks = static_cast<int>(value(i));
    } else if (!arg.starts_with("--") && options.folder.empty()) {
      options.folder = arg;
    } else {
      fail(usage);
    }
  }
  if (options.folder.empty() || options.port == 0 || options.token.empty()) fail(usage);
  char resolved[PATH_MAX];
  if (::realpath(options.folder.c_str(), resolved) == nullptr) {
    fail(errno_text("cannot resolve " + options.folder));
  }
  options.folder = resolved;
  return options;
}

// The main list's plain task and whether ticking it today sets it done.
struct Tick {
  std::string task;
  std::string today;
  bool done = true;

  explicit Tick(store::Store& store)
      : today(bench::today_local(platform::SystemClock().now_ms())) {
    auto snap = store.snapshot();
    if (!snap) fail("snapshot failed: " + snap.error());
    task = bench::plain_main_task(*snap);
    const contracts::DailyLog& log = snap->daily_log;
    const auto day = log.find(today);
    done = day == log.end() ||
           std::find(day->second.begin(), day->second.end(), task) == day->second.end();
  }

  // The next operation's body; each one undoes the last.
  std::string next() {
    std::string body = R"({"operation":{"kind":"set_task","date":")" + today + R"(","task":)";
    json::append_escaped(body, task);  // quotes included
    body += std::string(R"(,"done":)") + (done ? "true" : "false") + "}}";
    done = !done;
    return body;
  }
};

// The mutate command over the bridge against the floor of a tick plus one tokenizer pass, on
// the folder the server keeps writing.
void measure_mutations(const Options& options, store::Store& store, Client& client) {
  Tick tick(store);
  std::string main_log;
  {
    auto snap = store.snapshot();
    if (!snap) fail("snapshot failed: " + snap.error());
    main_log = store::daily_log_name(snap->settings.habits.log_id);
  }
  bench::Floor io(options.folder, main_log);
  const bench::ScanPass scan_pass(options.folder);

  std::vector<double> mutate_ms, floor_ms, scan_ms;
  std::size_t answer_bytes = 0;
  std::fprintf(stderr, "bridge_bench: %d mutations of \"%s\" on %s over the bridge\n",
               options.mutations, tick.task.c_str(), tick.today.c_str());
  for (int i = 0; i < options.mutations; ++i) {
    const Answer answer = client.post("mutate", tick.next());
    if (answer.status != 200) {
      fail("mutate answered " + std::to_string(answer.status) + ": " +
           std::string(client.body(answer).substr(0, 300)));
    }
    mutate_ms.push_back(answer.total_ms);
    answer_bytes = answer.length;
    // The shell refreshes its status item from the store after a write; that is not the
    // command's time, so the next call waits for it to be over.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    auto start = Steady::now();
    (void)io.round();
    floor_ms.push_back(bench::ms_since(start));
    scan_ms.push_back(scan_pass.run());
  }

  const double mutate = median(mutate_ms);
  const double io_floor = median(floor_ms);
  const double scan = median(scan_ms);
  const double ratio = mutate / (io_floor + scan);
  std::printf(
      "{\"bench\":\"bridge_mutate\",\"tz\":\"UTC\",\"mutations\":%d,\"answer_bytes\":%zu,"
      "\"mutate_ms_median\":%.3f,\"mutate_ms_p90\":%.3f,\"floor_ms_median\":%.3f,"
      "\"scan_ms_median\":%.3f,\"scan_bytes\":%zu,\"ratio\":%.2f,\"ratio_goal\":2.0,"
      "\"ratio_met\":%s}\n",
      options.mutations, answer_bytes, mutate, percentile(mutate_ms, 90), io_floor, scan,
      scan_pass.bytes(), ratio, ratio <= 2.0 ? "true" : "false");
  std::printf(
      "bridge mutate: median %.1f ms, p90 %.1f ms (answer %.2f MB) vs I/O floor %.1f ms + "
      "tokenizer pass %.1f ms = %.2fx (goal <= 2x, %s)\n",
      mutate, percentile(mutate_ms, 90), static_cast<double>(answer_bytes) / 1e6, io_floor, scan,
      ratio, ratio <= 2.0 ? "met" : "missed");
}

// Snapshot versions, as the page asks: get_snapshot naming the version it holds, with the
// snapshot unchanged and after another client's tick, against Store::snapshot in process in
// the same rounds; then the bytes a tick moves (the mutate answer and the two reloads its
// announcements bring) against the full snapshot; and what a version holds in memory.
void measure_versions(const Options& options, store::Store& store, Client& client,
                      double encode_ms) {
  const auto store_snapshot_ms = [&] {
    const auto start = Steady::now();
    auto snap = store.snapshot();
    const double ms = ms_between(start, Steady::now());
    if (!snap) fail("snapshot failed: " + snap.error());
    return ms;
  };
  const auto ask = [&](Client& who, std::string_view command, std::string_view body,
                       std::string_view base) {
    const Answer answer = who.post(command, body, base);
    if (answer.status != 200 || answer.version.empty()) {
      fail(std::string(command) + " with a base answered " + std::to_string(answer.status) +
           (answer.version.empty() ? " without a version" : "") + ": " +
           std::string(who.body(answer).substr(0, 300)));
    }
    return answer;
  };

  Answer first = ask(client, "get_snapshot", "{}", "none");
  const std::size_t full_bytes = first.length;
  std::string held = first.version;
  std::fprintf(stderr, "bridge_bench: %d rounds unchanged, %d after a change, %d ticks, with "
               "versions\n", options.rounds, options.changes, options.ticks);

  std::vector<double> unchanged_ms, unchanged_snapshot_ms;
  for (int i = 0; i < options.rounds; ++i) {
    unchanged_snapshot_ms.push_back(store_snapshot_ms());
    const Answer answer = ask(client, "get_snapshot", "{}", held);
    if (answer.delta != "root" || client.body(answer) != "{}" || answer.version != held) {
      fail("an unchanged snapshot was answered with " + std::to_string(answer.length) +
           " bytes, delta \"" + answer.delta + "\"");
    }
    unchanged_ms.push_back(answer.total_ms);
  }

  // Another client ticks; the page's next get_snapshot has its snapshot changed.
  Client other(options.port, options.token);
  Tick tick(store);
  std::vector<double> changed_ms, changed_snapshot_ms;
  std::size_t changed_bytes = 0;
  for (int i = 0; i < options.changes; ++i) {
    const Answer wrote = other.post("mutate", tick.next());
    if (wrote.status != 200) fail("mutate answered " + std::to_string(wrote.status));
    // The shell's refresh after the write is over before anything is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)store_snapshot_ms();  // reads the changed file; the next one is the steady cost
    changed_snapshot_ms.push_back(store_snapshot_ms());
    const Answer answer = ask(client, "get_snapshot", "{}", held);
    if (answer.delta != "root" || answer.version == held) {
      fail("a changed snapshot was answered without a patch (delta \"" + answer.delta + "\")");
    }
    changed_ms.push_back(answer.total_ms);
    changed_bytes = answer.length;
    held = answer.version;
  }

  // The page's tick: the mutate naming its version, then two reloads.
  std::vector<double> tick_wire, tick_body, tick_mutate_ms, tick_reload_ms;
  for (int i = 0; i < options.ticks; ++i) {
    const Answer wrote = ask(client, "mutate", tick.next(), held);
    if (wrote.delta != "snapshot") fail("a tick was answered without a patch");
    held = wrote.version;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Answer reload1 = ask(client, "get_snapshot", "{}", held);
    held = reload1.version;
    const Answer reload2 = ask(client, "get_snapshot", "{}", held);
    held = reload2.version;
    tick_mutate_ms.push_back(wrote.total_ms);
    tick_reload_ms.push_back(reload1.total_ms);
    tick_reload_ms.push_back(reload2.total_ms);
    tick_wire.push_back(static_cast<double>(wrote.wire_bytes + reload1.wire_bytes +
                                            reload2.wire_bytes));
    tick_body.push_back(static_cast<double>(wrote.length + reload1.length + reload2.length));
  }

  // What a version holds: the tree of the full snapshot, and what one tick's version adds.
  std::size_t version_bytes = 0;
  std::size_t tick_version_bytes = 0;
  {
    const Answer before = client.post("get_snapshot", "{}");
    const std::string text_before(client.body(before));
    (void)other.post("mutate", tick.next());
    const Answer after = client.post("get_snapshot", "{}");
    const auto tree_before = bridge::delta::scan(text_before, nullptr);
    const auto tree_after =
        bridge::delta::scan(client.body(after), tree_before ? tree_before->tree : nullptr);
    if (!tree_before || !tree_after) fail("the snapshot could not be read for its tree");
    const bridge::delta::Node* one[] = {tree_before->tree.get()};
    const bridge::delta::Node* two[] = {tree_before->tree.get(), tree_after->tree.get()};
    version_bytes = bridge::delta::tree_bytes(one);
    tick_version_bytes = bridge::delta::tree_bytes(two) - version_bytes;
    (void)other.post("mutate", tick.next());
  }

  const double snap = median(unchanged_snapshot_ms);
  const double unchanged = median(unchanged_ms);
  const double changed_snap = median(changed_snapshot_ms);
  const double changed = median(changed_ms);
  const double ratio_unchanged = unchanged / snap;
  const double ratio_changed = changed / changed_snap;
  const double wire = median(tick_wire);
  const double wire_share = wire / static_cast<double>(full_bytes) * 100.0;
  std::printf(
      "{\"bench\":\"bridge_versions\",\"tz\":\"UTC\",\"rounds\":%d,\"changes\":%d,\"ticks\":%d,"
      "\"full_bytes\":%zu,\"snapshot_ms_median\":%.3f,\"unchanged_ms_median\":%.3f,"
      "\"unchanged_ms_p90\":%.3f,\"unchanged_ratio\":%.2f,\"unchanged_ratio_goal\":1.2,"
      "\"unchanged_ratio_met\":%s,\"changed_snapshot_ms_median\":%.3f,"
      "\"changed_ms_median\":%.3f,\"changed_ms_p90\":%.3f,\"changed_patch_bytes\":%zu,"
      "\"changed_ratio\":%.2f,\"changed_ratio_goal\":1.5,\"changed_ratio_met\":%s,"
      "\"encode_ms_median\":%.3f,\"tick_wire_bytes_median\":%.0f,"
      "\"tick_body_bytes_median\":%.0f,\"tick_wire_percent\":%.4f,"
      "\"tick_wire_percent_goal\":1.0,\"tick_wire_met\":%s,\"tick_mutate_ms_median\":%.3f,"
      "\"tick_reload_ms_median\":%.3f,\"version_bytes\":%zu,\"tick_version_bytes\":%zu}\n",
      options.rounds, options.changes, options.ticks, full_bytes, snap, unchanged,
      percentile(unchanged_ms, 90), ratio_unchanged, ratio_unchanged <= 1.2 ? "true" : "false",
      changed_snap, changed, percentile(changed_ms, 90), changed_bytes, ratio_changed,
      ratio_changed <= 1.5 ? "true" : "false", encode_ms, wire, median(tick_body), wire_share,
      wire_share < 1.0 ? "true" : "false", median(tick_mutate_ms), median(tick_reload_ms),
      version_bytes, tick_version_bytes);
  std::printf(
      "bridge versions: get_snapshot unchanged median %.1f ms, p90 %.1f ms vs Store::snapshot "
      "%.1f ms = %.2fx (goal <= 1.2x, %s) | after another client's tick %.1f ms, p90 %.1f ms "
      "(patch %zu bytes) vs Store::snapshot %.1f ms = %.2fx (goal <= 1.5x, %s; writing the "
      "changed snapshot's text alone takes %.1f ms) | a tick on the wire (mutate and two "
      "reloads) %.0f bytes, bodies %.0f, = %.4f %% of the full snapshot's %.2f MB (goal < 1 %%, "
      "%s); its mutate %.1f ms, a reload %.1f ms | a version holds %.2f MB, a tick's version "
      "%.1f KB more\n",
      unchanged, percentile(unchanged_ms, 90), snap, ratio_unchanged,
      ratio_unchanged <= 1.2 ? "met" : "missed", changed, percentile(changed_ms, 90),
      changed_bytes, changed_snap, ratio_changed, ratio_changed <= 1.5 ? "met" : "missed",
      encode_ms, wire, median(tick_body), wire_share, static_cast<double>(full_bytes) / 1e6,
      wire_share < 1.0 ? "met" : "missed", median(tick_mutate_ms), median(tick_reload_ms),
      static_cast<double>(version_bytes) / 1e6,
      static_cast<double>(tick_version_bytes) / 1e3);
  std::fflush(stdout);
}

void measure(const Options& options) {
  platform::PosixEnv posix;
  auto opened = store::Store::open(options.folder, std::nullopt, posix.env());
  if (!opened) fail("cannot open the store: " + opened.error());
  store::Store& store = **opened;
  Client client(options.port, options.token);

  auto snapshot = [&] {
    auto snap = store.snapshot();
    if (!snap) fail("snapshot failed: " + snap.error());
    if (!snap->issues.empty()) fail("the snapshot has issues");
    return std::move(*snap);
  };
  auto encoded = [&] {
    auto text = store::get_snapshot(store);
    if (!text) fail("get_snapshot failed: " + text.error());
    return std::move(*text);
  };
  auto over_bridge = [&] {
    const Answer answer = client.get_snapshot();
    if (answer.status != 200) {
      fail("the bridge answered " + std::to_string(answer.status) + ": " +
           std::string(client.body(answer).substr(0, 300)));
    }
    return answer;
  };

  std::fprintf(stderr, "bridge_bench: %d warm-up rounds, %d rounds\n", options.warmup,
               options.rounds);
  for (int i = 0; i < options.warmup; ++i) {
    (void)snapshot();
    (void)encoded();
    (void)over_bridge();
  }

  std::size_t answer_bytes = 0;
  bool same_bytes = false;
  {
    const std::string local = encoded();
    const Answer check = over_bridge();
    answer_bytes = check.length;
    same_bytes = client.body(check) == local;
  }

  std::vector<double> snapshot_ms, encode_ms, release_ms, get_snapshot_ms;
  std::vector<double> bridge_ms, first_byte_ms, body_ms;
  long local_faults = 0;
  const ServerTicks ticks_before = options.pid > 0 ? server_ticks(options.pid) : ServerTicks{};
  for (int i = 0; i < options.rounds; ++i) {
    // Each answer is freed before the next is made, as in the shell: a second buffer of this
    // size alive at once would be fresh memory, and its page faults would be timed as well.
    {
      const auto start = Steady::now();
      std::optional<contracts::Snapshot> snap_now = snapshot();
      const auto taken = Steady::now();
      const std::string text = contracts::write_compact(*snap_now);
      const auto written = Steady::now();
      snap_now.reset();
      snapshot_ms.push_back(ms_between(start, taken));
      encode_ms.push_back(ms_between(taken, written));
      release_ms.push_back(ms_between(written, Steady::now()));
    }
    std::size_t local_bytes = 0;
    {
      const long faults = thread_minor_faults();
      const auto start = Steady::now();
      const std::string text = encoded();
      get_snapshot_ms.push_back(ms_between(start, Steady::now()));
      local_faults += thread_minor_faults() - faults;
      local_bytes = text.size();
    }

    const Answer answer = over_bridge();
    if (answer.length != local_bytes) {
      std::fprintf(stderr, "bridge_bench: the bridge answered %zu bytes, in process %zu\n",
                   answer.length, local_bytes);
    }
    bridge_ms.push_back(answer.total_ms);
    first_byte_ms.push_back(answer.first_byte_ms);
    body_ms.push_back(answer.total_ms - answer.first_byte_ms);
  }
  const ServerTicks ticks_after = options.pid > 0 ? server_ticks(options.pid) : ServerTicks{};

  const double snap = median(snapshot_ms);
  const double get = median(get_snapshot_ms);
  const double encode = median(encode_ms);
  const double bridge = median(bridge_ms);
  const double first = median(first_byte_ms);
  const double body = median(body_ms);
  const double ratio = bridge / snap;
  const double ratio_get = bridge / get;
  const double tick_ms = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));

  std::string threads_json = "{";
  std::string threads_text;
  if (options.pid > 0) {
    for (const auto& [name, ticks] : ticks_by_name(ticks_before, ticks_after)) {
      const double per_round = static_cast<double>(ticks) * tick_ms / options.rounds;
      if (threads_json.size() > 1) threads_json += ',';
      char item[200];
      std::snprintf(item, sizeof item, "\"%s\":%.2f", name.c_str(), per_round);
      threads_json += item;
      if (ticks == 0) continue;
      std::snprintf(item, sizeof item, "%s%s %.1f", threads_text.empty() ? "" : ", ", name.c_str(),
                    per_round);
      threads_text += item;
    }
  }
  threads_json += "}";
  const double server_cpu = options.pid > 0
                                ? static_cast<double>(ticks_after.process - ticks_before.process) *
                                      tick_ms / options.rounds
                                : 0;
  const double server_faults =
      static_cast<double>(ticks_after.minor_faults - ticks_before.minor_faults) / options.rounds;
  const double in_process_faults = static_cast<double>(local_faults) / options.rounds;

  std::printf(
      "{\"bench\":\"bridge\",\"tz\":\"UTC\",\"rounds\":%d,\"warmup\":%d,\"answer_bytes\":%zu,"
      "\"answer_matches_in_process\":%s,"
      "\"snapshot_ms_median\":%.3f,\"snapshot_ms_p90\":%.3f,\"release_ms_median\":%.3f,"
      "\"get_snapshot_ms_median\":%.3f,\"get_snapshot_ms_p90\":%.3f,"
      "\"encode_ms_median\":%.3f,\"encode_ms_p90\":%.3f,"
      "\"bridge_ms_median\":%.3f,\"bridge_ms_p90\":%.3f,"
      "\"first_byte_ms_median\":%.3f,\"first_byte_ms_p90\":%.3f,"
      "\"body_ms_median\":%.3f,\"body_ms_p90\":%.3f,"
      "\"ratio\":%.2f,\"ratio_goal\":1.2,\"ratio_met\":%s,\"ratio_to_get_snapshot\":%.2f,"
      "\"get_snapshot_minor_faults_per_call\":%.0f,"
      "\"server_cpu_ms_per_round\":%.2f,\"server_cpu_ms_per_round_by_thread\":%s,"
      "\"server_minor_faults_per_round\":%.0f}\n",
      options.rounds, options.warmup, answer_bytes, same_bytes ? "true" : "false", snap,
      percentile(snapshot_ms, 90), median(release_ms), get, percentile(get_snapshot_ms, 90), encode,
      percentile(encode_ms, 90), bridge, percentile(bridge_ms, 90), first,
      percentile(first_byte_ms, 90), body, percentile(body_ms, 90), ratio,
      ratio <= 1.2 ? "true" : "false", ratio_get, in_process_faults, server_cpu,
      threads_json.c_str(), options.pid > 0 ? server_faults : 0.0);
  std::printf(
      "bridge: get_snapshot over the bridge median %.1f ms, p90 %.1f ms vs Store::snapshot %.1f "
      "ms, p90 %.1f ms = %.2fx (goal <= 1.2x, %s) | in process: snapshot %.1f + encoding %.1f + "
      "freeing %.1f ms; get_snapshot %.1f ms, p90 %.1f ms (bridge / get_snapshot %.2fx) | "
      "bridge: first byte %.1f ms + body %.1f ms | answer %.2f MB%s",
      bridge, percentile(bridge_ms, 90), snap, percentile(snapshot_ms, 90), ratio,
      ratio <= 1.2 ? "met" : "missed", snap, encode, median(release_ms), get,
      percentile(get_snapshot_ms, 90), ratio_get, first, body,
      static_cast<double>(answer_bytes) / 1e6, same_bytes ? "" : " (differs from in process)");
  if (options.pid > 0) {
    std::printf(" | server CPU %.1f ms a request (%s), %.0f page faults (in process %.0f)",
                server_cpu, threads_text.c_str(), server_faults, in_process_faults);
  }
  std::printf("\n");
  std::fflush(stdout);

  if (options.mutations > 0) measure_mutations(options, store, client);
  measure_versions(options, store, client, encode);
}

}  // namespace

int main(int argc, char** argv) {
  bench::program_name = "bridge_bench";
  const Options options = parse_options(argc, argv);
  ::setenv("TZ", "UTC", 1);
  time::reload_zone();
  // Off the main thread, as the shell's pool runs its snapshots: the allocator treats the
  // main thread's arena differently.
  std::thread([&options] { measure(options); }).join();
  return 0;
}
