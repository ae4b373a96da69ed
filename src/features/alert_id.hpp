#pragma once
// The ids of the focus-timer and bedtime alerts: a kind and the instant the occurrence belongs
// to (the timer's start, tonight's bedtime), written "KIND:NUMBER", e.g. "timer:1773144000000"
// or "no-phone:1773187200000". Only this file knows that text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::features {

enum class AlertKind {
  timer,     // the running timer's end; the number is its start
  routine,   // the night routine before bedtime; the number is the bedtime
  no_phone,  // phone away before bedtime
  bed,       // bedtime itself
};

struct AlertId {
  AlertKind kind = AlertKind::timer;
  std::int64_t number = 0;

  [[nodiscard]] std::string format() const;
  // None for any text that format() does not write.
  [[nodiscard]] static std::optional<AlertId> parse(std::string_view text);

  bool operator==(const AlertId&) const = default;
};

}  // namespace orvane::features
