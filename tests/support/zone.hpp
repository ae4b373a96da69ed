#pragma once
// Pins the local time zone for a test and puts the previous $TZ back afterwards, so a test
// never depends on the zone of the machine it runs on nor leaks its own to the next test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "time/local_time.hpp"

namespace orvane::support {

// Sets $TZ and makes the time code read it again.
inline void use_zone(const char* zone) {
  ::setenv("TZ", zone, 1);
  time::reload_zone();
}

// Sets $TZ for its lifetime and puts the previous value back afterwards.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    use_zone(zone);
  }
  ~ScopedZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    time::reload_zone();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// A fixture whose tests run in the zone it is given unless they switch with use_zone(); the
// previous $TZ comes back after each test.
class ZoneTest : public ::testing::Test {
 protected:
  explicit ZoneTest(const char* zone) : zone_(zone) {}

  static void use_zone(const char* zone) { support::use_zone(zone); }

 private:
  ScopedZone zone_;
};

}  // namespace orvane::support
