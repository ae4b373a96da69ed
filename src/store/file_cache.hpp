#pragma once
// Every operation reads every file afresh, but bytes identical to those of an earlier read
// need not be parsed and checked again: the cache keeps, per file name, the exact bytes last
// checked and the record they gave. A hit needs the bytes just read to be equal, so every
// edit by another writer is seen.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.hpp"

namespace orvane::store {

class FileCache {
 public:
  struct Checked {
    SharedBytes bytes;
    std::shared_ptr<const FileRecord> record;
    // For a daily log this store wrote: where its days lie in the bytes.
    std::shared_ptr<const LogPlaces> places;
  };

  // check_file for a managed file, answered from the cache when the bytes are unchanged. A
  // hit answers the cache's own copy of the bytes, so those just read need not be kept.
  [[nodiscard]] std::expected<Checked, std::string> check(std::string_view name,
                                                          std::string_view bytes);
  [[nodiscard]] std::expected<Checked, std::string> check(std::string_view name,
                                                          const SharedBytes& bytes);

  // How a map-form log about to be written differs from the checked record it was made
  // from: on these dates only.
  struct LogChange {
    const FileRecord* base = nullptr;
    std::vector<std::string> dates;
  };

  // Keeps bytes about to be written with the record they encode, when that record is
  // exactly what check_file would read from them; nothing is parsed.
  void put(std::string_view name, Checked entry, const LogChange* change = nullptr);

  // The bytes and record kept for a name, if any.
  [[nodiscard]] const Checked* find(std::string_view name) const;

  // Where loads read the files: one buffer whose memory every read reuses.
  std::string& read_buffer() { return buffer_; }

  // The days of the map-form log that `name`'s entry last replaced, once nothing else holds
  // them: memory for the next change of that log to copy into (TextMap::edit_into), so a
  // tick neither allocates a whole log nor frees one.
  struct SpareLog {
    std::shared_ptr<contracts::DailyLog::Map> days;
    // The dates on which they differ from the entry's log, when known.
    std::optional<std::vector<std::string>> differs_on;
  };
  [[nodiscard]] SpareLog spare_log(std::string_view name);

  // Keeps only the entries of these names (the files of the latest load).
  template <class Names>
  void keep_only(const Names& names) {
    std::erase_if(entries_, [&](const auto& entry) { return !names.contains(entry.first); });
    std::erase_if(retired_, [&](const auto& entry) { return !names.contains(entry.first); });
  }

 private:
  template <class Bytes>
  std::expected<Checked, std::string> check_as(std::string_view name, const Bytes& bytes);
  void replace(std::string_view name, Checked entry, const LogChange* change);

  struct Retired {
    contracts::DailyLog days;
    std::optional<std::vector<std::string>> differs_on;
  };
  std::map<std::string, Checked, std::less<>> entries_;
  std::map<std::string, Retired, std::less<>> retired_;
  std::string buffer_;
};

// Bytes about to be written whose record is known to be exactly what check_file reads from
// them: the commit keeps them in the cache (FileCache::put), so they are not parsed again.
struct CheckedWrite {
  FileCache::Checked entry;
  std::optional<FileCache::LogChange> change;  // for a log made from a loaded record
};
using CheckedWrites = std::map<std::string, CheckedWrite, std::less<>>;

}  // namespace orvane::store
