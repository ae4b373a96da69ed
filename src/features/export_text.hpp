#pragma once
// The export's low-level writers: texts, numbers, CSV fields and UTC times written fast through
// a pointer into a string grown ahead, and the walk that asks for a map's memory early.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/answers.hpp"
#include "time/local_time.hpp"

namespace orvane::features::history_export {
namespace detail {

using contracts::DailyLog;
using contracts::FocusSession;
using Ledger = contracts::TextMap<FocusSession>;

// ---- Writing text ----
// The exports are megabytes of short texts. Each is written through a pointer into a string
// grown ahead, texts are checked and copied eight bytes at a time, and the texts that repeat
// are copied as fixed blocks: a call to memcpy or std::string::append per text costs more
// than the bytes it moves.

inline std::uint64_t load8(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
inline std::uint32_t load4(const char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
inline void store8(char* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }
inline void store4(char* at, std::uint32_t word) { std::memcpy(at, &word, sizeof word); }

inline constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101;
inline constexpr std::uint64_t kHighs = 0x8080'8080'8080'8080;

// Non-zero when a byte of the word is below `limit` (at most 128), or equals `c`: whether any
// byte does is exact, which byte is not.
constexpr std::uint64_t any_below(std::uint64_t word, unsigned char limit) {
  return (word - kOnes * limit) & ~word & kHighs;
}
constexpr std::uint64_t any_equal(std::uint64_t word, unsigned char c) {
  return any_below(word ^ (kOnes * c), 1);
}

// The bytes a JSON string escapes (as json::append_escaped does) and those that make a CSV
// field quoted, eight at a time. The CSV ones all lie below '-', which dates, numbers and
// most words never reach: only a word with a byte below it is looked at closer.
struct JsonEscapes {
  // Flipping bit 1 takes '"' to ' ' and keeps the controls below ' ' (and nothing else below
  // '!'): one test for both.
  static constexpr std::uint64_t in(std::uint64_t word) {
    return any_below(word ^ (kOnes * 0x02), 0x21) | any_equal(word, '\\');
  }
};
struct CsvQuotes {
  static constexpr std::uint64_t in(std::uint64_t word) {
    if (any_below(word, '-') == 0) return 0;
    return any_equal(word, ',') | any_equal(word, '"') | any_equal(word, '\r') |
           any_equal(word, '\n');
  }
};

template <class Flags>
[[gnu::noinline]] bool copy_plain_short(char* at, std::string_view text);

// Copies the text to `at` and answers whether none of its bytes is flagged. Words overlap at
// the end rather than going byte by byte; a word stored is the word loaded, so the bytes land
// as they were whatever the byte order. Inlined into the loops that write most texts, where
// the call would cost as much as the copy.
template <class Flags>
[[gnu::always_inline]] inline bool copy_plain(char* at, std::string_view text) {
  const char* from = text.data();
  const std::size_t n = text.size();
  if (n < 8) return copy_plain_short<Flags>(at, text);
  std::uint64_t found = 0;
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    const std::uint64_t word = load8(from + i);
    found |= Flags::in(word);
    store8(at + i, word);
  }
  const std::uint64_t last = load8(from + n - 8);
  found |= Flags::in(last);
  store8(at + n - 8, last);
  return found == 0;
}

template <class Flags>
bool copy_plain_short(char* at, std::string_view text) {
  const char* from = text.data();
  const std::size_t n = text.size();
  std::uint64_t found = 0;
  if (n >= 4) {
    const std::uint32_t head = load4(from);
    const std::uint32_t tail = load4(from + n - 4);
    found = Flags::in(head | std::uint64_t{tail} << 32);
    store4(at, head);
    store4(at + n - 4, tail);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      found |= Flags::in(kOnes * static_cast<unsigned char>(from[i]));
      at[i] = from[i];
    }
  }
  return found == 0;
}

// A text made once and written many times, kept with readable bytes after it so that one up
// to kBlock bytes long is copied as a whole block.
class BlockText {
 public:
  static constexpr std::size_t kBlock = 64;

  BlockText() : BlockText(std::string_view()) {}
  explicit BlockText(std::string_view text) { assign(text); }
  void assign(std::string_view text) {
    bytes_.assign(text);
    size_ = text.size();
    bytes_.resize(size_ + kBlock);
  }
  std::size_t size() const { return size_; }
  const char* data() const { return bytes_.data(); }

 private:
  std::string bytes_;
  std::size_t size_ = 0;
};

// Copies the text to `at`, which has room for its size or kBlock bytes, whichever is more;
// answers the position after it. Inlined: it is a few moves.
[[gnu::always_inline]] inline char* put_block(char* at, const BlockText& text) {
  if (text.size() > BlockText::kBlock) [[unlikely]] {
    return static_cast<char*>(std::memcpy(at, text.data(), text.size())) + text.size();
  }
  std::memcpy(at, text.data(), BlockText::kBlock);
  return at + text.size();
}

// A text written through a pointer into a string grown ahead.
class Sink {
 public:
  explicit Sink(std::string start = {}, std::size_t room = 0) : out_(std::move(start)) {
    out_.reserve(out_.size() + room);
    sync();
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // What was written, leaving the sink empty.
  std::string take() {
    finish();
    std::string text = std::move(out_);
    out_.clear();
    sync();
    return text;
  }
  std::string text() && { return take(); }

  // Room for `n` more bytes at the answer; advance() past what was written there.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) grow(n);
    return at_;
  }
  void advance(char* to) { at_ = to; }

  void put(char c) {
    room(1);
    *at_++ = c;
  }
  void put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    at_ += text.size();
  }
  void put(const BlockText& text) {
    at_ = put_block(room(std::max(text.size(), BlockText::kBlock)), text);
  }
  template <class I>
  void decimal(I value) {
    char* at = room(24);
    at_ = std::to_chars(at, at + 24, value).ptr;
  }
  // Appends by `append(std::string&)`, for the rare text the fast ways do not cover.
  template <class Append>
  void append_by(const Append& append) {
    finish();
    append(out_);
    sync();
  }

 private:
  void finish() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }
  void sync() { end_ = at_ = out_.data() + out_.size(); }
  // Out of line, so that room() is small enough to be inlined everywhere.
  [[gnu::noinline]] void grow(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(at_ - out_.data());
    // All the room reserved, then twice as much each time.
    std::size_t size = std::max(used + n, out_.capacity());
    if (size > out_.capacity()) size = std::max(size, 2 * out_.capacity());
    // The bytes past `used` are written before they are read.
    out_.resize_and_overwrite(size, [](char*, std::size_t all) { return all; });
    at_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  std::string out_;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// "00" to "99".
inline constexpr std::array<char, 200> kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (int i = 0; i < 100; ++i) {
    digits[2 * i] = static_cast<char>('0' + i / 10);
    digits[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

// Two digits of a value below 100 at `at`; answers the position after them.
inline char* put_two(char* at, unsigned value) {
  std::memcpy(at, &kTwoDigits[2 * value], 2);
  return at + 2;
}

// A count in decimal at `at` (room for ten digits); answers the position after it. Most are
// minutes, below 100.
inline char* put_count(char* at, std::uint32_t value) {
  if (value < 10) {
    *at = static_cast<char>('0' + value);
    return at + 1;
  }
  if (value < 100) return put_two(at, value);
  return std::to_chars(at, at + 10, value).ptr;
}

// ---- CSV text ----

inline bool needs_quotes(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

inline void append_field(std::string& out, std::string_view text) {
  if (std::ranges::none_of(text, needs_quotes)) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

inline void put_field(Sink& out, std::string_view text) {
  char* at = out.room(text.size());
  if (copy_plain<CsvQuotes>(at, text)) {
    out.advance(at + text.size());
  } else {
    out.append_by([&](std::string& whole) { append_field(whole, text); });
  }
}

// "HH:MM" of a minute of the day, wrapped into one day.
inline void put_clock(Sink& out, std::uint32_t minutes) {
  const unsigned wrapped = minutes % 1440;
  char* at = out.room(5);
  put_two(put_two(at, wrapped / 60) + 1, wrapped % 60);
  at[2] = ':';
  out.advance(at + 5);
}

// The instants of the first and the last millisecond of the years 0000 to 9999.
inline const std::int64_t kFirstMs = time::days_from_civil({0, 1, 1}) * time::kDayMs;
inline const std::int64_t kLastMs = time::days_from_civil({10000, 1, 1}) * time::kDayMs - 1;

// utc_time's text at `at`, or nothing outside its years; answers the position after it. The
// date part of the last day converted is kept: sessions in order of start repeat their days.
class UtcText {
 public:
  char* put(char* at, std::int64_t instant_ms) {
    if (instant_ms < kFirstMs || instant_ms > kLastMs) return at;
    const std::int64_t seconds = time::floor_div(instant_ms, 1000);
    const std::int64_t days = time::floor_div(seconds, 86'400);
    const auto second_of_day = static_cast<unsigned>(seconds - days * 86'400);
    if (days != day_) {
      day_ = days;
      const time::Date date = time::civil_from_days(days);
      const auto year = static_cast<unsigned>(date.year);
      char* d = put_two(put_two(date_, year / 100), year % 100);
      *d++ = '-';
      d = put_two(d, date.month);
      *d++ = '-';
      d = put_two(d, date.day);
      *d = 'T';
    }
    std::memcpy(at, date_, sizeof date_);
    at += sizeof date_;
    at = put_two(at, second_of_day / 3600);
    *at++ = ':';
    at = put_two(at, second_of_day / 60 % 60);
    *at++ = ':';
    at = put_two(at, second_of_day % 60);
    *at++ = 'Z';
    return at;
  }

 private:
  std::int64_t day_ = std::numeric_limits<std::int64_t>::min();
  char date_[11] = {};  // "YYYY-MM-DDT"
};

// Asks for the memory a map's value points to: a log day's list of keys, a session's task.
inline void ask_for(const std::vector<std::string>& keys) {
  const auto* at = reinterpret_cast<const char*>(keys.data());
  const std::size_t size = keys.size() * sizeof(std::string);
  for (std::size_t i = 0; i < size; i += 64) __builtin_prefetch(at + i);
}
inline void ask_for(const FocusSession& session) {
  if (session.task) __builtin_prefetch(session.task->data());
}
template <class Value>
void ask_for(const Value&) {}

// Walks a map some entries ahead of the writer, asking for their memory early: after a load
// the history's entries are cold, and the writer would wait on each in turn. The entries are
// asked for kSteps ahead, what their values point to half as far ahead, once the values
// themselves are there to read.
template <class It>
class Ahead {
 public:
  static constexpr int kSteps = 8;

  Ahead(It from, It to) : far_(from), near_(from), to_(to) {
    for (int i = 0; i < kSteps; ++i) step_far();
    for (int i = 0; i < kSteps / 2; ++i) step_near();
  }
  // The writer moves on by one entry.
  void next() {
    step_far();
    step_near();
  }

 private:
  void step_far() {
    if (far_ == to_) return;
    const auto* entry = reinterpret_cast<const char*>(&*far_);
    __builtin_prefetch(entry + 64);
    __builtin_prefetch(entry + 128);
    ++far_;
  }
  void step_near() {
    if (near_ == to_) return;
    ask_for(near_->second);
    ++near_;
  }

  It far_, near_, to_;
};

}  // namespace detail
}  // namespace orvane::features::history_export
