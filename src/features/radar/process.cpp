// The process's one radar and calendar-store worker.

#include <chrono>

#include "features/radar/radar.hpp"

namespace orvane::features::radar {
namespace {

// The mutex guards both fields. The Google pointer starts as NoGoogle and is not allowed to become
// null, since its users call through it unchecked.
struct Installed {
  std::mutex mutex;
  native::ModuleLookup lookup;
  std::shared_ptr<GoogleSource> google = std::make_shared<NoGoogle>();
};

Installed& installed() {
  static Installed* one = new Installed;  // never destroyed: threads use it until exit
  return *one;
}

// Copies the lookup under the lock and calls it after release, so a slow lookup does not block an
// install. Null when none is installed.
const native::StoreModule* lookup_module() {
  native::ModuleLookup lookup;
  {
    std::lock_guard lock(installed().mutex);
    lookup = installed().lookup;
  }
  return lookup ? lookup() : nullptr;
}

// The worker gets this indirection and not the installed lookup itself, so a module installed
// after the worker was made is still found.
native::Worker& worker() {
  static native::Worker* one = new native::Worker(lookup_module);
  return *one;
}

// The returned copy keeps the client alive through a call even if another is installed meanwhile.
std::shared_ptr<GoogleSource> google() {
  std::lock_guard lock(installed().mutex);
  return installed().google;
}

// Google calls through whatever client is installed at the time.
class InstalledGoogle final : public GoogleSource {
 public:
  // Each call picks the client anew, so a newly installed one is used from the next call on.
  bool supported() const override { return google()->supported(); }
  bool connected() override { return google()->connected(); }
  GoogleAnswer fetch(const native::Query& query) override { return google()->fetch(query); }
  std::vector<RadarItem> merge(std::vector<RadarItem> system,
                               std::vector<RadarItem> items) const override {
    return google()->merge(std::move(system), std::move(items));
  }
};

}  // namespace

namespace process {

// If the conversion fails, only the instant is set and the other fields keep their defaults.
time::LocalTime local_now() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  auto local = time::local_time(ms);
  if (local) return *local;
  time::LocalTime fallback;
  fallback.instant_ms = ms;
  return fallback;
}

void install_module_lookup(native::ModuleLookup lookup) {
  std::lock_guard lock(installed().mutex);
  installed().lookup = std::move(lookup);
}

void install_google(std::shared_ptr<GoogleSource> client) {
  std::lock_guard lock(installed().mutex);
  // A null client brings NoGoogle back.
  installed().google = client ? std::move(client) : std::make_shared<NoGoogle>();
}

// Making the radar does not make the worker: the lambdas reach for it on first use.
Radar& radar() {
  static Radar* one = new Radar(Sources{
      .access = [] { return worker().access(); },
      .fetch = [](const native::Query& query) { return worker().fetch(query); },
      .calendars = [] { return worker().calendars(); },
      .request_access = [](bool events,
                           bool reminders) { return worker().request_access(events, reminders); },
      .google = std::make_shared<InstalledGoogle>(),
  });
  return *one;
}

}  // namespace process

void init(std::shared_ptr<store::Store> store, std::function<void()> announce) {
  static std::once_flag once;
  std::call_once(once, [&] {
    // The listener goes in before the radar's thread starts, so the store changes that its fetches
    // bring to light have somewhere to go. Later calls of init do nothing, and their arguments are
    // not used.
    worker().set_listener([] { process::radar().on_store_changed(); });
    process::radar().start(std::move(store), std::move(announce), process::local_now);
  });
}

std::string tray_label(const contracts::Snapshot& snapshot, const time::LocalTime& now) {
  return process::radar().tray_label(snapshot, now);
}

std::vector<Alert> alerts(const contracts::Snapshot& snapshot, const time::LocalTime& now) {
  return process::radar().alerts(snapshot, now);
}

std::vector<Alert> DueAlerts::alerts(const contracts::Snapshot& snapshot,
                                     const time::LocalTime& now) const {
  // The qualified name is needed: a plain alerts would find this method itself.
  return radar::alerts(snapshot, now);
}

}  // namespace orvane::features::radar
