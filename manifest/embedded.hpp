#pragma once
// The page as the build embedded it: Brotli blobs (equal files share one), one row per served
// path, and the script digests that the page's content policy allows. The build generates the
// definition of embedded_table() from the built page folder.

#include <cstddef>
#include <span>
#include <string_view>

namespace orvane::manifest {

inline constexpr std::string_view kEntryPage = "/index.html";

struct EmbeddedBlob {
  std::span<const unsigned char> compressed;
  std::size_t size = 0;  // decompressed
};

struct EmbeddedAsset {
  std::string_view path;  // with a leading "/", e.g. "/index.html"
  std::size_t blob = 0;   // index into EmbeddedTable::blobs
  // HTML pages: "'sha256-…'" of each distinct inline script, in page order.
  std::span<const std::string_view> inline_scripts;
};

struct EmbeddedTable {
  std::span<const EmbeddedBlob> blobs;
  std::span<const EmbeddedAsset> assets;             // sorted by path
  std::span<const std::string_view> script_sources;  // one per script path, sorted as text
  std::string_view bridge_script_source;             // the injected bridge script's digest
  bool placeholder = false;                          // no built page: the stand-in page
};

const EmbeddedTable& embedded_table();

}  // namespace orvane::manifest
