#pragma once
// Runs a freshly downloaded program once with --version before it may replace the running one:
// directly (no shell, no search path), standard input and error on /dev/null, no descriptor of
// ours, no ORVANE_ variable, in a process group of its own that is killed at the time limit.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

namespace orvane::platform {

inline constexpr std::chrono::milliseconds kVersionProbeLimit{10'000};
// Standard output beyond this is not read.
inline constexpr std::size_t kVersionProbeOutputLimit = 4096;

struct ProbeEnd {
  int status = 0;      // the wait status
  std::string output;  // standard output, at most kVersionProbeOutputLimit bytes
};

// The run's end, or why there was none (a spawn error, the time limit) as a sentence.
[[nodiscard]] std::expected<ProbeEnd, std::string> run_version_probe(
    const std::string& program, std::chrono::milliseconds limit = kVersionProbeLimit);

}  // namespace orvane::platform
