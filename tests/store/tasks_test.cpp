/*
 * Checks the task and space operations of the store on an in-memory state, without touching a
 * disk. Each test fills a snapshot and the file bytes a load would have read, applies an operation
 * through State::run, and then looks at the returned text, the changed snapshot and the bytes set
 * aside for writing. Operations change the snapshot in place, so several runs on one State build
 * on each other. Logs of the main list and of the spaces are followed in the snapshot, while
 * writes shows which other log bytes a rename produced. Refusals are checked by their exact
 * message and, in most tables, by comparing the state before and after.
 */
#include "store/tasks.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace c = orvane::contracts;
namespace s = orvane::store;

using Keys = std::vector<std::string>;

// Messages are never empty, so the empty text stands for success.
std::string outcome(const std::expected<void, std::string>& result) {
  return result ? std::string() : result.error();
}

// Builds the key a ticked subtask has in a log: sub("Write", "Draft") gives "Write › Draft". The
// spaces around the mark belong to the separator; a rename of "Read" leaves the key "Read›x" alone
// because it lacks them.
std::string sub(const std::string& task, const std::string& subtask) {
  return task + " \u203A " + subtask;
}

// The space with everything filled in: two active tasks, an archived one, subtasks on "Review" and
// a completion minimum of 2. The minimum equals the number of active tasks, so archiving one task
// has to lower it.
c::Space work_space() {
  c::Space space;
  space.id = "work";
  space.name = "Work";
  space.color = "#112233";
  space.habits.title = "Work";
  space.habits.log_id = "Work_Log";
  space.habits.start_date = "2026-01-01";
  space.habits.tasks = {"Email", "Review"};
  space.habits.archived_tasks = {"Filing"};
  space.habits.day_complete_min = 2;
  space.subtasks = {{"Review", {"Code", "Docs"}}};
  return space;
}

// The bare counterpart: a single active task, no subtasks and, in State, no log. The single task
// makes it the case for refusing to archive the last one. The save_spaces tests also take it as a
// template for new spaces and then replace the id and, where needed, the log id.
c::Space home_space() {
  c::Space space;
  space.id = "home";
  space.name = "Home";
  space.color = "#445566";
  space.habits.title = "Home";
  space.habits.log_id = "Home_Log";
  space.habits.start_date = "2026-01-01";
  space.habits.tasks = {"Cook"};
  return space;
}

// A small working state: a main list of three tasks (one with subtasks), the spaces "work"
// (with a log) and "home" (without one).
struct State {
  // The working state that operations change in place; tests read their results from here.
  c::Snapshot snap;
  // File name to the bytes a load found, for example "daily-log-Garden.json". Tests put entries
  // here before a run, since renames and new spaces look up old logs in this map.
  s::FileBytes loaded;
  // File name to new bytes an operation wants written. It starts empty, so an empty map after a
  // run means the change stayed within the snapshot.
  s::FileBytes writes;

  // The minimum of 3 matches the three active tasks, and two of those have focus thresholds, so
  // both must follow when a task is archived. "work" gets a log and "home" does not, which lets
  // tests tell an existing log from one an operation starts.
  State() {
    auto& habits = snap.settings.habits;
    habits.log_id = "Daily_Tasks";
    habits.tasks = {"Read", "Walk", "Write"};
    habits.archived_tasks = {"Swim"};
    habits.day_complete_min = 3;
    habits.focus_thresholds = {{"Read", 30}, {"Walk", 20}};
    snap.spaces.main.subtasks = {{"Write", {"Outline", "Draft"}}};
    snap.spaces.spaces = {work_space(), home_space()};
    snap.daily_log = {{"2026-03-01", {"Read"}}};
    snap.space_logs = {{"work", {{"2026-03-01", {"Email"}}}}};
  }

  // Working refers to this object's members, which is why a test can apply an operation and then
  // read st.snap and st.writes. The State therefore has to outlive the Working made from it.
  s::Working work() { return s::Working{snap, loaded, writes}; }

  // Makes a new Working for each operation, but over the same members, so a second run sees what
  // the first one changed. An empty result means success; otherwise it is the refusal message.
  template <class Op>
  std::string run(Op op) {
    auto w = work();
    return outcome(s::apply(w, op));
  }

  // Finds a space by id because its position can change. The reference points into the vector, so
  // fetch it again after an operation that replaces or resizes the list of spaces. An unknown id
  // throws, which fails the test at once.
  c::Space& space(const std::string& id) {
    for (auto& each : snap.spaces.spaces) {
      if (each.id == id) return each;
    }
    throw std::logic_error("no space " + id);
  }
};

// ---- target and set_entry ------------------------------------------------------------------

TEST(TaskTarget, NoSelectorAndMainBothNameTheMainList) {
  for (const std::optional<std::string>& selector :
       {std::optional<std::string>(), std::optional<std::string>("main")}) {
    SCOPED_TRACE(selector.value_or("(none)"));
    State st;
    auto w = st.work();
    auto list = s::target(w, selector);
    ASSERT_TRUE(list.has_value());
    // Addresses are compared, not contents: the target has to be the snapshot's own lists, or
    // changes made through it would be lost in a copy.
    EXPECT_EQ(&list->tasks, &st.snap.settings.habits.tasks);
    EXPECT_EQ(&list->subtasks, &st.snap.spaces.main.subtasks);
    EXPECT_EQ(&list->log, &st.snap.daily_log);
  }
}

TEST(TaskTarget, NamesASpaceAndStartsAnEmptyLogForOneWithout) {
  State st;
  auto w = st.work();
  auto work = s::target(w, "work");
  ASSERT_TRUE(work.has_value());
  EXPECT_EQ(&work->tasks, &st.space("work").habits.tasks);
  EXPECT_EQ(&work->subtasks, &st.space("work").subtasks);
  EXPECT_EQ(&work->log, &st.snap.space_logs.at("work"));

  // Shows that the log is missing beforehand, so the one found after the call must have been
  // started by target.
  ASSERT_FALSE(st.snap.space_logs.contains("home"));
  auto home = s::target(w, "home");
  ASSERT_TRUE(home.has_value());
  ASSERT_TRUE(st.snap.space_logs.contains("home"));
  EXPECT_EQ(&home->log, &st.snap.space_logs.at("home"));
  EXPECT_TRUE(home->log.empty());
}

TEST(TaskTarget, RefusesAnUnknownSpaceWithoutCreatingALog) {
  State st;
  auto w = st.work();
  auto list = s::target(w, "garden");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "Unknown space");
  // A lookup that inserts on a missing key, done before the id is checked, would leave an empty
  // "garden" log behind.
  EXPECT_FALSE(st.snap.space_logs.contains("garden"));
}

TEST(SetEntry, RemovesEveryCopyThenAppendsOnlyWhenOn) {
  struct Case {
    std::string label;
    Keys list;
    bool on;
    Keys expected;
  };
  // Removing comes first in both directions, so an entry switched on ends up once and last. With
  // {"A", "B", "A"}, removal leaves {"B"} and switching on appends "A", giving {"B", "A"}; the
  // entries that stay keep their order.
  const std::vector<Case> cases = {
      {"on into empty", {}, true, {"A"}},
      {"off from empty", {}, false, {}},
      {"on moves to the end", {"A", "B", "C"}, true, {"B", "C", "A"}},
      {"on collapses repeats", {"A", "B", "A"}, true, {"B", "A"}},
      {"off removes every copy", {"A", "B", "A"}, false, {"B"}},
      {"on for the last keeps one", {"B", "A"}, true, {"B", "A"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    Keys list = test.list;
    s::set_entry(list, "A", test.on);
    EXPECT_EQ(list, test.expected);
  }
}

// ---- set_task ------------------------------------------------------------------------------

TEST(SetTask, TicksATaskWithItsSubtasksInSubtaskOrderAndUntickingClearsThem) {
  State st;
  // Ticking a whole task logs its name first and then its subtasks in the order of the subtask
  // map, here "Outline" before "Draft", without their being ticked one by one.
  ASSERT_EQ(st.run(c::SetTask{"2026-03-02", "Write", true, std::nullopt}), "");
  EXPECT_EQ(st.snap.daily_log.at("2026-03-02"),
            (Keys{"Write", sub("Write", "Outline"), sub("Write", "Draft")}));

  ASSERT_EQ(st.run(c::SetTask{"2026-03-02", "Write", false, std::nullopt}), "");
  // The day itself stays in the log with an empty list; erasing the date would be a different
  // result.
  ASSERT_TRUE(st.snap.daily_log.contains("2026-03-02"));
  EXPECT_TRUE(st.snap.daily_log.at("2026-03-02").empty());
}

// The same holds for a date that was not in the log at all: unticking adds the date with an empty
// list, so an untick can make a log grow by a day.
TEST(SetTask, UntickingOnADateWithoutEntriesLeavesAnEmptyList) {
  State st;
  ASSERT_EQ(st.run(c::SetTask{"2026-04-10", "Read", false, std::nullopt}), "");
  ASSERT_TRUE(st.snap.daily_log.contains("2026-04-10"));
  EXPECT_TRUE(st.snap.daily_log.at("2026-04-10").empty());
}

TEST(SetTask, MovesAReTickedTaskToTheEndAndLeavesOtherKeysInPlace) {
  State st;
  // "Write › Draft" is there without "Write", as after ticking one of two subtasks. Ticking "Read"
  // again must take out its old entry and append it, without touching this partial state of
  // another task.
  st.snap.daily_log["2026-03-01"] = {"Read", "Walk", sub("Write", "Draft")};
  ASSERT_EQ(st.run(c::SetTask{"2026-03-01", "Read", true, std::nullopt}), "");
  EXPECT_EQ(st.snap.daily_log.at("2026-03-01"), (Keys{"Walk", sub("Write", "Draft"), "Read"}));
}

TEST(SetTask, ComparesTheTrimmedNameAndLogsItTrimmed) {
  State st;
  // Spaces and a tab surround the name. The key in the log has to be the trimmed one, or a later
  // lookup of "Walk" would miss it.
  ASSERT_EQ(st.run(c::SetTask{"2026-03-02", "  Walk\t", true, "main"}), "");
  EXPECT_EQ(st.snap.daily_log.at("2026-03-02"), (Keys{"Walk"}));
}

TEST(SetTask, TicksInASpaceLogAndStartsTheLogOfASpaceWithoutOne) {
  State st;
  ASSERT_EQ(st.run(c::SetTask{"2026-03-01", "Review", true, "work"}), "");
  // "Email" was already ticked on this day in the starting log, so the new keys follow it and do
  // not replace the day's list.
  EXPECT_EQ(st.snap.space_logs.at("work").at("2026-03-01"),
            (Keys{"Email", "Review", sub("Review", "Code"), sub("Review", "Docs")}));

  // Even an untick starts the log: target creates an empty one for "home", and the untick then
  // leaves its date with no entries.
  ASSERT_EQ(st.run(c::SetTask{"2026-03-05", "Cook", false, "home"}), "");
  EXPECT_EQ(st.snap.space_logs.at("home"), (c::DailyLog{{"2026-03-05", {}}}));
  EXPECT_EQ(st.snap.daily_log, (c::DailyLog{{"2026-03-01", {"Read"}}}));
  // Ticks change logs in the snapshot and put nothing into the map of extra file writes.
  EXPECT_TRUE(st.writes.empty());
}

TEST(SetTask, RefusesInCheckOrderWithTheFixedMessages) {
  struct Case {
    std::string label;
    c::SetTask op;
    std::string expected;
  };
  // Inputs with several faults fix the order of the checks: date, then name, then space, then
  // active task. The first one has an impossible date, an unknown task and an unknown space, and
  // the date is what gets reported.
  const std::vector<Case> cases = {
      {"bad date before anything", {"2026-02-30", "Nope", true, "garden"}, "Invalid calendar date"},
      {"blank name before the space", {"2026-03-01", "   ", true, "garden"},
       "Invalid task/title name"},
      {"unknown space", {"2026-03-01", "Read", true, "garden"}, "Unknown space"},
      {"archived task", {"2026-03-01", "Swim", true, std::nullopt}, "Unknown active task"},
      {"a space's task on the main list", {"2026-03-01", "Email", true, "main"},
       "Unknown active task"},
      {"a main task in a space", {"2026-03-01", "Read", true, "work"}, "Unknown active task"},
      {"a subtask name as a task", {"2026-03-01", "Draft", true, std::nullopt},
       "Unknown active task"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    State st;
    const c::DailyLog before = st.snap.daily_log;
    EXPECT_EQ(st.run(test.op), test.expected);
    // A refused tick must not leave an empty day behind, which an accepted untick on the same date
    // would do.
    EXPECT_EQ(st.snap.daily_log, before);
  }
}

// ---- set_subtask ---------------------------------------------------------------------------

TEST(SetSubtask, TheTaskIsDoneExactlyWhenEverySubtaskIsTicked) {
  // The task's own key follows from its subtasks. With "Outline" alone there is no "Write"; adding
  // "Draft" completes the set and appends "Write"; removing "Outline" takes "Write" away again but
  // keeps "Draft".
  State st;
  const std::string date = "2026-03-02";
  // Returns a copy of the day as it is at the time of the call, so each check sees the latest
  // operation. It throws if the date is missing.
  const auto log = [&] { return st.snap.daily_log.at(date); };

  ASSERT_EQ(st.run(c::SetSubtask{date, "Write", "Outline", true, std::nullopt}), "");
  EXPECT_EQ(log(), (Keys{sub("Write", "Outline")}));

  ASSERT_EQ(st.run(c::SetSubtask{date, "Write", "Draft", true, std::nullopt}), "");
  EXPECT_EQ(log(), (Keys{sub("Write", "Outline"), sub("Write", "Draft"), "Write"}));

  ASSERT_EQ(st.run(c::SetSubtask{date, "Write", "Outline", false, std::nullopt}), "");
  EXPECT_EQ(log(), (Keys{sub("Write", "Draft")}));

  // Ticking again completes the task anew, at the end.
  ASSERT_EQ(st.run(c::SetSubtask{date, " Write ", " Outline ", true, "main"}), "");
  // Subtasks ticked singly stand in the order of ticking, so "Draft" now comes before "Outline".
  // This differs from ticking the whole task, which uses the order of the subtask map. Both names
  // were given with spaces and logged without them.
  EXPECT_EQ(log(), (Keys{sub("Write", "Draft"), sub("Write", "Outline"), "Write"}));
}

TEST(SetSubtask, UntickingOnADateWithoutEntriesLeavesAnEmptyList) {
  State st;
  ASSERT_EQ(st.run(c::SetSubtask{"2026-05-01", "Review", "Docs", false, "work"}), "");
  EXPECT_EQ(st.snap.space_logs.at("work").at("2026-05-01"), Keys{});
}

TEST(SetSubtask, RefusesInCheckOrderWithTheFixedMessages) {
  struct Case {
    std::string label;
    c::SetSubtask op;
    std::string expected;
  };
  // After date, names and space, the active task is checked before the subtask: "Swim" is
  // archived, so its message is about the task although it has no subtask "Draft" either. A
  // subtask has to belong to the named task in the selected list; a match elsewhere does not
  // count.
  const std::vector<Case> cases = {
      {"bad date", {"20260301", "Write", "Draft", true, std::nullopt}, "Invalid calendar date"},
      {"blank subtask before the space", {"2026-03-01", "Write", "", true, "garden"},
       "Invalid task/title name"},
      {"unknown space", {"2026-03-01", "Review", "Code", true, "garden"}, "Unknown space"},
      {"archived task", {"2026-03-01", "Swim", "Draft", true, std::nullopt},
       "Unknown active task"},
      {"task without subtasks", {"2026-03-01", "Read", "Draft", true, std::nullopt},
       "Unknown subtask"},
      {"another task's subtask", {"2026-03-01", "Review", "Draft", true, "work"},
       "Unknown subtask"},
      {"subtask of the main list in a space", {"2026-03-01", "Email", "Outline", true, "work"},
       "Unknown subtask"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    State st;
    const c::DailyLog before = st.snap.daily_log;
    EXPECT_EQ(st.run(test.op), test.expected);
    EXPECT_EQ(st.snap.daily_log, before);
  }
}

// ---- rename_log ----------------------------------------------------------------------------

TEST(RenameLog, RenamesTaskAndSubtaskKeysAndKeepsTheFirstOfDuplicates) {
  struct Case {
    std::string label;
    Keys keys;
    Keys expected;
  };
  // A key changes if it is the old name itself or the old name followed by the full separator;
  // other names that merely begin alike stay. Then the first of equal keys is kept. {"Walk",
  // "Read", "Write", "Study"} becomes {"Walk", "Study", "Write", "Study"}, and the last "Study" is
  // dropped.
  const std::vector<Case> cases = {
      {"task and its subtasks", {"Read", sub("Read", "Notes"), "Walk"},
       {"Study", sub("Study", "Notes"), "Walk"}},
      {"a longer name sharing the prefix stays", {"Reading", "Read more", "Read›x"},
       {"Reading", "Read more", "Read›x"}},
      {"a subtask named like the task stays", {sub("Walk", "Read")}, {sub("Walk", "Read")}},
      {"old before new keeps the old position", {"Walk", "Read", "Write", "Study"},
       {"Walk", "Study", "Write"}},
      {"new before old keeps the new position", {"Study", "Walk", "Read"}, {"Study", "Walk"}},
      {"duplicate subtask keys", {sub("Study", "Notes"), sub("Read", "Notes")},
       {sub("Study", "Notes")}},
      {"duplicates of other keys go too", {"Walk", "Walk", "Read"}, {"Walk", "Study"}},
      {"empty day", {}, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    // The second date is there in every case to show that the rename reaches all days, and that
    // duplicates are judged within one day.
    c::DailyLog log = {{"2026-03-01", test.keys}, {"2026-03-02", {"Read"}}};
    s::rename_log(log, "Read", "Study");
    EXPECT_EQ(log.at("2026-03-01"), test.expected);
    EXPECT_EQ(log.at("2026-03-02"), (Keys{"Study"}));
  }
}

// ---- rename_task ---------------------------------------------------------------------------

TEST(RenameTask, MainListRenamesTasksThresholdsSubtasksLogAndFocusLedger) {
  State st;
  // "Draft" has a threshold although it is no task, so the rename is allowed and yet meets an
  // entry under the new name. It is also a subtask of "Write", which shows that a subtask's name
  // does not block a task name.
  st.snap.settings.habits.focus_thresholds = {{"Write", 45}, {"Draft", 10}, {"Read", 30}};
  st.snap.daily_log = {{"2026-03-01", {"Write", sub("Write", "Draft"), "Read"}}};
  st.snap.focus.state = c::TimerState{"focus", 25, 1000, 1500000, "Write"};
  st.snap.focus.sessions = c::TextMap<c::FocusSession>{
      {"1", {"focus", 25, 25, 1, "2026-03-01", "Write"}},
      {"2", {"focus", 25, 25, 2, "2026-03-01", "Read"}},
      {"3", {"break", 5, 0, 3, "2026-03-01", std::nullopt}},
  };
  // This link has the same task name but belongs to the space "work", so renaming in the main list
  // must pass it by.
  st.snap.spaces.focus = {{"4", {"work", "Write"}}};
  const auto spaces_logs = st.snap.space_logs;

  ASSERT_EQ(st.run(c::RenameTask{"  Write ", "Draft", std::nullopt}), "");

  const auto& habits = st.snap.settings.habits;
  EXPECT_EQ(habits.tasks, (Keys{"Read", "Walk", "Draft"}));
  EXPECT_EQ(habits.archived_tasks, (Keys{"Swim"}));
  // The moved threshold replaces the one already under the new name.
  EXPECT_EQ(habits.focus_thresholds, (c::TextMap<std::uint32_t>{{"Draft", 45}, {"Read", 30}}));
  // The key of the map moves to the new name while the list under it stays as it was, including
  // the subtask that now shares the task's name.
  EXPECT_EQ(st.snap.spaces.main.subtasks, (c::SubtaskMap{{"Draft", {"Outline", "Draft"}}}));
  // In a subtask key the part before the separator is replaced, so "Write › Draft" becomes "Draft
  // › Draft".
  EXPECT_EQ(st.snap.daily_log.at("2026-03-01"), (Keys{"Draft", sub("Draft", "Draft"), "Read"}));
  EXPECT_EQ(st.snap.focus.state->task, "Draft");
  EXPECT_EQ(st.snap.focus.sessions->at("1").task, "Draft");
  EXPECT_EQ(st.snap.focus.sessions->at("2").task, "Read");
  EXPECT_EQ(st.snap.focus.sessions->at("3").task, std::nullopt);
  // Space links and space logs belong to the spaces.
  EXPECT_EQ(st.snap.spaces.focus.at("4").task, "Write");
  EXPECT_EQ(st.snap.space_logs, spaces_logs);
}

TEST(RenameTask, MainListWithoutSessionsOrTimerRenamesTheRest) {
  State st;
  ASSERT_EQ(st.run(c::RenameTask{"Read", "Study", "main"}), "");
  EXPECT_EQ(st.snap.settings.habits.tasks, (Keys{"Study", "Walk", "Write"}));
  EXPECT_EQ(st.snap.settings.habits.focus_thresholds,
            (c::TextMap<std::uint32_t>{{"Study", 30}, {"Walk", 20}}));
  EXPECT_EQ(st.snap.daily_log, (c::DailyLog{{"2026-03-01", {"Study"}}}));
  // The timer state and the sessions are optional. A rename must skip them when absent and not
  // bring empty ones into being, which would change what the snapshot holds.
  EXPECT_FALSE(st.snap.focus.state.has_value());
  EXPECT_FALSE(st.snap.focus.sessions.has_value());
}

TEST(RenameTask, ToItsOwnNameKeepsEverything) {
  State st;
  const auto before = st.snap;
  // The name equals the old one once trimmed. The check for an existing name has to let this
  // through, and moving the threshold of 30 onto its own key must not erase it.
  ASSERT_EQ(st.run(c::RenameTask{"Read", " Read", std::nullopt}), "");
  EXPECT_EQ(st.snap, before);
  ASSERT_EQ(st.run(c::RenameTask{"Email", "Email", "work"}), "");
  EXPECT_EQ(st.snap, before);
}

TEST(RenameTask, RefusesWithTheFixedMessages) {
  struct Case {
    std::string label;
    c::RenameTask op;
    std::string expected;
  };
  // Both names are checked before the space is looked up. The new name may match neither an active
  // nor an archived task of the same list, since their histories would run together in one log.
  const std::vector<Case> cases = {
      {"blank from", {" ", "Study", std::nullopt}, "Invalid task/title name"},
      {"blank to before the space", {"Email", "", "garden"}, "Invalid task/title name"},
      {"archived from", {"Swim", "Study", std::nullopt}, "Unknown active task"},
      {"subtask as from", {"Draft", "Study", std::nullopt}, "Unknown active task"},
      {"to an active task", {"Read", "Walk", std::nullopt}, "Task name already exists"},
      {"to an archived task", {"Read", " Swim ", "main"}, "Task name already exists"},
      {"unknown space", {"Email", "Mail", "garden"}, "Unknown space"},
      {"main task in a space", {"Read", "Study", "work"}, "Unknown active task"},
      {"space archived from", {"Filing", "Papers", "work"}, "Unknown active task"},
      {"to a space's active task", {"Email", "Review", "work"}, "Task name already exists"},
      {"to a space's archived task", {"Email", "Filing", "work"}, "Task name already exists"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    State st;
    // Gives the rename a log it could rewrite; without such a file, empty writes would prove
    // little about a refusal.
    st.loaded["daily-log-Daily_Tasks.json"] = R"({"2026-03-01": ["Read"]})";
    EXPECT_EQ(st.run(test.op), test.expected);
    EXPECT_TRUE(st.writes.empty());
  }
}

TEST(RenameTask, SpaceRenamesItsTasksSubtasksLogAndTimerLinksOnly) {
  State st;
  st.space("work").habits.tasks = {"Email", "Review", "Plan"};
  st.space("work").subtasks = {{"Review", {"Code"}}, {"Plan", {"Draft"}}};
  st.snap.space_logs["work"] = {
      {"2026-03-01", {"Review", sub("Review", "Code"), "Email"}},
      {"2026-03-02", {"Audit", "Review"}},
  };
  // Of these four links just the first fits both the space and the old name. The others differ by
  // space, by having no task, or by task.
  st.snap.spaces.focus = {
      {"1", {"work", "Review"}},
      {"2", {"home", "Review"}},
      {"3", {"work", std::nullopt}},
      {"4", {"work", "Email"}},
  };
  // The running timer and the main log carry the same name, but they belong to the main list. They
  // are there to catch a rename in a space that spills over.
  st.snap.focus.state = c::TimerState{"focus", 25, 1, 1500001, "Review"};
  st.snap.daily_log = {{"2026-03-01", {"Review"}}};
  st.loaded["daily-log-Daily_Tasks.json"] = R"({"2026-03-01": ["Review"]})";
  const auto focus = st.snap.focus;
  const auto main_log = st.snap.daily_log;

  ASSERT_EQ(st.run(c::RenameTask{"Review", "Audit", "work"}), "");

  const auto& work = st.space("work");
  EXPECT_EQ(work.habits.tasks, (Keys{"Email", "Audit", "Plan"}));
  EXPECT_EQ(work.subtasks, (c::SubtaskMap{{"Audit", {"Code"}}, {"Plan", {"Draft"}}}));
  EXPECT_EQ(st.snap.space_logs.at("work"),
            (c::DailyLog{{"2026-03-01", {"Audit", sub("Audit", "Code"), "Email"}},
                         {"2026-03-02", {"Audit"}}}));
  EXPECT_EQ(st.snap.spaces.focus.at("1").task, "Audit");
  EXPECT_EQ(st.snap.spaces.focus.at("2").task, "Review");
  EXPECT_EQ(st.snap.spaces.focus.at("3").task, std::nullopt);
  EXPECT_EQ(st.snap.spaces.focus.at("4").task, "Email");
  EXPECT_EQ(st.snap.focus, focus);
  EXPECT_EQ(st.snap.daily_log, main_log);
  EXPECT_TRUE(st.writes.empty());
}

TEST(RenameTask, SpaceWithoutALogGetsNone) {
  State st;
  ASSERT_EQ(st.run(c::RenameTask{"Cook", "Bake", "home"}), "");
  EXPECT_EQ(st.space("home").habits.tasks, (Keys{"Bake"}));
  // A rename has nothing to change in a missing log, so the snapshot must not gain an empty one,
  // as it does when "home" is looked up through target.
  EXPECT_FALSE(st.snap.space_logs.contains("home"));
}

// The main list's rename follows into every daily log the load read that is not a space's.
struct RenameFolder : State {
  RenameFolder() {
    // The main log in the list form, loaded with the main list's tasks.
    loaded["daily-log-Daily_Tasks.json"] = R"(["2026-03-01"])";
    // The list form holds dates without tasks, so a listed day stands for all tasks of the list:
    // one date becomes "Read", "Walk" and "Write".
    snap.daily_log = {{"2026-03-01", {"Read", "Walk", "Write"}}};
    // A list no one uses any more, in the map form.
    loaded["daily-log-Old_List.json"] =
        "{\n  \"2026-02-01\": [\"Read\", \"Read \u203A Notes\", \"Walk\", \"Study\"],\n"
        "  \"2026-02-02\": []\n}";
    // The list-form log of a space that was removed: it names no task.
    loaded["daily-log-Gone.json"] = R"(["2026-01-05", "2026-01-06"])";
    // The spaces' own logs, even though they hold the name.
    loaded["daily-log-Work_Log.json"] = R"({"2026-03-01": ["Read"]})";
    // "home" has no log in the snapshot, so this file can be recognised as a space's own only by
    // the log id in the space's habits.
    loaded["daily-log-Home_Log.json"] = R"(["2026-03-01"])";
    // Two files that are not daily logs, to show that the rename passes over them.
    loaded["orvane-settings.json"] = "{}";
    loaded["focus-timer.json"] = R"({"state": null, "days": {}})";
  }
};

TEST(RenameTask, MainListRewritesMapFormLogsOfNoSpaceAndLeavesListFormLogsAlone) {
  RenameFolder st;
  ASSERT_EQ(st.run(c::RenameTask{"Read", "Study", std::nullopt}), "");

  std::vector<std::string> names;
  for (const auto& [name, bytes] : st.writes) names.push_back(name);
  EXPECT_EQ(names, (Keys{"daily-log-Old_List.json"}));
  // The bytes are spelled out to fix the layout as well as the content. The input was more
  // compact, the leading "Read" turned into "Study" and so pushed out the later "Study", and the
  // empty day was kept.
  EXPECT_EQ(st.writes.at("daily-log-Old_List.json"),
            "{\n"
            "  \"2026-02-01\": [\n"
            "    \"Study\",\n"
            "    \"Study \u203A Notes\",\n"
            "    \"Walk\"\n"
            "  ],\n"
            "  \"2026-02-02\": []\n"
            "}");
  // The main log follows through the working log, which the mutation writes itself.
  EXPECT_EQ(st.snap.daily_log, (c::DailyLog{{"2026-03-01", {"Study", "Walk", "Write"}}}));
}

TEST(RenameTask, MainListRewritesTheMainLogFileWhenItIsInTheMapForm) {
  RenameFolder st;
  st.loaded["daily-log-Daily_Tasks.json"] = R"({"2026-03-01": ["Read"]})";
  st.snap.daily_log = {{"2026-03-01", {"Read"}}};
  ASSERT_EQ(st.run(c::RenameTask{"Read", "Study", std::nullopt}), "");
  // In the map form the main log names its tasks, so its file is rewritten too, unlike the list
  // form in the test before. The file and the snapshot start with the same day, and the expected
  // bytes come from the store's own encoder.
  EXPECT_EQ(st.writes.at("daily-log-Daily_Tasks.json"),
            s::encode(c::DailyLog{{"2026-03-01", {"Study"}}}));
  EXPECT_TRUE(st.writes.contains("daily-log-Old_List.json"));
  EXPECT_FALSE(st.writes.contains("daily-log-Gone.json"));
}

TEST(RenameTask, MainListLeavesTheLogOfARemovedSpaceThatIsInTheListForm) {
  // The small case on its own: a space was removed, its old list-form log stays on disk.
  State st;
  // With no spaces left, no log id shields a file any longer, so both extra logs below count as
  // logs of no space.
  st.snap.spaces.spaces.clear();
  st.snap.space_logs.clear();
  st.loaded["daily-log-Daily_Tasks.json"] = R"({"2026-03-01": ["Read"]})";
  st.loaded["daily-log-Garden.json"] = R"(["2026-02-01"])";
  st.loaded["daily-log-Kitchen.json"] = R"({"2026-02-01": ["Read"]})";

  ASSERT_EQ(st.run(c::RenameTask{"Read", "Study", std::nullopt}), "");

  EXPECT_FALSE(st.writes.contains("daily-log-Garden.json"));
  EXPECT_EQ(st.writes.at("daily-log-Kitchen.json"),
            "{\n  \"2026-02-01\": [\n    \"Study\"\n  ]\n}");
  EXPECT_EQ(st.loaded.at("daily-log-Garden.json"), R"(["2026-02-01"])");
}

TEST(RenameTask, MainListPassesOnTheDecoderMessageOfAnUnreadableLog) {
  struct Case {
    std::string label;
    std::string bytes;
    std::string expected;
  };
  // The first input is valid JSON but neither a list nor a map; the second has the shape of the
  // map form but a month 13. The rename fails with the decoder's own words in both cases.
  const std::vector<Case> cases = {
      {"no form", "5", "data did not match any variant of untagged enum DailyLogFile"},
      {"bad date", R"({"2026-13-01": ["Read"]})", "Invalid calendar date"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    State st;
    st.loaded["daily-log-Broken.json"] = test.bytes;
    EXPECT_EQ(st.run(c::RenameTask{"Read", "Study", std::nullopt}), test.expected);
  }
}

TEST(RenameTask, MainListSkipsASpaceLogEvenWhenItIsUnreadable) {
  State st;
  // The same "5" makes the rename fail when it lies under a name of no space. Here the file
  // belongs to "work", so it is passed over and its content does not matter.
  st.loaded["daily-log-Work_Log.json"] = "5";
  ASSERT_EQ(st.run(c::RenameTask{"Read", "Study", std::nullopt}), "");
  EXPECT_TRUE(st.writes.empty());
}

// ---- archive_task --------------------------------------------------------------------------

TEST(ArchiveTask, MainListMovesTheTaskToArchivedAndLowersTheCompletionMinimum) {
  State st;
  st.snap.daily_log = {{"2026-03-01", {"Write", sub("Write", "Draft")}}};
  const auto log = st.snap.daily_log;
  const auto subtasks = st.snap.spaces.main.subtasks;

  ASSERT_EQ(st.run(c::ArchiveTask{" Read ", std::nullopt}), "");

  // A reference into the snapshot, so the checks after the second archive below see the new values
  // through it.
  const auto& habits = st.snap.settings.habits;
  EXPECT_EQ(habits.tasks, (Keys{"Walk", "Write"}));
  EXPECT_EQ(habits.archived_tasks, (Keys{"Swim", "Read"}));
  EXPECT_EQ(habits.focus_thresholds, (c::TextMap<std::uint32_t>{{"Walk", 20}}));
  // The minimum was 3 and two active tasks are left, so it drops to 2; otherwise no day could
  // count as complete. The log and the subtasks keep the history as it was.
  EXPECT_EQ(habits.day_complete_min, 2u);
  EXPECT_EQ(st.snap.daily_log, log);
  EXPECT_EQ(st.snap.spaces.main.subtasks, subtasks);

  // A lower minimum stays; subtasks of an archived task stay too.
  st.snap.settings.habits.day_complete_min = 1;
  ASSERT_EQ(st.run(c::ArchiveTask{"Write", "main"}), "");
  EXPECT_EQ(habits.tasks, (Keys{"Walk"}));
  EXPECT_EQ(habits.archived_tasks, (Keys{"Swim", "Read", "Write"}));
  EXPECT_EQ(habits.day_complete_min, 1u);
  EXPECT_EQ(st.snap.spaces.main.subtasks, subtasks);
}

TEST(ArchiveTask, DoesNotListAnAlreadyArchivedNameTwice) {
  State st;
  // "Walk" is both active and archived at the start. Archiving it takes it from the active list
  // and leaves its place in the archived one, so it does not move behind "Swim".
  st.snap.settings.habits.archived_tasks = {"Walk", "Swim"};
  ASSERT_EQ(st.run(c::ArchiveTask{"Walk", std::nullopt}), "");
  EXPECT_EQ(st.snap.settings.habits.archived_tasks, (Keys{"Walk", "Swim"}));
  EXPECT_EQ(st.snap.settings.habits.tasks, (Keys{"Read", "Write"}));
}

TEST(ArchiveTask, SpaceArchivesInItsHabits) {
  State st;
  ASSERT_EQ(st.run(c::ArchiveTask{"Email", "work"}), "");
  const auto& habits = st.space("work").habits;
  EXPECT_EQ(habits.tasks, (Keys{"Review"}));
  EXPECT_EQ(habits.archived_tasks, (Keys{"Filing", "Email"}));
  // Two active tasks with a minimum of 2 become one task with a minimum of 1, by the same rule as
  // in the main list.
  EXPECT_EQ(habits.day_complete_min, 1u);
  EXPECT_EQ(st.snap.settings.habits.tasks, (Keys{"Read", "Walk", "Write"}));
}

TEST(ArchiveTask, RefusesWithTheFixedMessages) {
  struct Case {
    std::string label;
    c::ArchiveTask op;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"blank name before the space", {"", "garden"}, "Invalid task/title name"},
      {"unknown main task", {"Swim", std::nullopt}, "Unknown active task"},
      {"unknown space", {"Email", "garden"}, "Unknown space"},
      {"unknown space task", {"Read", "work"}, "Unknown active task"},
      {"the only space task", {"Cook", "home"}, "Keep at least one active task"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    State st;
    // The whole snapshot is compared, so a refusal that had already removed the task, its
    // threshold or part of the minimum would show.
    const auto before = st.snap;
    EXPECT_EQ(st.run(test.op), test.expected);
    EXPECT_EQ(st.snap, before);
  }

  State st;
  // The main list starts with three tasks, so it is cut down to one here to reach the rule about
  // the last task. The minimum is set to 1 to fit.
  st.snap.settings.habits.tasks = {"Read"};
  st.snap.settings.habits.day_complete_min = 1;
  EXPECT_EQ(st.run(c::ArchiveTask{"Read", std::nullopt}), "Keep at least one active task");
  EXPECT_EQ(st.snap.settings.habits.tasks, (Keys{"Read"}));
}

// ---- save_spaces ---------------------------------------------------------------------------

c::SpacesFile given_spaces(const State& st) {
  c::SpacesFile file = st.snap.spaces;
  // Drops the timer links from the copy a caller hands in, so links found after a save must have
  // come from the snapshot and not from the given file.
  file.focus.clear();
  return file;
}

TEST(SaveSpaces, RefusesWithTheFixedMessagesAndChangesNothing) {
  struct Case {
    std::string label;
    std::function<void(c::SpacesFile&)> change;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"invalid file", [](auto& f) { f.spaces[0].id = "Work!"; }, "Invalid space ID"},
      {"main log id", [](auto& f) { f.spaces[1].habits.log_id = "Daily_Tasks"; },
       "A space cannot use the main task log"},
      {"new space on the main log",
       [](auto& f) {
         // Everything but the log id is acceptable, so the refusal can be traced to the use of the
         // main log.
         auto space = home_space();
         space.id = "new";
         space.habits.log_id = "Daily_Tasks";
         f.spaces.push_back(space);
       },
       "A space cannot use the main task log"},
      {"changed log id", [](auto& f) { f.spaces[0].habits.log_id = "Work_Log_2"; },
       "Log ID cannot be changed; preserve the existing history file"},
      {"dropped active task",
       [](auto& f) {
         // "Email" ends up in neither the active nor the archived list, which is what the save
         // refuses. The minimum is lowered to fit the one task left, so the dropped task stays the
         // sole fault.
         f.spaces[0].habits.tasks = {"Review"};
         f.spaces[0].habits.day_complete_min = 1;
       },
       "Use archive or rename to preserve task history"},
      {"dropped task of a later space", [](auto& f) { f.spaces[1].habits.tasks = {"Bake"}; },
       "Use archive or rename to preserve task history"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    State st;
    // The given file has no links, so this one also shows that a refused save does not wipe them.
    st.snap.spaces.focus = {{"7", {"work", "Email"}}};
    const auto before = st.snap;
    c::SpacesFile given = given_spaces(st);
    test.change(given);
    EXPECT_EQ(st.run(c::SaveSpaces{given}), test.expected);
    EXPECT_EQ(st.snap, before);
  }
}

TEST(SaveSpaces, AcceptsArchivingRenamingTitlesAndDeletingASpaceAndKeepsTheTimerLinks) {
  State st;
  st.snap.spaces.focus = {{"7", {"work", "Email"}}};
  st.snap.space_logs["home"] = {{"2026-03-01", {"Cook"}}};
  c::SpacesFile given = given_spaces(st);
  given.spaces[0].name = "  Office ";
  given.spaces[0].habits.tasks = {"Review", "Plan"};
  // "Email" leaves the active list but appears among the archived ones, which is what makes its
  // removal acceptable.
  given.spaces[0].habits.archived_tasks = {"Filing", "Email"};
  given.spaces.erase(given.spaces.begin() + 1);
  // A link the caller supplies is to be ignored: after the save the snapshot still has "7" and no
  // "9".
  given.focus = {{"9", {"work", "Plan"}}};

  ASSERT_EQ(st.run(c::SaveSpaces{given}), "");

  ASSERT_EQ(st.snap.spaces.spaces.size(), 1u);
  EXPECT_EQ(st.snap.spaces.spaces[0].name, "Office");
  EXPECT_EQ(st.snap.spaces.spaces[0].habits.tasks, (Keys{"Review", "Plan"}));
  EXPECT_EQ(st.snap.spaces.focus, (c::TextMap<c::SpaceFocus>{{"7", {"work", "Email"}}}));
  // The log of the deleted space "home" leaves the snapshot with it, while the log of "work" is
  // untouched by the new title and tasks.
  EXPECT_EQ(st.snap.space_logs,
            (c::TextMap<c::DailyLog>{{"work", {{"2026-03-01", {"Email"}}}}}));
  EXPECT_TRUE(st.writes.empty());
}

TEST(SaveSpaces, ANewSpaceAdoptsTheLogFileOfItsLogId) {
  State st;
  // Three new spaces: one over a list-form file, one over a map-form file, one with none.
  st.loaded["daily-log-Garden.json"] = R"(["2026-02-01", "2026-02-03", "2026-02-01"])";
  st.loaded["daily-log-Kitchen.json"] = R"({"2026-02-02": ["Bake", "Stir"]})";
  // A kept space keeps its working log, not what its file held.
  st.loaded["daily-log-Work_Log.json"] = R"({"2020-01-01": ["Email"]})";

  c::SpacesFile given = given_spaces(st);
  auto garden = home_space();
  garden.id = "garden";
  garden.habits.log_id = "Garden";
  // These tasks decide what the list-form file means: each of its dates turns into a day with
  // "Weed" and "Water". The date given twice results in one day.
  garden.habits.tasks = {"Weed", "Water"};
  auto kitchen = home_space();
  kitchen.id = "kitchen";
  kitchen.habits.log_id = "Kitchen";
  kitchen.habits.tasks = {"Bake"};
  auto attic = home_space();
  attic.id = "attic";
  attic.habits.log_id = "Attic";
  given.spaces.push_back(garden);
  given.spaces.push_back(kitchen);
  given.spaces.push_back(attic);

  ASSERT_EQ(st.run(c::SaveSpaces{given}), "");

  const auto& logs = st.snap.space_logs;
  EXPECT_EQ(logs.at("garden"), (c::DailyLog{{"2026-02-01", {"Weed", "Water"}},
                                            {"2026-02-03", {"Weed", "Water"}}}));
  // "Stir" is not among the tasks of the new space, but the map form names its tasks itself, so
  // the entry is taken over as it stands.
  EXPECT_EQ(logs.at("kitchen"), (c::DailyLog{{"2026-02-02", {"Bake", "Stir"}}}));
  EXPECT_EQ(logs.at("attic"), c::DailyLog{});
  EXPECT_EQ(logs.at("work"), (c::DailyLog{{"2026-03-01", {"Email"}}}));
  // "home" had no log and no file: it gets an empty one.
  EXPECT_EQ(logs.at("home"), c::DailyLog{});
  EXPECT_EQ(st.snap.spaces.spaces.size(), 5u);
  EXPECT_TRUE(st.writes.empty());
}

TEST(SaveSpaces, PassesOnTheDecoderMessageOfANewSpacesLogFile) {
  State st;
  // A day's value has to be a list; a bare string fits neither form, so taking over this log fails
  // and the save reports the decoder's message.
  st.loaded["daily-log-Garden.json"] = R"({"2026-02-01": "Weed"})";
  c::SpacesFile given = given_spaces(st);
  auto garden = home_space();
  garden.id = "garden";
  garden.habits.log_id = "Garden";
  given.spaces.push_back(garden);
  EXPECT_EQ(st.run(c::SaveSpaces{given}),
            "data did not match any variant of untagged enum DailyLogFile");
}

TEST(SaveSpaces, ASpaceReaddedWithARemovedSpacesLogIdFindsItsHistory) {
  State st;
  st.loaded["daily-log-Home_Log.json"] = R"({"2026-01-10": ["Cook"]})";
  c::SpacesFile without = given_spaces(st);
  without.spaces.pop_back();
  ASSERT_EQ(st.run(c::SaveSpaces{without}), "");
  // The log has left the working state, but the bytes in loaded remain, and those are what the
  // second save can draw on.
  EXPECT_FALSE(st.snap.space_logs.contains("home"));

  c::SpacesFile again = st.snap.spaces;
  auto home = home_space();
  // A new id with the old log id "Home_Log": history is found through the log id, and the log is
  // then kept under the new space id.
  home.id = "house";
  again.spaces.push_back(home);
  ASSERT_EQ(st.run(c::SaveSpaces{again}), "");
  EXPECT_EQ(st.snap.space_logs.at("house"), (c::DailyLog{{"2026-01-10", {"Cook"}}}));
}

}  // namespace
