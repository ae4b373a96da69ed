/*
 * Sends GET and form POST requests through the web client and turns each outcome into a JSON value
 * or a Failure. Both public senders build a request and pass it to send, which handles a missing
 * reply itself and leaves a received one to json. Nothing is kept between calls.
 */
#include "features/google/requests.hpp"

#include "json/parse.hpp"

namespace orvane::features::radar::google {

namespace {

using orvane::json::Kind;
using orvane::json::Value;

// Looks up a key only in objects, so callers can probe a null or text body without testing its
// kind first.
const Value* member(const Value& value, std::string_view key) {
  return value.kind() == Kind::Object ? value.find(key) : nullptr;
}

// The first of "error_description", "/error/message" and "error" that is there; a value
// that is not text says nothing.
std::string message_of(const Value& body) {
  const Value* chosen = member(body, "error_description");
  if (chosen == nullptr) {
    // When "error" is plain text, or an object without "message", this leaves chosen null and the
    // next step takes "error" itself. Text is then reported; an object ends as "unknown error".
    if (const Value* error = member(body, "error")) chosen = member(*error, "message");
  }
  if (chosen == nullptr) chosen = member(body, "error");
  if (chosen == nullptr || chosen->kind() != Kind::String) return "unknown error";
  return chosen->as_string();
}

Result<Value> send(platform::WebClient& web, const platform::WebRequest& request) {
  auto reply = web.send(request);
  if (!reply) {
    return std::unexpected(Failure{
        (reply.error().before_status ? "Could not reach Google: " : "Google did not answer: ") +
            reply.error().text,
        0});
  }
  return json(*reply);
}

}  // namespace

Result<Value> json(const platform::WebReply& reply) {
  auto parsed = orvane::json::parse(reply.body);
  // A successful status with an unreadable body still counts as success and yields null, so
  // callers must check the kind before using members.
  Value body = parsed ? std::move(*parsed) : Value{};
  if (reply.status >= 200 && reply.status <= 299) return body;
  const Value* error = member(body, "error");
  if (error != nullptr && error->kind() == Kind::String && error->as_string() == "invalid_grant") {
    return std::unexpected(Failure{std::string(kExpiredSignIn), reply.status});
  }
  const std::string reason = reply.reason.empty() ? "<unknown status code>" : reply.reason;
  // For example, status 403 with reason "Forbidden" starts the sentence with "Google refused the
  // request (403 Forbidden): ".
  return std::unexpected(Failure{"Google refused the request (" + std::to_string(reply.status) +
                                     " " + reason + "): " + message_of(body),
                                 reply.status});
}

Result<Value> get_from(platform::WebClient& web, std::string_view base, std::string_view path,
                       std::string_view access_token) {
  platform::WebRequest request;
  request.method = platform::WebRequest::Method::get;
  request.url = std::string(base) + std::string(path);
  request.bearer = std::string(access_token);
  return send(web, request);
}

Result<Value> post_form(platform::WebClient& web, std::string_view address, const Form& form) {
  platform::WebRequest request;
  request.method = platform::WebRequest::Method::post_form;
  request.url = std::string(address);
  request.form = form;
  return send(web, request);
}

}  // namespace orvane::features::radar::google
