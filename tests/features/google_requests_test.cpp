// Google's replies become a JSON value or one sentence for the user: the refusal's message is
// looked for where Google puts it, an expired sign-in has its own words, and a reply that
// never came or came cut says so.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/google/requests.hpp"
#include "google_fakes.hpp"
#include "json/parse.hpp"

namespace orvane::features::radar::google {
namespace {

using testing::FakeWeb;

TEST(GoogleRequests, RepliesBecomeValuesOrTheRefusalsSentence) {
  struct Case {
    long status;
    std::string reason;
    std::string body;
    std::string error;  // empty: success
  };
  const std::string expired(kExpiredSignIn);
  // A success whose body is empty or not JSON still counts as a success and yields a default
  // value. Among refusals, invalid_grant gets the expired sign-in words whatever its description
  // says. Otherwise error_description is preferred over error, and error may be a text or an
  // object with a message. A description of 7 ends the search, so the message "Quota" beside it is
  // not used.
  for (const Case& c : std::vector<Case>{
           {200, "OK", R"({"a":1})", ""},
           {204, "No Content", "", ""},
           {200, "OK", "<html>not json</html>", ""},
           {400, "Bad Request", R"({"error":"invalid_grant","error_description":"Bad Request"})",
            expired},
           {401, "Unauthorized", R"({"error":{"code":401,"message":"Invalid Credentials"}})",
            "Google refused the request (401 Unauthorized): Invalid Credentials"},
           {400, "Bad Request", R"({"error":"invalid_request","error_description":"Missing code"})",
            "Google refused the request (400 Bad Request): Missing code"},
           {400, "Bad Request", R"({"error":"invalid_client"})",
            "Google refused the request (400 Bad Request): invalid_client"},
           // The first key present decides, even when it holds no text.
           {403, "Forbidden", R"({"error_description":7,"error":{"message":"Quota"}})",
            "Google refused the request (403 Forbidden): unknown error"},
           {403, "Forbidden", R"({"error":{"code":403}})",
            "Google refused the request (403 Forbidden): unknown error"},
           {500, "Internal Server Error", "<html>oops</html>",
            "Google refused the request (500 Internal Server Error): unknown error"},
           {302, "Found", "", "Google refused the request (302 Found): unknown error"},
           {418, "", R"({"error_description":"teapot"})",
            "Google refused the request (418 <unknown status code>): teapot"},
       }) {
    const auto result = json(platform::WebReply{c.status, c.reason, c.body});
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << c.body;
      const auto parsed = orvane::json::parse(c.body);
      // The parser itself supplies the expected value, so a body it refuses is compared with a
      // default value instead of being dereferenced.
      EXPECT_EQ(*result, parsed ? *parsed : orvane::json::Value{}) << c.body;
    } else {
      ASSERT_FALSE(result.has_value()) << c.body;
      EXPECT_EQ(result.error().text, c.error);
      // The number travels beside the sentence, so a caller can tell a 401 from a 403 without
      // reading the text.
      EXPECT_EQ(result.error().status, c.status);
    }
  }
}

TEST(GoogleRequests, TransportFailuresSayWhetherGoogleWasReached) {
  FakeWeb web;
  web.route("https://down.test", testing::unreachable("Could not resolve host: down.test"));
  // The false flag says that Google was reached but no usable reply came back, which selects the
  // other sentence below.
  web.route("https://cut.test",
            std::unexpected(platform::WebFailure{false, "the reply is larger than 16 MiB"}));
  const auto down = get_from(web, "https://down.test", "/x", "tok");
  ASSERT_FALSE(down.has_value());
  EXPECT_EQ(down.error().text, "Could not reach Google: Could not resolve host: down.test");
  // No HTTP reply arrived, so the status is zero, which cannot be mistaken for one of Google's
  // codes.
  EXPECT_EQ(down.error().status, 0);
  const auto cut = post_form(web, "https://cut.test/token", {});
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().text, "Google did not answer: the reply is larger than 16 MiB");
}

TEST(GoogleRequests, GetAppendsThePathAndCarriesTheTokenPostCarriesTheFormInOrder) {
  FakeWeb web;
  web.route("https://api.test", testing::ok(R"({"ok":true})"));
  ASSERT_TRUE(
      get_from(web, "https://api.test/calendar/v3", "/users/me/calendarList?x=1", "ya29.t"));
  // The keys are deliberately out of alphabetical order and one value holds a space. The request
  // has to carry the pairs in the given order and still unencoded, as the last check shows.
  ASSERT_TRUE(post_form(web, "https://api.test/token", {{"b", "2"}, {"a", "1 1"}}));
  // Stops the test here if a request is missing, because the checks below index the list directly.
  ASSERT_EQ(web.requests.size(), 2U);
  EXPECT_EQ(web.requests[0].method, platform::WebRequest::Method::get);
  EXPECT_EQ(web.requests[0].url, "https://api.test/calendar/v3/users/me/calendarList?x=1");
  EXPECT_EQ(web.requests[0].bearer, "ya29.t");
  EXPECT_EQ(web.requests[1].method, platform::WebRequest::Method::post_form);
  EXPECT_EQ(web.requests[1].url, "https://api.test/token");
  EXPECT_EQ(web.requests[1].bearer, "");
  EXPECT_EQ(web.requests[1].form, (Form{{"b", "2"}, {"a", "1 1"}}));
}

TEST(GoogleRequests, AReplyOfExactlyTheLimitIsRead) {
  // The web client stops above the limit; everything up to it is an ordinary reply.
  std::string body = R"({"items":[]})";
  // The body is 12 bytes long, so the limit minus 12 spaces brings it to exactly the limit.
  // Trailing whitespace is allowed in JSON, so the padded text still has to parse.
  body.append(platform::kWebReplyLimit - body.size(), ' ');
  const auto result = json(platform::WebReply{200, "OK", body});
  ASSERT_TRUE(result.has_value());
  // A body that failed to parse would also give a success, as the table above shows, so only the
  // kind proves that the object was read.
  EXPECT_EQ(result->kind(), orvane::json::Kind::Object);
}

}  // namespace
}  // namespace orvane::features::radar::google
