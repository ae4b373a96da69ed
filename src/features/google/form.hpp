#pragma once
// The byte-level forms Google's endpoints speak: form encoding, base64url, RFC 3339 instants,
// and where a local day starts for all-day events and task due dates.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/form_encoding.hpp"
#include "time/local_time.hpp"

namespace orvane::features::radar::google {

using Form = text::FormFields;
using text::form_body;
using text::form_encode;
// The pairs of a query, percent escapes decoded and "+" read as a space; an escape that is
// not two hexadecimal digits stays as it is, and decoded bytes that are not UTF-8 become
// U+FFFD. Empty fields between "&" are skipped; a field without "=" has an empty value.
[[nodiscard]] Form form_decode(std::string_view query);

// RFC 4648's URL-safe alphabet without "=" fill.
[[nodiscard]] std::string base64url(std::span<const unsigned char> bytes);

// "YYYY-MM-DDTHH:MM:SSZ" of an instant, whole seconds rounded down; an instant whose year
// lies outside 0000-9999 is written as the epoch.
[[nodiscard]] std::string rfc3339_utc(std::int64_t instant_ms);

// An RFC 3339 date-time with its offset ("Z" or "+HH:MM") as Unix ms, fractions of a
// millisecond dropped; none when the text is anything else.
[[nodiscard]] std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// The local date of an instant followed by "T00:00:00.000Z", the form the Tasks API compares
// due dates in; a date whose year lies outside 0000-9999 gives 1970-01-01.
[[nodiscard]] std::string due_bound(std::int64_t instant_ms);

// The first of the local times 00:00, 01:00, 02:00 and 03:00 that exists on `date` (the
// earlier instant where it is shown twice), or none when the clocks skip all four. Unlike the
// radar's day start there is no fallback: such a day has no place for an all-day item.
[[nodiscard]] std::optional<std::int64_t> local_midnight_ms(const time::Date& date);

}  // namespace orvane::features::radar::google
