#pragma once
// Semantic versions (2.0.0 rules) and their precedence, for telling whether a published
// release is newer than the running program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::features::update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, empty for a release
  std::vector<std::string> build;  // build metadata identifiers; no part in precedence
  std::string text;                // the text as given, without its leading "v"
};

// Reads "MAJOR.MINOR.PATCH[-pre][+build]" with one optional leading "v". Refused: leading
// zeros in numbers (build metadata aside), numbers past 2^64-1 in the core, empty
// identifiers, characters outside [0-9A-Za-z-], and any surrounding space.
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);

// Precedence: <0 when a is lower, 0 when equal (build metadata ignored), >0 when higher.
[[nodiscard]] int compare(const Version& a, const Version& b);

}  // namespace orvane::features::update
