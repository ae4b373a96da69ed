/*
 * Checks how SnapshotVersions names snapshots and answers them: it takes the id of a base and a
 * new text, and gives an id with either the whole text or a patch. delta is empty for a full
 * answer, root when the body is a patch, and snapshot when only the snapshot member of a mutation
 * result is one. The tests feed generated texts to one object in sequence, as the ids and the
 * versions held depend on the earlier calls. They also cover eviction, unreadable answers, reply
 * headers, threads and memory.
 */
#include "bridge/snapshot_versions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/ordered_json.hpp"

namespace orvane::bridge {
namespace {

using testing::ordered::applied;

const std::string kRun = "0123456789abcdef";

// A space's log of 500 days, the same in every snapshot below.
const std::string& space_log() {
  // Built once on first use, even when the threads below call it together, since C++ guards the
  // setup of local statics. Its 500 days make up most of each snapshot, so a patch of the main log
  // is far smaller than the full text.
  static const std::string log = [] {
    std::string out;
    for (int day = 0; day < 500; ++day) {
      if (!out.empty()) out += ',';
      out += '"' + std::to_string(20000 + day) + R"(":["Mail","Call","Plan","Review"])";
    }
    return out;
  }();
  return log;
}

// A snapshot whose main log holds `days` dates, the last of them ticked `ticks` times over.
std::string snapshot(int days, int ticks = 0) {
  std::string log;
  for (int day = 1; day <= days; ++day) {
    if (!log.empty()) log += ',';
    log += R"("2024-01-)" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
           R"(":["Read a chapter","Walk the dog")";
    if (day == days) {
      // Each count of ticks gives a different text, so tests use it to make new versions; 2 ticks
      // add Tick 0 and Tick 1 to the last day.
      for (int t = 0; t < ticks; ++t) log += R"(,"Tick )" + std::to_string(t) + '"';
    }
    log += ']';
  }
  return R"({"settings":{"schemaVersion":1},"dailyLog":{)" + log +
         R"(},"focus":{"state":null,"days":{},"sessions":{}},"spaceLogs":{"work":{)" + space_log() +
         R"(}},"issues":[],"conflicts":[]})";
}

std::string result(const std::string& snap) {
  return R"({"snapshot":)" + snap + R"(,"creditedMinutes":25})";
}

TEST(SnapshotVersions, NamesEachNewSnapshotWithTheNextIdOfItsRun) {
  SnapshotVersions versions(kRun);
  for (int i = 1; i <= 3; ++i) {
    const auto answer = versions.answer("none", snapshot(5, i));
    EXPECT_EQ(answer.id, kRun + "-" + std::to_string(i));
    EXPECT_EQ(answer.body, snapshot(5, i));
    EXPECT_EQ(answer.delta, "");
  }
  EXPECT_EQ(versions.held(), (std::vector<std::string>{kRun + "-3", kRun + "-2", kRun + "-1"}));

  // Runs are drawn apart, 16 hex digits each.
  const SnapshotVersions one, two;
  EXPECT_NE(one.run(), two.run());
  for (const SnapshotVersions* v : {&one, &two}) {
    EXPECT_EQ(v->run().size(), 16u);
    EXPECT_TRUE(std::ranges::all_of(v->run(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
    })) << v->run();
  }
}

TEST(SnapshotVersions, AnswersAPatchOfAHeldBase) {
  SnapshotVersions versions(kRun);
  const std::string first = snapshot(20);
  const std::string id = versions.answer("none", first).id;

  const std::string second = snapshot(20, 1);
  const auto root = versions.answer(id, second);
  EXPECT_EQ(root.id, kRun + "-2");
  EXPECT_EQ(root.delta, "root");
  EXPECT_EQ(root.body,
            R"({"p":{"dailyLog":{"v":{"2024-01-20":["Read a chapter","Walk the dog","Tick 0"]}}}})");
  EXPECT_EQ(applied(first, root.body), second);

  // A MutationResult: the body keeps its other members, its snapshot a patch.
  const std::string third = snapshot(20, 2);
  const auto mutation = versions.answer(root.id, result(third));
  EXPECT_EQ(mutation.id, kRun + "-3");
  EXPECT_EQ(mutation.delta, "snapshot");
  EXPECT_EQ(mutation.body,
            R"({"snapshot":{"p":{"dailyLog":{"v":{"2024-01-20":["Read a chapter","Walk the dog","Tick 0","Tick 1"]}}}},"creditedMinutes":25})");

  // The first base is still held: a patch against it reaches the same text.
  const auto from_first = versions.answer(id, third);
  // This text was already answered as version 3, so the id stays while the patch is worked out
  // from version 1: the id names the target, not the pair.
  EXPECT_EQ(from_first.id, kRun + "-3");
  EXPECT_EQ(applied(first, from_first.body), third);
}

TEST(SnapshotVersions, NamesAnUnchangedSnapshotByItsVersion) {
  SnapshotVersions versions(kRun);
  const std::string first = snapshot(20);
  const std::string second = snapshot(20, 1);
  const std::string id1 = versions.answer("none", first).id;
  const std::string id2 = versions.answer(id1, second).id;

  // The base itself: its id and the empty patch, for both kinds of answer.
  const auto same = versions.answer(id2, second);
  EXPECT_EQ(same.id, id2);
  EXPECT_EQ(same.delta, "root");
  EXPECT_EQ(same.body, "{}");
  const auto same_result = versions.answer(id2, result(second));
  EXPECT_EQ(same_result.id, id2);
  EXPECT_EQ(same_result.body, R"({"snapshot":{},"creditedMinutes":25})");

  // Back to the first text: named by the first version, patched from the base held.
  const auto back = versions.answer(id2, first);
  // Ids follow the text, not the time of the answer, so the id goes back from 2 to 1.
  EXPECT_EQ(back.id, id1);
  EXPECT_EQ(applied(second, back.body), first);
  // Without a base too.
  EXPECT_EQ(versions.answer("none", second).id, id2);
  EXPECT_EQ(versions.held().size(), 2u);
}

TEST(SnapshotVersions, AnswersInFullWhenTheBaseIsNotHeld) {
  SnapshotVersions versions(kRun);
  const std::string first = snapshot(20);
  ASSERT_EQ(versions.answer("none", first).id, kRun + "-1");
  // An id counts only in its exact spelling: a sign, a leading zero, a space or a trailing letter
  // makes it unknown. The 20-digit number is 2^64 + 1, which would wrap round to 1 in 64 bits.
  const std::string cases[] = {
      "",
      "none",
      "garbage",
      kRun,
      kRun + "-",
      kRun + "-0",
      kRun + "-01",
      kRun + "-+1",
      kRun + "--1",
      kRun + "-1 ",
      kRun + "-1x",
      kRun + "-99",                    // not answered yet
      kRun + "-18446744073709551617",  // past 64 bits
      "0123456789ABCDEF-1",            // another spelling of the run
      "fedcba9876543210-1",            // another run
      "0123456789abcde-1",
      " " + kRun + "-1",
  };
  int tick = 0;
  for (const std::string& base : cases) {
    SCOPED_TRACE(base);
    // A new tick each time, so no answer can be the repeat of an earlier text.
    const std::string now = snapshot(20, ++tick);
    const auto answer = versions.answer(base, now);
    EXPECT_EQ(answer.delta, "");
    EXPECT_EQ(answer.body, now);
    EXPECT_FALSE(answer.id.empty());
  }
}

TEST(SnapshotVersions, KeepsTheLastEightAnswered) {
  SnapshotVersions versions(kRun);
  std::vector<std::string> ids;
  // Nine texts get ids 1 to 9, one more than kKept, so version 1 is dropped.
  for (int i = 0; i < 9; ++i) ids.push_back(versions.answer("none", snapshot(20, i)).id);
  ASSERT_EQ(versions.held().size(), SnapshotVersions::kKept);
  EXPECT_EQ(versions.held().front(), ids.back());

  // The oldest is gone: a full answer, with a new id (ids are never given again).
  const auto evicted = versions.answer(ids[0], snapshot(20, 20));
  EXPECT_EQ(evicted.delta, "");
  EXPECT_EQ(evicted.id, kRun + "-10");
  const std::vector<std::string> held = versions.held();
  EXPECT_EQ(std::ranges::find(held, ids[1]), held.end());

  // Answering a version again keeps it: the base of a reload stays while others come.
  const std::string kept = ids[2];
  for (int i = 0; i < 20; ++i) {
    // At the start kept is version 3, the oldest held, and the first new text would push it out.
    // Asking for its own text moves it to the front, so each new text drops another version
    // instead.
    ASSERT_EQ(versions.answer(kept, snapshot(20, 2)).body, "{}") << i;
    (void)versions.answer("none", snapshot(20, 30 + i));
  }
  EXPECT_EQ(versions.answer(kept, snapshot(20, 3)).delta, "root");
}

TEST(SnapshotVersions, AnswersInFullWhenThePatchIsNoSmaller) {
  SnapshotVersions versions(kRun);
  const std::string small = R"({"dailyLog":{"a":["x"]}})";
  const std::string id = versions.answer("none", small).id;
  const std::string other = R"({"dailyLog":{"b":["y"]}})";
  // Even at its shortest here, with the member whole under "v", the patch is the 24-byte text plus
  // six bytes of wrapping, 30 in all, so the full text wins. It still becomes version 2.
  const auto answer = versions.answer(id, other);
  EXPECT_EQ(answer.delta, "");
  EXPECT_EQ(answer.body, other);
  EXPECT_EQ(answer.id, kRun + "-2");
}

TEST(SnapshotVersions, LeavesAnUnreadableAnswerAlone) {
  SnapshotVersions versions(kRun);
  for (const std::string text : {"null", "[1]", R"({"dailyLog":{)", R"({"snapshot":5})"}) {
    const auto answer = versions.answer("none", text);
    EXPECT_EQ(answer.body, text);
    // An empty id means no version was made, so the text passes through as it came and cannot
    // serve as a base.
    EXPECT_EQ(answer.id, "");
    EXPECT_EQ(answer.delta, "");
  }
  EXPECT_TRUE(versions.held().empty());
}

TEST(SnapshotVersions, CarriesTheAnswerInTheReply) {
  SnapshotVersions versions(kRun);
  const Reply full = versions.reply("none", Reply{200, "application/json", snapshot(20)});
  EXPECT_EQ(full.body, snapshot(20));
  EXPECT_EQ(full.content_type, "application/json");
  // Whole header lists are compared, so a full answer may not carry a delta header at all.
  EXPECT_EQ(full.headers, (decltype(full.headers){{"X-Orvane-Snapshot", kRun + "-1"}}));
  const Reply patch = versions.reply(kRun + "-1", Reply{200, "application/json", snapshot(20, 1)});
  EXPECT_EQ(patch.headers, (decltype(patch.headers){{"X-Orvane-Snapshot", kRun + "-2"},
                                                     {"X-Orvane-Delta", "root"}}));
  const Reply unread = versions.reply("none", Reply{200, "application/json", "null"});
  EXPECT_TRUE(unread.headers.empty());
}

TEST(SnapshotVersions, GivesEveryNewSnapshotItsOwnIdUnderConcurrentAnswers) {
  SnapshotVersions versions(kRun);
  constexpr int kThreads = 6;
  constexpr int kEach = 40;
  // Sized before the threads start: each writes to its own inner vector, so no lock is needed, and
  // the outer one does not grow meanwhile.
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it.
    threads.emplace_back([&, t] {
      std::string base = "none";
      for (int i = 0; i < kEach; ++i) {
        // The ticks of thread t run from 100 * t + 1 to 100 * t + 40, so no two threads make the
        // same text and each of the 240 answers needs a new id.
        auto answer = versions.answer(base, snapshot(20, 100 * t + i + 1));
        ids[t].push_back(answer.id);
        base = answer.id;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& one : ids) all.insert(one.begin(), one.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(all.count(kRun + "-" + std::to_string(kThreads * kEach)), 1u);
}

TEST(SnapshotVersions, SharesWhatVersionsHaveInCommon) {
  SnapshotVersions versions(kRun);
  (void)versions.answer("none", snapshot(20));
  const std::size_t one = versions.bytes();
  for (int i = 1; i < 8; ++i) (void)versions.answer("none", snapshot(20, i));
  ASSERT_EQ(versions.held().size(), 8u);
  // Eight versions that differ in the main log share the space's log: less than two alone.
  EXPECT_GT(versions.bytes(), one);
  // Stored apart, eight versions would take about eight times one, since each repeats the 500
  // days.
  EXPECT_LT(versions.bytes(), 2 * one);
}

}  // namespace
}  // namespace orvane::bridge
