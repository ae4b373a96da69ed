#pragma once
// Every operation reads every file afresh, but bytes identical to those of an earlier read
// need not be parsed and checked again: the cache keeps, per file name, the exact bytes last
// checked and the record they gave. A hit needs the bytes just read to be equal, so every
// edit by another writer is seen.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "store/records.hpp"

namespace orvane::store {

class FileCache {
 public:
  // check_file for a managed file, answered from the cache when the bytes are unchanged.
  [[nodiscard]] std::expected<std::shared_ptr<const FileRecord>, std::string> check(
      std::string_view name, std::string_view bytes);

  // Keeps only the entries of these names (the files of the latest load).
  template <class Names>
  void keep_only(const Names& names) {
    std::erase_if(entries_, [&](const auto& entry) { return !names.contains(entry.first); });
  }

 private:
  struct Entry {
    std::string bytes;
    std::shared_ptr<const FileRecord> record;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace orvane::store
