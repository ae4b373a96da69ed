#pragma once
// The radar's view of Google: a connected account's events and tasks, through one session.

#include "features/google/session.hpp"
#include "features/radar/google_seam.hpp"

namespace orvane::features::radar::google {

class Source final : public GoogleSource {
 public:
  explicit Source(Session& session) : session_(session) {}

  bool supported() const override { return true; }
  bool connected() override;
  GoogleAnswer fetch(const native::Query& query) override;
  std::vector<RadarItem> merge(std::vector<RadarItem> system,
                               std::vector<RadarItem> google) const override;

 private:
  Session& session_;
};

}  // namespace orvane::features::radar::google
