// Throughput of the JSON layer on a focus ledger of about 8 MiB (the largest file the store
// reads): a plain memcpy, the bare validating tokenizer, the value parse, the typed read and
// both writers. The typed read should stay within 3x of the tokenizer.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "contracts/io.hpp"
#include "json/parse.hpp"
#include "json/text_source.hpp"

namespace {

using namespace orvane;

constexpr std::size_t kTargetBytes = 8u << 20;

// Takes 0 to 99: 7 gives "07". A larger value would push the first character past '9'.
std::string two_digits(int v) { return std::string(1, char('0' + v / 10)) + char('0' + v % 10); }

// A deterministic ledger: sessions every 40 minutes, a day's totals beside them, every
// fourth session tagged with a task. Grown until its indented form reaches ~8 MiB.
contracts::FocusData make_ledger() {
  const char* tasks[] = {"Read a chapter", "Sketch a scene", "Take a walk", "Water the plants",
                         "Write \"notes\" \u203a draft"};
  contracts::FocusData data;
  // Both optionals must be engaged here, since the loop writes through sessions without checking;
  // baseline stays at its default value.
  data.sessions.emplace();
  data.baseline.emplace();
  std::int64_t start = 1'600'000'000'000;
  std::size_t approx = 0;
  for (int i = 0; approx < kTargetBytes; ++i) {
    // Twelve sessions share a date, and 28-day months make 336-day years, so every date is valid
    // without calendar logic: i = 4032 is day 336, 2021-01-01. The date does not follow from
    // start.
    const int day = i / 12;
    const std::string date = std::to_string(2020 + day / 336) + "-" +
                             two_digits(1 + (day / 28) % 12) + "-" + two_digits(1 + day % 28);
    contracts::FocusSession s;
    s.type = i % 5 == 4 ? "break" : "focus";
    s.minutes = s.type == "focus" ? 25 : 5;
    // Every seventh session loses 3 minutes: i = 0 credits 22 of 25, i = 14 is a break and credits
    // 2 of 5, so credit stays positive.
    s.credited_minutes = s.minutes - (i % 7 == 0 ? 3 : 0);
    s.end = start + s.minutes * 60'000;
    s.date = date;
    // The multiples of 4 step through indexes 0, 4, 3, 2, 1, so all five tasks occur, including
    // the one whose quotes need escaping.
    if (i % 4 == 0) s.task = tasks[i % 5];
    auto& totals = data.days[date];
    totals.count += 1;
    // Has to come before the session is moved from below. Breaks count toward the day as well.
    totals.minutes += s.credited_minutes;
    // start grows on each pass, so no key repeats.
    data.sessions->emplace(std::to_string(start), std::move(s));
    start += 40 * 60'000;
    // An estimate per session, not a measurement; the loop ends after 49,933 sessions.
    approx += 168;
  }
  return data;
}

// Built on the first call and then shared. Callers fetch it before their timed loop, so building
// it is not measured.
const std::string& ledger_text() {
  static const std::string text = contracts::write_indented(make_ledger());
  return text;
}

// bytes is the size handled by one iteration; the MiB counter shows that size, not a rate.
void report(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& text = ledger_text();
  // Allocated up front so the loop times only the copy.
  std::string copy(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler treat the copied bytes as observed, so the memcpy is not optimized away.
    benchmark::ClobberMemory();
  }
  report(state, text.size());
}

void BM_Tokenize(benchmark::State& state) {
  const std::string& text = ledger_text();
  for (auto _ : state) {
    auto error = json::scan(text);
    if (!error.empty()) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(error);
  }
  report(state, text.size());
}

void BM_ParseValue(benchmark::State& state) {
  const std::string& text = ledger_text();
  for (auto _ : state) {
    // The value dies at the end of each pass, so freeing it is timed too.
    auto value = json::parse(text);
    if (!value) state.SkipWithError(value.error().c_str());
    benchmark::DoNotOptimize(value);
  }
  report(state, text.size());
}

void BM_ReadFocusData(benchmark::State& state) {
  const std::string& text = ledger_text();
  for (auto _ : state) {
    auto data = contracts::from_text<contracts::FocusData>(text);
    if (!data) state.SkipWithError(data.error().c_str());
    benchmark::DoNotOptimize(data);
  }
  report(state, text.size());
}

void BM_WriteIndented(benchmark::State& state) {
  const auto data = make_ledger();
  // Kept outside the loop because the rate is reported on the text written, not on ledger_text.
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = contracts::write_indented(data);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  report(state, bytes);
}

void BM_WriteCompact(benchmark::State& state) {
  const auto data = make_ledger();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = contracts::write_compact(data);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  report(state, bytes);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFocusData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteIndented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
