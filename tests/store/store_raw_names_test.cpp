// A conflict copy whose name is not UTF-8 is listed under its replaced text, and resolving
// that text finds the entry under its own bytes.

#include <gtest/gtest.h>

#include "store/store.hpp"
#include "store_fixture_conflicts.hpp"

namespace {

using namespace orvane;
using conflicts_testing::StoreFolder;

constexpr std::string_view kCopy = "sleep-data \xC3(.json";
constexpr std::string_view kListedAs = "sleep-data \uFFFD(.json";

TEST_F(StoreFolder, ACopyWhoseNameIsNotUtf8IsMergedUnderItsOwnBytes) {
  put(kCopy, R"({"wakes":{"2025-12-31":400},"beds":{},"plan":null})");

  auto merged = data->resolve_conflict(kListedAs, "merge");
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_TRUE(merged->conflicts.empty());
  EXPECT_FALSE(has(kCopy));
  EXPECT_EQ(merged->sleep.wakes.at("2025-12-31"), 400u);
  // The backup holds the copy under its own name.
  const auto backups = conflicts_testing::backup_folders(folder);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(orvane::testing::exists(folder + "/.orvane-backups/" + backups[0] + "/" + std::string(kCopy)));
}

TEST_F(StoreFolder, ACopyWhoseNameIsNotUtf8IsDiscardedUnderItsOwnBytes) {
  put(kCopy, R"({"wakes":{},"beds":{}})");  // broken copies can be discarded too

  auto discarded = data->resolve_conflict(kListedAs, "discard");
  ASSERT_TRUE(discarded.has_value()) << discarded.error();
  EXPECT_TRUE(discarded->conflicts.empty());
  EXPECT_TRUE(discarded->issues.empty());
  EXPECT_FALSE(has(kCopy));
}

}  // namespace

namespace {

TEST_F(StoreFolder, ARenameRewritesALogWhoseNameIsNotUtf8UnderItsOwnBytes) {
  const std::string odd = "daily-log-\xFF.json";
  put(odd, R"({"2024-01-01":["First habit"]})");

  auto renamed = data->mutate(contracts::RenameTask{"First habit", "Second habit", {}});
  ASSERT_TRUE(renamed.has_value()) << renamed.error();
  EXPECT_EQ(get(odd), std::optional<std::string>("{\n  \"2024-01-01\": [\n    \"Second habit\"\n  ]\n}"));
  EXPECT_FALSE(has("daily-log-\uFFFD.json"));
}

TEST(RetireSampleDataNames, AnEntryAlreadyUnderTheNameMakesItTakenEvenALink) {
  orvane::testing::TempDir dir;
  orvane::testing::FakeEnv fake;
  const std::string folder = dir / "data";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  orvane::testing::write_file(folder + "/sleep-data.json", "{}");
  ASSERT_EQ(::symlink("/nowhere", (folder + "/sample-data-X").c_str()), 0);

  auto env = fake.env();
  auto retired = store::retire_sample_data(env, folder, "X");
  ASSERT_TRUE(retired.has_value()) << retired.error();
  EXPECT_TRUE(orvane::testing::exists(folder + "/sample-data-X-2/sleep-data.json"));
  EXPECT_FALSE(orvane::testing::exists(folder + "/sleep-data.json"));
}


// A home whose path is not UTF-8 (a folder named in Latin-1, say): the private folder opens
// under its own bytes, and only the stored preferences show its replaced text.
TEST(PrivateFolderNotUtf8, OpensWritesAndNamesItsRootByItsOwnBytes) {
  orvane::testing::TempDir dir;
  orvane::testing::FakeEnv fake;
  const std::string home = dir / "caf\xE9";
  const std::string root = home + "/.dev-data";

  auto opened = store::Store::open(root, home + "/preferences.json", fake.env());
  ASSERT_TRUE(opened.has_value()) << opened.error();
  store::Store& data = **opened;
  EXPECT_EQ(data.root(), root);
  auto prefs = data.preferences();
  ASSERT_TRUE(prefs.has_value()) << prefs.error();
  EXPECT_EQ(prefs->data_folder, dir / "caf\uFFFD/.dev-data");

  auto ticked = data.mutate(contracts::SetTask{"2026-01-05", "First habit", true, std::nullopt});
  ASSERT_TRUE(ticked.has_value()) << ticked.error();
  EXPECT_TRUE(orvane::testing::exists(root + "/daily-log-Daily_Tasks.json"));
  auto snap = data.snapshot();
  ASSERT_TRUE(snap.has_value()) << snap.error();
  EXPECT_TRUE(snap->issues.empty());

  // Preferences stored with the replaced text still open the same folder.
  auto again = store::Store::open(root, home + "/preferences.json", fake.env());
  ASSERT_TRUE(again.has_value()) << again.error();
  auto reread = (*again)->snapshot();
  ASSERT_TRUE(reread.has_value()) << reread.error();
  EXPECT_EQ(reread->daily_log, snap->daily_log);
  auto stored = (*again)->preferences();
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE((*again)->check_preferences(*stored).has_value());
}

}  // namespace
