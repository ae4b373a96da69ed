/*
 * Opens a store on its data folder and answers the folder's files as one checked snapshot. Opening
 * settles the preferences and the folder first, then seeds. After that, callers go through the
 * lock to load, which reads the files, reuses cached records for unchanged bytes and turns a
 * broken file into an issue rather than a failure. Inspecting stops there. Taking a snapshot goes
 * on to end a focus timer that has run out and add linked log keys, commits what changed, and only
 * then tells the focus observer.
 */
#include "store/store.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "focus/focus.hpp"
#include "store/atomic.hpp"
#include "store/files.hpp"
#include "store/store_internal.hpp"
#include "text/expected.hpp"
#include "time/local_time.hpp"

namespace orvane::store {

// ---- Shared helpers -------------------------------------------------------------------------

std::string_view placeholder_target(std::string_view name) {
  // The 8 is the leading dot plus the seven characters of ".icloud": ".focus-timer.json.icloud"
  // has 24 characters, so 16 are kept from index 1, "focus-timer.json". The size test comes first
  // because ".icloud" alone passes the other two, and 7 - 8 would wrap around.
  if (name.size() >= 8 && name.front() == '.' && name.ends_with(".icloud")) {
    return name.substr(1, name.size() - 8);
  }
  return name;
}

bool safe_name(std::string_view name) {
  // Accepts a single path component only: "." and ".." name folders, and a '/' would lead into
  // another one.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::expected<std::string, std::string> local_date_of(std::int64_t instant_ms) {
  ORVANE_TRY(local, time::local_time(instant_ms));
  return time::format_date(local->date);
}

std::expected<std::string, std::string> local_stamp_of(std::int64_t instant_ms) {
  ORVANE_TRY(local, time::local_time(instant_ms));
  return time::format_stamp(*local);
}

// ---- The lock -------------------------------------------------------------------------------

std::expected<Store::Locked, std::string> Store::lock() {
  // The hold lasts as long as the Locked value, which is why reset_starter closes a block around
  // its own before calling snapshot, which locks again.
  Locked locked(*this);
  if (poisoned_) return std::unexpected("DataStore mutex poisoned");
  return locked;
}

// Does not consult poisoned_, unlike lock, so the step runs on a poisoned store too. The guard
// lets go of the mutex even when the step throws.
void Store::exclusive(const std::function<void()>& step) {
  const std::lock_guard guard(mutex_);
  step();
}

// ---- Opening --------------------------------------------------------------------------------

Store::Store(std::string private_root, std::optional<std::string> preferences_path, Env env,
             contracts::Preferences preferences)
    : private_root_(std::move(private_root)),
      preferences_path_(std::move(preferences_path)),
      env_(std::move(env)) {
  inner_.preferences = std::move(preferences);
}

// Uses lstat so that a link counts as taken even when its target is gone. Only ENOENT means free;
// any other error goes back to the caller, since reading it as free could lead to a write over
// something that is there.
std::expected<bool, std::string> taken(FileSystem& fs, const std::string& path) {
  auto status = fs.lstat(path);
  if (status) return true;
  if (status.error() == ENOENT) return false;
  return std::unexpected(system_text(status.error()));
}

namespace {

// Switches on the features whose defaults changed, for a file written before them.
void migrate(contracts::Preferences& prefs) {
  // The switches are set whatever the file held, so an explicit false is overwritten as well.
  auto& f = prefs.features;
  f.radar.enabled = true;
  f.radar.due_alerts = true;
  f.room_before_event.enabled = true;
  f.check_ins.enabled = true;
  f.streak_saver.enabled = true;
  f.focus_shortcuts.enabled = true;
  f.away_detection.enabled = true;
  f.insights.enabled = true;
  f.export_history.enabled = true;
  f.command_palette.enabled = true;
  f.extra_countdowns.enabled = true;
  // Pairs with the "< 2" test in open: once these preferences are stored, later starts leave the
  // switches as they find them.
  prefs.features_version = 2;
}

}  // namespace

std::expected<std::shared_ptr<Store>, std::string> Store::open(
    std::string private_root, std::optional<std::string> preferences_path, Env env) {
  FileSystem& fs = env.fs;
  // Asked before make_folders, so a refusal leaves no folder created.
  ORVANE_TRY_VOID(no_symlinks(fs, private_root));
  ORVANE_TRY_VOID(make_folders(fs, private_root));

  const std::string private_text = lossy_utf8(private_root);
  contracts::Preferences prefs;
  prefs.data_folder = private_text;
  prefs.global_shortcut = "CommandOrControl+Shift+F";
  prefs.features_version = 2;
  ORVANE_TRY(marker, taken(fs, join(private_root, kStarterMarker)));
  // Must be read before seed runs, because seeding a new folder writes the marker. With a
  // preferences path and no marker this is a first start, so setup is not done; stored
  // preferences, when there are any, replace this value below.
  prefs.setup_done = !preferences_path || *marker;

  if (preferences_path) {
    ORVANE_TRY(stored, bytes(fs, *preferences_path));
    if (*stored) {
      ORVANE_TRY(read, decode<contracts::Preferences>(**stored));
      prefs = std::move(*read);
      // The migration stays in memory until the preferences are next stored.
      if (prefs.features_version < 2) migrate(prefs);
    } else if (!*marker) {
      const std::string folder = parent_folder(*preferences_path).value_or("");
      ORVANE_TRY_VOID(no_symlinks(fs, folder));
      ORVANE_TRY_VOID(make_folders(fs, folder));
      // Stored before seed writes the marker. If seeding then fails, the next start still reads
      // setup_done as false from here. With a marker but no preferences file, the defaults stay in
      // memory and nothing is written.
      ORVANE_TRY_VOID(atomic(env, *preferences_path, encode(prefs)));
    }
  }
  // The private folder is the one passed to this call, whatever path an earlier run stored.
  if (!prefs.real_data) prefs.data_folder = private_text;

  // Refers into prefs or private_root, and both are moved from in make_shared below, so it must
  // not be used after that.
  const std::string& folder = prefs.real_data ? prefs.data_folder : private_root;
  ORVANE_TRY_VOID(no_symlinks(fs, folder));
  // A connected folder that is missing is an error, never created here. As lstat does not follow
  // links, a link to a folder fails the test too.
  auto status = fs.lstat(folder);
  if (!status || !S_ISDIR(status->st_mode)) return std::unexpected("Data folder does not exist");

  auto store = std::make_shared<Store>(std::move(private_root), std::move(preferences_path),
                                       std::move(env), std::move(prefs));
  // Seeding takes the store's lock, so it runs on the finished object; its failure fails the whole
  // opening.
  ORVANE_TRY_VOID(store->seed());
  return store;
}

// ---- Plain accessors ------------------------------------------------------------------------

std::expected<std::string, std::string> Store::root() {
  ORVANE_TRY(locked, lock());
  // The returned string is built before `locked` is destroyed, so it is copied under the lock.
  return folder_path(locked->inner().preferences);
}

std::expected<contracts::Preferences, std::string> Store::preferences() {
  ORVANE_TRY(locked, lock());
  return locked->inner().preferences;
}

// The first observer stays; later calls are ignored. Changes settled before it is set are not
// reported to it afterwards.
void Store::observe_focus(FocusObserver observer) {
  std::call_once(observer_once_, [&] { observer_ = std::move(observer); });
}

void Store::notify_focus(const contracts::Preferences& preferences,
                         const contracts::FocusData& before, const contracts::FocusData& after) {
  if (!observer_ || same(before, after)) return;
  // Runs inside snapshot's lock, so a slow observer holds up other callers of the store.
  observer_(FocusChange{before, after, preferences});
}

// Keeps at most one message per source: a new one replaces the old, and none clears it. load
// repeats these in each snapshot's issues. On a poisoned store the report is dropped.
void Store::report(std::string_view source, std::optional<std::string> message) {
  auto locked = lock();
  if (!locked) return;
  std::string key = contracts::runtime_issue_file(source);
  auto& issues = locked->inner().runtime_issues;
  if (message) {
    issues.insert_or_assign(std::move(key), std::move(*message));
  } else {
    issues.erase(key);
  }
}

// ---- Loading --------------------------------------------------------------------------------

namespace {

// Below this many changed bytes one thread checks them all: a start on threads costs more
// than it saves.
constexpr std::size_t kParallelBytes = std::size_t{1} << 20;
// Counts the calling thread, which works alongside the helpers.
constexpr std::size_t kMostThreads = 6;

// Runs check_file on each read whose bytes the cache does not hold. Each check stands alone
// (the name and the bytes decide its result), so they may run at the same time; the largest
// go first so the threads end together.
template <class Reads>
void check_all(Reads& reads) {
  // Holds positions in `reads`. A read with an issue has no bytes to check, and a hit already has
  // its record.
  std::vector<std::size_t> order;
  std::size_t total = 0;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (reads[i].issue || reads[i].hit) continue;
    order.push_back(i);
    total += reads[i].fresh.size();
  }
  auto check_one = [&](std::size_t i) {
    // Each position is handed out once, so threads write to different elements and need no lock,
    // as long as `reads` is not resized meanwhile.
    reads[i].checked = check_file(reads[i].name, reads[i].fresh);
  };
  if (order.size() < 2 || total < kParallelBytes) {
    for (std::size_t i : order) check_one(i);
    return;
  }
  std::ranges::stable_sort(order, std::greater<>(),
                           [&](std::size_t i) { return reads[i].fresh.size(); });
  std::atomic<std::size_t> next{0};
  std::mutex failed_mutex;
  std::exception_ptr failed;
  auto work = [&] {
    try {
      // The atomic increment gives each thread its own k, so no file is checked twice.
      for (std::size_t k = next++; k < order.size(); k = next++) check_one(order[k]);
    } catch (...) {
      const std::lock_guard guard(failed_mutex);
      if (!failed) failed = std::current_exception();
      // Leaves nothing more to hand out; checks already under way still finish. An exception
      // escaping a helper would end the program, so the first is kept and rethrown on the calling
      // thread.
      next = order.size();
    }
  };
  // Declared after everything `work` refers to, so if this function is left early the helpers join
  // before those variables go.
  std::vector<std::jthread> helpers;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // With 4 changed files on 8 cores this is min(6, 4, 8) - 1 = 3 helpers plus the caller; on one
  // core it is 0 and the caller does all.
  const std::size_t wanted = std::min({kMostThreads, order.size(), cores}) - 1;
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: fewer do the work
    }
  }
  work();
  helpers.clear();  // joins
  // Read without the mutex, which is fine only because the helpers have joined.
  if (failed) std::rethrow_exception(failed);
}

}  // namespace

// Only trouble with the folder itself is returned as an error; trouble with one file becomes an
// issue and the rest still load. The caller must hold the lock, as the cache in `inner` is
// changed.
std::expected<Loaded, std::string> Store::load(Inner& inner) {
  FileSystem& fs = env_.fs;
  const std::string& folder = folder_path(inner.preferences);
  ORVANE_TRY_VOID(no_symlinks(fs, folder));

  Loaded loaded;
  contracts::Snapshot& snap = loaded.snapshot;
  snap.preferences = inner.preferences;
  // These three are tried even when the listing lacks them; an absent one is skipped without an
  // issue. The spaces file and the logs are read only if listed.
  std::set<std::string, std::less<>> to_read = {std::string(kSettingsFile),
                                                std::string(kFocusFile),
                                                std::string(kSleepFile)};
  // Entries are read and kept under their raw names (which need not be UTF-8: a file written
  // by another writer is still read, checked and written back under its own bytes); issues
  // and conflicts name them by their text, invalid UTF-8 replaced.
  auto entries = fs.list(folder);
  if (!entries) return std::unexpected(system_text(entries.error()));
  for (const std::string& raw : *entries) {
    const std::string raw_target(placeholder_target(raw));  // ".N.icloud" stands for N
    // placeholder_target only ever shortens a placeholder's name, so a different length is enough
    // to tell.
    const bool is_placeholder = raw_target.size() != raw.size();
    const std::string name = lossy_utf8(raw_target);
    if (auto managed_name = canonical(name)) {
      // A conflict copy and its placeholder give the same name, and are reported once.
      const bool listed = std::any_of(snap.conflicts.begin(), snap.conflicts.end(),
                                      [&](const contracts::Conflict& c) { return c.file == name; });
      if (listed) continue;
      loaded.raw_names.emplace(is_placeholder ? lossy_utf8(raw) : name, raw);
      snap.conflicts.push_back({name, *managed_name});
      auto copy = materialize(env_, folder, raw_target);  // a placeholder is downloaded first
      if (!copy) {
        snap.issues.push_back({name, copy.error()});
      } else if (!*copy) {
        snap.issues.push_back({name, "Conflict disappeared"});
      } else if (auto ok = validate_file(*managed_name, **copy); !ok) {
        snap.issues.push_back({name, ok.error()});
      }
      continue;
    }
    if (managed(name)) to_read.insert(raw_target);
  }

  // Every file is read into the one buffer; unchanged bytes are then shared with the cache,
  // and only changed ones are copied out of it. The changed ones are checked together (on
  // several threads when there are many bytes), and the results taken in reading order.
  struct Read {
    std::string name;
    std::optional<std::string> issue;
    std::optional<FileCache::Checked> hit;
    SharedBytes fresh;  // bytes the cache does not hold
    // Starts as an error, so a read becomes a record only through check_all.
    std::expected<FileRecord, std::string> checked = std::unexpected(std::string());
  };
  std::vector<Read> reads;
  reads.reserve(to_read.size());
  auto read_one = [&](const std::string& raw_name) {
    // Bytes of a name the cache has never held are read straight into their own text.
    const FileCache::Checked* cached = inner.cache.find(raw_name);
    std::string fresh;
    std::string& buffer = cached != nullptr ? inner.cache.read_buffer() : fresh;
    auto present = materialize(env_, folder, raw_name, buffer);
    if (!present) {
      reads.push_back({raw_name, present.error(), std::nullopt, {}});
    } else if (*present) {
      if (cached != nullptr && cached->bytes == std::string_view(buffer)) {
        reads.push_back({raw_name, std::nullopt, *cached, {}});
      } else {
        // The cache's buffer serves the next read as well, so its text is copied; `fresh` belongs
        // to this call and can be moved.
        SharedBytes bytes(cached != nullptr ? std::string(buffer) : std::move(fresh));
        reads.push_back({raw_name, std::nullopt, std::nullopt, std::move(bytes)});
      }
    }
  };
  // Issues follow reading order, so this puts the settings' issue ahead of the other files'; by
  // name, "focus-timer.json" would come first.
  read_one(std::string(kSettingsFile));
  for (const auto& name : to_read) {
    if (name != kSettingsFile) read_one(name);
  }
  check_all(reads);
  for (Read& read : reads) {
    if (read.issue) {
      snap.issues.push_back({lossy_utf8(read.name), std::move(*read.issue)});
      continue;
    }
    if (!read.hit) {
      // A file that fails its check enters neither the cache nor `loaded`.
      if (!read.checked) {
        snap.issues.push_back({lossy_utf8(read.name), std::move(read.checked.error())});
        continue;
      }
      FileCache::Checked entry{std::move(read.fresh),
                               std::make_shared<const FileRecord>(std::move(*read.checked)),
                               {}};
      inner.cache.put(read.name, entry);
      read.hit = std::move(entry);
    }
    // Both maps gain the name together, so a file with bytes here also has its record.
    loaded.bytes.emplace(read.name, std::move(read.hit->bytes));
    loaded.records.emplace(read.name, std::move(read.hit->record));
  }
  inner.cache.keep_only(loaded.bytes);
  std::size_t total = 0;
  for (const auto& [name, bytes] : loaded.bytes) total += bytes.size();
  // A lone figure that guards no other data, so relaxed order is enough. Conflict copies and
  // broken files are not counted.
  bytes_read_.store(total, std::memory_order_relaxed);

  // Take the checked records; a file that is absent or broken keeps the starting value.
  auto record = [&]<class R>(std::string_view name) -> const R* {
    auto it = loaded.records.find(name);
    // std::get throws if R is not the type the file holds, so each call must pair a name with its
    // own record type.
    return it == loaded.records.end() ? nullptr : &std::get<R>(*it->second);
  };
  if (auto* settings = record.operator()<contracts::Settings>(kSettingsFile)) {
    snap.settings = *settings;
  }
  if (auto* focus = record.operator()<contracts::FocusData>(kFocusFile)) snap.focus = *focus;
  if (auto* sleep = record.operator()<contracts::SleepData>(kSleepFile)) snap.sleep = *sleep;
  // Needs the settings taken above: their log_id names the log. When they are absent or broken,
  // the starting value's id is used.
  if (auto* log = record.operator()<contracts::DailyLogFile>(
          daily_log_name(snap.settings.habits.log_id))) {
    snap.daily_log = contracts::normalise(*log, snap.settings.habits.tasks);
  }
  if (auto* spaces = record.operator()<contracts::SpacesFile>(kSpacesFile)) snap.spaces = *spaces;
  for (const auto& space : snap.spaces.spaces) {
    auto* log = record.operator()<contracts::DailyLogFile>(daily_log_name(space.habits.log_id));
    // A space whose log is absent or broken still gets an entry, an empty one.
    snap.space_logs[space.id] =
        log ? contracts::normalise(*log, space.habits.tasks) : contracts::DailyLog{};
  }

  for (const auto& [key, message] : inner.runtime_issues) snap.issues.push_back({key, message});
  return loaded;
}

// ---- Snapshots ------------------------------------------------------------------------------

std::expected<contracts::Snapshot, std::string> Store::snapshot_locked(Inner& inner) {
  ORVANE_TRY(loaded, load(inner));
  contracts::Snapshot& snap = loaded->snapshot;
  const std::int64_t now = env_.clock.now_ms();
  // A broken file shows as its starting value here, and settling could write that over the real
  // one, so nothing is changed while a data issue stands.
  if (std::any_of(snap.issues.begin(), snap.issues.end(), is_data_issue)) return snap;

  // Copied before settle edits snap.focus in place; it decides both whether the file is written
  // and whether the observer is told.
  const contracts::FocusData before = snap.focus;
  auto settle = [&]() -> std::expected<void, std::string> {
    const std::uint32_t block = snap.settings.focus.block_minutes;
    if (snap.focus.sessions) {
      ORVANE_TRY_VOID(inner.focus_totals.normalize(snap.focus, block));
    }
    // A timer ending exactly at `now` counts as over; one ending a millisecond later is left
    // running.
    if (snap.focus.state && snap.focus.state->end <= now) {
      ORVANE_TRY_VOID(focus::stop(snap.focus, now, block));
    }
    FileBytes writes;
    if (!same(snap.focus, before)) writes.emplace(kFocusFile, encode(snap.focus));
    const contracts::DailyLog log_before = snap.daily_log;
    // Adds missing keys only, so those already in the log stay.
    union_log(snap.daily_log, inner.linked.of(snap.focus, snap.settings));
    inner.linked.note_held_by(snap.daily_log);
    if (snap.daily_log != log_before) {
      writes.insert_or_assign(daily_log_name(snap.settings.habits.log_id),
                              encode(snap.daily_log));
    }
    // The focus file and the log go in one write set, which is empty when nothing changed.
    return commit(inner, loaded->bytes, std::move(writes));
  };
  if (auto ok = settle(); !ok) {
    // The caller still gets a snapshot, with the failure as an issue; the observer is not called.
    snap.issues.push_back({"recovery", ok.error()});
    return snap;
  }
  notify_focus(inner.preferences, before, snap.focus);
  return snap;
}

std::expected<contracts::Snapshot, std::string> Store::snapshot() {
  ORVANE_TRY(locked, lock());
  return snapshot_locked(locked->inner());
}

std::expected<contracts::Snapshot, std::string> Store::inspect() {
  ORVANE_TRY(locked, lock());
  // Loads without settling: a timer that has run out still shows as running, and no change is
  // committed.
  ORVANE_TRY(loaded, load(locked->inner()));
  return std::move(loaded->snapshot);
}

}  // namespace orvane::store
