// The history export on five years of data: Store::inspect followed by export_to into a
// temporary folder, for the CSV set and for the JSON document, against Store::inspect alone
// in the same run. The export reads what inspect loaded and writes a few megabytes, so it
// should stay within twice an inspect.
//
//   export_bench [--rounds N] FOLDER BASE    times N rounds (default 20) of each, interleaved
//   export_bench --phases [--rounds N] FOLDER BASE
//                                            each file's builder, then each export_to, alone
//   export_bench --peak inspect|csv|json FOLDER BASE
//                                            one inspect (and one export), then VmHWM in kB
//
// The folder is bench/make_store_folder.py's; BASE an empty folder on any file system, which
// each round's export folder is removed from again. bench/export makes both and runs this.
// Prints one JSON line and one human line per measure on stdout; failures go to stderr.

#include <ftw.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "features/export.hpp"
#include "platform/linux/posix_env.hpp"
#include "store/store.hpp"

namespace {

using namespace orvane;
namespace history = features::history_export;

using bench::fail;
using bench::median;
using bench::ms_since;
using bench::Steady;

struct Fixture {
  platform::PosixEnv posix;
  store::Env env = posix.env();
  std::shared_ptr<store::Store> store;
  std::string store_folder;
  std::string base;
  time::Date today;
  std::int64_t instant = 0;
};

void remove_tree(const std::string& path) {
  ::nftw(
      path.c_str(),
      [](const char* entry, const struct stat*, int, struct FTW*) { return ::remove(entry); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

contracts::Snapshot inspect(Fixture& f) {
  auto snapshot = f.store->inspect();
  if (!snapshot) fail("inspect failed: " + snapshot.error());
  if (!snapshot->issues.empty()) fail("the folder has an issue: " + snapshot->issues[0].message);
  return std::move(*snapshot);
}

// One inspect and one export; answers the folder written.
std::string inspect_and_export(Fixture& f, history::Format format) {
  const contracts::Snapshot snapshot = inspect(f);
  auto folder = history::export_to(f.posix.fs, f.base, snapshot, format, f.today, f.instant);
  if (!folder) fail("export failed: " + folder.error());
  return *folder;
}

std::size_t bytes_of(const std::string& folder) {
  std::size_t total = 0;
  for (const std::string& name : bench::entry_names(folder)) {
    total += bench::read_file(folder + "/" + name).size();
  }
  return total;
}

long peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  fail("no VmHWM in /proc/self/status");
}

void open_store(Fixture& f, const std::string& folder, const std::string& base) {
  auto opened = store::Store::open(folder, std::nullopt, f.env);
  if (!opened) fail("cannot open the store: " + opened.error());
  f.store = *opened;
  f.store_folder = folder;
  f.base = base;
  if (!bench::entry_names(base).empty()) fail(base + " is not empty");
  f.instant = f.posix.clock.now_ms();
  auto local = time::local_time(f.instant);
  if (!local) fail(local.error());
  f.today = local->date;
}

int peak(Fixture& f, std::string_view what) {
  if (what == "inspect") {
    (void)inspect(f);
  } else if (what == "csv" || what == "json") {
    remove_tree(
        inspect_and_export(f, what == "csv" ? history::Format::csv : history::Format::json));
  } else {
    fail("--peak takes inspect, csv or json");
  }
  std::printf("%ld\n", peak_kb());
  return 0;
}

// Where an export's time goes: each file's builder alone, then each export_to whole, so the
// writing is the rest. Each is timed right after an untimed inspect, on its snapshot, so the
// caches hold what they hold in an export.
int phases(Fixture& f, int rounds) {
  using Snapshot = contracts::Snapshot;
  const auto median_of = [&](const auto& step) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
      const Snapshot snapshot = inspect(f);
      const auto start = Steady::now();
      step(snapshot);
      times.push_back(ms_since(start));
    }
    return median(times);
  };
  const auto export_of = [&](history::Format format) {
    return [&, format](const Snapshot& snapshot) {
      auto folder = history::export_to(f.posix.fs, f.base, snapshot, format, f.today, f.instant);
      if (!folder) fail("export failed: " + folder.error());
      remove_tree(*folder);
    };
  };
  const struct {
    const char* name;
    double ms;
  } rows[] = {
      {"focus-sessions.csv",
       median_of([](const Snapshot& s) { (void)history::csv_focus_sessions(s.focus); })},
      {"focus-days.csv",
       median_of([](const Snapshot& s) { (void)history::csv_focus_days(s.focus); })},
      {"habits.csv", median_of([&](const Snapshot& s) {
         (void)history::csv_habits(s.settings, s.daily_log, f.today);
       })},
      {"sleep.csv", median_of([](const Snapshot& s) { (void)history::csv_sleep(s.sleep); })},
      {"JSON document",
       median_of([&](const Snapshot& s) { (void)history::json_document(s, f.instant); })},
      {"export_to CSV", median_of(export_of(history::Format::csv))},
      {"export_to JSON", median_of(export_of(history::Format::json))},
  };
  for (const auto& row : rows) std::printf("%-20s median %9.3f ms\n", row.name, row.ms);
  return 0;
}

int timed(Fixture& f, int rounds) {
  // One untimed round of each first: the page cache and the store's parse cache are warm for
  // all three alike.
  std::size_t csv_bytes = 0, json_bytes = 0;
  {
    const std::string csv = inspect_and_export(f, history::Format::csv);
    csv_bytes = bytes_of(csv);
    remove_tree(csv);
    const std::string json = inspect_and_export(f, history::Format::json);
    json_bytes = bytes_of(json);
    remove_tree(json);
  }
  std::vector<double> alone, csv, json;
  for (int i = 0; i < rounds; ++i) {
    auto start = Steady::now();
    (void)inspect(f);
    alone.push_back(ms_since(start));

    start = Steady::now();
    std::string folder = inspect_and_export(f, history::Format::csv);
    csv.push_back(ms_since(start));
    remove_tree(folder);

    start = Steady::now();
    folder = inspect_and_export(f, history::Format::json);
    json.push_back(ms_since(start));
    remove_tree(folder);
  }
  // For scale: a first inspect, which parses every file (the store reuses a parse only while
  // a file's bytes stay the same). Five fresh stores are enough.
  std::vector<double> first;
  for (int i = 0; i < 5; ++i) {
    auto opened = store::Store::open(f.store_folder, std::nullopt, f.env);
    if (!opened) fail("cannot open the store: " + opened.error());
    const auto start = Steady::now();
    if (!(*opened)->inspect()) fail("inspect failed");
    first.push_back(ms_since(start));
  }
  const double inspect_ms = median(alone);
  const double csv_ms = median(csv);
  const double json_ms = median(json);
  const double first_ms = median(first);
  std::printf(
      "{\"rounds\":%d,\"inspect_ms\":%.3f,\"inspect_csv_ms\":%.3f,\"inspect_json_ms\":%.3f,"
      "\"csv_ratio\":%.3f,\"json_ratio\":%.3f,\"csv_bytes\":%zu,\"json_bytes\":%zu,"
      "\"first_inspect_ms\":%.3f}\n",
      rounds, inspect_ms, csv_ms, json_ms, csv_ms / inspect_ms, json_ms / inspect_ms, csv_bytes,
      json_bytes, first_ms);
  std::printf("first inspect        median %9.2f ms   (a fresh store parses every file)\n",
              first_ms);
  std::printf("inspect              median %9.2f ms\n", inspect_ms);
  std::printf("inspect + CSV        median %9.2f ms   ratio %.2f (goal <= 2.0)   %zu bytes\n",
              csv_ms, csv_ms / inspect_ms, csv_bytes);
  std::printf("inspect + JSON       median %9.2f ms   ratio %.2f (goal <= 2.0)   %zu bytes\n",
              json_ms, json_ms / inspect_ms, json_bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bench::program_name = "export_bench";
  std::vector<std::string_view> args(argv + 1, argv + argc);
  int rounds = 20;
  std::string_view peak_of;
  bool by_phase = false;
  while (args.size() > 2) {
    if (args[0] == "--rounds" && args.size() > 3) {
      rounds = std::atoi(std::string(args[1]).c_str());
    } else if (args[0] == "--phases") {
      by_phase = true;
      args.erase(args.begin());
      continue;
    } else if (args[0] == "--peak" && args.size() > 3) {
      peak_of = args[1];
    } else {
      break;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 2 || rounds < 1) {
    fail("usage: export_bench [--phases] [--rounds N | --peak inspect|csv|json] FOLDER BASE");
  }
  Fixture f;
  open_store(f, std::string(args[0]), std::string(args[1]));
  if (by_phase) return phases(f, rounds);
  return peak_of.empty() ? timed(f, rounds) : peak(f, peak_of);
}
