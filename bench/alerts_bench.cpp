// The feature alert schedule on five years of data: the whole schedule of the four timed
// features, and the currentness check of the last movement nudge, against a snapshot of the
// same folder. The loop rebuilds the schedule at every refresh and checks each due alert once
// more, so both should stay within a tenth of a snapshot.
//
//   alerts_bench [benchmark options] FOLDER
//
// The folder is bench/make_store_folder.py's; bench/alerts_bench makes one and runs this.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_support.hpp"
#include "features/alerts.hpp"
#include "platform/linux/posix_env.hpp"
#include "store/store.hpp"

namespace {

using namespace orvane;

struct Fixture {
  platform::PosixEnv posix;
  store::Env env = posix.env();
  std::shared_ptr<store::Store> store;
  contracts::Snapshot snapshot;
  time::LocalTime now;
  features::Producers producers = features::producers();
  features::Alert last_nudge;
};

Fixture* fixture = nullptr;

// The folder's snapshot with every feature busy: every day of the main log but today lists
// every task (a streak as long as the log), nudges every ten minutes round the clock, chimes
// every hour, both check-ins, the sleep module on.
void prepare(Fixture& f, const std::string& folder) {
  auto opened = store::Store::open(folder, std::nullopt, f.env);
  if (!opened) bench::fail("cannot open the store: " + opened.error());
  f.store = *opened;
  auto snap = f.store->snapshot();
  if (!snap) bench::fail("snapshot failed: " + snap.error());
  f.snapshot = std::move(*snap);
  auto& s = f.snapshot;
  if (s.daily_log.empty()) bench::fail("the main log is empty");
  const std::string today = std::prev(s.daily_log.end())->first;
  const auto first = time::parse_date(s.settings.habits.start_date);
  const auto date = time::parse_date(today);
  if (!first || !date) bench::fail("the main list's dates do not read");
  for (auto day = *first; day < *date; day = time::add_days(day, 1)) {
    s.daily_log[time::format_date(day)] = s.settings.habits.tasks;
  }
  s.daily_log[today] = {};
  auto& features = s.preferences.features;
  features.habits = features.sleep = features.focus = features.countdown = true;
  features.hourly_chime = {.enabled = true, .quiet_start = "00:00", .quiet_end = "00:00"};
  features.check_ins = {.enabled = true, .morning_time = "08:00", .evening_time = "20:00"};
  features.streak_saver = {.enabled = true, .minutes_before_bed = 90};
  features.movement_nudges = {
      .enabled = true, .interval_minutes = 10, .active_start = "00:00", .active_end = "23:59"};

  const auto now = time::local_time(time::days_from_civil(*date) * time::kDayMs +
                                    10 * time::kHourMs);
  if (!now) bench::fail(now.error());
  f.now = *now;

  const auto listed = features::alerts(s, f.now, f.producers);
  std::size_t by_feature[4] = {};
  const char* keys[] = {"hourlyChime", "checkIns", "streakSaver", "movementNudges"};
  for (const auto& alert : listed) {
    for (int i = 0; i < 4; ++i) by_feature[i] += alert.feature == keys[i];
    if (alert.feature == "movementNudges") f.last_nudge = alert;
  }
  std::fprintf(stderr, "alerts_bench: %zu alerts: %zu chimes, %zu check-ins, %zu streak, %zu "
               "nudges\n", listed.size(), by_feature[0], by_feature[1], by_feature[2],
               by_feature[3]);
  for (const auto& alert : listed) {
    if (alert.feature == "streakSaver") std::fprintf(stderr, "alerts_bench: %s\n", alert.body.c_str());
  }
  if (by_feature[2] != 1 || by_feature[3] == 0) bench::fail("the schedule is not as set up");
  if (!features::is_current(f.last_nudge, s, f.producers)) {
    bench::fail("the last nudge is not current");
  }
}

void StoreSnapshot(benchmark::State& state) {
  for (auto _ : state) {
    auto snap = fixture->store->snapshot();
    if (!snap) state.SkipWithError("snapshot failed");
    benchmark::DoNotOptimize(snap);
  }
}

void FeatureAlerts(benchmark::State& state) {
  for (auto _ : state) {
    auto listed = features::alerts(fixture->snapshot, fixture->now, fixture->producers);
    benchmark::DoNotOptimize(listed);
  }
}

void LastNudgeIsCurrent(benchmark::State& state) {
  for (auto _ : state) {
    bool current = features::is_current(fixture->last_nudge, fixture->snapshot,
                                        fixture->producers);
    benchmark::DoNotOptimize(current);
  }
}

// Each producer's share of the schedule.
void OneProducer(benchmark::State& state, std::string_view key) {
  const features::Producer* producer = nullptr;
  for (const auto& p : fixture->producers) {
    if (p->key() == key) producer = p.get();
  }
  if (!producer) return state.SkipWithError("no such producer");
  for (auto _ : state) {
    auto listed = producer->alerts(fixture->snapshot, fixture->now);
    benchmark::DoNotOptimize(listed);
  }
}

BENCHMARK(StoreSnapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK(FeatureAlerts)->Unit(benchmark::kMicrosecond);
BENCHMARK(LastNudgeIsCurrent)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OneProducer, hourlyChime, "hourlyChime")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OneProducer, checkIns, "checkIns")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OneProducer, streakSaver, "streakSaver")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OneProducer, movementNudges, "movementNudges")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  bench::program_name = "alerts_bench";
  benchmark::Initialize(&argc, argv);
  if (argc != 2) bench::fail("usage: alerts_bench [benchmark options] FOLDER");
  Fixture f;
  fixture = &f;
  prepare(f, argv[1]);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
