/*
 * Keeps objects as vectors sorted by key with no key twice. The Object constructor sets up that
 * order through normalise_members, and find() relies on it for its binary search.
 */
#include "json/value.hpp"

#include <algorithm>

namespace orvane::json {

Value::Value(Object o) {
  normalise_members(o);
  data_ = std::move(o);
}

Kind Value::kind() const noexcept {
  // The numbers follow the order of the alternatives in data_, so a change there must be matched
  // here. Both integer forms share one kind.
  switch (data_.index()) {
    case 0: return Kind::Null;
    case 1: return Kind::Bool;
    case 2:
    case 3: return Kind::Integer;
    case 4: return Kind::Double;
    case 5: return Kind::String;
    case 6: return Kind::Array;
    default: return Kind::Object;
  }
}

const Value* Value::find(std::string_view key) const {
  const auto& members = as_object();
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, std::string_view k) { return m.first < k; });
  return it != members.end() && it->first == key ? &it->second : nullptr;
}

void normalise_members(Object& members) {
  auto by_key = [](const Member& a, const Member& b) { return a.first < b.first; };
  // Members already in strict key order are left as they are.
  if (std::is_sorted(members.begin(), members.end(), by_key) &&
      std::adjacent_find(members.begin(), members.end(), [](const Member& a, const Member& b) {
        return a.first == b.first;
      }) == members.end()) {
    return;
  }
  // The sort must be stable for "last" to mean last in the input: b:1, a:2, b:3 becomes a:2, b:1,
  // b:3, and then b:1 is dropped.
  std::stable_sort(members.begin(), members.end(), by_key);
  // Keep the last of each run of equal keys.
  Object unique;
  unique.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    unique.push_back(std::move(members[i]));
  }
  members = std::move(unique);
}

}  // namespace orvane::json
