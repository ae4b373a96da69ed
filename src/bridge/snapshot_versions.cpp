/*
 * Finds the snapshot in an answer's text, scans it into a hash tree, gives it a numbered id and
 * sends a patch when the request's base is held and the patch is shorter. answer() runs these
 * steps through held() and name(), and carry() moves the result into the reply. The version list
 * and the counter share one mutex, taken anew for each step, so another thread may change the list
 * in between. Shared tree pointers keep a base usable even if it is evicted meanwhile.
 */
#include "bridge/snapshot_versions.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <random>
#include <utility>

namespace orvane::bridge {

namespace {

std::string random_run() {
  unsigned char bytes[8];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may give fewer bytes than asked, so each round asks only for the rest; a call
    // interrupted by a signal (EINTR) matches neither branch and is repeated.
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No getrandom: the ids need to differ between runs, not to be secret.
      std::random_device device;
      for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(device());
      break;
    }
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string run;
  for (const unsigned char byte : bytes) {
    run += kDigits[byte >> 4];
    run += kDigits[byte & 15];
  }
  return run;
}

}  // namespace

SnapshotVersions::SnapshotVersions() : run_(random_run()) {}

SnapshotVersions::SnapshotVersions(std::string run) : run_(std::move(run)) {}

std::optional<std::uint64_t> SnapshotVersions::number_of(std::string_view id) const {
  // With a 16-digit run an id needs at least 18 characters. The length test comes first so that
  // the dash's index is in range and `digits` is not empty.
  if (id.size() <= run_.size() + 1 || !id.starts_with(run_) || id[run_.size()] != '-') {
    return std::nullopt;
  }
  const std::string_view digits = id.substr(run_.size() + 1);
  // One spelling per number: no sign, no leading zero.
  if (digits.front() < '1' || digits.front() > '9') return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops at the first non-digit, so "12x" parses as 12 and only the end test refuses
  // it; a number past 64 bits comes back as an error.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::string SnapshotVersions::id_of(std::uint64_t number) const {
  return run_ + "-" + std::to_string(number);
}

// The caller must hold mutex_. Erasing first keeps each number in the list once: keeping 4 in 5,
// 4, 3 gives 4, 5, 3 and evicts nothing.
void SnapshotVersions::keep(Version version) {
  const auto held = std::ranges::find(versions_, version.number, &Version::number);
  if (held != versions_.end()) versions_.erase(held);
  versions_.push_front(std::move(version));
  while (versions_.size() > kKept) versions_.pop_back();
}

SnapshotVersions::Base SnapshotVersions::held(std::string_view base) const {
  Base out{number_of(base), nullptr};
  if (!out.number) return out;
  std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(versions_, *out.number, &Version::number);
  if (found != versions_.end()) out.tree = found->tree;
  return out;
}

SnapshotVersions::Answer SnapshotVersions::name(const Base& base,
                                                std::shared_ptr<const delta::Node> tree) {
  Version now{0, std::move(tree)};
  std::lock_guard lock(mutex_);
  // Compares with the caller's own pointer, not the list, so the base keeps its number even if it
  // was evicted since held(); keep() below then puts it back.
  if (base.tree && base.tree->hash == now.tree->hash) {
    now.number = *base.number;
  } else if (const auto same = std::ranges::find_if(
                 versions_, [&](const Version& v) { return v.tree->hash == now.tree->hash; });
             same != versions_.end()) {
    now = *same;
  } else {
    now.number = next_++;
  }
  keep(now);
  return Answer{{}, id_of(now.number), {}, now.tree->hash, now.tree};
}

SnapshotVersions::Answer SnapshotVersions::answer(std::string_view base, std::string full) {
  const std::optional<delta::Located> where = delta::locate_snapshot(full);
  if (!where) return {std::move(full), {}, {}, {}, {}};
  const Base from = held(base);
  std::shared_ptr<const delta::Node> newest;
  if (!from.tree) {
    std::lock_guard lock(mutex_);
    if (!versions_.empty()) newest = versions_.front().tree;
  }
  // Without a base, the tree shares with the newest version, which this snapshot most likely
  // resembles.
  std::optional<delta::Scanned> scanned = from.tree
                                              ? delta::scan_against(full, *where, from.tree)
                                              : delta::scan(full, *where, newest);
  if (!scanned) return {std::move(full), {}, {}, {}, {}};

  // Named before the sizes are compared, so a full answer also carries an id that the next request
  // can give as its base.
  Answer out = name(from, std::move(scanned->tree));
  if (from.tree) {
    std::string body = where->in_result
                           ? delta::patched_answer(full, *where, scanned->end, scanned->patch)
                           : std::move(scanned->patch);
    if (body.size() < full.size()) {
      out.body = std::move(body);
      out.delta = where->in_result ? "snapshot" : "root";
      return out;
    }
  }
  out.body = std::move(full);
  return out;
}

Reply SnapshotVersions::carry(Reply full, Answer answer) {
  full.body = std::move(answer.body);
  if (!answer.id.empty()) {
    full.headers.emplace_back(std::string(kSnapshotHeader), std::move(answer.id));
  }
  if (!answer.delta.empty()) {
    full.headers.emplace_back(std::string(kDeltaHeader), std::string(answer.delta));
  }
  return full;
}

std::vector<std::string> SnapshotVersions::held() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const Version& version : versions_) out.push_back(id_of(version.number));
  return out;
}

std::size_t SnapshotVersions::bytes() const {
  std::vector<const delta::Node*> trees;
  std::lock_guard lock(mutex_);
  // The raw pointers stay valid because the lock is held until the count is done, so no version
  // can be evicted meanwhile.
  for (const Version& version : versions_) trees.push_back(version.tree.get());
  return delta::tree_bytes(trees);
}

}  // namespace orvane::bridge
