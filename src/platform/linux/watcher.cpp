/*
 * Watches one folder through inotify and reports to a handler on a separate reader thread.
 * watch_folder fills a Shared, adds the kernel watch and starts the thread; read_changes then
 * sleeps in poll, and dispatch turns each buffer of raw events into grouped WatchEvents. The
 * owner's InotifyWatch and the thread each hold a reference to Shared and talk through its two
 * atomic flags and the stop eventfd. Everything in Shared but the flags is set before the thread
 * starts and not reassigned afterwards, so it needs no lock.
 */
#include "platform/linux/watcher.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "system/env.hpp"

namespace orvane::platform {
namespace {

constexpr std::uint32_t kChangeMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE;
constexpr std::uint32_t kAccessMask = IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE;
// IN_UNMOUNT and IN_IGNORED come from the kernel unasked, which is why watch_folder requests only
// the two SELF bits.
constexpr std::uint32_t kGoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

std::string could_not(const char* what, const std::string& path, int error) {
  return std::string("Could not ") + what + " the folder " + path + ": " +
         system::system_text(error);
}

// What the reader thread shares with its owner. The thread holds its own reference, so a
// watch destroyed from its own handler leaves the thread something valid to finish with.
struct Shared {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  int inotify = -1;
  int stop = -1;  // an eventfd the owner writes to end the thread
  WatchHandler handler;
  std::atomic<bool> stopping{false};
  // Set by the reader thread when the folder goes or reading fails; watching() then answers false
  // without looking at the path.
  std::atomic<bool> ended{false};

  // Runs when the last reference goes, so neither descriptor is closed while the reader thread may
  // still poll or read it.
  ~Shared() {
    if (inotify >= 0) ::close(inotify);
    if (stop >= 0) ::close(stop);
  }

  // Never after the owner has let go.
  void deliver(std::expected<WatchEvent, std::string> event) {
    // The flag only keeps new calls from starting. A call already under way on the reader thread
    // is waited for by the join in ~InotifyWatch.
    if (!stopping.load()) handler(std::move(event));
  }
};

// Tests bits rather than equality, because the kernel may add flags such as IN_ISDIR. Overflow and
// gone come first as they outrank any ordinary change; a mask with no known bit gives nullopt and
// is skipped.
std::optional<WatchEvent::Kind> kind_of(std::uint32_t mask) {
  if (mask & IN_Q_OVERFLOW) return WatchEvent::Kind::overflow;
  if (mask & kGoneMask) return WatchEvent::Kind::gone;
  if (mask & kChangeMask) return WatchEvent::Kind::change;
  if (mask & kAccessMask) return WatchEvent::Kind::access;
  return std::nullopt;
}

// Hands one read's worth of events to the handler: runs of one kind as one event. Answers
// false once the folder has gone.
bool dispatch(Shared& shared, const char* buffer, std::size_t length) {
  // The run being gathered. Create a, modify a, open b becomes change {a, a} and then access {b}:
  // names are not made unique.
  std::optional<WatchEvent> pending;
  const auto flush = [&] {
    if (pending) shared.deliver(std::move(*pending));
    // A moved-from optional still holds a value, so without the reset the next event would join a
    // run already delivered.
    pending.reset();
  };
  for (std::size_t at = 0; at + sizeof(inotify_event) <= length;) {
    inotify_event header;
    std::memcpy(&header, buffer + at, sizeof header);
    const char* name = buffer + at + sizeof header;
    at += sizeof header + header.len;
    const auto kind = kind_of(header.mask);
    if (!kind) continue;
    if (*kind == WatchEvent::Kind::gone || *kind == WatchEvent::Kind::overflow) {
      // What came earlier goes out first, so the handler sees events in the kernel's order.
      flush();
      if (*kind == WatchEvent::Kind::gone) {
        shared.ended.store(true);  // before the handler runs, so it sees the end
        shared.deliver(WatchEvent{WatchEvent::Kind::gone, {}});
        // The rest of the buffer is dropped, so IN_DELETE_SELF followed by IN_IGNORED reports gone
        // just once.
        return false;
      }
      shared.deliver(WatchEvent{WatchEvent::Kind::overflow, {}});
      continue;
    }
    if (pending && pending->kind != *kind) flush();
    if (!pending) pending = WatchEvent{*kind, {}};
    // The kernel pads names with NUL bytes and counts them in len: "a.txt" arrives with len 16 and
    // gives size 5. An event about the folder itself has len 0 and adds no name.
    const std::size_t size = header.len == 0 ? 0 : ::strnlen(name, header.len);
    if (size > 0) pending->names.emplace_back(name, size);
  }
  flush();
  return true;
}

void fail(Shared& shared, const char* what, int error) {
  shared.ended.store(true);
  shared.deliver(std::unexpected(could_not(what, shared.path, error)));
}

void read_changes(const std::shared_ptr<Shared>& shared) {
  pthread_setname_np(pthread_self(), "orvane-watcher");
  alignas(inotify_event) char buffer[64 * 1024];
  // The eventfd is never read, so once written it stays readable and the stop cannot be missed.
  pollfd waits[2] = {{shared->inotify, POLLIN, 0}, {shared->stop, POLLIN, 0}};
  for (;;) {
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(*shared, "wait for changes in", errno);
    }
    if (shared->stopping.load() || waits[1].revents != 0) return;
    // poll reports these conditions in revents without setting errno, so EIO stands in as the
    // reason.
    if (waits[0].revents & (POLLERR | POLLNVAL)) return fail(*shared, "read the changes of", EIO);
    // Drains the queue until EAGAIN. This relies on IN_NONBLOCK: a blocking read on an empty queue
    // would leave the thread deaf to the stop eventfd.
    for (;;) {
      const ssize_t length = ::read(shared->inotify, buffer, sizeof buffer);
      if (length < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) break;
        return fail(*shared, "read the changes of", errno);
      }
      if (length == 0) break;
      if (!dispatch(*shared, buffer, static_cast<std::size_t>(length))) return;
      // The handler may have destroyed the watch during dispatch.
      if (shared->stopping.load()) return;
    }
  }
}

class InotifyWatch final : public FolderWatch {
 public:
  InotifyWatch(std::shared_ptr<Shared> shared, std::thread thread)
      : shared_(std::move(shared)), thread_(std::move(thread)) {}

  ~InotifyWatch() override {
    // Set before the wake-up, so no further handler call starts from here on.
    shared_->stopping.store(true);
    const std::uint64_t one = 1;
    (void)!::write(shared_->stop, &one, sizeof one);
    if (!thread_.joinable()) return;
    // Destroyed from inside its own handler: a thread cannot join itself, so it is detached and
    // finishes on its own reference to Shared.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  InotifyWatch(const InotifyWatch&) = delete;
  InotifyWatch& operator=(const InotifyWatch&) = delete;

  [[nodiscard]] bool watching() const override {
    if (shared_->ended.load()) return false;
    struct stat status {};
    // Catches what inotify does not report, such as a parent folder being renamed. Any failure of
    // stat counts as no longer watching.
    if (::stat(shared_->path.c_str(), &status) != 0) return false;
    return S_ISDIR(status.st_mode) && status.st_dev == shared_->device &&
           status.st_ino == shared_->inode;
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace

std::expected<std::unique_ptr<FolderWatch>, std::string> watch_folder(const std::string& path,
                                                                      WatchHandler handler,
                                                                      bool report_access) {
  auto shared = std::make_shared<Shared>();
  shared->path = path;
  shared->handler = std::move(handler);

  // The identity is taken before the watch is added: should the path change in between, the
  // watch looks ended at once and is set up again, rather than watching the wrong folder
  // while saying it watches this one.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(could_not("watch", path, errno));
  if (!S_ISDIR(status.st_mode)) return std::unexpected(could_not("watch", path, ENOTDIR));
  shared->device = status.st_dev;
  shared->inode = status.st_ino;

  shared->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (shared->inotify < 0) return std::unexpected(could_not("watch", path, errno));
  shared->stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (shared->stop < 0) return std::unexpected(could_not("watch", path, errno));
  // IN_ONLYDIR makes the kernel refuse a path that stopped being a folder after the stat above.
  if (::inotify_add_watch(shared->inotify, path.c_str(),
                          kChangeMask | (report_access ? kAccessMask : 0) | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR) <
      0) {
    return std::unexpected(could_not("watch", path, errno));
  }

  try {
    // The lambda copies the pointer, so moving shared into the watch on the next line leaves the
    // thread its own reference.
    std::thread thread([shared] { read_changes(shared); });
    return std::make_unique<InotifyWatch>(std::move(shared), std::move(thread));
  } catch (const std::system_error& e) {
    return std::unexpected(could_not("watch", path, e.code().value()));
  }
}

}  // namespace orvane::platform
