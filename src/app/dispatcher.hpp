#pragma once
// The page's commands: the sixteen of the planner and the shell's own "shell:" services. A
// call names its command and brings one JSON object of arguments; the answer is 200 with the
// compact JSON result, 422 with the error text as it is, or 400 when the body is not a JSON
// object. Each call runs on the bridge thread that received it and hands its blocking work
// to the pool, so a command that runs for minutes holds up no other call.

#include <functional>
#include <string>

#include "bridge/server.hpp"
#include "runtime/backend.hpp"
#include "runtime/blocking_pool.hpp"
#include "store/commands.hpp"

namespace orvane::app {

struct ShellServices {
  std::string home_dir;             // the user's home folder
  std::function<void()> restart;    // re-executes the program (called after the answer)
};

class Dispatcher {
 public:
  Dispatcher(runtime::Backend backend, runtime::BlockingPool& pool, ShellServices shell);

  [[nodiscard]] bridge::Reply handle(const std::string& command, const std::string& body);

 private:
  runtime::Backend backend_;
  runtime::BlockingPool& pool_;
  ShellServices shell_;
  store::SnapshotAnswers answers_;
};

inline constexpr std::string_view kNotBuilt = "This feature is not built yet.";

}  // namespace orvane::app
