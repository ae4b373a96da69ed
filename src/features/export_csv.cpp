// The CSV builders: focus sessions, focus days, habits and sleep.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/export.hpp"
#include "features/export_internal.hpp"
#include "features/export_parts.hpp"
#include "features/export_text.hpp"

namespace orvane::features::history_export {

using namespace detail;

namespace {

// The rows of focus-sessions.csv.
class SessionRows {
 public:
  explicit SessionRows(std::size_t count) : sink_(std::string(), count * 80) {}

  // A row through one reservation; one with a field to quote (rare) goes field by field.
  void put(std::int64_t start, const FocusSession& session) {
    const std::string_view task = session.task ? std::string_view(*session.task) : "";
    char* at = sink_.room(session.date.size() + session.type.size() + task.size() + 96);
    bool plain = copy_plain<CsvQuotes>(at, session.date);
    at += session.date.size();
    *at++ = ',';
    plain &= copy_plain<CsvQuotes>(at, session.type);
    at = put_times(at + session.type.size(), start, session);
    plain &= copy_plain<CsvQuotes>(at, task);
    at += task.size();
    *at++ = '\r';
    *at++ = '\n';
    if (plain) {
      sink_.advance(at);
    } else {
      put_quoted(start, session);
    }
  }

  std::string text() && { return std::move(sink_).text(); }

 private:
  // ",minutes,credited,start,end," at `at`.
  char* put_times(char* at, std::int64_t start, const FocusSession& session) {
    *at++ = ',';
    at = put_count(at, session.minutes);
    *at++ = ',';
    at = put_count(at, session.credited_minutes);
    *at++ = ',';
    at = start_text_.put(at, start);
    *at++ = ',';
    at = end_text_.put(at, session.end);
    *at++ = ',';
    return at;
  }

  void put_quoted(std::int64_t start, const FocusSession& session) {
    put_field(sink_, session.date);
    sink_.put(',');
    put_field(sink_, session.type);
    sink_.advance(put_times(sink_.room(96), start, session));
    if (session.task) put_field(sink_, *session.task);
    sink_.put("\r\n");
  }

  Sink sink_;
  UtcText start_text_, end_text_;
};

// The rows of the ledger in ascending order of start. The map iterates in byte order of its
// keys, which the stable sort keeps for equal starts.
std::string sorted_session_rows(const Ledger& ledger) {
  using Entry = std::pair<std::int64_t, const FocusSession*>;
  std::vector<Entry> sessions;
  sessions.reserve(ledger.size());
  for (const auto& [key, session] : ledger) sessions.emplace_back(session_start(key), &session);
  std::ranges::stable_sort(sessions, {}, &Entry::first);
  SessionRows rows(ledger.size());
  for (const auto& [start, session] : sessions) rows.put(start, *session);
  return std::move(rows).text();
}

// The rows of a range of the ledger as met, with the starts they span; none when a start
// comes before the one above it.
struct SessionRange {
  std::string rows;
  std::int64_t first = 0, last = 0;
  bool empty = true;
};

template <class It>
std::optional<SessionRange> rows_in_order(It from, It to, std::size_t count) {
  SessionRows rows(count);
  SessionRange range;
  Ahead<It> ahead(from, to);
  for (It it = from; it != to; ++it) {
    ahead.next();
    const std::int64_t start = session_start(it->first);
    if (!range.empty && start < range.last) return std::nullopt;
    if (range.empty) range.first = start;
    range.empty = false;
    range.last = start;
    rows.put(start, it->second);
  }
  range.rows = std::move(rows).text();
  return range;
}

// ---- Habits ----

// Four words of a text that, with its length, are the whole of a text of up to 32 bytes: its
// first and its last 16 bytes (overlapping in a shorter one). A text under 8 bytes is read
// in halves or byte by byte, the rest left zero. Positions are chosen without branches: the
// log's keys are of every length, in no order.
struct Words {
  std::uint64_t word[4] = {};

  explicit Words(std::string_view text) {
    const char* at = text.data();
    const std::size_t n = text.size();
    if (n >= 8) {
      word[0] = load8(at);
      word[1] = load8(at + std::min<std::size_t>(8, n - 8));
      word[2] = load8(at + (n >= 16 ? n - 16 : 0));
      word[3] = load8(at + n - 8);
    } else if (n >= 4) {
      word[0] = load4(at);
      word[1] = load4(at + n - 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        word[0] = word[0] << 8 | static_cast<unsigned char>(at[i]);
      }
    }
  }
  // For texts of the same length.
  bool operator==(const Words& other) const {
    return ((word[0] ^ other.word[0]) | (word[1] ^ other.word[1]) | (word[2] ^ other.word[2]) |
            (word[3] ^ other.word[3])) == 0;
  }
};

// The number of each distinct text the habit list and the log name: the task names first (a
// name listed twice has one number), then the other keys as they are met. The same few dozen
// names come back on every day of the log, so an open table of their words finds most of them
// without a loop or a call, where a general hash map costs more than the row it serves.
class Names {
 public:
  Names() : table_(64) {}

  std::size_t size() const { return count_; }

  // The text's number, a new one when it is new.
  std::size_t id(std::string_view text) {
    const Words words(text);
    const std::uint64_t hash = hash_of(words, text.size());
    // Most keys are a known name found in its first slot.
    const Slot& first = table_[hash & (table_.size() - 1)];
    if (first.id != kFree && first.text.size() == text.size() && first.words == words &&
        text.size() <= 32) {
      return first.id;
    }
    return find_or_add(text, words, hash);
  }

 private:
  static constexpr std::uint32_t kFree = UINT32_MAX;
  struct Slot {
    Words words{std::string_view()};
    std::string_view text;
    std::uint32_t id = kFree;
  };

  [[gnu::noinline]] std::size_t find_or_add(std::string_view text, const Words& words,
                                            std::uint64_t hash) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = table_[i];
      if (slot.id == kFree) {
        slot = {words, text, static_cast<std::uint32_t>(count_)};
        if (2 * ++count_ > table_.size()) rehash();
        return count_ - 1;
      }
      if (slot.text.size() == text.size() && slot.words == words &&
          (text.size() <= 32 ||
           std::memcmp(slot.text.data() + 16, text.data() + 16, text.size() - 32) == 0)) {
        return slot.id;
      }
    }
  }

  static std::uint64_t hash_of(const Words& words, std::size_t size) {
    const std::uint64_t h = words.word[0] * 0x9E37'79B9'7F4A'7C15 ^
                            words.word[3] * 0xC2B2'AE3D'27D4'EB4F ^ size * 0x1656'67B1'9E37'79F9;
    return h ^ h >> 29;
  }

  void rehash() {
    std::vector<Slot> old(2 * table_.size());
    std::swap(old, table_);
    const std::size_t mask = table_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id == kFree) continue;
      std::size_t i = hash_of(slot.words, slot.text.size()) & mask;
      while (table_[i].id != kFree) i = (i + 1) & mask;
      table_[i] = slot;
    }
  }

  std::vector<Slot> table_;
  std::size_t count_ = 0;
};

// The habit list's days: from its start through today or its earlier end.
struct ListDays {
  std::optional<time::Date> first;  // none when no day is listed
  time::Date last;

  ListDays(const contracts::Settings& settings, const time::Date& today) {
    const std::optional<time::Date> start = time::parse_date(settings.habits.start_date);
    const std::optional<time::Date> end = time::parse_date(settings.habits.end_date);
    last = end && *end < today ? *end : today;
    if (start && *start <= last) first = start;
  }
  bool lists(const time::Date& day) const { return first && *first <= day && day <= last; }
  std::size_t count() const {
    return first ? static_cast<std::size_t>(time::days_from_civil(last) -
                                            time::days_from_civil(*first) + 1)
                 : 0;
  }
};

// The rows of habits.csv for the dates whose text lies in [from, to) (an empty `to`: no end):
// the logged dates and the list's days merged in text order, which is their order (the days
// are written with four-digit years). A listed day has a row for every task; a logged date
// outside the list only for the tasks done; then come the other keys logged.
class HabitRows {
 public:
  HabitRows(const contracts::Settings& settings, const ListDays& days)
      : tasks_(settings.habits.tasks), days_(days), number_of_(tasks_.size()) {
    // Each task's number (a name listed twice shares one) and its row after the date, done and
    // not; then, as other keys are met, the row of each.
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
      number_of_[i] = names_.id(tasks_[i]);
      const std::string field = "," + csv_field(tasks_[i]);
      done_rows_.emplace_back(field + ",true\r\n");
      open_rows_.emplace_back(field + ",false\r\n");
      task_rows_ += open_rows_.back().size();
    }
    task_names_ = names_.size();
    met_.resize(task_names_);
  }

  std::string rows(const DailyLog& log, std::string_view from, std::string_view to) {
    const auto& map = log.view();
    auto logged = map.lower_bound(from);
    const auto logged_end = to.empty() ? map.end() : map.lower_bound(to);
    // The list's days within the range: the cuts are dates.
    std::optional<time::Date> day = days_.first;
    time::Date last = days_.last;
    if (const auto cut = time::parse_date(from); day && cut && *day < *cut) day = cut;
    if (const auto cut = time::parse_date(to); cut && !(last < *cut)) {
      last = time::add_days(*cut, -1);
    }
    if (day && last < *day) day.reset();

    // Room for a day of every task on every date, up to 64 MiB: growing a string of megabytes
    // copies it again and again.
    const std::size_t dates =
        (day ? time::days_from_civil(last) - time::days_from_civil(*day) + 1 : 0) +
        static_cast<std::size_t>(std::distance(logged, logged_end));
    sink_ = std::make_unique<Sink>(
        std::string(),
        std::min<std::size_t>((task_rows_ + 16 * tasks_.size() + 64) * dates, 64 << 20));

    const std::vector<std::string> none;
    std::string day_text = day ? time::format_date(*day) : std::string();
    Ahead<decltype(logged)> ahead(logged, logged_end);
    while (logged != logged_end || day) {
      if (day && (logged == logged_end || day_text <= logged->first)) {
        const bool same = logged != logged_end && day_text == logged->first;
        put_date(day_text, same ? logged->second : none, true);
        if (same) {
          ++logged;
          ahead.next();
        }
        if (*day < last) {
          day = time::add_days(*day, 1);
          day_text = time::format_date(*day);
        } else {
          day.reset();
        }
      } else {
        const std::optional<time::Date> logged_day = time::parse_date(logged->first);
        put_date(logged->first, logged->second, logged_day && days_.lists(*logged_day));
        ++logged;
        ahead.next();
      }
    }
    return sink_->take();
  }

 private:
  void put_date(std::string_view date, const std::vector<std::string>& done, bool listed) {
    // The date each number was last met on (dates counted from 1) tells the tasks done on the
    // date and a key repeated within it.
    ++date_count_;
    date_field_.assign(csv_field(date));
    others_.clear();
    std::size_t other_bytes = 0;
    for (const std::string& key : done) {
      const std::size_t number = names_.id(key);
      if (number == met_.size()) {
        met_.push_back(0);
        other_rows_.emplace_back("," + csv_field(key) + ",true\r\n");
      }
      if (met_[number] == date_count_) continue;
      met_[number] = date_count_;
      if (number >= task_names_) {
        others_.push_back(number);
        other_bytes += other_rows_[number - task_names_].size();
      }
    }
    // The date's rows written through one reservation.
    const std::size_t dates = (tasks_.size() + others_.size()) * date_field_.size();
    char* at = sink_->room(task_rows_ + other_bytes + dates + BlockText::kBlock);
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
      const bool is_done = met_[number_of_[i]] == date_count_;
      if (!listed && !is_done) continue;
      at = put_block(put_block(at, date_field_), is_done ? done_rows_[i] : open_rows_[i]);
    }
    for (std::size_t number : others_) {
      at = put_block(put_block(at, date_field_), other_rows_[number - task_names_]);
    }
    sink_->advance(at);
  }

  const std::vector<std::string>& tasks_;
  const ListDays& days_;
  Names names_;
  std::vector<std::size_t> number_of_;
  std::size_t task_names_ = 0;
  std::vector<BlockText> done_rows_, open_rows_, other_rows_;
  std::size_t task_rows_ = 0;  // the most a date's task rows take after their dates
  std::vector<std::size_t> met_;
  std::vector<std::size_t> others_;  // the date's other keys in the order met
  std::size_t date_count_ = 0;
  BlockText date_field_;
  std::unique_ptr<Sink> sink_;
};

}  // namespace

namespace detail {

constexpr std::string_view kSessionsHeader =
    "date,type,planned_minutes,credited_minutes,start_utc,end_utc,task\r\n";

// focus-sessions.csv: the ledger's ranges, each written as met, checked once all are built:
// when a start comes before the one above it (the ledger's own keys, of as many digits, come
// in order of start), the rows are sorted instead.
Planned plan_sessions(Builds& builds, const contracts::FocusData& focus) {
  Planned file{"focus-sessions.csv", {builds.add_text(std::string(kSessionsHeader))}, {}};
  if (!focus.sessions) return file;
  const Ledger& ledger = *focus.sessions;
  const auto ranges = ranges_of(ledger, number_cuts, kSessionsPerRange);
  if (ranges.size() > 1) builds.cut();
  // The starts each range spans; none for one out of order.
  auto spans = std::make_shared<std::vector<std::optional<SessionRange>>>(ranges.size());
  const std::size_t count = ledger.size() / ranges.size() + 1;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    file.parts.push_back(builds.add([range = ranges[i], spans, i, count] {
      std::optional<SessionRange> rows = rows_in_order(range.first, range.second, count);
      if (!rows) return std::string();
      std::string text = std::move(rows->rows);
      (*spans)[i] = std::move(rows);
      return text;
    }));
  }
  file.instead = [spans, &ledger]() -> std::optional<std::string> {
    const SessionRange* above = nullptr;
    bool in_order = true;
    for (const std::optional<SessionRange>& span : *spans) {
      in_order =
          in_order && span && (above == nullptr || span->empty || above->last <= span->first);
      if (span && !span->empty) above = &*span;
    }
    if (in_order) return std::nullopt;
    return std::string(kSessionsHeader) + sorted_session_rows(ledger);
  };
  return file;
}

constexpr std::string_view kHabitsHeader = "date,task,done\r\n";

// habits.csv in ranges of dates.
Planned plan_habits(Builds& builds, const contracts::Settings& settings, const DailyLog& log,
                    const time::Date& today) {
  const ListDays days(settings, today);
  std::vector<std::string> cuts;
  if (const std::size_t dates = days.count() + log.size(); dates >= 2 * kDaysPerRange) {
    // From the first date shown to the last, of the log and the list.
    std::string first = days.first ? time::format_date(*days.first) : std::string();
    std::string last = days.first ? time::format_date(days.last) : std::string();
    if (!log.empty()) {
      if (first.empty() || log.begin()->first < first) first = log.begin()->first;
      if (last < log.rbegin()->first) last = log.rbegin()->first;
    }
    cuts = date_cuts(first, last, dates / kDaysPerRange);
  }
  if (!cuts.empty()) builds.cut();
  Planned file{"habits.csv", {builds.add_text(std::string(kHabitsHeader))}, {}};
  std::string from;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    std::string to = i < cuts.size() ? cuts[i] : std::string();
    file.parts.push_back(builds.add([&settings, &log, today, from, to] {
      const ListDays days(settings, today);
      HabitRows rows(settings, days);
      return rows.rows(log, from, to);
    }));
    from = std::move(to);
  }
  return file;
}

}  // namespace detail

// ---- CSV ----

std::string csv_focus_sessions(const contracts::FocusData& focus) {
  Builds builds;
  Planned file = plan_sessions(builds, focus);
  builds.start();
  return joined(builds, file);
}

std::string csv_focus_days(const contracts::FocusData& focus) {
  Sink sink(std::string("date,blocks,minutes\r\n"), focus.days.size() * 24);
  for (const auto& [date, day] : focus.days) {
    put_field(sink, date);
    sink.put(',');
    sink.decimal(day.count);
    sink.put(',');
    sink.decimal(day.minutes);
    sink.put("\r\n");
  }
  return std::move(sink).text();
}

std::string csv_habits(const contracts::Settings& settings, const DailyLog& log,
                       const time::Date& today) {
  Builds builds;
  Planned file = plan_habits(builds, settings, log, today);
  builds.start();
  return joined(builds, file);
}

std::string csv_sleep(const contracts::SleepData& sleep) {
  Sink sink(std::string("date,wake,bed\r\n"), (sleep.wakes.size() + sleep.beds.size()) * 24);
  auto wake = sleep.wakes.begin();
  auto bed = sleep.beds.begin();
  while (wake != sleep.wakes.end() || bed != sleep.beds.end()) {
    const bool take_wake =
        wake != sleep.wakes.end() && (bed == sleep.beds.end() || wake->first <= bed->first);
    const bool take_bed =
        bed != sleep.beds.end() && (wake == sleep.wakes.end() || bed->first <= wake->first);
    put_field(sink, take_wake ? wake->first : bed->first);
    sink.put(',');
    if (take_wake) put_clock(sink, (wake++)->second);
    sink.put(',');
    if (take_bed) put_clock(sink, (bed++)->second);
    sink.put("\r\n");
  }
  return std::move(sink).text();
}

}  // namespace orvane::features::history_export
