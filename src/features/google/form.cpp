/*
 * Converts between the text used by the Google endpoints and plain values: query strings into
 * decoded pairs, bytes into URL-safe base64, and Unix milliseconds to and from RFC 3339 text. The
 * functions share no state and keep nothing between calls. Query text that cannot be decoded is
 * kept or repaired, while a date-time that breaks the format gives no value at all.
 */
#include "features/google/form.hpp"

#include <array>
#include <cstdio>

#include "features/radar/day_start.hpp"
#include "text/lower_case.hpp"

namespace orvane::features::radar::google {

namespace {

// The value of one hexadecimal digit, 0 to 15; -1 lets the caller tell a non-digit from "0".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_part(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < part.size() && hex_value(part[i + 1]) >= 0 &&
               hex_value(part[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(part[i + 1]) * 16 + hex_value(part[i + 2]));
      // Skips the two digits just used; the loop's own step passes the "%".
      i += 2;
    } else {
      out += c;
    }
  }
  // Repaired only after the whole part is decoded, because one character can span several escapes:
  // "%C3%A9" is two bytes that form a single letter together.
  return text::repaired_utf8(out);
}

// Digits at `text[at, at+count)` as a number, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  // The length test comes first, so a caller may ask past the end and gets -1. Counts used here
  // are 2 and 4, which keeps the value at 9999 or less.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

Form form_decode(std::string_view query) {
  Form pairs;
  while (!query.empty()) {
    // Fields are split before they are decoded, so an escaped "%26" or "%3D" stays inside its
    // value instead of ending it.
    const std::size_t amp = query.find('&');
    const std::string_view field = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (field.empty()) continue;
    const std::size_t eq = field.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(decode_part(field), std::string{});
    } else {
      // Only the first "=" separates: "a=b=c" gives "a" and "b=c".
      pairs.emplace_back(decode_part(field.substr(0, eq)), decode_part(field.substr(eq + 1)));
    }
  }
  return pairs;
}

std::string base64url(std::span<const unsigned char> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact length without fill: 1 byte takes 2 characters, 2 take 3, 3 take 4, and 32 take 43.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte fills only 8 of the 12 bits in two characters, so the last four are zero: 0xFF gives
  // "_w".
  if (rest == 1) {
    const unsigned v = bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string rfc3339_utc(std::int64_t instant_ms) {
  // Rounding down, not towards zero, keeps the time of day within 0 to 86,399 before 1970: -1 ms
  // becomes second -1 on day -1, which is 23:59:59 on 1969-12-31.
  const std::int64_t seconds = time::floor_div(instant_ms, 1000);
  const std::int64_t days = time::floor_div(seconds, 86'400);
  const std::int64_t of_day = seconds - days * 86'400;
  time::Date date = time::civil_from_days(days);
  std::int64_t hms = of_day;
  if (date.year < 0 || date.year > 9999) {
    date = time::Date{};
    hms = 0;
  }
  std::array<char, 96> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<long long>(date.year), date.month, date.day,
                static_cast<long long>(hms / 3600), static_cast<long long>(hms / 60 % 60),
                static_cast<long long>(hms % 60));
  return buffer.data();
}

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  const int year = digits(text, 0, 4);
  const int month = digits(text, 5, 2);
  const int day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2);
  const int minute = digits(text, 14, 2);
  const int second = digits(text, 17, 2);
  // A readable seconds field proves that there are at least 19 characters, so the separator
  // lookups below stay in bounds.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return {};
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return {};
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return {};
  const time::Date date{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
  // A leap second (":60") counts as the first instant of the next minute.
  if (!time::is_valid(date) || hour > 23 || minute > 59 || second > 60) return {};
  std::size_t at = 19;
  std::int64_t millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits after the third are consumed but not counted, so ".123456" gives 123; the padding
      // below turns ".5" into 500.
      if (at - first < 3) millis = millis * 10 + (text[at] - '0');
      ++at;
    }
    if (at == first) return {};
    for (std::size_t n = at - first; n < 3; ++n) millis *= 10;
  }
  if (at >= text.size()) return {};
  std::int64_t offset = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const int oh = digits(text, at + 1, 2);
    const int om = digits(text, at + 4, 2);
    // The digit tests must come before the colon test: minutes that could be read prove that
    // text[at + 3] exists.
    if (oh < 0 || om < 0 || text[at + 3] != ':' || oh > 23 || om > 59) return {};
    offset = (oh * 60 + om) * 60;
    if (text[at] == '-') offset = -offset;
    at += 6;
  } else {
    return {};
  }
  if (at != text.size()) return {};
  // Local time less its offset is UTC: 12:00:00+02:00 loses 7,200 seconds and gives 10:00:00. A
  // second of 60 carries into the next minute by plain addition.
  const std::int64_t seconds =
      time::days_from_civil(date) * 86'400 + hour * 3600 + minute * 60 + second - offset;
  return seconds * 1000 + millis;
}

std::string due_bound(std::int64_t instant_ms) {
  const auto local = time::local_time(instant_ms);
  const bool writable = local && local->date.year >= 0 && local->date.year <= 9999;
  // The "Z" is attached to the local date without converting it, so 23:30 on 5 March gives 5 March
  // whatever the zone's offset.
  return time::format_date(writable ? local->date : time::Date{}) + "T00:00:00.000Z";
}

std::optional<std::int64_t> local_midnight_ms(const time::Date& date) {
  return radar::first_early_hour(date);
}

}  // namespace orvane::features::radar::google
