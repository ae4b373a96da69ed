/*
 * Checks how the files of a built web page become the table they are served from. read_page_folder
 * collects the files, build_table puts the bridge script into the entry page, stores equal
 * contents once and lists script digests, and view_of gives the form in which bridge::find_asset
 * looks files up. The helpers for digests, script search and insertion are tested first on plain
 * strings. Later tests run the whole path on a small folder made for each test, or on files given
 * directly.
 */
#include "manifest/asset_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "bridge/assets.hpp"

namespace orvane::manifest {
namespace {

namespace fs = std::filesystem;

// Must not contain "</", or build_table refuses it.
constexpr std::string_view kBridge = "window.__ORVANE_DESKTOP__ = true;";

// Two inline scripts with one external script between them, so the digest list has something to
// leave out.
const char* const kIndex =
    "<!doctype html><html><head><meta charset=\"utf-8\"><script>window.a=1</script>"
    "<script src=\"/assets/app.js\"></script></head><body>"
    "<script type=\"module\">import('/assets/app.js')</script></body></html>";
// Repeats one inline script: three elements, but only two different digests.
const char* const kNotFound =
    "<html><head><script>window.a=1</script><script>b()</script>"
    "<script>window.a=1</script></head><body>404</body></html>";

// A small built page in a fresh folder, removed when the test ends.
class PageFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() /
            ("orvane-page-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left under the same name, since an extra file would
    // upset the counts.
    fs::remove_all(root_);
    write("index.html", kIndex);
    write("404.html", kNotFound);
    write("_not-found.html", kNotFound);
    write("assets/app.js", "console.log(1)\n");
    write("assets/copy.js", "console.log(1)\n");
    write("assets/other.js", "console.log(2)\n");
    write("assets/style.css", "body{color:red}");
    write("empty.txt", "");
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& path, std::string_view bytes) {
    fs::create_directories((root_ / path).parent_path());
    // Binary mode keeps line ends as given, which the digests and byte comparisons rely on.
    std::ofstream(root_ / path, std::ios::binary) << bytes;
  }

  fs::path root_;
};

// The reference points into `table`, so the table has to outlive it. The path must be one the
// table holds.
const BuiltAsset& asset(const BuiltTable& table, std::string_view path) {
  const auto found = std::find_if(table.assets.begin(), table.assets.end(),
                                  [&](const BuiltAsset& a) { return a.path == path; });
  EXPECT_NE(found, table.assets.end()) << path;
  return *found;
}

// Known SHA-256 digests of the empty text and of "abc". The single quotes belong to the source
// form used in a Content-Security-Policy.
TEST(ScriptSource, IsTheBase64Sha256InPolicyForm) {
  EXPECT_EQ(script_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(InlineScripts, FindsScriptElementsWithoutSource) {
  // A src without a value still makes a script external, but data-src does not. A ">" inside a
  // quoted attribute does not end the tag, commented elements are skipped, and an unclosed script
  // runs to the end of the text.
  const struct {
    const char* html;
    std::vector<std::string_view> scripts;
  } cases[] = {
      {"<script>a()</script>", {"a()"}},
      {"<SCRIPT type=\"module\">a()</Script >", {"a()"}},
      {"<script src=\"/x.js\"></script><script>b</script>", {"b"}},
      {"<script src=/x.js></script>", {}},
      {"<script defer src></script>", {}},
      {"<script data-src=\"x\">c</script>", {"c"}},
      {"<script title='a>b'>d</script>", {"d"}},
      {"<!-- <script>hidden()</script> --><script>e</script>", {"e"}},
      {"<scripts>not</scripts><noscript>no</noscript>", {}},
      {"<script></script>", {""}},
      {"<script>if (a < b) c('</p>')</script>", {"if (a < b) c('</p>')"}},
      {"<script>cut off", {"cut off"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inline_scripts(c.html), c.scripts) << c.html;
  }
}

TEST(InsertIntoHead, PutsTheElementFirstInTheHead) {
  // The element goes right after the head tag, else after the html tag, else at the very start. A
  // header element, a quoted ">" and a head inside a comment must not mislead the search.
  const std::pair<const char*, const char*> cases[] = {
      {"<html><head><title>x</title></head></html>", "<html><head><S><title>x</title></head></html>"},
      {"<HEAD lang=\"a>b\">x", "<HEAD lang=\"a>b\"><S>x"},
      {"<header>h</header><head>x", "<header>h</header><head><S>x"},
      {"<!doctype html><html lang=en><body>x", "<!doctype html><html lang=en><S><body>x"},
      {"plain", "<S>plain"},
      {"<!-- <head> --><head>x", "<!-- <head> --><head><S>x"},
  };
  for (const auto& [html, expected] : cases) EXPECT_EQ(insert_into_head(html, "<S>"), expected) << html;
}

TEST_F(PageFolder, StoresEqualFilesOnceAndListsScriptDigests) {
  auto page = read_page_folder(root_);
  ASSERT_TRUE(page) << page.error();
  EXPECT_FALSE(page->placeholder);
  auto table = build_table(std::move(*page), kBridge);
  ASSERT_TRUE(table) << table.error();

  // All eight files get an entry, the empty one included; sharing happens only among the blobs.
  ASSERT_EQ(table->assets.size(), 8u);
  EXPECT_EQ(table->blobs.size(), 6u);  // 404 + _not-found and app.js + copy.js share blobs
  EXPECT_TRUE(std::is_sorted(table->assets.begin(), table->assets.end(),
                             [](const auto& a, const auto& b) { return a.path < b.path; }));
  EXPECT_EQ(asset(*table, "/404.html").blob, asset(*table, "/_not-found.html").blob);
  EXPECT_EQ(asset(*table, "/assets/app.js").blob, asset(*table, "/assets/copy.js").blob);
  EXPECT_NE(asset(*table, "/assets/app.js").blob, asset(*table, "/assets/other.js").blob);

  // One entry per script path (a shared script twice), sorted as text.
  std::vector<std::string> sources = {script_source("console.log(1)\n"),
                                      script_source("console.log(1)\n"),
                                      script_source("console.log(2)\n")};
  // The list is ordered by digest text and not by path, so the expected values are sorted the same
  // way.
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(table->script_sources, sources);

  EXPECT_EQ(table->bridge_script_source, script_source(kBridge));
  // The bridge script comes first because it is inserted at the top of the head. The others follow
  // in document order, and the script with a src is absent.
  EXPECT_EQ(asset(*table, "/index.html").inline_scripts,
            (std::vector<std::string>{script_source(kBridge), script_source("window.a=1"),
                                      script_source("import('/assets/app.js')")}));
  // The bridge script goes into the entry page alone, so it is missing here, and the repeated
  // script is listed once, at its first place.
  const std::vector<std::string> not_found = {script_source("window.a=1"), script_source("b()")};
  EXPECT_EQ(asset(*table, "/404.html").inline_scripts, not_found);
  EXPECT_EQ(asset(*table, "/_not-found.html").inline_scripts, not_found);
  EXPECT_TRUE(asset(*table, "/assets/app.js").inline_scripts.empty());
}

TEST_F(PageFolder, KeepsEveryFileByteForByteExceptTheEntryPage) {
  auto page = read_page_folder(root_);
  ASSERT_TRUE(page);
  // The page is copied in, not moved, because the loop below still reads its files.
  auto table = build_table(*page, kBridge);
  ASSERT_TRUE(table);
  const auto view = view_of(*table);
  for (const SourceFile& file : page->files) {
    const auto served = bridge::find_asset(view->table, file.path);
    ASSERT_TRUE(served) << file.path;
    EXPECT_EQ(served->status, 200);
    if (file.path == kEntryPage) {
      // The expected page is built with insert_into_head itself, so this checks the served bytes;
      // where the element goes is tested separately.
      EXPECT_EQ(served->body, insert_into_head(file.bytes, "<script>" + std::string(kBridge) + "</script>"));
    } else {
      EXPECT_EQ(served->body, file.bytes) << file.path;
    }
  }
  // Even empty.txt, whose served body is empty, must have a blob with bytes in it.
  for (const std::string& blob : table->blobs) EXPECT_FALSE(blob.empty());
}

TEST_F(PageFolder, RefusesAPageWithoutEntry) {
  fs::remove(root_ / "index.html");
  auto page = read_page_folder(root_);
  // Reading a folder without an entry page succeeds; it is build_table that refuses it.
  ASSERT_TRUE(page);
  EXPECT_EQ(build_table(*page, kBridge).error(), "The page has no index.html.");
}

TEST(BuildTable, RefusesTwoFilesOfOneNameAndABridgeScriptThatEndsItsElement) {
  // Given directly, because a folder cannot hold two files of one name.
  PageFiles page{{{"/index.html", "<head></head>"}, {"/index.html", "again"}}, false};
  EXPECT_EQ(build_table(page, kBridge).error(), "The page has two files named \"/index.html\".");
  PageFiles good{{{"/index.html", "<head></head>"}}, false};
  // Inside a script element "</script>" would end it early and spill the rest into the page. The
  // check refuses any "</", which is stricter.
  EXPECT_EQ(build_table(good, "a('</script>')").error(),
            "The bridge script must not contain \"</\".");
}

TEST(ReadPageFolder, GivesThePlaceholderPageWhenThePageIsNotBuilt) {
  // A missing folder is not an error, so a build can go ahead before the page exists.
  auto page = read_page_folder("/nonexistent/orvane/web/dist");
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(page->placeholder);
  ASSERT_EQ(page->files.size(), 1u);
  const SourceFile& index = page->files.front();
  EXPECT_EQ(index.path, "/index.html");
  EXPECT_NE(index.bytes.find("<title>Orvane</title>"), std::string::npos);
  EXPECT_NE(index.bytes.find("not built yet"), std::string::npos);
  // With no inline script of its own, the placeholder page ends up with the bridge script's digest
  // alone.
  EXPECT_TRUE(inline_scripts(index.bytes).empty());

  auto table = build_table(std::move(*page), kBridge);
  ASSERT_TRUE(table);
  // The flag is carried from the files to the table, so later steps can still tell the placeholder
  // from a real page.
  EXPECT_TRUE(table->placeholder);
  EXPECT_EQ(asset(*table, "/index.html").inline_scripts,
            std::vector<std::string>{script_source(kBridge)});
  EXPECT_TRUE(table->script_sources.empty());
}

}  // namespace
}  // namespace orvane::manifest
