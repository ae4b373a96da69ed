#pragma once
// The page's commands: the sixteen of the planner and the shell's own "shell:" services. A
// call names its command and brings one JSON object of arguments; the answer is 200 with the
// compact JSON result, 422 with the error text as it is, or 400 when the body is not a JSON
// object. Each call runs on the bridge thread that received it and hands its blocking work
// to the pool, so a command that runs for minutes holds up no other call.
//
// The commands are one table in dispatcher.cpp, a row each: name, argument reader, handler,
// and whether a command that ran tells the loop and the page that the data changed.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/server.hpp"
#include "bridge/snapshot_record.hpp"
#include "bridge/snapshot_versions.hpp"
#include "runtime/backend.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/updater.hpp"
#include "store/commands.hpp"

namespace orvane::app {

struct GoogleAccount;

struct ShellServices {
  std::string home_dir;             // the user's home folder
  // Runs the program at the path resolved at start again, in this process (called after the
  // answer).
  std::function<void()> restart;
  // The self-update; none: the update commands answer that they are not built.
  std::shared_ptr<runtime::update::Updater> updater;
  // The Google account; none: the Google commands answer that they are not built.
  std::shared_ptr<GoogleAccount> google;
};

// What the handlers work with.
struct CommandContext {
  runtime::Backend backend;
  runtime::BlockingPool& pool;
  ShellServices shell;
  store::SnapshotAnswers answers;
};

class Dispatcher {
 public:
  Dispatcher(runtime::Backend backend, runtime::BlockingPool& pool, ShellServices shell);

  [[nodiscard]] bridge::Reply handle(const std::string& command, const std::string& body);
  // The same; a request that names a snapshot base has the 200 answers of the commands that
  // carry a snapshot (get_snapshot, mutate, set_preferences, resolve_conflict) versioned
  // (bridge/snapshot_versions.hpp). Any other request is answered as by handle() above.
  [[nodiscard]] bridge::Reply handle(const bridge::IpcRequest& request);

 private:
  [[nodiscard]] bridge::Reply versioned_snapshot(const std::string& base);
  // The snapshot answered last with a version, with its tree.
  [[nodiscard]] std::shared_ptr<const bridge::delta::Recorded> recorded();
  void remember(const contracts::Snapshot& snapshot,
                std::shared_ptr<const bridge::delta::Node> tree);

  CommandContext context_;
  bridge::SnapshotVersions versions_;
  // The snapshot answered last with a version (by get_snapshot, mutate or resolve_conflict),
  // with its tree. It shares its maps with the store's cache, as SnapshotAnswers' copy does.
  struct LastSnapshot {
    std::mutex mutex;
    std::shared_ptr<const bridge::delta::Recorded> recorded;
  };
  LastSnapshot last_;
};

inline constexpr std::string_view kNotBuilt = "This feature is not built yet.";

}  // namespace orvane::app
