// The store side of the page's commands answers compact JSON or the error text as it is.

#include <gtest/gtest.h>

#include "contracts/io.hpp"
#include "store/commands.hpp"
#include "store_fixture_conflicts.hpp"

namespace {

using namespace orvane;
using conflicts_testing::StoreFolder;

TEST_F(StoreFolder, CommandsAnswerTheCompactRecordOrTheErrorText) {
  auto snapshot = store::get_snapshot(*data);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  auto direct = data->snapshot();
  ASSERT_TRUE(direct.has_value());
  // Both reads see the same unchanged folder, so the command's text has to match the compact form
  // of the record byte for byte.
  EXPECT_EQ(*snapshot, contracts::write_compact(*direct));
  EXPECT_TRUE(snapshot->starts_with(R"({"settings":{"schemaVersion":1,)"));

  // The reply to a change wraps the whole snapshot in a "snapshot" member, so the new tick can be
  // looked up in the same text.
  auto ticked = store::mutate(*data, contracts::SetTask{"2026-01-01", "First habit", true, {}});
  ASSERT_TRUE(ticked.has_value()) << ticked.error();
  EXPECT_TRUE(ticked->starts_with(R"({"snapshot":{"settings":)"));
  EXPECT_NE(ticked->find(R"("dailyLog":{"2026-01-01":["First habit"]})"), std::string::npos);

  // Stopping with nothing to credit is a success with zero minutes and a message, not an error.
  auto stopped = store::mutate(*data, contracts::StopTimer{});
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_TRUE(stopped->ends_with(
      R"(,"creditedMinutes":0,"message":"Less than a minute or no uncredited focus; nothing counted."})"));

  // Refusals arrive as the store's plain text, with no JSON around it.
  EXPECT_EQ(store::mutate(*data, contracts::SetTask{"2026-01-01", "Nope", true, {}}),
            std::unexpected(std::string("Unknown active task")));
  EXPECT_EQ(store::resolve_conflict(*data, "sleep-data 2.json", "merge"),
            std::unexpected(std::string("Unknown conflict copy")));
  EXPECT_EQ(store::resolve_conflict(*data, "../x", "merge"),
            std::unexpected(std::string("Unsafe file name")));
}

}  // namespace

namespace {

using namespace orvane;
using conflicts_testing::StoreFolder;

// A kept answer is given again only while the fresh snapshot is the same value.
TEST_F(StoreFolder, SnapshotAnswersFollowEveryChange) {
  // The caller owns the kept answer and passes it to each call that may reuse it.
  store::SnapshotAnswers answers;
  auto first = store::get_snapshot(*data, answers);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, *store::get_snapshot(*data));
  EXPECT_EQ(*store::get_snapshot(*data, answers), *first);

  // This change goes straight to the store and `answers` is not told of it, so the next call has
  // to notice it from the fresh snapshot.
  ASSERT_TRUE(data->mutate(contracts::SetTask{"2026-01-01", "First habit", true, {}}));
  auto after_change = store::get_snapshot(*data, answers);
  ASSERT_TRUE(after_change.has_value());
  EXPECT_NE(*after_change, *first);
  EXPECT_EQ(*after_change, *store::get_snapshot(*data));

  // A reported problem ticks no task, yet it is part of the snapshot and must replace the kept
  // answer too.
  data->report("tray", "The menu could not be set.");
  auto with_issue = store::get_snapshot(*data, answers);
  EXPECT_NE(with_issue->find("runtime:tray"), std::string::npos);
  EXPECT_EQ(*with_issue, *store::get_snapshot(*data));
}

}  // namespace
