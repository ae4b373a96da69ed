#pragma once
// Snapshot versions made from the snapshot record itself rather than from its text: the tree
// and the patch come out exactly as snapshot_delta's scan of the compact text would make them,
// but only the parts that differ from the record answered before are written and hashed. A
// tick then costs one day's text, not the whole snapshot's.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/snapshot_delta.hpp"
#include "bridge/snapshot_versions.hpp"
#include "contracts/answers.hpp"

namespace orvane::bridge::delta {

// A snapshot and the tree made from it: what the next snapshot is compared with.
struct Recorded {
  contracts::Snapshot snapshot;
  std::shared_ptr<const Node> tree;
};

// The tree scan() reads from the snapshot's compact text. Parts equal to those of `previous`
// are its tree's nodes and hashes, taken without writing them.
[[nodiscard]] std::shared_ptr<const Node> tree_of(const contracts::Snapshot& snapshot,
                                                  const Recorded* previous);

// The patch scan_against() writes for the snapshot against `base`, `tree` being the
// snapshot's own; only the members that differ are written.
[[nodiscard]] std::string patch_of(const contracts::Snapshot& snapshot, const Node& tree,
                                   const Node& base);

}  // namespace orvane::bridge::delta

namespace orvane::bridge {

// What carries the snapshot: a Snapshot answer, or a MutationResult with its other members.
struct RecordAnswer {
  const contracts::Snapshot& snapshot;
  const contracts::MutationResult* result = nullptr;  // the snapshot is its member
  std::size_t size_guess = 0;  // of the whole text, when nothing better is known
};

// The answer SnapshotVersions::answer gives for the answer's compact text, made from the
// record: ids, versions, bodies and the tree are the same. Against the snapshot answered
// before (`previous`), only what differs is written, and the whole text only when it is what
// is sent; without one, the whole text is written once and its tree read from it.
[[nodiscard]] SnapshotVersions::Answer answer_record(SnapshotVersions& versions,
                                                     std::string_view base,
                                                     const RecordAnswer& answer,
                                                     const delta::Recorded* previous);

}  // namespace orvane::bridge
