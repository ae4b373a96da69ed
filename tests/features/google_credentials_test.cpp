// The sign-in as the keyring keeps it: its written and read forms, the status the page shows,
// the access token a token reply hands out, and the keyring's failures in the user's words.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "features/google/credentials.hpp"
#include "google_fakes.hpp"
#include "json/parse.hpp"

namespace orvane::features::radar::google {
namespace {

// The secret carries a double quote so that writing it has to escape something, and the two scopes
// joined by a space make this a sign-in with tasks granted.
const Credentials kSignIn{"id.apps.googleusercontent.com", "sec\"ret", "1//refresh",
                          "me@example.com",
                          std::string(kCalendarScope) + " " + std::string(kTasksScope)};

TEST(GoogleCredentials, WrittenFormIsCompactInKeyOrderAndReadsBack) {
  const std::string written = written_form(kSignIn);
  // In the raw literal the backslash and quote are two real characters, the escaped form of the
  // one quote in the secret. The scope is pasted in unescaped, which holds only while the scope
  // constants contain nothing JSON would escape.
  EXPECT_EQ(written, R"({"clientId":"id.apps.googleusercontent.com","clientSecret":"sec\"ret",)"
                     R"("refreshToken":"1//refresh","account":"me@example.com","scope":")" +
                         kSignIn.scope + R"("})");
  EXPECT_EQ(read_form(written), kSignIn);
}

TEST(GoogleCredentials, ReadFormTakesTheFiveTextsAndNothingDoubtful) {
  const Credentials plain{"i", "s", "r", "a", "c"};
  struct Case {
    std::string text;
    bool readable;
  };
  // The first two rows show that key order, surrounding whitespace and unknown keys do not matter,
  // even an unknown key given twice. Each other row breaks one rule: a missing key, a known key
  // repeated with the same value, null in place of a text, text or a second value after the
  // object, a trailing comma, an array, empty input, and a bare null.
  for (
      const Case& c : std::vector<Case>{
          {R"({"scope":"c","account":"a","refreshToken":"r","clientSecret":"s","clientId":"i"})",
           true},
          {" \n{\"clientId\":\"i\",\"clientSecret\":\"s\",\"refreshToken\":\"r\",\"account\":\"a\","
           "\"scope\":\"c\",\"extra\":{\"x\":[1,2]},\"extra\":null} \t\r\n",
           true},
          {R"({"clientId":"i","clientSecret":"s","refreshToken":"r","account":"a"})", false},
          {R"({"clientId":"i","clientId":"i","clientSecret":"s","refreshToken":"r","account":"a","scope":"c"})",
           false},
          {R"({"clientId":"i","clientSecret":"s","refreshToken":null,"account":"a","scope":"c"})",
           false},
          {R"({"clientId":"i","clientSecret":"s","refreshToken":"r","account":"a","scope":"c"}x)",
           false},
          {R"({"clientId":"i","clientSecret":"s","refreshToken":"r","account":"a","scope":"c"} {})",
           false},
          {R"({"clientId":"i","clientSecret":"s","refreshToken":"r","account":"a","scope":"c",})",
           false},
          {R"(["i","s","r","a","c"])", false},
          {"", false},
          {"null", false},
      }) {
    const auto read = read_form(c.text);
    EXPECT_EQ(read.has_value(), c.readable) << c.text;
    // A row that wrongly fails to read is reported by the check above; the guard keeps it from
    // dereferencing an empty result.
    if (read) {
      EXPECT_EQ(*read, plain) << c.text;
    }
  }
}

TEST(GoogleCredentials, TasksNeedTheTasksScopeAsAWholeWord) {
  const std::string tasks(kTasksScope);
  const std::string calendar(kCalendarScope);
  struct Case {
    std::string scope;
    bool tasks;
  };
  // Any whitespace separates scopes, so a tab or two spaces still leave a whole word. The rows
  // with an x glued to either end contain the tasks scope as a substring, so a plain substring
  // search would wrongly accept them.
  for (const Case& c : std::vector<Case>{{calendar + " " + tasks, true},
                                         {tasks, true},
                                         {"openid\t" + tasks + "  email", true},
                                         {calendar, false},
                                         {tasks + "x", false},
                                         {"x" + tasks, false},
                                         {"", false}}) {
    EXPECT_EQ(grants_tasks(c.scope), c.tasks) << c.scope;
  }
}

TEST(GoogleCredentials, StatusJsonWritesAccountAsNullWhenNotConnected) {
  EXPECT_EQ(to_json(status_of(std::nullopt)),
            R"({"supported":true,"connected":false,"account":null,"tasks":false})");
  EXPECT_EQ(to_json(status_of(kSignIn)),
            R"({"supported":true,"connected":true,"account":"me@example.com","tasks":true})");
  // A changed copy keeps the shared constant intact for the other tests. Dropping the tasks scope
  // turns off only the tasks flag; being connected depends on having a sign-in at all.
  Credentials calendar_only = kSignIn;
  calendar_only.scope = kCalendarScope;
  EXPECT_EQ(to_json(status_of(calendar_only)),
            R"({"supported":true,"connected":true,"account":"me@example.com","tasks":false})");
}

TEST(GoogleCredentials, TokenLifetimeComesFromAnIntegerExpiresInElseAnHour) {
  // Times are milliseconds since the epoch while expires_in counts seconds, so 3599 becomes kNow +
  // 3'599'000.
  constexpr std::int64_t kNow = 1'796'860'800'000;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string reply;
    std::int64_t expires_at;
  };
  // Zero and negative lifetimes are taken as given, so -10 yields a token that expired ten seconds
  // ago. Anything that is not a 64-bit integer falls back to an hour: 3599.0 although it is whole,
  // the quoted number, and 9223372036854775808, which is one above the maximum. The maximum itself
  // is an integer, but multiplied by 1000 it would overflow, so the expiry stops at kMax.
  for (const Case& c : std::vector<Case>{
           {R"({"access_token":"t"})", kNow + 3'600'000},
           {R"({"access_token":"t","expires_in":3599})", kNow + 3'599'000},
           {R"({"access_token":"t","expires_in":0})", kNow},
           {R"({"access_token":"t","expires_in":-10})", kNow - 10'000},
           {R"({"access_token":"t","expires_in":3599.5})", kNow + 3'600'000},
           {R"({"access_token":"t","expires_in":3599.0})", kNow + 3'600'000},
           {R"({"access_token":"t","expires_in":"3599"})", kNow + 3'600'000},
           {R"({"access_token":"t","expires_in":9223372036854775808})", kNow + 3'600'000},
           // Fits, but its milliseconds do not: as late as can be.
           {R"({"access_token":"t","expires_in":9223372036854775807})", kMax},
       }) {
    // The parse result is dereferenced unchecked, so each row has to be valid JSON.
    const auto token = remember(*orvane::json::parse(c.reply), kNow);
    ASSERT_TRUE(token.has_value()) << c.reply;
    EXPECT_EQ(token->value, "t");
    EXPECT_EQ(token->expires_at, c.expires_at) << c.reply;
  }
  // A missing token, a token that is a number, and replies that are not objects share one error.
  for (const char* reply : {R"({"expires_in":3599})", R"({"access_token":5})", "null", "[]"}) {
    const auto token = remember(*orvane::json::parse(reply), kNow);
    ASSERT_FALSE(token.has_value()) << reply;
    EXPECT_EQ(token.error(), "Google did not return an access token");
  }
}

TEST(GoogleCredentials, KeyringFailuresAreWordedForTheUser) {
  testing::FakeStore store;
  // An empty keyring is a successful load of nothing, not a failure.
  EXPECT_EQ(keyring::load(store).value(), std::optional<Credentials>{});

  // This is valid JSON with a number where a text belongs, so the read form refuses it.
  store.stored = "{\"clientId\":1}";
  EXPECT_EQ(keyring::load(store).error(),
            "The saved Google sign-in is unreadable. Disconnect and connect again.");

  // The fake reports this error before it looks at the stored text, so the unreadable text left
  // from the step above plays no part.
  store.read_error = "the keyring is locked";
  EXPECT_EQ(keyring::load(store).error(),
            "Could not read the Google sign-in from the keyring: the keyring is locked");

  store.write_error = "Cannot create an item in a locked collection";
  EXPECT_EQ(keyring::save(store, kSignIn).error(),
            "Could not save the Google sign-in to the keyring: Cannot create an item in a "
            "locked collection");
  store.remove_error = "the keyring is locked";
  EXPECT_EQ(keyring::remove(store).error(),
            "Could not remove the Google sign-in from the keyring: the keyring is locked");

  // A new store clears the three ordered errors and the unreadable text together; with the write
  // error still set, the save below would fail.
  store = testing::FakeStore{};
  ASSERT_TRUE(keyring::save(store, kSignIn));
  EXPECT_EQ(store.stored, written_form(kSignIn));
  EXPECT_EQ(keyring::load(store).value(), std::optional<Credentials>{kSignIn});
}

}  // namespace
}  // namespace orvane::features::radar::google
