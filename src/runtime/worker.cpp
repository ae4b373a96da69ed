#include "runtime/worker.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "text/expected.hpp"

namespace orvane::runtime {

namespace {

using contracts::Snapshot;
using features::Alert;

template <class T>
struct IsExpected : std::false_type {};
template <class T>
struct IsExpected<std::expected<T, std::string>> : std::true_type {};

std::string unexpected_text(const char* what) {
  return std::string("Unexpected failure: ") + (what && *what ? what : "unknown error");
}

// Runs `f` and answers its result with any exception it throws turned into an error text: an
// expected result as it is, any other result wrapped.
template <class F>
auto guard(F&& f) {
  using R = std::invoke_result_t<F>;
  using Out = std::conditional_t<IsExpected<R>::value, R, std::expected<R, std::string>>;
  try {
    if constexpr (std::is_void_v<R>) {
      f();
      return Out{};
    } else {
      return Out(f());
    }
  } catch (const std::exception& e) {
    return Out(std::unexpected(unexpected_text(e.what())));
  } catch (...) {
    return Out(std::unexpected(unexpected_text(nullptr)));
  }
}

// Runs `call` on the platform services. Without them (a start-up that went wrong) every step
// that needs them fails with the same text as any other unexpected failure.
template <class F>
std::expected<void, std::string> on_platform(const App& app, F&& call) {
  if (!app.platform) return std::unexpected(unexpected_text("no platform services"));
  return call(*app.platform);
}

}  // namespace

Worker::Worker(WorkerInputs inputs)
    : app_(inputs.app),
      store_(std::move(inputs.store)),
      signals_(std::move(inputs.signals)),
      clock_(std::move(inputs.clock)),
      modules_(features::module_producers()),
      producers_(std::move(inputs.producers)),
      seams_(std::move(inputs.seams)) {}

void Worker::pass() {
  const auto now_ms = guard([&] { return clock_->now_ms(); });
  if (!now_ms) return;
  // Only a clock far outside the calendar has no local reading; nothing can be placed then.
  const auto now = time::local_time(*now_ms);
  if (!now) return;

  timer_end(*now_ms);
  deliver_due(*now);
  // Due alerts leave the schedule whether they were shown, late or no longer current.
  std::erase_if(pending_, [&](const Alert& alert) { return alert.at <= *now_ms; });

  const std::int64_t minute = time::floor_div(*now_ms, time::kMinuteMs);
  if (dirty_ || last_minute_ != minute) {
    last_minute_ = minute;
    refresh(*now);
  } else {
    dirty_ = false;
  }
  title(*now);
}

void Worker::wait(std::chrono::milliseconds timeout) {
  auto received = guard([&] { return signals_->receive(timeout); });
  if (!received) return;
  for (const Signal& signal : *received) {
    if (signal.watcher_error) fail("watcher", *signal.watcher_error);
  }
  if (!received->empty()) dirty_ = true;
}

// A focus timer that has run out makes the loop refresh once, so that an automatic break
// can start.
void Worker::timer_end(std::int64_t now_ms) {
  if (!held_) return;
  const auto& timer = held_->focus.state;
  const auto& features = held_->preferences.features;
  if (!timer || !features.focus || !features.auto_cycle.enabled || timer->type != "focus" ||
      now_ms < timer->end) {
    return;
  }
  if (timer_end_marker_ != timer->start) dirty_ = true;
  timer_end_marker_ = timer->start;
}

void Worker::deliver_due(const time::LocalTime& now) {
  const std::int64_t now_ms = now.instant_ms;
  const auto due = [&](const Alert& alert) { return alert.at <= now_ms; };
  if (std::ranges::none_of(pending_, due)) return;
  // A failed reading is not reported: every alert due now is simply dropped.
  std::optional<Snapshot> reading;
  if (auto inspected = guard([&] { return store_->inspect(); })) reading = std::move(*inspected);

  for (const Alert& alert : pending_) {
    if (!due(alert)) continue;
    dirty_ = true;
    const auto is_current = guard([&] { return current(alert, reading, now); });
    if (!is_current) fail("notifications", is_current.error());
    if (!is_current || !*is_current) continue;
    if (!delivered_.insert(alert.id).second) continue;
    if (features::feature_detail(alert)) {
      const std::int64_t limit = alert.feature == "radar" ? kRadarLateLimitMs : kLateLimitMs;
      std::int64_t late = 0;
      // A late alert stays delivered, so it is never shown.
      if (__builtin_sub_overflow(now_ms, alert.at, &late) || late > limit) continue;
    }
    deliver(alert, *reading, now_ms);
  }
}

void Worker::deliver(const Alert& alert, const Snapshot& reading, std::int64_t now_ms) {
  std::string body = alert.body;
  if (std::holds_alternative<features::FocusTimerSource>(alert.source) &&
      reading.preferences.features.active("autoCycle")) {
    const auto started = guard([&]() -> std::expected<std::optional<std::uint32_t>, std::string> {
      ORVANE_TRY(snapshot, store_->snapshot());
      if (!seams_.autocycle) return std::nullopt;
      return seams_.autocycle(*store_, *snapshot, now_ms);
    });
    if (started) {
      clear("auto-cycle");
      if (*started) body = "Break started \u00B7 " + std::to_string(**started) + " min";
    } else {
      fail("auto-cycle", started.error());
    }
  }
  platform::Notification notification{alert.title, body, std::nullopt};
  const auto* detail = features::feature_detail(alert);
  if (alert.feature == "hourlyChime" && detail && *detail == "sound") notification.sound = "Glass";
  const auto shown = guard([&] {
    return on_platform(app_, [&](platform::Platform& os) { return os.notify(notification); });
  });
  if (shown) {
    clear("notifications");
  } else {
    fail("notifications", shown.error());
  }
}

bool Worker::current(const Alert& alert, const std::optional<Snapshot>& reading,
                     const time::LocalTime& now) const {
  if (!reading || !held_) return false;
  const features::Due due{*reading, *held_, now};
  const auto asked = [&](const features::Producers& producers) {
    return std::ranges::any_of(producers,
                               [&](const auto& p) { return p && p->current(alert, due); });
  };
  return asked(modules_) || asked(producers_);
}

void Worker::refresh(const time::LocalTime& reading) {
  // The system zone may have changed since the last refresh (travel, automatic zone); with
  // $TZ unset this costs one stat when it has not. The instant is read again in it.
  time::reload_zone();
  const time::LocalTime now = time::local_time(reading.instant_ms).value_or(reading);
  const bool was_dirty = dirty_;
  keep_folder();

  auto fresh = guard([&] { return store_->snapshot(); });
  if (!fresh) {
    fail("snapshot", fresh.error());
    if (was_dirty) emit_changed();
    dirty_ = false;
    return;
  }
  clear("snapshot");
  rebuild_menu(*fresh, now);
  schedule(*fresh, now);

  const auto started = guard([&]() -> std::expected<std::optional<std::uint32_t>, std::string> {
    if (!seams_.autocycle) return std::nullopt;
    return seams_.autocycle(*store_, *fresh, now.instant_ms);
  });
  if (started) {
    clear("auto-cycle");
    // A break just started changed the data: refresh again at the next pass.
    dirty_ = started->has_value();
  } else {
    fail("auto-cycle", started.error());
    dirty_ = false;
  }
  held_ = std::move(*fresh);
  if (was_dirty) emit_changed();
}

void Worker::keep_folder() {
  const auto root = guard([&] { return store_->root(); });
  if (!root) {
    fail("folder", root.error());
    folder_reported_ = true;
    return;
  }
  if (folder_reported_) {
    clear("folder");
    folder_reported_ = false;
  }
  // The watcher reports its own failures under "watcher"; an exception is reported here.
  const auto kept = guard([&] { watcher_.keep_on(app_, *store_, signals_, *root); });
  if (!kept) fail("watcher", kept.error());
}

void Worker::rebuild_menu(const Snapshot& snapshot, const time::LocalTime& now) {
  const auto key = guard([&] { return menu_key(snapshot, now); });
  if (key && *key == menu_key_) return;
  const auto build = [&](platform::Platform& os) {
    return os.set_status_menu(status_menu(snapshot, now));
  };
  const auto set = key ? guard([&] { return on_platform(app_, build); })
                       : std::expected<void, std::string>(std::unexpected(key.error()));
  if (set) {
    // Keeping the old key after a failure builds the menu again at the next refresh.
    menu_key_ = *key;
  }
  tray_result(set.has_value(), !title_failed_);
  if (!set) fail("tray", set.error());
}

void Worker::schedule(const Snapshot& snapshot, const time::LocalTime& now) {
  // Apart, so that a feature producer that fails leaves the modules' alerts scheduled.
  auto modules = guard([&] { return features::alerts(snapshot, now, modules_); });
  auto featured = guard([&] { return features::alerts(snapshot, now, producers_); });
  if (!modules) fail("notifications", modules.error());
  if (!featured) fail("notifications", featured.error());
  std::vector<Alert> list = modules ? std::move(*modules) : std::vector<Alert>{};
  if (featured) {
    list.insert(list.end(), std::make_move_iterator(featured->begin()),
                std::make_move_iterator(featured->end()));
  }
  // Stable: the modules' alerts come before feature alerts of the same instant, and each
  // keeps its producers' order.
  std::ranges::stable_sort(list, {}, &Alert::at);
  std::erase_if(list, [&](const Alert& alert) { return delivered_.contains(alert.id); });
  pending_ = std::move(list);
}

void Worker::title(const time::LocalTime& now) {
  if (!held_) return;
  if (seams_.away_poll) {
    // Away detection reports nothing of its own; neither does the loop for it.
    (void)guard([&] { seams_.away_poll(app_, *held_, now.instant_ms); });
  }
  const auto text = guard([&] { return status_text(*held_, now, seams_.deadline_label); });
  if (!text) {
    fail("tray", text.error());
    return;
  }
  if (text->title == last_title_ && text->figure == last_figure_) return;
  // The figure goes first, so a back end that draws it finds it current when the title comes.
  std::expected<void, std::string> set;
  if (text->figure != last_figure_) {
    set = guard([&] {
      return on_platform(
          app_, [&](platform::Platform& os) { return os.set_status_figure(text->figure); });
    });
    last_figure_ = text->figure;
  }
  if (text->title != last_title_) {
    const auto titled = guard([&] {
      return on_platform(app_,
                         [&](platform::Platform& os) { return os.set_status_title(text->title); });
    });
    if (set) set = titled;
  }
  // The text counts as set either way: a failed title is not retried until it changes.
  last_title_ = text->title;
  tray_result(!menu_failed_, set.has_value());
  if (!set) fail("tray", set.error());
}

void Worker::tray_result(bool menu_ok, bool title_ok) {
  menu_failed_ = !menu_ok;
  title_failed_ = !title_ok;
  if (menu_ok && title_ok && tray_reported_) {
    clear("tray");
    tray_reported_ = false;
  }
}

void Worker::fail(std::string_view source, std::string text) {
  if (source == "tray") tray_reported_ = true;
  try {
    runtime::error(app_, *store_, source, std::move(text));
  } catch (...) {
    // Reporting is best effort; the loop goes on.
  }
}

void Worker::clear(std::string_view source) {
  try {
    store_->report(source, std::nullopt);
  } catch (...) {
  }
}

void Worker::emit_changed() {
  try {
    if (app_.events) app_.events->emit(kChangedEvent, std::nullopt);
  } catch (...) {
  }
}

void worker(WorkerInputs inputs) {
  ::pthread_setname_np(::pthread_self(), kWorkerThread);
  Worker loop(std::move(inputs));
  for (;;) {
    try {
      loop.pass();
    } catch (...) {
      // Every step guards itself; this only keeps the heartbeat going whatever happens.
    }
    try {
      loop.wait();
    } catch (...) {
      std::this_thread::sleep_for(kPassInterval);
    }
  }
}

std::expected<void, std::string> start_worker(WorkerInputs inputs) {
  try {
    std::thread(worker, std::move(inputs)).detach();
    return {};
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  }
}

}  // namespace orvane::runtime
