#include "store/records.hpp"

#include <algorithm>

#include "contracts/io.hpp"
#include "focus/focus.hpp"
#include "json/parse.hpp"
#include "json/writer.hpp"
#include "store/validation.hpp"

namespace orvane::store {

namespace {

template <class R>
std::expected<void, std::string> check(R& record) {
  if constexpr (std::is_same_v<R, contracts::FocusData>) {
    return focus::validate(record);
  } else {
    return validation::validate(record);
  }
}

bool holds_null(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && v->is_null();
}

// The keys of the focus file that its reader alone would take for absent.
std::expected<void, std::string> check_focus_keys(const json::Value& doc) {
  if (doc.kind() != json::Kind::Object || doc.find("state") == nullptr) {
    return std::unexpected("Missing required state");
  }
  if (holds_null(doc, "sessions") || holds_null(doc, "baseline")) {
    return std::unexpected("Optional focus fields cannot be null");
  }
  const json::Value* state = doc.find("state");
  if (state->kind() == json::Kind::Object && holds_null(*state, "task")) {
    return std::unexpected("Optional task cannot be null");
  }
  const json::Value* sessions = doc.find("sessions");
  if (sessions != nullptr && sessions->kind() == json::Kind::Object) {
    for (const auto& [key, session] : sessions->as_object()) {
      if (session.kind() == json::Kind::Object && holds_null(session, "task")) {
        return std::unexpected("Optional task cannot be null");
      }
    }
  }
  return {};
}

template <class R>
std::expected<FileRecord, std::string> decode_as(std::string_view bytes) {
  auto record = decode<R>(bytes);
  if (!record) return std::unexpected(std::move(record.error()));
  return FileRecord(std::move(*record));
}

}  // namespace

std::string daily_log_name(std::string_view log_id) {
  std::string name = "daily-log-";
  name += log_id;
  name += ".json";
  return name;
}

template <class R>
std::expected<R, std::string> decode(std::string_view bytes) {
  auto record = contracts::from_text<R>(bytes);
  if (!record) return record;
  if (auto ok = check(*record); !ok) return std::unexpected(std::move(ok.error()));
  return record;
}

template <class R>
std::string encode(const R& record) {
  return contracts::write_indented(record);
}

std::expected<FileRecord, std::string> check_file(std::string_view name,
                                                  std::string_view bytes) {
  if (name == kSleepFile) {
    auto doc = json::parse(bytes);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (doc->kind() != json::Kind::Object || doc->find("plan") == nullptr) {
      return std::unexpected("Missing required plan");
    }
    return decode_as<contracts::SleepData>(bytes);
  }
  if (name == kFocusFile) {
    auto doc = json::parse(bytes);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (auto keys = check_focus_keys(*doc); !keys) return std::unexpected(keys.error());
    return decode_as<contracts::FocusData>(bytes);
  }
  if (name == kSpacesFile) return decode_as<contracts::SpacesFile>(bytes);
  if (name == kSettingsFile) return decode_as<contracts::Settings>(bytes);
  if (name.starts_with("daily-log-")) return decode_as<contracts::DailyLogFile>(bytes);
  return std::unexpected("Unknown managed file");
}

std::expected<void, std::string> validate_file(std::string_view name, std::string_view bytes) {
  auto checked = check_file(name, bytes);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return {};
}

template <class R>
std::expected<std::optional<R>, std::string> decode_current(const FileBytes& loaded,
                                                            std::string_view name) {
  auto it = loaded.find(name);
  if (it == loaded.end()) return std::optional<R>();
  auto record = decode<R>(it->second);
  if (!record) return std::unexpected(std::move(record.error()));
  return std::optional<R>(std::move(*record));
}

namespace {

// One day's entry as encode writes it inside the log's object.
void append_day(std::string& out, const std::string& date, const std::vector<std::string>& keys) {
  json::append_escaped(out, date);
  if (keys.empty()) {
    out += ": []";
    return;
  }
  out += ": [";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    json::append_escaped(out, keys[i]);
  }
  out += "\n  ]";
}

using Day = contracts::DailyLog::value_type;

// Whether the days that differ from the earlier log, read back through the file's own check,
// give them unchanged; `bytes` is the whole log's written form.
bool reads_back(const contracts::DailyLog& log, const std::vector<const Day*>& changed,
                std::string_view bytes) {
  auto same_as_read = [](std::string_view text, const contracts::DailyLog& days) {
    auto read = decode<contracts::DailyLogFile>(text);
    return read && !read->is_list() && std::get<contracts::DailyLog>(read->form) == days;
  };
  if (changed.empty()) return true;
  if (changed.size() == log.size()) return same_as_read(bytes, log);
  contracts::DailyLog days;
  for (const Day* day : changed) days.emplace_hint(days.end(), *day);
  return same_as_read(encode(days), days);
}

// The date an entry of a log's written form is under: the text between its first quotes
// (dates hold nothing that is escaped).
std::string_view date_at(std::string_view bytes, const std::pair<std::size_t, std::size_t>& place) {
  const std::string_view entry = bytes.substr(place.first, place.second);
  const std::size_t close = entry.find('"', 1);
  if (entry.empty() || entry.front() != '"' || close == std::string_view::npos) return {};
  return entry.substr(1, close - 1);
}

// write_log for a log known to hold before's days under every date but `differs_on`: only
// those dates are looked at; every other entry is copied from before's written form in runs.
// None when the written form does not match `before` as it should.
std::optional<WrittenLog> write_changed(const contracts::DailyLog& log,
                                        const contracts::DailyLog& before,
                                        const WrittenLog& previous,
                                        const std::vector<std::string>& differs_on) {
  const LogPlaces& old = *previous.places;
  const std::string_view old_bytes = previous.bytes;
  std::vector<std::string_view> dates(differs_on.begin(), differs_on.end());
  std::ranges::sort(dates);
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());

  std::string out;
  out.reserve(old_bytes.size() + 256);
  auto places = std::make_shared<LogPlaces>();
  places->reserve(log.size());
  std::vector<const Day*> changed;
  std::vector<std::string> changed_dates;
  bool first = true;
  auto separator = [&] {
    out += first ? "\n  " : ",\n  ";
    first = false;
  };
  auto copy_run = [&](std::size_t from, std::size_t to) {  // old entries [from, to)
    if (from >= to) return;
    separator();
    const std::size_t begin = old[from].first;
    const std::size_t end = old[to - 1].first + old[to - 1].second;
    const std::size_t at = out.size();
    out.append(old_bytes.substr(begin, end - begin));
    for (std::size_t k = from; k < to; ++k) {
      places->emplace_back(at + old[k].first - begin, old[k].second);
    }
  };

  out += '{';
  std::size_t next = 0;  // the first old entry not yet written
  for (const std::string_view date : dates) {
    const auto now = log.find(date);
    const auto was = before.find(date);
    const bool has = now != log.end();
    const bool had = was != before.end();
    if (has == had && (!had || now->second == was->second)) continue;
    const auto at = std::partition_point(
        old.begin() + static_cast<std::ptrdiff_t>(next), old.end(),
        [&](const auto& place) { return date_at(old_bytes, place) < date; });
    const auto position = static_cast<std::size_t>(at - old.begin());
    if (had && (at == old.end() || date_at(old_bytes, *at) != date)) return std::nullopt;
    copy_run(next, position);
    next = position + (had ? 1 : 0);
    if (has) {
      separator();
      const std::size_t start = out.size();
      append_day(out, now->first, now->second);
      places->emplace_back(start, out.size() - start);
      changed.push_back(&*now);
    }
    changed_dates.emplace_back(date);
  }
  copy_run(next, old.size());
  out += first ? "}" : "\n}";
  if (places->size() != log.size()) return std::nullopt;

  const bool checked = reads_back(log, changed, out);
  const bool unchanged = changed_dates.empty();
  return WrittenLog{SharedBytes(std::move(out)), std::move(places), checked, unchanged,
                    std::move(changed_dates)};
}

}  // namespace

WrittenLog write_log(const contracts::DailyLog& log, const contracts::DailyLog* before,
                     const WrittenLog* previous, const std::vector<std::string>* differs_on) {
  if (before == nullptr || (previous != nullptr && (previous->places == nullptr ||
                                                    previous->places->size() != before->size()))) {
    previous = nullptr;
  }
  if (previous != nullptr && differs_on != nullptr) {
    if (auto written = write_changed(log, *before, *previous, *differs_on)) {
      return std::move(*written);
    }
  }
  std::string out;
  auto places = std::make_shared<LogPlaces>();
  places->reserve(log.size());
  if (previous != nullptr) out.reserve(previous->bytes.size() + 256);
  std::vector<const Day*> changed;  // the days judged below
  std::vector<std::string> dates;  // changed, added and removed

  // Days copied from the earlier bytes that follow each other there are copied as one run,
  // the separators between them included.
  const std::string_view old_bytes = previous != nullptr ? previous->bytes : SharedBytes();
  constexpr std::size_t kNoRun = std::string_view::npos;
  std::size_t run_begin = kNoRun;  // in the earlier bytes
  std::size_t run_end = 0;
  std::size_t run_at = 0;      // where the run starts in `out`
  std::size_t run_last = 0;    // the index in `before` of its last day
  auto flush = [&] {
    if (run_begin != kNoRun) out.append(old_bytes.substr(run_begin, run_end - run_begin));
    run_begin = kNoRun;
  };

  out += '{';
  auto was = before != nullptr ? before->begin() : log.end();
  const auto was_end = before != nullptr ? before->end() : log.end();
  std::size_t was_index = 0;
  bool first = true;
  for (const auto& day : log) {
    const auto& [date, keys] = day;
    for (; was != was_end && was->first < date; ++was, ++was_index) dates.push_back(was->first);
    const bool had_day = was != was_end && was->first == date;
    const bool same_day = had_day && was->second == keys;
    const std::size_t index = was_index;  // of this date in `before`, when it had it
    if (had_day) {
      ++was;
      ++was_index;
    }
    if (same_day && previous != nullptr) {
      const auto [offset, length] = (*previous->places)[index];
      if (run_begin != kNoRun && index == run_last + 1) {
        run_end = offset + length;
      } else {
        flush();
        out += first ? "\n  " : ",\n  ";
        run_begin = offset;
        run_end = offset + length;
        run_at = out.size();
      }
      run_last = index;
      places->emplace_back(run_at + (offset - run_begin), length);
    } else {
      flush();
      out += first ? "\n  " : ",\n  ";
      const std::size_t start = out.size();
      append_day(out, date, keys);
      places->emplace_back(start, out.size() - start);
    }
    if (!same_day) {
      changed.push_back(&day);
      dates.push_back(date);
    }
    first = false;
  }
  flush();
  for (; was != was_end; ++was) dates.push_back(was->first);
  out += log.empty() ? "}" : "\n}";

  const bool checked = reads_back(log, changed, out);
  const bool unchanged = before != nullptr && dates.empty();
  return WrittenLog{SharedBytes(std::move(out)), std::move(places), checked, unchanged,
                    std::move(dates)};
}

void union_log(contracts::DailyLog& target, const contracts::DailyLog& other,
               const std::vector<std::string>* only) {
  auto holds_all = [](const std::vector<std::string>& list, const std::vector<std::string>& keys) {
    return std::ranges::all_of(keys, [&](const std::string& key) {
      return std::ranges::find(list, key) != list.end();
    });
  };
  // Looked at through the const view first, so a log that already holds everything is not
  // copied; with `only` just those dates, else both maps walked in date order.
  std::vector<const contracts::DailyLog::value_type*> incomplete;
  const auto& current = std::as_const(target).view();
  if (only != nullptr) {
    for (const std::string& date : *only) {
      auto day = other.find(date);
      if (day == other.end()) continue;
      auto have = current.find(date);
      if (have == current.end() || !holds_all(have->second, day->second)) {
        incomplete.push_back(&*day);
      }
    }
  } else {
    auto have = current.begin();
    for (const auto& day : other) {
      while (have != current.end() && have->first < day.first) ++have;
      const bool held = have != current.end() && have->first == day.first &&
                        holds_all(have->second, day.second);
      if (!held) {
        incomplete.push_back(&day);
      }
    }
  }
  for (const auto* day : incomplete) {
    auto& list = target[day->first];
    for (const auto& key : day->second) {
      if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
    }
  }
}

#define ORVANE_STORE_RECORD(R)                                                              \
  template std::expected<R, std::string> decode<R>(std::string_view);                      \
  template std::expected<std::optional<R>, std::string> decode_current<R>(const FileBytes&, \
                                                                          std::string_view);
ORVANE_STORE_RECORD(contracts::SpacesFile)
ORVANE_STORE_RECORD(contracts::Preferences)
ORVANE_STORE_RECORD(contracts::DailyLogFile)
ORVANE_STORE_RECORD(contracts::Settings)
ORVANE_STORE_RECORD(contracts::FocusData)
ORVANE_STORE_RECORD(contracts::SleepData)
#undef ORVANE_STORE_RECORD

template std::string encode(const contracts::DailyLog&);
template std::string encode(const contracts::SpacesFile&);
template std::string encode(const contracts::Preferences&);
template std::string encode(const contracts::Settings&);
template std::string encode(const contracts::FocusData&);
template std::string encode(const contracts::SleepData&);

}  // namespace orvane::store
