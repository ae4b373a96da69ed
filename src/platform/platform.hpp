#pragma once
// What the shell asks of the operating system. The headless back end keeps the status item,
// notifications and shortcut registry in memory; the desktop back end gives them real
// services. Every call may come from any thread; a back end forwards what must run on its
// event-loop thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// One environment variable's value, or nullopt when it is unset. Tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct MenuItem {
  enum class Kind { item, check, separator };
  Kind kind = Kind::item;
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  bool checked = false;  // check items only

  bool operator==(const MenuItem&) const = default;
};

struct Notification {
  std::string title;
  std::string body;
  std::optional<std::string> sound;  // a system sound's name, or none

  bool operator==(const Notification&) const = default;
};

// What a watched folder reports.
struct WatchEvent {
  enum class Kind {
    access,    // a file was opened or read: never a change
    change,    // names created, written, deleted or moved in or out
    gone,      // the folder itself was deleted, moved or unmounted: the watch has ended
    overflow,  // the kernel dropped events: anything may have changed
  };
  Kind kind = Kind::change;
  std::vector<std::string> names;  // entry names as raw bytes (change and access only)
};
// Called on the watcher's own thread with an event or an error text.
using WatchHandler = std::function<void(std::expected<WatchEvent, std::string>)>;

// One watched folder; destroying it ends the watch (its handler is not called afterwards).
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // False once the folder has gone or its path now names another folder (device and inode).
  [[nodiscard]] virtual bool watching() const = 0;
};

// What the platform tells the shell. Set once, before the first event can arrive.
struct Handlers {
  std::function<void(const std::string& id)> menu = {};  // a menu item was chosen
  std::function<void(bool pressed)> shortcut = {};       // the global shortcut went down or up
  std::function<void()> close_requested = {};            // the window "main" asked to close
};

inline constexpr std::string_view kNoFolderChooser =
    "No folder chooser is available here; type the folder path instead.";

class Platform {
 public:
  virtual ~Platform() = default;

  virtual void set_handlers(Handlers handlers) = 0;

  // The status item: id, title and tooltip at creation; no icon, no menu.
  [[nodiscard]] virtual std::expected<void, std::string> create_status_item(
      const std::string& id, const std::string& title, const std::string& tooltip) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_status_menu(
      std::vector<MenuItem> menu) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_status_title(
      const std::string& title) = 0;
  // The title's figure for a tray that draws no label ("24m", "7s", "-2d": at most four
  // characters), or "" when the title in effect has none. Handed before the title, only when it
  // changed. A back end whose tray draws the title has no use for it.
  [[nodiscard]] virtual std::expected<void, std::string> set_status_figure(
      std::string_view /*figure*/) {
    return {};
  }
  // Puts a check item's mark to `checked` (the toolkit flips it on click before the handler
  // runs). Unknown ids are ignored.
  virtual void set_menu_check(const std::string& id, bool checked) = 0;

  [[nodiscard]] virtual std::expected<void, std::string> notify(
      const Notification& notification) = 0;

  // The global shortcut, by accelerator text; equal canonical forms are one shortcut.
  [[nodiscard]] virtual std::expected<void, std::string> register_shortcut(
      const std::string& accelerator) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> unregister_shortcut(
      const std::string& accelerator) = 0;
  [[nodiscard]] virtual bool shortcut_registered(const std::string& accelerator) = 0;
  // False where this session offers no global shortcuts at all (a Wayland desktop without the
  // portal's interface, or one whose user declined it): start-up then leaves the stored
  // shortcut unregistered instead of recording a problem.
  [[nodiscard]] virtual bool global_shortcuts_available() { return true; }

  [[nodiscard]] virtual std::expected<void, std::string> set_login_item(bool enabled) = 0;
  // Whether the application shows a task-bar entry besides its status item.
  [[nodiscard]] virtual std::expected<void, std::string> set_dock_hidden(bool hidden) = 0;

  // The window "main": shown and given the keyboard focus, or hidden.
  virtual void show_window() = 0;
  virtual void hide_window() = 0;

  // Seconds since the user last touched keyboard or pointer; negative when there is no reading.
  [[nodiscard]] virtual std::int64_t idle_seconds() = 0;

  // The folder chooser's window parts. The portal's dialog is made modal to the handle named
  // here ("x11:" and the window's XID in hex; empty without one); the toolkit's own folder
  // dialog serves sessions without the portal: the chosen folder as raw path bytes, none when
  // cancelled. Back ends without a toolkit answer kNoFolderChooser. Never on the event-loop
  // thread: the dialog waits for the user.
  [[nodiscard]] virtual std::string folder_dialog_parent() { return ""; }
  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string>
  choose_folder_dialog(const std::string& /*title*/) {
    return std::unexpected(std::string(kNoFolderChooser));
  }

  // Watches one folder, not recursively.
  [[nodiscard]] virtual std::expected<std::unique_ptr<FolderWatch>, std::string> watch_folder(
      const std::string& path, WatchHandler handler) = 0;

  // Before the program replaces its own image (a relaunch): lets go of what the new image
  // takes again at start, such as the single-instance name on the session bus (released and
  // confirmed by the bus before this returns). Never on the event-loop thread.
  virtual void prepare_relaunch() {}

  // Ends the process at once with `status` (no thread is joined).
  [[noreturn]] virtual void quit(int status) = 0;
};

}  // namespace orvane::platform
