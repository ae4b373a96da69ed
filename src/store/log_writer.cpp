#include "store/log_writer.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>

#include "json/writer.hpp"

namespace orvane::store {

// ---- The encoding ---------------------------------------------------------------------------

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

// ---- One mutation's logs --------------------------------------------------------------------

const contracts::DailyLog* LogWriter::read_log(std::string_view name) const {
  auto it = loaded_.find(name);
  if (it == loaded_.end()) return nullptr;
  const auto* file = std::get_if<contracts::DailyLogFile>(&*it->second);
  return file == nullptr ? nullptr : std::get_if<contracts::DailyLog>(&file->form);
}

void LogWriter::reuse(const std::string& name, contracts::DailyLog& log) {
  const contracts::DailyLog* read = read_log(name);
  const bool from_read = read != nullptr && &log.view() == &read->view();
  FileCache::SpareLog spare = cache_.spare_log(name);
  log.edit_into(std::move(spare.days), spare.differs_on ? &*spare.differs_on : nullptr);
  // Its days are then known to differ from the loaded record only under changed_keys().
  if (from_read && log.changed_keys() != nullptr) reused_ = name;
}

const std::vector<std::string>* LogWriter::reused_dates(std::string_view name,
                                                        const contracts::DailyLog& log) const {
  return reused_ == name ? log.changed_keys() : nullptr;
}

const std::vector<std::string>* LogWriter::changed_dates(std::string_view name,
                                                         const contracts::DailyLog& log,
                                                         const contracts::DailyLog& loaded) const {
  static const std::vector<std::string> kNoDates;
  if (&log.view() == &loaded.view()) return &kNoDates;
  return reused_dates(name, log);
}

std::optional<WrittenLog> LogWriter::written_before(const std::string& name) const {
  const FileCache::Checked* cached = cache_.find(name);
  if (cached == nullptr || cached->places == nullptr || loaded_.at(name) != cached->record) {
    return std::nullopt;
  }
  WrittenLog previous;
  previous.bytes = cached->bytes;
  previous.places = cached->places;
  return previous;
}

// Comparing with the loaded days is part of writing, so a changed log is walked once.
void LogWriter::write(WritePlan& plan, const std::string& name, const contracts::DailyLog& log,
                      const contracts::DailyLog* seen, bool must) const {
  // A log the operation left alone still shares its days with the load's.
  if (!must && seen != nullptr && &log.view() == &seen->view()) return;
  const contracts::DailyLog* was = read_log(name);  // none for the list form
  if (!must && was == nullptr && seen != nullptr && log == *seen) return;
  std::optional<WrittenLog> previous;
  if (was != nullptr) previous = written_before(name);
  WrittenLog written =
      write_log(log, was, previous ? &*previous : nullptr, reused_dates(name, log));
  if (!must && seen != nullptr && written.unchanged) return;
  plan.writes.insert_or_assign(name, written.bytes);
  if (!written.checked) return;
  CheckedWrite write{
      {written.bytes, std::make_shared<const FileRecord>(contracts::DailyLogFile{log}),
       std::move(written.places)},
      std::nullopt};
  if (was != nullptr) {
    write.change = FileCache::LogChange{loaded_.at(name).get(), std::move(written.dates)};
  }
  plan.checked.insert_or_assign(name, std::move(write));
}

}  // namespace orvane::store
