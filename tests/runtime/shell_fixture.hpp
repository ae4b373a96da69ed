#pragma once
// What the shell's tests run against: an in-memory platform whose services can be made to
// fail one by one, recorded page events, a settable clock and a real store in a temporary
// folder, joined into a Backend.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/posix_env.hpp"
#include "platform/linux/watcher.hpp"
#include "platform/platform.hpp"
#include "platform/accelerator.hpp"
#include "runtime/actions.hpp"
#include "runtime/app.hpp"
#include "runtime/backend.hpp"
#include "store/fake_env.hpp"
#include "store/store.hpp"
#include "support/recorded_events.hpp"

namespace orvane::testing::shell {

// How long a test waits for another thread before it gives up and fails.
inline constexpr auto kPatience = std::chrono::seconds(20);

// Thrown by the fake's quit, which must not return.
struct Quit {
  int status = 0;
};

// One report of a watch, numbered by the watch that sent it (1 for the first set up).
struct WatchReport {
  int watch = 0;
  std::expected<platform::WatchEvent, std::string> report;
};

class FakePlatform : public platform::Platform {
 public:
  // Services set to fail answer this text.
  // Read and set only while no other thread uses the platform.
  std::set<std::string> fail_register;    // canonical forms
  std::set<std::string> fail_unregister;  // canonical forms
  std::optional<std::string> fail_login;
  std::optional<std::string> fail_dock;
  std::optional<std::string> fail_watch;
  // Runs inside set_dock_hidden, the last step of applying preferences.
  std::function<void()> on_dock;

  void set_handlers(platform::Handlers) override {}
  std::expected<void, std::string> create_status_item(const std::string&, const std::string&,
                                                      const std::string&) override {
    return {};
  }
  std::expected<void, std::string> set_status_menu(std::vector<platform::MenuItem>) override {
    return {};
  }
  std::expected<void, std::string> set_status_title(const std::string&) override { return {}; }
  void set_menu_check(const std::string& id, bool checked) override {
    std::lock_guard lock(mutex_);
    checks_.emplace_back(id, checked);
  }
  std::expected<void, std::string> notify(const platform::Notification& notification) override {
    std::lock_guard lock(mutex_);
    notifications_.push_back(notification);
    return {};
  }
  std::expected<void, std::string> register_shortcut(const std::string& accelerator) override {
    std::lock_guard lock(mutex_);
    ++shortcut_calls_;
    const std::string key = canonical(accelerator);
    if (fail_register.contains(key)) return std::unexpected("Shortcut " + key + " is taken");
    if (shortcuts_.contains(key))
      return std::unexpected("Shortcut " + key + " is already registered");
    shortcuts_.insert(key);
    return {};
  }
  std::expected<void, std::string> unregister_shortcut(const std::string& accelerator) override {
    std::lock_guard lock(mutex_);
    ++shortcut_calls_;
    const std::string key = canonical(accelerator);
    if (fail_unregister.contains(key)) return std::unexpected("Shortcut " + key + " is stuck");
    if (shortcuts_.erase(key) == 0)
      return std::unexpected("Shortcut " + key + " is not registered");
    return {};
  }
  bool shortcut_registered(const std::string& accelerator) override {
    std::lock_guard lock(mutex_);
    return shortcuts_.contains(canonical(accelerator));
  }
  std::expected<void, std::string> set_login_item(bool enabled) override {
    std::lock_guard lock(mutex_);
    ++login_calls_;
    if (fail_login) return std::unexpected(*fail_login);
    login_ = enabled;
    return {};
  }
  std::expected<void, std::string> set_dock_hidden(bool hidden) override {
    if (on_dock) on_dock();
    std::lock_guard lock(mutex_);
    ++dock_calls_;
    if (fail_dock) return std::unexpected(*fail_dock);
    dock_hidden_ = hidden;
    return {};
  }
  void show_window() override {
    std::lock_guard lock(mutex_);
    ++window_shown_;
  }
  void hide_window() override {}
  std::int64_t idle_seconds() override { return 0; }
  std::expected<std::unique_ptr<platform::FolderWatch>, std::string> watch_folder(
      const std::string& path, platform::WatchHandler handler) override {
    int number = 0;
    {
      std::lock_guard lock(mutex_);
      if (fail_watch) return std::unexpected(*fail_watch);
      number = watches_ + 1;
    }
    // The real watch, with every report recorded after the code under test has seen it.
    auto watch =
        platform::watch_folder(path, [this, number, handler = std::move(handler)](
                                         std::expected<platform::WatchEvent, std::string> report) {
          handler(report);
          std::lock_guard lock(mutex_);
          reports_.push_back({number, std::move(report)});
          reported_.notify_all();
        });
    if (watch) {
      std::lock_guard lock(mutex_);
      watches_ = number;
    }
    return watch;
  }
  [[noreturn]] void quit(int status) override { throw Quit{status}; }

  // What the system now has.
  std::set<std::string> shortcuts() {
    std::lock_guard lock(mutex_);
    return shortcuts_;
  }
  std::optional<bool> login() {
    std::lock_guard lock(mutex_);
    return login_;
  }
  std::optional<bool> dock_hidden() {
    std::lock_guard lock(mutex_);
    return dock_hidden_;
  }
  int shortcut_calls() {
    std::lock_guard lock(mutex_);
    return shortcut_calls_;
  }
  int login_calls() {
    std::lock_guard lock(mutex_);
    return login_calls_;
  }
  int dock_calls() {
    std::lock_guard lock(mutex_);
    return dock_calls_;
  }
  int window_shown() {
    std::lock_guard lock(mutex_);
    return window_shown_;
  }
  // Watches set up successfully, numbered from 1 in order.
  int watches() {
    std::lock_guard lock(mutex_);
    return watches_;
  }
  std::vector<platform::Notification> notifications() {
    std::lock_guard lock(mutex_);
    return notifications_;
  }
  std::vector<std::pair<std::string, bool>> checks() {
    std::lock_guard lock(mutex_);
    return checks_;
  }
  std::vector<WatchReport> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  // Puts the system in a state without counting the calls.
  void preset(std::set<std::string> shortcuts, std::optional<bool> login,
              std::optional<bool> dock_hidden) {
    std::lock_guard lock(mutex_);
    shortcuts_ = std::move(shortcuts);
    login_ = login;
    dock_hidden_ = dock_hidden;
  }

  // Waits until watch `watch` reported a change naming `name`; false after kPatience.
  bool wait_for_change(int watch, const std::string& name) {
    return wait_for_report(watch, [&](const platform::WatchEvent& event) {
      return event.kind == platform::WatchEvent::Kind::change &&
             std::find(event.names.begin(), event.names.end(), name) != event.names.end();
    });
  }
  bool wait_for_kind(int watch, platform::WatchEvent::Kind kind) {
    return wait_for_report(watch,
                           [&](const platform::WatchEvent& event) { return event.kind == kind; });
  }

 private:
  template <class Match>
  bool wait_for_report(int watch, Match match) {
    std::unique_lock lock(mutex_);
    return reported_.wait_for(lock, kPatience, [&] {
      for (const WatchReport& seen : reports_) {
        if (seen.watch == watch && seen.report && match(*seen.report)) return true;
      }
      return false;
    });
  }

  static std::string canonical(const std::string& text) {
    auto parsed = platform::parse_accelerator(text);
    return parsed ? parsed->canonical() : text;
  }

  std::mutex mutex_;
  std::condition_variable reported_;
  std::set<std::string> shortcuts_;
  std::optional<bool> login_;
  std::optional<bool> dock_hidden_;
  int shortcut_calls_ = 0;
  int login_calls_ = 0;
  int dock_calls_ = 0;
  int window_shown_ = 0;
  int watches_ = 0;
  std::vector<platform::Notification> notifications_;
  std::vector<std::pair<std::string, bool>> checks_;
  std::vector<WatchReport> reports_;
};

using support::Emitted;
using support::RecordedEvents;

class TestClock final : public store::Clock {
 public:
  std::atomic<std::int64_t> now{0};
  std::int64_t now_ms() override { return now.load(); }
  std::int64_t monotonic_ms() override { return now.load(); }
  void sleep_ms(std::int64_t ms) override { now += ms; }
};

// The real file system, which throws once `explode` is set: a store call that throws is how
// a failed pool task looks from outside.
class ExplodingFileSystem final : public store::FileSystem {
 public:
  std::atomic<bool> explode{false};

  std::expected<int, store::Errno> open(const std::string& path, int flags, mode_t mode) override {
    check();
    return real_.open(path, flags, mode);
  }
  std::expected<std::size_t, store::Errno> read(int fd, char* buffer, std::size_t size) override {
    check();
    return real_.read(fd, buffer, size);
  }
  std::expected<std::size_t, store::Errno> write(int fd, const char* data,
                                                 std::size_t size) override {
    check();
    return real_.write(fd, data, size);
  }
  std::expected<void, store::Errno> fsync(int fd) override { return real_.fsync(fd); }
  std::expected<struct stat, store::Errno> fstat(int fd) override { return real_.fstat(fd); }
  std::expected<void, store::Errno> close(int fd) override { return real_.close(fd); }
  std::expected<struct stat, store::Errno> lstat(const std::string& path) override {
    check();
    return real_.lstat(path);
  }
  std::expected<std::vector<std::string>, store::Errno> list(const std::string& folder) override {
    check();
    return real_.list(folder);
  }
  std::expected<void, store::Errno> mkdir(const std::string& path, mode_t mode) override {
    check();
    return real_.mkdir(path, mode);
  }
  std::expected<void, store::Errno> rename(const std::string& from, const std::string& to,
                                           store::RenameMode mode) override {
    check();
    return real_.rename(from, to, mode);
  }
  std::expected<void, store::Errno> unlink(const std::string& path) override {
    check();
    return real_.unlink(path);
  }
  std::expected<void, store::Errno> sync_dir(const std::string& path) override {
    return real_.sync_dir(path);
  }

 private:
  void check() const {
    if (explode.load()) throw std::runtime_error("disk on fire");
  }
  platform::PosixFileSystem real_;
};

// Temporary folders are the store tests' own.
using orvane::testing::TempDir;

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Counts finished actions and waits for them.
class ActionWaiter {
 public:
  runtime::ActionHooks hooks(TestClock& clock) {
    return {[&clock] { return clock.now_ms(); },
            [this] {
              // Notified under the lock: the waiter may destroy this object once it returns.
              std::lock_guard lock(mutex_);
              ++finished_;
              done_.notify_all();
            }};
  }
  // True once `count` actions have finished since the start.
  bool wait(int count) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, kPatience, [&] { return finished_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int finished_ = 0;
};

// A store on a fresh private folder, opened at `now`, with the shell around it.
struct Shell {
  TempDir dir;
  ExplodingFileSystem fs;
  platform::PosixProcesses processes;
  TestClock clock;
  FakePlatform os;
  RecordedEvents events;
  std::shared_ptr<runtime::SignalChannel> signals = std::make_shared<runtime::SignalChannel>();
  std::string data = dir / "data";
  std::string prefs = dir / "preferences.json";
  std::shared_ptr<store::Store> store;

  explicit Shell(std::int64_t now) {
    clock.now = now;
    auto opened = store::Store::open(data, prefs, store::Env{fs, processes, clock});
    if (!opened) throw std::runtime_error("open failed: " + opened.error());
    store = *opened;
  }

  runtime::App app() { return {&os, &events}; }
  runtime::Backend backend() { return {signals, app(), store}; }

  contracts::Snapshot snapshot() {
    auto snap = store->inspect();
    if (!snap) throw std::runtime_error("inspect failed: " + snap.error());
    return *snap;
  }
  // The runtime problems listed in the snapshot, by source.
  std::map<std::string, std::string> problems() {
    std::map<std::string, std::string> found;
    for (const auto& issue : snapshot().issues) {
      if (issue.file.starts_with("runtime:")) found[issue.file.substr(8)] = issue.message;
    }
    return found;
  }
  // Signals queued so far, without waiting.
  std::size_t drain_signals() { return signals->receive(std::chrono::milliseconds(0)).size(); }
  void set_features(const std::function<void(contracts::Features&)>& change) {
    auto current = store->preferences().value();
    change(current.features);
    auto stored = store->set_preferences(current);
    if (!stored) throw std::runtime_error("set_preferences failed: " + stored.error());
  }
};

}  // namespace orvane::testing::shell
