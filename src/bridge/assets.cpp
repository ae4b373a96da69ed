/*
 * Answers a page path with an asset ready to send: finds its row in the embedded table,
 * decompresses the Brotli blob the row points to, takes the content type from the extension and
 * adds the content policy for HTML. A path with no usable row gives nothing, while a blob that
 * does not decompress to its recorded size gives an asset with status 500.
 */
#include "bridge/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace orvane::bridge {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".txt", "text/plain; charset=utf-8"},
    {".xml", "application/xml"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".wasm", "application/wasm"},
    {".mp3", "audio/mpeg"},
    {".wav", "audio/wav"},
    {".ogg", "audio/ogg"},
    {".m4a", "audio/mp4"},
}};

// Changes only A to Z, whatever the locale, so ".PNG" matches the lower-case ".png" in `kTypes`.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string content_policy(std::span<const std::string_view> page_scripts,
                           std::span<const std::string_view> global_scripts) {
  // `kContentPolicy` ends inside its script-src directive, so what is appended extends the allowed
  // scripts: a source 'sha256-x' gives "script-src 'self' 'sha256-x'". With another directive
  // last, the sources would go to that one.
  std::string policy(kContentPolicy);
  for (const auto list : {page_scripts, global_scripts}) {
    for (const std::string_view source : list) {
      policy += ' ';
      policy += source;
    }
  }
  return policy;
}

std::string_view mime_type(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/a.b/file" the dot is at 2 and the slash
  // at 4, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string extension = lower(path.substr(dot));
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

std::optional<Asset> find_asset(const manifest::EmbeddedTable& table, std::string_view path) {
  if (path == "/") path = manifest::kEntryPage;
  // A binary search: the rows must be sorted by `path`, or a page that exists may not be found. It
  // stops at the first row not below the key, hence the equality test after it.
  const auto row = std::lower_bound(
      table.assets.begin(), table.assets.end(), path,
      [](const manifest::EmbeddedAsset& asset, std::string_view key) { return asset.path < key; });
  if (row == table.assets.end() || row->path != path || row->blob >= table.blobs.size()) {
    return std::nullopt;
  }
  const manifest::EmbeddedBlob& blob = table.blobs[row->blob];
  Asset asset;
  asset.body.resize(blob.size);
  // Goes in as the room in the body and comes out as the bytes written. Longer data fails in the
  // decoder; shorter data succeeds there and is caught by the size comparison.
  std::size_t size = blob.size;
  const auto result = BrotliDecoderDecompress(
      blob.compressed.size(), blob.compressed.data(), &size,
      reinterpret_cast<std::uint8_t*>(asset.body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != blob.size) {
    return Asset{500, "text/plain; charset=utf-8", "The embedded page is damaged.", std::nullopt};
  }
  asset.content_type = mime_type(path);
  if (asset.content_type.starts_with("text/html")) {
    asset.content_policy = content_policy(row->inline_scripts, table.script_sources);
  }
  return asset;
}

}  // namespace orvane::bridge
