#include "contracts/daily_log.hpp"

#include "contracts/io.hpp"
#include "contracts/schema.hpp"
#include "json/parse.hpp"
#include "text/expected.hpp"

namespace orvane::contracts {

namespace {

bool all_strings(const json::Array& items) {
  for (const auto& item : items) {
    if (item.kind() != json::Kind::String) return false;
  }
  return true;
}

std::vector<std::string> strings_of(const json::Array& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(item.as_string());
  return out;
}

}  // namespace

template <>
std::expected<DailyLogFile, std::string> from_value<DailyLogFile>(const json::Value& value) {
  if (value.kind() == json::Kind::Object) {
    DailyLog days;
    bool map_form = true;
    for (const auto& [date, tasks] : value.as_object()) {
      if (tasks.kind() != json::Kind::Array || !all_strings(tasks.as_array())) {
        map_form = false;
        break;
      }
      // Members come in key order with repeats already resolved to the later value.
      days.emplace_hint(days.end(), date, strings_of(tasks.as_array()));
    }
    if (map_form) return DailyLogFile{std::move(days)};
  } else if (value.kind() == json::Kind::Array && all_strings(value.as_array())) {
    return DailyLogFile{strings_of(value.as_array())};
  }
  return std::unexpected("data did not match any variant of untagged enum DailyLogFile");
}

template <>
std::expected<DailyLogFile, std::string> from_text<DailyLogFile>(std::string_view text) {
  // Either form read directly gives the same record as deciding on the parsed value (a
  // repeated date keeps its later list in both); only a failure needs the value's verdict.
  const auto start = text.find_first_not_of(" \t\n\r");
  if (start != std::string_view::npos && text[start] == '{') {
    if (auto days = json::read_text<DailyLog>(text)) return DailyLogFile{std::move(*days)};
  } else if (start != std::string_view::npos && text[start] == '[') {
    if (auto dates = json::read_text<std::vector<std::string>>(text)) {
      return DailyLogFile{std::move(*dates)};
    }
  }
  ORVANE_TRY(value, json::parse(text));
  return from_value<DailyLogFile>(*value);
}

DailyLog normalise(const DailyLogFile& file, const std::vector<std::string>& active_tasks) {
  if (const auto* days = std::get_if<DailyLog>(&file.form)) return *days;
  DailyLog days;
  for (const auto& date : std::get<std::vector<std::string>>(file.form)) {
    days.insert_or_assign(date, active_tasks);
  }
  return days;
}

}  // namespace orvane::contracts
