/*
 * Turns requests under /platform into calls on a back end's surface, and the outcome into a reply.
 * platform_route picks the handler by path and checks the method; the handlers for a menu click,
 * the idle time and the window then read a JSON object from the body before they touch the
 * surface. A malformed body gets 400, a request the surface refuses 409, and an action carried out
 * 204 with an empty body.
 */
#include "app/platform_routes.hpp"

#include "json/parse.hpp"

namespace orvane::app {
namespace {

bridge::Reply text(int status, std::string message) {
  return {status, "text/plain; charset=utf-8", std::move(message)};
}

bridge::Reply no_content() { return {204, "", ""}; }

// The body as a JSON object, or the 400 answer.
std::expected<json::Value, bridge::Reply> object_body(const std::string& body) {
  // Valid JSON of another kind, such as `[1]`, is refused like text that does not parse; the
  // callers send the error on as their own reply.
  auto parsed = json::parse(body);
  if (!parsed || parsed->kind() != json::Kind::Object) {
    return std::unexpected(text(400, "The body must be one JSON object."));
  }
  return std::move(*parsed);
}

bridge::Reply menu(platform::Surface& platform, const std::string& body) {
  auto object = object_body(body);
  if (!object) return object.error();
  const json::Value* id = object->find("id");
  if (id == nullptr || id->kind() != json::Kind::String) {
    return text(400, "The body needs \"id\", the menu item's id as a string.");
  }
  if (!platform.click(id->as_string())) return text(409, "That menu item is disabled.");
  return no_content();
}

bridge::Reply idle(platform::Surface& platform, const std::string& body) {
  auto object = object_body(body);
  if (!object) return object.error();
  const json::Value* seconds = object->find("seconds");
  // The sign and the upper bound are checked before the cast below: 9223372036854775808, one above
  // INT64_MAX, would come out negative there, so it gets 400.
  if (seconds == nullptr || seconds->kind() != json::Kind::Integer ||
      seconds->is_negative_integer() ||
      seconds->as_unsigned() > static_cast<std::uint64_t>(INT64_MAX)) {
    return text(400, "The body needs \"seconds\", a whole number of at least 0.");
  }
  if (!platform.set_idle_seconds(static_cast<std::int64_t>(seconds->as_unsigned()))) {
    return text(409, "The idle time is measured by the display and cannot be set.");
  }
  return no_content();
}

bridge::Reply window(platform::Surface& platform, const std::string& body) {
  auto object = object_body(body);
  if (!object) return object.error();
  const json::Value* action = object->find("action");
  if (action != nullptr && action->kind() == json::Kind::String) {
    if (action->as_string() == "close") {
      platform.request_close();
      return no_content();
    }
    if (action->as_string() == "show") {
      platform.show_window();
      return no_content();
    }
  }
  // Reached by a missing action, one that is not a string, and any other word.
  return text(400, "The body needs \"action\": \"close\" or \"show\".");
}

}  // namespace

bridge::Reply platform_route(platform::Surface& platform, const std::string& method,
                             const std::string& path, const std::string& body) {
  const bool get = method == "GET" || method == "HEAD";
  const bool post = method == "POST";
  if (path == "/platform/state") {
    if (!get) return text(405, "Use GET for /platform/state.");
    return {200, "application/json", platform.state_json()};
  }
  // The path is matched before the method, so GET on /platform/menu gets 405 while an unknown path
  // gets 404 with any method.
  if (path == "/platform/menu" || path == "/platform/shortcut" || path == "/platform/idle" ||
      path == "/platform/window") {
    if (!post) return text(405, "Use POST for " + path + ".");
    if (path == "/platform/menu") return menu(platform, body);
    if (path == "/platform/idle") return idle(platform, body);
    if (path == "/platform/window") return window(platform, body);
    // Only /platform/shortcut is left here; its body is not read.
    if (!platform.press_shortcut()) return text(409, "No global shortcut is registered.");
    return no_content();
  }
  return text(404, "Not found");
}

}  // namespace orvane::app
