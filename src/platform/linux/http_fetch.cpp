/*
 * Runs an HTTP GET as a chain of hops, each with a fresh curl handle and its own Hop record. fetch
 * puts the address to the caller's rule, sets up the handle and blocks in easy_perform, while curl
 * calls on_header and on_body with that Hop as their user pointer. on_header sorts the answer into
 * redirect, 200 or other, and on_body passes bytes on for a 200. A callback that has to stop the
 * transfer notes why in the Hop and returns 0. A redirect sends fetch round its loop again with
 * the new address.
 */
#include "platform/linux/http_fetch.hpp"

#include <memory>

#include "platform/linux/curl_library.hpp"

namespace orvane::platform {
namespace {

using Steady = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};

// What one hop learnt while curl ran it.
struct Hop {
  const FetchRequest* request = nullptr;
  CURL* easy = nullptr;
  long status = 0;
  bool headers_done = false;
  bool body = false;        // the final 200 answer: its body goes to the sink
  bool redirect = false;    // a redirect: its body is dropped
  std::uint64_t received = 0;
  std::optional<FetchError> stopped;  // why a callback stopped the transfer
};

bool redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

FetchError too_large(const std::string& url) {
  return {FetchError::Kind::too_large, "", url, 0};
}

// The end of a header block: the status is known, and whether a body follows for the sink.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") return length;
  curl().easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &hop.status);
  // The real answer follows in a header block of its own, so a 100 or 103 decides nothing yet.
  if (hop.status >= 100 && hop.status < 200) return length;  // an interim answer
  hop.headers_done = true;
  // The redirect's target is known once the transfer ends; its body is dropped meanwhile.
  if (redirect_status(hop.status)) {
    hop.redirect = true;
    return length;
  }
  if (hop.status != 200) return length;  // the body is dropped; the caller sees the status
  hop.body = true;
  curl_off_t announced = -1;
  curl().easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  std::optional<std::uint64_t> known;
  if (announced > 0) known = static_cast<std::uint64_t>(announced);
  char* url = nullptr;
  curl().easy_getinfo(hop.easy, CURLINFO_EFFECTIVE_URL, &url);
  const std::string here = url != nullptr ? url : "";
  // An announced length over the bound stops the transfer before on_start runs, so the sink hears
  // nothing of it; a length equal to max_body passes.
  if (known && *known > hop.request->max_body) {
    hop.stopped = too_large(here);
    return 0;
  }
  if (hop.request->on_start) {
    if (auto started = hop.request->on_start(known); !started) {
      hop.stopped = FetchError{FetchError::Kind::sink, std::move(started.error()), here, 200};
      return 0;
    }
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t length = size * count;
  if (!hop.body) return length;  // a redirect's or an error page's body
  char* url = nullptr;
  curl().easy_getinfo(hop.easy, CURLINFO_EFFECTIVE_URL, &url);
  // Counted as well as announced, since a chunked answer names no length. With max_body 100 and 90
  // received, a chunk of 10 passes, while one of 11 stops the transfer and none of it reaches
  // on_data.
  if (hop.received + length > hop.request->max_body) {
    hop.stopped = too_large(url != nullptr ? url : "");
    return 0;
  }
  hop.received += length;
  if (hop.request->on_data && length > 0) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (auto taken = hop.request->on_data({bytes, length}); !taken) {
      hop.stopped = FetchError{FetchError::Kind::sink, std::move(taken.error()),
                               url != nullptr ? url : "", 200};
      return 0;
    }
  }
  return length;
}

FetchError sending(const std::string& url, CURLcode code, const char* detail) {
  std::string reason = (detail != nullptr && detail[0] != '\0') ? detail : curl().easy_strerror(code);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '.')) reason.pop_back();
  return {FetchError::Kind::sending, "error sending request for " + url + ": " + reason, url, 0};
}


}  // namespace

std::expected<Fetched, FetchError> fetch(const FetchRequest& request) {
  if (!curl().missing.empty()) {
    FetchError error{FetchError::Kind::sending, "", request.url, 0};
    error.text = "error sending request for " + request.url + ": " + curl().missing;
    return std::unexpected(std::move(error));
  }
  const bool bounded = request.total_limit.has_value();
  // One deadline covers the hops together: with 60 s allowed and 20 s spent on the first, the
  // second gets at most 40 s. Without a limit the value is never read.
  const auto deadline = Steady::now() + request.total_limit.value_or(std::chrono::milliseconds(0));
  std::string url = request.url;
  for (int hops = 0;; ++hops) {
    if (!request.allowed || !request.allowed(url)) {
      return std::unexpected(FetchError{FetchError::Kind::refused, "", url, 0});
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl().easy_init());
    if (!easy) return std::unexpected(sending(url, CURLE_FAILED_INIT, nullptr));
    CURL* e = easy.get();
    char detail[CURL_ERROR_SIZE] = {};
    Hop hop;
    hop.request = &request;
    hop.easy = e;
    curl().easy_setopt(e, CURLOPT_URL, url.c_str());
    curl().easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Off, so that curl cannot go to a redirect's target before `allowed` has judged it.
    curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which does not work in a program with
    // several threads.
    curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Loopback never through a proxy, and the user's own exceptions kept.
    const std::string no_proxy = curl_no_proxy();
    curl().easy_setopt(e, CURLOPT_NOPROXY, no_proxy.c_str());
    curl().easy_setopt(e, CURLOPT_USERAGENT, "Orvane-Updater");
    curl().easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
    curl().easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::chrono::milliseconds(kFetchConnectLimit).count()));
    if (bounded) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
      // 0 would mean "no limit" to curl, so a spent deadline has to fail here. The cast drops
      // fractions: 0.4 ms left counts as 0.
      if (left.count() <= 0) {
        return std::unexpected(sending(url, CURLE_OPERATION_TIMEDOUT, nullptr));
      }
      curl().easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }
    if (request.low_speed_bytes > 0) {
      curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
      curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
    }
    curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl().easy_setopt(e, CURLOPT_HEADERDATA, &hop);
    curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl().easy_setopt(e, CURLOPT_WRITEDATA, &hop);

    const CURLcode code = curl().easy_perform(e);
    // Looked at before `code`, because a callback that returned 0 makes curl report a mere write
    // error.
    if (hop.stopped) return std::unexpected(std::move(*hop.stopped));
    if (code != CURLE_OK) return std::unexpected(sending(url, code, detail));
    char* location = nullptr;
    curl().easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    // With following off, curl still works out the absolute target from the Location header. A
    // redirect without one falls through to the status error below.
    if (hop.redirect && location != nullptr) {
      // The check counts the redirect about to be taken: the fifth has hops 4 and passes, the
      // sixth has hops 5 and fails.
      if (hops + 1 > kFetchRedirectLimit) {
        return std::unexpected(
            sending(url, CURLE_TOO_MANY_REDIRECTS, "more than 5 redirects"));
      }
      // The text is copied because `location` belongs to the handle, which is freed when this pass
      // ends.
      url = location;
      continue;
    }
    if (hop.status != 200) {
      return std::unexpected(FetchError{FetchError::Kind::status, "", url, hop.status});
    }
    if (!hop.body && request.on_start) {
      // A 200 without a header end seen cannot happen with HTTP; be safe all the same.
      if (auto started = request.on_start(std::nullopt); !started) {
        return std::unexpected(FetchError{FetchError::Kind::sink, started.error(), url, 200});
      }
    }
    return Fetched{url, hop.received};
  }
}

}  // namespace orvane::platform
