// Signing in: PKCE's challenge, the consent address, the browser's callback and the pages it
// is answered with, the wait that serves stray requests, and connect's failures in the order
// a user can meet them, none of which stores anything.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "features/google/form.hpp"
#include "features/google/signin.hpp"
#include "google_fakes.hpp"

namespace orvane::features::radar::google {
namespace {

using testing::FakeListener;
using testing::FakeOpener;
using testing::FakeStore;
using testing::FakeWeb;

// Every session here reads this fixed time as its clock, in Unix milliseconds, so a token's expiry
// can be checked exactly instead of within a tolerance.
constexpr std::int64_t kNow = 1'796'860'800'000;
constexpr char kClientId[] = "123-abc.apps.googleusercontent.com";

// Spells out the whole expected response by hand rather than calling reply(), so a change to the
// headers, the markup or the blank line between them fails a test. The message goes in as it is,
// without HTML escaping.
std::string page(std::string_view message) {
  const std::string body =
      "<!doctype html><meta charset=utf-8><title>Orvane</title><body style=\"font:14px "
      "-apple-system,sans-serif;background:#0d1117;color:#fff;display:grid;place-items:center;"
      "height:90vh\"><p>" +
      std::string(message) + "</p>";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The verifier and challenge are the published example pair for S256: SHA-256 of the verifier's
// text, then base64url without padding. A fixed pair catches a wrong alphabet or a stray "=",
// which a round trip through our own code would miss.
TEST(GoogleSignIn, ChallengeIsRfc7636sS256) {
  EXPECT_EQ(challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(GoogleSignIn, RandomCodesHaveTheirLengths) {
  const auto verifier = random(32);
  const auto state = random(16);
  ASSERT_TRUE(verifier && state);
  // Unpadded base64 carries 6 bits a character, so 32 bytes (256 bits) need 43 characters and 16
  // bytes (128 bits) need 22. Padding would make them 44 and 24. PKCE accepts no verifier shorter
  // than 43 characters.
  EXPECT_EQ(base64url(*verifier).size(), 43U);
  EXPECT_EQ(base64url(*state).size(), 22U);
  EXPECT_NE(*verifier, *random(32));
}

TEST(GoogleSignIn, AuthUrlCarriesTheQueryInOrder) {
  // The whole address is compared, so order and escaping both count: ":" and "/" are
  // percent-encoded, the space between the two scopes becomes "+", and "-", "_" and "." stay as
  // they are. Offline access with a consent prompt is how Google is asked for a refresh token,
  // without which connect fails.
  EXPECT_EQ(auth_url("https://google.test/o/oauth2/v2/auth", kClientId, "http://127.0.0.1:49152",
                     "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", "st_te-1"),
            "https://google.test/o/oauth2/v2/auth?client_id=123-abc.apps.googleusercontent.com"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A49152&response_type=code"
            "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.readonly+"
            "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Ftasks.readonly"
            "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
            "&code_challenge_method=S256&state=st_te-1&access_type=offline&prompt=consent");
}

TEST(GoogleSignIn, CallbacksAreReadByStateThenErrorThenCode) {
  struct Case {
    std::string query;
    std::string_view page;
    std::string code;   // when it succeeds
    std::string error;  // when it fails
  };
  // The order of the checks shows in rows that could fail in more than one way: the access_denied
  // row also carries a code, yet the error decides. The second row has two states and the first
  // one counts. A missing state is treated like a wrong one, even when a code is present.
  for (const Case& c : std::vector<Case>{
           {"state=s%201&code=4%2F0Ab", kConnectedPage, "4/0Ab", ""},
           {"code=c&state=s+1&state=other", kConnectedPage, "c", ""},
           {"code=c", kOutOfDatePage, "",
            "The sign-in reply did not match this request. Try connecting again."},
           {"state=s+2&code=c", kOutOfDatePage, "",
            "The sign-in reply did not match this request. Try connecting again."},
           {"state=s+1&error=access_denied&code=c", kNotConnectedPage, "",
            "Google Calendar was not connected: access was declined."},
           {"state=s+1&error=server_error", kNotConnectedPage, "",
            "Google refused the sign-in: server_error"},
           {"state=s+1&scope=x", kOutOfDatePage, "", "Google did not send a sign-in code."},
       }) {
    // The expected state is given decoded, as "s 1", so the rows that match it prove that both
    // "%20" and "+" are read as a space before the comparison.
    const Callback callback = parse_callback(c.query, "s 1");
    EXPECT_EQ(callback.page, c.page) << c.query;
    if (c.error.empty()) {
      EXPECT_EQ(callback.code, c.code) << c.query;
    } else {
      // Reading error() is only valid when there is no value, so this stops the test before the
      // next line could do so.
      ASSERT_FALSE(callback.code.has_value()) << c.query;
      EXPECT_EQ(callback.code.error(), c.error) << c.query;
    }
  }
}

TEST(GoogleSignIn, ReplyIsOnePageWithItsLength) {
  EXPECT_EQ(reply("Orvane is connected to Google. You can close this tab."),
            page("Orvane is connected to Google. You can close this tab."));
  // The length counts bytes: "é" is two.
  EXPECT_NE(reply("\u00E9").find("\r\nContent-Length: 188\r\n"), std::string::npos);
}

TEST(GoogleSignIn, StrayRequestsGetAnEmpty404AndTheWaitGoesOn) {
  FakeListener listener;
  std::vector<std::shared_ptr<std::string>> stray;
  // Everything is queued before the wait begins. The strays cover another path, another method,
  // the root without a query, an empty request and one that is no HTTP at all. The POST and the
  // "/x" request carry a matching state and a code, so neither the method nor the path may be
  // ignored.
  for (const char* head :
       {"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", "POST /?state=s&code=c HTTP/1.1\r\n",
        "GET / HTTP/1.1\r\n", "GET /x?state=s&code=c HTTP/1.1\r\n", "", "garbage"}) {
    stray.push_back(listener.arrive(head));
  }
  // The two spaces after GET are deliberate: the target is still found when the parts of the
  // request line are separated by more than one space.
  const auto callback = listener.arrive("GET  /?state=s&code=the-code HTTP/1.1\r\nHost: x\r\n");
  const auto late = listener.arrive("GET /?state=s&code=other HTTP/1.1\r\n");

  const auto code = wait_for_code(listener, "s", {.poll = std::chrono::milliseconds(0)});
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, "the-code");
  for (const auto& written : stray) EXPECT_EQ(*written, kNotFound);
  EXPECT_EQ(*callback, page(kConnectedPage));
  // The wait returns as soon as it has answered a callback, so a request queued behind it gets no
  // reply and cannot replace the code.
  EXPECT_EQ(*late, "");
}

TEST(GoogleSignIn, TheRequestLineEndsAtTheFirstLineFeed) {
  FakeListener listener;
  // A bare line feed puts the version on the second line. The first line is then only a method and
  // a target, which is enough, and nothing after the line feed may leak into the code.
  const auto answered = listener.arrive("GET /?state=s&code=c\nHTTP/1.1\r\n");
  const auto code = wait_for_code(listener, "s", {.poll = std::chrono::milliseconds(0)});
  EXPECT_EQ(code, "c");
  EXPECT_EQ(*answered, page(kConnectedPage));
}

TEST(GoogleSignIn, AWaitEndsOnItsDeadlineOrAFailedAccept) {
  FakeListener idle;
  // The deadline is cut to 20 ms to keep the test quick. The message still says 5 minutes because
  // it is fixed text, not worked out from the deadline passed in.
  const auto timed_out = wait_for_code(
      idle, "s", {.poll = std::chrono::milliseconds(1), .deadline = std::chrono::milliseconds(20)});
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error(),
            "Sign-in timed out after 5 minutes. Try again when the browser is ready.");
  EXPECT_GE(idle.accepts, 1);

  FakeListener broken;
  // A failed accept ends the wait at once with the system's text after a fixed prefix. It is not
  // treated like an idle poll, which would hide the cause behind the timeout message.
  broken.accept_error = "Too many open files";
  const auto failed = wait_for_code(broken, "s", {.poll = std::chrono::milliseconds(0)});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "The sign-in listener failed: Too many open files");
}

// A browser that follows the consent address back to the listener with Google's answer.
struct Attempt {
  // Arranges a sign-in that succeeds from end to end, so a test changes only the part it wants to
  // fail.
  Attempt() {
    // Runs inside connect, at the moment the browser would open. The listener must therefore exist
    // already, and the callback is queued on it before the wait starts. With callback set to null
    // nothing arrives and the wait runs into its deadline.
    opener.then = [this](const std::string& url) -> std::expected<void, std::string> {
      const Form query = form_decode(url.substr(url.find('?') + 1));
      for (const auto& [k, v] : query) sent[k] = v;
      if (callback) listener_->arrive("GET /?" + callback(sent["state"]) + " HTTP/1.1\r\n\r\n");
      return {};
    };
    // Sends back the state it was given, encoded again because the query was decoded on the way
    // in. "4%2Fc" must reach the token exchange as "4/c", which shows that the code is decoded
    // once.
    callback = [](const std::string& state) {
      return "state=" + form_encode(state) + "&code=4%2Fc";
    };
    token_reply = testing::ok(
        R"({"access_token":"ya29.a","expires_in":3599,"refresh_token":"1//r",)"
        R"("scope":"https://www.googleapis.com/auth/calendar.readonly https://www.googleapis.com/auth/tasks.readonly"})");
    // The routes read token_reply and list_reply when a request comes in, not when they are set
    // up, so a test may replace either reply after construction or between two sign-ins.
    web.route(testing::kTokenUrl, [this](const platform::WebRequest&) { return token_reply; });
    web.route(testing::kCalendarList, [this](const platform::WebRequest&) { return list_reply; });
  }

  std::expected<GoogleStatus, std::string> connect(std::string_view id, std::string_view secret) {
    const SignIn services{
        opener,
        [this]() -> std::expected<std::unique_ptr<platform::LoopbackListener>, std::string> {
          ++listens;
          if (listen_error) return std::unexpected(*listen_error);
          auto listener = std::make_unique<FakeListener>(49'152);
          // Kept as a plain pointer because ownership passes to connect with the return below. It
          // is meant for opener.then, which runs while connect still holds the listener; do not
          // use it after connect has returned.
          listener_ = listener.get();
          return listener;
        },
        {.poll = std::chrono::milliseconds(0), .deadline = std::chrono::milliseconds(50)}};
    // The namespace is needed: inside this struct a plain connect would find the member function
    // instead.
    return google::connect(session, services, id, secret);
  }

  FakeStore store;
  FakeWeb web;
  FakeOpener opener;
  // Must stay below store and web, since members are built in the order they are declared and the
  // session is handed both.
  Session session{store, web, [] { return kNow; }, testing::test_addresses()};
  FakeListener* listener_ = nullptr;
  int listens = 0;
  std::optional<std::string> listen_error;
  std::function<std::string(const std::string&)> callback;
  std::map<std::string, std::string> sent;
  testing::Answer token_reply;
  testing::Answer list_reply =
      testing::ok(R"({"items":[{"id":"work@example.com","summary":"Work"},)"
                  R"({"id":"me@example.com","summary":"Me","primary":true},)"
                  R"({"id":"other@example.com","primary":true}]})");

  // The lambdas set in the constructor hold this object's address, so a copy would go on recording
  // into the original. Declaring these also leaves the struct without implicit moves.
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;
};

class GoogleConnectTest : public ::testing::Test, public Attempt {};

TEST_F(GoogleConnectTest, ASignInStoresTheTrimmedClientAndThePrimaryCalendar) {
  // The client ID starts with a no-break space, as pasted text often does, so trimming only ASCII
  // blanks would not be enough.
  const auto answer = connect(std::string("\u00A0 ") + kClientId + "\n", "  s3cret\t");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, (GoogleStatus{true, true, "me@example.com", true}));

  ASSERT_EQ(opener.opened.size(), 1U);
  // The closing "&" proves that the ID ends where it should, with no trailing newline encoded
  // after it.
  EXPECT_TRUE(opener.opened[0].starts_with(
      "https://google.test/o/oauth2/v2/auth?client_id=" + std::string(kClientId) + "&"));
  EXPECT_EQ(sent["redirect_uri"], "http://127.0.0.1:49152");

  // Exactly two requests, in this order: the code exchange, then the calendar list using the token
  // it returned. The indexes below rely on that.
  ASSERT_EQ(web.requests.size(), 2U);
  const Form& exchange = web.requests[0].form;
  ASSERT_EQ(exchange.size(), 6U);
  EXPECT_EQ(exchange[0], (std::pair<std::string, std::string>{"code", "4/c"}));
  EXPECT_EQ(exchange[1], (std::pair<std::string, std::string>{"client_id", kClientId}));
  EXPECT_EQ(exchange[2], (std::pair<std::string, std::string>{"client_secret", "s3cret"}));
  // OAuth requires the same redirect address here as in the consent request, port included, or the
  // exchange is refused.
  EXPECT_EQ(exchange[3],
            (std::pair<std::string, std::string>{"redirect_uri", "http://127.0.0.1:49152"}));
  EXPECT_EQ(exchange[4], (std::pair<std::string, std::string>{"grant_type", "authorization_code"}));
  EXPECT_EQ(exchange[5].first, "code_verifier");
  // The verifier is random, so it cannot be compared with a constant. Hashing it again must give
  // the challenge that went out in the consent address.
  EXPECT_EQ(challenge(exchange[5].second), sent["code_challenge"]);
  EXPECT_EQ(web.requests[1].bearer, "ya29.a");

  const Credentials stored{kClientId, "s3cret", "1//r", "me@example.com",
                           std::string(kCalendarScope) + " " + std::string(kTasksScope)};
  EXPECT_EQ(store.stored, written_form(stored));
  EXPECT_EQ(session.saved().value(), std::optional<Credentials>{stored});
  // The expiry is the clock plus expires_in in milliseconds, 3599 * 1000, with no margin taken off
  // at this point.
  EXPECT_EQ(session.cached_token(), (AccessToken{"ya29.a", kNow + 3'599'000, "1//r"}));
}

TEST_F(GoogleConnectTest, WithoutPrimaryOrScopeTheDefaultsAreStored) {
  // The reply names neither a scope nor a lifetime. The scope falls back to calendar access alone,
  // which is why the last status flag is false here and true when the tasks scope was granted.
  token_reply = testing::ok(R"({"access_token":"ya29.a","refresh_token":"1//r"})");
  list_reply = testing::ok(R"({"items":[{"id":"work@example.com","primary":false}]})");
  const auto answer = connect(kClientId, "s");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, (GoogleStatus{true, true, "Google account", false}));
  EXPECT_EQ(session.saved()->value().scope, kCalendarScope);
}

TEST_F(GoogleConnectTest, FailuresComeInOrderAndStoreNothing) {
  const std::string offline =
      "Google did not grant offline access. Remove Orvane at myaccount.google.com \u2192 "
      "Security \u2192 Third-party access, then connect again.";
  struct Case {
    std::string name;
    std::string id;
    std::string secret;
    std::function<void(Attempt&)> arrange;
    std::string error;
    bool browser;  // whether the browser was asked to open
  };
  // Breaks the keyring and the port together for the first three rows. Each of them must still
  // report its own earlier problem, which proves the order: client ID, secret, keyring, then port.
  // The first row also has an empty secret, and the ID is reported first.
  const auto no_keyring = [](Attempt& t) {
    t.store.running = false;
    t.listen_error = "Address already in use";
  };
  for (const Case& c : std::vector<Case>{
           {"short id", "apps.googleusercontent.com", "", no_keyring,
            "That does not look like a Google OAuth client ID (it ends in "
            ".apps.googleusercontent.com).",
            false},
           {"blank secret", ".apps.googleusercontent.com", " \t", no_keyring,
            "Paste the client secret that came with the client ID.", false},
           {"no keyring", kClientId, "s", no_keyring,
            "No keyring service (Secret Service) is running in this session.", false},
           {"no port", kClientId, "s",
            [](Attempt& t) { t.listen_error = "Address already in use"; },
            "Could not open a local port for the sign-in: Address already in use", false},
           {"browser", kClientId, "s",
            [](Attempt& t) {
              // The address is recorded even though opening fails, so this row still counts one
              // opened browser.
              t.opener.then = [](const std::string&) -> std::expected<void, std::string> {
                return std::unexpected("Could not open the browser: No such file or directory");
              };
            },
            "Could not open the browser: No such file or directory", true},
           {"no answer", kClientId, "s", [](Attempt& t) { t.callback = nullptr; },
            "Sign-in timed out after 5 minutes. Try again when the browser is ready.", true},
           {"declined", kClientId, "s",
            [](Attempt& t) {
              t.callback = [](const std::string& s) { return "error=access_denied&state=" + s; };
            },
            "Google Calendar was not connected: access was declined.", true},
           {"old state", kClientId, "s",
            [](Attempt& t) {
              t.callback = [](const std::string&) { return std::string("state=old&code=c"); };
            },
            "The sign-in reply did not match this request. Try connecting again.", true},
           {"expired code", kClientId, "s",
            [](Attempt& t) {
              t.token_reply = testing::status(400, "Bad Request", R"({"error":"invalid_grant"})");
            },
            std::string(kExpiredSignIn), true},
           {"token endpoint down", kClientId, "s",
            [](Attempt& t) { t.token_reply = testing::unreachable("Connection refused"); },
            "Could not reach Google: Connection refused", true},
           {"no refresh token", kClientId, "s",
            [](Attempt& t) { t.token_reply = testing::ok(R"({"access_token":"a"})"); }, offline,
            true},
           {"no access token", kClientId, "s",
            [](Attempt& t) { t.token_reply = testing::ok(R"({"refresh_token":"r"})"); },
            "Google did not return an access token", true},
           {"calendar list", kClientId, "s",
            [](Attempt& t) {
              t.list_reply =
                  testing::status(403, "Forbidden", R"({"error":{"message":"API not enabled"}})");
            },
            "Google refused the request (403 Forbidden): API not enabled", true},
           {"keyring write", kClientId, "s",
            [](Attempt& t) { t.store.write_error = "the keyring is locked"; },
            "Could not save the Google sign-in to the keyring: the keyring is locked", true},
       }) {
    // A fresh attempt for each row, so one row's broken keyring or replaced reply cannot affect
    // the next.
    Attempt t;
    c.arrange(t);
    const auto answer = t.connect(c.id, c.secret);
    ASSERT_FALSE(answer.has_value()) << c.name;
    EXPECT_EQ(answer.error(), c.error) << c.name;
    EXPECT_EQ(t.opener.opened.size(), c.browser ? 1U : 0U) << c.name;
    EXPECT_FALSE(t.store.stored.has_value()) << c.name;
    EXPECT_FALSE(t.session.cached_token().has_value()) << c.name;
    EXPECT_EQ(t.session.status(), GoogleStatus{}) << c.name;
  }
}

TEST_F(GoogleConnectTest, AFailedSignInLeavesTheEarlierOneInPlace) {
  ASSERT_TRUE(connect(kClientId, "s"));
  const auto before = store.stored;
  const auto token = session.cached_token();
  // The second sign-in gets new tokens and fails only at the calendar list. This is the point
  // where storing or caching too early would overwrite a working connection.
  token_reply = testing::ok(R"({"access_token":"other","refresh_token":"1//other"})");
  list_reply = testing::unreachable("Operation timed out after 20000 milliseconds");
  const auto answer = connect(kClientId, "s");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Could not reach Google: Operation timed out after 20000 milliseconds");
  EXPECT_EQ(store.stored, before);
  EXPECT_EQ(session.cached_token(), token);
  EXPECT_TRUE(session.status().connected);
}

}  // namespace
}  // namespace orvane::features::radar::google
