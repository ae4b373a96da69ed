#include "store/file_cache.hpp"

namespace orvane::store {

std::expected<std::shared_ptr<const FileRecord>, std::string> FileCache::check(
    std::string_view name, std::string_view bytes) {
  auto it = entries_.find(name);
  if (it != entries_.end() && it->second.bytes == bytes) return it->second.record;
  auto checked = check_file(name, bytes);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto record = std::make_shared<const FileRecord>(std::move(*checked));
  entries_.insert_or_assign(std::string(name), Entry{std::string(bytes), record});
  return record;
}

}  // namespace orvane::store
