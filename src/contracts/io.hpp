#pragma once
// Reading and writing the records as JSON.
//
//   from_text<R>(bytes)       a data or preferences file; errors end " at line L column C"
//   from_value<R>(value)      a page argument already parsed; errors carry no position
//   write_compact<R>(record)  the page's form, no blanks
//   write_indented<R>(record) the files' form, two spaces per level, no final line feed
//   to_value<R>(record)       an in-memory value (members in byte order), for comparisons
//
// Every record of the data files, the settings and the preferences has all five; the answers
// to the page (Snapshot, MutationResult, DataIssue, Conflict) and DailyLog are written only;
// Operation and DailyLogFile are read only.

#include <expected>
#include <string>
#include <string_view>

#include "contracts/answers.hpp"
#include "contracts/daily_log.hpp"
#include "contracts/operation.hpp"
#include "json/value.hpp"

namespace orvane::contracts {

template <class R>
[[nodiscard]] std::expected<R, std::string> from_text(std::string_view text);

template <class R>
[[nodiscard]] std::expected<R, std::string> from_value(const json::Value& value);

template <class R>
[[nodiscard]] std::string write_compact(const R& record);

template <class R>
[[nodiscard]] std::string write_indented(const R& record);

template <class R>
[[nodiscard]] json::Value to_value(const R& record);

// Read only: the kind-tagged object of the `mutate` command (no array form).
template <>
std::expected<Operation, std::string> from_value<Operation>(const json::Value& value);

// Read only: the map form or the older list form; a syntax error keeps its position, a
// value of neither form does not.
template <>
std::expected<DailyLogFile, std::string> from_text<DailyLogFile>(std::string_view text);
template <>
std::expected<DailyLogFile, std::string> from_value<DailyLogFile>(const json::Value& value);

}  // namespace orvane::contracts
