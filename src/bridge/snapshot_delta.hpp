#pragma once
// Snapshot answers as patches of a version the page already holds. Pure: no threads, no I/O.
//
// A version is the tree of hashes of a snapshot's compact JSON text at the places a patch may
// reach: the snapshot's members; "dailyLog" by date; "spaceLogs" by space and each space's log
// by date; "focus" by member, with "sessions", "days" and "baseline" by key; "sleep",
// "spaces", "preferences" and "settings" by member. Anything deeper, and every array, is one
// part, replaced whole.
//
// A patch P of an object B is {"k": the new keys in order (absent: B's keys), "v": key -> new
// value, "p": key -> patch of B[key]}; every member is optional and {} answers B itself. The
// patch copies the new text's own bytes (keys and values), so applying it yields exactly what
// parsing the full text yields, members in the same order.
//
// The scanner reads our own compact text; it tolerates blanks between tokens but checks little
// else. A text it cannot follow is answered in full, without a version.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane::bridge::delta {

// 128 bits: two independent 64-bit hashes of the same bytes.
struct Hash {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  friend bool operator==(const Hash&, const Hash&) = default;
};

[[nodiscard]] Hash hash_bytes(std::string_view bytes);

// An object at a patchable place: its members in order, and the node of each member that is
// itself an object at a patchable place. Nodes are immutable and shared between versions: a
// part that did not change is the same node in both trees.
struct Node {
  struct Member {
    Hash key;    // of the key's JSON text, quotes included
    Hash value;  // of the value's text; of the child node's members for a child node
  };
  std::vector<Member> members;
  std::vector<std::uint32_t> sizes;  // of each member's value text, by member index
  std::vector<std::pair<std::uint32_t, std::shared_ptr<const Node>>> children;  // by member index
  Hash hash;             // of `members`
  std::size_t size = 0;  // of the object's text

  [[nodiscard]] const std::shared_ptr<const Node>* child(std::uint32_t member) const;
};

[[nodiscard]] Hash hash_members(std::span<const Node::Member> members);

// Where a patch reaches: an object patched by member, each member's value either at `every`
// or, by its key, at a named place; elsewhere (null) a member is replaced whole.
struct Place;
struct Named {
  std::string_view key;
  const Place* place;
};
struct Place {
  const Place* every = nullptr;
  std::span<const Named> named{};
};
// The snapshot's own place, and the place of a member's value inside `in` (null: whole).
[[nodiscard]] const Place& snapshot_place();
[[nodiscard]] const Place* place_of(const Place& in, std::string_view key);

// The member of a node with a given key hash: at the same index as in the object being read,
// as is usual, or by an index of the node made at the first miss.
class MemberIndex {
 public:
  [[nodiscard]] std::optional<std::uint32_t> find(const Node& node, std::uint32_t index,
                                                  const Hash& key);

 private:
  struct HashOf {
    std::size_t operator()(const Hash& h) const { return static_cast<std::size_t>(h.low); }
  };
  const Node* indexed_ = nullptr;
  std::unordered_map<Hash, std::uint32_t, HashOf> index_;
};

// A patch's text from its parts: the new keys in order, joined by commas (only when they or
// their order changed), and the "v" and "p" members' inner texts.
void append_patch(std::string& out, const std::string* keys, std::string_view values,
                  std::string_view patches);

// Where the snapshot begins in an answer: a Snapshot is the whole text, a MutationResult carries
// it as its member "snapshot". Where it ends, the scan finds.
struct Located {
  std::size_t begin = 0;
  bool in_result = false;
};
[[nodiscard]] std::optional<Located> locate_snapshot(std::string_view answer);

struct Scanned {
  std::shared_ptr<const Node> tree;
  std::string patch;    // against the base; empty when none was given
  std::size_t end = 0;  // where the snapshot ends in the answer
};

// Reads the snapshot of `answer` at `where` into its tree. Parts equal to those of `share` are
// its nodes; with `base`, also the patch that turns the base into this snapshot (base's nodes
// are shared too). No value when the text cannot be read.
[[nodiscard]] std::optional<Scanned> scan(std::string_view answer, const Located& where,
                                          const std::shared_ptr<const Node>& share);
[[nodiscard]] std::optional<Scanned> scan_against(std::string_view answer, const Located& where,
                                                  const std::shared_ptr<const Node>& base);
// The same for a text that is a snapshot alone.
[[nodiscard]] inline std::optional<Scanned> scan(std::string_view snapshot,
                                                 const std::shared_ptr<const Node>& share) {
  return scan(snapshot, Located{}, share);
}
[[nodiscard]] inline std::optional<Scanned> scan_against(
    std::string_view snapshot, const std::shared_ptr<const Node>& base) {
  return scan_against(snapshot, Located{}, base);
}

// The answer's body with its snapshot, from where it begins to `end`, replaced by `patch`.
[[nodiscard]] std::string patched_answer(std::string_view answer, const Located& where,
                                         std::size_t end, std::string_view patch);

// Bytes the trees hold together, a node they share counted once.
[[nodiscard]] std::size_t tree_bytes(std::span<const Node* const> trees);

}  // namespace orvane::bridge::delta
