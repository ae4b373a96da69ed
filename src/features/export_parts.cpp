// Where the parallel part builder cuts a history's large maps, and the joining of a file's
// parts.

#include "features/export_parts.hpp"

#include <algorithm>
#include <cstdint>

#include "features/export.hpp"
#include "time/local_time.hpp"

namespace orvane::features::history_export {
namespace detail {

// Spreads `parts` - 1 dates evenly by day number: 2024-01-01 to 2024-01-11 in 4 parts has a span
// of 10 and offsets 2, 5 and 7, so the cuts are 01-03, 01-06 and 01-08. A key that is not a date
// gives no cuts, and ranges_of then keeps one range.
std::vector<std::string> date_cuts(std::string_view first, std::string_view last,
                                   std::size_t parts) {
  const std::optional<time::Date> from = time::parse_date(first);
  const std::optional<time::Date> to = time::parse_date(last);
  std::vector<std::string> cuts;
  if (!from || !to) return cuts;
  const std::int64_t day = time::days_from_civil(*from);
  const std::int64_t span = time::days_from_civil(*to) - day;
  for (std::size_t i = 1; i < parts; ++i) {
    // Multiplying before dividing keeps the spread even for short spans. Repeated dates only make
    // empty ranges.
    const auto offset = span * static_cast<std::int64_t>(i) / static_cast<std::int64_t>(parts);
    cuts.push_back(time::format_date(time::civil_from_days(day + offset)));
  }
  return cuts;
}

std::vector<std::string> number_cuts(std::string_view first, std::string_view last,
                                     std::size_t parts) {
  const auto digits = [](std::string_view key) {
    // Eighteen digits fit in 64 bits, so session_start reads these keys exactly.
    return !key.empty() && key.size() <= 18 &&
           std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; });
  };
  std::vector<std::string> cuts;
  if (first.size() != last.size() || !digits(first) || !digits(last)) return cuts;
  const std::int64_t from = session_start(first);
  const std::int64_t step = (session_start(last) - from) / static_cast<std::int64_t>(parts);
  for (std::size_t i = 1; i < parts; ++i) {
    const std::string number = std::to_string(from + step * static_cast<std::int64_t>(i));
    // Zeros restore the keys' width, because lower_bound compares text: "0100" to "0900" in 4
    // parts is cut at "0300", "0500" and "0700".
    cuts.push_back(std::string(first.size() - number.size(), '0') + number);
  }
  return cuts;
}

std::string joined(Builds& builds, Planned& file) {
  Texts texts(builds, file);
  std::vector<std::string> all;
  std::size_t size = 0;
  // All texts are held until the total size is known, so the result is allocated once. A failed
  // build throws from here.
  while (std::optional<std::string> text = texts.next()) {
    size += text->size();
    all.push_back(std::move(*text));
  }
  std::string out;
  out.reserve(size);
  for (const std::string& text : all) out += text;
  return out;
}

}  // namespace detail
}  // namespace orvane::features::history_export
