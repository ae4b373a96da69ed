#include "bridge/request_check.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvane::bridge {
namespace {

constexpr std::uint16_t kPort = 4711;
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

struct Case {
  const char* name;
  RequestHead head;
  int status;  // 0: allowed
};

RequestHead head(std::string_view path, std::optional<std::string_view> host,
                 std::optional<std::string_view> origin = std::nullopt,
                 std::optional<std::string_view> token = std::nullopt,
                 std::optional<std::string_view> length = std::nullopt) {
  return RequestHead{path, host, origin, token, length, false};
}

TEST(RequestCheck, AllowsOnlyThisServerItsOriginAndTheToken) {
  const std::optional<std::string_view> none;
  const auto repeated = [] {
    RequestHead h = head("/ipc/today", "127.0.0.1:4711", std::nullopt, kToken);
    h.repeated = true;
    return h;
  }();
  const Case cases[] = {
      {"asset, numeric host", head("/", "127.0.0.1:4711"), 0},
      {"asset, localhost", head("/index.html", "localhost:4711"), 0},
      {"asset, own origin", head("/", "127.0.0.1:4711", "http://127.0.0.1:4711"), 0},
      {"asset, localhost origin", head("/", "127.0.0.1:4711", "http://localhost:4711"), 0},
      {"asset, no host", head("/", none), 403},
      {"asset, other port", head("/", "127.0.0.1:4712"), 403},
      {"asset, host without port", head("/", "127.0.0.1"), 403},
      {"asset, foreign host", head("/", "evil.example:4711"), 403},
      {"asset, rebinding host", head("/", "127.0.0.1.evil.example:4711"), 403},
      {"asset, null origin", head("/", "127.0.0.1:4711", "null"), 403},
      {"asset, https origin", head("/", "127.0.0.1:4711", "https://127.0.0.1:4711"), 403},
      {"asset, origin other port", head("/", "127.0.0.1:4711", "http://127.0.0.1:4712"), 403},
      {"asset, foreign origin", head("/", "127.0.0.1:4711", "http://evil.example"), 403},
      {"asset, empty origin", head("/", "127.0.0.1:4711", ""), 403},
      {"asset with a token", head("/", "127.0.0.1:4711", none, "wrong"), 0},
      {"ipc, right token", head("/ipc/today", "127.0.0.1:4711", none, kToken), 0},
      {"ipc, token and origin", head("/ipc/today", "localhost:4711", "http://localhost:4711", kToken), 0},
      {"ipc, no token", head("/ipc/today", "127.0.0.1:4711"), 403},
      {"ipc, wrong token", head("/ipc/today", "127.0.0.1:4711", none, "0123456789abcdef0123456789abcdeF"), 403},
      {"ipc, token prefix", head("/ipc/today", "127.0.0.1:4711", none, kToken.substr(0, 10)), 403},
      {"ipc, empty token", head("/ipc/today", "127.0.0.1:4711", none, ""), 403},
      {"ipc, right token, null origin", head("/ipc/today", "127.0.0.1:4711", "null", kToken), 403},
      {"ipc, right token, foreign host", head("/ipc/today", "evil.example", none, kToken), 403},
      {"ipc root, no token", head("/ipc", "127.0.0.1:4711"), 403},
      {"events, no token", head("/events", "127.0.0.1:4711"), 403},
      {"events, right token", head("/events", "127.0.0.1:4711", none, kToken), 0},
      {"platform, no token", head("/platform/state", "127.0.0.1:4711"), 403},
      {"platform, right token", head("/platform/state", "127.0.0.1:4711", none, kToken), 0},
      {"look-alike path is an asset", head("/ipcx", "127.0.0.1:4711"), 0},
      {"repeated header", repeated, 403},
      {"body at the limit", head("/ipc/x", "127.0.0.1:4711", none, kToken, "16777216"), 0},
      {"body over the limit", head("/ipc/x", "127.0.0.1:4711", none, kToken, "16777217"), 413},
      {"huge length", head("/ipc/x", "127.0.0.1:4711", none, kToken, "99999999999999999999999"), 413},
      {"length not a number", head("/ipc/x", "127.0.0.1:4711", none, kToken, "12a"), 400},
      {"refused before size", head("/ipc/x", "127.0.0.1:4711", none, none, "16777217"), 403},
  };
  for (const Case& c : cases) {
    const std::optional<Refusal> refusal = check_request(c.head, kPort, kToken);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.name;
    if (refusal) {
      EXPECT_EQ(refusal->text.find(kToken), std::string_view::npos) << c.name;
    }
  }
}

TEST(RequestCheck, AnEmptyServerTokenAdmitsNoOne) {
  EXPECT_TRUE(check_request(head("/ipc/x", "127.0.0.1:4711", std::nullopt, ""), kPort, ""));
  EXPECT_FALSE(check_request(head("/", "127.0.0.1:4711"), kPort, ""));
}

TEST(RequestCheck, OnlyThePageChannelsNeedTheToken) {
  const std::pair<const char*, bool> cases[] = {
      {"/ipc", true},        {"/ipc/", true},           {"/ipc/shell:version", true},
      {"/events", true},     {"/events/x", true},       {"/platform", true},
      {"/platform/state", true}, {"/", false},          {"/index.html", false},
      {"/assets/ipc/x", false},  {"/eventsource", false}, {"/platforms", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(needs_token(path), expected) << path;
}

TEST(RequestCheck, ComparesTokensExactly) {
  EXPECT_TRUE(same_token("abc", "abc"));
  EXPECT_FALSE(same_token("abc", "abd"));
  EXPECT_FALSE(same_token("abc", "abcd"));
  EXPECT_FALSE(same_token("", "a"));
}

}  // namespace
}  // namespace orvane::bridge
