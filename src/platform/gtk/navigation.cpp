/*
 * Decides where a requested address goes by comparing its origin with the page's and then looking
 * at its scheme.
 */
#include "platform/gtk/navigation.hpp"

#include <algorithm>
#include <cctype>

namespace orvane::platform::gtk {
namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // The cast matters because `tolower` is undefined for negative char values.
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

std::string origin_of(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  // The search starts after "://" so its slashes don't end the origin. With no path, query or
  // fragment, the whole address is kept.
  const auto end = url.find_first_of("/?#", scheme + 3);
  return std::string(url.substr(0, end));
}

Navigation navigation_choice(std::string_view uri, std::string_view origin, bool new_window) {
  if (!new_window && !origin.empty() && origin_of(uri) == origin) return Navigation::stay;
  if (starts_with_nocase(uri, "http://") || starts_with_nocase(uri, "https://")) {
    return Navigation::browser;
  }
  // Frames the page makes itself start blank.
  if (!new_window && (uri == "about:blank" || uri == "about:srcdoc")) return Navigation::stay;
  return Navigation::ignore;
}

}  // namespace orvane::platform::gtk
