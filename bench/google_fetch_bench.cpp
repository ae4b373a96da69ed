// The Google client's fetch against the cost of reading its replies: a sign-in through the
// real listener, browser opener and web client (the keyring in memory), then rounds of
// google::fetch over the Google stand-in's page limit, each against json::parse of the very
// reply bytes that fetch received, in the same run. CPU time of this process, medians.
//
//   google_fetch_bench [--rounds N]
//
// The five ORVANE_GOOGLE_* addresses, ORVANE_URL_OPENER and the browser stand-in's settings
// come from the environment (bench/google_fetch sets them). One JSON line and one human line.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "features/google/client.hpp"
#include "features/google/session.hpp"
#include "features/google/signin.hpp"
#include "json/parse.hpp"
#include "platform/linux/autostart.hpp"
#include "platform/linux/loopback_listener.hpp"
#include "platform/linux/url_opener.hpp"
#include "platform/linux/web_client.hpp"

namespace {

using namespace orvane;
namespace google = features::radar::google;

double cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The keyring, in memory: this benchmark measures the network client.
class MemoryKeyring final : public platform::SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> read() override { return stored; }
  std::expected<void, std::string> write(const std::string& secret) override {
    stored = secret;
    return {};
  }
  std::expected<void, std::string> remove() override {
    stored.reset();
    return {};
  }
  bool available() override { return true; }
  std::optional<std::string> stored;
};

// The real client, keeping the bodies of the API's replies for the parse baseline.
class Recording final : public platform::WebClient {
 public:
  std::expected<platform::WebReply, platform::WebFailure> send(
      const platform::WebRequest& request) override {
    auto reply = real.send(request);
    if (reply && request.method == platform::WebRequest::Method::get) bodies.push_back(reply->body);
    return reply;
  }
  platform::CurlWebClient real;
  std::vector<std::string> bodies;
};

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  bench::program_name = "google_fetch_bench";
  int rounds = 9;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
  }
  google::Addresses addresses;
  addresses.auth = env_or("ORVANE_GOOGLE_AUTH_URL", addresses.auth);
  addresses.token = env_or("ORVANE_GOOGLE_TOKEN_URL", addresses.token);
  addresses.revoke = env_or("ORVANE_GOOGLE_REVOKE_URL", addresses.revoke);
  addresses.calendar = env_or("ORVANE_GOOGLE_CALENDAR_URL", addresses.calendar);
  addresses.tasks = env_or("ORVANE_GOOGLE_TASKS_URL", addresses.tasks);

  MemoryKeyring keyring;
  Recording web;
  google::Session session(
      keyring, web,
      [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
      },
      addresses);
  platform::ToolUrlOpener opener(platform::process_environment());
  const google::SignIn sign_in{.opener = opener, .listen = platform::listen_loopback};
  const auto status = google::connect(session, sign_in, env_or("BENCH_CLIENT_ID", ""),
                                      env_or("BENCH_CLIENT_SECRET", ""));
  if (!status) bench::fail("the sign-in failed: " + status.error());

  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  features::radar::native::Query query;
  query.today_start = now - time::kDayMs;
  query.window_end = now + 60 * time::kDayMs;
  query.overdue_start = now - 14 * time::kDayMs;
  query.include_reminders = true;

  std::vector<double> fetch_ms;
  std::vector<double> parse_ms;
  std::size_t items = 0;
  std::size_t bytes = 0;
  for (int round = 0; round <= rounds; ++round) {
    web.bodies.clear();
    const double before = cpu_ms();
    auto fetched = google::fetch(session, query);
    const double fetched_at = cpu_ms();
    if (!fetched) bench::fail("the fetch failed: " + fetched.error());
    if (!*fetched) bench::fail("the fetch found no sign-in");
    items = (*fetched)->items.size();
    bytes = 0;
    const double parse_before = cpu_ms();
    for (const auto& body : web.bodies) {
      bytes += body.size();
      if (!json::parse(body)) bench::fail("a reply did not parse");
    }
    const double parsed_at = cpu_ms();
    if (round == 0) continue;  // warming
    fetch_ms.push_back(fetched_at - before);
    parse_ms.push_back(parsed_at - parse_before);
  }
  const double fetch = bench::median(fetch_ms);
  const double parse = bench::median(parse_ms);
  std::printf("{\"bench\":\"google_fetch\",\"items\":%zu,\"bytes\":%zu,\"fetch_cpu_ms\":%.2f,"
              "\"parse_cpu_ms\":%.2f,\"ratio\":%.3f,\"goal\":2.0}\n",
              items, bytes, fetch, parse, fetch / parse);
  std::printf("google::fetch of %zu items (%zu reply bytes): %.1f ms CPU against json::parse of "
              "the same replies %.1f ms, median of %d: %.2fx (goal <= 2x, %s)\n",
              items, bytes, fetch, parse, rounds, fetch / parse,
              fetch / parse <= 2.0 ? "met" : "missed");
  return 0;
}
