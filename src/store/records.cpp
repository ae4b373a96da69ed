#include "store/records.hpp"

#include <algorithm>

#include "contracts/io.hpp"
#include "focus/focus.hpp"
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

template <class R>
std::expected<FileRecord, std::string> decode_as(std::string_view bytes) {
  ORVANE_TRY(record, decode<R>(bytes));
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
    ORVANE_TRY(doc, json::parse(bytes));
    if (doc->kind() != json::Kind::Object || doc->find("plan") == nullptr) {
      return std::unexpected("Missing required plan");
    }
    return decode_as<contracts::SleepData>(bytes);
  }
  if (name == kFocusFile) {
    ORVANE_TRY(doc, json::parse(bytes));
    ORVANE_TRY_VOID(check_focus_keys(*doc));
    return decode_as<contracts::FocusData>(bytes);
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
