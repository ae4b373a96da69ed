#pragma once
// Helpers shared by the store's source files; not part of its interface.

#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "store/files.hpp"
#include "store/store.hpp"

namespace orvane::store {

inline constexpr std::string_view kStarterMarker = ".orvane-starter";
inline constexpr std::string_view kStarterMarkerBytes = "blank start\n";
inline constexpr std::string_view kBackupsFolder = ".orvane-backups";

// A placeholder ".N.icloud" stands for N; any other name for itself.
std::string_view placeholder_target(std::string_view name);

// A non-empty single plain path component: no "/", not "." or "..".
bool safe_name(std::string_view name);

// True when the issue blocks writes (every issue but a runtime one does).
using contracts::is_data_issue;

// Whether anything at all is under the name: a file, a folder, a link, a pipe. Seeding takes
// only names that are free; what else is there is the load's to report.
std::expected<bool, std::string> taken(FileSystem& fs, const std::string& path);

// How write_starter treats a starter file's name.
enum class Existing {
  kept,      // anything under the name or its placeholder stays; a free name is only taken
             // while it is still free
  replaced,  // the file is replaced
};

// The starter content for the local date at `now`, written into `folder`. When `fresh`, the
// folder's data files are first moved aside and the starter marker is written last.
std::expected<void, std::string> write_starter(Env& env, const std::string& folder,
                                               std::int64_t now, bool fresh, Existing existing);

// Today's local date and the local "%Y%m%d-%H%M%S" stamp of an instant.
std::expected<std::string, std::string> local_date_of(std::int64_t instant_ms);
std::expected<std::string, std::string> local_stamp_of(std::int64_t instant_ms);

// Holds the store's mutex; an exception escaping while it is held poisons the store, since
// the state under the lock may be half changed.
class Store::Locked {
 public:
  explicit Locked(Store& store)
      : store_(&store), lock_(store.mutex_), exceptions_(std::uncaught_exceptions()) {}
  Locked(Locked&& other) noexcept
      : store_(std::exchange(other.store_, nullptr)),
        lock_(std::move(other.lock_)),
        exceptions_(other.exceptions_) {}
  Locked& operator=(Locked&&) = delete;
  ~Locked() {
    if (store_ != nullptr && std::uncaught_exceptions() > exceptions_) store_->poisoned_ = true;
  }
  Inner& inner() { return store_->inner_; }
  void release() { lock_.unlock(); }

 private:
  Store* store_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

}  // namespace orvane::store
