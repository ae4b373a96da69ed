/*
 * Checks FocusTotals against focus::normalize, which serves as the reference, over a generated
 * ledger and a table of changes to it. Every case starts from a fresh ledger while one memo lives
 * through all cases and both rounds, so an answer wrongly kept from an earlier input shows up as a
 * mismatch. The second test turns to sharing: loading the same ledger again must hand back the
 * very day entries made the first time.
 */
#include "store/focus_totals.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::store {
namespace {

using contracts::FocusData;
using contracts::FocusDay;
using contracts::FocusSession;

FocusData ledger() {
  FocusData focus;
  focus.sessions.emplace();
  for (int i = 0; i < 40; ++i) {
    const std::int64_t end = 1704100000000 + std::int64_t{i} * 86'400'000;
    const std::int64_t start = end - 25 * 60'000;
    const int day = i % 28 + 1;
    // The label wraps after 28 days while the end time moves on, so days 01 to 12 get two sessions
    // and the rest one: i = 0 and i = 28 both give 2024-01-01.
    const std::string date = "2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
    focus.sessions->edit()[std::to_string(start)] = {"focus", 25, 25, end, date, {}};
  }
  focus.days.edit()["2024-01-01"] = {1, 25};
  return focus;
}

// Each a change to the ledger, after which the memo must answer as focus::normalize does.
const std::vector<std::pair<std::string, std::function<void(FocusData&, std::uint32_t&)>>>&
changes() {
  static const std::vector<std::pair<std::string, std::function<void(FocusData&, std::uint32_t&)>>>
      table = {
          {"nothing", [](FocusData&, std::uint32_t&) {}},
          {"a session added",
           [](FocusData& f, std::uint32_t&) {
             f.sessions->edit()["1"] = {"focus", 50, 50, 3'000'000, "1970-01-01", {}};
           }},
          {"a session removed",
           [](FocusData& f, std::uint32_t&) {
             f.sessions->edit().erase(f.sessions->begin()->first);
           }},
          {"a baseline", [](FocusData& f, std::uint32_t&) {
             f.baseline.emplace().edit()["2023-12-31"] = {2, 50};
           }},
          {"the days", [](FocusData& f, std::uint32_t&) { f.days.edit()["2024-01-02"] = {0, 5}; }},
          {"the block", [](FocusData&, std::uint32_t& block) { block = 50; }},
          {"untracked minutes",
           [](FocusData& f, std::uint32_t&) { f.days.edit()["2030-01-01"] = {9, 900}; }},
      };
  return table;
}

TEST(FocusTotals, AnswersAsNormalizeDoesAfterEveryChange) {
  FocusTotals memo;
  // The second round asks each question again after the memo has seen all the other inputs, so
  // both new and returning ledgers are covered.
  for (int round = 0; round < 2; ++round) {
    for (const auto& [what, change] : changes()) {
      FocusData input = ledger();
      std::uint32_t block = 25;
      change(input, block);
      // Both normalize calls rewrite their argument, so the reference and the memo each get a copy
      // of the same changed input.
      FocusData expected = input;
      const auto normalized = focus::normalize(expected, block);
      FocusData got = input;
      const auto remembered = memo.normalize(got, block);
      ASSERT_EQ(remembered.has_value(), normalized.has_value()) << what;
      if (!normalized) {
        EXPECT_EQ(remembered.error(), normalized.error()) << what;
        continue;
      }
      EXPECT_EQ(got, expected) << what << " (round " << round << ")";
    }
  }
}

TEST(FocusTotals, GivesTheDaysItMadeToTheSameLedgerAgain) {
  FocusTotals memo;
  const FocusData read = ledger();  // as the file cache hands it out, load after load
  FocusData first = read;
  ASSERT_TRUE(memo.normalize(first, 25));
  FocusData second = read;
  ASSERT_TRUE(memo.normalize(second, 25));
  EXPECT_EQ(second, first);
  EXPECT_TRUE(second.days.shares_entries(first.days));  // not worked out again

  // A ledger with equal contents but maps of its own gets the same days.
  FocusData copy = ledger();
  ASSERT_TRUE(memo.normalize(copy, 25));
  EXPECT_EQ(copy, first);
}

}  // namespace
}  // namespace orvane::store
