/*
 * Keeps the last checked bytes and parsed record under each file name, so that unchanged bytes are
 * not parsed again. New entries arrive through a check or ready-made through put, and both end in
 * replace, which sets aside an outgoing map-form log for spare_log to hand out.
 */
#include "store/file_cache.hpp"

#include "text/expected.hpp"

namespace orvane::store {

template <class Bytes>
std::expected<FileCache::Checked, std::string> FileCache::check_as(std::string_view name,
                                                                   const Bytes& bytes) {
  auto it = entries_.find(name);
  if (it != entries_.end() && it->second.bytes == bytes) return it->second;
  // A failed check returns before replace, so the previous entry for this name stays in the cache.
  ORVANE_TRY(checked, check_file(name, bytes));
  Checked entry{SharedBytes(bytes), std::make_shared<const FileRecord>(std::move(*checked)), {}};
  replace(name, entry, nullptr);
  return entry;
}

std::expected<FileCache::Checked, std::string> FileCache::check(std::string_view name,
                                                                std::string_view bytes) {
  return check_as(name, bytes);
}

std::expected<FileCache::Checked, std::string> FileCache::check(std::string_view name,
                                                                const SharedBytes& bytes) {
  return check_as(name, bytes);
}

void FileCache::put(std::string_view name, Checked entry, const LogChange* change) {
  replace(name, std::move(entry), change);
}

const FileCache::Checked* FileCache::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

// A replaced map-form log is retired as the next spare, with the dates on which it differs
// from its successor when that was made from it.
void FileCache::replace(std::string_view name, Checked entry, const LogChange* change) {
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    entries_.emplace(std::string(name), std::move(entry));
    return;
  }
  // `old` is a bare pointer into the entry, so the log must be retired before the assignment
  // below, which may free the record.
  const FileRecord* old = it->second.record.get();
  if (const auto* file = std::get_if<contracts::DailyLogFile>(old)) {
    if (const auto* days = std::get_if<contracts::DailyLog>(&file->form)) {
      Retired retired{*days, std::nullopt};
      // Dates are kept only if the change was made from this very record, compared by address;
      // otherwise differs_on stays empty.
      if (change != nullptr && change->base == old) retired.differs_on = change->dates;
      retired_.insert_or_assign(std::string(name), std::move(retired));
    }
  }
  it->second = std::move(entry);
}

FileCache::SpareLog FileCache::spare_log(std::string_view name) {
  auto it = retired_.find(name);
  if (it == retired_.end()) return {};
  SpareLog spare;
  spare.days = it->second.days.take_unshared();
  // With no days to hand out, the retired log stays, and a later call can try again.
  if (!spare.days) return spare;
  spare.differs_on.swap(it->second.differs_on);
  retired_.erase(it);
  return spare;
}

}  // namespace orvane::store
