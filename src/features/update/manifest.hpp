#pragma once
// The release manifest ("latest.json") the update check fetches:
//   {"version": SemVer, a leading "v" allowed,
//    "notes": text (optional), "pub_date": RFC 3339 text (optional),
//    "platforms": {"linux-x86_64": {"url", "signature",
//                                   "desktopModule": {"url", "signature"} (optional),
//                                   "calendarModule": {"url", "signature"} (optional)}}}
// Other keys are ignored. `signature` is the base64 of a whole minisign signature file.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "features/update/semver.hpp"

namespace orvane::features::update {

inline constexpr std::string_view kPlatform = "linux-x86_64";

inline constexpr std::string_view kInvalidRelease =
    "Could not fetch a valid release JSON from URL: ";

inline constexpr std::string_view kPlatformNotFound =
    "the platform `linux-x86_64` was not found in the response `platforms` object";

struct Asset {
  std::string url;
  std::string signature;
};

struct Release {
  std::string version;              // as published, without its leading "v"
  std::string notes;                // "" when there are none
  std::optional<std::string> date;  // pub_date as published, when it is non-empty text
  Asset program;
  std::optional<Asset> desktop_module;
  std::optional<Asset> calendar_module;
};

// "Could not fetch a valid release JSON from URL: URL (detail)": the text for a manifest
// that cannot be used, also for a status other than 200 or a body too large.
[[nodiscard]] std::string invalid_release(std::string_view url, std::string_view detail);

// The release when its version ranks strictly above `running` (build metadata ignored),
// nullopt when it does not, whatever `platforms` holds; or the error text: invalid_release
// for a body that is not JSON, not the form above, with a version that is not SemVer or an
// address allowed_address refuses; kPlatformNotFound when a newer release has no entry for
// this platform. `url` is the manifest's address, for the error texts.
[[nodiscard]] std::expected<std::optional<Release>, std::string> read_manifest(
    std::string_view body, const Version& running, std::string_view url);

}  // namespace orvane::features::update
