/*
 * Builds the reader's error texts as plain strings, without a line or column. Found text, keys and
 * listed names pass through append_shown, while fixed phrases are joined as they are.
 * unknown_field and unknown_variant hand their lists to expected_names, which also words the empty
 * case.
 */
#include "json/describe.hpp"

#include "text/shown.hpp"

namespace orvane::json {

using text::append_shown;

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  append_shown(out, text, true);
  out += '"';
  return out;
}

std::string expected_names(std::span<const std::string_view> names, std::string_view none) {
  if (names.empty()) return std::string(none);
  std::string out = names.size() > 2 ? "expected one of " : "expected ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Separators go before each name but the first. Exactly two names are joined by "or", which
    // fits the plain "expected " chosen above for fewer than three.
    if (i > 0) out += names.size() == 2 ? " or " : ", ";
    out += '`';
    append_shown(out, names[i], false);
    out += '`';
  }
  return out;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> fields) {
  std::string out = "unknown field `";
  append_shown(out, key, false);
  out += "`, ";
  out += expected_names(fields, "there are no fields");
  return out;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  std::string out = "unknown variant `";
  append_shown(out, name, false);
  out += "`, ";
  out += expected_names(variants, "there are no variants");
  return out;
}

std::string duplicate_field(std::string_view key) {
  std::string out = "duplicate field `";
  append_shown(out, key, false);
  out += '`';
  return out;
}

std::string missing_field(std::string_view key) {
  std::string out = "missing field `";
  append_shown(out, key, false);
  out += '`';
  return out;
}

// Both arguments go in unchanged, so any quoting must be done beforehand: with describe_number's
// result the text can read "invalid type: integer `5`, expected a string".
std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_length(std::size_t length, std::string_view record, std::size_t fields) {
  return "invalid length " + std::to_string(length) + ", expected struct " + std::string(record) +
         " with " + std::to_string(fields) + " elements";
}

}  // namespace orvane::json
