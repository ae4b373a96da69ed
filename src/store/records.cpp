#include "store/records.hpp"

#include <algorithm>
#include <cstdint>
#include <set>

#include "contracts/io.hpp"
#include "contracts/schema.hpp"
#include "focus/focus.hpp"
#include "json/codec.hpp"
#include "json/parse.hpp"
#include "text/expected.hpp"
#include "validation/validation.hpp"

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

// The text source as the record readers pull from it, noting on the way what the checks
// above look at in a parsed tree: whether the document is an object, which of its keys are
// there and which watched members are null. A record read that succeeds has read every byte,
// refused repeated keys in records and met each map entry in order (the last of a repeated
// key is the one kept), so these notes answer as the tree would, without building it.
class NotingSource {
 public:
  static constexpr bool kFromText = true;

  explicit NotingSource(std::string_view text) : src_(text) {}

  json::Token peek() { return src_.peek(); }
  bool read_null() {
    note_null();
    return src_.read_null();
  }
  bool read_bool(bool& out) { return src_.read_bool(out); }
  bool read_number(json::Number& out) { return src_.read_number(out); }
  bool read_string(std::string_view& out) { return src_.read_string(out); }

  bool begin_array() {
    frames_.push_back({Role::Other, Member::Other});
    return src_.begin_array();
  }
  bool next_element(bool& more) {
    if (!src_.next_element(more)) return false;
    if (!more) frames_.pop_back();
    return true;
  }
  bool begin_object() {
    frames_.push_back({child_role(), Member::Other});
    if (frames_.size() == 1) root_object = true;
    return src_.begin_object();
  }
  bool next_key(bool& more, std::string_view& key) {
    if (!src_.next_key(more, key)) return false;
    if (!more) {
      frames_.pop_back();
    } else {
      note_key(key);
    }
    return true;
  }
  bool colon() { return src_.colon(); }
  bool skip() { return src_.skip(); }
  bool finish() { return src_.finish(); }
  bool fail(std::string message) { return src_.fail(std::move(message)); }
  bool fail_at_next(std::string message) { return src_.fail_at_next(std::move(message)); }

  bool root_object = false;
  bool has_state = false;
  bool has_plan = false;
  bool null_sessions_or_baseline = false;
  bool null_state_task = false;
  // Sessions whose last entry is an object with a null task.
  std::set<std::string, std::less<>> null_session_tasks;

 private:
  // What an object is, by where it opens.
  enum class Role : std::uint8_t { Root, State, Sessions, Session, Other };
  // The member whose value is being read.
  enum class Member : std::uint8_t { State, Sessions, Baseline, Task, Other };
  struct Frame {
    Role role;
    Member member;
  };

  Role child_role() const {
    if (frames_.empty()) return Role::Root;
    const Frame& top = frames_.back();
    if (top.role == Role::Root && top.member == Member::State) return Role::State;
    if (top.role == Role::Root && top.member == Member::Sessions) return Role::Sessions;
    if (top.role == Role::Sessions) return Role::Session;
    return Role::Other;
  }

  void note_key(std::string_view key) {
    Frame& top = frames_.back();
    top.member = Member::Other;
    switch (top.role) {
      case Role::Root:
        if (key == "state") {
          has_state = true;
          top.member = Member::State;
        } else if (key == "sessions") {
          top.member = Member::Sessions;
        } else if (key == "baseline") {
          top.member = Member::Baseline;
        } else if (key == "plan") {
          has_plan = true;
        }
        break;
      case Role::State:
      case Role::Session:
        if (key == "task") top.member = Member::Task;
        break;
      case Role::Sessions:
        // A later entry of the same key replaces the earlier one.
        if (!null_session_tasks.empty()) {
          if (auto it = null_session_tasks.find(key); it != null_session_tasks.end()) {
            null_session_tasks.erase(it);
          }
        }
        session_.assign(key);
        break;
      case Role::Other: break;
    }
  }

  void note_null() {
    if (frames_.empty()) return;
    const Frame& top = frames_.back();
    if (top.role == Role::Root &&
        (top.member == Member::Sessions || top.member == Member::Baseline)) {
      null_sessions_or_baseline = true;
    } else if (top.role == Role::State && top.member == Member::Task) {
      null_state_task = true;
    } else if (top.role == Role::Session && top.member == Member::Task) {
      null_session_tasks.insert(session_);
    }
  }

  json::TextSource src_;
  std::vector<Frame> frames_;
  std::string session_;  // the key of the session being read
};

// check_focus_keys answered from the notes of a whole, successful read.
std::expected<void, std::string> check_focus_keys(const NotingSource& read) {
  if (!read.root_object || !read.has_state) return std::unexpected("Missing required state");
  if (read.null_sessions_or_baseline) {
    return std::unexpected("Optional focus fields cannot be null");
  }
  if (read.null_state_task || !read.null_session_tasks.empty()) {
    return std::unexpected("Optional task cannot be null");
  }
  return {};
}

// The focus and sleep files are read once when they are whole and well formed. Anything
// wrong is then decided as always: the parsed tree first (its syntax errors and the key
// checks come before the record's), then the record reader.
template <class R, class Keys, class TreeKeys>
std::expected<FileRecord, std::string> decode_noting(std::string_view bytes, Keys keys,
                                                     TreeKeys tree_keys) {
  NotingSource src(bytes);
  R record{};
  if (json::Codec<R>::read(src, record) && src.finish()) {
    ORVANE_TRY_VOID(keys(src));
    ORVANE_TRY_VOID(check(record));
    return FileRecord(std::move(record));
  }
  ORVANE_TRY(doc, json::parse(bytes));
  ORVANE_TRY_VOID(tree_keys(*doc));
  ORVANE_TRY(decoded, decode<R>(bytes));
  return FileRecord(std::move(*decoded));
}

std::expected<void, std::string> check_plan_key(const json::Value& doc) {
  if (doc.kind() != json::Kind::Object || doc.find("plan") == nullptr) {
    return std::unexpected("Missing required plan");
  }
  return {};
}

std::expected<void, std::string> check_plan_key(const NotingSource& read) {
  if (!read.root_object || !read.has_plan) return std::unexpected("Missing required plan");
  return {};
}

template <class R>
std::expected<FileRecord, std::string> decode_as(std::string_view bytes) {
  ORVANE_TRY(record, decode<R>(bytes));
  return std::expected<FileRecord, std::string>(std::in_place, std::in_place_type<R>,
                                                std::move(*record));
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
  ORVANE_TRY(record, contracts::from_text<R>(bytes));
  ORVANE_TRY_VOID(check(*record));
  return record;
}

template <class R>
std::string encode(const R& record) {
  return contracts::write_indented(record);
}

std::expected<FileRecord, std::string> check_file(std::string_view name,
                                                  std::string_view bytes) {
  if (name == kSleepFile) {
    return decode_noting<contracts::SleepData>(
        bytes, [](const NotingSource& read) { return check_plan_key(read); },
        [](const json::Value& doc) { return check_plan_key(doc); });
  }
  if (name == kFocusFile) {
    return decode_noting<contracts::FocusData>(
        bytes, [](const NotingSource& read) { return check_focus_keys(read); },
        [](const json::Value& doc) { return check_focus_keys(doc); });
  }
  if (name == kSpacesFile) return decode_as<contracts::SpacesFile>(bytes);
  if (name == kSettingsFile) return decode_as<contracts::Settings>(bytes);
  if (name.starts_with("daily-log-")) return decode_as<contracts::DailyLogFile>(bytes);
  return std::unexpected("Unknown managed file");
}

std::expected<void, std::string> validate_file(std::string_view name, std::string_view bytes) {
  ORVANE_TRY_VOID(check_file(name, bytes));
  return {};
}

template <class R>
std::expected<std::optional<R>, std::string> decode_current(const FileBytes& loaded,
                                                            std::string_view name) {
  auto it = loaded.find(name);
  if (it == loaded.end()) return std::optional<R>();
  ORVANE_TRY(record, decode<R>(it->second));
  return std::optional<R>(std::move(*record));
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
