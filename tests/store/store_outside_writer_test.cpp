// The store against another program writing the same file at full speed, as a phone script
// or a sync service does: every edit of theirs is either kept on disk or the store's write is
// refused, never replaced unseen.

#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "store/fake_env.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "store/store_fixture_mutate.hpp"
#include "support/stress.hpp"

namespace orvane::testing::mutating {
namespace {

using namespace std::chrono_literals;

constexpr char kLog[] = "daily-log-Daily_Tasks.json";

// A distinct, valid day for every edit of the other writer.
std::string outside_day(int n) {
  char day[16];
  std::snprintf(day, sizeof day, "%04d-%02d-%02d", 2000 + n / 336, 1 + (n / 28) % 12, 1 + n % 28);
  return day;
}

std::optional<c::DailyLog> read_log(const Bench& bench) {
  const auto text = bench.file(kLog);
  if (!text) return std::nullopt;
  auto file = s::decode<c::DailyLogFile>(*text);
  if (!file || file->is_list()) return std::nullopt;
  return std::get<c::DailyLog>(file->form);
}

// One edit of the other writer: reads the log, adds its day and renames its own file over it.
// The store's new bytes stand at the target for a moment before it finds that they replaced
// an edit and swaps that back; a careful writer that reads them (its own last day missing)
// looks again a little later rather than build on them. Only a day still missing then was
// lost. Answers false when the log could not be read as a log (never expected).
bool outside_edit(const Bench& bench, int n, int& lost) {
  auto log = read_log(bench);
  if (log && n > 0 && !log->contains(outside_day(n - 1))) {
    std::this_thread::sleep_for(200ms);
    log = read_log(bench);
    if (log && !log->contains(outside_day(n - 1))) ++lost;
  }
  if (!log) return false;
  log->edit()[outside_day(n)] = {"Walk"};
  const std::string mine = bench.path(".phone-edit");
  write_file(mine, s::encode(*log));
  return ::rename(mine.c_str(), bench.path(kLog).c_str()) == 0;
}

TEST(StoreOutsideWriter, EveryEditOfAnotherWriterIsKeptOrTheStoresWriteRefused) {
  Bench bench;
  const int kEdits = 1500 * support::stress_scale();
  std::atomic<bool> done{false};
  int written = 0;
  int lost = 0;
  std::thread phone([&] {
    for (int n = 0; n < kEdits; ++n) {
      if (!outside_edit(bench, n, lost)) break;
      ++written;
      std::this_thread::sleep_for(std::chrono::microseconds(500 + (n % 7) * 300));
    }
    done = true;
  });
  int commits = 0;
  int refusals = 0;
  std::vector<std::string> other_errors;
  for (bool walk = true; !done; walk = !walk) {
    auto result = bench.store->mutate_at(tick("2026-03-10", "Walk", std::nullopt, walk), kNoon);
    if (result) {
      ++commits;
    } else if (result.error().starts_with("File changed during mutation; retry")) {
      ++refusals;
    } else if (other_errors.size() < 5) {
      other_errors.push_back(result.error());
    }
  }
  phone.join();
  ASSERT_EQ(written, kEdits);
  EXPECT_EQ(other_errors, std::vector<std::string>{});
  EXPECT_GT(commits, 100) << "the store must have written between the edits";

  const auto log = read_log(bench);
  ASSERT_TRUE(log);
  for (int n = 0; n < kEdits; ++n) {
    if (!log->contains(outside_day(n))) ++lost;
  }
  EXPECT_EQ(lost, 0) << "of " << kEdits << " outside edits; " << commits << " commits, "
                     << refusals << " refused";
  std::printf("outside writer: %d edits, %d commits, %d refused, %d lost\n", kEdits, commits,
              refusals, lost);
  EXPECT_EQ(bench.temporaries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvane::testing::mutating
