#pragma once
// What the radar asks of Google. The Google client installs its own at start-up; until then
// nothing is connected and the system's items stand alone.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "features/radar/records.hpp"

namespace orvane::features::radar {

struct GoogleNotConnected {};
struct GoogleFailed {
  std::string text;
};
struct GoogleFetched {
  std::vector<RadarItem> items;
  std::vector<RadarCalendar> calendars;
  std::vector<RadarCalendar> task_lists;
};
using GoogleAnswer = std::variant<GoogleNotConnected, GoogleFailed, GoogleFetched>;

class GoogleSource {
 public:
  virtual ~GoogleSource() = default;
  [[nodiscard]] virtual bool supported() const = 0;
  // Whether an account is connected; may read the keyring: never called under the cache's lock.
  [[nodiscard]] virtual bool connected() = 0;
  [[nodiscard]] virtual GoogleAnswer fetch(const native::Query& query) = 0;
  // The system items, then the Google items that do not repeat a system event.
  [[nodiscard]] virtual std::vector<RadarItem> merge(std::vector<RadarItem> system,
                                                     std::vector<RadarItem> google) const = 0;
};

// No Google client: not supported, never connected.
class NoGoogle final : public GoogleSource {
 public:
  bool supported() const override { return false; }
  bool connected() override { return false; }
  GoogleAnswer fetch(const native::Query&) override { return GoogleNotConnected{}; }
  std::vector<RadarItem> merge(std::vector<RadarItem> system,
                               std::vector<RadarItem>) const override {
    return system;
  }
};

}  // namespace orvane::features::radar
