/*
 * Lets a test decide what a feature producer answers, with no real data behind it. Alerts built by
 * feature_alert go into a ListedProducer through listed(), whose shared ownership lets the test
 * keep a handle while the code under test holds another. Through that handle the test can swap the
 * alerts with list() between calls and read how often alerts() ran. ThrowingProducer covers the
 * failure path instead.
 */
#pragma once
// Stand-in feature producers: one lists the alerts it is given (those strictly after the
// instant it is asked about, as every producer does), one throws.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "features/alerts.hpp"

namespace orvane::testing::producers {

// The key is copied, not moved, because title, body and feature all need it: key "tide" gives
// "tide title", "tide body" and feature "tide".
inline features::Alert feature_alert(std::string key, std::string id, std::int64_t at,
                                     std::string detail = "") {
  return features::Alert{.id = std::move(id),
                         .title = key + " title",
                         .body = key + " body",
                         .source = features::FeatureSource{std::move(detail)},
                         .feature = key,
                         .at = at};
}

class ListedProducer final : public features::Producer {
 public:
  ListedProducer(std::string key, std::vector<features::Alert> listed)
      : key_(std::move(key)), listed_(std::move(listed)) {}

  std::string_view key() const override { return key_; }
  std::vector<features::Alert> alerts(const contracts::Snapshot&,
                                      const time::LocalTime& now) const override {
    // Counted before the filter, so a call that yields nothing counts too. The counter is not
    // atomic, so calls belong on one thread.
    ++calls_;
    std::vector<features::Alert> out;
    for (const auto& alert : listed_) {
      // With now at 1000, an alert at 1000 is dropped and one at 1001 is kept.
      if (alert.at > now.instant_ms) out.push_back(alert);
    }
    return out;
  }

  // What it lists from now on, as if its settings had changed.
  void list(std::vector<features::Alert> listed) { listed_ = std::move(listed); }
  int calls() const { return calls_; }

 private:
  std::string key_;
  std::vector<features::Alert> listed_;
  mutable int calls_ = 0;
};

class ThrowingProducer final : public features::Producer {
 public:
  explicit ThrowingProducer(std::string key) : key_(std::move(key)) {}
  std::string_view key() const override { return key_; }
  std::vector<features::Alert> alerts(const contracts::Snapshot&,
                                      const time::LocalTime&) const override {
    throw std::runtime_error("producer broke");
  }

 private:
  std::string key_;
};

inline std::shared_ptr<ListedProducer> listed(std::string key,
                                              std::vector<features::Alert> alerts) {
  return std::make_shared<ListedProducer>(std::move(key), std::move(alerts));
}

}  // namespace orvane::testing::producers
