#pragma once
// The operations on task lists: ticking tasks and subtasks, renaming and archiving tasks, and
// replacing the spaces file, on a mutation's working state. Checks come first; a refusal
// leaves the caller to discard the state.

#include <expected>
#include <string>
#include <vector>

#include "contracts/answers.hpp"
#include "contracts/operation.hpp"
#include "store/records.hpp"

namespace orvane::store {

// A mutation's working state: the loaded records (changed in place), the bytes they were
// loaded from, and the files an operation already decided to write.
struct Working {
  contracts::Snapshot& snap;
  const FileBytes& loaded;
  FileBytes& writes;
};

// A task list of the working state: the main list or a space.
struct TaskList {
  std::vector<std::string>& tasks;
  contracts::SubtaskMap& subtasks;
  contracts::DailyLog& log;
};

// The main list (no selector, or "main") or the space with that id ("Unknown space"). A
// space without a log gets an empty one, so a tick can start it.
[[nodiscard]] std::expected<TaskList, std::string> target(Working& w,
                                                          const std::optional<std::string>& space);

// A list's new habits keep its log id and every task it had, active or archived, so that no
// history is lost. For HabitSettings and SpaceHabits.
template <class Habits>
[[nodiscard]] std::expected<void, std::string> keeps_history(const Habits& before,
                                                             const Habits& next);

// Removes every element equal to `key`, then appends it when `on`.
void set_entry(std::vector<std::string>& list, const std::string& key, bool on);
void toggle_task(contracts::DailyLog& log, const std::string& date, const std::string& task,
                 bool done, const std::vector<std::string>& subtasks);
void toggle_subtask(contracts::DailyLog& log, const std::string& date, const std::string& task,
                    const std::string& subtask, bool done,
                    const std::vector<std::string>& subtasks);
// Renames `from` and its subtask keys to `to` in every day; keeps the first of duplicates.
void rename_log(contracts::DailyLog& log, const std::string& from, const std::string& to);

[[nodiscard]] std::expected<void, std::string> apply(Working& w, contracts::SetTask& op);
[[nodiscard]] std::expected<void, std::string> apply(Working& w, contracts::SetSubtask& op);
[[nodiscard]] std::expected<void, std::string> apply(Working& w, contracts::RenameTask& op);
[[nodiscard]] std::expected<void, std::string> apply(Working& w, contracts::ArchiveTask& op);
[[nodiscard]] std::expected<void, std::string> apply(Working& w, contracts::SaveSpaces& op);

}  // namespace orvane::store
