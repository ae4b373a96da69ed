// The write path: a file is replaced only while the disk still holds the bytes the caller
// loaded, with backups before the first write into a connected folder and before replacing
// several files at once.

#include <fcntl.h>

#include <charconv>

#include "store/atomic.hpp"
#include "store/files.hpp"
#include "store/store.hpp"
#include "store/store_internal.hpp"
#include "text/expected.hpp"
#include "time/local_time.hpp"

namespace orvane::store {

namespace {

// Whether the file still holds what the load read (nothing, when it read none). Read into
// the caller's buffer, which keeps its memory from one read to the next.
std::expected<bool, std::string> unchanged(FileSystem& fs, const std::string& path,
                                           const FileBytes& loaded, std::string_view name,
                                           std::string& buffer) {
  ORVANE_TRY(present, bytes(fs, path, buffer));
  auto it = loaded.find(name);
  if (it == loaded.end()) return !*present;
  return *present && it->second == std::string_view(buffer);
}

constexpr char kChangedWhileWriting[] = "File changed during mutation; retry";

// What the load read of a file, none when it read nothing.
std::optional<SharedBytes> loaded_bytes(const FileBytes& loaded, std::string_view name) {
  auto it = loaded.find(name);
  if (it == loaded.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string_view> loaded_view(const FileBytes& loaded, std::string_view name) {
  auto it = loaded.find(name);
  if (it == loaded.end()) return std::nullopt;
  return std::string_view(it->second);
}

// "%Y%m%dT%H%M%S.mmm-PID-SEQ" from the local wall-clock time.
std::expected<std::string, std::string> backup_folder_name(Env& env) {
  const std::int64_t now = env.clock.now_ms();
  ORVANE_TRY(local, time::local_time(now));
  const std::string date = time::format_date(local->date);  // YYYY-MM-DD
  char rest[40];
  std::snprintf(rest, sizeof rest, "T%02d%02d%02d.%03d", local->hour, local->minute, local->second,
                static_cast<int>(((now % 1000) + 1000) % 1000));
  std::string name;
  for (char c : date) {
    if (c != '-') name += c;
  }
  name += rest;
  name += '-';
  name += std::to_string(env.processes.self());
  name += '-';
  name += std::to_string(next_sequence());
  return name;
}

// Makes ".orvane-backups" (when missing) and a fresh sub-folder in it; answers its path.
std::expected<std::string, std::string> make_backup_folder(Env& env, const std::string& folder) {
  const std::string backups = join(folder, kBackupsFolder);
  ORVANE_TRY_VOID(no_symlinks(env.fs, backups));
  ORVANE_TRY_VOID(make_folders(env.fs, backups));
  ORVANE_TRY(name, backup_folder_name(env));
  const std::string sub = join(backups, *name);
  if (auto made = env.fs.mkdir(sub, 0777); !made) return std::unexpected(system_text(made.error()));
  return sub;
}

// Copies one file of the folder, when present, into the backup sub-folder.
std::expected<void, std::string> copy_into(Env& env, const std::string& folder,
                                           const std::string& sub, std::string_view name) {
  if (!safe_name(name)) return std::unexpected("Unsafe file name");
  ORVANE_TRY(current, bytes(env.fs, join(folder, name)));
  if (!*current) return {};
  return atomic(env, join(sub, name), **current);
}

std::expected<void, std::string> flush_backups(Env& env, const std::string& folder) {
  ORVANE_TRY_VOID(sync_dir(env.fs, join(folder, kBackupsFolder)));
  return sync_dir(env.fs, folder);
}

}  // namespace

std::expected<void, std::string> Store::commit(Inner& inner, const FileBytes& loaded,
                                               FileBytes writes, CheckedWrites checked) {
  // An unchanged file is never rewritten and never backed up.
  std::erase_if(writes, [&](const auto& entry) {
    auto it = loaded.find(entry.first);
    return it != loaded.end() && it->second == entry.second;
  });
  if (writes.empty()) return {};

  const std::string& folder = folder_path(inner.preferences);
  std::string& buffer = inner.cache.read_buffer();
  for (const auto& [name, content] : writes) {
    if (!safe_name(name)) return std::unexpected("Unsafe file name");
    // Checking the new bytes also spares the next load from parsing them again; a record
    // already known to be what they hold is kept as it is.
    auto known = checked.find(name);
    if (known != checked.end() && known->second.entry.bytes == content) {
      const auto& change = known->second.change;
      inner.cache.put(name, std::move(known->second.entry), change ? &*change : nullptr);
    } else {
      ORVANE_TRY_VOID(inner.cache.check(name, content));
    }
    ORVANE_TRY(same, unchanged(env_.fs, join(folder, name), loaded, name, buffer));
    if (!*same) {
      return std::unexpected("File changed during mutation; retry to include the phone edit");
    }
  }
  if (auto ok = first_backup(inner); !ok) return ok;
  if (writes.size() >= 2) {
    if (auto ok = no_symlinks(env_.fs, folder); !ok) return ok;
    ORVANE_TRY(sub, make_backup_folder(env_, folder));
    for (const auto& entry : writes) {
      if (auto ok = copy_into(env_, folder, *sub, entry.first); !ok) return ok;
    }
    if (auto ok = flush_backups(env_, folder); !ok) return ok;
  }

  // What each replaced file held just before this commit replaced it (none: it was new).
  std::vector<std::pair<std::string, std::optional<SharedBytes>>> replaced;
  auto put_back = [&]() {
    bool all_restored = true;
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
      const std::string path = join(folder, it->first);
      const std::string_view ours = writes.at(it->first);
      // Only a file that still holds this commit's bytes is put back.
      if (it->second) {
        auto restored = atomic_guarded(env_, path, *it->second, ours, buffer);
        if (!restored || *restored != Guarded::replaced) all_restored = false;
        continue;
      }
      auto present = bytes(env_.fs, path, buffer);
      if (!present || !*present || ours != std::string_view(buffer)) {
        all_restored = false;
      } else if (!env_.fs.unlink(path) || !sync_dir(env_.fs, folder)) {
        all_restored = false;
      }
    }
    return all_restored;
  };
  bool unknown = false;
  for (const auto& [name, content] : writes) {
    std::string error;
    auto same = unchanged(env_.fs, join(folder, name), loaded, name, buffer);
    if (!same) {
      error = same.error();
    } else if (!*same) {
      error = kChangedWhileWriting;
    } else if (auto ok = atomic_guarded(env_, join(folder, name), content,
                                        loaded_view(loaded, name), buffer);
               ok && *ok == Guarded::changed) {
      error = kChangedWhileWriting;
    } else if (!ok) {
      // The rename may have happened before the failure (a folder flush): put it back too.
      auto now = bytes(env_.fs, join(folder, name), buffer);
      if (!now) {
        unknown = true;  // whether this file holds the new bytes cannot be told
      } else if (*now && content == std::string_view(buffer)) {
        replaced.emplace_back(name, loaded_bytes(loaded, name));
      }
      error = ok.error();
    } else {
      replaced.emplace_back(name, loaded_bytes(loaded, name));
      continue;
    }
    if (!put_back() || unknown) {
      error += " Some files written before the failure could not be put back.";
    }
    return std::unexpected(error);
  }
  return {};
}

std::expected<void, std::string> Store::first_backup(Inner& inner) {
  if (!inner.preferences.real_data) return {};
  const std::string& folder = folder_path(inner.preferences);
  if (inner.backed_up.contains(normal_path(folder))) return {};

  auto entries = env_.fs.list(folder);
  if (!entries) return std::unexpected(system_text(entries.error()));
  ORVANE_TRY_VOID(no_symlinks(env_.fs, folder));
  ORVANE_TRY(sub, make_backup_folder(env_, folder));
  for (const std::string& raw : *entries) {
    const std::string text = lossy_utf8(raw);
    const std::string_view name = placeholder_target(text);
    if (!managed(name) && !canonical(name)) continue;
    // Copies keep the entry's own bytes as their name.
    ORVANE_TRY_VOID(copy_into(env_, folder, *sub, raw));
  }
  ORVANE_TRY_VOID(flush_backups(env_, folder));
  inner.backed_up.insert(normal_path(folder));
  return {};
}

std::expected<std::string, std::string> Store::backup(const std::string& folder,
                                                      std::string_view first,
                                                      std::string_view second) {
  ORVANE_TRY_VOID(no_symlinks(env_.fs, folder));
  ORVANE_TRY(sub, make_backup_folder(env_, folder));
  for (std::string_view name : {first, second}) {
    ORVANE_TRY_VOID(copy_into(env_, folder, *sub, name));
  }
  ORVANE_TRY_VOID(flush_backups(env_, folder));
  return sub;
}

}  // namespace orvane::store
