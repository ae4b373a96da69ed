/*
 * Filters a task list down to open, dated tasks and makes one reminder of each. Every test is a
 * skip, so a task reaches the item only after its completion, status, due time and window have all
 * been checked.
 */
#include "features/radar/eds/task_items.hpp"

#include <optional>
#include <string>

#include "features/radar/day_start.hpp"

namespace orvane::features::radar::eds {

std::vector<native::Item> task_items(const std::vector<ICalComponent*>& todos,
                                     const native::Source& source, const native::Query& query,
                                     Zones& zones) {
  std::vector<native::Item> items;
  for (ICalComponent* todo : todos) {
    {
      const GRef<ICalProperty> completed(
          i_cal_component_get_first_property(todo, I_CAL_COMPLETED_PROPERTY));
      if (completed) continue;
      const GRef<ICalProperty> detached(
          i_cal_component_get_first_property(todo, I_CAL_RECURRENCEID_PROPERTY));
      // Together with leaving recurrence rules unexpanded, this keeps a repeating task to the one
      // item of its main component.
      if (detached) continue;
    }
    const ICalPropertyStatus status = i_cal_component_get_status(todo);
    if (status == I_CAL_STATUS_COMPLETED || status == I_CAL_STATUS_CANCELLED) continue;
    const std::optional<Moment> due = property_moment(todo, I_CAL_DUE_PROPERTY);
    if (!due) continue;

    native::Item item;
    if (i_cal_time_is_date(due->time.get())) {
      item.all_day = true;
      item.date = radar::start_ms(date_of(due->time.get()));
    } else {
      item.date = instant_ms(due->time.get(), due->tzid.c_str(), zones);
    }
    // Both bounds are inclusive: a task due exactly at window_end stays, while an event starting
    // at that instant is left out.
    if (item.date < query.overdue_start || item.date > query.window_end) continue;
    const char* uid = i_cal_component_get_uid(todo);
    const char* summary = i_cal_component_get_summary(todo);
    // The due time is part of the id, so moving a task's due time gives it a new id.
    item.id = source.uid + "/" + (uid != nullptr ? uid : "") + ":" + std::to_string(item.date);
    item.title = summary != nullptr ? summary : "";
    item.source = source.title;
    item.kind = Kind::reminder;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace orvane::features::radar::eds
