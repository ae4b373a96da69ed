#pragma once
// Comparing two keyed states in tests: which keys hold different values.

#include <set>

namespace orvane::support {

// The keys whose values differ between `a` and `b`, those present in one only included,
// in ascending order.
template <typename Map>
std::set<typename Map::key_type> differing_keys(const Map& a, const Map& b) {
  std::set<typename Map::key_type> keys;
  for (const auto& [key, value] : a) {
    auto other = b.find(key);
    if (other == b.end() || !(other->second == value)) keys.insert(key);
  }
  for (const auto& [key, value] : b) {
    if (!a.contains(key)) keys.insert(key);
  }
  return keys;
}

}  // namespace orvane::support
