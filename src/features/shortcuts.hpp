#pragma once
// Focus Shortcuts: a program of the user's, an executable file in the Shortcuts folder whose
// file name is the Shortcut's name, run when a focus session starts or ends. This module holds
// the rules that need no system: which phases a focus change makes, which names can name a
// file of the folder, where the folder is, and the texts a run ends with. Running one is the
// shell's (runtime/shortcuts), with the process itself in platform/linux.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/preferences.hpp"
#include "store/store.hpp"

namespace orvane::features::shortcuts {

enum class Phase { start, end };

// Called once per phase, with the trimmed name configured for it.
using Sink = std::function<void(Phase phase, const std::string& name)>;

// The phases of one committed focus change, End before Start, each with its name; nothing
// while the focus module is off, nothing for a phase whose trimmed name is empty.
//   End: the focus timer that ran before has just been recorded as a session under its start.
//   Start: a focus timer runs after, and before no timer ran or one with another start.
void on_focus_change(const store::FocusChange& change, const Sink& sink);

// Whether two feature records run the same Shortcuts: the same focus switch and the same
// trimmed start and end names.
[[nodiscard]] bool same_shortcuts(const contracts::Features& a, const contracts::Features& b);

// ---- The folder ----

// One environment variable's value, or nullopt when it is unset.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

inline constexpr std::string_view kFolderVariable = "ORVANE_SHORTCUTS_DIR";

// ORVANE_SHORTCUTS_DIR when it holds an absolute path; else "$XDG_CONFIG_HOME/orvane/shortcuts",
// the base being "$HOME/.config" when XDG_CONFIG_HOME is unset, empty or relative. Trailing
// slashes are dropped. Fails, saying why, when HOME is needed but unset, empty or relative.
[[nodiscard]] std::expected<std::string, std::string> folder(const Environment& env);

// FOLDER/NAME, as the Shortcut's first argument and its path before links are resolved.
[[nodiscard]] std::string entry_path(std::string_view folder, std::string_view name);

// Why `name` cannot name a file of the folder: it starts with "-", holds "/", or is "." or
// "..". Nothing for a usable name.
[[nodiscard]] std::optional<std::string> refused_name(std::string_view name);

// ---- The texts a run ends with ----
// Folders are shown as computed, escaped so that a message stays one line of UTF-8.

[[nodiscard]] std::string folder_missing(std::string_view name, std::string_view folder);
// No such entry, or a link leading nowhere.
[[nodiscard]] std::string not_found(std::string_view name, std::string_view folder);
[[nodiscard]] std::string leads_outside(std::string_view name, std::string_view folder);
[[nodiscard]] std::string not_executable(std::string_view name);
// `reason` is the system's text, e.g. "Exec format error".
[[nodiscard]] std::string could_not_run(std::string_view name, std::string_view reason);
[[nodiscard]] std::string could_not_wait(std::string_view name, std::string_view reason);
[[nodiscard]] std::string timed_out(std::string_view name);

// "exit status: N" or "signal: N" for a wait status.
[[nodiscard]] std::string status_words(int wait_status);

// A process that ended with `wait_status`: nothing for exit code 0, else "failed: DETAIL"
// with the first line of the error output (trimmed, without its line end), or "failed
// (STATUS)." when that line is empty. `error_output` is UTF-8 text.
[[nodiscard]] std::optional<std::string> ended(std::string_view name, int wait_status,
                                               std::string_view error_output);

}  // namespace orvane::features::shortcuts
