// The export as a whole: the files of a format planned, a new numbered folder made and written,
// what a failure made removed.

#include "features/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contracts/io.hpp"
#include "features/export_internal.hpp"
#include "features/export_parts.hpp"
#include "store/files.hpp"
#include "text/expected.hpp"

namespace orvane::features::history_export {

using namespace detail;

namespace {

// Every file of the format, planned in the order they are written, the builds started.
std::expected<std::vector<Planned>, std::string> plan(Builds& builds,
                                                      const contracts::Snapshot& snapshot,
                                                      Format format, const time::Date& today,
                                                      std::int64_t instant_ms) {
  std::vector<Planned> files;
  if (format == Format::json) {
    ORVANE_TRY(frames, frames_of(snapshot));
    files.push_back(plan_json(builds, snapshot, *frames, instant_ms));
  } else {
    const auto one = [&](std::string name, Builds::Build build) {
      return Planned{std::move(name), {builds.add(std::move(build))}, {}};
    };
    files.push_back(plan_sessions(builds, snapshot.focus));
    files.push_back(
        one("focus-days.csv", [&focus = snapshot.focus] { return csv_focus_days(focus); }));
    files.push_back(plan_habits(builds, snapshot.settings, snapshot.daily_log, today));
    files.push_back(one("sleep.csv", [&sleep = snapshot.sleep] { return csv_sleep(sleep); }));
  }
  builds.start();
  return files;
}

// ---- Files ----

// Writes all of the bytes to the descriptor.
std::expected<void, store::Errno> write_all(store::FileSystem& fs, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = fs.write(fd, bytes.data(), bytes.size());
    if (!written && written.error() == EINTR) continue;
    if (!written) return std::unexpected(written.error());
    // A write that moves nothing would repeat for ever.
    if (*written == 0) return std::unexpected(EIO);
    bytes.remove_prefix(std::min(*written, bytes.size()));
  }
  return {};
}

// Creates the file new (never through a link, never over an entry) and writes its texts as
// they are built. `created` tells whether the file now exists because of this call.
std::expected<void, store::Errno> write_new(store::FileSystem& fs, const std::string& path,
                                            Texts& texts, bool& created) {
  created = false;
  auto fd = fs.open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666);
  if (!fd) return std::unexpected(fd.error());
  created = true;
  try {
    while (std::optional<std::string> text = texts.next()) {
      if (auto written = write_all(fs, *fd, *text); !written) {
        (void)fs.close(*fd);
        return written;
      }
    }
  } catch (...) {  // a build that failed (out of memory)
    (void)fs.close(*fd);
    throw;
  }
  // A failed close can be the first word of a failed write (NFS, quotas): the file is not whole.
  return fs.close(*fd);
}

std::string shown_path(std::string_view path) { return store::lossy_utf8(path); }

}  // namespace

std::expected<std::vector<File>, std::string> files(const contracts::Snapshot& snapshot,
                                                    Format format, const time::Date& today,
                                                    std::int64_t instant_ms) {
  Builds builds;
  ORVANE_TRY(planned, plan(builds, snapshot, format, today, instant_ms));
  std::vector<File> out;
  for (Planned& file : *planned) out.push_back({file.name, joined(builds, file)});
  return out;
}

std::expected<std::string, std::string> export_to(store::FileSystem& fs, const std::string& base,
                                                  const contracts::Snapshot& snapshot,
                                                  Format format, const time::Date& today,
                                                  std::int64_t instant_ms) {
  // The files are built side by side while the folder is made, and written as they are built.
  Builds builds;
  ORVANE_TRY(planned, plan(builds, snapshot, format, today, instant_ms));

  const std::string stem = join_path(base, std::string(kFolderPrefix) + time::format_date(today));
  std::string folder;
  // Creating a folder is atomic: the loser of a race moves on to the next number.
  for (int n = 1; n <= kLastNumber && folder.empty(); ++n) {
    std::string path = n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
    auto made = fs.mkdir(path, 0777);
    if (made) {
      folder = std::move(path);
    } else if (made.error() != EEXIST) {
      return std::unexpected("Could not create " + shown_path(path) + ": " +
                             store::system_text(made.error()));
    }
  }
  if (folder.empty()) return std::unexpected(std::string(kTooManyExports));

  std::vector<std::string> made;
  // Only what this export made goes; whatever else appeared in the folder keeps it.
  const auto remove_made = [&] {
    for (const std::string& own : made) (void)fs.unlink(own);
    (void)fs.rmdir(folder);
  };
  for (Planned& file : *planned) {
    const std::string path = join_path(folder, file.name);
    bool created = false;
    std::expected<void, store::Errno> written;
    try {
      Texts texts(builds, file);
      written = write_new(fs, path, texts, created);
    } catch (...) {  // a build that failed (out of memory)
      if (created) made.push_back(path);
      remove_made();
      throw;
    }
    if (created) made.push_back(path);
    if (!written) {
      remove_made();
      return std::unexpected("Could not write " + shown_path(path) + ": " +
                             store::system_text(written.error()));
    }
  }
  return folder;
}

std::expected<std::string, std::string> run(const contracts::Snapshot& snapshot, Format format,
                                            store::FileSystem& fs, store::Clock& clock,
                                            const EnvLookup& env, const Reveal& reveal) {
  if (std::ranges::any_of(snapshot.issues, contracts::is_data_issue)) {
    return std::unexpected(std::string(kDataIssues));
  }
  ORVANE_TRY(home, home_folder(env, fs));
  const std::int64_t instant = clock.now_ms();
  ORVANE_TRY(local, time::local_time(instant));
  const std::string base = export_base(fs, env, *home);
  ORVANE_TRY(folder, export_to(fs, base, snapshot, format, local->date, instant));
  if (reveal) reveal(*folder);
  return shown_path(*folder);
}

}  // namespace orvane::features::history_export
