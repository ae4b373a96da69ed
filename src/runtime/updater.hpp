#pragma once
// The shell's self-update: the check (the release manifest, judged by features::update) and
// the install (download, signature, a trial run, then the rename over the program). One check
// or install runs at a time over every client; one slot keeps the update the last check found.
//
// An install replaces the executable at the real path resolved at start, and each module (the
// desktop back end, the calendar store) that sits where that program looks for it: the modules
// first, the program last, so a process killed between the renames leaves the old program with
// modules of another build, which it refuses (it starts headless, the radar without the
// calendar store) rather than loading. Until the program's rename every failure removes what it
// wrote and leaves the files as they were.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "features/update/manifest.hpp"
#include "platform/linux/http_fetch.hpp"
#include "platform/linux/version_probe.hpp"
#include "runtime/app.hpp"
#include "system/env.hpp"

namespace orvane::runtime::update {

inline constexpr std::string_view kProgressEvent = "shell://update-progress";
inline constexpr std::string_view kBusy = "An update is already in progress.";
inline constexpr std::string_view kNotChecked = "No update has been checked yet.";

// The published release's manifest and the key its files are signed with (the base64 of the
// minisign public-key file); ORVANE_UPDATE_URL and ORVANE_UPDATE_PUBKEY replace them.
inline constexpr std::string_view kReleaseManifest = "https://releases.orvane.app/latest.json";
inline constexpr std::string_view kReleaseKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzlCMTA0QTIxREVGNUVDMQpSV1RCWHU4ZG9nU3"
    "hPVWE0eE9PRldMZ01qWC9TbWtIb2xMbWVTbTRRVXpmU09UM1lTcHZnZDFBMQo=";

inline constexpr std::chrono::seconds kManifestTimeLimit{30};
inline constexpr std::uint64_t kManifestLimit = 1u << 20;
inline constexpr std::uint64_t kDownloadLimit = 256u << 20;
// A download slower than this many bytes a second for kSlowTime fails.
inline constexpr long kSlowBytes = 1024;
inline constexpr std::chrono::seconds kSlowTime{30};
// Files an install writes beside the ones it replaces start with this.
inline constexpr std::string_view kTemporaryPrefix = ".orvane-update-";

// When progress counts go out: the first (0) when the body starts, then at most one every
// kGapMs, a count held back by that gap sent once it has passed (nothing waits longer), and the
// full count last. Instants are milliseconds of a monotonic clock, passed in.
class ProgressPacer {
 public:
  static constexpr std::int64_t kGapMs = 100;

  // The body starts at `now`: 0 goes out.
  std::uint64_t start(std::int64_t now);
  // The count reached at `now`: the count to send now, or none when it is held.
  std::optional<std::uint64_t> offer(std::int64_t now, std::uint64_t count);
  // When the held count may go out; none when nothing is held.
  [[nodiscard]] std::optional<std::int64_t> due() const;
  // At `now`: the held count, once due.
  std::optional<std::uint64_t> tick(std::int64_t now);
  // The body ended with `count` bytes: when the last count goes out (not before the gap has
  // passed), none when `count` went out already.
  [[nodiscard]] std::optional<std::int64_t> finish(std::uint64_t count);
  // Marks the count given to finish as sent at `now`.
  std::uint64_t sent_last(std::int64_t now);

 private:
  std::int64_t sent_at_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t latest_ = 0;
  bool started_ = false;
};

struct Settings {
  std::string manifest_url = std::string(kReleaseManifest);
  std::string public_key = std::string(kReleaseKey);
  bool key_from_environment = false;  // names ORVANE_UPDATE_PUBKEY when the key is malformed
  std::string running_version;
  // The program replaced: the executable's real path, resolved at start.
  std::string target;
  // Where that program looks for its desktop module and its calendar store module, in order.
  std::vector<std::string> module_candidates;
  std::vector<std::string> calendar_module_candidates;
};

// ORVANE_UPDATE_URL and ORVANE_UPDATE_PUBKEY (each when set and not empty) over the defaults.
[[nodiscard]] Settings settings_from(const std::function<std::optional<std::string>(
                                         std::string_view)>& env,
                                     std::string running_version, std::string target,
                                     std::vector<std::string> module_candidates,
                                     std::vector<std::string> calendar_module_candidates = {});

using Fetch = std::function<std::expected<platform::Fetched, platform::FetchError>(
    const platform::FetchRequest&)>;
using Probe = std::function<std::expected<platform::ProbeEnd, std::string>(const std::string&)>;
using ChangeMode = std::function<std::expected<void, system::Errno>(int fd, mode_t mode)>;

// What the updater reaches: each a seam, so every step can fail in tests.
struct Seams {
  system::FileSystem* fs = nullptr;
  Fetch fetch;
  Probe probe;
  ChangeMode change_mode;
  Events* events = nullptr;
};

// The real ones: platform::fetch, platform::run_version_probe and fchmod.
[[nodiscard]] Seams system_seams(system::FileSystem& fs, Events* events);

class Updater {
 public:
  Updater(Settings settings, Seams seams);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // The answer of shell:update_check: "null" or {"version","notes","date"} as compact JSON.
  [[nodiscard]] std::expected<std::string, std::string> check();
  // shell:update_install: installs the update in the slot when it is `version`.
  [[nodiscard]] std::expected<void, std::string> install(std::string_view version);

  [[nodiscard]] const Settings& settings() const { return settings_; }

 private:
  struct Busy;
  std::expected<std::string, std::string> check_locked();
  std::expected<void, std::string> install_locked(const features::update::Release& release);

  Settings settings_;
  Seams seams_;
  std::mutex mutex_;  // the slot and the busy flag
  bool busy_ = false;
  std::optional<features::update::Release> slot_;
};

}  // namespace orvane::runtime::update
