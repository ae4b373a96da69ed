#include "features/autocycle.hpp"

#include <charconv>
#include <system_error>
#include <utility>

#include "contracts/operation.hpp"

namespace orvane::features::autocycle {

namespace {

constexpr std::int64_t kMinuteMs = 60'000;

// Whether the session ended exactly at its planned end; a plan that overflows never did.
bool ran_to_plan(std::int64_t start, const contracts::FocusSession& session) {
  std::int64_t planned = 0;
  std::int64_t end = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(session.minutes), kMinuteMs, &planned) ||
      __builtin_add_overflow(start, planned, &end)) {
    return false;
  }
  return session.end == end;
}

bool full_focus(std::int64_t start, const contracts::FocusSession& session) {
  return session.type == "focus" && ran_to_plan(start, session);
}

}  // namespace

std::optional<std::int64_t> session_start(std::string_view key) {
  // from_chars takes a "-" but not a "+"; after a "+" a digit must follow, not another sign.
  if (key.starts_with('+')) {
    key.remove_prefix(1);
    if (key.empty() || key.front() < '0' || key.front() > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (error != std::errc{} || end != key.data() + key.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> due_break(const contracts::Snapshot& snapshot, std::int64_t now_ms) {
  const auto& features = snapshot.preferences.features;
  const auto& sessions = snapshot.focus.sessions;
  if (!features.active("autoCycle") || snapshot.focus.state || !sessions || sessions->empty()) {
    return std::nullopt;
  }

  // The latest session; of keys that read as the same instant the later one in key order.
  const contracts::FocusSession* latest = nullptr;
  std::int64_t latest_start = 0;
  for (const auto& [key, session] : *sessions) {
    const auto start = session_start(key);
    if (!start) continue;
    if (!latest || *start >= latest_start) {
      latest = &session;
      latest_start = *start;
    }
  }
  if (!latest || !full_focus(latest_start, *latest)) return std::nullopt;
  // Within the window after its end; the difference of two instants can overflow.
  std::int64_t since_end = 0;
  if (__builtin_sub_overflow(now_ms, latest->end, &since_end) || since_end < 0 ||
      since_end > kWindowMs) {
    return std::nullopt;
  }

  std::uint64_t count = 0;
  for (const auto& [key, session] : *sessions) {
    const auto start = session_start(key);
    if (start && session.date == latest->date && full_focus(*start, session)) ++count;
  }

  const auto& focus = snapshot.settings.focus;
  const std::uint32_t every = features.auto_cycle.long_break_every;
  if (every != 0 && count % every == 0 && !focus.long_break_options.empty()) {
    return focus.long_break_options.front();
  }
  if (focus.break_options.empty()) return std::nullopt;
  return focus.break_options.front();
}

std::expected<std::optional<std::uint32_t>, std::string> run(store::Store& store,
                                                             const contracts::Snapshot& snapshot,
                                                             std::int64_t now_ms) {
  const auto minutes = due_break(snapshot, now_ms);
  if (!minutes) return std::nullopt;
  auto started =
      store.mutate_at(contracts::StartTimer{"break", *minutes, std::nullopt, std::nullopt}, now_ms);
  if (started) return minutes;
  // The snapshot may be older than the store: a timer started meanwhile (from the page, the
  // menu or the shortcut) refuses the break, and that is no failure.
  const auto now = store.snapshot();
  if (now && now->focus.state) return std::nullopt;
  return std::unexpected(std::move(started.error()));
}

}  // namespace orvane::features::autocycle
