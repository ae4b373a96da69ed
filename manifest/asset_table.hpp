#pragma once
// Builds the embedded asset table from the page's files: compresses each distinct file once,
// puts the bridge script first in the entry page's head, and works out the script digests of
// the content policy. The build runs it through embed_assets; tests run it on small folders.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/embedded.hpp"

namespace orvane::manifest {

struct SourceFile {
  std::string path;  // with a leading "/"
  std::string bytes;
};

struct PageFiles {
  std::vector<SourceFile> files;
  bool placeholder = false;
};

struct BuiltAsset {
  std::string path;
  std::size_t blob = 0;
  std::vector<std::string> inline_scripts;  // HTML pages only
};

struct BuiltTable {
  std::vector<std::string> blobs;        // Brotli
  std::vector<std::size_t> blob_sizes;   // decompressed, same order
  std::vector<BuiltAsset> assets;        // sorted by path
  std::vector<std::string> script_sources;
  std::string bridge_script_source;
  bool placeholder = false;
};

// Every regular file under `folder`, keyed by its path below it; a folder that does not exist
// gives the placeholder page.
[[nodiscard]] std::expected<PageFiles, std::string> read_page_folder(
    const std::filesystem::path& folder);

// A page that says the page is not built yet (no script of its own).
[[nodiscard]] PageFiles placeholder_page();

[[nodiscard]] std::expected<BuiltTable, std::string> build_table(PageFiles page,
                                                                std::string_view bridge_script);

// The embedded form of a built table, for serving it without a build step (tests). It points
// into `table`, which must outlive it unchanged.
struct TableView {
  std::vector<EmbeddedBlob> blobs;
  std::vector<std::vector<std::string_view>> inline_scripts;
  std::vector<EmbeddedAsset> assets;
  std::vector<std::string_view> script_sources;
  EmbeddedTable table;
};
[[nodiscard]] std::unique_ptr<TableView> view_of(const BuiltTable& table);

// C++ source that defines embedded_table() with the table's contents.
[[nodiscard]] std::string table_source(const BuiltTable& table);

// "'sha256-" + base64 of the SHA-256 digest + "'", the form a content policy takes.
[[nodiscard]] std::string script_source(std::string_view script);

// The texts of the page's <script> elements without a src attribute, in page order.
[[nodiscard]] std::vector<std::string_view> inline_scripts(std::string_view html);

// The page with `element` right after its <head> opening tag (or at the start of the document
// when the page has no head).
[[nodiscard]] std::string insert_into_head(std::string_view html, std::string_view element);

[[nodiscard]] std::expected<std::string, std::string> brotli_compress(std::string_view bytes);

}  // namespace orvane::manifest
