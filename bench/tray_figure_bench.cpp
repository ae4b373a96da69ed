// The status item's figure drawn as its icon at every size a panel asks for, as the desktop
// does once per figure change (each minute of a running timer, each second of its last one).
// The goal is a median under 2 ms. The first drawing of a process, which loads the font, is
// timed apart.
//
//   tray_figure_bench [benchmark options]

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gtk/tray_figure.hpp"

namespace {

using orvane::platform::gtk::render_figure_sizes;

// A timer's figures, so that no drawing repeats the one before it.
std::vector<std::string> figures() {
  std::vector<std::string> out;
  for (int minutes = 59; minutes >= 1; --minutes) out.push_back(std::to_string(minutes) + "m");
  for (int seconds = 59; seconds >= 0; --seconds) out.push_back(std::to_string(seconds) + "s");
  return out;
}

void AllSizes(benchmark::State& state) {
  const auto list = figures();
  std::size_t next = 0;
  for (auto _ : state) {
    auto pixmaps = render_figure_sizes(list[next]);
    benchmark::DoNotOptimize(pixmaps.data());
    if (pixmaps.empty()) state.SkipWithError("nothing drawn");
    next = (next + 1) % list.size();
  }
}
BENCHMARK(AllSizes)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max", [](const std::vector<double>& v) {
      double most = 0;
      for (const double x : v) most = x > most ? x : most;
      return most;
    });

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const auto first = render_figure_sizes("24m");
  const std::chrono::duration<double, std::milli> cold = std::chrono::steady_clock::now() - start;
  std::printf("first drawing of the process (font loading included): %.2f ms, %zu sizes\n",
              cold.count(), first.size());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
