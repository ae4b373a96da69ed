#include "app/dispatcher.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/arguments.hpp"
#include "app/google_account.hpp"
#include "contracts/io.hpp"
#include "features/away.hpp"
#include "features/drive.hpp"
#include "features/home.hpp"
#include "features/export.hpp"
#include "features/google/credentials.hpp"
#include "features/google/signin.hpp"
#include "features/radar/radar.hpp"
#include "json/parse.hpp"
#include "json/writer.hpp"
#include "orvane/version.hpp"
#include "platform/linux/autostart.hpp"
#include "platform/linux/folder_chooser.hpp"
#include "platform/linux/posix_env.hpp"
#include "platform/linux/reveal.hpp"
#include "runtime/preferences_command.hpp"
#include "runtime/shortcuts.hpp"
#include "store/commands.hpp"
#include "text/expected.hpp"
#include "text/text_rules.hpp"

namespace orvane::app {
namespace {

using Outcome = std::expected<std::string, std::string>;
// What a command comes to: its outcome, or the text of what kept it from one (arguments that
// cannot be read, a pool task that failed). Both error texts are answered with 422 as they are.
using Ran = std::expected<Outcome, std::string>;
// What an argument reader gives the handler, in the handler's order.
template <class... T>
using Read = std::expected<std::tuple<T...>, std::string>;

// Whether a command that ran, refused or not, tells the loop and the page that the data may
// have changed (Backend::changed). Arguments that cannot be read or a failed task tell nothing.
enum class Announce : bool { no, yes };

// One row of the table.
struct Command {
  std::string_view name;
  std::function<Ran(CommandContext&, const Arguments&)> run;  // reads, then handles
  Announce announce;
};

bridge::Reply json_reply(std::string body) {
  return {200, "application/json", std::move(body)};
}

bridge::Reply text_reply(int status, std::string text) {
  return {status, "text/plain; charset=utf-8", std::move(text)};
}

bridge::Reply reply(Outcome outcome) {
  if (outcome) return json_reply(std::move(*outcome));
  return text_reply(422, std::move(outcome.error()));
}

std::string json_string(std::string_view text) {
  std::string out;
  json::Writer w(out, false);
  w.string(text);
  return out;
}

Ran answer(std::string json) { return Ran(std::in_place, std::move(json)); }

// ---- Argument readers ----

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Reads the named arguments in order; the first that cannot be read answers. One of type
// std::optional may be absent or null.
template <class... T, class... Keys>
auto reads(Keys... keys) {
  static_assert(sizeof...(T) == sizeof...(Keys));
  return [names = std::array<std::string_view, sizeof...(T)>{keys...}](
             const Arguments& args) -> Read<T...> {
    std::tuple<T...> values;
    std::string error;
    const auto take = [&]<std::size_t I>() {
      using Value = std::tuple_element_t<I, std::tuple<T...>>;
      auto value = [&] {
        if constexpr (IsOptional<Value>::value) {
          return args.optional<typename Value::value_type>(names[I]);
        } else {
          return args.get<Value>(names[I]);
        }
      }();
      if (!value) {
        error = std::move(value.error());
        return false;
      }
      std::get<I>(values) = std::move(*value);
      return true;
    };
    const bool all = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (take.template operator()<I>() && ...);
    }(std::index_sequence_for<T...>{});
    if (!all) return std::unexpected(std::move(error));
    return values;
  };
}

// The name of a focus Shortcut: trimmed, 1 to 120 bytes, no NUL.
Read<std::string> shortcut_name(const Arguments& args) {
  ORVANE_TRY(name, args.get<std::string>("name"));
  const std::string_view trimmed = text::trim(*name);
  if (trimmed.empty() || trimmed.size() > 120 || trimmed.find('\0') != std::string_view::npos) {
    return std::unexpected("Type the exact name of a Shortcut first.");
  }
  return std::tuple{std::string(trimmed)};
}

Read<std::string> export_format(const Arguments& args) {
  ORVANE_TRY(format, args.get<std::string>("format"));
  if (*format != "csv" && *format != "json") {
    return std::unexpected("Unknown export format \u201c" + *format + "\u201d. Choose csv or json.");
  }
  return std::tuple{std::move(*format)};
}

// The answer of a service this run does not have.
Ran not_built() { return Ran(std::in_place, std::unexpected(std::string(kNotBuilt))); }

// ---- Handlers ----

Ran get_snapshot(CommandContext& c) {
  return c.pool.run([store = c.backend.store, &answers = c.answers] {
    return store::get_snapshot(*store, answers);
  });
}

// Set on the bridge thread while a request that names a snapshot base runs its command: a
// command that answers a snapshot hands over the record in place of its text, which is then
// written only as far as the request needs it.
struct Answered {
  std::optional<contracts::MutationResult> result;
  std::optional<contracts::Snapshot> snapshot;
};
thread_local Answered* t_answered = nullptr;

Ran mutate(CommandContext& c, contracts::Operation operation) {
  return c.pool.run([store = c.backend.store, op = std::move(operation),
                     answered = t_answered]() mutable -> Outcome {
    ORVANE_TRY(result, store->mutate(std::move(op)));
    if (answered != nullptr) {
      answered->result = std::move(*result);
      return std::string();
    }
    return contracts::write_compact(*result);
  });
}

Ran set_preferences(CommandContext& c, contracts::Preferences next) {
  return Ran(std::in_place, runtime::set_preferences(c.backend, c.pool, std::move(next)));
}

Ran resolve_conflict(CommandContext& c, std::string file, std::string action) {
  return c.pool.run([store = c.backend.store, f = std::move(file), a = std::move(action),
                     answered = t_answered]() -> Outcome {
    ORVANE_TRY(snap, store->resolve_conflict(f, a));
    if (answered != nullptr) {
      answered->snapshot = std::move(*snap);
      return std::string();
    }
    return contracts::write_compact(*snap);
  });
}

// The away commands answer on the calling thread: they take only away detection's own lock,
// so they answer while another command holds the store.
Ran away_unset(std::string_view command) {
  return Ran(std::in_place, std::unexpected("Command \u201c" + std::string(command) +
                                            "\u201d: away detection has not started"));
}

Ran away_status(CommandContext& c) {
  if (!c.backend.away) return away_unset("away_status");
  return answer(features::away::write(c.backend.away->status()));
}

Ran away_dismiss(CommandContext& c, std::int64_t session) {
  if (!c.backend.away) return away_unset("away_dismiss");
  return answer(features::away::write(c.backend.away->dismiss(c.backend.app, session)));
}

// A test run: on the pool, never the queue. Its success also ends a "shortcuts" problem, so a
// user who fixed a mistyped name is not kept out of every writing control.
Ran run_focus_shortcut(CommandContext& c, std::string name) {
  ORVANE_TRY(ran, c.pool.run([folder = c.backend.shortcuts_folder, n = std::move(name)] {
    return runtime::run_shortcut(folder, n);
  }));
  if (!*ran) return Ran(std::in_place, std::unexpected(std::move(ran->error())));
  runtime::clear_shortcut_problem(c.backend.app, *c.backend.store);
  return answer("null");
}

// The data folder is only read (Store::inspect); the files go into a new folder of Downloads,
// which the file manager then shows, for at most kRevealBound.
Ran export_history(CommandContext& c, std::string format) {
  namespace history = features::history_export;
  const auto chosen = format == "json" ? history::Format::json : history::Format::csv;
  return c.pool.run([store = c.backend.store, chosen]() -> Outcome {
    ORVANE_TRY(snapshot, store->inspect());
    platform::PosixFileSystem fs;
    platform::SystemClock clock;
    ORVANE_TRY(path, history::run(*snapshot, chosen, fs, clock, platform::process_environment(),
                                  platform::reveal_folder));
    return json_string(*path);
  });
}

// Prepares a data folder in My Drive; the answer goes into the machine form, never into the
// preferences by itself.
Ran google_drive_folder(CommandContext& c) {
  return c.pool.run([]() -> Outcome {
    platform::PosixFileSystem fs;
    const features::EnvLookup env = platform::process_environment();
    ORVANE_TRY(home, features::home_folder(env, fs));
    ORVANE_TRY(folder, features::drive::prepare_folder(fs, {*home, ::getuid(), env}));
    return json_string(*folder);
  });
}

Ran app_version(CommandContext&) { return answer(json_string(kVersion)); }

Ran home_dir(CommandContext& c) { return answer(json_string(c.shell.home_dir)); }

Ran path_join(CommandContext&, std::vector<std::string> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += part;
  }
  return answer(json_string(joined));
}

// The user may keep the dialog open for minutes: on the pool, holding neither the bridge's
// thread nor the store.
Ran choose_folder(CommandContext& c) {
  return c.pool.run([platform = c.backend.app.platform]() -> Outcome {
    if (platform == nullptr) return std::unexpected(std::string(platform::kNoFolderChooser));
    ORVANE_TRY(folder, platform::choose_folder(*platform, platform::process_environment()));
    return *folder ? json_string(**folder) : std::string("null");
  });
}

Ran restart(CommandContext& c) {
  // Answer first: the restart happens once this reply has had time to leave.
  if (c.shell.restart) {
    std::thread([restart = c.shell.restart] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      restart();
    }).detach();
  }
  return answer("null");
}

// The updater's calls run on the pool: a download may take minutes. One at a time, over all
// clients, is the updater's own rule.
Ran update_check(CommandContext& c) {
  if (!c.shell.updater) return not_built();
  return c.pool.run([updater = c.shell.updater]() -> Outcome { return updater->check(); });
}

Ran update_install(CommandContext& c, std::string version) {
  if (!c.shell.updater) return not_built();
  return c.pool.run([updater = c.shell.updater, v = std::move(version)]() -> Outcome {
    ORVANE_TRY_VOID(updater->install(v));
    return std::string("null");
  });
}

// ---- The radar ----
// The radar settings are read in the command's own task; the work runs on the pool. None of
// them looks at the radar's switch: the page may read it while the feature is off.

std::expected<contracts::RadarConfig, std::string> radar_settings(CommandContext& c) {
  ORVANE_TRY(preferences, c.backend.store->preferences());
  return preferences->features.radar;
}

Ran radar_items(CommandContext& c, std::optional<bool> refresh) {
  namespace radar = features::radar;
  ORVANE_TRY(settings, radar_settings(c));
  ORVANE_TRY(ran, c.pool.run([settings = *settings, force = refresh.value_or(false)] {
    auto& r = radar::process::radar();
    const auto now = radar::process::local_now();
    const bool changed = r.ensure_fresh_within(settings, force, radar::kItemsWindowMs, now);
    return std::pair{changed, r.items_json(settings, now)};
  }));
  if (ran->first) c.backend.changed();
  return answer(std::move(ran->second));
}

Ran radar_calendars(CommandContext& c) {
  return c.pool.run([]() -> Outcome {
    return features::radar::to_json(features::radar::process::radar().calendars());
  });
}

Ran radar_request_access(CommandContext& c) {
  namespace radar = features::radar;
  ORVANE_TRY(settings, radar_settings(c));
  ORVANE_TRY(ran, c.pool.run([settings = *settings] {
    return radar::process::radar().request_access(settings, radar::process::local_now());
  }));
  c.backend.changed();
  if (!*ran) return Ran(std::in_place, std::unexpected(std::move(ran->error())));
  return answer(radar::to_json(radar::process::radar().status()));
}

// No pool: the access probe is bounded and asks nothing.
Ran radar_status(CommandContext&) {
  return answer(features::radar::to_json(features::radar::process::radar().status()));
}

// ---- Google ----
// A sign-in waits for the browser up to five minutes on the pool; other commands go on.

Ran radar_google_status(CommandContext& c) {
  if (!c.shell.google) return not_built();
  return c.pool.run([google = c.shell.google]() -> Outcome {
    return features::radar::google::to_json(google->session->status());
  });
}

// Connect and disconnect refresh the radar (forced) after a success, then tell the page.
template <class Work>
Ran google_change(CommandContext& c, Work work) {
  namespace radar = features::radar;
  if (!c.shell.google) return not_built();
  ORVANE_TRY(settings, radar_settings(c));
  ORVANE_TRY(ran, c.pool.run([google = c.shell.google, settings = *settings, work]() -> Outcome {
    auto status = work(*google);
    if (!status) return std::unexpected(std::move(status.error()));
    (void)radar::process::radar().ensure_fresh_within(settings, true, radar::kForcedWindowMs,
                                                      radar::process::local_now());
    return features::radar::google::to_json(*status);
  }));
  if (*ran) c.backend.radar_changed();
  return Ran(std::in_place, std::move(*ran));
}

Ran radar_google_connect(CommandContext& c, std::string client_id, std::string client_secret) {
  return google_change(c, [id = std::move(client_id),
                           secret = std::move(client_secret)](GoogleAccount& google) {
    return features::radar::google::connect(*google.session, google.sign_in(), id, secret);
  });
}

Ran radar_google_disconnect(CommandContext& c) {
  return google_change(c, [](GoogleAccount& google) { return google.session->disconnect(); });
}


// ---- The table ----

template <class Reader, class Handler>
Command row(std::string_view name, Reader read, Handler handle, Announce announce) {
  return {name,
          [read, handle](CommandContext& context, const Arguments& args) -> Ran {
            ORVANE_TRY(values, read(args));
            return std::apply([&](auto&... value) { return handle(context, std::move(value)...); },
                              *values);
          },
          announce};
}

const std::vector<Command>& commands() {
  static const std::vector<Command> table = [] {
    using enum Announce;
    const auto none = reads<>();
    return std::vector<Command>{
        // ---- The planner's commands ----
        row("get_snapshot", none, get_snapshot, no),
        row("mutate", reads<contracts::Operation>("operation"), mutate, yes),
        // It tells of its own changes, refusals included.
        row("set_preferences", reads<contracts::Preferences>("preferences"), set_preferences, no),
        row("resolve_conflict", reads<std::string, std::string>("file", "action"),
            resolve_conflict, yes),
        row("away_status", none, away_status, no),
        // It publishes its own status.
        row("away_dismiss", reads<std::int64_t>("session"), away_dismiss, no),
        // It tells of the problem it clears itself, without waking the loop.
        row("run_focus_shortcut", shortcut_name, run_focus_shortcut, no),
        // radar_items and radar_request_access tell of their own changes.
        row("radar_items", reads<std::optional<bool>>("refresh"), radar_items, no),
        row("radar_calendars", none, radar_calendars, no),
        row("radar_request_access", none, radar_request_access, no),
        row("radar_status", none, radar_status, no),
        // Connect and disconnect tell of their own changes.
        row("radar_google_connect", reads<std::string, std::string>("clientId", "clientSecret"),
            radar_google_connect, no),
        row("radar_google_disconnect", none, radar_google_disconnect, no),
        row("radar_google_status", none, radar_google_status, no),
        row("google_drive_folder", none, google_drive_folder, no),
        row("export_history", export_format, export_history, no),
        // ---- The shell's services ----
        row("shell:app_version", none, app_version, no),
        row("shell:home_dir", none, home_dir, no),
        row("shell:path_join", reads<std::vector<std::string>>("parts"), path_join, no),
        row("shell:choose_folder", none, choose_folder, no),
        row("shell:restart", none, restart, no),
        row("shell:update_check", none, update_check, no),
        row("shell:update_install", reads<std::string>("version"), update_install, no),
    };
  }();
  return table;
}

}  // namespace

Dispatcher::Dispatcher(runtime::Backend backend, runtime::BlockingPool& pool, ShellServices shell)
    : context_{std::move(backend), pool, std::move(shell), {}} {}

constexpr char kNotAnObject[] = "The arguments must be one JSON object.";

namespace {

// The commands whose 200 answer is a Snapshot or a MutationResult.
bool carries_snapshot(std::string_view command) {
  return command == "get_snapshot" || command == "mutate" || command == "set_preferences" ||
         command == "resolve_conflict";
}

// The body as the one JSON object of a command's arguments, or the answer that refuses it.
std::expected<json::Value, bridge::Reply> arguments_object(const std::string& body) {
  auto parsed = json::parse(body.empty() ? std::string_view("{}") : std::string_view(body));
  // A body that does not read as JSON gets the reader's own message too: it names the cause
  // and where, e.g. bytes that are not UTF-8.
  if (!parsed) {
    return std::unexpected(text_reply(
        400, std::string(kNotAnObject) + " The body is not JSON: " + parsed.error() + "."));
  }
  if (parsed->kind() != json::Kind::Object) return std::unexpected(text_reply(400, kNotAnObject));
  return std::move(*parsed);
}

bridge::Reply panicked(const std::exception* e) {
  return text_reply(422, runtime::BlockingPool::panicked(0, e != nullptr ? e->what() : nullptr));
}

}  // namespace

bridge::Reply Dispatcher::handle(const std::string& command, const std::string& body) {
  auto parsed = arguments_object(body);
  if (!parsed) return std::move(parsed.error());
  const Arguments args(command, *parsed);

  try {
    const auto& table = commands();
    const auto found = std::ranges::find(table, std::string_view(command), &Command::name);
    if (found == table.end()) {
      return text_reply(422, "Command " + command +
                                 (command.starts_with("shell:") ? " not allowed" : " not found"));
    }
    auto ran = found->run(context_, args);
    if (!ran) return text_reply(422, std::move(ran.error()));
    if (found->announce == Announce::yes) context_.backend.changed();
    return reply(std::move(*ran));
  } catch (const std::exception& e) {
    return panicked(&e);
  } catch (...) {
    return panicked(nullptr);
  }
}

bridge::Reply Dispatcher::handle(const bridge::IpcRequest& request) {
  if (!request.snapshot_base || !carries_snapshot(request.command)) {
    return handle(request.command, request.body);
  }
  if (request.command == "get_snapshot") {
    auto parsed = arguments_object(request.body);
    if (!parsed) return std::move(parsed.error());
    try {
      return versioned_snapshot(*request.snapshot_base);
    } catch (const std::exception& e) {
      return panicked(&e);
    } catch (...) {
      return panicked(nullptr);
    }
  }
  Answered answered;
  t_answered = &answered;
  bridge::Reply reply = handle(request.command, request.body);
  t_answered = nullptr;
  if (reply.status != 200) return reply;
  if (!answered.result && !answered.snapshot) {
    // A command that answers only with text (set_preferences): its snapshot is read there.
    std::string body = std::move(reply.body);
    return bridge::SnapshotVersions::carry(
        std::move(reply), versions_.answer(*request.snapshot_base, std::move(body)));
  }
  try {
    const contracts::Snapshot& snapshot =
        answered.result ? answered.result->snapshot : *answered.snapshot;
    auto answer = bridge::answer_record(
        versions_, *request.snapshot_base,
        {snapshot, answered.result ? &*answered.result : nullptr,
         context_.backend.store->bytes_read()},
        recorded().get());
    remember(snapshot, answer.tree);
    return bridge::SnapshotVersions::carry(std::move(reply), std::move(answer));
  } catch (const std::exception& e) {
    return panicked(&e);
  } catch (...) {
    return panicked(nullptr);
  }
}

std::shared_ptr<const bridge::delta::Recorded> Dispatcher::recorded() {
  std::lock_guard lock(last_.mutex);
  return last_.recorded;
}

void Dispatcher::remember(const contracts::Snapshot& snapshot,
                          std::shared_ptr<const bridge::delta::Node> tree) {
  if (!tree) return;  // a text that could not be read has no version
  auto recorded = std::make_shared<const bridge::delta::Recorded>(
      bridge::delta::Recorded{snapshot, std::move(tree)});
  std::lock_guard lock(last_.mutex);
  last_.recorded = std::move(recorded);
}

// The folder is read afresh, as for any get_snapshot. Only the parts that differ from the
// snapshot answered last are written to make its tree, and only those that differ from the
// base to make the patch; the whole text only when the whole text is sent.
bridge::Reply Dispatcher::versioned_snapshot(const std::string& base) {
  auto ran = context_.pool.run([this, &base]() -> bridge::Reply {
    auto snap = context_.backend.store->snapshot();
    if (!snap) return text_reply(422, std::move(snap.error()));
    auto answer = bridge::answer_record(
        versions_, base, {*snap, nullptr, context_.backend.store->bytes_read()},
        recorded().get());
    remember(*snap, answer.tree);
    return bridge::SnapshotVersions::carry(json_reply({}), std::move(answer));
  });
  if (!ran) return text_reply(422, std::move(ran.error()));
  return std::move(*ran);
}

}  // namespace orvane::app
