#pragma once
// The snapshot versions the shell answered last, so that a request naming one may get a patch
// against it (snapshot_delta.hpp) instead of the whole snapshot.
//
// A request opts in with X-Orvane-Snapshot-Base: the id it holds, or "none". Its answer names
// the version it carries in X-Orvane-Snapshot; a patch is marked X-Orvane-Delta: "root" (the
// body patches the base snapshot) or "snapshot" (the body is the MutationResult with its
// member "snapshot" a patch). A base that is not held (malformed, unknown, evicted, of another
// run, or "none") gets the full answer, never an error; so does a patch that would not be
// smaller.
//
// Ids are "<run>-<n>": the run 16 hex digits drawn when this object is made, n counting from
// 1. An id always names the same snapshot: an answer whose snapshot equals one still held
// (the root of its tree of 128-bit hashes) is named by that version, the base first, and a
// patch of the base onto itself is {}.
//
// What a version costs: its tree, 36 bytes per member of every object at a patchable place
// plus about 120 bytes per such object, and nodes are shared between versions wherever the
// part is unchanged. On the five-year benchmark folder (about 43,500 such members, 13 MB of
// snapshot) a first version holds 1.6 MB and each tick's version about 66 KB more (the root and
// the one log that changed); kKept versions never hold more than kKept times the first.
// The snapshot's text is never kept.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/server.hpp"
#include "bridge/snapshot_delta.hpp"

namespace orvane::bridge {

inline constexpr std::string_view kSnapshotBaseHeader = "X-Orvane-Snapshot-Base";
inline constexpr std::string_view kSnapshotHeader = "X-Orvane-Snapshot";
inline constexpr std::string_view kDeltaHeader = "X-Orvane-Delta";

class SnapshotVersions {
 public:
  // The versions answered last; answering one again keeps it.
  static constexpr std::size_t kKept = 8;

  // The run from the system's random source.
  SnapshotVersions();
  // `run`: 16 lowercase hex digits.
  explicit SnapshotVersions(std::string run);

  struct Answer {
    std::string body;
    std::string id;          // empty when the snapshot could not be read: no version
    std::string_view delta;  // "root", "snapshot", or empty for the full answer
    delta::Hash version{};   // what names the snapshot, with an id
    std::shared_ptr<const delta::Node> tree;  // the snapshot's, with an id
  };

  // `full` is a command's 200 answer that carries a snapshot (a Snapshot or a
  // MutationResult); `base` the value of the request's X-Orvane-Snapshot-Base. Thread-safe;
  // the reading and hashing run outside the lock.
  [[nodiscard]] Answer answer(std::string_view base, std::string full);

  // The two steps of answer() for a caller that makes the tree and the body itself: the
  // base's tree when it is held, then the id and version of `tree` (which is kept).
  struct Base {
    std::optional<std::uint64_t> number;
    std::shared_ptr<const delta::Node> tree;  // null when not held
  };
  [[nodiscard]] Base held(std::string_view base) const;
  [[nodiscard]] Answer name(const Base& base, std::shared_ptr<const delta::Node> tree);

  // `full` with the answer's body, X-Orvane-Snapshot and X-Orvane-Delta.
  [[nodiscard]] static Reply carry(Reply full, Answer answer);
  [[nodiscard]] Reply reply(std::string_view base, Reply full) {
    std::string body = std::move(full.body);
    return carry(std::move(full), answer(base, std::move(body)));
  }

  [[nodiscard]] const std::string& run() const { return run_; }
  // The ids held, the most recently answered first.
  [[nodiscard]] std::vector<std::string> held() const;
  // What the held trees take together.
  [[nodiscard]] std::size_t bytes() const;

 private:
  struct Version {
    std::uint64_t number;
    std::shared_ptr<const delta::Node> tree;
  };

  [[nodiscard]] std::optional<std::uint64_t> number_of(std::string_view id) const;
  [[nodiscard]] std::string id_of(std::uint64_t number) const;
  // Makes `version` the most recent, adding it when it is not held, and evicts past kKept.
  void keep(Version version);

  std::string run_;
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::deque<Version> versions_;  // the most recently answered first
};

}  // namespace orvane::bridge
