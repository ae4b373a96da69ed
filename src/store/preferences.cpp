// Replacing the machine-local preferences: judged without the lock, then adopted, snapshotted
// in the (possibly new) data folder and stored.

#include "store/atomic.hpp"
#include "store/files.hpp"
#include "store/store.hpp"
#include "store/store_internal.hpp"
#include "text/expected.hpp"
#include "validation/validation.hpp"

namespace orvane::store {


std::expected<void, std::string> Store::check_preferences(const contracts::Preferences& next) {
  contracts::Preferences copy = next;  // validation trims; the caller's record stays as given
  ORVANE_TRY_VOID(validation::validate(copy));
  if (!next.real_data && components(next.data_folder) != components(lossy_utf8(private_root_))) {
    return std::unexpected("Non-sandbox folders require explicit real-data consent");
  }
  const std::string& folder = folder_path(next);
  ORVANE_TRY_VOID(no_symlinks(env_.fs, folder));
  auto status = env_.fs.lstat(folder);
  if (!status || !S_ISDIR(status->st_mode)) {
    return std::unexpected("Select an existing data folder; Orvane will not create it");
  }
  return {};
}

std::expected<contracts::Snapshot, std::string> Store::set_preferences(
    contracts::Preferences next) {
  ORVANE_TRY(locked, lock());
  Inner& inner = locked->inner();
  ORVANE_TRY_VOID(check_preferences(next));
  if (preferences_path_) {
    // A preferences file that does not read is never overwritten here.
    ORVANE_TRY(stored, bytes(env_.fs, *preferences_path_));
    if (*stored) {
      ORVANE_TRY_VOID(decode<contracts::Preferences>(**stored));
    }
  }
  contracts::Preferences old = std::exchange(inner.preferences, next);
  auto snap = snapshot_locked(inner);
  if (!snap) {
    inner.preferences = std::move(old);
    return std::unexpected(snap.error());
  }
  if (preferences_path_) {
    const std::string folder = parent_folder(*preferences_path_).value_or("");
    std::expected<void, std::string> written = no_symlinks(env_.fs, folder);
    if (written) written = make_folders(env_.fs, folder);
    if (written) written = atomic(env_, *preferences_path_, encode(next));
    if (!written) {
      inner.preferences = std::move(old);
      return std::unexpected(written.error());
    }
  }
  return snap;
}

}  // namespace orvane::store
