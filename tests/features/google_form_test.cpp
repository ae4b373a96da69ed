// The byte forms Google's endpoints read and write: form encoding both ways, base64url,
// RFC 3339 instants, and where local days start, across zones whose clocks skip midnight.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "features/google/form.hpp"
#include "support/zone.hpp"

namespace orvane::features::radar::google {
namespace {

TEST(GoogleForm, EncodesEveryByteButLettersDigitsAndFourMarks) {
  EXPECT_EQ(form_encode("AZaz09*-._"), "AZaz09*-._");
  EXPECT_EQ(form_encode("a b~/:?&=+%"), "a+b%7E%2F%3A%3F%26%3D%2B%25");
  EXPECT_EQ(form_encode("\xC3\xA9\x01\xFF"), "%C3%A9%01%FF");
  EXPECT_EQ(form_body({{"grant type", "refresh_token"}, {"token", "1//a b"}}),
            "grant+type=refresh_token&token=1%2F%2Fa+b");
}

TEST(GoogleForm, DecodesQueriesKeepingPairsInOrder) {
  const Form pairs = form_decode("state=a%2Bb%2f&code=x+y&&flag&state=second&bad=%zz%4&e=%C3%A9");
  const Form expected = {{"state", "a+b/"},   {"code", "x y"},  {"flag", ""},
                         {"state", "second"}, {"bad", "%zz%4"}, {"e", "\xC3\xA9"}};
  EXPECT_EQ(pairs, expected);
  // Decoded bytes that are not UTF-8 cannot pass as text.
  EXPECT_EQ(form_decode("x=%FF"), (Form{{"x", "\xEF\xBF\xBD"}}));
}

TEST(GoogleForm, Base64UrlHasNoFillAndTheUrlSafeAlphabet) {
  struct Case {
    std::string bytes;
    std::string encoded;
  };
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {"f", "Zg"},
                                         {"fo", "Zm8"},
                                         {"foo", "Zm9v"},
                                         {"foob", "Zm9vYg"},
                                         {"fooba", "Zm9vYmE"},
                                         {"foobar", "Zm9vYmFy"},
                                         {"\xFB\xFF", "-_8"}}) {
    const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(base64url({data, c.bytes.size()}), c.encoded) << c.bytes;
  }
}

TEST(GoogleForm, WritesUtcInstantsInWholeSeconds) {
  struct Case {
    std::int64_t ms;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {0, "1970-01-01T00:00:00Z"},
           {1'796'860'800'999, "2026-12-10T00:00:00Z"},
           {1'796'905'845'000, "2026-12-10T12:30:45Z"},
           {-1, "1969-12-31T23:59:59Z"},
           {-62'167'219'200'000, "0000-01-01T00:00:00Z"},
           {253'402'300'799'000, "9999-12-31T23:59:59Z"},
           // Beyond what the form can write: the epoch.
           {253'402'300'800'000, "1970-01-01T00:00:00Z"},
           {std::numeric_limits<std::int64_t>::max(), "1970-01-01T00:00:00Z"},
           {std::numeric_limits<std::int64_t>::min(), "1970-01-01T00:00:00Z"},
       }) {
    EXPECT_EQ(rfc3339_utc(c.ms), c.text) << c.ms;
  }
}

TEST(GoogleForm, ReadsRfc3339InstantsWithTheirOffset) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> ms;
  };
  for (const Case& c : std::vector<Case>{
           {"2026-12-10T12:30:45Z", 1'796'905'845'000},
           {"2026-12-10T13:30:45+01:00", 1'796'905'845'000},
           {"2026-12-10T07:00:45-05:30", 1'796'905'845'000},
           {"2026-12-10t12:30:45z", 1'796'905'845'000},
           {"2026-12-10T12:30:45.1Z", 1'796'905'845'100},
           {"2026-12-10T12:30:45.123999Z", 1'796'905'845'123},
           {"1969-12-31T23:59:59.5Z", -500},
           {"2026-12-10", std::nullopt},
           {"2026-12-10T12:30:45", std::nullopt},
           {"2026-12-10T12:30Z", std::nullopt},
           {"2026-02-30T12:30:45Z", std::nullopt},
           {"2026-12-10T24:00:00Z", std::nullopt},
           {"2026-12-10T12:30:45.Z", std::nullopt},
           {"2026-12-10T12:30:45+0100", std::nullopt},
           {"2026-12-10T12:30:45Z ", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(parse_rfc3339(c.text), c.ms) << c.text;
  }
}

TEST(GoogleForm, DueBoundIsTheLocalDateAtUtcMidnight) {
  // 2026-12-09T12:00Z is already 10 December fourteen hours east of UTC.
  constexpr std::int64_t kNoonUtc = 1'796'817'600'000;
  {
    support::ScopedZone zone("ORV-14");
    EXPECT_EQ(due_bound(kNoonUtc), "2026-12-10T00:00:00.000Z");
  }
  {
    support::ScopedZone zone("ORV+12");
    EXPECT_EQ(due_bound(kNoonUtc), "2026-12-09T00:00:00.000Z");
    EXPECT_EQ(due_bound(std::numeric_limits<std::int64_t>::max()), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(due_bound(std::numeric_limits<std::int64_t>::min()), "1970-01-01T00:00:00.000Z");
  }
}

TEST(GoogleForm, LocalMidnightIsTheFirstHourThatExists) {
  struct Case {
    const char* zone;
    time::Date date;
    std::optional<std::int64_t> ms;
  };
  for (const Case& c : std::vector<Case>{
           // An ordinary summer day, two hours west of UTC.
           {"ORV+3ORVS,M9.1.0/0,M4.1.0/0", {2026, 12, 10}, 1'796'868'000'000},
           // An ordinary winter day, three hours west.
           {"ORV+3ORVS,M9.1.0/0,M4.1.0/0", {2026, 6, 10}, 1'781'060'400'000},
           // Clocks go from 00:00 to 01:00 on 6 September 2026: the day starts at 01:00.
           {"ORV+3ORVS,M9.1.0/0,M4.1.0/0", {2026, 9, 6}, 1'788'663'600'000},
           // Clocks go back from 01:00 to 00:00 on 5 April 2026: the earlier midnight.
           {"ORV+3ORVS,M9.1.0/0,M4.1.0/1", {2026, 4, 5}, 1'775'354'400'000},
           // Clocks jump from 00:00 to 04:00: none of the four hours exists.
           {"ORV+3ORVS-1,M9.1.0/0,M4.1.0/0", {2026, 9, 6}, std::nullopt},
       }) {
    support::ScopedZone zone(c.zone);
    EXPECT_EQ(local_midnight_ms(c.date), c.ms) << c.zone << " " << time::format_date(c.date);
  }
}

}  // namespace
}  // namespace orvane::features::radar::google
