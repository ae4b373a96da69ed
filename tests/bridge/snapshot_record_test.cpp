/*
 * Checks that trees, patches and answers made straight from a Snapshot value equal those made by
 * writing the snapshot as compact JSON and scanning that text. One base snapshot fills each
 * patchable place, a table of changes edits fresh copies of it, and the comparing tests walk that
 * table with the text route as the reference. A Recorded pairs a snapshot with its tree and lets
 * the next tree reuse nodes, so trees are built both with and without one.
 */
#include "bridge/snapshot_record.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "contracts/io.hpp"

namespace orvane::bridge {
namespace {

using contracts::Snapshot;
using delta::Node;

// Five years of one log, two space logs (one keyed by a name that needs escaping), a focus
// ledger and a sleep log: something at every patchable place.
Snapshot base_snapshot() {
  Snapshot s;
  s.settings.habits.tasks = {"Read a chapter", "Walk the dog"};
  for (int day = 0; day < 1800; ++day) {
    // Adding 100000 keeps all 1800 keys the same width, D100000 to D101799, so their string order
    // is the order of the days. The table of changes relies on it: D100900a falls between D100900
    // and D100901.
    const std::string date = "D" + std::to_string(100000 + day);
    s.daily_log.edit()[date] = {"Read a chapter", "Walk the dog"};
  }
  contracts::DailyLog work;
  work.edit()["2024-01-01"] = {"Answer the mail"};
  work.edit()["2024-01-02"] = {"Answer the mail", "Call \"the\" bank \u2713"};
  s.space_logs.edit()["work"] = work;
  s.space_logs.edit()["h\u00f6me \"2\"\n"] = contracts::DailyLog{};
  s.focus.days.edit()["2024-01-01"] = {1, 25};
  // sessions is optional and has to be created before the next line can edit it.
  s.focus.sessions.emplace();
  s.focus.sessions->edit()["1704100000000"] = {"focus", 25, 25, 1704100000000, "2024-01-01", {}};
  s.sleep.wakes.edit()["2024-01-01"] = 420;
  s.issues.push_back({"focus.json", "Line 3: a control \x01 char"});
  return s;
}

// Each a change the store can make, applied to the base.
const std::vector<std::pair<std::string, std::function<void(Snapshot&)>>>& changes() {
  // Rows are picked by index and start from a fresh base, so none sees another's change. The first
  // leaves the base alone and the last replaces it with an empty Snapshot, the two ends of how
  // much can be shared.
  static const std::vector<std::pair<std::string, std::function<void(Snapshot&)>>> table = {
      {"nothing", [](Snapshot&) {}},
      {"a tick on the last day",
       [](Snapshot& s) { s.daily_log.edit()["D101799"].push_back("Tea"); }},
      {"a tick on a day in the middle",
       [](Snapshot& s) { s.daily_log.edit()["D100900"].push_back("Tea"); }},
      {"a new day at the end", [](Snapshot& s) { s.daily_log.edit()["D200000"] = {"Tea"}; }},
      {"a new day in the middle", [](Snapshot& s) { s.daily_log.edit()["D100900a"] = {}; }},
      {"a day removed", [](Snapshot& s) { s.daily_log.edit().erase("D100001"); }},
      {"a space's day ticked",
       [](Snapshot& s) { s.space_logs.edit()["work"].edit()["2024-01-02"].clear(); }},
      {"a space added", [](Snapshot& s) { s.space_logs.edit()["aaa"] = contracts::DailyLog{}; }},
      {"a space removed", [](Snapshot& s) { s.space_logs.edit().erase("work"); }},
      {"a timer started",
       [](Snapshot& s) { s.focus.state = contracts::TimerState{"focus", 25, 1, 2, "Read"}; }},
      {"a session added",
       [](Snapshot& s) {
         s.focus.sessions->edit()["1704200000000"] = {"break", 5, 0, 1, "x", {}};
       }},
      {"the sessions absent", [](Snapshot& s) { s.focus.sessions.reset(); }},
      {"a baseline", [](Snapshot& s) { s.focus.baseline.emplace().edit()["2023"] = {3, 75}; }},
      {"a wake time", [](Snapshot& s) { s.sleep.wakes.edit()["2024-01-01"] = 421; }},
      {"a sleep plan", [](Snapshot& s) { s.sleep.plan = contracts::SleepPlan{}; }},
      {"the settings", [](Snapshot& s) { s.settings.habits.tasks.push_back("Tea"); }},
      {"the preferences", [](Snapshot& s) { s.preferences.real_data = true; }},
      {"an issue gone", [](Snapshot& s) { s.issues.clear(); }},
      {"a conflict", [](Snapshot& s) { s.conflicts.push_back({"a (2).json", "a.json"}); }},
      {"everything else", [](Snapshot& s) { s = Snapshot{}; }},
  };
  return table;
}

// The index is not checked, so i must be below changes().size().
Snapshot changed(std::size_t i) {
  Snapshot s = base_snapshot();
  changes()[i].second(s);
  return s;
}

// Walks both trees together. The sizes are asserted before each loop so that no index runs past
// the shorter one; ASSERT leaves only this call, so a parent goes on to its next child. children
// holds pairs of member index and node, for those members that have one, and where grows by that
// index on the way down, naming the place of a difference.
void expect_same_tree(const Node& made, const Node& read, const std::string& where) {
  EXPECT_EQ(made.hash, read.hash) << where;
  EXPECT_EQ(made.size, read.size) << where;
  ASSERT_EQ(made.members.size(), read.members.size()) << where;
  for (std::size_t i = 0; i < made.members.size(); ++i) {
    EXPECT_EQ(made.members[i].key, read.members[i].key) << where << " member " << i;
    EXPECT_EQ(made.members[i].value, read.members[i].value) << where << " member " << i;
  }
  EXPECT_EQ(made.sizes, read.sizes) << where;
  ASSERT_EQ(made.children.size(), read.children.size()) << where;
  for (std::size_t i = 0; i < made.children.size(); ++i) {
    EXPECT_EQ(made.children[i].first, read.children[i].first) << where;
    expect_same_tree(*made.children[i].second, *read.children[i].second,
                     where + " > child " + std::to_string(made.children[i].first));
  }
}

std::shared_ptr<const Node> scanned(const Snapshot& s) {
  auto read = delta::scan(contracts::write_compact(s), nullptr);
  EXPECT_TRUE(read);
  return read ? read->tree : nullptr;
}

TEST(SnapshotRecord, MakesTheTreeTheTextGives) {
  const Snapshot base = base_snapshot();
  const delta::Recorded before{base, delta::tree_of(base, nullptr)};
  expect_same_tree(*before.tree, *scanned(base), "the base");
  for (std::size_t i = 0; i < changes().size(); ++i) {
    const Snapshot now = changed(i);
    const auto read = scanned(now);
    // Made afresh, and made against the base record.
    expect_same_tree(*delta::tree_of(now, nullptr), *read, changes()[i].first);
    // Reusing nodes may change which objects make up the tree but not what they hold, so a node
    // wrongly taken over from the base shows up here.
    expect_same_tree(*delta::tree_of(now, &before), *read, changes()[i].first + " (from base)");
  }
}

TEST(SnapshotRecord, WritesThePatchTheTextGives) {
  for (std::size_t from = 0; from < changes().size(); ++from) {
    const Snapshot a = changed(from);
    const auto tree_a = delta::tree_of(a, nullptr);
    // Every ordered pair of the 20 rows is tried, 400 in all, so each change is also undone, and a
    // pair of equal indexes must give the patch of equal texts.
    for (std::size_t to = 0; to < changes().size(); ++to) {
      const Snapshot b = changed(to);
      const delta::Recorded previous{a, tree_a};
      const auto tree_b = delta::tree_of(b, &previous);
      const auto text = delta::scan_against(contracts::write_compact(b), tree_a);
      ASSERT_TRUE(text);
      EXPECT_EQ(delta::patch_of(b, *tree_b, *tree_a), text->patch)
          << changes()[from].first << " -> " << changes()[to].first;
    }
  }
}

TEST(SnapshotRecord, SharesTheNodesOfWhatDidNotChange) {
  const Snapshot base = base_snapshot();
  const delta::Recorded before{base, delta::tree_of(base, nullptr)};
  Snapshot ticked = base;
  ticked.daily_log.edit()["D101799"].push_back("Tea");
  const auto after = delta::tree_of(ticked, &before);

  // Members in the snapshot's order: settings, dailyLog, focus, sleep, spaces, spaceLogs…
  const auto child = [](const Node& n, std::uint32_t i) { return n.child(i)->get(); };
  EXPECT_NE(child(*after, 1), child(*before.tree, 1));  // the log ticked
  for (const std::uint32_t unchanged : {0u, 2u, 3u, 4u, 5u, 6u}) {
    EXPECT_EQ(child(*after, unchanged), child(*before.tree, unchanged)) << unchanged;
  }
  // The same record again is the same tree.
  const delta::Recorded now{ticked, after};
  EXPECT_EQ(delta::tree_of(ticked, &now), after);
}

// The record's answers against the text's: SnapshotVersions::answer on the compact text is
// the reference, byte for byte, for both kinds of answer, the first (with no record before
// it) and every one made against the record answered before.
TEST(SnapshotRecord, AnswersAsTheTextWould) {
  const std::string run = "00000000000000aa";
  // Both use the same run and get the same sequence of answers, so their counters and their held
  // versions must stay in step for the ids to match.
  SnapshotVersions by_text(run), by_record(run);
  std::shared_ptr<const delta::Recorded> last;
  std::string held = "none";
  const auto step = [&](const Snapshot& s, const contracts::MutationResult* result,
                        const std::string& base, const std::string& what) {
    const std::string full =
        result != nullptr ? contracts::write_compact(*result) : contracts::write_compact(s);
    const auto expected = by_text.answer(base, full);
    // last is the record of the previous step, whatever base is named, so the snapshot to reuse
    // nodes from and the one to patch from may differ.
    const auto got = answer_record(by_record, base, {s, result}, last.get());
    EXPECT_EQ(got.id, expected.id) << what;
    EXPECT_EQ(got.delta, expected.delta) << what;
    EXPECT_EQ(got.body, expected.body) << what;
    EXPECT_EQ(got.version, expected.version) << what;
    EXPECT_TRUE(got.tree && expected.tree) << what;
    if (got.tree && expected.tree) expect_same_tree(*got.tree, *expected.tree, what);
    last = std::make_shared<const delta::Recorded>(delta::Recorded{s, got.tree});
    return got.id;
  };

  held = step(base_snapshot(), nullptr, "none", "first");
  for (std::size_t i = 0; i < changes().size(); ++i) {
    const Snapshot now = changed(i);
    contracts::MutationResult result{now, 25, "Saved \u201cit\u201d"};
    // The returned id is dropped so that held still names the previous row's snapshot: the
    // mutation and the plain answer on the next line both patch from the same base. The two calls
    // after that name the current version and an id that was not given out.
    step(now, &result, held, changes()[i].first + " as a mutation");
    held = step(now, nullptr, held, changes()[i].first);
    step(now, nullptr, held, changes()[i].first + " again");
    step(now, nullptr, run + "-999", changes()[i].first + " on an unknown base");
  }
  contracts::MutationResult bare{Snapshot{}, std::nullopt, std::nullopt};
  step(bare.snapshot, &bare, held, "a result with nothing else");
}

}  // namespace
}  // namespace orvane::bridge
