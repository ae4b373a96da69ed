#pragma once
// The one owner of the data folder and the preferences file. Every operation takes the
// store's lock for its whole read-modify-write and reads the folder afresh, so edits by other
// writers of the folder (a phone script, another computer) are always seen; a file is only
// replaced while the disk still holds the bytes that were read.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "contracts/answers.hpp"
#include "contracts/operation.hpp"
#include "store/env.hpp"
#include "store/file_cache.hpp"
#include "store/focus_totals.hpp"
#include "store/linked_days.hpp"
#include "store/records.hpp"

namespace orvane::store {

// The focus ledger before and after a committed change, handed to the focus observer.
struct FocusChange {
  const contracts::FocusData& before;
  const contracts::FocusData& after;
  const contracts::Preferences& preferences;
};
using FocusObserver = std::function<void(const FocusChange&)>;

// What a load read: the snapshot and the exact bytes of every accepted managed file.
struct Loaded {
  contracts::Snapshot snapshot;
  FileBytes bytes;
  FileRecords records;
  // Conflict copies (and their placeholders) by the text they are listed under, to the raw
  // bytes of their entry names, which need not be UTF-8.
  std::map<std::string, std::string, std::less<>> raw_names;
};

class Store {
 public:
  // Opens the store on the private folder (created and seeded when needed) and the optional
  // preferences file (created, or read and migrated in memory).
  [[nodiscard]] static std::expected<std::shared_ptr<Store>, std::string> open(
      std::string private_root, std::optional<std::string> preferences_path, Env env);

  [[nodiscard]] std::expected<std::string, std::string> root();
  [[nodiscard]] std::expected<contracts::Preferences, std::string> preferences();

  // The first observer registered stays; later ones are dropped.
  void observe_focus(FocusObserver observer);

  // Loads the folder, settles an ended timer and links focus time into the main log.
  [[nodiscard]] std::expected<contracts::Snapshot, std::string> snapshot();
  // Loads the folder; writes nothing.
  [[nodiscard]] std::expected<contracts::Snapshot, std::string> inspect();
  // The bytes of the data files the last load read: about the size of a snapshot's compact
  // text, a guess for whoever writes one without knowing its size.
  [[nodiscard]] std::size_t bytes_read() const {
    return bytes_read_.load(std::memory_order_relaxed);
  }
  // Records (with a message) or clears (without) the runtime problem of `source`.
  void report(std::string_view source, std::optional<std::string> message);

  [[nodiscard]] std::expected<contracts::MutationResult, std::string> mutate(
      contracts::Operation operation);
  [[nodiscard]] std::expected<contracts::MutationResult, std::string> mutate_at(
      contracts::Operation operation, std::int64_t at);

  // "merge" or "discard" a sync service's copy; answers the snapshot afterwards.
  [[nodiscard]] std::expected<contracts::Snapshot, std::string> resolve_conflict(
      std::string_view file, std::string_view action);

  // Runs `step` with the store's lock held: no read or write of the store is under way while
  // it runs (a relaunch replaces the process image from inside it). `step` must not call the
  // store.
  void exclusive(const std::function<void()>& step);

  // Judges a new preferences record without the lock; changes nothing.
  [[nodiscard]] std::expected<void, std::string> check_preferences(
      const contracts::Preferences& next);
  // Adopts, snapshots and stores a new preferences record.
  [[nodiscard]] std::expected<contracts::Snapshot, std::string> set_preferences(
      contracts::Preferences next);

  // State under the lock.
  struct Inner {
    contracts::Preferences preferences;
    std::set<std::string> backed_up;  // folders (normal form) given their first backup this run
    std::map<std::string, std::string, std::less<>> runtime_issues;  // "runtime:" + source
    FileCache cache;  // checked records by the exact bytes they came from
    LinkedDays linked;  // the completions focus time earns, by ledger
    FocusTotals focus_totals;  // the ledger's days, by ledger
  };

  Store(std::string private_root, std::optional<std::string> preferences_path, Env env,
        contracts::Preferences preferences);

 private:
  class Locked;
  [[nodiscard]] std::expected<Locked, std::string> lock();

  std::expected<void, std::string> seed();
  std::expected<Loaded, std::string> load(Inner& inner);
  std::expected<contracts::Snapshot, std::string> snapshot_locked(Inner& inner);
  void notify_focus(const contracts::Preferences& preferences, const contracts::FocusData& before,
                    const contracts::FocusData& after);
  std::expected<contracts::MutationResult, std::string> reset_starter();

  // Writing: the commit with its change checks and backups. `checked` holds, for writes
  // whose record is known to be exactly what check_file reads from their bytes, that record,
  // so those bytes are not parsed again.
  std::expected<void, std::string> commit(Inner& inner, const FileBytes& loaded,
                                          FileBytes writes, CheckedWrites checked = {});
  std::expected<void, std::string> first_backup(Inner& inner);
  // The folder to read and write: a connected folder by its path as stored, the private one
  // by the path it was opened with (the stored text has any byte that is not UTF-8 replaced).
  const std::string& folder_path(const contracts::Preferences& prefs) const {
    return prefs.real_data ? prefs.data_folder : private_root_;
  }
  std::expected<std::string, std::string> backup(const std::string& folder,
                                                  std::string_view first,
                                                  std::string_view second);

  const std::string private_root_;
  const std::optional<std::string> preferences_path_;
  Env env_;
  std::mutex mutex_;
  bool poisoned_ = false;
  Inner inner_;
  std::once_flag observer_once_;
  std::atomic<std::size_t> bytes_read_{0};
  FocusObserver observer_;
};

// The starter content of a new private folder for today's local date.
[[nodiscard]] std::expected<std::vector<std::pair<std::string, std::string>>, std::string>
starter_files(std::string_view today);

// Moves the folder's data files and their conflict copies into "sample-data-" + stamp (a
// fresh folder: "-2", "-3", ... when the name is taken).
[[nodiscard]] std::expected<void, std::string> retire_sample_data(Env& env,
                                                                  const std::string& folder,
                                                                  std::string_view stamp);

}  // namespace orvane::store
