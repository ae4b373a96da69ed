/*
 * Converts an alert id to its text and back through a single name table: format() indexes it by
 * the kind's value, and parse() searches it and casts the index back to a kind.
 */
#include "features/alert_id.hpp"

#include <charconv>
#include <iterator>
#include <utility>

namespace orvane::features {

namespace {

// In AlertKind's order.
constexpr std::string_view kKindNames[] = {"timer", "routine", "no-phone", "bed"};

}  // namespace

std::string AlertId::format() const {
  std::string out(kKindNames[std::to_underlying(kind)]);
  out += ':';
  out += std::to_string(number);
  return out;
}

std::optional<AlertId> AlertId::parse(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(0, colon);
  const std::string_view digits = text.substr(colon + 1);
  std::optional<AlertKind> kind;
  for (std::size_t i = 0; i < std::size(kKindNames); ++i) {
    if (kKindNames[i] == name) kind = static_cast<AlertKind>(i);
  }
  if (!kind) return std::nullopt;
  std::int64_t number = 0;
  // from_chars stops without an error at the first character it cannot use, so "12x" reads as 12;
  // comparing "12" with the whole text is what rejects it.
  const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Only the one spelling format() writes: no "+", no leading zeros, nothing after.
  if (read.ec != std::errc{} || std::to_string(number) != digits) return std::nullopt;
  return AlertId{*kind, number};
}

}  // namespace orvane::features
