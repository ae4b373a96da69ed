// Applying one Operation: load afresh, refuse while a data file is broken, apply the operation
// to the loaded records (the changed ones pass their rules again, and focus-earned completions
// join the main log), find the records it changed, plan their writes and commit the plan.

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "focus/focus.hpp"
#include "sleep/sleep.hpp"
#include "store/files.hpp"
#include "store/log_writer.hpp"
#include "store/store.hpp"
#include "store/store_internal.hpp"
#include "store/tasks.hpp"
#include "text/expected.hpp"
#include "validation/validation.hpp"

namespace orvane::store {

namespace {

using contracts::MutationResult;

struct Outcome {
  std::uint32_t settled = 0;
  std::optional<std::uint32_t> credited;
  std::optional<std::string> message;
};

// The records as loaded, for the change test after the operation: the file cache's records
// (shared, never changed) where a file was read, the starting values where none was. Only a
// log in the older list form needs a normalised copy.
class Before {
 public:
  explicit Before(const Loaded& loaded)
      : loaded_(loaded),
        settings_(record<contracts::Settings>(kSettingsFile, kDefaultSettings)),
        focus_(record<contracts::FocusData>(kFocusFile, kNoFocus)),
        sleep_(record<contracts::SleepData>(kSleepFile, kNoSleep)),
        spaces_(record<contracts::SpacesFile>(kSpacesFile, kDefaultSpaces)),
        daily_log_(log(daily_log_name(settings_.habits.log_id), settings_.habits.tasks)) {
    for (const auto& space : spaces_.spaces) {
      space_logs_.emplace(space.id, &log(daily_log_name(space.habits.log_id), space.habits.tasks));
    }
  }
  // The main log of the loaded settings; a rename may not move it, so name and bytes hold.
  const contracts::Settings& settings() const { return settings_; }
  const contracts::FocusData& focus() const { return focus_; }
  const contracts::SleepData& sleep() const { return sleep_; }
  const contracts::SpacesFile& spaces() const { return spaces_; }
  const contracts::DailyLog& daily_log() const { return daily_log_; }
  // The log a space had at the load; none for a space the operation added.
  const contracts::DailyLog* space_log(const std::string& id) const {
    auto it = space_logs_.find(id);
    return it == space_logs_.end() ? nullptr : it->second;
  }

 private:
  template <class R>
  const R& record(std::string_view name, const R& fallback) {
    auto it = loaded_.records.find(name);
    return it == loaded_.records.end() ? fallback : std::get<R>(*it->second);
  }
  const contracts::DailyLog& log(const std::string& name, const std::vector<std::string>& tasks) {
    auto it = loaded_.records.find(name);
    if (it == loaded_.records.end()) return kNoLog;
    const auto& file = std::get<contracts::DailyLogFile>(*it->second);
    if (const auto* days = std::get_if<contracts::DailyLog>(&file.form)) return *days;
    return normalised_.emplace_back(contracts::normalise(file, tasks));
  }

  static inline const contracts::Settings kDefaultSettings{};
  static inline const contracts::FocusData kNoFocus{};
  static inline const contracts::SleepData kNoSleep{};
  static inline const contracts::SpacesFile kDefaultSpaces{};
  static inline const contracts::DailyLog kNoLog{};

  const Loaded& loaded_;
  std::deque<contracts::DailyLog> normalised_;  // stable addresses
  const contracts::Settings& settings_;
  const contracts::FocusData& focus_;
  const contracts::SleepData& sleep_;
  const contracts::SpacesFile& spaces_;
  const contracts::DailyLog& daily_log_;
  std::map<std::string, const contracts::DailyLog*, std::less<>> space_logs_;
};

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class Apply {
 public:
  Apply(Working& w, Outcome& out, std::int64_t at) : w_(w), out_(out), at_(at) {}

  template <class Kind>
  std::expected<void, std::string> operator()(Kind& op) {
    return store::apply(w_, op);  // the task and space operations
  }

  std::expected<void, std::string> operator()(contracts::StartTimer& op) {
    auto& snap = w_.snap;
    std::optional<std::string> space = op.space;
    if (space == "main") space.reset();
    if (op.task) ORVANE_TRY_VOID(validation::name(*op.task));
    std::optional<contracts::SpaceFocus> link;
    std::optional<std::string> ledger_task = op.task;
    if (!space) {
      if (op.task && !contains(snap.settings.habits.tasks, *op.task)) {
        return std::unexpected("Unknown timer task");
      }
    } else {
      auto it = std::find_if(snap.spaces.spaces.begin(), snap.spaces.spaces.end(),
                             [&](const contracts::Space& s) { return s.id == *space; });
      if (it == snap.spaces.spaces.end()) return std::unexpected("Unknown space");
      if (op.task && !contains(it->habits.tasks, *op.task)) {
        return std::unexpected("Unknown timer task");
      }
      link = contracts::SpaceFocus{*space, op.task};
      ledger_task.reset();  // a space's task lives only in the link
    }
    ORVANE_TRY_VOID(focus::start(snap.focus, op.timer_type, op.minutes, ledger_task, at_,
                                 snap.settings.focus.block_minutes));
    if (link && snap.focus.state) {
      snap.spaces.focus.insert_or_assign(std::to_string(snap.focus.state->start), *link);
    }
    return {};
  }

  std::expected<void, std::string> operator()(contracts::StopTimer&) {
    ORVANE_TRY(credited, focus::stop(w_.snap.focus, at_, w_.snap.settings.focus.block_minutes));
    const std::uint32_t total = out_.settled + *credited;
    out_.credited = total;
    out_.message = total != 0 ? "Counted " + std::to_string(total) + " min of focus."
                              : "Less than a minute or no uncredited focus; nothing counted.";
    return {};
  }

  std::expected<void, std::string> operator()(contracts::SettleTimer&) { return {}; }

  std::expected<void, std::string> operator()(contracts::LogSleep& op) {
    return sleep::log(w_.snap.sleep, op.entry, op.timestamp);
  }

  std::expected<void, std::string> operator()(contracts::StartPlan&) {
    auto base = sleep::baseline(w_.snap.sleep, w_.snap.settings.sleep);
    if (!base) return std::unexpected("Log a wake time before starting a plan");
    ORVANE_TRY(today, focus::date_at(at_));
    w_.snap.sleep.plan = contracts::SleepPlan{*today, base->first, base->second};
    return {};
  }

  std::expected<void, std::string> operator()(contracts::StopPlan&) {
    w_.snap.sleep.plan.reset();
    return {};
  }

  std::expected<void, std::string> operator()(contracts::ClearSleep&) {
    w_.snap.sleep = contracts::SleepData{};
    return {};
  }

  std::expected<void, std::string> operator()(contracts::SaveSettings& op) {
    auto& next = op.settings;
    ORVANE_TRY_VOID(validation::validate(next));
    ORVANE_TRY_VOID(keeps_history(w_.snap.settings.habits, next.habits));
    w_.snap.settings = std::move(next);
    return focus::normalize(w_.snap.focus, w_.snap.settings.focus.block_minutes);
  }

  std::expected<void, std::string> operator()(contracts::ResetStarter&) {
    return {};  // handled before loading (reset_starter)
  }

 private:
  Working& w_;
  Outcome& out_;
  std::int64_t at_;
};

// The log a tick changes, with its file name; none for another operation.
std::optional<std::pair<std::string, contracts::DailyLog*>> ticked_log(
    contracts::Snapshot& snap, const contracts::Operation& operation) {
  const std::optional<std::string>* space = nullptr;
  if (const auto* op = std::get_if<contracts::SetTask>(&operation)) space = &op->space;
  if (const auto* op = std::get_if<contracts::SetSubtask>(&operation)) space = &op->space;
  if (space == nullptr) return std::nullopt;
  if (!*space || **space == "main") {
    return std::pair{daily_log_name(snap.settings.habits.log_id), &snap.daily_log};
  }
  auto found = std::ranges::find(snap.spaces.spaces, **space, &contracts::Space::id);
  if (found == snap.spaces.spaces.end() || !snap.space_logs.contains(**space)) return std::nullopt;
  return std::pair{daily_log_name(found->habits.log_id), &snap.space_logs.at(**space)};
}

// The operation on the loaded records, after settling a timer whose end has come.
std::expected<Outcome, std::string> apply_operation(Working& w, contracts::Operation& operation,
                                                    std::int64_t at, LogWriter& logs) {
  contracts::Snapshot& snap = w.snap;
  Outcome outcome;
  if (snap.focus.state && snap.focus.state->end <= at) {
    ORVANE_TRY(settled, focus::stop(snap.focus, at, snap.settings.focus.block_minutes));
    outcome.settled = *settled;
  }
  // A tick changes one day of one log: the log is moved into reused memory first.
  if (auto ticked = ticked_log(snap, operation)) logs.reuse(ticked->first, *ticked->second);
  ORVANE_TRY_VOID(std::visit(Apply(w, outcome, at), operation));
  return outcome;
}

// A record the operation left as loaded passed these rules when it was read, and they
// change nothing in a record that passed them; only changed records are checked again.
std::expected<void, std::string> check_changed(contracts::Snapshot& snap, const Before& before) {
  if (!same(snap.settings, before.settings())) ORVANE_TRY_VOID(validation::validate(snap.settings));
  if (!same(snap.focus, before.focus())) ORVANE_TRY_VOID(focus::validate(snap.focus));
  if (!same(snap.sleep, before.sleep())) ORVANE_TRY_VOID(validation::validate(snap.sleep));
  if (!same(snap.spaces, before.spaces())) ORVANE_TRY_VOID(validation::validate(snap.spaces));
  return {};
}

// Focus-earned completions join the main log. A main log that held them all when it was read
// needs looking at only where the operation changed it.
void link_focus_time(LinkedDays& linked, contracts::Snapshot& snap, const Before& before,
                     const LogWriter& logs) {
  const contracts::DailyLog& earned = linked.of(snap.focus, snap.settings);
  const std::vector<std::string>* only = nullptr;
  if (linked.held_by(before.daily_log())) {
    only = logs.changed_dates(daily_log_name(snap.settings.habits.log_id), snap.daily_log,
                              before.daily_log());
  }
  union_log(snap.daily_log, earned, only);
  linked.note_held_by(snap.daily_log);
}

// A log the operation may have changed, with what the load gave for it.
struct LogCandidate {
  std::string name;
  const contracts::DailyLog* log;
  const contracts::DailyLog* seen;  // none: the log is new
  bool must;                        // the operation wrote its file already
};

// What the operation changed against the load. A log is compared as it is written
// (LogWriter::write), so of the logs only those that may have changed are named.
struct Changes {
  bool settings = false;
  bool focus = false;
  bool sleep = false;
  bool spaces = false;
  std::vector<LogCandidate> logs;
};

Changes changes_of(const contracts::Snapshot& snap, const Before& before, const FileBytes& loaded,
                   const FileBytes& written) {
  Changes out;
  out.settings = !same(snap.settings, before.settings());
  out.focus = !same(snap.focus, before.focus());
  out.sleep = !same(snap.sleep, before.sleep());
  out.spaces = !same(snap.spaces, before.spaces());
  // A rename writes every log no space uses; the main log is written again from the record.
  std::string main_log = daily_log_name(snap.settings.habits.log_id);
  const bool must = written.contains(main_log);
  out.logs.push_back({std::move(main_log), &snap.daily_log, &before.daily_log(), must});
  for (const auto& space : snap.spaces.spaces) {
    auto log = snap.space_logs.find(space.id);
    if (log == snap.space_logs.end()) continue;
    std::string name = daily_log_name(space.habits.log_id);
    // An empty log of a space is never created as a new file.
    if (!log->second.empty() || loaded.contains(name)) {
      out.logs.push_back({std::move(name), &log->second, before.space_log(space.id), false});
    }
  }
  return out;
}

// File name -> bytes for everything the operation changed, over the files it wrote itself.
WritePlan write_plan(const contracts::Snapshot& snap, const Changes& changes, const LogWriter& logs,
                     FileBytes written) {
  WritePlan plan{std::move(written), {}};
  auto put = [&](std::string_view name, std::string bytes) {
    plan.writes.insert_or_assign(std::string(name), std::move(bytes));
  };
  if (changes.settings) put(kSettingsFile, encode(snap.settings));
  if (changes.focus) put(kFocusFile, encode(snap.focus));
  if (changes.sleep) put(kSleepFile, encode(snap.sleep));
  if (changes.spaces) put(kSpacesFile, encode(snap.spaces));
  for (const LogCandidate& log : changes.logs) {
    logs.write(plan, log.name, *log.log, log.seen, log.must);
  }
  return plan;
}

}  // namespace

std::expected<MutationResult, std::string> Store::mutate(contracts::Operation operation) {
  return mutate_at(std::move(operation), env_.clock.now_ms());
}

std::expected<MutationResult, std::string> Store::mutate_at(contracts::Operation operation,
                                                             std::int64_t at) {
  if (std::holds_alternative<contracts::ResetStarter>(operation)) return reset_starter();

  ORVANE_TRY(locked, lock());
  Inner& inner = locked->inner();
  ORVANE_TRY(loaded, load(inner));
  contracts::Snapshot& snap = loaded->snapshot;
  if (std::any_of(snap.issues.begin(), snap.issues.end(), is_data_issue)) {
    return std::unexpected("Fix data errors before writing; original files have been preserved");
  }
  const Before before(*loaded);
  LogWriter logs(inner.cache, loaded->records);

  FileBytes written;  // what the operation itself decided to write
  Working working{snap, loaded->bytes, written};
  ORVANE_TRY(outcome, apply_operation(working, operation, at, logs));
  ORVANE_TRY_VOID(check_changed(snap, before));
  link_focus_time(inner.linked, snap, before, logs);

  const Changes changes = changes_of(snap, before, loaded->bytes, written);
  WritePlan plan = write_plan(snap, changes, logs, std::move(written));
  ORVANE_TRY_VOID(commit(inner, loaded->bytes, std::move(plan.writes), std::move(plan.checked)));

  notify_focus(inner.preferences, before.focus(), snap.focus);
  return MutationResult{std::move(snap), outcome->credited, outcome->message};
}

}  // namespace orvane::store
