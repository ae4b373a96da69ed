#include "features/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "contracts/io.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "store/files.hpp"
#include "text/expected.hpp"

namespace orvane::features::history_export {

namespace {

using contracts::DailyLog;

// ---- CSV text ----
// Appended in place: the set of five years is a few megabytes.

bool needs_quotes(std::string_view text) {
  return std::ranges::any_of(text,
                             [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
}

void append_field(std::string& out, std::string_view text) {
  if (!needs_quotes(text)) {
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

template <class I>
void append_decimal(std::string& out, I value) {
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Text written through a pointer into a string grown ahead: the exports are megabytes of
// short pieces, and std::string's append per piece costs more than the copying.
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out) { sync(); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { finish(); }

  // Room for `n` more bytes at at().
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) grow(n);
    return at_;
  }
  char* at() const { return at_; }
  void advance(char* to) { at_ = to; }

  void put(char c) {
    room(1);
    *at_++ = c;
  }
  void put(std::string_view text) {
    room(text.size());
    put_unchecked(text);
  }
  void put_unchecked(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  template <class I>
  void decimal(I value) {
    room(24);
    at_ = std::to_chars(at_, at_ + 24, value).ptr;
  }
  // The string holding exactly what was written, to append to in place; sync() after.
  std::string& finish() {
    out_.resize(static_cast<std::size_t>(at_ - out_.data()));
    end_ = at_ = out_.data() + out_.size();
    return out_;
  }
  void sync() { end_ = at_ = out_.data() + out_.size(); }

 private:
  void grow(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(at_ - out_.data());
    std::size_t size = std::max(used + n, out_.capacity());
    if (size > out_.capacity()) size = std::max(size, 2 * out_.capacity());
    // The bytes past `used` are written before they are read.
    out_.resize_and_overwrite(size, [](char*, std::size_t all) { return all; });
    at_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

bool csv_plain(std::string_view text) {
  for (char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return false;
  }
  return true;
}

void put_field(Sink& out, std::string_view text) {
  if (csv_plain(text)) {
    out.put(text);
    return;
  }
  out.put('"');
  for (char c : text) {
    if (c == '"') out.put('"');
    out.put(c);
  }
  out.put('"');
}

// Two digits at `at`; answers the position after them.
char* put_two(char* at, unsigned value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
  return at + 2;
}

// "HH:MM" of a minute of the day, wrapped into one day.
void append_clock(std::string& out, std::uint32_t minutes) {
  const unsigned wrapped = minutes % 1440;
  char text[5];
  put_two(put_two(text, wrapped / 60) + 1, wrapped % 60);
  text[2] = ':';
  out.append(text, sizeof text);
}

// The instants of the first and the last millisecond of the years 0000 to 9999.
const std::int64_t kFirstMs = time::days_from_civil({0, 1, 1}) * time::kDayMs;
const std::int64_t kLastMs = time::days_from_civil({10000, 1, 1}) * time::kDayMs - 1;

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

char* put_utc(char* at, std::int64_t instant_ms) {
  UtcText text;
  return text.put(at, instant_ms);
}

// ---- JSON ----
// The text json::write_indented gives the document's value, written without building that
// value for the large maps: the log, the ledger's days and sessions. Every other part is
// written from its record's JSON value, so a field added to a record appears by itself.

// Where a number the writer cannot write hides, if anywhere.
bool all_finite(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Double: return std::isfinite(value.as_double());
    case json::Kind::Array:
      return std::ranges::all_of(value.as_array(), [](const auto& v) { return all_finite(v); });
    case json::Kind::Object:
      return std::ranges::all_of(value.as_object(),
                                 [](const auto& m) { return all_finite(m.second); });
    default: return true;
  }
}

// The document is only a few levels deep (five at most); each level's line start is cut from
// one text.
constexpr std::string_view kLines =
    "\n"
    "                                        ";

std::string_view line(int depth) {
  return kLines.substr(0, 1 + 2 * static_cast<std::size_t>(depth));
}

// The text before a member's value: a comma unless it is the first, a new line at `depth`,
// the key and ": ".
std::string member(std::string_view key, int depth, bool first) {
  std::string text = first ? "" : ",";
  text += line(depth);
  json::append_escaped(text, key);
  text += ": ";
  return text;
}

// A value's indented text, at `depth`.
void append_value(std::string& out, const json::Value& value, int depth) {
  const std::string text = json::write_indented(value);
  const std::string_view indent = line(depth).substr(1);
  std::size_t from = 0;
  // Line feeds inside texts are escaped, so each one here starts a line.
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    out.append(text, from, at + 1 - from);
    out += indent;
  }
  out.append(text, from);
}

// An object of the map's entries at `depth`, each value written by `entry(out, value)`.
template <class Map, class Entry>
void append_map(std::string& out, const Map& map, int depth, const Entry& entry) {
  if (map.empty()) {
    out += "{}";
    return;
  }
  const std::string next = "," + std::string(line(depth + 1));
  out += '{';
  out += line(depth + 1);
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += next;
    first = false;
    json::append_escaped(out, key);
    out += ": ";
    entry(out, value);
  }
  out += line(depth);
  out += '}';
}

// An array of texts at `depth`.
class TextsAt {
 public:
  explicit TextsAt(int depth)
      : open_("[" + std::string(line(depth + 1))),
        next_("," + std::string(line(depth + 1))),
        close_(std::string(line(depth)) + "]") {}

  void operator()(std::string& out, const std::vector<std::string>& texts) const {
    if (texts.empty()) {
      out += "[]";
      return;
    }
    out += open_;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out += next_;
      json::append_escaped(out, texts[i]);
    }
    out += close_;
  }

 private:
  std::string open_, next_, close_;
};

// A record at `depth`, from its value.
class RecordAt {
 public:
  explicit RecordAt(int depth) : depth_(depth) {}

  template <class R>
  void operator()(std::string& out, const R& record) const {
    append_value(out, contracts::to_value(record), depth_);
  }

 private:
  int depth_;
};

// A ledger session at `depth`, its members in byte order: the tens of thousands of them are
// the bulk of the document. The golden document holds every member.
class SessionAt {
 public:
  explicit SessionAt(int depth)
      : credited_("{" + member("creditedMinutes", depth + 1, true)),
        date_(member("date", depth + 1, false)),
        end_(member("end", depth + 1, false)),
        minutes_(member("minutes", depth + 1, false)),
        task_(member("task", depth + 1, false)),
        type_(member("type", depth + 1, false)),
        close_(std::string(line(depth)) + "}") {}

  void operator()(std::string& out, const contracts::FocusSession& session) const {
    out += credited_;
    integer(out, session.credited_minutes);
    out += date_;
    json::append_escaped(out, session.date);
    out += end_;
    integer(out, session.end);
    out += minutes_;
    integer(out, session.minutes);
    if (session.task) {
      out += task_;
      json::append_escaped(out, *session.task);
    }
    out += type_;
    json::append_escaped(out, session.type);
    out += close_;
  }

 private:
  template <class I>
  static void integer(std::string& out, I value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }

  std::string credited_, date_, end_, minutes_, task_, type_, close_;
};

// The focus ledger at `depth`: its members in byte order from the value of the ledger without
// its maps, the maps streamed in their place. False when a number cannot be written.
bool append_focus(std::string& out, const contracts::FocusData& focus, int depth) {
  contracts::FocusData frame = focus;
  frame.days.clear();
  if (frame.sessions) frame.sessions->clear();
  if (frame.baseline) frame.baseline->clear();
  const json::Value value = contracts::to_value(frame);
  if (!all_finite(value)) return false;
  const RecordAt day(depth + 2);
  out += '{';
  bool first = true;
  for (const auto& [key, inner] : value.as_object()) {
    out += member(key, depth + 1, first);
    first = false;
    if (key == "days") {
      append_map(out, focus.days, depth + 1, day);
    } else if (key == "sessions" && focus.sessions) {
      append_map(out, *focus.sessions, depth + 1, SessionAt(depth + 2));
    } else if (key == "baseline" && focus.baseline) {
      append_map(out, *focus.baseline, depth + 1, day);
    } else {
      append_value(out, inner, depth + 1);
    }
  }
  out += line(depth);
  out += '}';
  return true;
}

// ---- Files ----

// Creates the file new (never through a link, never over an entry) and writes all of it.
// `created` tells whether the file now exists because of this call.
std::expected<void, store::Errno> write_new(store::FileSystem& fs, const std::string& path,
                                            std::string_view bytes, bool& created) {
  created = false;
  auto fd = fs.open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666);
  if (!fd) return std::unexpected(fd.error());
  created = true;
  while (!bytes.empty()) {
    auto written = fs.write(*fd, bytes.data(), bytes.size());
    if (!written && written.error() == EINTR) continue;
    // A write that moves nothing would repeat for ever.
    const store::Errno error = !written ? written.error() : *written == 0 ? EIO : 0;
    if (error != 0) {
      (void)fs.close(*fd);
      return std::unexpected(error);
    }
    bytes.remove_prefix(std::min(*written, bytes.size()));
  }
  // A failed close can be the first word of a failed write (NFS, quotas): the file is not whole.
  return fs.close(*fd);
}

std::string shown_path(std::string_view path) { return store::lossy_utf8(path); }

// FOLDER/NAME, without a doubled slash.
std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

// ---- CSV ----

std::string csv_field(std::string_view text) {
  std::string out;
  append_field(out, text);
  return out;
}

std::string csv_row(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    append_field(out, fields[i]);
  }
  out += "\r\n";
  return out;
}

std::string utc_time(std::int64_t instant_ms) {
  char text[24];
  return std::string(text, put_utc(text, instant_ms));
}

std::int64_t session_start(std::string_view key) noexcept {
  bool negative = false;
  if (!key.empty() && (key.front() == '+' || key.front() == '-')) {
    negative = key.front() == '-';
    key.remove_prefix(1);
  }
  if (key.empty()) return 0;
  // The magnitude, up to 2^63 for the most negative value.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return 0;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

std::string csv_focus_sessions(const contracts::FocusData& focus) {
  std::string out = "date,type,planned_minutes,credited_minutes,start_utc,end_utc,task\r\n";
  if (!focus.sessions) return out;
  using Entry = std::pair<std::int64_t, const contracts::FocusSession*>;
  std::vector<Entry> sessions;
  sessions.reserve(focus.sessions->size());
  // The map iterates in byte order of its keys, which the stable sort keeps for equal starts.
  for (const auto& [key, session] : *focus.sessions) {
    sessions.emplace_back(session_start(key), &session);
  }
  std::ranges::stable_sort(sessions, {}, &Entry::first);
  out.reserve(out.size() + sessions.size() * 80);
  Sink sink(out);
  UtcText start_text, end_text;
  for (const auto& [start, session] : sessions) {
    put_field(sink, session->date);
    sink.put(',');
    put_field(sink, session->type);
    char* at = sink.room(96);
    *at++ = ',';
    at = std::to_chars(at, at + 10, session->minutes).ptr;
    *at++ = ',';
    at = std::to_chars(at, at + 10, session->credited_minutes).ptr;
    *at++ = ',';
    at = start_text.put(at, start);
    *at++ = ',';
    at = end_text.put(at, session->end);
    *at++ = ',';
    sink.advance(at);
    if (session->task) put_field(sink, *session->task);
    sink.put("\r\n");
  }
  sink.finish();
  return out;
}

std::string csv_focus_days(const contracts::FocusData& focus) {
  std::string out = "date,blocks,minutes\r\n";
  for (const auto& [date, day] : focus.days) {
    append_field(out, date);
    out += ',';
    append_decimal(out, day.count);
    out += ',';
    append_decimal(out, day.minutes);
    out += "\r\n";
  }
  return out;
}

std::string csv_habits(const contracts::Settings& settings, const DailyLog& log,
                       const time::Date& today) {
  std::string out = "date,task,done\r\n";
  const auto& tasks = settings.habits.tasks;
  const std::optional<time::Date> start = time::parse_date(settings.habits.start_date);
  const std::optional<time::Date> end = time::parse_date(settings.habits.end_date);
  const time::Date last = end && *end < today ? *end : today;

  // Each task's row after the date, done and not, and the slot of its name (a name listed
  // twice shares one).
  std::vector<std::string> done_rows, open_rows;
  std::vector<std::size_t> slot_of(tasks.size());
  std::unordered_map<std::string_view, std::size_t> slots;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const std::string field = "," + csv_field(tasks[i]);
    done_rows.push_back(field + ",true\r\n");
    open_rows.push_back(field + ",false\r\n");
    slot_of[i] = slots.try_emplace(tasks[i], slots.size()).first->second;
  }
  // Room for a day of every task on every date, up to 64 MiB: growing a string of megabytes
  // copies it again and again.
  std::size_t room = 64;
  for (const std::string& row : open_rows) room += row.size() + 12;
  const std::size_t days_listed = start && *start <= last
                                      ? static_cast<std::size_t>(time::days_from_civil(last) -
                                                                 time::days_from_civil(*start) + 1)
                                      : 0;
  out.reserve(std::min<std::size_t>(room * (days_listed + log.size()), 64 << 20));
  std::vector<char> done_slots(slots.size());
  std::vector<std::string_view> extras;  // keys other than tasks already written for the date
  std::string date_field;

  // The task names' slots by a small open-addressed table: one probe or two a key, where a
  // general hash map costs more than the row it serves.
  std::size_t mask = 15;
  while (mask + 1 < 2 * slots.size() + 2) mask = mask * 2 + 1;
  std::vector<std::pair<std::string_view, std::size_t>> table(mask + 1,
                                                              {std::string_view(), SIZE_MAX});
  // The length and the first and last eight bytes: names differ early or late.
  const auto hash = [](std::string_view text) {
    std::uint64_t head = 0, tail = 0;
    std::memcpy(&head, text.data(), std::min<std::size_t>(text.size(), 8));
    if (text.size() > 8) std::memcpy(&tail, text.data() + text.size() - 8, 8);
    const std::uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^
                            (text.size() * 0x165667B19E3779F9ull);
    return static_cast<std::size_t>(h ^ (h >> 32));
  };
  for (const auto& [name, slot] : slots) {
    std::size_t i = hash(name) & mask;
    while (table[i].second != SIZE_MAX) i = (i + 1) & mask;
    table[i] = {name, slot};
  }
  const auto slot_of_key = [&](std::string_view key) {
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      if (table[i].second == SIZE_MAX || table[i].first == key) return table[i].second;
    }
  };
  std::size_t longest_row = 0;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    longest_row = std::max({longest_row, done_rows[i].size(), open_rows[i].size()});
  }
  Sink sink(out);

  const auto write_date = [&](std::string_view date, const std::vector<std::string>* done,
                              bool in_range) {
    date_field.clear();
    append_field(date_field, date);
    std::ranges::fill(done_slots, 0);
    extras.clear();
    if (done != nullptr) {
      for (const std::string& key : *done) {
        if (const std::size_t slot = slot_of_key(key); slot != SIZE_MAX) {
          done_slots[slot] = 1;
        } else if (std::ranges::find(extras, key) == extras.end()) {
          extras.push_back(key);
        }
      }
    }
    const std::size_t row_room = date_field.size() + longest_row;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      const bool is_done = done_slots[slot_of[i]] != 0;
      if (!in_range && !is_done) continue;
      sink.room(row_room);
      sink.put_unchecked(date_field);
      sink.put_unchecked(is_done ? done_rows[i] : open_rows[i]);
    }
    for (std::string_view key : extras) {
      sink.put(date_field);
      sink.put(',');
      put_field(sink, key);
      sink.put(",true\r\n");
    }
  };
  const auto logged_in_range = [&](std::string_view date) {
    if (!start) return false;
    const std::optional<time::Date> day = time::parse_date(date);
    return day && *start <= *day && *day <= last;
  };

  // The logged dates and the list's days, merged in text order (the days are written with
  // four-digit years, so text order is their order).
  auto logged = log.begin();
  std::optional<time::Date> day = start && *start <= last ? start : std::nullopt;
  std::string day_text = day ? time::format_date(*day) : std::string();
  while (logged != log.end() || day) {
    if (day && (logged == log.end() || day_text <= logged->first)) {
      const bool same = logged != log.end() && day_text == logged->first;
      write_date(day_text, same ? &logged->second : nullptr, true);
      if (same) ++logged;
      if (*day < last) {
        day = time::add_days(*day, 1);
        day_text = time::format_date(*day);
      } else {
        day.reset();
      }
    } else {
      write_date(logged->first, &logged->second, logged_in_range(logged->first));
      ++logged;
    }
  }
  sink.finish();
  return out;
}

std::string csv_sleep(const contracts::SleepData& sleep) {
  std::string out = "date,wake,bed\r\n";
  auto wake = sleep.wakes.begin();
  auto bed = sleep.beds.begin();
  while (wake != sleep.wakes.end() || bed != sleep.beds.end()) {
    const bool take_wake =
        wake != sleep.wakes.end() && (bed == sleep.beds.end() || wake->first <= bed->first);
    const bool take_bed =
        bed != sleep.beds.end() && (wake == sleep.wakes.end() || bed->first <= wake->first);
    append_field(out, take_wake ? wake->first : bed->first);
    out += ',';
    if (take_wake) append_clock(out, (wake++)->second);
    out += ',';
    if (take_bed) append_clock(out, (bed++)->second);
    out += "\r\n";
  }
  return out;
}

// ---- JSON ----

std::expected<std::string, std::string> json_document(const contracts::Snapshot& snapshot,
                                                      std::int64_t instant_ms) {
  const auto unformattable = [] {
    return std::unexpected(
        std::string("Could not format the export: a number is infinite or not a number"));
  };
  const json::Value settings = contracts::to_value(snapshot.settings);
  const json::Value sleep = contracts::to_value(snapshot.sleep);
  if (!all_finite(settings) || !all_finite(sleep)) return unformattable();

  std::string text;
  // Room for the large maps up front: growing a string of megabytes copies it again and again.
  std::size_t room = 4096 + 96 * snapshot.focus.days.size();
  for (const auto& [date, keys] : snapshot.daily_log) {
    room += 32;
    for (const std::string& key : keys) room += key.size() + 10;
  }
  if (snapshot.focus.sessions) room += 220 * snapshot.focus.sessions->size();
  text.reserve(room);
  text += '{';
  text += member("app", 1, true);
  json::append_escaped(text, "Orvane");
  text += member("dailyLog", 1, false);
  append_map(text, snapshot.daily_log, 1, TextsAt(2));
  text += member("exportVersion", 1, false);
  text += '1';
  text += member("exportedAt", 1, false);
  json::append_escaped(text, utc_time(instant_ms));
  text += member("focus", 1, false);
  if (!append_focus(text, snapshot.focus, 1)) return unformattable();
  text += member("settings", 1, false);
  append_value(text, settings, 1);
  text += member("sleep", 1, false);
  append_value(text, sleep, 1);
  text += "\n}\n";
  return text;
}

std::expected<std::vector<File>, std::string> files(const contracts::Snapshot& snapshot,
                                                    Format format, const time::Date& today,
                                                    std::int64_t instant_ms) {
  std::vector<File> out;
  if (format == Format::json) {
    ORVANE_TRY(document, json_document(snapshot, instant_ms));
    out.push_back({"orvane-export.json", std::move(*document)});
    return out;
  }
  out.push_back({"focus-sessions.csv", csv_focus_sessions(snapshot.focus)});
  out.push_back({"focus-days.csv", csv_focus_days(snapshot.focus)});
  out.push_back({"habits.csv", csv_habits(snapshot.settings, snapshot.daily_log, today)});
  out.push_back({"sleep.csv", csv_sleep(snapshot.sleep)});
  return out;
}

// ---- The folder ----

std::optional<std::string> download_setting(std::string_view user_dirs, std::string_view home) {
  constexpr std::string_view kName = "XDG_DOWNLOAD_DIR";
  constexpr std::string_view kHome = "$HOME/";
  std::optional<std::string> found;
  while (!user_dirs.empty()) {
    const std::size_t line_end = user_dirs.find('\n');
    std::string_view line = user_dirs.substr(0, line_end);
    user_dirs.remove_prefix(line_end == std::string_view::npos ? user_dirs.size() : line_end + 1);

    const auto skip_blanks = [&] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with(kName)) continue;
    line.remove_prefix(kName.size());
    skip_blanks();
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);

    std::string value;
    if (line.starts_with(kHome)) {
      value = home;
      line.remove_prefix(kHome.size() - 1);  // the rest keeps its leading slash
      if (value == "/") value.clear();
    } else if (!line.starts_with('/')) {
      continue;
    }
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    if (!closed) continue;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (value.empty()) value = "/";
    found = std::move(value);
  }
  return found;
}

std::string user_dirs_path(const EnvLookup& env, std::string_view home) {
  std::string config;
  if (auto value = env("XDG_CONFIG_HOME"); value && value->starts_with('/')) {
    config = *value;
  } else {
    config = join_path(home, ".config");
  }
  return join_path(config, "user-dirs.dirs");
}

std::optional<std::string> read_user_dirs(store::FileSystem& fs, const std::string& path) {
  // Without blocking: a FIFO put in its place must not hold the export.
  auto fd = fs.open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (!fd) return std::nullopt;
  std::optional<std::string> text;
  if (auto status = fs.fstat(*fd); status && S_ISREG(status->st_mode) && status->st_size >= 0 &&
                                   static_cast<std::size_t>(status->st_size) <= kMaxUserDirsBytes) {
    // One byte more than allowed tells a file that grew since.
    std::string bytes(kMaxUserDirsBytes + 1, '\0');
    std::size_t got = 0;
    bool failed = false;
    while (got < bytes.size()) {
      auto count = fs.read(*fd, bytes.data() + got, bytes.size() - got);
      if (!count && count.error() == EINTR) continue;
      if (!count) {
        failed = true;
        break;
      }
      if (*count == 0) break;
      got += *count;
    }
    if (!failed && got <= kMaxUserDirsBytes) {
      bytes.resize(got);
      text = std::move(bytes);
    }
  }
  (void)fs.close(*fd);
  return text;
}

bool is_directory(store::FileSystem& fs, const std::string& path) {
  // O_PATH needs no permission on the folder itself.
  auto fd = fs.open(path, O_PATH | O_DIRECTORY, 0);
  if (!fd) return false;
  (void)fs.close(*fd);
  return true;
}

std::string export_base(store::FileSystem& fs, const EnvLookup& env, const std::string& home) {
  std::optional<std::string> downloads;
  if (auto text = read_user_dirs(fs, user_dirs_path(env, home))) {
    downloads = download_setting(*text, home);
  }
  const std::string folder = downloads.value_or(join_path(home, "Downloads"));
  return is_directory(fs, folder) ? folder : home;
}

std::expected<std::string, std::string> export_to(store::FileSystem& fs, const std::string& base,
                                                  const contracts::Snapshot& snapshot,
                                                  Format format, const time::Date& today,
                                                  std::int64_t instant_ms) {
  ORVANE_TRY(built, files(snapshot, format, today, instant_ms));

  const std::string stem = join_path(base, std::string(kFolderPrefix) + time::format_date(today));
  std::string folder;
  // Creating a folder is atomic: the loser of a race moves on to the next number.
  for (int n = 1; n <= kLastNumber && folder.empty(); ++n) {
    std::string path = n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
    auto made = fs.mkdir(path, 0777);
    if (made) {
      folder = std::move(path);
    } else if (made.error() != EEXIST) {
      return std::unexpected("Could not create " + shown_path(path) + ": " +
                             store::system_text(made.error()));
    }
  }
  if (folder.empty()) return std::unexpected(std::string(kTooManyExports));

  std::vector<std::string> made;
  for (const File& file : *built) {
    const std::string path = join_path(folder, file.name);
    bool created = false;
    auto written = write_new(fs, path, file.bytes, created);
    if (created) made.push_back(path);
    if (!written) {
      // Only what this export made goes; whatever else appeared in the folder keeps it.
      for (const std::string& own : made) (void)fs.unlink(own);
      (void)fs.rmdir(folder);
      return std::unexpected("Could not write " + shown_path(path) + ": " +
                             store::system_text(written.error()));
    }
  }
  return folder;
}

std::expected<std::string, std::string> run(const contracts::Snapshot& snapshot, Format format,
                                            store::FileSystem& fs, store::Clock& clock,
                                            const EnvLookup& env, const Reveal& reveal) {
  if (std::ranges::any_of(snapshot.issues, contracts::is_data_issue)) {
    return std::unexpected(std::string(kDataIssues));
  }
  ORVANE_TRY(home, home_folder(env, fs));
  const std::int64_t instant = clock.now_ms();
  ORVANE_TRY(local, time::local_time(instant));
  const std::string base = export_base(fs, env, *home);
  ORVANE_TRY(folder, export_to(fs, base, snapshot, format, local->date, instant));
  if (reveal) reveal(*folder);
  return shown_path(*folder);
}

}  // namespace orvane::features::history_export
