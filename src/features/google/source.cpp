/*
 * Answers the radar's questions about Google from one borrowed session and maps the outcomes of a
 * fetch onto the seam's answer types.
 */
#include "features/google/source.hpp"

#include "features/google/client.hpp"

namespace orvane::features::radar::google {

bool Source::connected() { return session_.status().connected; }

GoogleAnswer Source::fetch(const native::Query& query) {
  auto fetched = google::fetch(session_, query);
  if (!fetched) return GoogleFailed{std::move(fetched.error())};
  // The outer value holds the error and the inner one says whether an account is connected, so the
  // error is ruled out first.
  if (!*fetched) return GoogleNotConnected{};
  return GoogleFetched{std::move((*fetched)->items), std::move((*fetched)->calendars),
                       std::move((*fetched)->task_lists)};
}

std::vector<RadarItem> Source::merge(std::vector<RadarItem> system,
                                     std::vector<RadarItem> google) const {
  return google::merge(std::move(system), std::move(google));
}

}  // namespace orvane::features::radar::google
