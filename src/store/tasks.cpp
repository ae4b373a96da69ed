/*
 * Applies each task-list operation to a mutation's working state, changing the loaded records in
 * place and leaving the commit to the caller. Ticks resolve the list through `target`, which hands
 * out references into the snapshot, so an edit lands there without being copied back. Renames
 * carry the new name through the lists, subtasks, logs and timer records that refer to a task by
 * its text. Replacing the spaces file compares the incoming spaces with the current ones before it
 * swaps them in. An error can come after part of the state has changed, so a refused state must
 * not be committed.
 */
#include "store/tasks.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "text/expected.hpp"
#include "validation/validation.hpp"

namespace orvane::store {

namespace {

using Result = std::expected<void, std::string>;

// No selector and "main" mean the same list. Callers dereference the selector only after this
// answers false, which proves that it holds a value.
bool is_main(const std::optional<std::string>& space) { return !space || *space == "main"; }

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::ranges::find(list, value) != list.end();
}

// The pointer aims into `file.spaces`, so it holds only until that vector is resized or replaced.
// An unknown id gives null.
contracts::Space* find_space(contracts::SpacesFile& file, const std::string& id) {
  auto it = std::ranges::find(file.spaces, id, &contracts::Space::id);
  return it == file.spaces.end() ? nullptr : &*it;
}

// Subtask ticks share the day's list with task ticks. `rename_log` finds them by this same
// task-then-separator prefix, so the two must change together.
std::string subtask_key(const std::string& task, const std::string& subtask) {
  std::string key = task;
  key += contracts::kSubtaskSeparator;
  key += subtask;
  return key;
}

// Looks up without inserting, so asking about a task that has no subtasks leaves no empty entry in
// the map. The static list gives the returned reference something lasting to refer to.
const std::vector<std::string>& subtasks_of(const contracts::SubtaskMap& map,
                                            const std::string& task) {
  static const std::vector<std::string> kNone;
  auto it = map.find(task);
  return it == map.end() ? kNone : it->second;
}

// Moves the entry of `from` to `to`, replacing one already there.
template <class Map>
void move_key(Map& map, const std::string& from, const std::string& to) {
  if (from == to) return;
  auto node = map.extract(from);
  // With nothing under `from`, an entry already under `to` stays as it was.
  if (node.empty()) return;
  map.insert_or_assign(to, std::move(node.mapped()));
}

void rename_in(std::vector<std::string>& list, const std::string& from, const std::string& to) {
  std::ranges::replace(list, from, to);
}

// The checks and changes shared by a main-list and a space's rename, before the logs.
Result rename_tasks(std::vector<std::string>& tasks, const std::vector<std::string>& archived,
                    const std::string& from, const std::string& to) {
  if (!contains(tasks, from)) return std::unexpected("Unknown active task");
  // Renaming a task to its own name passes as no change. An archived name is refused too, because
  // its old ticks would become mixed with those of the renamed task.
  if (from != to && (contains(tasks, to) || contains(archived, to))) {
    return std::unexpected("Task name already exists");
  }
  rename_in(tasks, from, to);
  return {};
}

// Archiving changes the habits alone: log entries keep the task's name, so its history remains.
template <class Habits>
Result archive(Habits& habits, const std::string& task) {
  if (!contains(habits.tasks, task)) return std::unexpected("Unknown active task");
  if (habits.tasks.size() <= 1) return std::unexpected("Keep at least one active task");
  std::erase(habits.tasks, task);
  if (!contains(habits.archived_tasks, task)) habits.archived_tasks.push_back(task);
  // The constraint drops this step for a habits type that has no thresholds, so one template
  // serves both the main list and the spaces.
  if constexpr (requires { habits.focus_thresholds; }) habits.focus_thresholds.erase(task);
  // Runs after the erase so that the minimum never exceeds the tasks left. With three tasks and a
  // minimum of 3, archiving one lowers it to 2; a minimum of 1 stays.
  habits.day_complete_min = std::min<std::uint32_t>(
      habits.day_complete_min, static_cast<std::uint32_t>(habits.tasks.size()));
  return {};
}

// Every daily log the load read that belongs to no space follows a main-list rename, so logs
// of ids no list uses any more keep matching the task. A list-form log names no task and is
// left as it is: converting it would invent days for a list that may never have had the task.
Result rename_other_logs(Working& w, const std::string& from, const std::string& to) {
  std::set<std::string, std::less<>> space_logs;
  for (const auto& space : w.snap.spaces.spaces) {
    space_logs.insert(daily_log_name(space.habits.log_id));
  }
  // The map is ordered by name, so the logs form one run: the walk starts at the first possible
  // name and ends at the first without the prefix.
  for (auto it = w.loaded.lower_bound("daily-log-");
       it != w.loaded.end() && it->first.starts_with("daily-log-"); ++it) {
    if (space_logs.contains(it->first)) continue;
    // Works on the bytes as loaded, since the snapshot has no record for a log that no list uses.
    // One that cannot be decoded refuses the whole rename.
    ORVANE_TRY(file, decode<contracts::DailyLogFile>(it->second));
    auto* days = std::get_if<contracts::DailyLog>(&file->form);
    if (days == nullptr) continue;
    rename_log(*days, from, to);
    w.writes.insert_or_assign(it->first, encode(*days));
  }
  return {};
}

// The name checks run first, but a log that fails to decode can still refuse the rename after the
// habits and subtasks have changed.
Result rename_main(Working& w, const std::string& from, const std::string& to) {
  auto& habits = w.snap.settings.habits;
  ORVANE_TRY_VOID(rename_tasks(habits.tasks, habits.archived_tasks, from, to));
  move_key(habits.focus_thresholds, from, to);
  move_key(w.snap.spaces.main.subtasks, from, to);
  ORVANE_TRY_VOID(rename_other_logs(w, from, to));
  rename_log(w.snap.daily_log, from, to);
  auto& focus = w.snap.focus;
  if (focus.state && focus.state->task == from) focus.state->task = to;
  if (focus.sessions) {
    for (auto& [key, session] : *focus.sessions) {
      if (session.task == from) session.task = to;
    }
  }
  return {};
}

Result rename_in_space(Working& w, const std::string& id, const std::string& from,
                       const std::string& to) {
  contracts::Space* space = find_space(w.snap.spaces, id);
  if (space == nullptr) return std::unexpected("Unknown space");
  ORVANE_TRY_VOID(rename_tasks(space->habits.tasks, space->habits.archived_tasks, from, to));
  move_key(space->subtasks, from, to);
  // Looks up with `find`, so a rename does not start a log for a space that has none, as `target`
  // would.
  if (auto log = w.snap.space_logs.find(id); log != w.snap.space_logs.end()) {
    rename_log(log->second, from, to);
  }
  // A space's timer carries its task only in this link, never in the focus ledger.
  for (auto& [key, link] : w.snap.spaces.focus) {
    // Both parts must match, since another space may have a task of the same name.
    if (link.space == id && link.task == from) link.task = to;
  }
  return {};
}

}  // namespace

std::expected<TaskList, std::string> target(Working& w, const std::optional<std::string>& space) {
  if (is_main(space)) {
    return TaskList{w.snap.settings.habits.tasks, w.snap.spaces.main.subtasks, w.snap.daily_log};
  }
  contracts::Space* found = find_space(w.snap.spaces, *space);
  if (found == nullptr) return std::unexpected("Unknown space");
  // An empty log lets the first tick start the space's history.
  auto& log = w.snap.space_logs[found->id];
  return TaskList{found->habits.tasks, found->subtasks, log};
}

template <class Habits>
std::expected<void, std::string> keeps_history(const Habits& before, const Habits& next) {
  // The log id names the history file, so a changed id would leave the old ticks behind in a file
  // the list no longer reads.
  if (next.log_id != before.log_id) {
    return std::unexpected("Log ID cannot be changed; preserve the existing history file");
  }
  for (const auto& task : before.tasks) {
    if (!contains(next.tasks, task) && !contains(next.archived_tasks, task)) {
      return std::unexpected("Use archive or rename to preserve task history");
    }
  }
  return {};
}
// The template's body is visible only here, so each habits type used from other sources needs its
// own instantiation or the link fails.
template std::expected<void, std::string> keeps_history(const contracts::HabitSettings&,
                                                        const contracts::HabitSettings&);
template std::expected<void, std::string> keeps_history(const contracts::SpaceHabits&,
                                                        const contracts::SpaceHabits&);

void set_entry(std::vector<std::string>& list, const std::string& key, bool on) {
  std::erase(list, key);
  if (on) list.push_back(key);
}

void toggle_task(contracts::DailyLog& log, const std::string& date, const std::string& task,
                 bool done, const std::vector<std::string>& subtasks) {
  // Creates the day when it is missing, even for an untick, which then leaves an empty list under
  // that date.
  auto& list = log[date];
  set_entry(list, task, done);
  for (const auto& subtask : subtasks) set_entry(list, subtask_key(task, subtask), done);
}

void toggle_subtask(contracts::DailyLog& log, const std::string& date, const std::string& task,
                    const std::string& subtask, bool done,
                    const std::vector<std::string>& subtasks) {
  auto& list = log[date];
  set_entry(list, subtask_key(task, subtask), done);
  // Judged after the subtask's own entry is set. With subtasks A and B, ticking A alone leaves the
  // task off, ticking B as well turns it on, and unticking either turns it off again. An empty
  // `subtasks` would count as all done; `apply` rules that out by requiring a known subtask.
  const bool all_done = std::ranges::all_of(
      subtasks, [&](const std::string& s) { return contains(list, subtask_key(task, s)); });
  set_entry(list, task, all_done);
}

void rename_log(contracts::DailyLog& log, const std::string& from, const std::string& to) {
  // The separator is part of the prefix so that renaming "Run" leaves the subtasks of "Running"
  // alone.
  std::string prefix = from;
  prefix += contracts::kSubtaskSeparator;
  for (auto& [date, keys] : log) {
    for (auto& key : keys) {
      if (key == from) {
        key = to;
      } else if (key.starts_with(prefix)) {
        // Swaps only the leading task name; the separator and the subtask's name stay as they are.
        key.replace(0, from.size(), to);
      }
    }
    // Another writer may have ticked the new name already; keep the first of the two.
    std::vector<std::string> unique;
    unique.reserve(keys.size());
    for (auto& key : keys) {
      if (!contains(unique, key)) unique.push_back(std::move(key));
    }
    keys = std::move(unique);
  }
}

std::expected<void, std::string> apply(Working& w, contracts::SetTask& op) {
  ORVANE_TRY_VOID(validation::date(op.date));
  ORVANE_TRY_VOID(validation::name(op.task));
  ORVANE_TRY(list, target(w, op.space));
  // Refuses before the day is touched, so archived or misspelt names gain no new ticks.
  if (!contains(list->tasks, op.task)) return std::unexpected("Unknown active task");
  const auto& subtasks = subtasks_of(list->subtasks, op.task);
  toggle_task(list->log, op.date, op.task, op.done, subtasks);
  return {};
}

std::expected<void, std::string> apply(Working& w, contracts::SetSubtask& op) {
  ORVANE_TRY_VOID(validation::date(op.date));
  ORVANE_TRY_VOID(validation::name(op.task));
  ORVANE_TRY_VOID(validation::name(op.subtask));
  ORVANE_TRY(list, target(w, op.space));
  if (!contains(list->tasks, op.task)) return std::unexpected("Unknown active task");
  const auto& subtasks = subtasks_of(list->subtasks, op.task);
  if (!contains(subtasks, op.subtask)) return std::unexpected("Unknown subtask");
  toggle_subtask(list->log, op.date, op.task, op.subtask, op.done, subtasks);
  return {};
}

std::expected<void, std::string> apply(Working& w, contracts::RenameTask& op) {
  ORVANE_TRY_VOID(validation::name(op.from));
  ORVANE_TRY_VOID(validation::name(op.to));
  if (is_main(op.space)) return rename_main(w, op.from, op.to);
  return rename_in_space(w, *op.space, op.from, op.to);
}

std::expected<void, std::string> apply(Working& w, contracts::ArchiveTask& op) {
  ORVANE_TRY_VOID(validation::name(op.task));
  if (is_main(op.space)) return archive(w.snap.settings.habits, op.task);
  contracts::Space* space = find_space(w.snap.spaces, *op.space);
  if (space == nullptr) return std::unexpected("Unknown space");
  return archive(space->habits, op.task);
}

std::expected<void, std::string> apply(Working& w, contracts::SaveSpaces& op) {
  auto& given = op.spaces;
  auto& current = w.snap.spaces;
  ORVANE_TRY_VOID(validation::validate(given));
  // Timer links change only with the timers and renames, never from the page's copy.
  given.focus = current.focus;

  const std::string& main_log = w.snap.settings.habits.log_id;
  for (const auto& space : given.spaces) {
    // Sharing the main log's id would put two lists' ticks in one file.
    if (space.habits.log_id == main_log) {
      return std::unexpected("A space cannot use the main task log");
    }
    const contracts::Space* before = find_space(current, space.id);
    // A new id has no earlier habits to compare with.
    if (before == nullptr) continue;
    ORVANE_TRY_VOID(keeps_history(before->habits, space.habits));
  }

  // Drops the removed spaces' logs from the snapshot only; no file is deleted here.
  erase_if(w.snap.space_logs, [&](const auto& entry) {
    return std::ranges::none_of(given.spaces,
                                [&](const auto& space) { return space.id == entry.first; });
  });
  // A space added with the log id of a removed one finds that history again.
  for (const auto& space : given.spaces) {
    // A space that stays keeps the log already in the snapshot; only one without a log is looked
    // up in the loaded bytes.
    if (w.snap.space_logs.contains(space.id)) continue;
    ORVANE_TRY(file, decode_current<contracts::DailyLogFile>(w.loaded,
                                                             daily_log_name(space.habits.log_id)));
    w.snap.space_logs[space.id] =
        *file ? contracts::normalise(**file, space.habits.tasks) : contracts::DailyLog{};
  }

  // Comes last because the checks above compare against the old spaces. The move leaves the
  // operation's own copy unusable afterwards.
  current = std::move(given);
  return {};
}

}  // namespace orvane::store
