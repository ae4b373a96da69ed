// The process's sign-in in front of the keyring: read once, asked again while no keyring runs
// or a read fails, forgotten on disconnect whatever Google says, and an access token that is
// only ever used for the sign-in it came from and dropped once Google refuses it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/google/client.hpp"
#include "features/google/session.hpp"
#include "google_fakes.hpp"

namespace orvane::features::radar::google {
namespace {

using testing::FakeStore;
using testing::FakeWeb;

constexpr std::int64_t kNow = 1'796'860'800'000;

// Alice may read only calendars while Bob may also read tasks, and their refresh tokens differ.
// Cached access tokens are matched to a sign-in by that refresh token.
const Credentials kAlice{"a.apps.googleusercontent.com", "a-secret", "1//alice",
                         "alice@example.com", std::string(kCalendarScope)};
const Credentials kBob{"b.apps.googleusercontent.com", "b-secret", "1//bob", "bob@example.com",
                       std::string(kCalendarScope) + " " + std::string(kTasksScope)};

// The calendar and task lists answer from the start, but the token endpoint has no route until a
// test adds one. A test can therefore supply its own token reply, and one that forgets to gets an
// unreachable error.
class GoogleSessionTest : public ::testing::Test {
 protected:
  GoogleSessionTest() {
    web.route(testing::kCalendarList, testing::ok(R"({"items":[]})"));
    web.route(testing::kTaskLists, testing::ok(R"({"items":[]})"));
    token_reply(R"({"access_token":"fresh","expires_in":3600})");
  }

  void token_reply(std::string body) { token_body = std::move(body); }
  // Google's token endpoint; `during` runs while the request is in flight.
  void serve_tokens() {
    // The handler reads the token body when a request arrives, not when the route is added, so the
    // body may be changed at any time before the fetch.
    web.route(testing::kTokenUrl, [this](const platform::WebRequest&) {
      if (during) {
        // The hook is moved out and cleared before it runs, so it fires once, and a token request
        // made from inside it gets a plain reply instead of running the hook again.
        auto run = std::move(during);
        during = nullptr;
        run();
      }
      return testing::ok(token_body);
    });
  }
  void store_sign_in(const Credentials& c) { store.stored = written_form(c); }

  native::Query everything() const {
    // The window runs seven days from kNow, 7 × 86'400'000 = 604'800'000 milliseconds.
    return native::Query{{}, {}, kNow, kNow + 7 * 86'400'000, kNow, true};
  }

  FakeStore store;
  FakeWeb web;
  std::int64_t now = kNow;
  // Tests change the store, the routes and the clock after the session is built and expect it to
  // notice. The fakes are declared before it so that they exist first and are destroyed last; the
  // clock is read through the lambda on each call.
  Session session{store, web, [this] { return now; }, testing::test_addresses()};
  std::string token_body;
  std::function<void()> during;
};

TEST_F(GoogleSessionTest, WithNoSignInTheKeyringIsReadOnce) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(session.status(), GoogleStatus{});
  // Finding nothing is remembered as an answer too, so three status calls cost one read.
  EXPECT_EQ(store.reads, 1);
  EXPECT_EQ(to_json(session.status()),
            R"({"supported":true,"connected":false,"account":null,"tasks":false})");
}

TEST_F(GoogleSessionTest, AKeyringStartedLaterInTheSessionIsSeen) {
  // With no service the fake reads as empty although Bob's text is stored. The session must not
  // remember that as the absence of a sign-in, so each of the two status calls reads again.
  store.running = false;
  store_sign_in(kBob);
  EXPECT_FALSE(session.status().connected);
  EXPECT_FALSE(session.status().connected);
  EXPECT_EQ(store.reads, 2);
  store.running = true;
  EXPECT_EQ(session.status(), (GoogleStatus{true, true, "bob@example.com", true}));
  EXPECT_TRUE(session.status().connected);
  // The third read found Bob and was remembered, so the second status call after the service
  // started did not read again.
  EXPECT_EQ(store.reads, 3);
}

TEST_F(GoogleSessionTest, AReadErrorLooksDisconnectedWhileTheFetchReportsIt) {
  serve_tokens();
  store_sign_in(kAlice);
  store.read_error = "the keyring is locked";
  // Status has no way to report an error and shows a disconnected page, while the fetch below
  // returns the keyring's sentence.
  EXPECT_EQ(session.status(), GoogleStatus{});
  const auto failed = fetch(session, everything());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(),
            "Could not read the Google sign-in from the keyring: the keyring is locked");
  // The sign-in is needed before anything is sent, so a failed read causes no web traffic.
  EXPECT_TRUE(web.requests.empty());

  // The failure was not remembered, so clearing it is enough for the same session to recover.
  store.read_error.reset();
  EXPECT_EQ(session.status(), (GoogleStatus{true, true, "alice@example.com", false}));
  const auto fetched = fetch(session, everything());
  ASSERT_TRUE(fetched.has_value());
  EXPECT_TRUE(fetched->has_value());
}

TEST_F(GoogleSessionTest, NoSignInFetchesNothing) {
  const auto fetched = fetch(session, everything());
  ASSERT_TRUE(fetched.has_value());
  // Two layers of result: the fetch itself succeeded, and the empty inner value means there was no
  // sign-in to fetch for.
  EXPECT_FALSE(fetched->has_value());
  EXPECT_TRUE(web.requests.empty());
}

TEST_F(GoogleSessionTest, DisconnectWithNothingStoredSendsNoRevocation) {
  const auto answer = session.disconnect();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, GoogleStatus{});
  EXPECT_TRUE(web.requests.empty());
  // The keyring is asked to delete even though the session found nothing there.
  EXPECT_EQ(store.removes, 1);
}

TEST_F(GoogleSessionTest, DisconnectWhileOfflineStillForgetsTheSignIn) {
  web.route(testing::kRevokeUrl, testing::unreachable());
  serve_tokens();
  store_sign_in(kAlice);
  // This fetch refreshes and caches a token, so that the disconnect below has one to forget.
  ASSERT_TRUE(fetch(session, everything()));
  ASSERT_TRUE(session.cached_token().has_value());

  const auto answer = session.disconnect();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, GoogleStatus{});
  EXPECT_FALSE(store.stored.has_value());
  EXPECT_FALSE(session.cached_token().has_value());
  // Revocation is tried once and its failure is not passed on. The token it sends is the refresh
  // token from the sign-in, not the cached access token.
  ASSERT_EQ(web.count(testing::kRevokeUrl), 1U);
  EXPECT_EQ(web.requests.back().form, (Form{{"token", "1//alice"}}));
}

TEST_F(GoogleSessionTest, AnUnreadableSignInIsDeletedWithoutRevocation) {
  // A text that cannot be read yields no refresh token to revoke, so the only thing left to do is
  // delete it.
  store.stored = "not the sign-in";
  const auto answer = session.disconnect();
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->connected);
  EXPECT_FALSE(store.stored.has_value());
  EXPECT_TRUE(web.requests.empty());
}

TEST_F(GoogleSessionTest, AFailedDeleteKeepsTheSignInButNotTheToken) {
  web.route(testing::kRevokeUrl, testing::ok(""));
  serve_tokens();
  store_sign_in(kAlice);
  ASSERT_TRUE(fetch(session, everything()));
  // Ordered only after the fetch, so the sign-in and token are already in place when the delete
  // fails.
  store.remove_error = "the keyring is locked";
  const auto answer = session.disconnect();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(),
            "Could not remove the Google sign-in from the keyring: the keyring is locked");
  // The keyring still holds the sign-in, so the session keeps showing it as connected. The access
  // token goes regardless, and the next fetch has to ask for a new one.
  EXPECT_TRUE(session.status().connected);
  EXPECT_FALSE(session.cached_token().has_value());
}

TEST_F(GoogleSessionTest, AFailedKeyringWriteChangesNothing) {
  // The last field is left empty here; commit fills it with the refresh token of the sign-in, as
  // the comparison with "1//alice" below shows.
  ASSERT_TRUE(session.commit(kAlice, AccessToken{"alice-token", kNow + 3'600'000, ""}));
  store.write_error = "Cannot create an item in a locked collection";
  const auto failed = session.commit(kBob, AccessToken{"bob-token", kNow + 3'600'000, ""});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(),
            "Could not save the Google sign-in to the keyring: Cannot create an item in a "
            "locked collection");
  // The sign-in in memory, the cached token and the stored text are all still Alice's, so nothing
  // in the session may change before the keyring write has succeeded.
  EXPECT_EQ(session.saved().value(), std::optional<Credentials>{kAlice});
  EXPECT_EQ(session.cached_token(), (AccessToken{"alice-token", kNow + 3'600'000, "1//alice"}));
  EXPECT_EQ(store.stored, written_form(kAlice));
}

TEST_F(GoogleSessionTest, ARefreshLandingAfterASignInKeepsTheNewToken) {
  serve_tokens();
  store_sign_in(kAlice);
  // Bob's sign-in completes while Alice's token refresh is on its way.
  during = [this] {
    ASSERT_TRUE(session.commit(kBob, AccessToken{"bob-token", kNow + 3'600'000, ""}));
  };
  ASSERT_TRUE(fetch(session, everything()));
  EXPECT_EQ(session.cached_token(), (AccessToken{"bob-token", kNow + 3'600'000, "1//bob"}));

  // Clearing the record makes the counts below cover only the second fetch, which must use Bob's
  // token without a refresh.
  web.requests.clear();
  const auto next = fetch(session, everything());
  ASSERT_TRUE(next.has_value());
  ASSERT_TRUE(next->has_value());
  EXPECT_EQ(web.count(testing::kTokenUrl), 0U);
  EXPECT_EQ(web.requests.front().bearer, "bob-token");
  EXPECT_EQ((*next)->calendars, std::vector<RadarCalendar>{});
}

TEST_F(GoogleSessionTest, ARefreshLandingAfterADisconnectIsNotKept) {
  web.route(testing::kRevokeUrl, testing::ok(""));
  serve_tokens();
  store_sign_in(kAlice);
  // The disconnect completes inside the token request, so the token arrives for a sign-in that no
  // longer exists. The fetch already under way still succeeds, but keeping its token would bring
  // part of the sign-in back.
  during = [this] { ASSERT_TRUE(session.disconnect()); };
  ASSERT_TRUE(fetch(session, everything()));
  EXPECT_FALSE(session.cached_token().has_value());
  EXPECT_FALSE(session.status().connected);
}

TEST_F(GoogleSessionTest, ATokenOfAnotherSignInIsNeverUsed) {
  serve_tokens();
  ASSERT_TRUE(session.commit(kAlice, AccessToken{"alice-token", kNow + 3'600'000, ""}));
  // This swaps the sign-in without touching the cached token, leaving Alice's unexpired token
  // beside Bob's credentials. Only the refresh token recorded with it shows the mismatch, so the
  // first request has to be a refresh with Bob's details.
  session.set_saved(kBob);
  ASSERT_TRUE(fetch(session, everything()));
  ASSERT_GE(web.requests.size(), 2U);
  EXPECT_EQ(web.requests[0].url, testing::kTokenUrl);
  EXPECT_EQ(web.requests[0].form, (Form{{"client_id", "b.apps.googleusercontent.com"},
                                        {"client_secret", "b-secret"},
                                        {"refresh_token", "1//bob"},
                                        {"grant_type", "refresh_token"}}));
  EXPECT_EQ(web.requests[1].bearer, "fresh");
  // The new token is tagged with Bob's refresh token, and 3600 seconds become kNow + 3'600'000.
  EXPECT_EQ(session.cached_token(), (AccessToken{"fresh", kNow + 3'600'000, "1//bob"}));
}

TEST_F(GoogleSessionTest, ATokenIsReusedOnlyWithMoreThanAMinuteLeft) {
  serve_tokens();
  struct Case {
    std::int64_t left_ms;
    std::size_t refreshes;
  };
  // The limit is strict: with 60'001 milliseconds left the token is reused, with exactly 60'000 it
  // is refreshed. The last row has already expired.
  for (const Case& c : std::vector<Case>{{61'000, 0}, {60'001, 0}, {60'000, 1}, {-5'000, 1}}) {
    web.requests.clear();
    // Each commit replaces the token the previous row left behind, so the rows do not affect each
    // other.
    ASSERT_TRUE(session.commit(kAlice, AccessToken{"kept", kNow + c.left_ms, ""}));
    ASSERT_TRUE(fetch(session, everything()));
    EXPECT_EQ(web.count(testing::kTokenUrl), c.refreshes) << c.left_ms;
    // The last request is one for data, not for a token, so its bearer shows which token the fetch
    // settled on.
    EXPECT_EQ(web.requests.back().bearer, c.refreshes == 0 ? "kept" : "fresh") << c.left_ms;
  }
}

TEST_F(GoogleSessionTest, AFailedRefreshIsTheFetchsErrorAndCachesNothing) {
  token_reply(
      R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
  // The route copies the body, so the body has to be set first. The fixture's own token route is
  // not used because it answers with status 200.
  web.route(testing::kTokenUrl, testing::status(400, "Bad Request", token_body));
  store_sign_in(kAlice);
  const auto failed = fetch(session, everything());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), kExpiredSignIn);
  EXPECT_FALSE(session.cached_token().has_value());
  // The failed refresh ends the fetch, so neither list is requested.
  EXPECT_EQ(web.requests.size(), 1U);
}

TEST_F(GoogleSessionTest, ARefusedTokenIsDroppedAndTheNextFetchRefreshes) {
  const std::string refusal = R"({"error":{"code":401,"message":"Invalid Credentials"}})";
  for (const char* refusing : {testing::kCalendarList, testing::kTaskLists}) {
    FakeWeb google;
    // Added first so that it wins over the ordinary answer for the same address below; the other
    // list still succeeds. Each list takes a turn at refusing, which needs Bob because his scope
    // covers both.
    google.route(refusing, testing::status(401, "Unauthorized", refusal));
    google.route(testing::kCalendarList, testing::ok(R"({"items":[]})"));
    google.route(testing::kTaskLists, testing::ok(R"({"items":[]})"));
    google.route(testing::kTokenUrl, testing::ok(R"({"access_token":"fresh"})"));
    FakeStore keyring;
    keyring.stored = written_form(kBob);
    Session bob{keyring, google, [] { return kNow; }, testing::test_addresses()};
    // The token has an hour left by the clock, so only Google's refusal can reveal that it no
    // longer works.
    ASSERT_TRUE(bob.commit(kBob, AccessToken{"revoked", kNow + 3'600'000, ""}));

    const auto failed = fetch(bob, everything());
    ASSERT_FALSE(failed.has_value()) << refusing;
    EXPECT_EQ(failed.error(), "Google refused the request (401 Unauthorized): Invalid Credentials");
    EXPECT_FALSE(bob.cached_token().has_value()) << refusing;
    EXPECT_EQ(google.count(refusing), 1U) << refusing;  // nothing repeated
    EXPECT_EQ(google.count(testing::kTokenUrl), 0U);

    (void)fetch(bob, everything());
    // The second fetch meets the same 401 and its result is ignored; what counts is that it asked
    // for a new token first.
    EXPECT_EQ(google.count(testing::kTokenUrl), 1U) << refusing;
  }
}

TEST_F(GoogleSessionTest, OtherRefusalsKeepTheToken) {
  // The fixture's calendar route was added first and would win, so the routes are emptied before
  // the refusal is added. Assigning to the same object keeps it the one the session already uses.
  web = FakeWeb{};
  web.route(testing::kCalendarList,
            testing::status(403, "Forbidden", R"({"error":{"message":"Rate Limit Exceeded"}})"));
  ASSERT_TRUE(session.commit(kAlice, AccessToken{"kept", kNow + 3'600'000, ""}));
  const auto failed = fetch(session, everything());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Google refused the request (403 Forbidden): Rate Limit Exceeded");
  // A 403 here speaks of a rate limit and not of the token, so discarding the token would only
  // cost an extra refresh.
  EXPECT_TRUE(session.cached_token().has_value());
}

}  // namespace
}  // namespace orvane::features::radar::google
