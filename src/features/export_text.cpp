// The public CSV field, row, UTC time and session-start helpers, on the low-level writers.

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "features/export.hpp"
#include "features/export_text.hpp"

namespace orvane::features::history_export {

using namespace detail;

// ---- CSV ----

std::string csv_field(std::string_view text) {
  std::string out;
  append_field(out, text);
  return out;
}

std::string csv_row(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    append_field(out, fields[i]);
  }
  out += "\r\n";
  return out;
}

std::string utc_time(std::int64_t instant_ms) {
  char text[24];
  UtcText utc;
  return std::string(text, utc.put(text, instant_ms));
}

std::int64_t session_start(std::string_view key) noexcept {
  bool negative = false;
  if (!key.empty() && (key.front() == '+' || key.front() == '-')) {
    negative = key.front() == '-';
    key.remove_prefix(1);
  }
  if (key.empty()) return 0;
  // Up to 18 digits cannot overflow: the usual key, read without checks.
  if (key.size() <= 18) {
    std::int64_t magnitude = 0;
    for (char c : key) {
      const auto digit = static_cast<unsigned>(c - '0');
      if (digit > 9) return 0;
      magnitude = magnitude * 10 + digit;
    }
    return negative ? -magnitude : magnitude;
  }
  // The magnitude, up to 2^63 for the most negative value.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return 0;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

}  // namespace orvane::features::history_export
