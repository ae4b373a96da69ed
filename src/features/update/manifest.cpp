/*
 * Turns the body of a release manifest into a Release, into "nothing newer", or into an error
 * text. The version is read and compared first, and the remaining fields are looked at just when
 * it ranks above the running one. Asset entries go through one reader, which has their URLs
 * checked by allowed_address before they are stored. Inner functions return bare reasons, and the
 * public entry point wraps them with the manifest's URL, except for the missing platform.
 * Signatures are merely carried along here as text, not checked.
 */
#include "features/update/manifest.hpp"

#include "features/update/address.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace orvane::features::update {

namespace {

// A found text, quoted, when it is short enough to help.
std::string quoted(std::string_view text) {
  // Longer text is dropped whole rather than cut, so the message simply ends without it.
  if (text.size() > 64) return "";
  return ": " + json::write_compact(json::Value(text));
}

// Reads one url and signature pair. `where` is the path of the entry in the manifest, such as
// "platforms.linux-x86_64.desktopModule", and serves the error texts alone.
std::expected<Asset, std::string> read_asset(const json::Value& value, std::string_view where) {
  const std::string name = "`" + std::string(where) + "`";
  if (value.kind() != json::Kind::Object) return std::unexpected(name + " is not an object");
  Asset asset;
  const json::Value* url = value.find("url");
  if (url == nullptr || url->kind() != json::Kind::String)
    return std::unexpected(name + " has no `url` text");
  // The address is checked before it is stored, so an Asset returned from here holds a URL that
  // allowed_address accepted.
  if (!allowed_address(url->as_string()))
    return std::unexpected("the `url` of " + name +
                           " is neither https nor http to this machine" + quoted(url->as_string()));
  asset.url = url->as_string();
  const json::Value* signature = value.find("signature");
  // An empty signature is refused like a missing one, so a release can't get through without some
  // signature text.
  if (signature == nullptr || signature->kind() != json::Kind::String ||
      signature->as_string().empty())
    return std::unexpected(name + " has no `signature` text");
  asset.signature = signature->as_string();
  return asset;
}

std::expected<std::optional<Release>, std::string> read(std::string_view body,
                                                         const Version& running) {
  auto document = json::parse(body);
  if (!document) return std::unexpected("not JSON: " + document.error());
  if (document->kind() != json::Kind::Object) return std::unexpected("not a JSON object");

  const json::Value* version_value = document->find("version");
  if (version_value == nullptr || version_value->kind() != json::Kind::String)
    return std::unexpected("no `version` text");
  const auto version = parse_version(version_value->as_string());
  if (!version)
    return std::unexpected("`version` is not a semantic version" +
                           quoted(version_value->as_string()));
  // Not newer: nothing else in the manifest matters.
  if (compare(*version, running) <= 0) return std::nullopt;

  Release release;
  release.version = version->text;
  // Missing and null notes both leave the empty string, but notes of another type make the
  // manifest unusable. The date below is more lenient: a wrong type is passed over.
  if (const json::Value* notes = document->find("notes"); notes != nullptr && !notes->is_null()) {
    if (notes->kind() != json::Kind::String) return std::unexpected("`notes` is not text");
    release.notes = notes->as_string();
  }
  // The page shows a date only when it reads as one, so the text passes as published.
  if (const json::Value* date = document->find("pub_date");
      date != nullptr && date->kind() == json::Kind::String && !date->as_string().empty())
    release.date = date->as_string();

  const json::Value* platforms = document->find("platforms");
  if (platforms == nullptr || platforms->kind() != json::Kind::Object)
    return std::unexpected("no `platforms` object");
  const json::Value* entry = platforms->find(kPlatform);
  // This exact text is what read_manifest compares against to leave the error unwrapped, so it
  // must stay the bare constant.
  if (entry == nullptr) return std::unexpected(std::string(kPlatformNotFound));
  const std::string where = "platforms." + std::string(kPlatform);
  auto program = read_asset(*entry, where);
  if (!program) return std::unexpected(program.error());
  release.program = std::move(*program);
  // Pairs each optional key with the member it fills, so both modules follow the same rules.
  for (const auto& [key, slot] : {std::pair{"desktopModule", &release.desktop_module},
                                  std::pair{"calendarModule", &release.calendar_module}}) {
    const json::Value* module = entry->find(key);
    // An absent or null module is fine and its slot stays empty. One that is present but malformed
    // fails the whole manifest instead of being skipped, so an update never goes ahead with a
    // module silently left out.
    if (module == nullptr || module->is_null()) continue;
    auto asset = read_asset(*module, where + "." + key);
    if (!asset) return std::unexpected(asset.error());
    *slot = std::move(*asset);
  }
  return release;
}

}  // namespace

std::string invalid_release(std::string_view url, std::string_view detail) {
  return std::string(kInvalidRelease) + std::string(url) + " (" + std::string(detail) + ")";
}

std::expected<std::optional<Release>, std::string> read_manifest(std::string_view body,
                                                                 const Version& running,
                                                                 std::string_view url) {
  // A successful result covers both a newer release and nullopt, and both pass through unchanged.
  auto release = read(body, running);
  // The missing platform has its own text; every other fault is an unusable manifest.
  if (release || release.error() == kPlatformNotFound) return release;
  return std::unexpected(invalid_release(url, release.error()));
}

}  // namespace orvane::features::update
