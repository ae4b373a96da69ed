/*
 * Checks which requests the bridge admits and where a request's head ends, without opening a
 * socket. head() fills a RequestHead by hand, check_request() judges it against a fixed port and
 * token, and each table row holds the expected refusal status, with 0 for no refusal. The head
 * scanner gets the same bytes whole and in pieces through scan_in_pieces(), so its answer cannot
 * depend on how they arrive. Two small tables at the end cover the choice of paths that need the
 * token and the token comparison.
 */
#include "bridge/request_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace orvane::bridge {
namespace {

// The tables spell this port out in their hosts and origins, so a new value here has to be carried
// into those rows.
constexpr std::uint16_t kPort = 4711;
// The wrong-token row differs from this in the case of its last letter alone, which shows that the
// comparison respects case.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

struct Case {
  const char* name;
  RequestHead head;
  int status;  // 0: allowed
};

// Starts with the repeated mark off and sets no transfer coding; a test that needs either sets the
// field afterwards.
RequestHead head(std::string_view path, std::optional<std::string_view> host,
                 std::optional<std::string_view> origin = std::nullopt,
                 std::optional<std::string_view> token = std::nullopt,
                 std::optional<std::string_view> length = std::nullopt) {
  return RequestHead{path, host, origin, token, length, false};
}

// Host and origin are judged on each path, the token just on the page channels: an asset request
// with a wrong token still passes. A right token does not make up for a foreign host or a null
// origin.
TEST(RequestCheck, AllowsOnlyThisServerItsOriginAndTheToken) {
  const std::optional<std::string_view> none;
  // Host and token are right here, so the repeated mark alone can cause the refusal.
  const auto repeated = [] {
    RequestHead h = head("/ipc/today", "127.0.0.1:4711", std::nullopt, kToken);
    h.repeated = true;
    return h;
  }();
  // The size rows sit on both sides of 16 MiB: 16777216 passes and 16777217 gets 413. A length too
  // large for 64 bits must also give 413, not the 400 of a malformed number, and a missing token
  // is reported before an oversize length.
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
      // The refusal's text goes to a client that was not admitted, so it must not reveal the
      // token.
      EXPECT_EQ(refusal->text.find(kToken), std::string_view::npos) << c.name;
    }
  }
}

// A length beside chunked framing gives two answers to where the body ends, so even a zero length
// is refused with 400. Chunked in either letter case is the one coding accepted; gzip, alone or in
// a list, gives 501.
TEST(RequestCheck, RefusesAmbiguousOrUnknownBodyFraming) {
  const struct {
    const char* name;
    std::optional<std::string_view> length;
    std::optional<std::string_view> coding;
    int status;
  } cases[] = {
      {"chunks", std::nullopt, "chunked", 0},
      {"chunks, other letter case", std::nullopt, "Chunked", 0},
      {"length and chunks", "10", "chunked", 400},
      {"zero length and chunks", "0", "chunked", 400},
      {"another coding", std::nullopt, "gzip", 501},
      {"a list of codings", std::nullopt, "gzip, chunked", 501},
  };
  for (const auto& c : cases) {
    RequestHead h = head("/ipc/x", "127.0.0.1:4711", std::nullopt, kToken, c.length);
    h.transfer_encoding = c.coding;
    const std::optional<Refusal> refusal = check_request(h, kPort, kToken);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.name;
  }
  // The token is judged first: a foreign request learns nothing about framing.
  RequestHead foreign = head("/ipc/x", "127.0.0.1:4711", std::nullopt, std::nullopt, "10");
  // With a valid token this pair of length and chunks would give 400, so the 403 below shows which
  // check comes first.
  foreign.transfer_encoding = "chunked";
  EXPECT_EQ(check_request(foreign, kPort, kToken)->status, 403);
}

// Feeds `bytes` to a fresh scan in pieces of `piece` bytes, as they might arrive.
std::pair<HeadState, std::size_t> scan_in_pieces(const std::string& bytes, std::size_t piece) {
  // One scan object lives through the loop, and each call gets the whole prefix so far, not just
  // the new piece. Feeding stops at the first state other than Partial, and the length is read
  // after Complete alone.
  HeadScan scan;
  HeadState state = HeadState::Partial;
  for (std::size_t end = 0; end < bytes.size() && state == HeadState::Partial;) {
    end = std::min(bytes.size(), end + piece);
    state = scan.advance(std::string_view(bytes).substr(0, end));
  }
  return {state, state == HeadState::Complete ? scan.length() : 0};
}

TEST(HeadScan, FindsTheHeadsEndAndRefusesAnOversizeHeadAsSoonAsItShows) {
  // This line is 16 bytes with its CRLF, which the expected lengths build on: 16 + 9 for the Host
  // line + 2 for the blank line gives 27.
  const std::string line = "GET / HTTP/1.1\r\n";
  // The fixed parts take 5 + 11 = 16 bytes, so the result is exactly size bytes long; header()
  // below does the same with 5.
  const auto request_line = [](std::size_t size) {  // with its CRLF
    return "GET /" + std::string(size - 16, 'a') + " HTTP/1.1\r\n";
  };
  const auto header = [](std::size_t size) { return "X: " + std::string(size - 5, 'v') + "\r\n"; };
  std::string headers_at_limit;  // every header line and the blank line: exactly 64 KiB
  while (headers_at_limit.size() + 8192 <= kMaxHeaderBytes - 2) headers_at_limit += header(8192);
  // The loop stops after seven lines, 57344 bytes, since an eighth would pass 65534. This last
  // line fills the remaining 8190, and the blank line's 2 bytes bring the total to 65536.
  headers_at_limit += header(kMaxHeaderBytes - 2 - headers_at_limit.size());
  const struct {
    const char* name;
    std::string bytes;
    HeadState state;
    std::size_t length;  // when complete
  } cases[] = {
      {"a whole head and a body", line + "Host: a\r\n\r\n{}", HeadState::Complete, 27},
      {"no headers", line + "\r\n", HeadState::Complete, 18},
      {"the head so far", line + "Host: a\r\n", HeadState::Partial, 0},
      {"a bare line feed ends no head", line + "Host: a\n\n", HeadState::Partial, 0},
      {"a request line at the limit", request_line(8192) + "\r\n", HeadState::Complete, 8194},
      {"a request line over it", request_line(8193) + "\r\n", HeadState::RequestLineTooLong, 0},
      {"an open request line just short of it", std::string(8191, 'G'), HeadState::Partial, 0},
      {"an open request line at it", std::string(8192, 'G'), HeadState::RequestLineTooLong, 0},
      {"a header line at the limit", line + header(8192) + "\r\n", HeadState::Complete, 8210},
      {"a header line over it", line + header(8193) + "\r\n", HeadState::HeadersTooLarge, 0},
      {"an open header line at it", line + std::string(8192, 'X'), HeadState::HeadersTooLarge, 0},
      {"headers at the limit", line + headers_at_limit + "\r\n", HeadState::Complete,
       16 + kMaxHeaderBytes},
      {"headers over it", line + headers_at_limit + "X: y\r\n\r\n", HeadState::HeadersTooLarge, 0},
      {"headers that never end", line + headers_at_limit + "X:", HeadState::HeadersTooLarge, 0},
  };
  for (const auto& c : cases) {
    // Single bytes split each CRLF in two, so a scan that looked for line ends just inside the
    // newest piece would fail here.
    for (const std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{1000}}) {
      const auto [state, length] = scan_in_pieces(c.bytes, piece);
      EXPECT_EQ(state, c.state) << c.name << ", pieces of " << piece;
      EXPECT_EQ(length, c.length) << c.name << ", pieces of " << piece;
    }
  }
}

// A returned Refusal counts as true, so the first line expects a refusal although both tokens are
// equal; the asset path needs no token and stays open.
TEST(RequestCheck, AnEmptyServerTokenAdmitsNoOne) {
  EXPECT_TRUE(check_request(head("/ipc/x", "127.0.0.1:4711", std::nullopt, ""), kPort, ""));
  EXPECT_FALSE(check_request(head("/", "127.0.0.1:4711"), kPort, ""));
}

// A channel name counts as a whole first path segment: /ipc and /ipc/ match, while /platforms and
// /assets/ipc/x do not.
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
