// Applying one Operation: load afresh, refuse while a data file is broken, settle an ended
// timer, apply, validate, link focus-earned completions, then commit only what changed.

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "focus/focus.hpp"
#include "sleep/sleep.hpp"
#include "store/atomic.hpp"
#include "store/files.hpp"
#include "store/store.hpp"
#include "store/store_internal.hpp"
#include "store/tasks.hpp"
#include "store/validation.hpp"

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
  // The checked record of a log file the load read in the map form; none for another.
  const contracts::DailyLog* read_log(std::string_view name) const {
    auto it = loaded_.records.find(name);
    if (it == loaded_.records.end()) return nullptr;
    const auto* file = std::get_if<contracts::DailyLogFile>(&*it->second);
    return file == nullptr ? nullptr : std::get_if<contracts::DailyLog>(&file->form);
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

// A tick changes one day of one log. That log is made the working state's own before the
// tick, by copying it into the memory of the version the log's last commit replaced, rather
// than by the copy any change makes into a fresh map. Answers the log's file name when its
// days are then known to differ from the loaded record only under changed_keys().
std::optional<std::string> reuse_spare(FileCache& cache, Working& w,
                                       const contracts::Operation& operation,
                                       const Before& before) {
  const std::optional<std::string>* space = nullptr;
  if (const auto* op = std::get_if<contracts::SetTask>(&operation)) space = &op->space;
  if (const auto* op = std::get_if<contracts::SetSubtask>(&operation)) space = &op->space;
  if (space == nullptr) return std::nullopt;
  auto& snap = w.snap;
  auto own = [&](contracts::DailyLog& log,
                 const std::string& log_id) -> std::optional<std::string> {
    std::string name = daily_log_name(log_id);
    const contracts::DailyLog* read = before.read_log(name);
    const bool from_read = read != nullptr && &log.view() == &read->view();
    FileCache::SpareLog spare = cache.spare_log(name);
    log.edit_into(std::move(spare.days), spare.differs_on ? &*spare.differs_on : nullptr);
    if (!from_read || log.changed_keys() == nullptr) return std::nullopt;
    return name;
  };
  if (!*space || **space == "main") return own(snap.daily_log, snap.settings.habits.log_id);
  auto found = std::ranges::find(snap.spaces.spaces, **space, &contracts::Space::id);
  if (found == snap.spaces.spaces.end() || !snap.space_logs.contains(**space)) return std::nullopt;
  return own(snap.space_logs.at(**space), found->habits.log_id);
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
    if (op.task) {
      if (auto ok = validation::name(*op.task); !ok) return ok;
    }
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
    if (auto ok = focus::start(snap.focus, op.timer_type, op.minutes, ledger_task, at_,
                               snap.settings.focus.block_minutes);
        !ok) {
      return ok;
    }
    if (link && snap.focus.state) {
      snap.spaces.focus.insert_or_assign(std::to_string(snap.focus.state->start), *link);
    }
    return {};
  }

  std::expected<void, std::string> operator()(contracts::StopTimer&) {
    auto credited = focus::stop(w_.snap.focus, at_, w_.snap.settings.focus.block_minutes);
    if (!credited) return std::unexpected(credited.error());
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
    auto today = focus::date_at(at_);
    if (!today) return std::unexpected(today.error());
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
    if (auto ok = validation::validate(next); !ok) return ok;
    const auto& current = w_.snap.settings.habits;
    if (next.habits.log_id != current.log_id) {
      return std::unexpected("Log ID cannot be changed; preserve the existing history file");
    }
    for (const auto& task : current.tasks) {
      if (!contains(next.habits.tasks, task) && !contains(next.habits.archived_tasks, task)) {
        return std::unexpected("Use archive or rename to preserve task history");
      }
    }
    w_.snap.settings = std::move(next);
    return focus::normalize(w_.snap.focus, w_.snap.settings.focus.block_minutes);
  }

  std::expected<void, std::string> operator()(contracts::ResetStarter&) {
    return {};  // handled before loading
  }

 private:
  Working& w_;
  Outcome& out_;
  std::int64_t at_;
};

}  // namespace

std::expected<MutationResult, std::string> Store::mutate(contracts::Operation operation) {
  return mutate_at(std::move(operation), env_.clock.now_ms());
}

std::expected<MutationResult, std::string> Store::mutate_at(contracts::Operation operation,
                                                             std::int64_t at) {
  if (std::holds_alternative<contracts::ResetStarter>(operation)) return reset_starter();

  auto locked = lock();
  if (!locked) return std::unexpected(locked.error());
  Inner& inner = locked->inner();
  auto loaded = load(inner);
  if (!loaded) return std::unexpected(loaded.error());
  contracts::Snapshot& snap = loaded->snapshot;
  if (std::any_of(snap.issues.begin(), snap.issues.end(), is_data_issue)) {
    return std::unexpected("Fix data errors before writing; original files have been preserved");
  }

  const Before before(*loaded);

  Outcome outcome;
  if (snap.focus.state && snap.focus.state->end <= at) {
    auto settled = focus::stop(snap.focus, at, snap.settings.focus.block_minutes);
    if (!settled) return std::unexpected(settled.error());
    outcome.settled = *settled;
  }

  FileBytes writes;
  Working working{snap, loaded->bytes, writes};
  const std::optional<std::string> spared = reuse_spare(inner.cache, working, operation, before);
  if (auto ok = std::visit(Apply(working, outcome, at), operation); !ok) {
    return std::unexpected(ok.error());
  }

  // A record the operation left as loaded passed these rules when it was read, and they
  // change nothing in a record that passed them; only changed records are checked again.
  auto check = [](auto& record, const auto& loaded, auto rules) -> std::expected<void, std::string> {
    if (same(record, loaded)) return {};
    return rules(record);
  };
  auto settings_rules = [](contracts::Settings& r) { return validation::validate(r); };
  auto focus_rules = [](contracts::FocusData& r) { return focus::validate(r); };
  auto sleep_rules = [](contracts::SleepData& r) { return validation::validate(r); };
  auto spaces_rules = [](contracts::SpacesFile& r) { return validation::validate(r); };
  if (auto ok = check(snap.settings, before.settings(), settings_rules); !ok) return std::unexpected(ok.error());
  if (auto ok = check(snap.focus, before.focus(), focus_rules); !ok) return std::unexpected(ok.error());
  if (auto ok = check(snap.sleep, before.sleep(), sleep_rules); !ok) return std::unexpected(ok.error());
  if (auto ok = check(snap.spaces, before.spaces(), spaces_rules); !ok) return std::unexpected(ok.error());

  // Focus-earned completions: a main log that held them all when it was read needs looking
  // at only where the operation changed it.
  const std::string main_log = daily_log_name(snap.settings.habits.log_id);
  const contracts::DailyLog& linked = inner.linked.of(snap.focus, snap.settings);
  static const std::vector<std::string> kNoDates;
  const std::vector<std::string>* only = nullptr;
  if (inner.linked.held_by(before.daily_log())) {
    if (&snap.daily_log.view() == &before.daily_log().view()) {
      only = &kNoDates;
    } else if (spared == main_log) {
      only = snap.daily_log.changed_keys();
    }
  }
  union_log(snap.daily_log, linked, only);
  inner.linked.note_held_by(snap.daily_log);

  auto put = [&](std::string_view name, std::string bytes) {
    writes.insert_or_assign(std::string(name), std::move(bytes));
  };
  // A log is written when it differs from `seen` (as loaded; none: the log is new) or when
  // `must`. It is written from the bytes of its days that did not change, when this store
  // wrote them last, and its record is kept with the bytes so the next load need not parse
  // them. Comparing with the loaded days is part of writing, so a changed log is walked once.
  Store::CheckedWrites checked;
  auto put_log = [&](const std::string& name, const contracts::DailyLog& log,
                     const contracts::DailyLog* seen, bool must) {
    // A log the operation left alone still shares its days with the load's.
    if (!must && seen != nullptr && &log.view() == &seen->view()) return;
    const contracts::DailyLog* was = before.read_log(name);  // none for the list form
    if (!must && was == nullptr && seen != nullptr && log == *seen) return;
    const FileCache::Checked* cached = inner.cache.find(name);
    std::optional<WrittenLog> previous;
    if (was != nullptr && cached != nullptr && cached->places != nullptr &&
        loaded->records.at(name) == cached->record) {
      previous.emplace();
      previous->bytes = cached->bytes;
      previous->places = cached->places;
    }
    const std::vector<std::string>* differs_on = spared == name ? log.changed_keys() : nullptr;
    WrittenLog written = write_log(log, was, previous ? &*previous : nullptr, differs_on);
    if (!must && seen != nullptr && written.unchanged) return;
    writes.insert_or_assign(name, written.bytes);
    if (written.checked) {
      Store::CheckedWrite write{
          {written.bytes, std::make_shared<const FileRecord>(contracts::DailyLogFile{log}),
           std::move(written.places)},
          std::nullopt};
      if (was != nullptr) {
        write.change =
            FileCache::LogChange{loaded->records.at(name).get(), std::move(written.dates)};
      }
      checked.insert_or_assign(name, std::move(write));
    }
  };
  if (!same(snap.settings, before.settings())) put(kSettingsFile, encode(snap.settings));
  if (!same(snap.focus, before.focus())) put(kFocusFile, encode(snap.focus));
  if (!same(snap.sleep, before.sleep())) put(kSleepFile, encode(snap.sleep));
  put_log(main_log, snap.daily_log, &before.daily_log(), writes.contains(main_log));
  if (!same(snap.spaces, before.spaces())) put(kSpacesFile, encode(snap.spaces));
  for (const auto& space : snap.spaces.spaces) {
    auto log = std::as_const(snap.space_logs).find(space.id);
    if (log == snap.space_logs.end()) continue;
    const std::string name = daily_log_name(space.habits.log_id);
    // An empty log of a space is never created as a new file.
    if (!log->second.empty() || loaded->bytes.contains(name)) {
      put_log(name, log->second, before.space_log(space.id), false);
    }
  }

  if (auto ok = commit(inner, loaded->bytes, std::move(writes), std::move(checked)); !ok) {
    return std::unexpected(ok.error());
  }
  notify_focus(inner.preferences, before.focus(), snap.focus);
  return MutationResult{std::move(snap), outcome.credited, outcome.message};
}

std::expected<MutationResult, std::string> Store::reset_starter() {
  {
    auto locked = lock();
    if (!locked) return std::unexpected(locked.error());
    const contracts::Preferences& prefs = locked->inner().preferences;
    if (prefs.real_data) {
      return std::unexpected(
          "Orvane only clears its private folder. Edit a connected folder's tasks instead");
    }
    const std::string& folder = folder_path(prefs);
    const std::int64_t now = env_.clock.now_ms();
    auto stamp = local_stamp_of(now);
    if (!stamp) return std::unexpected(stamp.error());
    if (auto ok = retire_sample_data(env_, folder, *stamp); !ok) return std::unexpected(ok.error());
    auto today = local_date_of(now);
    if (!today) return std::unexpected(today.error());
    auto files = starter_files(*today);
    if (!files) return std::unexpected(files.error());
    for (const auto& [name, content] : *files) {
      if (auto ok = validate_file(name, content); !ok) return std::unexpected(ok.error());
      if (auto ok = atomic(env_, join(folder, name), content); !ok) {
        return std::unexpected(ok.error());
      }
    }
    if (auto ok = atomic(env_, join(folder, kStarterMarker), kStarterMarkerBytes); !ok) {
      return std::unexpected(ok.error());
    }
  }
  auto snap = snapshot();
  if (!snap) return std::unexpected(snap.error());
  return MutationResult{std::move(*snap), std::nullopt,
                        "Cleared. The old files are kept in a sample-data folder."};
}

}  // namespace orvane::store
