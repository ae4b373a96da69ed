#include "runtime/start.hpp"

#include "features/autocycle.hpp"
#include "features/radar/radar.hpp"
#include "features/shortcuts.hpp"
#include "platform/linux/autostart.hpp"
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
  backend.away = std::make_shared<AwayState>();
  // Focus Shortcuts: the folder is read once. The observer runs under the store's lock, so it
  // only queues; the reporter holds the store weakly, as the store holds the observer.
  backend.shortcuts_folder = features::shortcuts::folder(platform::process_environment());
  store->observe_focus(shortcut_observer(
      std::make_shared<ShortcutQueue>([folder = backend.shortcuts_folder](const std::string& name) {
        return run_shortcut(folder, name);
      }),
      shortcut_reporter(app, store)));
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

  // The radar's kick channel must exist before the loop's first pass asks for a label.
  features::radar::init(store, [backend] { backend.radar_changed(); });

  WorkerInputs inputs{
      .app = app,
      .store = store,
      .signals = signals,
      .clock = std::make_shared<platform::SystemClock>(),
  };
  inputs.seams.autocycle = features::autocycle::run;
  inputs.seams.deadline_label = features::radar::tray_label;
  inputs.seams.away_poll = [away = backend.away](const App& on, const contracts::Snapshot& snapshot,
                                                 std::int64_t now_ms) {
    away->poll(on, snapshot, now_ms);
  };
  ORVANE_TRY_VOID(start_worker(std::move(inputs)));
  return backend;
}

}  // namespace orvane::runtime
