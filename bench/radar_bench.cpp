// The radar against a real calendar store, in one process:
//   (a) a forced fetch through the worker thread, against
//   (b) the same reads and expansion made directly: a store opened on this thread and
//       fetch_from on it, so the difference is what the worker adds (goal: at most 1.3x);
//   (c) tray_label and alerts on a radar whose cache holds that fetch (goal: under 1 ms each).
//
//   radar_bench [--rounds N] [--calls N] MODULE
//
// MODULE is orvane-calendar-eds.so of the same build. The store is whatever the session bus
// in the environment serves: bench/radar sets up a private one with a generated calendar and
// runs this. Prints one JSON line and human lines on stdout; failures go to stderr.

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "contracts/answers.hpp"
#include "features/radar/native.hpp"
#include "features/radar/radar.hpp"
#include "features/radar/select.hpp"
#include "json/writer.hpp"
#include "orvane/build_id.hpp"

namespace {

using namespace orvane;
namespace radar = features::radar;
namespace native = features::radar::native;

using bench::fail;
using bench::median;
using bench::ms_since;
using bench::Steady;

native::StoreModule load_module(const char* path) {
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) fail(std::string("cannot load the module: ") + ::dlerror());
  auto entry = reinterpret_cast<native::StoreEntry>(::dlsym(handle, native::kStoreEntry));
  if (entry == nullptr) fail(std::string("the module has no ") + native::kStoreEntry);
  native::StoreModule module;
  if (!entry(kBuildId, &module)) fail("the module is of another build");
  return module;  // the handle stays open: the store's threads live until exit
}

// The store's own events (view reports) that queued up on this thread while nobody served them.
void serve_pending(native::CalendarStore& store) {
  store.idle(Steady::now() + std::chrono::milliseconds(20));
}

std::size_t count_of(const std::vector<native::Item>& items, radar::Kind kind) {
  std::size_t n = 0;
  for (const auto& item : items) n += item.kind == kind ? 1 : 0;
  return n;
}

// An alert time later today, so today's "Due tomorrow" alert is still ahead; past 22:58 the
// day has no later minute and tomorrow's alert is the one computed.
std::string alert_time_after(const time::LocalTime& now) {
  const int minute = std::min(now.minute_of_day() + 60, 23 * 60 + 59);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", minute / 60, minute % 60);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  bench::program_name = "radar_bench";
  int rounds = 15;
  int calls = 200;
  const char* module_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--calls" && i + 1 < argc) {
      calls = std::atoi(argv[++i]);
    } else if (!arg.starts_with("--") && module_path == nullptr) {
      module_path = argv[i];
    } else {
      fail("usage: radar_bench [--rounds N] [--calls N] MODULE");
    }
  }
  if (module_path == nullptr || rounds < 1 || calls < 1) {
    fail("usage: radar_bench [--rounds N] [--calls N] MODULE");
  }

  static const native::StoreModule module = load_module(module_path);
  if (!module.available()) fail("no calendar store answers on the session bus");

  contracts::RadarConfig settings;  // every calendar, 60 days ahead, 14 back, reminders on
  const time::LocalTime now = radar::process::local_now();
  const native::Query query = radar::query_of(settings, now);

  native::Worker worker([] { return &module; });
  const auto direct_store = module.open([] {});
  if (!direct_store) fail("the store did not open on this thread");
  const native::Cancel never;

  const auto through_worker = [&] {
    auto fetched = worker.fetch(query);
    if (!fetched) fail("the worker's fetch failed: " + fetched.error());
    return std::move(*fetched);
  };
  const auto direct = [&] {
    auto fetched = native::fetch_from(*direct_store, query, never, never);
    if (!fetched) fail("the direct fetch failed: " + fetched.error());
    return std::move(*fetched);
  };

  // Warm-up: both open their clients and views, the factory loads the calendar.
  native::Fetched by_worker;
  native::Fetched by_hand;
  for (int i = 0; i < 2; ++i) {
    by_worker = through_worker();
    by_hand = direct();
    serve_pending(*direct_store);
  }
  if (by_worker.items != by_hand.items || by_worker.error != by_hand.error) {
    fail("the worker and the direct reads answer differently (" +
         std::to_string(by_worker.items.size()) + " against " +
         std::to_string(by_hand.items.size()) + " items)");
  }

  std::vector<double> worker_ms;
  std::vector<double> direct_ms;
  for (int round = 0; round < rounds; ++round) {
    // Who goes first flips each round, so neither always finds the factory just woken.
    for (int turn = 0; turn < 2; ++turn) {
      const bool worker_turn = (turn == 0) == (round % 2 == 0);
      const auto start = Steady::now();
      const native::Fetched fetched = worker_turn ? through_worker() : direct();
      (worker_turn ? worker_ms : direct_ms).push_back(ms_since(start));
      if (fetched.items.size() != by_hand.items.size()) fail("the store changed during the run");
    }
    serve_pending(*direct_store);
  }
  const double worker_median = median(worker_ms);
  const double direct_median = median(direct_ms);
  const double ratio = worker_median / direct_median;

  // (c) A radar wired to the worker, its cache filled by one forced refresh.
  radar::Radar cached(radar::Sources{
      .access = [&] { return worker.access(); },
      .fetch = [&](const native::Query& q) { return worker.fetch(q); },
      .calendars = [&] { return worker.calendars(); },
      .request_access = [&](bool e, bool r) { return worker.request_access(e, r); },
  });
  cached.ensure_fresh_within(settings, true, radar::kForcedWindowMs, now);
  const radar::Cache cache = cached.cache();
  if (cache.items.size() != by_hand.items.size()) fail("the radar's cache misses items");

  contracts::Snapshot snapshot;
  snapshot.preferences.tray_display = contracts::TrayDisplay::NextDeadline;
  auto& shown = snapshot.preferences.features.radar;
  shown = settings;
  shown.due_alerts = true;
  shown.alert_time = alert_time_after(now);

  std::string label;
  std::vector<features::Alert> alerts;
  std::vector<double> label_ms;
  std::vector<double> alerts_ms;
  for (int i = 0; i < calls; ++i) {
    auto start = Steady::now();
    label = cached.tray_label(snapshot, now);
    label_ms.push_back(ms_since(start));
    start = Steady::now();
    alerts = cached.alerts(snapshot, now);
    alerts_ms.push_back(ms_since(start));
  }
  const double label_median = median(label_ms);
  const double alerts_median = median(alerts_ms);
  const std::size_t selected = radar::select(cache.items, settings, now).size();

  const std::size_t events = count_of(by_hand.items, radar::Kind::event);
  const std::size_t tasks = count_of(by_hand.items, radar::Kind::reminder);
  const std::string error = by_hand.error.value_or("");
  const std::string alert_title = alerts.empty() ? "" : alerts.front().title;

  std::string json_line;
  {
    json::Writer w(json_line, false);
    w.begin_object();
    w.key("bench");
    w.string("radar_fetch");
    w.key("rounds");
    w.integer(std::uint64_t(rounds));
    w.key("events");
    w.integer(std::uint64_t(events));
    w.key("tasks");
    w.integer(std::uint64_t(tasks));
    w.key("fetch_error");
    w.string(error);
    w.key("worker_ms");
    w.number(worker_median);
    w.key("direct_ms");
    w.number(direct_median);
    w.key("ratio");
    w.number(ratio);
    w.key("ratio_goal");
    w.number(1.3);
    w.key("ratio_met");
    w.boolean(ratio <= 1.3);
    w.key("calls");
    w.integer(std::uint64_t(calls));
    w.key("cached_items");
    w.integer(std::uint64_t(cache.items.size()));
    w.key("selected_items");
    w.integer(std::uint64_t(selected));
    w.key("tray_label_ms");
    w.number(label_median);
    w.key("alerts_ms");
    w.number(alerts_median);
    w.key("call_goal_ms");
    w.number(1.0);
    w.key("tray_label_met");
    w.boolean(label_median < 1.0);
    w.key("alerts_met");
    w.boolean(alerts_median < 1.0);
    w.key("label");
    w.string(label);
    w.key("alerts");
    w.integer(std::uint64_t(alerts.size()));
    w.key("alert_title");
    w.string(alert_title);
    w.end_object();
  }
  std::printf("%s\n", json_line.c_str());
  const auto met = [](bool ok) { return ok ? "met" : "missed"; };
  std::printf(
      "fetch (%zu occurrences, %zu tasks): worker %.1f ms, direct %.1f ms, median of %d each; "
      "ratio %.3fx (goal <= 1.3x, %s)%s%s\n",
      events, tasks, worker_median, direct_median, rounds, ratio, met(ratio <= 1.3),
      error.empty() ? "" : "; sources not read: ", error.c_str());
  const std::string first_alert = alert_title.empty() ? "" : ", first \"" + alert_title + "\"";
  std::printf(
      "cache of %zu items (%zu selected): tray_label %.3f ms, alerts %.3f ms per call, median of "
      "%d (goal < 1 ms each: %s, %s); label \"%s\", %zu alert(s)%s\n",
      cache.items.size(), selected, label_median, alerts_median, calls,
      met(label_median < 1.0), met(alerts_median < 1.0), label.c_str(), alerts.size(),
      first_alert.c_str());
  std::fflush(stdout);
  // The worker and the store's threads belong to the process until exit, as in the program.
  std::_Exit(0);
}
