/*
 * Reads the snapshot object in a JSON answer in one forward pass and turns it into a tree of
 * hashed nodes, sharing nodes with an earlier tree where the hashes agree. locate_snapshot() finds
 * where the object starts; scan() or scan_against() then runs a Walker over it, which descends
 * into the objects listed in the place tables and lets the Scanner skip other values whole. With a
 * base tree, the same pass also writes a patch of changed keys, values and nested patches, which
 * patched_answer() splices into the answer in place of the snapshot. The scanner looks for where
 * values end and does not validate them, so it relies on well-formed JSON.
 */
#include "bridge/snapshot_delta.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::bridge::delta {

namespace {

// ---- The hash ----
// Multiply-and-fold over 64-bit words, in the manner of the wy family; two lanes keyed apart
// read the same words, three chains each on long inputs so the multiplies overlap. Not meant
// to stand against a forger: the text is the user's own folder.

__extension__ using Wide = unsigned __int128;

// Multiplies to 128 bits and xors the two halves, so the high bits of the product are not lost.
// For example, 2^32 times 2^32 is 2^64: low half 0, high half 1, result 1.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  const Wide r = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

// Goes through memcpy because p may have any alignment. Words come in the machine's byte order, so
// hashes compare only between machines that share it.
inline std::uint64_t load8(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint64_t load4(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// k0 and k1 key a lane's start and its finish; k1, k2 and k3 keep the three chains of the long
// loop different from one another.
struct Keys {
  std::uint64_t k0, k1, k2, k3;
};
constexpr Keys kLow{0xa0761d6478bd642fULL, 0xe7037ed1a0b428dbULL, 0x8ebc6af09c88c6e3ULL,
                    0x589965cc75374cc3ULL};
constexpr Keys kHigh{0x9e3779b97f4a7c15ULL, 0xbf58476d1ce4e5b9ULL, 0x94d049bb133111ebULL,
                     0xd6e8feb86659fd93ULL};
// Seeds keep a node's hash (of member hashes) apart from a text's.
constexpr std::uint64_t kTextSeed = 0x2d358dccaa6c78a5ULL;
constexpr std::uint64_t kNodeSeed = 0x8bb84b93962eacc9ULL;

// The length n goes into the last fold, because the reads for short inputs can give the same a and
// b for texts of different length.
inline std::uint64_t finish(std::uint64_t a, std::uint64_t b, std::uint64_t state,
                            std::size_t n, const Keys& k) {
  a ^= k.k1;
  b ^= state;
  const Wide r = static_cast<Wide>(a) * b;
  return fold(static_cast<std::uint64_t>(r) ^ k.k0 ^ n, static_cast<std::uint64_t>(r >> 64) ^ k.k1);
}

// Works for n = 0 without reading p: a and b stay 0, and the seed and length alone decide the
// hash.
Hash hash_seeded(const unsigned char* p, std::size_t n, std::uint64_t seed) {
  std::uint64_t x = seed ^ fold(seed ^ kLow.k0, kLow.k1);
  std::uint64_t y = seed ^ fold(seed ^ kHigh.k0, kHigh.k1);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n <= 16) {
    if (n >= 4) {
      // Overlapping reads cover every byte; the length is mixed in at the end.
      const std::size_t q = (n >> 3) << 2;
      // q is 0 for 4 to 7 bytes, 4 for 8 to 15 and 8 for 16. With n = 15 the four reads start at
      // 0, 4, 11 and 7, which covers bytes 0 to 14.
      a = (load4(p) << 32) | load4(p + q);
      b = (load4(p + n - 4) << 32) | load4(p + n - 4 - q);
    } else if (n > 0) {
      // First, middle and last byte cover lengths 1 to 3. "a", "aa" and "aaa" all give the same
      // word here; the length in finish() tells them apart.
      a = (std::uint64_t{p[0]} << 16) | (std::uint64_t{p[n >> 1]} << 8) | p[n - 1];
    }
  } else {
    std::size_t left = n;
    // Strictly more than 48, here and in the loop, so at least one byte is left for the tail.
    if (left > 48) {
      std::uint64_t x1 = x, x2 = x, y1 = y, y2 = y;
      do {
        const std::uint64_t w0 = load8(p), w1 = load8(p + 8), w2 = load8(p + 16),
                            w3 = load8(p + 24), w4 = load8(p + 32), w5 = load8(p + 40);
        x = fold(w0 ^ kLow.k1, w1 ^ x);
        x1 = fold(w2 ^ kLow.k2, w3 ^ x1);
        x2 = fold(w4 ^ kLow.k3, w5 ^ x2);
        // The second lane swaps the words' roles: the one keyed in the first lane meets the
        // running state here.
        y = fold(w1 ^ kHigh.k1, w0 ^ y);
        y1 = fold(w3 ^ kHigh.k2, w2 ^ y1);
        y2 = fold(w5 ^ kHigh.k3, w4 ^ y2);
        p += 48;
        left -= 48;
      } while (left > 48);
      x ^= x1 ^ x2;
      y ^= y1 ^ y2;
    }
    // Ends with 1 to 16 bytes left. For n = 100, left goes 100, 52, 4 and the tail reads bytes 84
    // to 99. Reading back before p stays inside the input because n is over 16 on this branch.
    while (left > 16) {
      const std::uint64_t w0 = load8(p), w1 = load8(p + 8);
      x = fold(w0 ^ kLow.k1, w1 ^ x);
      y = fold(w1 ^ kHigh.k1, w0 ^ y);
      p += 16;
      left -= 16;
    }
    // The last 16 bytes, read back over bytes already taken when fewer are left.
    a = load8(p + left - 16);
    b = load8(p + left - 8);
  }
  return {finish(a, b, x, n, kLow), finish(b, a, y, n, kHigh)};
}

// Hashes the bytes as written, so a value that is respaced or escaped differently counts as
// changed.
Hash hash_text(std::string_view bytes) {
  return hash_seeded(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     kTextSeed);
}

// ---- The places a patch reaches ----

constexpr Place kByMember{};
// A Place with `every` set descends into whatever key it holds, as here, where the keys are not
// known beforehand. kByMember has neither `every` nor names: its members are compared one by one,
// but their values whole.
constexpr Place kByLog{&kByMember};
constexpr Named kFocusPlaces[] = {
    {"sessions", &kByMember}, {"days", &kByMember}, {"baseline", &kByMember}};
constexpr Place kFocus{nullptr, kFocusPlaces};
// Keys missing here are still compared, as whole values. A place nested deeper than these needs a
// larger Walker::kDepth, or object() returns false and the whole scan fails.
constexpr Named kSnapshotPlaces[] = {
    {"dailyLog", &kByMember}, {"spaceLogs", &kByLog},  {"focus", &kFocus},
    {"sleep", &kByMember},    {"spaces", &kByMember},  {"preferences", &kByMember},
    {"settings", &kByMember}};
constexpr Place kSnapshot{nullptr, kSnapshotPlaces};


// ---- The scanner ----

bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A cursor over the text. A method that returns false may leave the position anywhere up to the
// failure, so callers give up on the scan then, except after take(), which fails without passing a
// character other than a blank.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t pos() const { return pos_; }
  void at(std::size_t pos) { pos_ = pos; }
  bool more() const { return pos_ < text_.size(); }
  // Does no bounds check; call more() first.
  char peek() const { return text_[pos_]; }

  void blanks() {
    while (pos_ < text_.size() && blank(text_[pos_])) ++pos_;
  }

  bool take(char c) {
    blanks();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // At the opening quote; moves past the closing one. A quote ends the string unless an odd
  // run of backslashes comes before it.
  bool string() {
    std::size_t from = pos_ + 1;
    for (;;) {
      if (from >= text_.size()) return false;
      const void* found = std::memchr(text_.data() + from, '"', text_.size() - from);
      if (found == nullptr) return false;
      const auto quote =
          static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
      // Counts back from the quote, stopping after the opening one. In "a\\" two backslashes
      // precede the quote, an even run, so the string ends; in "a\"b" there is one, so the search
      // goes on after that quote.
      std::size_t slashes = 0;
      while (quote - slashes > pos_ + 1 && text_[quote - 1 - slashes] == '\\') ++slashes;
      from = quote + 1;
      if (slashes % 2 == 0) {
        pos_ = from;
        return true;
      }
    }
  }

  // Past one value of any kind.
  bool value() {
    // Numbers, true, false and null run to the next comma, closing bracket or blank and are not
    // checked further. An empty value, as in {"a":,}, returns false.
    if (pos_ >= text_.size()) return false;
    const char first = text_[pos_];
    if (first == '"') return string();
    if (first == '{' || first == '[') return container();
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ',' || c == '}' || c == ']' || blank(c)) break;
      ++pos_;
    }
    return pos_ > start;
  }

  // At an opening bracket; moves past its closing one. Most of the text is skipped here, so
  // 64 bytes at a time where the machine allows: a block without backslashes needs no byte
  // by byte reading, only the brackets outside strings.
  bool container() {
    // Both kinds of bracket share one depth count. The first byte read is the opening bracket, so
    // depth reaches 1 before any close can bring it to 0. in_string and escaped carry over between
    // the block path and the byte path.
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    std::size_t i = pos_;
    std::int64_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (;;) {
#if defined(__SSE2__)
      // A pending escape applies to the next byte, which the masks cannot express, so such a block
      // goes to the byte loop.
      if (!escaped && i + 64 <= size) {
        const Block block = classify(data + i);
        if (block.slashes == 0) {
          // Bit k: byte k lies inside a string, its opening quote counted in.
          std::uint64_t inside = block.quotes;
          // Makes each bit the parity of the quotes up to and including it. Quotes at bytes 2 and
          // 5 set bits 2, 3 and 4.
          inside ^= inside << 1;
          inside ^= inside << 2;
          inside ^= inside << 4;
          inside ^= inside << 8;
          inside ^= inside << 16;
          inside ^= inside << 32;
          // The parity assumes the block starts outside a string; when it starts inside one, every
          // bit is the opposite. Bit 63 then tells the next block how it starts.
          if (in_string) inside = ~inside;
          in_string = (inside >> 63) != 0;
          const std::uint64_t opens = block.opens & ~inside;
          const std::uint64_t closes = block.closes & ~inside;
          // Takes brackets from the lowest bit up, clearing one per turn. Order matters: the
          // container may close in the middle of a block with other brackets after it, so
          // comparing totals would miss its end.
          for (std::uint64_t brackets = opens | closes; brackets != 0; brackets &= brackets - 1) {
            const std::uint64_t bit = brackets & (~brackets + 1);
            if ((opens & bit) != 0) {
              ++depth;
            } else if (--depth == 0) {
              pos_ = i + static_cast<std::size_t>(std::countr_zero(bit)) + 1;
              return true;
            }
          }
          i += 64;
          continue;
        }
      }
#endif
      // Byte by byte: up to the next block, or to the end.
      const std::size_t stop = std::min(size, i + 64);
      // Reached at the end of the text with the container still open.
      if (i >= stop) return false;
      for (; i < stop; ++i) {
        const char c = data[i];
        if (in_string) {
          if (escaped) {
            escaped = false;
          } else if (c == '\\') {
            escaped = true;
          } else if (c == '"') {
            in_string = false;
          }
        } else if (c == '"') {
          in_string = true;
        } else if (c == '{' || c == '[') {
          ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
          pos_ = i + 1;
          return true;
        }
      }
    }
  }

 private:
#if defined(__SSE2__)
  struct Block {
    std::uint64_t quotes = 0, slashes = 0, opens = 0, closes = 0;
  };

  // Bit k of each mask: byte k of the 64 is that character. '{' and '[' differ only in the
  // bit 0x20, as do '}' and ']'.
  static Block classify(const char* at) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    const __m128i case_bit = _mm_set1_epi8(0x20);
    Block out;
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
      // '[' is 0x5B and '{' is 0x7B, so setting 0x20 makes one comparison find both; no other byte
      // folds to the same value.
      const __m128i folded = _mm_or_si128(bytes, case_bit);
      const auto mask = [](__m128i equal) {
        // Widened to 64 bits before the shift, which reaches 48 for the last part, more than a
        // 32-bit int can take.
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(equal)));
      };
      const int shift = 16 * part;
      out.quotes |= mask(_mm_cmpeq_epi8(bytes, quote)) << shift;
      out.slashes |= mask(_mm_cmpeq_epi8(bytes, slash)) << shift;
      out.opens |= mask(_mm_cmpeq_epi8(folded, open)) << shift;
      out.closes |= mask(_mm_cmpeq_epi8(folded, close)) << shift;
    }
    return out;
  }
#endif

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Reads objects at patchable places into nodes, sharing a reference tree's equal nodes and,
// when asked, writing the patch against it. Scratch space is kept per depth.
class Walker {
 public:
  // The places nest three deep: the snapshot, "spaceLogs" (or "focus"), a space's log.
  static constexpr std::size_t kDepth = 3;

  // text_ and the scanner view the same text, so scanner positions index text_ directly. The text
  // must outlive the Walker.
  Walker(std::string_view text, std::size_t begin, bool patching)
      : text_(text), scan_(text), patching_(patching), levels_(kDepth) {
    scan_.at(begin);
  }

  // At the object's opening brace (blanks allowed).
  bool object(const Place& place, const std::shared_ptr<const Node>* reference, std::size_t depth,
              std::shared_ptr<const Node>& node, std::string* patch) {
    if (depth >= levels_.size()) return false;
    // Each depth has its own scratch, so walking a child leaves its parent's half-built lists
    // alone. levels_ is never resized after construction, which keeps this reference valid through
    // the recursion.
    Level& level = levels_[depth];
    level.clear();
    const Node* ref = reference != nullptr ? reference->get() : nullptr;
    bool same_keys = true;

    scan_.blanks();
    const std::size_t object_begin = scan_.pos();
    if (!scan_.take('{')) return false;
    scan_.blanks();
    if (!scan_.more()) return false;
    if (scan_.peek() == '}') {
      scan_.at(scan_.pos() + 1);
    } else {
      for (;;) {
        scan_.blanks();
        if (!scan_.more() || scan_.peek() != '"') return false;
        const std::size_t key_begin = scan_.pos();
        if (!scan_.string()) return false;
        const std::string_view key = text_.substr(key_begin, scan_.pos() - key_begin);
        if (!scan_.take(':')) return false;
        scan_.blanks();
        const std::size_t value_begin = scan_.pos();
        const auto index = static_cast<std::uint32_t>(level.members.size());
        const Node::Member member_key{hash_text(key), {}};

        // The reference's member of the same key: at the same place, or found by key.
        std::optional<std::uint32_t> before;
        if (ref != nullptr) {
          // A key found at another position, or not found, means the key list changed, so a
          // reorder is noticed as well as an addition.
          before = level.index.find(*ref, index, member_key.key);
          if (before != index) same_keys = false;
        }

        // Drops the quotes. The comparison is with the raw spelling, so a key written with escapes
        // does not match a named place.
        const Place* inner = place_of(place, key.substr(1, key.size() - 2));
        Node::Member member = member_key;
        std::string* nested = nullptr;
        if (inner != nullptr && scan_.more() && scan_.peek() == '{') {
          const std::shared_ptr<const Node>* child_ref =
              before ? ref->child(*before) : nullptr;
          // Without a node for this member in the reference there is nothing to patch against; the
          // child is walked with no patch and its text goes in whole.
          if (patching_ && patch != nullptr && child_ref != nullptr) {
            nested = &level.nested;
            nested->clear();
          }
          std::shared_ptr<const Node> child;
          if (!object(*inner, child_ref, depth + 1, child, nested)) return false;
          // A node's hash is built from its members' hashes, so blanks between those members do
          // not count as a change, though their order does.
          member.value = child->hash;
          // Indexes are added in rising order, which the binary search in Node::child() depends
          // on.
          level.children.emplace_back(index, std::move(child));
        } else {
          if (!scan_.value()) return false;
          member.value = hash_text(text_.substr(value_begin, scan_.pos() - value_begin));
        }
        level.members.push_back(member);
        // Fits because run() turns away texts of 4 GiB or more.
        level.sizes.push_back(static_cast<std::uint32_t>(scan_.pos() - value_begin));
        if (!level.keys.empty()) level.keys += ',';
        level.keys += key;

        if (patching_ && patch != nullptr &&
            (!before || ref->members[*before].value != member.value)) {
          // The nested patch must be used before the next member, which reuses the same buffer. A
          // patch of 40 bytes for a 5000-byte value goes under patches; one as long as the value
          // or longer is dropped for the value.
          const std::string_view value = text_.substr(value_begin, scan_.pos() - value_begin);
          // A nested patch only where it is smaller than the value itself.
          const bool by_patch = nested != nullptr && nested->size() < value.size();
          std::string& into = by_patch ? level.patches : level.values;
          if (!into.empty()) into += ',';
          into += key;
          into += ':';
          into += by_patch ? std::string_view(*nested) : value;
        }

        if (scan_.take(',')) continue;
        if (scan_.take('}')) break;
        return false;
      }
    }

    // Catches members dropped from the end: with a, b, c before and a, b now, each key matches its
    // position and only the counts, 3 and 2, differ.
    if (ref == nullptr || ref->members.size() != level.members.size()) same_keys = false;
    const Hash hash = hash_members(level.members);
    // Equal hashes stand for equal content; the bytes are not compared. The reference's node is
    // then shared instead of a new one being made.
    if (ref != nullptr && ref->hash == hash) {
      node = *reference;
    } else {
      auto made = std::make_shared<Node>();
      made->members = level.members;
      made->sizes = level.sizes;
      made->children = std::move(level.children);
      made->hash = hash;
      made->size = scan_.pos() - object_begin;
      node = std::move(made);
    }
    if (patching_ && patch != nullptr) {
      // An unchanged object gives "{}". The key list is passed only when keys were added, removed
      // or moved.
      patch->clear();
      append_patch(*patch, same_keys ? nullptr : &level.keys, level.values, level.patches);
    }
    return true;
  }

  std::size_t pos() const { return scan_.pos(); }

  bool at_end() {
    scan_.blanks();
    return !scan_.more();
  }

  bool before_member_or_end() {
    scan_.blanks();
    return scan_.more() && (scan_.peek() == ',' || scan_.peek() == '}');
  }

 private:
  struct Level {
    std::vector<Node::Member> members;
    std::vector<std::pair<std::uint32_t, std::shared_ptr<const Node>>> children;
    std::vector<std::uint32_t> sizes;
    std::string keys;
    std::string values;
    std::string patches;
    std::string nested;
    MemberIndex index;

    // Empties the lists but keeps their capacity for the next object at this depth. `nested` is
    // cleared where it is used, and `index` stays, since it tracks which node it was built for.
    void clear() {
      members.clear();
      sizes.clear();
      children.clear();
      keys.clear();
      values.clear();
      patches.clear();
    }
  };

  std::string_view text_;
  Scanner scan_;
  bool patching_;
  std::vector<Level> levels_;
};

std::optional<Scanned> run(std::string_view answer, const Located& where,
                           const std::shared_ptr<const Node>& reference, bool patching) {
  // Spans are kept in 32 bits.
  if (answer.size() >= (std::size_t{1} << 32) || where.begin > answer.size()) return std::nullopt;
  // With no reference, patching is off and the patch in the result stays empty.
  Walker walker(answer, where.begin, patching && reference != nullptr);
  Scanned out;
  if (!walker.object(kSnapshot, reference ? &reference : nullptr, 0, out.tree,
                     patching && reference ? &out.patch : nullptr)) {
    return std::nullopt;
  }
  // Taken before at_end() skips blanks, so the end lies right after the closing brace and what
  // follows is kept as it was.
  out.end = walker.pos();
  // A Snapshot is the whole text; in a MutationResult other members may follow.
  if (!walker.at_end() && !(where.in_result && walker.before_member_or_end())) return std::nullopt;
  return out;
}

}  // namespace

Hash hash_bytes(std::string_view bytes) { return hash_text(bytes); }

// Hashes the members' raw memory. The assertion holds Member to four 64-bit words, a key hash and
// a value hash; padding would bring undefined bytes into the result.
Hash hash_members(std::span<const Node::Member> members) {
  static_assert(sizeof(Node::Member) == 4 * sizeof(std::uint64_t));
  return hash_seeded(reinterpret_cast<const unsigned char*>(members.data()),
                     members.size() * sizeof(Node::Member), kNodeSeed);
}

const Place& snapshot_place() { return kSnapshot; }

// `every` wins over names. Null means the value is not descended into but hashed whole.
const Place* place_of(const Place& in, std::string_view key) {
  if (in.every != nullptr) return in.every;
  for (const Named& named : in.named) {
    if (named.key == key) return named.place;
  }
  return nullptr;
}

// Tries the same position first, so an object whose keys kept their order never builds the map.
std::optional<std::uint32_t> MemberIndex::find(const Node& node, std::uint32_t index,
                                               const Hash& key) {
  if (index < node.members.size() && node.members[index].key == key) return index;
  // The map is remembered by the node's address, so the node must stay alive and unchanged while
  // this index is in use. With duplicate keys, emplace keeps the first.
  if (indexed_ != &node) {
    index_.clear();
    index_.reserve(node.members.size());
    for (std::uint32_t i = 0; i < node.members.size(); ++i) index_.emplace(node.members[i].key, i);
    indexed_ = &node;
  }
  const auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

// Appends, for example, {"k":["a","b"],"v":{"b":2}}. Null keys mean the key list is unchanged and
// "k" is left out; an empty list is different and gives "k":[], for an object that lost all its
// members. Comparing with start puts a comma only after an earlier part.
void append_patch(std::string& out, const std::string* keys, std::string_view values,
                  std::string_view patches) {
  const std::size_t start = out.size();
  out += '{';
  if (keys != nullptr) {
    out += "\"k\":[";
    out += *keys;
    out += ']';
  }
  if (!values.empty()) {
    if (out.size() > start + 1) out += ',';
    out += "\"v\":{";
    out += values;
    out += '}';
  }
  if (!patches.empty()) {
    if (out.size() > start + 1) out += ',';
    out += "\"p\":{";
    out += patches;
    out += '}';
  }
  out += '}';
}

// Null for a member whose value was hashed whole. The pointer leads into this node's own array, so
// it lasts no longer than the node.
const std::shared_ptr<const Node>* Node::child(std::uint32_t member) const {
  const auto found = std::lower_bound(
      children.begin(), children.end(), member,
      [](const auto& entry, std::uint32_t index) { return entry.first < index; });
  if (found == children.end() || found->first != member) return nullptr;
  return &found->second;
}

// Matches the exact opening bytes, with no blanks allowed. {"snapshot":{ gives begin 12 and
// in_result true; {"snapshot":null} gives nothing; any other text starting with a brace is taken
// as a bare snapshot.
std::optional<Located> locate_snapshot(std::string_view answer) {
  constexpr std::string_view kResult = "{\"snapshot\":";
  if (answer.starts_with(kResult)) {
    if (answer.size() <= kResult.size() || answer[kResult.size()] != '{') return std::nullopt;
    return Located{kResult.size(), true};
  }
  if (!answer.starts_with('{')) return std::nullopt;
  return Located{0, false};
}

std::optional<Scanned> scan(std::string_view answer, const Located& where,
                            const std::shared_ptr<const Node>& share) {
  return run(answer, where, share, false);
}

// A null base is allowed and gives the tree with an empty patch, the same as scan().
std::optional<Scanned> scan_against(std::string_view answer, const Located& where,
                                    const std::shared_ptr<const Node>& base) {
  return run(answer, where, base, true);
}

// Needs begin <= end <= the answer's size, with `end` from the scan of this same answer. The
// reserve is the exact final length: the answer less the snapshot, plus the patch.
std::string patched_answer(std::string_view answer, const Located& where, std::size_t end,
                           std::string_view patch) {
  std::string out;
  out.reserve(answer.size() - (end - where.begin) + patch.size());
  out += answer.substr(0, where.begin);
  out += patch;
  out += answer.substr(end);
  return out;
}

// Counts a node once however many trees share it, so the total for several trees can be less than
// the sum of each alone. Null roots are skipped.
std::size_t tree_bytes(std::span<const Node* const> trees) {
  std::unordered_set<const Node*> seen;
  std::vector<const Node*> open(trees.begin(), trees.end());
  std::size_t bytes = 0;
  while (!open.empty()) {
    const Node* node = open.back();
    open.pop_back();
    if (node == nullptr || !seen.insert(node).second) continue;
    // The node, its shared count block, and its two arrays.
    bytes += sizeof(Node) + 2 * sizeof(void*) + node->members.capacity() * sizeof(Node::Member) +
             node->sizes.capacity() * sizeof(std::uint32_t) +
             node->children.capacity() * sizeof(node->children.front());
    for (const auto& [index, child] : node->children) open.push_back(child.get());
  }
  return bytes;
}

}  // namespace orvane::bridge::delta
