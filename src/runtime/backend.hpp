#pragma once
// The seam between the shell and the rest: the wake-up channel of the background loop, the
// application handle and the shared store. Commands and native actions reach everything
// through a Backend.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app.hpp"
#include "runtime/away_state.hpp"
#include "runtime/shortcuts.hpp"
#include "store/store.hpp"

namespace orvane::runtime {

// A message to the background loop: a bare wake-up, or a watcher error with its text.
struct Signal {
  std::optional<std::string> watcher_error;
};

// Unbounded, many senders, one receiver; sending never blocks.
class SignalChannel {
 public:
  void send(Signal signal);
  void wake() { send(Signal{}); }
  // Waits up to `timeout` for one signal, then takes every further one already queued.
  // Empty when the wait timed out.
  [[nodiscard]] std::vector<Signal> receive(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Signal> queue_;
};

struct Backend {
  std::shared_ptr<SignalChannel> signals;
  App app;
  std::shared_ptr<store::Store> store;
  // Away detection's state, shared with the loop; none before start-up has made it.
  std::shared_ptr<AwayState> away = {};
  // The Shortcuts folder, computed once at start; never created or changed by Orvane.
  ShortcutsFolder shortcuts_folder =
      std::unexpected(std::string("Could not find the Shortcuts folder: Orvane has not started"));

  // Something changed: wake the loop and tell the page.
  void changed() const;
  // The radar's deadlines changed: tell the page ("orvane://radar"), then as `changed`.
  void radar_changed() const;
};

// A background task failed: record it under "runtime:" + source and tell the page.
void error(const App& app, store::Store& store, std::string_view source, std::string text);

}  // namespace orvane::runtime
