#include "runtime/start.hpp"

#include "platform/linux/posix_env.hpp"
#include "runtime/actions.hpp"
#include "runtime/os_preferences.hpp"
#include "runtime/worker.hpp"
#include "text/expected.hpp"

namespace orvane::runtime {

std::expected<Backend, std::string> start(App app, std::shared_ptr<store::Store> store) {
  auto signals = std::make_shared<SignalChannel>();

  ORVANE_TRY_VOID(app.platform->create_status_item("orvane", "Orvane", "Orvane"));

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

  ORVANE_TRY(stored, store->preferences());
  if (auto applied = apply_os_preferences_at_start(app, *stored); !applied) {
    error(app, *store, "OS preferences", applied.error());
  }

  WorkerInputs inputs{
      .app = app,
      .store = store,
      .signals = signals,
      .clock = std::make_shared<platform::SystemClock>(),
  };
  ORVANE_TRY_VOID(start_worker(std::move(inputs)));
  return backend;
}

}  // namespace orvane::runtime
