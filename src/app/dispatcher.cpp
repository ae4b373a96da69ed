#include "app/dispatcher.hpp"

#include <cstdint>
#include <exception>
#include <thread>

#include "app/arguments.hpp"
#include "json/parse.hpp"
#include "json/writer.hpp"
#include "runtime/preferences_command.hpp"
#include "store/commands.hpp"
#include "text/text_rules.hpp"

namespace orvane::app {
namespace {

using Outcome = std::expected<std::string, std::string>;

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

// The name of a focus Shortcut: trimmed, 1 to 120 bytes, no NUL.
std::expected<std::string, std::string> checked_shortcut_name(std::string_view name) {
  std::string_view trimmed = text::trim(name);
  if (trimmed.empty() || trimmed.size() > 120 || trimmed.find('\0') != std::string_view::npos) {
    return std::unexpected("Type the exact name of a Shortcut first.");
  }
  return std::string(trimmed);
}

std::expected<void, std::string> checked_export_format(const std::string& format) {
  if (format == "csv" || format == "json") return {};
  return std::unexpected("Unknown export format \u201c" + format + "\u201d. Choose csv or json.");
}

std::string join_path(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += part;
  }
  return joined;
}

// Runs `work` on the pool; a failed task answers its own text.
template <class Work>
Outcome on_pool(runtime::BlockingPool& pool, Work&& work) {
  auto done = pool.run(std::forward<Work>(work));
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(*done);
}

}  // namespace

Dispatcher::Dispatcher(runtime::Backend backend, runtime::BlockingPool& pool, ShellServices shell)
    : backend_(std::move(backend)), pool_(pool), shell_(std::move(shell)) {}

bridge::Reply Dispatcher::handle(const std::string& command, const std::string& body) {
  auto parsed = json::parse(body.empty() ? std::string_view("{}") : std::string_view(body));
  if (!parsed || parsed->kind() != json::Kind::Object) {
    return text_reply(400, "The arguments must be one JSON object.");
  }
  const Arguments args(command, *parsed);
  auto& store = backend_.store;

  try {
    // ---- The planner's commands ----
    if (command == "get_snapshot") {
      return reply(on_pool(pool_, [this, store] { return store::get_snapshot(*store, answers_); }));
    }
    if (command == "mutate") {
      auto operation = args.get<contracts::Operation>("operation");
      if (!operation) return text_reply(422, operation.error());
      auto done = pool_.run([store, op = std::move(*operation)]() mutable {
        return store::mutate(*store, std::move(op));
      });
      if (!done) return text_reply(422, done.error());
      backend_.changed();
      return reply(std::move(*done));
    }
    if (command == "set_preferences") {
      auto next = args.get<contracts::Preferences>("preferences");
      if (!next) return text_reply(422, next.error());
      return reply(runtime::set_preferences(backend_, pool_, std::move(*next)));
    }
    if (command == "resolve_conflict") {
      auto file = args.get<std::string>("file");
      if (!file) return text_reply(422, file.error());
      auto action = args.get<std::string>("action");
      if (!action) return text_reply(422, action.error());
      auto done = pool_.run([store, f = std::move(*file), a = std::move(*action)] {
        return store::resolve_conflict(*store, f, a);
      });
      if (!done) return text_reply(422, done.error());
      backend_.changed();
      return reply(std::move(*done));
    }
    // Rows whose features come later: their arguments and checks are read all the same.
    if (command == "away_status" || command == "radar_calendars" ||
        command == "radar_request_access" || command == "radar_status" ||
        command == "radar_google_disconnect" || command == "radar_google_status" ||
        command == "google_drive_folder") {
      return text_reply(422, std::string(kNotBuilt));
    }
    if (command == "away_dismiss") {
      if (auto session = args.get<std::int64_t>("session"); !session) {
        return text_reply(422, session.error());
      }
      return text_reply(422, std::string(kNotBuilt));
    }
    if (command == "radar_items") {
      if (auto refresh = args.optional<bool>("refresh"); !refresh) {
        return text_reply(422, refresh.error());
      }
      return text_reply(422, std::string(kNotBuilt));
    }
    if (command == "radar_google_connect") {
      if (auto id = args.get<std::string>("clientId"); !id) return text_reply(422, id.error());
      if (auto secret = args.get<std::string>("clientSecret"); !secret) {
        return text_reply(422, secret.error());
      }
      return text_reply(422, std::string(kNotBuilt));
    }
    if (command == "run_focus_shortcut") {
      auto name = args.get<std::string>("name");
      if (!name) return text_reply(422, name.error());
      if (auto checked = checked_shortcut_name(*name); !checked) {
        return text_reply(422, checked.error());
      }
      return text_reply(422, std::string(kNotBuilt));
    }
    if (command == "export_history") {
      auto format = args.get<std::string>("format");
      if (!format) return text_reply(422, format.error());
      if (auto checked = checked_export_format(*format); !checked) {
        return text_reply(422, checked.error());
      }
      return text_reply(422, std::string(kNotBuilt));
    }

    // ---- The shell's services ----
    if (command.starts_with("shell:")) {
      if (command == "shell:app_version") return json_reply("\"0.4.0\"");
      if (command == "shell:home_dir") return json_reply(json_string(shell_.home_dir));
      if (command == "shell:path_join") {
        auto parts = args.get<std::vector<std::string>>("parts");
        if (!parts) return text_reply(422, parts.error());
        return json_reply(json_string(join_path(*parts)));
      }
      if (command == "shell:restart") {
        // Answer first: the restart happens once this reply has had time to leave.
        if (shell_.restart) {
          std::thread([restart = shell_.restart] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            restart();
          }).detach();
        }
        return json_reply("null");
      }
      if (command == "shell:update_check" || command == "shell:update_install") {
        return text_reply(422, std::string(kNotBuilt));
      }
      return text_reply(422, "Command " + command + " not allowed");
    }
  } catch (const std::exception& e) {
    return text_reply(422, runtime::BlockingPool::panicked(0, e.what()));
  } catch (...) {
    return text_reply(422, runtime::BlockingPool::panicked(0, nullptr));
  }
  return text_reply(422, "Command " + command + " not found");
}

}  // namespace orvane::app
