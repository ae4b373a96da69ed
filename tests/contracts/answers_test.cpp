/*
 * Pins the exact JSON text of the snapshot, mutation result, issue and conflict records. One
 * sample full of awkward content is compared with text put together by hand, into which only the
 * settings and preferences are written by the code under test. Two orders are checked side by
 * side: write_compact follows the record's own member order, while the keys of to_value come out
 * sorted.
 */
#include "contracts/answers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contracts/io.hpp"
#include "contracts/record_testing.hpp"

namespace {

namespace c = orvane::contracts;
using namespace orvane::record_testing;

constexpr std::string_view kSeparator = "\xE2\x80\xBA";  // U+203A as UTF-8

// Sets the parts whose writing has edge cases and leaves the rest at their defaults. Space s1 has
// no days and s2 has one day without keys, so an empty map and an empty list both occur.
c::Snapshot sample() {
  c::Snapshot s;
  s.preferences.data_folder = "/home/ada/Orvane";
  // Inserted out of order on purpose.
  s.daily_log["2026-11-02"] = {"Say \"hi\"", "C:\\notes"};
  s.daily_log["2026-11-01"] = {"Read a chapter \u203a Outline"};
  s.space_logs["s2"] = {{"2026-11-01", {}}};
  s.space_logs["s1"] = {};
  s.issues.push_back({"focus-timer.json", "Missing required state"});
  s.issues.push_back({"runtime:watcher", "Folder \"Orvane\" vanished\nagain"});
  s.conflicts.push_back({"sleep-data 2.json", "sleep-data.json"});
  return s;
}

// The nested records' own bytes are pinned by their own tests; here they only have to stand
// in their place.
std::string sample_compact() {
  // Inside the raw literals a backslash is an output character: \" and \n stand for the
  // two-character JSON escapes, not for a quote and a line break.
  const c::Snapshot s = sample();
  return R"({"settings":)" + c::write_compact(s.settings) +
         R"(,"dailyLog":{"2026-11-01":["Read a chapter )" + std::string(kSeparator) +
         R"( Outline"],"2026-11-02":["Say \"hi\"","C:\\notes"]},)"
         R"("focus":{"state":null,"days":{}},"sleep":{"wakes":{},"beds":{},"plan":null},)"
         R"("spaces":{"version":1,"main":{"name":"Personal","color":"#58a6ff","subtasks":{}},)"
         R"("spaces":[],"focus":{}},"spaceLogs":{"s1":{},"s2":{"2026-11-01":[]}},)"
         R"("preferences":)" +
         c::write_compact(s.preferences) +
         R"(,"issues":[{"file":"focus-timer.json","message":"Missing required state"},)"
         R"({"file":"runtime:watcher","message":"Folder \"Orvane\" vanished\nagain"}],)"
         R"("conflicts":[{"file":"sleep-data 2.json","canonical":"sleep-data.json"}]})";
}

TEST(Snapshot, NineMembersAreWrittenCompactInTheirOrder) {
  EXPECT_EQ(c::write_compact(sample()), sample_compact());
}

TEST(Snapshot, EmptySnapshotStillHasAllNineMembers) {
  const std::string text = c::write_compact(c::Snapshot{});
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(text.rfind(R"({"settings":{"schemaVersion":1,)", 0), 0u);
  EXPECT_NE(text.find(R"(},"dailyLog":{},"focus":{"state":null,"days":{}},)"
                      R"("sleep":{"wakes":{},"beds":{},"plan":null},"spaces":{"version":1,)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("spaces":[],"focus":{}},"spaceLogs":{},"preferences":{"dataFolder":"",)"),
            std::string::npos);
  // The expected tail is 45 characters long; the number has to change together with the literal.
  EXPECT_EQ(text.substr(text.size() - 45), R"("setupDone":true},"issues":[],"conflicts":[]})");
  // In the value form conflicts comes first, though it is the last member in the text.
  EXPECT_EQ(member_keys(c::to_value(c::Snapshot{})),
            (std::vector<std::string>{"conflicts", "dailyLog", "focus", "issues", "preferences",
                                      "settings", "sleep", "spaceLogs", "spaces"}));
}

TEST(Snapshot, TaskKeysAreEscapedAsJsonRequiresAndTheSeparatorStaysUtf8) {
  const std::string text = c::write_compact(sample());
  EXPECT_NE(text.find(R"(["Say \"hi\"","C:\\notes"])"), std::string::npos);
  EXPECT_NE(text.find("\"Read a chapter \xE2\x80\xBA Outline\""), std::string::npos);
  // The digits of a JSON escape may be in either case, so both spellings are ruled out.
  EXPECT_EQ(text.find("\\u203a"), std::string::npos);
  EXPECT_EQ(text.find("\\u203A"), std::string::npos);
}

TEST(Snapshot, DailyLogDatesAreWrittenInAscendingOrderWhateverTheInsertionOrder) {
  // Dates of fixed width sort as texts in calendar order: 01-31, then 11-15, then 12-01.
  c::Snapshot s;
  s.daily_log["2026-12-01"] = {"B"};
  s.daily_log["2026-01-31"] = {"A"};
  s.daily_log["2026-11-15"] = {};
  EXPECT_NE(c::write_compact(s).find(
                R"("dailyLog":{"2026-01-31":["A"],"2026-11-15":[],"2026-12-01":["B"]},)"),
            std::string::npos);
}

TEST(MutationResult, AbsentMinutesAndMessageAreLeftOutAndPresenceNotValueDecides) {
  const std::string snapshot = sample_compact();
  // The field tail is what must follow the snapshot, closing brace included. The field keys lists
  // the members in sorted order, so creditedMinutes stands before snapshot there although it is
  // written after it.
  struct Case {
    std::string name;
    std::optional<std::uint32_t> credited;
    std::optional<std::string> message;
    std::string tail;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"neither", std::nullopt, std::nullopt, "}", {"snapshot"}},
      {"zero minutes credited",
       0u,
       std::nullopt,
       R"(,"creditedMinutes":0})",
       {"creditedMinutes", "snapshot"}},
      {"message only",
       std::nullopt,
       "Starter reset",
       R"(,"message":"Starter reset"})",
       {"message", "snapshot"}},
      {"both, and an empty message is still a message",
       25u,
       "",
       R"(,"creditedMinutes":25,"message":""})",
       {"creditedMinutes", "message", "snapshot"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const c::MutationResult result{sample(), k.credited, k.message};
    EXPECT_EQ(c::write_compact(result), R"({"snapshot":)" + snapshot + k.tail);
    EXPECT_EQ(member_keys(c::to_value(result)), k.keys);
  }
}

TEST(DataIssue, IssueAndConflictAreWrittenWithBothMembersInOrder) {
  EXPECT_EQ(c::write_compact(c::DataIssue{"watcher", "Folder \"Orvane\\Data\" vanished"}),
            R"({"file":"watcher","message":"Folder \"Orvane\\Data\" vanished"})");
  EXPECT_EQ(c::write_compact(c::DataIssue{"recovery", ""}), R"({"file":"recovery","message":""})");
  EXPECT_EQ(c::write_compact(c::Conflict{"orvane-settings 2.json", "orvane-settings.json"}),
            R"({"file":"orvane-settings 2.json","canonical":"orvane-settings.json"})");
  // Sorting puts canonical before file, the reverse of the written order.
  EXPECT_EQ(member_keys(c::to_value(c::Conflict{"a", "b"})),
            (std::vector<std::string>{"canonical", "file"}));
}

}  // namespace
