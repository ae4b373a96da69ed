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
  EXPECT_EQ(*snapshot, contracts::write_compact(*direct));
  EXPECT_TRUE(snapshot->starts_with(R"({"settings":{"schemaVersion":1,)"));

  auto ticked = store::mutate(*data, contracts::SetTask{"2026-01-01", "First habit", true, {}});
  ASSERT_TRUE(ticked.has_value()) << ticked.error();
  EXPECT_TRUE(ticked->starts_with(R"({"snapshot":{"settings":)"));
  EXPECT_NE(ticked->find(R"("dailyLog":{"2026-01-01":["First habit"]})"), std::string::npos);

  auto stopped = store::mutate(*data, contracts::StopTimer{});
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_TRUE(stopped->ends_with(
      R"(,"creditedMinutes":0,"message":"Less than a minute or no uncredited focus; nothing counted."})"));

  EXPECT_EQ(store::mutate(*data, contracts::SetTask{"2026-01-01", "Nope", true, {}}),
            std::unexpected(std::string("Unknown active task")));
  EXPECT_EQ(store::resolve_conflict(*data, "sleep-data 2.json", "merge"),
            std::unexpected(std::string("Unknown conflict copy")));
  EXPECT_EQ(store::resolve_conflict(*data, "../x", "merge"),
            std::unexpected(std::string("Unsafe file name")));
}

}  // namespace
