// The JSON document streamer: the document's text written without building the value of its
// large maps, those built side by side in ranges.

#include <cmath>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "contracts/io.hpp"
#include "features/export.hpp"
#include "features/export_internal.hpp"
#include "features/export_parts.hpp"
#include "features/export_text.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "text/expected.hpp"

namespace orvane::features::history_export {

using namespace detail;

namespace {

// ---- JSON ----
// The text json::write_indented gives the document's value, written without building that
// value for the large maps: the log, the ledger's days and sessions, the sleep log's times.
// Every other part is written from its record's JSON value, so a field added to one of those
// records appears by itself; a field added to a streamed record fails the test that compares
// the document with the generic writer's.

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

std::string escaped(std::string_view text) {
  std::string out;
  json::append_escaped(out, text);
  return out;
}

// The text before a member's value: a comma unless it is the first, a new line at `depth`,
// the key and ": ".
std::string member(std::string_view key, int depth, bool first) {
  return (first ? "" : ",") + std::string(line(depth)) + escaped(key) + ": ";
}

// A JSON string. Texts to escape are rare; they go the generic writer's way.
void put_string(Sink& out, std::string_view text) {
  char* at = out.room(text.size() + 2);
  if (copy_plain<JsonEscapes>(at + 1, text)) {
    at[0] = '"';
    at[text.size() + 1] = '"';
    out.advance(at + text.size() + 2);
  } else {
    out.append_by([&](std::string& whole) { json::append_escaped(whole, text); });
  }
}

// Writes an entry's fixed texts, strings and numbers through a pointer into room reserved for
// all of them, noting whether every string was plain. When one was not (rare), the caller
// writes the entry again, the generic way.
class Run {
 public:
  explicit Run(char* at) : at_(at) {}

  // The room a run of `bytes` needs: a block more, for the last fixed text copied whole.
  static std::size_t room(std::size_t bytes) { return bytes + BlockText::kBlock; }
  // The most a number takes.
  static constexpr std::size_t kNumber = 20;

  void block(const BlockText& text) { at_ = put_block(at_, text); }
  void string(std::string_view text) {
    *at_ = '"';
    plain_ = copy_plain<JsonEscapes>(at_ + 1, text) && plain_;
    at_ += text.size() + 1;
    *at_++ = '"';
  }
  template <class I>
  void number(I value) {
    at_ = std::to_chars(at_, at_ + kNumber, value).ptr;
  }
  bool plain() const { return plain_; }
  char* end() const { return at_; }

 private:
  char* at_;
  bool plain_ = true;
};

// A value's indented text, at `depth`.
void put_value(Sink& out, const json::Value& value, int depth) {
  const std::string text = json::write_indented(value);
  const std::string_view indent = line(depth).substr(1);
  std::size_t from = 0;
  // Line feeds inside texts are escaped, so each one here starts a line.
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    out.put(std::string_view(text).substr(from, at + 1 - from));
    out.put(indent);
  }
  out.put(std::string_view(text).substr(from));
}

// The members of a map at `depth` from `from` to `to`, the first of them opening the map when
// `opens`: each is its key, then `entry(out, value)` writes the rest from ": " on.
template <class It, class Entry>
void put_members(Sink& out, It from, It to, int depth, bool opens, const Entry& entry) {
  const BlockText first("{" + std::string(line(depth + 1)));
  const BlockText next("," + std::string(line(depth + 1)));
  const BlockText* before = opens ? &first : &next;
  Ahead<It> ahead(from, to);
  for (It it = from; it != to; ++it) {
    ahead.next();
    out.put(*before);
    before = &next;
    put_string(out, it->first);
    entry(out, it->second);
  }
}

// The end of a map at `depth` whose members were written: "{}" when it has none.
void close_map(Sink& out, bool empty, int depth) {
  if (empty) {
    out.put("{}");
  } else {
    out.put(line(depth));
    out.put('}');
  }
}

// ": " and an array of texts at `depth`.
class TextsAt {
 public:
  explicit TextsAt(int depth)
      : open_(": [" + std::string(line(depth + 1))),
        next_("," + std::string(line(depth + 1))),
        close_(std::string(line(depth)) + "]") {}

  void operator()(Sink& out, const std::vector<std::string>& texts) const {
    if (texts.empty()) {
      out.put(": []");
      return;
    }
    std::size_t bytes = open_.size() + close_.size();
    for (const std::string& text : texts) bytes += next_.size() + text.size() + 2;
    Run run(out.room(Run::room(bytes)));
    const BlockText* before = &open_;
    for (const std::string& text : texts) {
      run.block(*before);
      before = &next_;
      run.string(text);
    }
    run.block(close_);
    if (run.plain()) {
      out.advance(run.end());
    } else {
      put_escaped(out, texts);
    }
  }

 private:
  void put_escaped(Sink& out, const std::vector<std::string>& texts) const {
    const BlockText* before = &open_;
    for (const std::string& text : texts) {
      out.put(*before);
      before = &next_;
      put_string(out, text);
    }
    out.put(close_);
  }

  BlockText open_, next_, close_;
};

// ": " and a number.
void put_number(Sink& out, std::uint32_t value) {
  char* at = out.room(16);
  at[0] = ':';
  at[1] = ' ';
  out.advance(put_count(at + 2, value));
}

// The members of the streamed records in byte order, each record written at its depth.
//   FocusDay      count, minutes
//   FocusSession  creditedMinutes, date, end, minutes, task (when there is one), type
class DayAt {
 public:
  explicit DayAt(int depth)
      : count_(": {" + member("count", depth + 1, true)),
        minutes_(member("minutes", depth + 1, false)),
        close_(std::string(line(depth)) + "}") {}

  void operator()(Sink& out, const contracts::FocusDay& day) const {
    out.put(count_);
    out.decimal(day.count);
    out.put(minutes_);
    out.decimal(day.minutes);
    out.put(close_);
  }

 private:
  BlockText count_, minutes_, close_;
};

class SessionAt {
 public:
  explicit SessionAt(int depth)
      : credited_(": {" + member("creditedMinutes", depth + 1, true)),
        date_(member("date", depth + 1, false)),
        end_(member("end", depth + 1, false)),
        minutes_(member("minutes", depth + 1, false)),
        task_(member("task", depth + 1, false)),
        type_(member("type", depth + 1, false)),
        close_(std::string(line(depth)) + "}") {
    for (const BlockText* text : {&credited_, &date_, &end_, &minutes_, &task_, &type_, &close_}) {
      fixed_ += text->size();
    }
  }

  void operator()(Sink& out, const FocusSession& session) const {
    const std::string_view task = session.task ? std::string_view(*session.task) : "";
    Run run(out.room(Run::room(fixed_ + session.date.size() + session.type.size() + task.size() +
                               6 + 3 * Run::kNumber)));
    run.block(credited_);
    run.number(session.credited_minutes);
    run.block(date_);
    run.string(session.date);
    run.block(end_);
    run.number(session.end);
    run.block(minutes_);
    run.number(session.minutes);
    if (session.task) {
      run.block(task_);
      run.string(*session.task);
    }
    run.block(type_);
    run.string(session.type);
    run.block(close_);
    if (run.plain()) {
      out.advance(run.end());
    } else {
      put_escaped(out, session);
    }
  }

 private:
  void put_escaped(Sink& out, const FocusSession& session) const {
    out.put(credited_);
    out.decimal(session.credited_minutes);
    out.put(date_);
    put_string(out, session.date);
    out.put(end_);
    out.decimal(session.end);
    out.put(minutes_);
    out.decimal(session.minutes);
    if (session.task) {
      out.put(task_);
      put_string(out, *session.task);
    }
    out.put(type_);
    put_string(out, session.type);
    out.put(close_);
  }

  BlockText credited_, date_, end_, minutes_, task_, type_, close_;
  std::size_t fixed_ = 0;  // their sizes together
};


json::Value frame_of(contracts::FocusData focus) {
  focus.days.clear();
  if (focus.sessions) focus.sessions->clear();
  if (focus.baseline) focus.baseline->clear();
  return contracts::to_value(focus);
}
json::Value frame_of(contracts::SleepData sleep) {
  sleep.wakes.clear();
  sleep.beds.clear();
  return contracts::to_value(sleep);
}

}  // namespace

namespace detail {

std::expected<Frames, std::string> frames_of(const contracts::Snapshot& snapshot) {
  Frames frames{contracts::to_value(snapshot.settings), frame_of(snapshot.focus),
                frame_of(snapshot.sleep)};
  if (!all_finite(frames.settings) || !all_finite(frames.focus) || !all_finite(frames.sleep)) {
    return std::unexpected(
        std::string("Could not format the export: a number is infinite or not a number"));
  }
  return frames;
}

}  // namespace detail

namespace {

// A record at `depth` from its frame: each member from the frame but the large ones, which
// `large(key)` writes (answering whether the key was one of them).
template <class Large>
void put_record(Sink& out, const json::Value& frame, int depth, const Large& large) {
  out.put('{');
  bool first = true;
  for (const auto& [key, inner] : frame.as_object()) {
    out.put(member(key, depth + 1, first));
    first = false;
    if (!large(key)) put_value(out, inner, depth + 1);
  }
  out.put(line(depth));
  out.put('}');
}

// A large map at `depth`: the members of its ranges built side by side, the map closed after.
template <class Map, class Entry>
void put_large_map(Builds& builds, Parts& parts, const Map& map, int depth, const Entry& entry,
                   Cuts cuts_of, std::size_t per_range, std::size_t room_per_entry) {
  const auto ranges = ranges_of(map, cuts_of, per_range);
  if (ranges.size() > 1) builds.cut();
  const std::size_t room = (map.size() / ranges.size() + 1) * room_per_entry;
  for (const auto& range : ranges) {
    parts.add([&map, depth, entry, room, range] {
      Sink out(std::string(), room);
      put_members(out, range.first, range.second, depth, range.first == map.begin(), entry);
      return std::move(out).text();
    });
  }
  close_map(parts.text(), map.empty(), depth);
}

}  // namespace

namespace detail {

// The JSON document: app, dailyLog, exportVersion, exportedAt, focus, settings, sleep.
Planned plan_json(Builds& builds, const contracts::Snapshot& snapshot, const Frames& frames,
                  std::int64_t instant_ms) {
  const auto& focus = snapshot.focus;
  const auto& sleep = snapshot.sleep;
  Parts parts(builds);
  Sink& out = parts.text();
  out.put('{');
  out.put(member("app", 1, true));
  put_string(out, "Orvane");
  out.put(member("dailyLog", 1, false));
  put_large_map(builds, parts, snapshot.daily_log, 1, TextsAt(2), date_cuts, kDaysPerRange, 2048);
  out.put(member("exportVersion", 1, false));
  out.put('1');
  out.put(member("exportedAt", 1, false));
  put_string(out, utc_time(instant_ms));
  out.put(member("focus", 1, false));
  put_record(out, frames.focus, 1, [&](std::string_view key) {
    if (key == "days") {
      put_large_map(builds, parts, focus.days, 2, DayAt(3), date_cuts, kDaysPerRange, 96);
    } else if (key == "baseline" && focus.baseline) {
      put_large_map(builds, parts, *focus.baseline, 2, DayAt(3), date_cuts, kDaysPerRange, 96);
    } else if (key == "sessions" && focus.sessions) {
      put_large_map(builds, parts, *focus.sessions, 2, SessionAt(3), number_cuts, kSessionsPerRange,
                    256);
    } else {
      return false;
    }
    return true;
  });
  out.put(member("settings", 1, false));
  put_value(out, frames.settings, 1);
  out.put(member("sleep", 1, false));
  put_record(out, frames.sleep, 1, [&](std::string_view key) {
    if (key != "wakes" && key != "beds") return false;
    put_large_map(builds, parts, key == "wakes" ? sleep.wakes : sleep.beds, 2, &put_number,
                  date_cuts, kDaysPerRange, 32);
    return true;
  });
  out.put("\n}\n");
  return {"orvane-export.json", parts.take(), {}};
}

}  // namespace detail

// ---- JSON ----

std::expected<std::string, std::string> json_document(const contracts::Snapshot& snapshot,
                                                      std::int64_t instant_ms) {
  ORVANE_TRY(frames, frames_of(snapshot));
  Builds builds;
  Planned file = plan_json(builds, snapshot, *frames, instant_ms);
  builds.start();
  return joined(builds, file);
}

}  // namespace orvane::features::history_export
