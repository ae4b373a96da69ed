#include "app/dispatcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/headless_platform.hpp"
#include "platform/linux/posix_env.hpp"
#include "app/dispatcher_fixture.hpp"
#include "support/recorded_events.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;

using support::RecordedEvents;

class DispatcherTest : public testing::DispatcherFixture {
 protected:
  DispatcherTest() : DispatcherFixture("orvane-dispatch-") {}

  bridge::Reply call(const std::string& command, const std::string& body = "{}") {
    return dispatcher->handle(command, body);
  }
  std::size_t changes() { return events.count("orvane://changed"); }
  bool woken() { return !backend.signals->receive(std::chrono::milliseconds(0)).empty(); }
};

TEST_F(DispatcherTest, GetSnapshotAnswersTheSnapshotAndEmitsNothing) {
  for (int i = 0; i < 3; ++i) {
    auto reply = call("get_snapshot", i == 0 ? "" : "{\"ignored\":1}");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content_type, "application/json");
    EXPECT_TRUE(reply.body.starts_with("{\"settings\":{")) << reply.body.substr(0, 40);
  }
  EXPECT_EQ(changes(), 0u);
  EXPECT_FALSE(woken());
}

TEST_F(DispatcherTest, UnknownNamesAndBadBodies) {
  struct Case {
    std::string command, body;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"Get_snapshot", "{}", 422, "Command Get_snapshot not found"},
      {"get_snapshots", "{}", 422, "Command get_snapshots not found"},
      {"", "{}", 422, "Command  not found"},
      {"shell:exit", "{}", 422, "Command shell:exit not allowed"},
      // Without an updater (as here) the update rows say so, once their arguments are read.
      {"shell:update_check", "{}", 422, "This feature is not built yet."},
      {"shell:update_install", "{}", 422,
       "Command \u201cshell:update_install\u201d: argument \u201cversion\u201d is missing"},
      {"shell:update_install", R"({"version":"9.0.0"})", 422, "This feature is not built yet."},
      {"get_snapshot", "[]", 400, ""},
      {"get_snapshot", "null", 400, ""},
      {"get_snapshot", "{\"a\":", 400, ""},
      {"mutate", "[1]", 400, "The arguments must be one JSON object."},
      {"mutate", "{\"a\":\"\xff\"}", 400,
       "The arguments must be one JSON object. The body is not JSON: invalid unicode code point at "
       "line 1 column 7."},
      {"get_snapshot", "{\"a\":", 400,
       "The arguments must be one JSON object. The body is not JSON: EOF while parsing a value at "
       "line 1 column 5."},
      // A form such as curl -d sends, over 8 KiB: read whole like any body under the limit.
      {"get_snapshot", "a=" + std::string(9000, 'x'), 400,
       "The arguments must be one JSON object. The body is not JSON: expected value at line 1 "
       "column 1."},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, c.body);
    EXPECT_EQ(reply.status, c.status) << c.command << " " << c.body;
    if (!c.text.empty()) {
      EXPECT_EQ(reply.body, c.text);
    }
    EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
  }
}

TEST_F(DispatcherTest, ArgumentErrorsNameCommandAndKey) {
  struct Case {
    std::string command, body, text;
  };
  const Case cases[] = {
      {"mutate", "{}", "Command \u201cmutate\u201d: argument \u201coperation\u201d is missing"},
      {"resolve_conflict", R"({"file":"a.json"})",
       "Command \u201cresolve_conflict\u201d: argument \u201caction\u201d is missing"},
      {"resolve_conflict", R"({"file":5,"action":"merge"})",
       "Command \u201cresolve_conflict\u201d: argument \u201cfile\u201d: invalid type: integer "
       "`5`, expected a string"},
      {"set_preferences", "{}",
       "Command \u201cset_preferences\u201d: argument \u201cpreferences\u201d is missing"},
      {"away_dismiss", R"({"session":"1"})",
       "Command \u201caway_dismiss\u201d: argument \u201csession\u201d: invalid type: string "
       "\"1\", expected i64"},
      {"radar_items", R"({"refresh":1})",
       "Command \u201cradar_items\u201d: argument \u201crefresh\u201d: invalid type: integer `1`, "
       "expected a boolean"},
      {"radar_google_connect", R"({"clientId":"x"})",
       "Command \u201cradar_google_connect\u201d: argument \u201cclientSecret\u201d is missing"},
      {"shell:path_join", R"({"parts":"a"})",
       "Command \u201cshell:path_join\u201d: argument \u201cparts\u201d: invalid type: string "
       "\"a\", expected a sequence"},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, c.body);
    EXPECT_EQ(reply.status, 422) << c.command;
    EXPECT_EQ(reply.body, c.text) << c.command;
  }
  // The record readers' own messages come through without a position.
  auto unknown_kind = call("mutate", R"({"operation":{"kind":"fly"}})");
  EXPECT_TRUE(unknown_kind.body.starts_with(
      "Command \u201cmutate\u201d: argument \u201coperation\u201d: unknown variant `fly`"))
      << unknown_kind.body;
  EXPECT_EQ(unknown_kind.body.find(" at line "), std::string::npos);
  EXPECT_EQ(changes(), 0u);
}

TEST_F(DispatcherTest, MutateEmitsAChangeWhetherTheStoreAcceptsOrRefuses) {
  auto refused = call("mutate", R"({"operation":{"kind":"set_task","date":"2026-12-12",)"
                                R"("task":"No such task","done":true}})");
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body, "Unknown active task");
  EXPECT_EQ(changes(), 1u);
  EXPECT_TRUE(woken());

  auto started = call("mutate", R"({"operation":{"kind":"start_timer","timerType":"focus",)"
                                R"("minutes":25}})");
  EXPECT_EQ(started.status, 200) << started.body;
  EXPECT_TRUE(started.body.starts_with("{\"snapshot\":{\"settings\":"));
  EXPECT_EQ(changes(), 2u);

  auto conflict = call("resolve_conflict", R"({"file":"x 2.json","action":"keep"})");
  EXPECT_EQ(conflict.status, 422);
  EXPECT_EQ(changes(), 3u);
}

TEST_F(DispatcherTest, RowsNotBuiltCheckTheirArgumentsFirst) {
  struct Case {
    std::string command, body, text;
  };
  const std::string not_built = "This feature is not built yet.";
  const Case cases[] = {
      {"radar_google_connect", R"({"clientId":"a","clientSecret":"b"})", not_built},
      {"radar_google_disconnect", "{}", not_built},
      {"radar_google_status", "{}", not_built},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, c.body);
    EXPECT_EQ(reply.status, 422) << c.command << " " << c.body;
    EXPECT_EQ(reply.body, c.text) << c.command << " " << c.body;
  }
}

// No calendar store is installed here: the radar answers as on a machine without one.
TEST_F(DispatcherTest, TheRadarWithoutACalendarStoreAnswersUnsupportedAndEmpty) {
  const std::string status =
      R"({"supported":false,"events":"unsupported","reminders":"unsupported",)"
      R"("google":false,"googleSupported":false})";
  struct Case {
    std::string command, body, starts;
  };
  const Case cases[] = {
      {"radar_status", "{}", status},
      {"radar_request_access", "{}", status},
      {"radar_calendars", "{}", R"({"events":[],"reminders":[]})"},
      {"radar_items", R"({"refresh":null})", R"({"items":[],"status":)" + status},
      {"radar_items", R"({"refresh":true})", R"({"items":[],"status":)" + status},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, c.body);
    EXPECT_EQ(reply.status, 200) << c.command << " " << c.body;
    EXPECT_TRUE(reply.body.starts_with(c.starts)) << c.command << ": " << reply.body;
  }
  EXPECT_TRUE(call("radar_items", "{}").body.ends_with(R"(,"error":null})"));
}

// Sets environment variables for one scope and puts the previous values back.
class ScopedVariables {
 public:
  explicit ScopedVariables(std::vector<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedVariables() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The export: the format check, then the files in a new folder of Downloads, shown by the
// reveal once written; the data folder is only read and nothing is announced.
TEST_F(DispatcherTest, ExportHistoryChecksTheFormatThenExportsIntoDownloadsAndShowsTheFolder) {
  for (const std::string format : {"CSV", " csv", ""}) {
    auto refused = call("export_history", R"({"format":")" + format + R"("})");
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body, "Unknown export format \u201c" + format + "\u201d. Choose csv or json.");
  }

  const fs::path home = root / "home";
  fs::create_directories(home / "Downloads");
  const fs::path reveal = root / "reveal";
  std::ofstream(reveal) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (root / "revealed").string()
                        << "'\n";
  fs::permissions(reveal, fs::perms::owner_all);
  ScopedVariables variables({{"HOME", home.string()},
                             {"XDG_CONFIG_HOME", (root / "config").string()},
                             {"ORVANE_REVEAL", reveal.string()}});
  const auto data = [&] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(root / ".dev-data")) {
      std::ifstream in(entry.path(), std::ios::binary);
      files.emplace_back(entry.path().filename().string(),
                         std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::ranges::sort(files);
    return files;
  };
  const auto before = data();

  std::vector<fs::path> folders;
  for (const std::string format : {"csv", "json"}) {
    auto reply = call("export_history", R"({"format":")" + format + R"("})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.content_type, "application/json");
    ASSERT_TRUE(reply.body.starts_with('"') && reply.body.ends_with('"')) << reply.body;
    folders.emplace_back(reply.body.substr(1, reply.body.size() - 2));
    EXPECT_EQ(folders.back().parent_path(), home / "Downloads");
    EXPECT_TRUE(folders.back().filename().string().starts_with("Orvane export "));
  }
  EXPECT_TRUE(fs::exists(folders[0] / "habits.csv"));
  EXPECT_TRUE(fs::exists(folders[1] / "orvane-export.json"));
  std::ifstream shown(root / "revealed");
  std::string first, second;
  std::getline(shown, first);
  std::getline(shown, second);
  EXPECT_EQ(first, folders[0].string());
  EXPECT_EQ(second, folders[1].string());
  EXPECT_EQ(data(), before);
  EXPECT_EQ(changes(), 0u);
  EXPECT_FALSE(woken());
}

// A test run of a focus Shortcut: the built name check, then the run on the pool, answered
// as the run ended. A success also clears a failed queued run's problem.
TEST_F(DispatcherTest, RunFocusShortcutRunsTheTrimmedNameAndAnswersItsEnd) {
  const fs::path folder = root / "shortcuts";
  fs::create_directories(folder);
  const auto script = [&](const std::string& name, const std::string& body) {
    const fs::path path = folder / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  };
  script("Deep work", "exit 0\n");
  script(std::string(120, 'a'), "exit 0\n");
  script("fails", "echo 'Focus mode missing' >&2\nexit 1\n");
  const std::string shortcuts = folder.string();
  const std::string type_a_name = "Type the exact name of a Shortcut first.";
  struct Case {
    std::string body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"name":"  Deep work  "})", 200, "null"},
      {"{\"name\":\" " + std::string(120, 'a') + " \"}", 200, "null"},
      {R"({"name":"   "})", 422, type_a_name},
      {"{\"name\":\"" + std::string(121, 'a') + "\"}", 422, type_a_name},
      {R"({"name":"a\u0000b"})", 422, type_a_name},
      {R"({"name":" -v"})", 422, "A Shortcut name cannot start with \u201c-\u201d."},
      {R"({"name":"../x"})", 422,
       "A Shortcut name cannot contain \u201c/\u201d or be \u201c.\u201d or \u201c..\u201d."},
      {R"({"name":"Deep"})", 422, "Shortcut \u201cDeep\u201d not found in " + shortcuts + "."},
      {R"({"name":"fails"})", 422, "Shortcut \u201cfails\u201d failed: Focus mode missing"},
  };
  for (const auto& c : cases) {
    auto reply = call("run_focus_shortcut", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body, c.answer) << c.body;
  }
  EXPECT_FALSE(woken());

  // A queued run failed; a failing test run leaves that as it is and tells nothing.
  const std::string failed = "Shortcut \u201cDeep\u201d not found in " + shortcuts + ".";
  backend.store->report("shortcuts", failed);
  events.clear();
  EXPECT_EQ(call("run_focus_shortcut", R"({"name":"fails"})").status, 422);
  EXPECT_TRUE(events.emitted().empty());
  auto listed = call("get_snapshot");
  EXPECT_NE(listed.body.find("runtime:shortcuts"), std::string::npos);
  // One that runs clears it and tells the page, without waking the loop.
  EXPECT_EQ(call("run_focus_shortcut", R"({"name":"Deep work"})").body, "null");
  EXPECT_EQ(call("get_snapshot").body.find("runtime:shortcuts"), std::string::npos);
  EXPECT_EQ(changes(), 1u);
  EXPECT_FALSE(woken());
}

TEST_F(DispatcherTest, AwayCommandsAnswerTheTrackersStatusAndDismissPublishesAChange) {
  const std::string quiet = R"({"session":null,"away":false,"awayMinutes":0})";
  auto status = call("away_status");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.content_type, "application/json");
  EXPECT_EQ(status.body, quiet);
  EXPECT_EQ(call("away_dismiss", R"({"session":-5})").body, quiet);
  EXPECT_EQ(events.count("orvane://away"), 1u);  // the first status sent

  // The loop finds the user away in a session that began ten minutes ago.
  const std::int64_t now = 1'773'144'000'000;
  const std::int64_t start = now - 600'000;
  contracts::Snapshot focusing;
  focusing.focus.state = contracts::TimerState{"focus", 25, start, start + 1'500'000, {}};
  (void)platform.set_idle_seconds(420);
  backend.away->poll(backend.app, focusing, now);
  const std::string s = std::to_string(start);
  EXPECT_EQ(call("away_status").body, R"({"session":)" + s + R"(,"away":true,"awayMinutes":7})");
  EXPECT_EQ(call("away_dismiss", R"({"session":)" + std::to_string(start + 1) + "}").body,
            R"({"session":)" + s + R"(,"away":true,"awayMinutes":7})");
  EXPECT_EQ(events.count("orvane://away"), 2u);
  auto dismissed = call("away_dismiss", R"({"session":)" + s + "}");
  EXPECT_EQ(dismissed.status, 200);
  EXPECT_EQ(dismissed.body, R"({"session":)" + s + R"(,"away":false,"awayMinutes":7})");
  EXPECT_EQ(events.emitted().back(),
            (support::Emitted{"orvane://away",
                              R"({"session":)" + s + R"(,"away":false,"awayMinutes":7})"}));
  EXPECT_EQ(call("away_status").body, dismissed.body);
  EXPECT_EQ(events.count("orvane://away"), 3u);
  // Neither command is a change of the data.
  EXPECT_EQ(changes(), 0u);
  EXPECT_FALSE(woken());
}

TEST_F(DispatcherTest, AwayCommandsWithoutAwayDetectionSaySo) {
  runtime::Backend bare = backend;
  bare.away = nullptr;
  Dispatcher early(bare, pool, ShellServices{});
  EXPECT_EQ(early.handle("away_status", "{}").body,
            "Command \u201caway_status\u201d: away detection has not started");
  EXPECT_EQ(early.handle("away_dismiss", R"({"session":1})").body,
            "Command \u201caway_dismiss\u201d: away detection has not started");
  // The argument is read first.
  EXPECT_EQ(early.handle("away_dismiss", "{}").body,
            "Command \u201caway_dismiss\u201d: argument \u201csession\u201d is missing");
}

TEST_F(DispatcherTest, ShellServices) {
  EXPECT_EQ(call("shell:app_version").body, "\"0.4.0\"");
  EXPECT_EQ(call("shell:home_dir").body, "\"/home/someone\"");
  EXPECT_EQ(call("shell:path_join", R"({"parts":["/home/someone","Documents","a \"b\""]})").body,
            "\"/home/someone/Documents/a \\\"b\\\"\"");
  EXPECT_EQ(call("shell:path_join", R"({"parts":["/a/","b"]})").body, "\"/a/b\"");
}

TEST(BlockingPool, AFailedTaskAnswersItsOwnText) {
  runtime::BlockingPool pool;
  auto thrown = pool.run([]() -> int { throw std::runtime_error("disk on fire"); });
  ASSERT_FALSE(thrown);
  EXPECT_TRUE(thrown.error().starts_with("task ")) << thrown.error();
  EXPECT_TRUE(thrown.error().ends_with(" panicked with message \"disk on fire\""));
  auto bare = pool.run([]() -> int { throw 5; });
  EXPECT_TRUE(bare.error().ends_with(" panicked")) << bare.error();
  EXPECT_EQ(*pool.run([] { return 7; }), 7);
}

// A task held for long delays no other one: the pool starts another thread.
TEST(BlockingPool, ALongTaskHoldsUpNoOther) {
  runtime::BlockingPool pool;
  std::promise<void> release;
  auto held = release.get_future().share();
  std::thread long_call([&] { (void)pool.run([held] { held.wait(); return 0; }); });
  EXPECT_EQ(*pool.run([] { return 1; }), 1);
  release.set_value();
  long_call.join();
}

}  // namespace
}  // namespace orvane::app
