// The release manifest: when it holds an update, when it is unusable, and what it yields.

#include "features/update/manifest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::features::update {
namespace {

constexpr std::string_view kUrl = "https://releases.example.com/orvane/latest.json";
const std::string kInvalid = "Could not fetch a valid release JSON from URL: " + std::string(kUrl);

// An answer as one line of text, for comparing whole answers.
std::string shown(const std::expected<std::optional<Release>, std::string>& answer) {
  if (!answer) return "error: " + answer.error();
  if (!answer->has_value()) return "null";
  const Release& r = **answer;
  std::string text = "release " + r.version + " | notes " + r.notes + " | date " +
                     r.date.value_or("(none)") + " | " + r.program.url + " " +
                     r.program.signature;
  if (r.desktop_module)
    text += " | module " + r.desktop_module->url + " " + r.desktop_module->signature;
  if (r.calendar_module)
    text += " | calendar " + r.calendar_module->url + " " + r.calendar_module->signature;
  return text;
}

std::string read(std::string_view body, const char* running = "1.2.3") {
  return shown(read_manifest(body, parse_version(running).value(), kUrl));
}

std::string invalid(std::string_view detail) {
  return "error: " + kInvalid + " (" + std::string(detail) + ")";
}

const std::string kPlatformError =
    "error: the platform `linux-x86_64` was not found in the response `platforms` object";

// A manifest of version `version` whose linux-x86_64 entry is `entry`.
std::string with_entry(std::string_view entry, std::string_view version = "1.3.0") {
  return R"({"version": ")" + std::string(version) +
         R"(", "platforms": {"linux-x86_64": )" + std::string(entry) + "}}";
}

constexpr std::string_view kEntry =
    R"({"url": "https://dl.example/o", "signature": "U0lH"})";
const std::string kPlain = "release 1.3.0 | notes  | date (none) | https://dl.example/o U0lH";

struct Case {
  const char* name;
  std::string body;
  std::string expected;
  const char* running = "1.2.3";
};

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.body, c.running), c.expected) << c.name << "\n" << c.body;
  }
}

TEST(ReleaseManifest, OnlyAStrictlyHigherVersionIsAnUpdate) {
  run({
      {"same version, no platforms", R"({"version": "1.2.3", "platforms": {}})", "null"},
      {"same version, platforms missing", R"({"version": "1.2.3"})", "null"},
      {"same version, platforms malformed", R"({"version": "1.2.3", "platforms": 5})", "null"},
      {"same version with build metadata", R"({"version": "1.2.3+build.9", "platforms": {}})",
       "null"},
      {"running has build metadata", with_entry(kEntry, "1.2.3"), "null", "1.2.3+local"},
      {"older", with_entry(kEntry, "1.2.2"), "null"},
      {"pre-release of the running version", with_entry(kEntry, "1.2.3-rc.1"), "null"},
      {"older with v", with_entry(kEntry, "v0.9.0"), "null"},
      {"newer patch", with_entry(kEntry), kPlain},
      {"newer with v", with_entry(kEntry, "v1.3.0"), kPlain},
      {"release after the running pre-release", with_entry(kEntry, "1.2.3"),
       "release 1.2.3 | notes  | date (none) | https://dl.example/o U0lH",
       "1.2.3-beta.2"},
      {"newer pre-release", with_entry(kEntry, "1.2.4-rc.1+b.7"),
       "release 1.2.4-rc.1+b.7 | notes  | date (none) | https://dl.example/o U0lH"},
      {"newer major", with_entry(kEntry, "10.0.0"),
       "release 10.0.0 | notes  | date (none) | https://dl.example/o U0lH"},
  });
}

TEST(ReleaseManifest, NamesAMissingPlatform) {
  run({
      {"empty platforms", R"({"version": "1.3.0", "platforms": {}})", kPlatformError},
      {"other platforms only",
       R"({"version": "2.0.0", "platforms": {
           "windows-x86_64": {"url": "https://x/y", "signature": "s"},
           "linux-aarch64": {"url": "https://x/z", "signature": "s"}}})",
       kPlatformError},
      {"other letter case", R"({"version": "2.0.0", "platforms": {"Linux-x86_64": {}}})",
       kPlatformError},
  });
}

TEST(ReleaseManifest, RefusesWhatIsNotTheForm) {
  run({
      {"array", R"([{"version": "1.3.0"}])", invalid("not a JSON object")},
      {"string", R"("1.3.0")", invalid("not a JSON object")},
      {"no version", R"({"platforms": {}})", invalid("no `version` text")},
      {"version null", R"({"version": null})", invalid("no `version` text")},
      {"version a number", R"({"version": 2})", invalid("no `version` text")},
      {"version not SemVer", R"({"version": "1.3"})",
       invalid("`version` is not a semantic version: \"1.3\"")},
      {"version with leading zero", R"({"version": "1.03.0"})",
       invalid("`version` is not a semantic version: \"1.03.0\"")},
      {"version with space", R"({"version": " 1.3.0"})",
       invalid("`version` is not a semantic version: \" 1.3.0\"")},
      {"long version text", R"({"version": ")" + std::string(100, 'x') + R"("})",
       invalid("`version` is not a semantic version")},
      {"platforms missing", R"({"version": "1.3.0"})", invalid("no `platforms` object")},
      {"platforms null", R"({"version": "1.3.0", "platforms": null})",
       invalid("no `platforms` object")},
      {"platforms an array", R"({"version": "1.3.0", "platforms": [{"linux-x86_64": {}}]})",
       invalid("no `platforms` object")},
      {"entry null", with_entry("null"), invalid("`platforms.linux-x86_64` is not an object")},
      {"entry a string", with_entry(R"("https://dl.example/o")"),
       invalid("`platforms.linux-x86_64` is not an object")},
      {"no url", with_entry(R"({"signature": "U0lH"})"),
       invalid("`platforms.linux-x86_64` has no `url` text")},
      {"url a number", with_entry(R"({"url": 7, "signature": "U0lH"})"),
       invalid("`platforms.linux-x86_64` has no `url` text")},
      {"plain http url", with_entry(R"({"url": "http://dl.example/o", "signature": "U0lH"})"),
       invalid("the `url` of `platforms.linux-x86_64` is neither https nor http to this machine: "
               "\"http://dl.example/o\"")},
      {"url with user info",
       with_entry(R"({"url": "http://localhost@evil.example/o", "signature": "U0lH"})"),
       invalid("the `url` of `platforms.linux-x86_64` is neither https nor http to this machine: "
               "\"http://localhost@evil.example/o\"")},
      {"no signature", with_entry(R"({"url": "https://dl.example/o"})"),
       invalid("`platforms.linux-x86_64` has no `signature` text")},
      {"empty signature", with_entry(R"({"url": "https://dl.example/o", "signature": ""})"),
       invalid("`platforms.linux-x86_64` has no `signature` text")},
      {"signature an object",
       with_entry(R"({"url": "https://dl.example/o", "signature": {"a": 1}})"),
       invalid("`platforms.linux-x86_64` has no `signature` text")},
      {"notes a number", R"({"version": "1.3.0", "notes": 5, "platforms": {}})",
       invalid("`notes` is not text")},
  });
  // The parser's own message follows "not JSON: ".
  for (const char* body : {"", "<html>Not found</html>", R"({"version": "1.3.0", "platforms": {)",
                           "{\"version\": \"1.3.0\"} trailing"}) {
    EXPECT_TRUE(read(body).starts_with("error: " + kInvalid + " (not JSON: ")) << read(body);
  }
}

TEST(ReleaseManifest, ReadsNotesDateAndTheDesktopModule) {
  const std::string entry =
      R"("platforms": {"linux-x86_64": {"url": "https://dl.example/o", "signature": "U0lH"}}})";
  const std::string tail = " | https://dl.example/o U0lH";
  run({
      {"notes and date",
       R"({"version": "1.3.0", "notes": "Faster start.\nFixes.",
           "pub_date": "2026-12-01T09:30:00Z", )" + entry,
       "release 1.3.0 | notes Faster start.\nFixes. | date 2026-12-01T09:30:00Z" + tail},
      {"notes null", R"({"version": "1.3.0", "notes": null, )" + entry,
       "release 1.3.0 | notes  | date (none)" + tail},
      {"date that reads as no date passes as published",
       R"({"version": "1.3.0", "pub_date": "last Tuesday", )" + entry,
       "release 1.3.0 | notes  | date last Tuesday" + tail},
      {"empty date", R"({"version": "1.3.0", "pub_date": "", )" + entry,
       "release 1.3.0 | notes  | date (none)" + tail},
      {"date a number", R"({"version": "1.3.0", "pub_date": 1764581400, )" + entry,
       "release 1.3.0 | notes  | date (none)" + tail},
      {"date an object", R"({"version": "1.3.0", "pub_date": {"y": 2026}, )" + entry,
       "release 1.3.0 | notes  | date (none)" + tail},
      {"other keys ignored",
       R"({"name": "Orvane", "version": "1.3.0", "extra": [1, {"b": null}], "platforms": {
           "linux-x86_64": {"url": "https://dl.example/o", "signature": "U0lH",
                            "size": 12, "with_elevated_task": false},
           "darwin-aarch64": 7}})",
       "release 1.3.0 | notes  | date (none)" + tail},
      {"loopback http",
       with_entry(R"({"url": "http://127.0.0.1:8123/orvane", "signature": "U0lH"})"),
       "release 1.3.0 | notes  | date (none) | http://127.0.0.1:8123/orvane U0lH"},
      {"desktop module",
       with_entry(R"({"url": "https://dl.example/o", "signature": "U0lH",
                      "desktopModule": {"url": "https://dl.example/od.so", "signature": "TU9E"}})"),
       kPlain + " | module https://dl.example/od.so TU9E"},
      {"desktop module null",
       with_entry(R"({"url": "https://dl.example/o", "signature": "U0lH", "desktopModule": null})"),
       kPlain},
      {"desktop module a string",
       with_entry(R"({"url": "https://dl.example/o", "signature": "U0lH",
                      "desktopModule": "https://dl.example/m.so"})"),
       invalid("`platforms.linux-x86_64.desktopModule` is not an object")},
      {"desktop module without signature",
       with_entry(R"({"url": "https://dl.example/o", "signature": "U0lH",
                      "desktopModule": {"url": "https://dl.example/od.so"}})"),
       invalid("`platforms.linux-x86_64.desktopModule` has no `signature` text")},
      {"desktop module over ftp",
       with_entry(R"({"url": "https://dl.example/o", "signature": "U0lH",
                      "desktopModule": {"url": "ftp://dl.example/m.so", "signature": "TU9E"}})"),
       invalid("the `url` of `platforms.linux-x86_64.desktopModule` is neither https nor http to "
               "this machine: \"ftp://dl.example/m.so\"")},
      {"both modules",
       with_entry(R"({"url": "https://dl.example/o", "signature": "U0lH",
                      "desktopModule": {"url": "https://dl.example/od.so", "signature": "TU9E"},
                      "calendarModule": {"url": "https://dl.example/oc.so", "signature": "Q0FM"}})"),
       kPlain + " | module https://dl.example/od.so TU9E | calendar https://dl.example/oc.so Q0FM"},
      {"calendar module null",
       with_entry(R"({"url": "https://dl.example/o", "signature": "U0lH", "calendarModule": null})"),
       kPlain},
      {"calendar module without url",
       with_entry(R"({"url": "https://dl.example/o", "signature": "U0lH",
                      "calendarModule": {"signature": "Q0FM"}})"),
       invalid("`platforms.linux-x86_64.calendarModule` has no `url` text")},
      {"desktop module at the top level is not the platform's",
       R"({"version": "1.3.0",
           "desktopModule": {"url": "https://dl.example/m.so", "signature": "TU9E"}, )" + entry,
       "release 1.3.0 | notes  | date (none)" + tail},
  });
}

TEST(ReleaseManifest, InvalidReleaseTextCarriesTheAddressAndTheDetail) {
  EXPECT_EQ(invalid_release("http://127.0.0.1:9/latest.json", "status 404"),
            "Could not fetch a valid release JSON from URL: http://127.0.0.1:9/latest.json "
            "(status 404)");
}

}  // namespace
}  // namespace orvane::features::update
