// Resolving a sync service's conflict copy: "discard" deletes it, "merge" folds it into the
// managed file where nothing is lost or doubled. Both back up the copy and the file first.

#include <algorithm>

#include "store/files.hpp"
#include "store/merge.hpp"
#include "store/store.hpp"
#include "store/store_internal.hpp"
#include "text/expected.hpp"

namespace orvane::store {

namespace {

// The record the load read and checked for `name`, or `fallback` when the folder has none.
template <class R>
R loaded_or(const Loaded& loaded, std::string_view name, R fallback) {
  // R must be the record type that `name` was parsed to, as std::get throws on any other. The
  // record is copied out, so merging into the result leaves the loaded one as it was.
  auto it = loaded.records.find(name);
  return it == loaded.records.end() ? std::move(fallback) : std::get<R>(*it->second);
}

// The merged bytes of the managed file `managed_name` with the copy's checked record.
std::expected<std::string, std::string> merged_bytes(const Loaded& loaded,
                                                     const std::string& managed_name,
                                                     FileRecord copy) {
  const contracts::Snapshot& snap = loaded.snapshot;
  if (managed_name == kFocusFile) {
    ORVANE_TRY(merged, merge_focus(loaded_or(loaded, kFocusFile, contracts::FocusData{}),
                                   std::get<contracts::FocusData>(std::move(copy)),
                                   snap.settings.focus.block_minutes));
    return encode(*merged);
  }
  if (managed_name.starts_with("daily-log-")) {
    // A space's log is read with that space's tasks, any other with the main list's.
    const std::vector<std::string>* tasks = &snap.settings.habits.tasks;
    // With no space owning this log id, the main list's tasks chosen above stay in use. Both sides
    // are then normalised with the same list, so the union works on logs of the same form.
    for (const auto& space : snap.spaces.spaces) {
      if (daily_log_name(space.habits.log_id) == managed_name) tasks = &space.habits.tasks;
    }
    contracts::DailyLog log = contracts::normalise(
        loaded_or(loaded, managed_name, contracts::DailyLogFile{}), *tasks);
    union_log(log, contracts::normalise(std::get<contracts::DailyLogFile>(copy), *tasks));
    return encode(log);
  }
  if (managed_name == kSleepFile) {
    ORVANE_TRY(merged, merge_sleep(loaded_or(loaded, kSleepFile, contracts::SleepData{}),
                                   std::get<contracts::SleepData>(copy)));
    return encode(*merged);
  }
  if (managed_name == kSpacesFile) {
    const auto& spaces = std::get<contracts::SpacesFile>(copy);
    // Spaces are not merged: the copy must equal the loaded value, though its bytes may be laid
    // out differently. The result is then just that value, encoded afresh.
    if (!same(spaces, snap.spaces)) {
      return std::unexpected("Spaces differ; pick the copy you want and discard the other");
    }
    return encode(spaces);
  }
  if (managed_name == kSettingsFile) {
    const auto& settings = std::get<contracts::Settings>(copy);
    if (!same(settings, snap.settings)) {
      return std::unexpected(
          "Settings differ; select the desired values manually before discarding");
    }
    return encode(settings);
  }
  return std::unexpected("Unknown managed file");
}

}  // namespace

std::expected<contracts::Snapshot, std::string> Store::resolve_conflict(std::string_view file,
                                                                        std::string_view action) {
  if (!safe_name(file)) return std::unexpected("Unsafe file name");
  if (action != "discard" && action != "merge") return std::unexpected("Unknown conflict action");
  {
    // The lock is held from the load to the unlink and ends with this block, before the closing
    // snapshot() call.
    ORVANE_TRY(locked, lock());
    Inner& inner = locked->inner();
    ORVANE_TRY(loaded, load(inner));
    const contracts::Snapshot& snap = loaded->snapshot;
    auto conflict = std::find_if(snap.conflicts.begin(), snap.conflicts.end(),
                                 [&](const contracts::Conflict& c) { return c.file == file; });
    // Only a name the load itself reported as a conflict gets past here, so a managed file cannot
    // be deleted by passing its name.
    if (conflict == snap.conflicts.end()) return std::unexpected("Unknown conflict copy");
    const std::string managed_name = conflict->canonical;
    const std::string& folder = folder_path(inner.preferences);

    // Entries are found under their raw names, so a copy whose name is not UTF-8 resolves too.
    auto raw_name = [&](const std::string& text) {
      auto it = loaded->raw_names.find(text);
      return it == loaded->raw_names.end() ? text : it->second;
    };
    ORVANE_TRY(own, bytes(env_.fs, join(folder, raw_name(std::string(file)))));
    // When nothing exists under the copy's own name, its placeholder is tried: "a 2.json" becomes
    // ".a 2.json.icloud". Discarding then deletes the placeholder, while merging is refused below
    // because there is no content to read.
    const std::string on_disk =
        *own ? std::string(file) : "." + std::string(file) + ".icloud";
    const std::string on_disk_raw = raw_name(on_disk);
    ORVANE_TRY(copy, bytes(env_.fs, join(folder, on_disk_raw)));
    if (!*copy) return std::unexpected("Conflict disappeared");

    // Both backups come before the first write or delete, so a failure here leaves the copy and
    // the managed file untouched. They also precede the merge checks, so a refused merge still
    // leaves a backup folder behind.
    ORVANE_TRY_VOID(first_backup(inner));
    ORVANE_TRY_VOID(backup(folder, on_disk_raw, managed_name));

    if (action == "merge") {
      if (on_disk != file) return std::unexpected("Download the conflict copy before merging");
      // One data issue anywhere in the folder stops a merge, even when it concerns neither of
      // these two files.
      if (std::any_of(snap.issues.begin(), snap.issues.end(), is_data_issue)) {
        return std::unexpected("Fix malformed files before merging");
      }
      // The copy is checked under the managed file's name, not its own, which gives the record
      // type merged_bytes expects for that name.
      ORVANE_TRY(checked, check_file(managed_name, **copy));
      ORVANE_TRY(merged, merged_bytes(*loaded, managed_name, std::move(*checked)));
      FileBytes writes;
      writes.emplace(managed_name, std::move(*merged));
      // Commit compares the disk with the bytes loaded above, so an edit to the managed file since
      // then fails here and the copy is kept. If the merged bytes equal the loaded ones, nothing
      // is written and the copy is still removed.
      ORVANE_TRY_VOID(commit(inner, loaded->bytes, std::move(writes)));
    }

    const std::string copy_path = join(folder, on_disk_raw);
    // The copy is deleted only while it holds the bytes read earlier, the ones a merge used. If it
    // changed meanwhile it stays on disk, although a merge has already written the managed file by
    // then.
    auto again = bytes(env_.fs, copy_path);
    if (!again || !*again || **again != **copy) {
      return std::unexpected("Conflict changed during resolution; retry");
    }
    ORVANE_TRY_VOID(no_symlinks(env_.fs, copy_path));
    if (auto removed = env_.fs.unlink(copy_path); !removed) {
      return std::unexpected(system_text(removed.error()));
    }
  }
  // Loaded anew so that the answer reflects the removal. An error from here does not mean the copy
  // is still there: it has already been deleted.
  return snapshot();
}

}  // namespace orvane::store
