#include "bridge/snapshot_record.hpp"

#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "contracts/schema.hpp"
#include "json/codec.hpp"

namespace orvane::bridge::delta {

namespace {

// ---- What the compact text of a value is made of ----

template <class T>
inline constexpr bool kIsRecord = requires { json::Record<T>::fields; };
template <class T>
inline constexpr bool kIsObject = kIsRecord<T> || json::kIsTextMap<T>;

template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};

// The value an object is written from, or null when the value is not written as an object.
template <class M>
const typename Unwrapped<M>::type* as_object(const M* value) {
  using T = typename Unwrapped<M>::type;
  if constexpr (!kIsObject<T>) {
    return nullptr;
  } else if constexpr (std::is_same_v<T, M>) {
    return value;
  } else {
    return value != nullptr && value->has_value() ? &**value : nullptr;
  }
}

// Whether two values are known equal without comparing them member by member; the members
// are compared one by one anyway, each once.
template <class T>
bool shared(const T& a, const T& b) {
  if constexpr (requires { a.shares_entries(b); }) {
    return a.shares_entries(b);
  } else {
    return false;
  }
}

template <class M>
void write_value(std::string& out, const M& value) {
  json::Writer writer(out, false);
  json::Codec<M>::write(writer, value);
}

// Calls visit(key text, key, value, previous value or null) for each member of `value`'s
// text, in order; the previous value is `previous`'s member of the same key.
template <class T, class Visit>
void for_each_member(const T& value, const T* previous, std::string& key_text, Visit&& visit) {
  if constexpr (json::kIsTextMap<T>) {
    using V = typename T::mapped_type;
    auto at = previous != nullptr ? previous->begin() : value.end();
    for (const auto& [key, member] : value) {
      const V* before = nullptr;
      if (previous != nullptr) {
        // Both are in key order, so the previous map is read once alongside.
        while (at != previous->end() && at->first < key) ++at;
        if (at != previous->end() && at->first == key) before = &at->second;
      }
      key_text.clear();
      json::append_escaped(key_text, key);
      visit(std::string_view(key_text), std::string_view(key), member, before);
    }
  } else {
    static_assert(kIsRecord<T>);
    const auto field = [&](const auto& f) {
      const auto& member = value.*(f.member);
      using M = std::remove_cvref_t<decltype(member)>;
      if constexpr (json::kIsOptional<M>) {
        if (!member && f.presence == json::Presence::Optional) return;
      }
      const M* before = previous != nullptr ? &(previous->*(f.member)) : nullptr;
      key_text.clear();
      json::append_escaped(key_text, f.key);
      visit(std::string_view(key_text), f.key, member, before);
    };
    std::apply([&](const auto&... f) { (field(f), ...); }, json::Record<T>::fields);
  }
}

// ---- The tree ----

constexpr std::uint32_t kMissing = ~std::uint32_t{0};

class TreeMaker {
 public:
  template <class T>
  std::shared_ptr<const Node> object(const Place& place, const T& value, const T* previous,
                                     const std::shared_ptr<const Node>* previous_node) {
    if (previous_node == nullptr) previous = nullptr;
    if (previous != nullptr && shared(*previous, value)) return *previous_node;
    const Node* ref = previous_node != nullptr ? previous_node->get() : nullptr;

    auto made = std::make_shared<Node>();
    MemberIndex index;
    std::size_t size = 2;
    std::string key_text;
    for_each_member(value, previous, key_text, [&](std::string_view text, std::string_view key,
                                                   const auto& member, const auto* before) {
      const auto at = static_cast<std::uint32_t>(made->members.size());
      Node::Member entry{hash_bytes(text), {}};
      // Where the member was in the previous tree; kMissing where it was not.
      const std::uint32_t was =
          ref != nullptr ? index.find(*ref, at, entry.key).value_or(kMissing) : kMissing;
      using M = std::remove_cvref_t<decltype(member)>;
      std::uint32_t value_size = 0;
      const Place* inner = place_of(place, key);
      std::shared_ptr<const Node> child;
      if constexpr (kIsObject<typename Unwrapped<M>::type>) {
        if (const auto* child_value = as_object(&member); inner != nullptr && child_value) {
          const std::shared_ptr<const Node>* child_ref =
              was != kMissing ? ref->child(was) : nullptr;
          child = object(*inner, *child_value, as_object(before), child_ref);
        }
      }
      if (child) {
        entry.value = child->hash;
        value_size = static_cast<std::uint32_t>(child->size);
        made->children.emplace_back(at, std::move(child));
      } else if (was != kMissing && before != nullptr && *before == member) {
        entry.value = ref->members[was].value;
        value_size = ref->sizes[was];
      } else {
        scratch_.clear();
        write_value(scratch_, member);
        entry.value = hash_bytes(scratch_);
        value_size = static_cast<std::uint32_t>(scratch_.size());
      }
      made->members.push_back(entry);
      made->sizes.push_back(value_size);
      size += text.size() + 1 + value_size;
    });
    if (made->members.size() > 1) size += made->members.size() - 1;
    made->hash = hash_members(made->members);
    if (ref != nullptr && ref->hash == made->hash) return *previous_node;
    made->size = size;
    return made;
  }

 private:
  std::string scratch_;
};

// ---- The patch ----

template <class T>
void write_patch(const Place& place, const T& value, const Node& node, const Node& base,
                 std::string& out) {
  if (node.hash == base.hash) {
    out += "{}";
    return;
  }
  MemberIndex index;
  bool same_keys = node.members.size() == base.members.size();
  std::string keys, values, patches, nested, key_text;
  std::uint32_t at = 0;
  for_each_member(value, static_cast<const T*>(nullptr), key_text,
                  [&](std::string_view text, std::string_view key, const auto& member,
                      const auto*) {
                    const std::uint32_t i = at++;
                    const std::optional<std::uint32_t> before =
                        index.find(base, i, node.members[i].key);
                    if (before != i) same_keys = false;
                    if (!keys.empty()) keys += ',';
                    keys += text;
                    if (before && base.members[*before].value == node.members[i].value) return;

                    using M = std::remove_cvref_t<decltype(member)>;
                    if constexpr (kIsObject<typename Unwrapped<M>::type>) {
                      const Place* inner = place_of(place, key);
                      const auto* child_value = as_object(&member);
                      const std::shared_ptr<const Node>* child = node.child(i);
                      const std::shared_ptr<const Node>* base_child =
                          before ? base.child(*before) : nullptr;
                      if (inner != nullptr && child_value != nullptr && child != nullptr &&
                          base_child != nullptr) {
                        nested.clear();
                        write_patch(*inner, *child_value, **child, **base_child, nested);
                        // A nested patch only where it is smaller than the value itself.
                        if (nested.size() < node.sizes[i]) {
                          if (!patches.empty()) patches += ',';
                          patches += text;
                          patches += ':';
                          patches += nested;
                          return;
                        }
                      }
                    }
                    if (!values.empty()) values += ',';
                    values += text;
                    values += ':';
                    write_value(values, member);
                  });
  append_patch(out, same_keys ? nullptr : &keys, values, patches);
}

}  // namespace

std::shared_ptr<const Node> tree_of(const contracts::Snapshot& snapshot,
                                    const Recorded* previous) {
  TreeMaker maker;
  const bool usable = previous != nullptr && previous->tree != nullptr;
  return maker.object(snapshot_place(), snapshot, usable ? &previous->snapshot : nullptr,
                      usable ? &previous->tree : nullptr);
}

std::string patch_of(const contracts::Snapshot& snapshot, const Node& tree, const Node& base) {
  std::string out;
  write_patch(snapshot_place(), snapshot, tree, base, out);
  return out;
}

}  // namespace orvane::bridge::delta

namespace orvane::bridge {

namespace {

constexpr std::string_view kResultHead = "{\"snapshot\":";

// A MutationResult's members after its snapshot, with the closing brace.
std::string result_tail(const contracts::MutationResult& result) {
  // Written apart from write_compact, which sizes the next text of a kind from the last: these
  // small ones would leave the next whole snapshot to grow by doubling.
  contracts::MutationResult rest{{}, result.credited_minutes, result.message};
  const std::string text = json::write_text(rest, false);
  const std::string empty = json::write_text(contracts::Snapshot{}, false);
  return text.substr(kResultHead.size() + empty.size());
}

// The answer's whole compact text, written into `room` bytes made first.
std::string whole_text(const RecordAnswer& answer, std::size_t room) {
  std::string text;
  text.reserve(room);
  json::Writer writer(text, false);
  if (answer.result != nullptr) {
    json::Codec<contracts::MutationResult>::write(writer, *answer.result);
  } else {
    json::Codec<contracts::Snapshot>::write(writer, answer.snapshot);
  }
  return text;
}

}  // namespace

SnapshotVersions::Answer answer_record(SnapshotVersions& versions, std::string_view base,
                                       const RecordAnswer& answer,
                                       const delta::Recorded* previous) {
  if (previous == nullptr || previous->tree == nullptr) {
    // Every part would be written to make the tree, and again for the text: the text once,
    // then read, costs less. Room for the guessed size is made first; what is not written
    // into is never touched, and a text that outgrows it grows as any string does.
    return versions.answer(base, whole_text(answer, answer.size_guess));
  }
  const auto made = delta::tree_of(answer.snapshot, previous);
  const SnapshotVersions::Base from = versions.held(base);
  SnapshotVersions::Answer out = versions.name(from, made);
  const std::string tail = answer.result != nullptr ? result_tail(*answer.result) : std::string();
  const std::size_t head = answer.result != nullptr ? kResultHead.size() : 0;
  const std::size_t full_size = head + made->size + tail.size();
  if (from.tree) {
    std::string body;
    if (answer.result != nullptr) body = kResultHead;
    body += delta::patch_of(answer.snapshot, *made, *from.tree);
    body += tail;
    if (body.size() < full_size) {
      out.body = std::move(body);
      out.delta = answer.result != nullptr ? "snapshot" : "root";
      return out;
    }
  }
  // Its size is known: the text is written into memory of that size, which a growing string
  // would have copied and doubled on the way (a snapshot runs to megabytes).
  out.body = whole_text(answer, full_size);
  return out;
}

}  // namespace orvane::bridge
