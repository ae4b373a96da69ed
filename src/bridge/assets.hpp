#pragma once
// Serving the embedded page: a path's bytes decompressed, its type from the extension, and for
// HTML pages the content policy with the page's inline-script digests and the global list.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "manifest/embedded.hpp"

namespace orvane::bridge {

inline constexpr std::string_view kContentPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data:; "
    "connect-src 'self'; script-src 'self'";

struct Asset {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_policy;  // HTML pages only
};

// The policy followed by each source, separated by single spaces.
[[nodiscard]] std::string content_policy(std::span<const std::string_view> page_scripts,
                                         std::span<const std::string_view> global_scripts);

[[nodiscard]] std::string_view mime_type(std::string_view path);

// The asset at `path` ("/" is the entry page); nothing when the table has none there.
[[nodiscard]] std::optional<Asset> find_asset(const manifest::EmbeddedTable& table,
                                              std::string_view path);

}  // namespace orvane::bridge
