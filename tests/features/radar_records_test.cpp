// The radar's answers to the page as compact JSON, byte for byte: keys in the page's order,
// "end" left out when there is none, null for what has not happened yet, texts escaped.

#include "features/radar/records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace orvane::features::radar {
namespace {

// The shared status for the tests about items. It must agree with kGrantedJson field by field, so
// a change to either one has to be made in both.
RadarStatus granted() {
  return {.supported = true,
          .events = AccessState::full_access,
          .reminders = AccessState::denied,
          .google = false,
          .google_supported = true};
}

// Two adjacent raw literals that the language joins into one object. The text has no comma around
// it, because each test splices it between `"status":` and `,"refreshedAt"`.
constexpr char kGrantedJson[] =
    R"({"supported":true,"events":"fullAccess","reminders":"denied","google":false,)"
    R"("googleSupported":true})";

TEST(RadarRecords, ItemsAnswerWritesEventsWithAnEndAndRemindersWithout) {
  RadarItems answer;
  answer.items.push_back({.id = "cal-7:1774512000000",
                          .title = "Dentist",
                          .date = 1774512000000,
                          .end = 1774515600000,
                          .all_day = false,
                          .source = "Home",
                          .kind = Kind::event});
  // An absent end drops the whole key instead of writing null, while an empty source still appears
  // as `""`. Both rules show in the second object of the expected text.
  answer.items.push_back({.id = "rem-3:1774483200000",
                          .title = "Pay rent",
                          .date = 1774483200000,
                          .end = std::nullopt,
                          .all_day = true,
                          .source = "",
                          .kind = Kind::reminder});
  answer.status = granted();
  answer.refreshed_at = 1774440000123;
  EXPECT_EQ(to_json(answer),
            std::string(R"({"items":[)"
                        R"({"id":"cal-7:1774512000000","title":"Dentist","date":1774512000000,)"
                        R"("end":1774515600000,"allDay":false,"source":"Home","kind":"event"},)"
                        R"({"id":"rem-3:1774483200000","title":"Pay rent","date":1774483200000,)"
                        R"("allDay":true,"source":"","kind":"reminder"}],)"
                        R"("status":)") +
                kGrantedJson + R"(,"refreshedAt":1774440000123,"error":null})");
}

// Items, refreshed_at and error keep their defaults here, so the test also pins that a fresh
// RadarItems means "no refresh yet" and gives an empty array, not a missing key.
TEST(RadarRecords, BeforeTheFirstRefreshBothRefreshedAtAndErrorAreNull) {
  RadarItems answer;
  answer.status = granted();
  EXPECT_EQ(to_json(answer), std::string(R"({"items":[],"status":)") + kGrantedJson +
                                 R"(,"refreshedAt":null,"error":null})");
}

TEST(RadarRecords, TheErrorTextIsWrittenAsAJsonString) {
  RadarItems answer;
  answer.status = granted();
  // Zero is a real time, the epoch, and must come out as 0. Testing the value for truth instead of
  // presence would turn it into null.
  answer.refreshed_at = 0;
  answer.error = "Calendar did not answer in time \u00b7 Google: \"quota\"\n";
  EXPECT_EQ(to_json(answer),
            std::string(R"({"items":[],"status":)") + kGrantedJson +
                R"(,"refreshedAt":0,"error":"Calendar did not answer in time )"
                "\u00b7"
                R"( Google: \"quota\"\n"})");
}

TEST(RadarRecords, ItemTextsEscapeQuotesBackslashesAndControlsOnly) {
  RadarItems answer;
  answer.status = granted();
  // The count of 10 covers the quote, the backslash, the five short escapes and the bytes 01, 1f
  // and 7f. Only 7f passes through unchanged: JSON requires escapes below 0x20, and 0x7f lies
  // above that range. The line separator, the emoji and the slash in the tag also stay as they
  // are.
  answer.items.push_back({.id = "a\\b",
                          .title = std::string("\"\\\b\f\n\r\t\x01\x1f\x7f", 10) +
                                   "\u2028\U0001F600</script>\u00e9",
                          .date = 5,
                          .end = 0,  // present, though zero
                          .all_day = true,
                          .source = "Caf\u00e9 \u203a Home",
                          .kind = Kind::event});
  const std::string json = to_json(answer);
  // Cutting before the status leaves just the items array to compare. If the key were missing,
  // find would give npos, substr would return the whole text and the comparison would fail.
  EXPECT_EQ(json.substr(0, json.find(R"(,"status")")),
            std::string(R"({"items":[{"id":"a\\b","title":"\"\\\b\f\n\r\t\u0001\u001f)") +
                "\x7f\u2028\U0001F600</script>\u00e9" +
                R"(","date":5,"end":0,"allDay":true,"source":"Caf)"
                "\u00e9 \u203a Home"
                R"(","kind":"event"}])");
}

TEST(RadarRecords, DatesAreSigned64BitIntegers) {
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  const std::int64_t highest = std::numeric_limits<std::int64_t>::max();
  RadarItems answer;
  answer.status = granted();
  // The date is one day before the epoch and the end is the lowest 64-bit value. Neither may be
  // clamped or treated as absent for being negative.
  answer.items.push_back({.id = "x", .title = "Old", .date = -86'400'000, .end = lowest,
                          .all_day = false, .source = "", .kind = Kind::event});
  answer.refreshed_at = highest;
  const std::string json = to_json(answer);
  // The comma at the end of each pattern pins the last digit. A detour through double would show
  // here, since 9223372036854775807 has no exact double and would round to a number ending in 808.
  EXPECT_NE(json.find(R"("date":-86400000,"end":-9223372036854775808,)"), std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("refreshedAt":9223372036854775807,)"), std::string::npos) << json;
}

TEST(RadarRecords, StatusWritesEachAccessStateAsThePageKnowsIt) {
  const std::pair<AccessState, const char*> states[] = {
      {AccessState::not_determined, "notDetermined"}, {AccessState::restricted, "restricted"},
      {AccessState::denied, "denied"},                {AccessState::full_access, "fullAccess"},
      {AccessState::write_only, "writeOnly"},         {AccessState::unsupported, "unsupported"},
  };
  for (const auto& [state, text] : states) {
    EXPECT_EQ(access_text(state), text);
    // The three flags are the opposite of those in granted(), so each is written once as true and
    // once as false. Reminders stay at write_only while events vary, so swapping the two fields
    // would fail in the other rows.
    const RadarStatus status{.supported = false,
                             .events = state,
                             .reminders = AccessState::write_only,
                             .google = true,
                             .google_supported = false};
    EXPECT_EQ(to_json(status), std::string(R"({"supported":false,"events":")") + text +
                                   R"(","reminders":"writeOnly","google":true,)"
                                   R"("googleSupported":false})");
  }
}

TEST(RadarRecords, CalendarListsKeepTheirOrderAndEmptyListsAreEmptyArrays) {
  // A default RadarCalendars must still give both keys with `[]`, so the page can loop over them
  // without a check for null.
  EXPECT_EQ(to_json(RadarCalendars{}), R"({"events":[],"reminders":[]})");
  const RadarCalendars lists{
      .events = {{"Work", "Exchange"}, {"Birthdays", ""}, {"Team \"A\"", "Google"}},
      .reminders = {{"Inbox", "On this computer"}},
  };
  EXPECT_EQ(to_json(lists),
            R"({"events":[{"title":"Work","account":"Exchange"},)"
            R"({"title":"Birthdays","account":""},)"
            R"({"title":"Team \"A\"","account":"Google"}],)"
            R"("reminders":[{"title":"Inbox","account":"On this computer"}]})");
}

}  // namespace
}  // namespace orvane::features::radar
