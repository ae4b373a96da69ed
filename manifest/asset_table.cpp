/*
 * Turns the files of a built web page into a table of Brotli blobs, assets and script hashes, and
 * that table into C++ source or an in-memory view. read_page_folder collects the files, and
 * build_table sorts them, puts the bridge script into the entry page and only then compresses and
 * hashes, so that hashes and blobs describe the same bytes. Assets name their blob by index, which
 * table_source and view_of both preserve. The HTML work rests on a small scanner for opening tags,
 * not a full parser. Failures come back as text in std::expected.
 */
#include "manifest/asset_table.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

namespace orvane::manifest {

namespace {

// Folds ASCII letters alone, so the result does not depend on the locale and bytes above 0x7f pass
// through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `word` must already be in lower case, since only the text is folded. `at` must not exceed
// text.size(), or the unsigned subtraction would wrap.
bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

std::size_t find_nocase(std::string_view text, std::size_t from, std::string_view word) {
  for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
    if (starts_with_nocase(text, at, word)) return at;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// An opening tag found in a page: where it starts, where its '>' ends, its attribute names.
struct Tag {
  std::size_t start = 0;
  std::size_t end = 0;  // one past '>' (or the page's end when the tag is cut off)
  std::vector<std::string> attributes;
};

// The attributes of the tag whose name ends at `at`, read up to its closing '>'.
Tag read_tag(std::string_view html, std::size_t start, std::size_t at) {
  Tag tag;
  tag.start = start;
  while (at < html.size()) {
    while (at < html.size() && (is_space(html[at]) || html[at] == '/')) ++at;
    if (at >= html.size()) break;
    if (html[at] == '>') {
      tag.end = at + 1;
      return tag;
    }
    std::string name;
    while (at < html.size() && !is_space(html[at]) && html[at] != '=' && html[at] != '>' &&
           html[at] != '/') {
      name += lower(html[at]);
      ++at;
    }
    // Only a '=' where a name should begin gets here, as spaces, '/' and '>' are handled above.
    // Stepping over it keeps the outer loop moving.
    if (name.empty()) {
      ++at;  // a stray character such as a lone quote
      continue;
    }
    tag.attributes.push_back(std::move(name));
    // Looks past spaces with a separate index, so `a = b` counts as one attribute with a value.
    // Without a '=', `at` stays at the end of the name and the next turn reads a new attribute.
    std::size_t after = at;
    while (after < html.size() && is_space(html[after])) ++after;
    if (after < html.size() && html[after] == '=') {
      at = after + 1;
      while (at < html.size() && is_space(html[at])) ++at;
      if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
        // A quoted value is skipped whole, so a '>' inside it does not end the tag: `<script
        // title="a>b" src=c>` yields title and src. A quote that never closes takes the rest of
        // the page.
        const std::size_t close = html.find(html[at], at + 1);
        at = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (at < html.size() && !is_space(html[at]) && html[at] != '>') ++at;
      }
    }
  }
  tag.end = html.size();
  return tag;
}

// Walks the opening tags named `name` outside comments.
template <typename Visit>
void each_tag(std::string_view html, std::string_view name, Visit visit) {
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    if (html.compare(at, 4, "<!--") == 0) {
      const std::size_t close = html.find("-->", at + 4);
      // An unclosed comment runs to the end of the page, so no tag after it counts.
      if (close == std::string_view::npos) return;
      at = close + 3;
      continue;
    }
    // The character after the name must end it, so a walk over head tags does not stop at
    // `<header>`. The match is tested first, which keeps name_end within the page when
    // html[name_end] is read.
    const std::size_t name_end = at + 1 + name.size();
    if (starts_with_nocase(html, at + 1, name) &&
        (name_end == html.size() || is_space(html[name_end]) || html[name_end] == '>' ||
         html[name_end] == '/')) {
      const Tag tag = read_tag(html, at, name_end);
      // The visitor decides where the walk resumes, or ends it with npos. inline_scripts uses this
      // to jump over a script's text, where a '<' does not open a tag.
      const std::size_t next = visit(tag);
      if (next == std::string_view::npos) return;
      at = next;
      continue;
    }
    ++at;
  }
}

// Compares from the back and folds only the path, so `extension` must be given in lower case:
// /PAGE.HTML matches ".html".
bool has_extension(std::string_view path, std::string_view extension) {
  return path.size() >= extension.size() &&
         std::equal(extension.rbegin(), extension.rend(), path.rbegin(),
                    [](char a, char b) { return a == lower(b); });
}

bool is_html(std::string_view path) {
  return has_extension(path, ".html") || has_extension(path, ".htm");
}

std::string error_text(const std::error_code& error) { return error.message(); }

void append_literal(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f || c == '?') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

// Builds a Content-Security-Policy hash source, single quotes included, from the exact bytes
// given; one changed space gives another hash. A SHA-256 digest has 32 bytes, which base64 turns
// into 44 characters.
std::string script_source(std::string_view script) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(script.data(), script.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 writes four characters for each started group of three bytes. The extra byte holds the
  // NUL that EVP_EncodeBlock appends but leaves out of its result.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" +
         std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written)) +
         "'";
}

// The views point into `html`, which must outlive them unchanged. Each runs from just after the
// tag's '>' up to `</script`, with all white space kept, because the hash covers these bytes. A
// script that is never closed runs to the end of the page.
std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  each_tag(html, "script", [&](const Tag& tag) {
    std::size_t close = find_nocase(html, tag.end, "</script");
    if (close == std::string_view::npos) close = html.size();
    const bool external =
        std::find(tag.attributes.begin(), tag.attributes.end(), "src") != tag.attributes.end();
    if (!external) scripts.push_back(html.substr(tag.end, close - tag.end));
    return close;
  });
  return scripts;
}

// Places `element` straight after the opening head tag, ahead of whatever the head already holds.
// Without a head it goes after the opening html tag, and without either at the very start.
std::string insert_into_head(std::string_view html, std::string_view element) {
  std::size_t at = std::string_view::npos;
  each_tag(html, "head", [&](const Tag& tag) {
    at = tag.end;
    return std::string_view::npos;
  });
  if (at == std::string_view::npos) {
    each_tag(html, "html", [&](const Tag& tag) {
      at = tag.end;
      return std::string_view::npos;
    });
  }
  if (at == std::string_view::npos) at = 0;
  std::string out;
  out.reserve(html.size() + element.size());
  out.append(html.substr(0, at));
  out.append(element);
  out.append(html.substr(at));
  return out;
}

std::expected<std::string, std::string> brotli_compress(std::string_view bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  // Brotli gives 0 when its bound does not fit in size_t. Should the substitute prove too small,
  // the encoder call fails and the error below is returned.
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::unexpected("Brotli could not compress a file of " + std::to_string(bytes.size()) +
                           " bytes.");
  }
  // `size` went in as the buffer's capacity and came back as the count of bytes written, so this
  // cuts off the unused tail.
  out.resize(size);
  return out;
}

PageFiles placeholder_page() {
  PageFiles page;
  // build_table copies this flag into its table. The file carries the kEntryPage path, so the page
  // passes the entry check there like a built one.
  page.placeholder = true;
  page.files.push_back({std::string(kEntryPage),
                        "<!doctype html>\n"
                        "<html lang=\"en\">\n"
                        "<head>\n"
                        "<meta charset=\"utf-8\">\n"
                        "<title>Orvane</title>\n"
                        "<style>body{font:16px/1.5 system-ui,sans-serif;margin:3em}</style>\n"
                        "</head>\n"
                        "<body>\n"
                        "<h1>Orvane</h1>\n"
                        "<p>The page is not built yet.</p>\n"
                        "</body>\n"
                        "</html>\n"});
  return page;
}

std::expected<PageFiles, std::string> read_page_folder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  // A folder that does not exist is a normal case and gives the placeholder. `error` is set when
  // the lookup itself fails, for instance on a denied permission, and that is reported instead.
  if (!fs::exists(folder, error)) {
    if (error) return std::unexpected("Cannot look at " + folder.string() + ": " + error_text(error));
    return placeholder_page();
  }
  if (!fs::is_directory(folder, error)) {
    return std::unexpected(folder.string() + " is not a folder.");
  }
  PageFiles page;
  fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink,
                                      error);
  // A failure in the constructor or in increment ends the loop and becomes the error text after
  // it. Entries that are not regular files are skipped, while the iterator still descends into
  // folders, linked ones included.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const fs::path& file = it->path();
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return std::unexpected("Cannot open " + file.string() + ".");
    std::ostringstream bytes;
    // An empty file sets failbit on `bytes`, which is not tested, so it is kept with empty
    // content.
    bytes << in.rdbuf();
    if (in.bad()) return std::unexpected("Cannot read " + file.string() + ".");
    // The path is relative to the folder, with '/' between its parts and one in front:
    // assets/app.js becomes /assets/app.js. build_table refuses paths without that first slash.
    page.files.push_back({"/" + file.lexically_relative(folder).generic_string(), bytes.str()});
  }
  if (error) return std::unexpected("Cannot read " + folder.string() + ": " + error_text(error));
  return page;
}

std::expected<BuiltTable, std::string> build_table(PageFiles page,
                                                   std::string_view bridge_script) {
  // The script is pasted into a script element as it stands, and a `</script` inside it would end
  // that element early. Refusing every `</` is a wider and simpler rule that rules this out.
  if (bridge_script.find("</") != std::string_view::npos) {
    return std::unexpected(std::string("The bridge script must not contain \"</\"."));
  }
  // Sorting brings equal paths together, which the duplicate check below relies on, and makes the
  // table independent of the order in which the folder was read.
  std::sort(page.files.begin(), page.files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  for (std::size_t i = 0; i < page.files.size(); ++i) {
    const std::string& path = page.files[i].path;
    if (path.empty() || path.front() != '/') {
      return std::unexpected("The page file \"" + path + "\" has no leading \"/\".");
    }
    if (i > 0 && page.files[i - 1].path == path) {
      return std::unexpected("The page has two files named \"" + path + "\".");
    }
  }
  const auto entry = std::find_if(page.files.begin(), page.files.end(),
                                  [](const SourceFile& f) { return f.path == kEntryPage; });
  if (entry == page.files.end()) {
    return std::unexpected(std::string("The page has no index.html."));
  }
  // This has to happen before the loop below, so that the blob, the recorded size and the inline
  // script hashes all describe the page with the bridge in it.
  entry->bytes = insert_into_head(entry->bytes, "<script>" + std::string(bridge_script) + "</script>");

  BuiltTable table;
  table.placeholder = page.placeholder;
  table.bridge_script_source = script_source(bridge_script);
  // The keys are views into the bytes held by page.files, so those files must not be changed or
  // moved while the map is in use.
  std::map<std::string_view, std::size_t> blob_of;  // content -> blob, so equal files share one
  for (const SourceFile& file : page.files) {
    // The size of table.blobs is the index the next blob will take. If /a.js became blob 0 and
    // /b.js has the same bytes, nothing is inserted for /b.js, found->second is 0, and both assets
    // name blob 0.
    auto [found, fresh] = blob_of.try_emplace(file.bytes, table.blobs.size());
    if (fresh) {
      auto compressed = brotli_compress(file.bytes);
      if (!compressed) return std::unexpected(file.path + ": " + compressed.error());
      table.blobs.push_back(std::move(*compressed));
      // Kept in step with blobs: entry i is the size of blob i before compression.
      table.blob_sizes.push_back(file.bytes.size());
    }
    BuiltAsset asset{file.path, found->second, {}};
    if (is_html(file.path)) {
      std::set<std::string> seen;
      for (const std::string_view script : inline_scripts(file.bytes)) {
        std::string source = script_source(script);
        // A script repeated within a page is listed once, at the place where it was first met.
        if (seen.insert(source).second) asset.inline_scripts.push_back(std::move(source));
      }
    }
    if (has_extension(file.path, ".js")) table.script_sources.push_back(script_source(file.bytes));
    table.assets.push_back(std::move(asset));
  }
  std::sort(table.script_sources.begin(), table.script_sources.end());
  return table;
}

// Copies no file content: the blob spans point into `table`, which must outlive the view
// unchanged. The view owns the arrays that its own table refers to.
std::unique_ptr<TableView> view_of(const BuiltTable& table) {
  auto view = std::make_unique<TableView>();
  for (std::size_t b = 0; b < table.blobs.size(); ++b) {
    view->blobs.push_back(
        {std::span(reinterpret_cast<const unsigned char*>(table.blobs[b].data()),
                   table.blobs[b].size()),
         table.blob_sizes[b]});
  }
  // Completed before the assets are made, because each asset refers to its entry here. An asset
  // without inline scripts still gets an empty entry, so that index a means the same asset in both
  // lists.
  for (const BuiltAsset& asset : table.assets) {
    view->inline_scripts.emplace_back(asset.inline_scripts.begin(), asset.inline_scripts.end());
  }
  for (std::size_t a = 0; a < table.assets.size(); ++a) {
    view->assets.push_back({table.assets[a].path, table.assets[a].blob, view->inline_scripts[a]});
  }
  view->script_sources.assign(table.script_sources.begin(), table.script_sources.end());
  // Set last, once the arrays it refers to have stopped growing; a later push_back could move
  // their elements and leave it pointing at freed memory.
  view->table = {view->blobs, view->assets, view->script_sources, table.bridge_script_source,
                 table.placeholder};
  return view;
}

// Writes the same layout as view_of, as constexpr arrays. Each array has to appear before the one
// that names it: blob bytes, blobs, inline scripts, assets, script sources and then the table.
std::string table_source(const BuiltTable& table) {
  std::string out =
      "// Generated by embed_assets from the built page; edits are lost at the next build.\n"
      "#include \"manifest/embedded.hpp\"\n\n"
      "namespace orvane::manifest {\nnamespace {\n\n";
  for (std::size_t b = 0; b < table.blobs.size(); ++b) {
    out += "constexpr unsigned char blob_" + std::to_string(b) + "[] = {";
    const std::string& blob = table.blobs[b];
    for (std::size_t i = 0; i < blob.size(); ++i) {
      out += (i % 20 == 0) ? "\n  " : " ";
      // Without the cast, a byte such as 0xff could print as -1 where char is signed, and a
      // negative constant does not compile in an unsigned char array.
      out += std::to_string(static_cast<unsigned char>(blob[i]));
      out += ',';
    }
    out += "\n};\n";
  }
  out += "\nconstexpr EmbeddedBlob blobs[] = {\n";
  for (std::size_t b = 0; b < table.blobs.size(); ++b) {
    out += "  {std::span<const unsigned char>(blob_" + std::to_string(b) + "), " +
           std::to_string(table.blob_sizes[b]) + "},\n";
  }
  out += "};\n\n";
  for (std::size_t a = 0; a < table.assets.size(); ++a) {
    // C++ has no arrays of length zero, so an asset without inline scripts gets no array here and
    // `{}` in its entry below. Names keep the asset's index and may skip numbers: inline_0 can be
    // followed by inline_3.
    if (table.assets[a].inline_scripts.empty()) continue;
    out += "constexpr std::string_view inline_" + std::to_string(a) + "[] = {";
    for (const std::string& source : table.assets[a].inline_scripts) {
      append_literal(out, source);
      out += ", ";
    }
    out += "};\n";
  }
  out += "\nconstexpr EmbeddedAsset assets[] = {\n";
  for (std::size_t a = 0; a < table.assets.size(); ++a) {
    const BuiltAsset& asset = table.assets[a];
    out += "  {";
    append_literal(out, asset.path);
    out += ", " + std::to_string(asset.blob) + ", ";
    out += asset.inline_scripts.empty() ? std::string("{}")
                                        : "std::span<const std::string_view>(inline_" +
                                              std::to_string(a) + ")";
    out += "},\n";
  }
  out += "};\n\n";
  // The array is left out when there is nothing to list, and the same test further down then
  // writes `{}` in its place; the two must agree. Blobs and assets need no such test for a table
  // from build_table, which insists on an entry page.
  if (!table.script_sources.empty()) {
    out += "constexpr std::string_view script_sources[] = {\n";
    for (const std::string& source : table.script_sources) {
      out += "  ";
      append_literal(out, source);
      out += ",\n";
    }
    out += "};\n\n";
  }
  // The values are positional, so their order must match the fields of EmbeddedTable and the
  // initialiser in view_of: blobs, assets, script sources, bridge script source, placeholder flag.
  out += "constexpr EmbeddedTable table{\n"
         "  std::span<const EmbeddedBlob>(blobs),\n"
         "  std::span<const EmbeddedAsset>(assets),\n";
  out += table.script_sources.empty() ? "  {},\n"
                                      : "  std::span<const std::string_view>(script_sources),\n";
  out += "  ";
  append_literal(out, table.bridge_script_source);
  out += ",\n  ";
  out += table.placeholder ? "true" : "false";
  out += ",\n};\n\n}  // namespace\n\n"
         "const EmbeddedTable& embedded_table() { return table; }\n\n"
         "}  // namespace orvane::manifest\n";
  return out;
}

}  // namespace orvane::manifest
