// Feeds any bytes to the value parser, every text reader and the readers of page arguments.
// Checks: no crash or sanitizer report; every error is one line of valid UTF-8 with no
// control character; every record that reads also reads back equal from both written forms.

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "contracts/io.hpp"
#include "json/parse.hpp"
#include "json/writer.hpp"

using namespace orvane;

namespace {

// Aborts rather than exiting, so the fuzzer counts a failed check as a crash and keeps the input.
// The detail goes out by length, since a string_view need not end in a NUL.
[[noreturn]] void die(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Walks one sequence at a time: the lead byte gives its length n, and 0 marks a byte that cannot
// lead. For example, e2 82 ac has n = 3 and passes; cut to e2 82 it fails the length test.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >= 0xc2 && c <= 0xdf) ? 2 : (c >= 0xe0 && c <= 0xef) ? 3
          : (c >= 0xf0 && c <= 0xf4) ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (int k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    }
    // These four leads narrow the second byte's range: e0 and f0 would allow overlong forms, ed
    // the surrogates from U+D800, and f4 values above U+10FFFF. The length test above has already
    // shown that s[i + 1] exists.
    if (c == 0xe0 && static_cast<unsigned char>(s[i + 1]) < 0xa0) return false;
    if (c == 0xed && static_cast<unsigned char>(s[i + 1]) > 0x9f) return false;
    if (c == 0xf0 && static_cast<unsigned char>(s[i + 1]) < 0x90) return false;
    if (c == 0xf4 && static_cast<unsigned char>(s[i + 1]) > 0x8f) return false;
    i += n;
  }
  return true;
}

// An empty message counts as a failure too, so a reader cannot refuse its input without giving a
// reason.
void check_message(std::string_view message) {
  if (message.empty()) die("empty error message", message);
  if (!valid_utf8(message)) die("error message is not UTF-8", message);
  for (unsigned char c : message) {
    if (c < 0x20 || c == 0x7f) die("control character in error message", message);
  }
}

template <class R>
void round_trip(const R& record) {
  for (bool indented : {false, true}) {
    const std::string text = indented ? contracts::write_indented(record)
                                      : contracts::write_compact(record);
    auto again = contracts::from_text<R>(text);
    if (!again) die("written record does not read back", again.error());
    if (!(*again == record)) die("written record reads back different", text);
  }
}

template <class R>
void text_reader(std::string_view text) {
  auto read = contracts::from_text<R>(text);
  if (read) {
    round_trip(*read);
  } else {
    check_message(read.error());
  }
}

template <class R>
void value_reader(const json::Value& value) {
  auto read = contracts::from_value<R>(value);
  if (read) {
    // An Operation is only read, not written back; its error messages are still checked below.
    if constexpr (!std::is_same_v<R, contracts::Operation>) round_trip(*read);
  } else {
    check_message(read.error());
  }
}

void daily_log(std::string_view text) {
  auto read = contracts::from_text<contracts::DailyLogFile>(text);
  if (!read) return check_message(read.error());
  // The names given here go into the first pass alone. The second pass below gets an empty list,
  // so the written days must carry all they need by themselves.
  const auto days = contracts::normalise(*read, {"Read a chapter", "Take a walk"});
  const std::string written = contracts::write_indented(days);
  auto again = contracts::from_text<contracts::DailyLogFile>(written);
  if (!again || contracts::normalise(*again, {}) != days) die("daily log round trip", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The readers of values run only on input that parses as JSON. The text readers further down get
  // every input, so their handling of malformed text is exercised as well.
  auto value = json::parse(text);
  if (value) {
    for (bool indented : {false, true}) {
      const std::string written = indented ? json::write_indented(*value)
                                           : json::write_compact(*value);
      auto again = json::parse(written);
      if (!again || !(*again == *value)) die("value round trip", written);
    }
    value_reader<contracts::Operation>(*value);
    value_reader<contracts::Preferences>(*value);
    value_reader<contracts::Settings>(*value);
    value_reader<contracts::SpacesFile>(*value);
  } else {
    check_message(value.error());
  }

  text_reader<contracts::SpacesFile>(text);
  text_reader<contracts::FocusData>(text);
  text_reader<contracts::SleepData>(text);
  text_reader<contracts::Settings>(text);
  text_reader<contracts::Preferences>(text);
  text_reader<contracts::Features>(text);
  text_reader<contracts::ThemeMode>(text);
  text_reader<contracts::TrayDisplay>(text);
  daily_log(text);
  return 0;
}
