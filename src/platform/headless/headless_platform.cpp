/*
 * Stands in for a desktop by keeping the status item, notifications, shortcuts and window state in
 * memory behind one mutex. Changes to the status item and new notifications go to observers as
 * JSON, and `state_json` gives the whole state at once. `click`, `press_shortcut` and
 * `request_close` play the user's part and call the handlers. Handlers and observers are copied
 * under the lock and called after it is released, so they may call back in. Only the login item
 * reaches outside, through the shared platform functions.
 */
#include "platform/headless/headless_platform.hpp"

#include <algorithm>

#include "json/writer.hpp"
#include "platform/accelerator.hpp"
#include "text/expected.hpp"

namespace orvane::platform {
namespace {

// With 200 held, the next one pushes out the oldest, so memory and the state's JSON do not grow
// with the length of the run.
constexpr std::size_t kNotificationsKept = 200;

void write_item(json::Writer& w, const MenuItem& item) {
  w.begin_object();
  switch (item.kind) {
    case MenuItem::Kind::separator:
      w.key("kind");
      w.string("separator");
      // A separator ends here with its kind alone. The other kinds go on to id, text and enabled,
      // and a check adds its mark.
      w.end_object();
      return;
    case MenuItem::Kind::item:
      w.key("kind");
      w.string("item");
      break;
    case MenuItem::Kind::check:
      w.key("kind");
      w.string("check");
      break;
  }
  w.key("id");
  w.string(item.id);
  w.key("text");
  w.string(item.text);
  w.key("enabled");
  w.boolean(item.enabled);
  if (item.kind == MenuItem::Kind::check) {
    w.key("checked");
    w.boolean(item.checked);
  }
  w.end_object();
}

void write_notification(json::Writer& w, const Notification& n) {
  w.begin_object();
  w.key("title");
  w.string(n.title);
  w.key("body");
  w.string(n.body);
  w.key("sound");
  if (n.sound) {
    w.string(*n.sound);
  } else {
    w.null();
  }
  w.end_object();
}

}  // namespace

HeadlessPlatform::HeadlessPlatform(EnvLookup env, std::string executable)
    : env_(std::move(env)), executable_(std::move(executable)) {}

// Replaces the whole set, so a handler left empty in the new one is gone. A call already under way
// still uses the copy it took.
void HeadlessPlatform::set_handlers(Handlers handlers) {
  std::lock_guard lock(mutex_);
  handlers_ = std::move(handlers);
}

void HeadlessPlatform::on_status_change(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(mutex_);
  status_observer_ = std::move(observer);
}

void HeadlessPlatform::on_notification(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(mutex_);
  notification_observer_ = std::move(observer);
}

// The caller must hold `mutex_`. Locking here would deadlock, since a `std::mutex` cannot be taken
// twice by one thread.
std::string HeadlessPlatform::status_json_locked() const {
  std::string out;
  json::Writer w(out, false);
  w.begin_object();
  w.key("id");
  w.string(status_id_);
  w.key("title");
  w.string(title_);
  w.key("tooltip");
  w.string(tooltip_);
  w.key("menu");
  w.begin_array();
  for (const auto& item : menu_) write_item(w, item);
  w.end_array();
  w.end_object();
  return out;
}

// Tells the observer outside the lock, so it may call back in.
void HeadlessPlatform::status_changed(std::unique_lock<std::mutex>& lock) {
  // Both copies are taken while locked, so the JSON shows the state right after this change even
  // if another follows at once. The lock comes back released: a caller that needs members
  // afterwards must lock again, as `click` does.
  auto observer = status_observer_;
  std::string json = status_json_locked();
  lock.unlock();
  if (observer) observer(json);
}

std::expected<void, std::string> HeadlessPlatform::create_status_item(const std::string& id,
                                                                      const std::string& title,
                                                                      const std::string& tooltip) {
  std::unique_lock lock(mutex_);
  status_id_ = id;
  title_ = title;
  tooltip_ = tooltip;
  // A new item starts without a menu, so `set_status_menu` has to come after this call.
  menu_.clear();
  status_changed(lock);
  return {};
}

std::expected<void, std::string> HeadlessPlatform::set_status_menu(std::vector<MenuItem> menu) {
  std::unique_lock lock(mutex_);
  menu_ = std::move(menu);
  status_changed(lock);
  return {};
}

std::expected<void, std::string> HeadlessPlatform::set_status_title(const std::string& title) {
  std::unique_lock lock(mutex_);
  title_ = title;
  status_changed(lock);
  return {};
}

void HeadlessPlatform::set_menu_check(const std::string& id, bool checked) {
  std::unique_lock lock(mutex_);
  auto it = std::find_if(menu_.begin(), menu_.end(), [&](const MenuItem& item) {
    return item.kind == MenuItem::Kind::check && item.id == id;
  });
  // An unknown id or an unchanged mark ends silently, so the observer hears only of real changes.
  if (it == menu_.end() || it->checked == checked) return;
  it->checked = checked;
  status_changed(lock);
}

std::expected<void, std::string> HeadlessPlatform::notify(const Notification& notification) {
  std::unique_lock lock(mutex_);
  notifications_.push_back(notification);
  while (notifications_.size() > kNotificationsKept) notifications_.pop_front();
  // The observer gets this one notification, not the list. Its JSON is written from the argument
  // after unlocking, so the shared queue is not read without the lock.
  auto observer = notification_observer_;
  lock.unlock();
  if (observer) {
    std::string json;
    json::Writer w(json, false);
    write_notification(w, notification);
    observer(json);
  }
  return {};
}

std::expected<void, std::string> HeadlessPlatform::register_shortcut(
    const std::string& accelerator) {
  ORVANE_TRY(shortcut, parse_shortcut(accelerator));
  std::string& canonical = shortcut->canonical;
  std::lock_guard lock(mutex_);
  // Compared in the parser's canonical form, so two spellings that parse to the same form count as
  // one shortcut and the second is refused.
  if (std::find(shortcuts_.begin(), shortcuts_.end(), canonical) != shortcuts_.end()) {
    return std::unexpected("The shortcut " + canonical + " is already registered.");
  }
  shortcuts_.push_back(std::move(canonical));
  return {};
}

std::expected<void, std::string> HeadlessPlatform::unregister_shortcut(
    const std::string& accelerator) {
  ORVANE_TRY(shortcut, parse_shortcut(accelerator));
  const std::string& canonical = shortcut->canonical;
  std::lock_guard lock(mutex_);
  auto it = std::find(shortcuts_.begin(), shortcuts_.end(), canonical);
  if (it == shortcuts_.end()) {
    return std::unexpected("The shortcut " + canonical + " is not registered.");
  }
  // Removing one entry is enough, because registering refuses duplicates.
  shortcuts_.erase(it);
  return {};
}

bool HeadlessPlatform::shortcut_registered(const std::string& accelerator) {
  auto shortcut = parse_shortcut(accelerator);
  // Text that does not parse counts as not registered rather than as an error.
  if (!shortcut) return false;
  std::lock_guard lock(mutex_);
  return std::find(shortcuts_.begin(), shortcuts_.end(), shortcut->canonical) !=
         shortcuts_.end();
}

// Takes no lock: it uses only `executable_` and `env_`, which no method here changes after
// construction.
std::expected<void, std::string> HeadlessPlatform::set_login_item(bool enabled) {
  return platform::set_login_item(enabled, executable_, env_);
}

std::expected<void, std::string> HeadlessPlatform::set_dock_hidden(bool hidden) {
  std::lock_guard lock(mutex_);
  dock_hidden_ = hidden;
  return {};
}

void HeadlessPlatform::show_window() {
  std::lock_guard lock(mutex_);
  window_visible_ = true;
}

void HeadlessPlatform::hide_window() {
  std::lock_guard lock(mutex_);
  window_visible_ = false;
}

std::int64_t HeadlessPlatform::idle_seconds() {
  std::lock_guard lock(mutex_);
  return idle_seconds_;
}

std::string HeadlessPlatform::state_json() {
  // Looked up before locking, so other calls do not wait on it.
  std::optional<std::string> login = login_item_path_if_enabled(env_);
  std::lock_guard lock(mutex_);
  std::string out = "{\"statusItem\":";
  out += status_json_locked();
  // The members after the status item, written as an object whose "{" is then dropped.
  std::string rest;
  json::Writer r(rest, false);
  r.begin_object();
  r.key("notifications");
  r.begin_array();
  for (const auto& n : notifications_) write_notification(r, n);
  r.end_array();
  r.key("shortcuts");
  r.begin_array();
  for (const auto& s : shortcuts_) r.string(s);
  r.end_array();
  r.key("loginItem");
  r.begin_object();
  r.key("enabled");
  r.boolean(login.has_value());
  r.key("path");
  if (login) {
    r.string(*login);
  } else {
    r.null();
  }
  r.end_object();
  r.key("dockHidden");
  r.boolean(dock_hidden_);
  r.key("window");
  r.begin_object();
  r.key("label");
  r.string("main");
  r.key("visible");
  r.boolean(window_visible_);
  r.end_object();
  r.key("idleSeconds");
  r.integer(static_cast<std::int64_t>(idle_seconds_));
  r.end_object();
  // rest is {"notifications":...}; splice its members after the status item.
  out += ',';
  // Copies from index 1, leaving out the "{" but keeping the final "}", which closes the object
  // opened at the top. `{"statusItem":{...}`, the comma and `"notifications":[...]...}` thus join
  // into one object.
  out.append(rest, 1);
  return out;
}

// Returns false only for a disabled item. An id that is not in the menu, the empty one included,
// still goes to the handler and gives true.
bool HeadlessPlatform::click(const std::string& id) {
  std::unique_lock lock(mutex_);
  auto it = std::find_if(menu_.begin(), menu_.end(),
                         [&](const MenuItem& item) { return item.id == id && !id.empty(); });
  if (it != menu_.end()) {
    if (!it->enabled) return false;
    if (it->kind == MenuItem::Kind::check) {
      it->checked = !it->checked;
      status_changed(lock);
      // `status_changed` released the lock, and `handlers_` may be read only under it. The
      // observer may have replaced the menu meanwhile, so `it` must not be used from here on.
      lock.lock();
    }
  }
  auto handler = handlers_.menu;
  lock.unlock();
  if (handler) handler(id);
  return true;
}

// One press is two calls, true and then false. Without a registered shortcut nothing is called and
// the result is false.
bool HeadlessPlatform::press_shortcut() {
  std::unique_lock lock(mutex_);
  if (shortcuts_.empty()) return false;
  auto handler = handlers_.shortcut;
  lock.unlock();
  if (handler) {
    handler(true);
    handler(false);
  }
  return true;
}

bool HeadlessPlatform::set_idle_seconds(std::int64_t seconds) {
  std::lock_guard lock(mutex_);
  idle_seconds_ = seconds;
  return true;
}

void HeadlessPlatform::request_close() {
  std::unique_lock lock(mutex_);
  auto handler = handlers_.close_requested;
  lock.unlock();
  if (handler) {
    handler();
  } else {
    // Without a handler, closing just hides the window. `hide_window` takes the mutex itself, so
    // the lock must already be released here.
    hide_window();
  }
}

}  // namespace orvane::platform
