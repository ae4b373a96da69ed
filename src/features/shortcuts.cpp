/*
 * Decides which Shortcuts a focus change calls for, where their folder is, which names are refused
 * and how a run's outcome is worded. The environment and the receiver of phases are functions
 * passed in, so results depend only on the arguments. refused_name and ended return a message when
 * something is wrong and nullopt when there is nothing to report. The path helpers build on each
 * other: folder strips trailing slashes, and entry_path relies on that when it joins.
 */
#include "features/shortcuts.hpp"

#include <sys/wait.h>

#include "text/shown.hpp"
#include "text/text_rules.hpp"

namespace orvane::features::shortcuts {

namespace {

using text::shown;

bool runs_focus(const std::optional<contracts::TimerState>& state) {
  return state && state->type == "focus";
}

bool holds(const std::optional<contracts::TextMap<contracts::FocusSession>>& sessions,
           const std::string& key) {
  // A missing map counts as one without sessions.
  return sessions && sessions->contains(key);
}

// An absolute path without its trailing slashes ("/" stays "/"), or nullopt for an unset,
// empty or relative value.
std::optional<std::string> absolute_base(const std::optional<std::string>& value) {
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  std::string base = *value;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

std::string quoted(std::string_view name) {
  return "\u201c" + std::string(name) + "\u201d";
}

}  // namespace

void on_focus_change(const store::FocusChange& change, const Sink& sink) {
  const contracts::Features& features = change.preferences.features;
  if (!features.active("focusShortcuts")) return;
  const auto& before = change.before;
  const auto& after = change.after;

  bool end = false;
  if (runs_focus(before.state)) {
    const std::string key = std::to_string(before.state->start);
    // The session must be new in this change. A timer started at 1000 ends when key "1000"
    // appears; one that disappears without a record gives no End.
    end = holds(after.sessions, key) && !holds(before.sessions, key);
  }
  // A change that keeps the same start value is not a new start. Going from a timer at 1000 to one
  // at 2000 can give both phases in one change.
  const bool start =
      runs_focus(after.state) && (!before.state || before.state->start != after.state->start);

  const auto call = [&](bool happened, Phase phase, std::string_view configured) {
    if (!happened) return;
    const std::string name(text::trim(configured));
    if (!name.empty()) sink(phase, name);
  };
  // End goes first, so a session that replaces another has the old one's Shortcut called before
  // its own.
  call(end, Phase::end, features.focus_shortcuts.on_end);
  call(start, Phase::start, features.focus_shortcuts.on_start);
}

bool same_shortcuts(const contracts::Features& a, const contracts::Features& b) {
  // Names are trimmed just as on_focus_change trims them, so a change in outer spaces alone leaves
  // the records the same.
  return a.focus == b.focus &&
         text::trim(a.focus_shortcuts.on_start) == text::trim(b.focus_shortcuts.on_start) &&
         text::trim(a.focus_shortcuts.on_end) == text::trim(b.focus_shortcuts.on_end);
}

std::expected<std::string, std::string> folder(const Environment& env) {
  // Used as it stands, with no "orvane/shortcuts" added. An empty or relative value does not fail
  // but falls through to the next source.
  if (const auto chosen = absolute_base(env(kFolderVariable))) return *chosen;
  if (const auto config = absolute_base(env("XDG_CONFIG_HOME")))
    return entry_path(entry_path(*config, "orvane"), "shortcuts");
  const std::optional<std::string> home = env("HOME");
  if (!home || home->empty())
    return std::unexpected("Could not find the Shortcuts folder: HOME is not set");
  // Nothing is left to fall back on, so a relative HOME is an error here. "/home/u/" gives
  // "/home/u/.config/orvane/shortcuts".
  const std::optional<std::string> base = absolute_base(home);
  if (!base)
    return std::unexpected("Could not find the Shortcuts folder: HOME (\u201c" + shown(*home) +
                           "\u201d) is not an absolute path");
  return entry_path(entry_path(entry_path(*base, ".config"), "orvane"), "shortcuts");
}

std::string entry_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // Only the root already ends in a slash, so "/" and "a" give "/a", not "//a". Any other folder
  // must come without a trailing slash.
  if (path != "/") path += '/';
  path += name;
  return path;
}

std::optional<std::string> refused_name(std::string_view name) {
  if (name.starts_with('-')) return "A Shortcut name cannot start with \u201c-\u201d.";
  // These names would lead to another directory or name a directory itself. An empty name is not
  // refused here; on_focus_change drops those before calling the sink.
  if (name.find('/') != std::string_view::npos || name == "." || name == "..")
    return "A Shortcut name cannot contain \u201c/\u201d or be \u201c.\u201d or \u201c..\u201d.";
  return std::nullopt;
}

std::string folder_missing(std::string_view name, std::string_view folder) {
  return "Shortcut " + quoted(name) + " not found: the folder " + shown(folder) +
         " does not exist.";
}

std::string not_found(std::string_view name, std::string_view folder) {
  return "Shortcut " + quoted(name) + " not found in " + shown(folder) + ".";
}

std::string leads_outside(std::string_view name, std::string_view folder) {
  return "Shortcut " + quoted(name) + " leads outside " + shown(folder) +
         "; only files inside it run.";
}

std::string not_executable(std::string_view name) {
  return "Shortcut " + quoted(name) + " is not an executable file.";
}

std::string could_not_run(std::string_view name, std::string_view reason) {
  return "Could not run Shortcut " + quoted(name) + ": " + std::string(reason);
}

std::string could_not_wait(std::string_view name, std::string_view reason) {
  return "Could not wait for Shortcut " + quoted(name) + ": " + std::string(reason);
}

std::string timed_out(std::string_view name) {
  // The 30 s is fixed text, not read from the limit in force, so a change to that limit must be
  // made here too.
  return "Shortcut " + quoted(name) + " did not finish within 30 s and was stopped.";
}

std::string status_words(int wait_status) {
  // Tested first because WEXITSTATUS has a meaning only for a process that exited. The status must
  // come from a process that has ended, not one merely stopped.
  if (WIFSIGNALED(wait_status)) return "signal: " + std::to_string(WTERMSIG(wait_status));
  return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
}

std::optional<std::string> ended(std::string_view name, int wait_status,
                                 std::string_view error_output) {
  // Both tests are needed: on Linux a process killed by signal 9 has wait status 9, whose exit
  // code bits are 0 and would read as success.
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) return std::nullopt;
  std::string_view detail = text::trim(error_output);
  // With a single line, find gives npos and substr keeps all of it. The second trim clears what
  // stood before the line end: "bad key \nhint" becomes "bad key".
  detail = text::trim(detail.substr(0, detail.find('\n')));
  if (detail.empty()) {
    return "Shortcut " + quoted(name) + " failed (" + status_words(wait_status) + ").";
  }
  return "Shortcut " + quoted(name) + " failed: " + std::string(detail);
}

}  // namespace orvane::features::shortcuts
