#include "runtime/start.hpp"

#include "platform/linux/posix_env.hpp"
#include "runtime/actions.hpp"
#include "runtime/os_preferences.hpp"
#include "runtime/worker.hpp"

namespace orvane::runtime {

std::expected<Backend, std::string> start(App app, std::shared_ptr<store::Store> store) {
  auto signals = std::make_shared<SignalChannel>();

  if (auto made = app.platform->create_status_item("orvane", "Orvane", "Orvane"); !made) {
    return std::unexpected(made.error());
  }

  Backend backend{signals, app, store};
  // Menu clicks, key presses and close requests arrive from here on. Only a press toggles
  // focus; closing the window only hides it.
  platform::Platform* platform = app.platform;
  app.platform->set_handlers({
      .menu = [backend](const std::string& id) { on_menu(backend, id); },
      .shortcut =
          [backend](bool pressed) {
            if (pressed) toggle_focus(backend);
          },
      .close_requested = [platform] { platform->hide_window(); },
  });

  auto stored = store->preferences();
  if (!stored) return std::unexpected(stored.error());
  if (auto applied = apply_os_preferences_at_start(app, *stored); !applied) {
    error(app, *store, "OS preferences", applied.error());
  }

  WorkerInputs inputs{
      .app = app,
      .store = store,
      .signals = signals,
      .clock = std::make_shared<platform::SystemClock>(),
  };
  if (auto started = start_worker(std::move(inputs)); !started) {
    return std::unexpected(started.error());
  }
  return backend;
}

}  // namespace orvane::runtime
