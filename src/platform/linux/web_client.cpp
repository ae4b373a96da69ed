/*
 * Sends one HTTP request through libcurl and returns the whole reply in memory. send sets up a
 * fresh handle and blocks in easy_perform, during which libcurl calls on_header and on_body with
 * the Transfer on send's stack. The callbacks enforce kWebReplyLimit and note what they saw; send
 * then reads those notes to choose between a reply and a failure. All libcurl functions are
 * reached through curl(), so its missing text is checked before any of them is called.
 */
#include "platform/linux/web_client.hpp"

#include <memory>
#include <string_view>

#include "platform/linux/curl_library.hpp"
#include "text/form_encoding.hpp"

namespace orvane::platform {
namespace {

// Fixed text, not derived from kWebReplyLimit: the two have to be changed together.
constexpr char kTooLarge[] = "the reply is larger than 16 MiB";

struct EasyDeleter {
  void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};

// The state send shares with the callbacks. It does not own easy, and must outlive easy_perform.
struct Transfer {
  CURL* easy = nullptr;
  // Whether any status line arrived; send negates it for the first field of WebFailure.
  bool status_seen = false;
  bool too_large = false;
  std::string body;
};

// libcurl passes one header line per call. Returning anything but the line's length aborts the
// transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) transfer.status_seen = true;
  // The blank line ends a header block; only then are the status and the announced length both
  // known.
  if (line != "\r\n" && line != "\n") return length;
  long status = 0;
  curl().easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  // Another header block follows an interim one, and its own blank line brings us back here.
  if (status >= 100 && status < 200) return length;  // an interim answer
  // Stays negative when the server names no length, as with a chunked reply; the limit is then
  // left to on_body.
  curl_off_t announced = -1;
  curl().easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced > 0 && static_cast<std::uint64_t>(announced) > kWebReplyLimit) {
    transfer.too_large = true;
    return 0;
  }
  // Bounded by the check above, so a server cannot make us reserve more than kWebReplyLimit.
  if (announced > 0) transfer.body.reserve(static_cast<std::size_t>(announced));
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Checked before appending, so the body never exceeds the limit; a reply of exactly
  // kWebReplyLimit bytes is accepted.
  if (transfer.body.size() + length > kWebReplyLimit) {
    transfer.too_large = true;
    return 0;
  }
  transfer.body.append(data, length);
  return length;
}

std::string failure_text(CURLcode code, const char* detail) {
  // The handle's error buffer is more specific, but stays empty when libcurl wrote nothing there;
  // the general text for the code serves then.
  std::string text = detail != nullptr && detail[0] != '\0' ? detail : curl().easy_strerror(code);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

// Derived from the code alone, since HTTP/2 and later send no phrase. Gaps such as 306 and 418
// fall through to the default.
std::string status_reason(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

std::expected<WebReply, WebFailure> CurlWebClient::send(const WebRequest& request) {
  if (!curl().missing.empty()) return std::unexpected(WebFailure{true, curl().missing});
  const std::unique_ptr<CURL, EasyDeleter> easy(curl().easy_init());
  if (!easy) {
    return std::unexpected(WebFailure{true, failure_text(CURLE_FAILED_INIT, nullptr)});
  }
  CURL* e = easy.get();
  char detail[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.easy = e;
  const std::string no_proxy = curl_no_proxy();
  curl().easy_setopt(e, CURLOPT_URL, request.url.c_str());
  // Any other scheme in the address, such as file or ftp, makes the request fail.
  curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back to the caller as an ordinary reply with its 3xx status.
  curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which would not be sound in a program with
  // several threads.
  curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(e, CURLOPT_NOPROXY, no_proxy.c_str());
  curl().easy_setopt(e, CURLOPT_USERAGENT, "Orvane");
  curl().easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
  curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to name the host asked for; the option above only checks the chain
  // of trust.
  curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // To libcurl a value of 0 means no limit at all, not an immediate timeout.
  curl().easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limit_.count()));
  curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl().easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl().easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

  curl_slist* headers = nullptr;
  // libcurl does not copy the list, so its owner is declared out here to keep it alive through
  // easy_perform.
  std::unique_ptr<curl_slist, ListDeleter> header_list;
  // The token is never kept past the request: the header list is freed with it.
  std::string authorization;
  if (!request.bearer.empty()) {
    authorization = "Authorization: Bearer " + request.bearer;
    headers = curl().slist_append(headers, authorization.c_str());
    header_list.reset(headers);
  }
  if (headers != nullptr) curl().easy_setopt(e, CURLOPT_HTTPHEADER, headers);

  // CURLOPT_POSTFIELDS keeps only the pointer, so form must live until easy_perform returns and
  // cannot move into the block below.
  std::string form;
  if (request.method == WebRequest::Method::post_form) {
    form = text::form_body(request.form);
    curl().easy_setopt(e, CURLOPT_POST, 1L);
    // With the size given, libcurl does not measure the body with strlen.
    curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
    curl().easy_setopt(e, CURLOPT_POSTFIELDS, form.c_str());
  } else {
    curl().easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl().easy_perform(e);
  // Tested before code, because a callback's abort also shows up as a libcurl write error, whose
  // text would hide the real reason.
  if (transfer.too_large) return std::unexpected(WebFailure{false, kTooLarge});
  if (code != CURLE_OK) {
    return std::unexpected(WebFailure{!transfer.status_seen, failure_text(code, detail)});
  }
  WebReply reply;
  // Error statuses such as 404 or 500 get here too: they are replies, not failures, and the caller
  // judges them.
  curl().easy_getinfo(e, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.reason = status_reason(reply.status);
  reply.body = std::move(transfer.body);
  return reply;
}

}  // namespace orvane::platform
