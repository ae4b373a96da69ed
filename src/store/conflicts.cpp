// Resolving a sync service's conflict copy: "discard" deletes it, "merge" folds it into the
// managed file where nothing is lost or doubled. Both back up the copy and the file first.

#include <algorithm>

#include "store/files.hpp"
#include "store/merge.hpp"
#include "store/store.hpp"
#include "store/store_internal.hpp"

namespace orvane::store {

namespace {

// The merged bytes of the managed file `managed_name` with the copy's bytes.
std::expected<std::string, std::string> merged_bytes(const Loaded& loaded,
                                                     const std::string& managed_name,
                                                     std::string_view copy_bytes) {
  const contracts::Snapshot& snap = loaded.snapshot;
  if (managed_name == kFocusFile) {
    auto current = decode_current<contracts::FocusData>(loaded.bytes, kFocusFile);
    if (!current) return std::unexpected(current.error());
    auto copy = decode<contracts::FocusData>(copy_bytes);
    if (!copy) return std::unexpected(copy.error());
    auto merged = merge_focus(current->value_or(contracts::FocusData{}), std::move(*copy),
                              snap.settings.focus.block_minutes);
    if (!merged) return std::unexpected(merged.error());
    return encode(*merged);
  }
  if (managed_name.starts_with("daily-log-")) {
    // A space's log is read with that space's tasks, any other with the main list's.
    const std::vector<std::string>* tasks = &snap.settings.habits.tasks;
    for (const auto& space : snap.spaces.spaces) {
      if (daily_log_name(space.habits.log_id) == managed_name) tasks = &space.habits.tasks;
    }
    auto current = decode_current<contracts::DailyLogFile>(loaded.bytes, managed_name);
    if (!current) return std::unexpected(current.error());
    auto copy = decode<contracts::DailyLogFile>(copy_bytes);
    if (!copy) return std::unexpected(copy.error());
    contracts::DailyLog log = *current ? contracts::normalise(**current, *tasks)
                                       : contracts::DailyLog{};
    union_log(log, contracts::normalise(*copy, *tasks));
    return encode(log);
  }
  if (managed_name == kSleepFile) {
    auto current = decode_current<contracts::SleepData>(loaded.bytes, kSleepFile);
    if (!current) return std::unexpected(current.error());
    auto copy = decode<contracts::SleepData>(copy_bytes);
    if (!copy) return std::unexpected(copy.error());
    auto merged = merge_sleep(current->value_or(contracts::SleepData{}), *copy);
    if (!merged) return std::unexpected(merged.error());
    return encode(*merged);
  }
  if (managed_name == kSpacesFile) {
    auto copy = decode<contracts::SpacesFile>(copy_bytes);
    if (!copy) return std::unexpected(copy.error());
    if (!same(*copy, snap.spaces)) {
      return std::unexpected("Spaces differ; pick the copy you want and discard the other");
    }
    return encode(*copy);
  }
  if (managed_name == kSettingsFile) {
    auto copy = decode<contracts::Settings>(copy_bytes);
    if (!copy) return std::unexpected(copy.error());
    if (!same(*copy, snap.settings)) {
      return std::unexpected(
          "Settings differ; select the desired values manually before discarding");
    }
    return encode(*copy);
  }
  return std::unexpected("Unknown managed file");
}

}  // namespace

std::expected<contracts::Snapshot, std::string> Store::resolve_conflict(std::string_view file,
                                                                        std::string_view action) {
  if (!safe_name(file)) return std::unexpected("Unsafe file name");
  if (action != "discard" && action != "merge") return std::unexpected("Unknown conflict action");
  {
    auto locked = lock();
    if (!locked) return std::unexpected(locked.error());
    Inner& inner = locked->inner();
    auto loaded = load(inner);
    if (!loaded) return std::unexpected(loaded.error());
    const contracts::Snapshot& snap = loaded->snapshot;
    auto conflict = std::find_if(snap.conflicts.begin(), snap.conflicts.end(),
                                 [&](const contracts::Conflict& c) { return c.file == file; });
    if (conflict == snap.conflicts.end()) return std::unexpected("Unknown conflict copy");
    const std::string managed_name = conflict->canonical;
    const std::string& folder = inner.preferences.data_folder;

    // Entries are found under their raw names, so a copy whose name is not UTF-8 resolves too.
    auto raw_name = [&](const std::string& text) {
      auto it = loaded->raw_names.find(text);
      return it == loaded->raw_names.end() ? text : it->second;
    };
    auto own = bytes(env_.fs, join(folder, raw_name(std::string(file))));
    if (!own) return std::unexpected(own.error());
    const std::string on_disk =
        *own ? std::string(file) : "." + std::string(file) + ".icloud";
    const std::string on_disk_raw = raw_name(on_disk);
    auto copy = bytes(env_.fs, join(folder, on_disk_raw));
    if (!copy) return std::unexpected(copy.error());
    if (!*copy) return std::unexpected("Conflict disappeared");

    if (auto ok = first_backup(inner); !ok) return std::unexpected(ok.error());
    if (auto ok = backup(folder, on_disk_raw, managed_name); !ok) {
      return std::unexpected(ok.error());
    }

    if (action == "merge") {
      if (on_disk != file) return std::unexpected("Download the conflict copy before merging");
      if (std::any_of(snap.issues.begin(), snap.issues.end(), is_data_issue)) {
        return std::unexpected("Fix malformed files before merging");
      }
      if (auto ok = validate_file(managed_name, **copy); !ok) return std::unexpected(ok.error());
      auto merged = merged_bytes(*loaded, managed_name, **copy);
      if (!merged) return std::unexpected(merged.error());
      FileBytes writes;
      writes.emplace(managed_name, std::move(*merged));
      if (auto ok = commit(inner, loaded->bytes, std::move(writes)); !ok) {
        return std::unexpected(ok.error());
      }
    }

    const std::string copy_path = join(folder, on_disk_raw);
    auto again = bytes(env_.fs, copy_path);
    if (!again || !*again || **again != **copy) {
      return std::unexpected("Conflict changed during resolution; retry");
    }
    if (auto ok = no_symlinks(env_.fs, copy_path); !ok) return std::unexpected(ok.error());
    if (auto removed = env_.fs.unlink(copy_path); !removed) {
      return std::unexpected(system_text(removed.error()));
    }
  }
  return snapshot();
}

}  // namespace orvane::store
