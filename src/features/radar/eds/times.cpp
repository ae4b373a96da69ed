/*
 * Reads time properties from components and converts them to Unix milliseconds. property_moment
 * keeps a value together with its TZID, and instant_ms resolves that pair through Zones, whose
 * cache lasts for one read.
 */
#include "features/radar/eds/times.hpp"

#include <cstring>

#include "features/radar/eds/zone.hpp"

namespace orvane::features::radar::eds {

ICalTimezone* Zones::find(const char* tzid) {
  // The local TZID counts as not found, so instant_ms converts such times with the C library
  // itself; find_or_local still returns the local zone for it.
  if (tzid == nullptr || *tzid == '\0' || std::strcmp(tzid, kLocalTzid) == 0) return nullptr;
  if (const auto it = known_.find(tzid); it != known_.end()) return it->second;
  ICalTimezone* zone = nullptr;
  if (std::strcmp(tzid, "UTC") == 0) zone = i_cal_timezone_get_utc_timezone();
  // The calendar's own definition is asked before libical's database, so it wins when both know
  // the TZID.
  if (zone == nullptr && fetch_) zone = fetch_(tzid);
  if (zone == nullptr) zone = i_cal_timezone_get_builtin_timezone(tzid);
  if (zone == nullptr) zone = i_cal_timezone_get_builtin_timezone_from_tzid(tzid);
  // A failed lookup is stored as null too, so an unknown TZID is searched for only once per read.
  known_.emplace(tzid, zone);
  return zone;
}

ICalTimezone* Zones::find_or_local(const char* tzid) {
  ICalTimezone* zone = find(tzid);
  return zone != nullptr ? zone : local_;
}

std::optional<Moment> property_moment(ICalComponent* component, ICalPropertyKind kind) {
  const GRef<ICalProperty> property(i_cal_component_get_first_property(component, kind));
  if (!property) return std::nullopt;
  Moment moment;
  switch (kind) {
    case I_CAL_DTSTART_PROPERTY: moment.time.reset(i_cal_property_get_dtstart(property.get())); break;
    case I_CAL_DTEND_PROPERTY: moment.time.reset(i_cal_property_get_dtend(property.get())); break;
    case I_CAL_DUE_PROPERTY: moment.time.reset(i_cal_property_get_due(property.get())); break;
    case I_CAL_RECURRENCEID_PROPERTY:
      moment.time.reset(i_cal_property_get_recurrenceid(property.get()));
      break;
    default: return std::nullopt;
  }
  // A null or invalid value is reported like a missing property, so callers need a single check.
  if (!moment.time || i_cal_time_is_null_time(moment.time.get()) ||
      !i_cal_time_is_valid_time(moment.time.get())) {
    return std::nullopt;
  }
  if (gchar* tzid = i_cal_property_get_parameter_as_string(property.get(), "TZID")) {
    moment.tzid = tzid;
    g_free(tzid);
  }
  return moment;
}

time::Date date_of(const ICalTime* t) {
  return time::Date{i_cal_time_get_year(t), static_cast<unsigned>(i_cal_time_get_month(t)),
                    static_cast<unsigned>(i_cal_time_get_day(t))};
}

std::int64_t instant_ms(const ICalTime* t, const char* tzid, Zones& zones) {
  if (i_cal_time_is_utc(t)) return static_cast<std::int64_t>(i_cal_time_as_timet(t)) * 1000;
  const char* own = i_cal_time_get_tzid(t);
  // The zone attached to the time itself comes first; the property's TZID serves values that carry
  // none.
  const char* name = own != nullptr ? own : tzid;
  if (ICalTimezone* zone = zones.find(name)) {
    return static_cast<std::int64_t>(i_cal_time_as_timet_with_zone(t, zone)) * 1000;
  }
  return local_wall_ms(i_cal_time_get_year(t), i_cal_time_get_month(t), i_cal_time_get_day(t),
                       i_cal_time_get_hour(t), i_cal_time_get_minute(t),
                       i_cal_time_get_second(t));
}

}  // namespace orvane::features::radar::eds
