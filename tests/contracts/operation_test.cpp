#include "contracts/operation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contracts/io.hpp"
#include "contracts/record_testing.hpp"

namespace {

namespace c = orvane::contracts;
using namespace orvane::record_testing;

constexpr std::string_view kKindList =
    "expected one of `set_task`, `set_subtask`, `rename_task`, `archive_task`, `start_timer`, "
    "`save_spaces`, `reset_starter`, `stop_timer`, `settle_timer`, `log_sleep`, `start_plan`, "
    "`stop_plan`, `clear_sleep`, `save_settings`";

// The request as the bridge hands it over: already parsed, so no position is ever added.
c::Operation read_op(std::string_view request) {
  auto read = c::from_value<c::Operation>(parsed(request));
  if (!read) {
    ADD_FAILURE() << "refused: " << read.error() << "\n" << request;
    return c::Operation{};
  }
  return *read;
}

struct Refused {
  std::string name;
  std::string request;
  std::string message;
};

void expect_refused_ops(const std::vector<Refused>& cases) {
  for (const Refused& k : cases) {
    SCOPED_TRACE(k.name + ": " + k.request);
    EXPECT_EQ(value_outcome<c::Operation>(k.request), k.message);
  }
}

TEST(Operation, EveryKindReadsWithItsMembers) {
  c::Settings trip;
  trip.countdown.title = "Trip";
  c::SpacesFile home;
  home.main.name = "Home";
  struct Case {
    std::string request;
    c::Operation expected;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"set_task","date":"2026-11-01","task":"Read a chapter","done":true})",
       c::SetTask{"2026-11-01", "Read a chapter", true, std::nullopt}},
      {R"({"kind":"set_subtask","date":"2026-11-01","task":"Read","subtask":"Notes","done":false,"space":"s1"})",
       c::SetSubtask{"2026-11-01", "Read", "Notes", false, "s1"}},
      {R"({"kind":"rename_task","from":"Read","to":"Study"})",
       c::RenameTask{"Read", "Study", std::nullopt}},
      {R"({"kind":"archive_task","task":"Read","space":"s1"})", c::ArchiveTask{"Read", "s1"}},
      {R"({"kind":"start_timer","timerType":"focus","minutes":25})",
       c::StartTimer{"focus", 25, std::nullopt, std::nullopt}},
      {R"({"kind":"start_timer","timerType":"break","minutes":5,"task":"Read","space":"s1"})",
       c::StartTimer{"break", 5, "Read", "s1"}},
      {R"({"kind":"save_spaces","spaces":{"main":{"name":"Home"}}})", c::SaveSpaces{home}},
      {R"({"kind":"reset_starter"})", c::ResetStarter{}},
      {R"({"kind":"stop_timer"})", c::StopTimer{}},
      {R"({"kind":"settle_timer"})", c::SettleTimer{}},
      {R"({"kind":"log_sleep","entry":"wake","timestamp":1767225600000})",
       c::LogSleep{"wake", 1767225600000}},
      {R"({"kind":"start_plan"})", c::StartPlan{}},
      {R"({"kind":"stop_plan"})", c::StopPlan{}},
      {R"({"kind":"clear_sleep"})", c::ClearSleep{}},
      {R"({"kind":"save_settings","settings":{"countdown":{"title":"Trip"}}})",
       c::SaveSettings{trip}},
      // Empty texts are texts; the store judges them.
      {R"({"from":"","to":"","kind":"rename_task"})", c::RenameTask{"", "", std::nullopt}},
      {R"({"kind":"log_sleep","entry":"nap","timestamp":-1})", c::LogSleep{"nap", -1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.request);
    const c::Operation read = read_op(k.request);
    EXPECT_EQ(read.index(), k.expected.index());
    EXPECT_TRUE(read == k.expected);
  }
}

TEST(Operation, KindsWithoutMembersIgnoreEveryOtherMember) {
  const std::vector<std::pair<std::string, std::size_t>> kinds = {
      {"reset_starter", 6}, {"stop_timer", 7}, {"settle_timer", 8},
      {"start_plan", 10},   {"stop_plan", 11}, {"clear_sleep", 12}};
  for (const auto& [kind, index] : kinds) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(read_op(R"({"kind":")" + kind + R"("})").index(), index);
    EXPECT_EQ(read_op(R"({"minutes":25.5,"kind":")" + kind +
                      R"(","timerType":null,"zzz":[1,{"a":null}],"Kind":"set_task"})")
                  .index(),
              index);
  }
}

TEST(Operation, ValueThatIsNoObjectIsRefusedAsTheWrongType) {
  expect_refused_ops({
      {"null", "null", "invalid type: null, expected internally tagged enum Operation"},
      {"a list, even kind first", R"(["stop_timer"])",
       "invalid type: sequence, expected internally tagged enum Operation"},
      {"the kind alone as text", R"("stop_timer")",
       R"(invalid type: string "stop_timer", expected internally tagged enum Operation)"},
      {"a number", "7", "invalid type: integer `7`, expected internally tagged enum Operation"},
      {"a flag", "false",
       "invalid type: boolean `false`, expected internally tagged enum Operation"},
  });
}

TEST(Operation, KindMustBePresentAndBeOneOfTheFourteenNames) {
  expect_refused_ops({
      {"no kind, although every set_task key is there",
       R"({"date":"2026-11-01","task":"Read","done":true,"space":null})", "missing field `kind`"},
      {"empty object", "{}", "missing field `kind`"},
      {"kind as a number", R"({"kind":5,"date":"2026-11-01"})",
       "invalid type: integer `5`, expected variant identifier"},
      {"kind null", R"({"kind":null})", "invalid type: null, expected variant identifier"},
      {"kind as an object", R"({"kind":{"stop_timer":null}})",
       "invalid type: map, expected variant identifier"},
      {"record name", R"({"kind":"SetTask"})",
       "unknown variant `SetTask`, " + std::string(kKindList)},
      {"upper case", R"({"kind":"SET_TASK"})",
       "unknown variant `SET_TASK`, " + std::string(kKindList)},
      {"empty text", R"({"kind":""})", "unknown variant ``, " + std::string(kKindList)},
      {"hyphen", R"({"kind":"stop-timer"})",
       "unknown variant `stop-timer`, " + std::string(kKindList)},
  });
}

TEST(Operation, MemberTheKindDoesNotHaveIsRefusedListingTheKindsKeys) {
  expect_refused_ops({
      {"set_task",
       R"({"kind":"set_task","date":"2026-11-01","task":"Read","done":true,"note":"x"})",
       "unknown field `note`, expected one of `date`, `task`, `done`, `space`"},
      {"set_task, key in the other case", R"({"kind":"set_task","Space":"s1"})",
       "unknown field `Space`, expected one of `date`, `task`, `done`, `space`"},
      {"set_subtask", R"({"kind":"set_subtask","subtasks":[]})",
       "unknown field `subtasks`, expected one of `date`, `task`, `subtask`, `done`, `space`"},
      {"rename_task", R"({"kind":"rename_task","name":"x"})",
       "unknown field `name`, expected one of `from`, `to`, `space`"},
      {"archive_task", R"({"kind":"archive_task","task":"Read","date":"2026-11-01"})",
       "unknown field `date`, expected `task` or `space`"},
      {"start_timer", R"({"kind":"start_timer","timerType":"focus","minutes":25,"type":"focus"})",
       "unknown field `type`, expected one of `timerType`, `minutes`, `task`, `space`"},
      {"log_sleep", R"({"kind":"log_sleep","entry":"bed","timestamp":1,"date":"x"})",
       "unknown field `date`, expected `entry` or `timestamp`"},
      {"save_spaces", R"({"kind":"save_spaces","settings":{}})",
       "unknown field `settings`, expected `spaces`"},
      {"save_settings", R"({"kind":"save_settings","spaces":{}})",
       "unknown field `spaces`, expected `settings`"},
  });
}

TEST(Operation, FirstMissingRequiredKeyInDeclarationOrderIsNamed) {
  expect_refused_ops({
      {"set_subtask without subtask and done",
       R"({"kind":"set_subtask","date":"2026-11-01","task":"Read"})", "missing field `subtask`"},
      {"set_task with no member", R"({"kind":"set_task"})", "missing field `date`"},
      {"set_task with only a space", R"({"kind":"set_task","space":"s1","task":"Read"})",
       "missing field `date`"},
      {"rename_task with only to", R"({"kind":"rename_task","to":"Study"})",
       "missing field `from`"},
      {"start_timer without minutes", R"({"kind":"start_timer","timerType":"focus","task":"Read"})",
       "missing field `minutes`"},
      {"log_sleep without timestamp", R"({"kind":"log_sleep","entry":"wake"})",
       "missing field `timestamp`"},
      {"save_spaces without spaces", R"({"kind":"save_spaces"})", "missing field `spaces`"},
      {"save_settings without settings", R"({"kind":"save_settings"})", "missing field `settings`"},
  });
}

TEST(Operation, MemberOfTheWrongTypeOrRangeIsRefused) {
  const std::string timer = R"({"kind":"start_timer","timerType":"focus","minutes":)";
  const std::string task = R"({"kind":"set_task","date":"2026-11-01","task":"Read","done":)";
  const std::string sleep = R"({"kind":"log_sleep","entry":"wake","timestamp":)";
  expect_refused_ops({
      {"minutes 25.0", timer + "25.0}", "invalid type: floating point `25.0`, expected u32"},
      {"minutes 25.5", timer + "25.5}", "invalid type: floating point `25.5`, expected u32"},
      {"minutes -1", timer + "-1}", "invalid value: integer `-1`, expected u32"},
      {"minutes one above u32", timer + "4294967296}",
       "invalid value: integer `4294967296`, expected u32"},
      {"minutes as text", timer + "\"25\"}", R"(invalid type: string "25", expected u32)"},
      {"minutes null", timer + "null}", "invalid type: null, expected u32"},
      {"done 1", task + "1}", "invalid type: integer `1`, expected a boolean"},
      {"done as text", task + "\"true\"}", R"(invalid type: string "true", expected a boolean)"},
      {"done null", task + "null}", "invalid type: null, expected a boolean"},
      {"date null", R"({"kind":"set_task","date":null,"task":"Read","done":true})",
       "invalid type: null, expected a string"},
      {"space as a number", R"({"kind":"archive_task","task":"Read","space":5})",
       "invalid type: integer `5`, expected a string"},
      {"task of a timer as a list", timer + R"(25,"task":["Read"]})",
       "invalid type: sequence, expected a string"},
      {"timestamp as text", sleep + "\"1767225600000\"}",
       R"(invalid type: string "1767225600000", expected i64)"},
      {"timestamp with a fraction", sleep + "1767225600000.5}",
       "invalid type: floating point `1767225600000.5`, expected i64"},
      {"timestamp above i64", sleep + "9223372036854775808}",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"settings as text", R"({"kind":"save_settings","settings":"defaults"})",
       R"(invalid type: string "defaults", expected struct Settings)"},
      {"settings null", R"({"kind":"save_settings","settings":null})",
       "invalid type: null, expected struct Settings"},
      {"spaces as a number", R"({"kind":"save_spaces","spaces":1})",
       "invalid type: integer `1`, expected struct SpacesFile"},
  });
}

TEST(Operation, MembersAreMetInTheByteOrderOfTheirKeys) {
  // Whatever order the page wrote them in, "date" is read before "zzz" and "done" before
  // "task", so the first fault in byte order is the one reported.
  EXPECT_EQ(value_outcome<c::Operation>(R"({"zzz":1,"kind":"set_task","date":5})"),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(value_outcome<c::Operation>(R"({"task":7,"kind":"set_task","done":"yes"})"),
            R"(invalid type: string "yes", expected a boolean)");
}

TEST(Operation, MinutesReadOverTheWholeRangeForTheStoreToJudge) {
  for (const std::uint32_t minutes : {0u, 25u, 241u, 4294967295u}) {
    SCOPED_TRACE(minutes);
    const auto op = read_op(R"({"kind":"start_timer","timerType":"focus","minutes":)" +
                            std::to_string(minutes) + "}");
    ASSERT_TRUE(std::holds_alternative<c::StartTimer>(op));
    EXPECT_EQ(std::get<c::StartTimer>(op).minutes, minutes);
  }
}

TEST(Operation, SpaceGivenAsNullIsNoSpaceAndMainIsKeptAsText) {
  const auto absent =
      read_op(R"({"kind":"set_task","date":"2026-11-01","task":"Read","done":true})");
  const auto null =
      read_op(R"({"kind":"set_task","date":"2026-11-01","task":"Read","done":true,"space":null})");
  const auto main = read_op(
      R"({"kind":"set_task","date":"2026-11-01","task":"Read","done":true,"space":"main"})");
  EXPECT_TRUE(absent == null);
  EXPECT_EQ(std::get<c::SetTask>(null).space, std::nullopt);
  EXPECT_EQ(std::get<c::SetTask>(main).space, std::optional<std::string>("main"));
  const auto timer = read_op(
      R"({"kind":"start_timer","timerType":"focus","minutes":25,"task":null,"space":null})");
  EXPECT_TRUE(timer == c::Operation(c::StartTimer{"focus", 25, std::nullopt, std::nullopt}));
}

TEST(Operation, SavedSettingsTakeDefaultsForLeftOutKeysAndNestedRefusalsPassUnchanged) {
  const auto op = read_op(R"({"kind":"save_settings","settings":{"focus":{"blockMinutes":50}}})");
  c::Settings expected = c::Settings::defaults();
  expected.focus.block_minutes = 50;
  ASSERT_TRUE(std::holds_alternative<c::SaveSettings>(op));
  expect_same(std::get<c::SaveSettings>(op).settings, expected);

  constexpr std::string_view kNested = R"({"habits":{"colour":"red"}})";
  const std::string message =
      "unknown field `colour`, expected one of `startDate`, `endDate`, `title`, `logId`, `tasks`, "
      "`archivedTasks`, `dayCompleteMin`, `focusThresholds`";
  EXPECT_EQ(value_outcome<c::Settings>(kNested), message);
  EXPECT_EQ(value_outcome<c::Operation>(R"({"kind":"save_settings","settings":)" +
                                        std::string(kNested) + "}"),
            message);
  EXPECT_EQ(value_outcome<c::Operation>(
                R"({"kind":"save_spaces","spaces":{"spaces":[{"id":"s1","name":"W"}]}})"),
            "missing field `color`");
}

TEST(Operation, KeyGivenTwiceInTheRequestCountsOnceWithItsLaterValue) {
  const auto done =
      read_op(R"({"kind":"set_task","date":"2026-11-01","task":"Read","done":false,"done":true})");
  EXPECT_TRUE(std::get<c::SetTask>(done).done);
  EXPECT_EQ(read_op(R"({"kind":"set_task","kind":"stop_timer"})").index(), 7u);
}

}  // namespace
