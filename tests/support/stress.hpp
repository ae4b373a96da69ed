#pragma once
// How long the stress tests run. `make test` keeps them short; bench/stress runs them longer
// by setting ORVANE_STRESS_SCALE (a whole factor, at least 1) for the figures it reports.

#include <cstdlib>
#include <string>

namespace orvane::support {

inline int stress_scale() {
  const char* text = std::getenv("ORVANE_STRESS_SCALE");
  if (text == nullptr) return 1;
  try {
    const int scale = std::stoi(text);
    return scale >= 1 ? scale : 1;
  } catch (...) {
    return 1;
  }
}

}  // namespace orvane::support
