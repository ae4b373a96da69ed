// Snapshot versions on the real commands and a real store: a request that names a base gets
// the answer it would have had, as a patch where one helps; any other request gets exactly
// today's answer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "app/dispatcher.hpp"
#include "bridge/ordered_json.hpp"
#include "json/parse.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/linux/posix_env.hpp"
#include "app/dispatcher_fixture.hpp"
#include "support/recorded_events.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
namespace ordered = bridge::testing::ordered;

// Names are compared exactly, case included, and the first match wins. The nullopt result lets a
// test tell a header that is absent from one that is present but empty.
std::optional<std::string> header(const bridge::Reply& reply, std::string_view name) {
  for (const auto& [key, value] : reply.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// The snapshot's text within an answer: the answer itself, or its member "snapshot".
std::string snapshot_in(const std::string& answer) {
  // Text that does not parse gives "(unread)", which is no JSON, so a comparison with a real
  // snapshot fails with a readable value instead of crashing.
  const auto parsed = ordered::parse(answer);
  if (!parsed) return "(unread)";
  // Keys in ordered JSON keep their quotes, so the name searched for has to include them.
  if (const ordered::Json* inner = parsed->find("\"snapshot\"")) return ordered::write(*inner);
  return answer;
}

// The full answer a client holding `base` (a snapshot's text) rebuilds from `reply`.
std::string rebuilt(const std::string& base, const bridge::Reply& reply) {
  const std::optional<std::string> delta = header(reply, "X-Orvane-Delta");
  // Without the delta header the body is already the whole answer, and the base plays no part.
  if (!delta) return reply.body;
  // A "root" patch covers the whole document, so it is applied straight to the held text. One that
  // does not fit gives a marker no expected answer equals.
  if (*delta == "root") return ordered::applied(base, reply.body).value_or("(does not apply)");
  auto result = ordered::parse(reply.body);
  const auto held = ordered::parse(base);
  if (*delta != "snapshot" || !result || !held) return "(unread)";
  // Only the value of "snapshot" is replaced, in its own place. The other members and their order
  // stay as sent, which matters because callers compare the result as text.
  for (auto& [key, value] : result->members) {
    if (key != "\"snapshot\"") continue;
    // The patch is relative to the snapshot the client holds, so it is applied to `held`, never to
    // anything in the reply.
    auto patched = ordered::apply(*held, value);
    if (!patched) return "(does not apply)";
    value = std::move(*patched);
  }
  return ordered::write(*result);
}

class VersionedDispatcher : public testing::DispatcherFixture {
 protected:
  VersionedDispatcher() : DispatcherFixture("orvane-versions-") {}

  // A base of nullopt means the request names no version at all. That differs from "none" or an
  // empty string, which do name one, though not one that is held, and so still ask for a named
  // answer.
  bridge::Reply call(const std::string& command, const std::string& body,
                     std::optional<std::string> base) {
    return dispatcher->handle(bridge::IpcRequest{command, body, std::move(base)});
  }
  // Today's path.
  bridge::Reply plain(const std::string& command, const std::string& body = "{}") {
    return dispatcher->handle(command, body);
  }
  // Reads the store again on each call, by the path without versions. That makes it the reference
  // for rebuilt answers, but only for the moment of the call: take it before a write and it is out
  // of date.
  std::string full_snapshot() { return plain("get_snapshot").body; }

  // Takes the task's name from the store, so that a tick built with it is accepted. It checks
  // nothing on the way and needs settings.habits.tasks to exist and hold at least one name.
  std::string first_task() {
    const auto snap = json::parse(full_snapshot());
    const json::Value* tasks = snap->find("settings")->find("habits")->find("tasks");
    return tasks->as_array().front().as_string();
  }
  // The date and the task name are pasted in unescaped, so neither may hold a quote or a
  // backslash. A call with "2024-01-05" and true ends in "done":true}} with no quotes around the
  // boolean.
  std::string tick(const std::string& date, bool done) {
    return R"({"operation":{"kind":"set_task","date":")" + date + R"(","task":")" + first_task() +
           R"(","done":)" + (done ? "true" : "false") + "}}";
  }
  // Starts from the preferences now in the store and changes one member, so the command receives a
  // complete object and the theme is the only difference.
  std::string preferences(std::string_view theme) {
    auto snap = ordered::parse(full_snapshot());
    ordered::Json prefs = *snap->find("\"preferences\"");
    for (auto& [key, value] : prefs.members) {
      // A value's text is raw JSON, so the quotes are part of it: day is stored as "day", quotes
      // included.
      if (key == "\"themeMode\"") value.text = "\"" + std::string(theme) + "\"";
    }
    return R"({"preferences":)" + ordered::write(prefs) + "}";
  }

};

TEST_F(VersionedDispatcher, AnswersWithoutTheHeaderExactlyAsBefore) {
  struct Case {
    const char* name;
    std::string command, body;
  };
  // Each runs today's way, then the new way with no base: the same reply, headers included
  // (the commands that write write the same thing twice).
  const Case cases[] = {
      {"get_snapshot", "get_snapshot", "{}"},
      {"get_snapshot, no object", "get_snapshot", "[]"},
      {"mutate", "mutate", tick("2024-01-05", true)},
      {"mutate, refused", "mutate",
       R"({"operation":{"kind":"set_task","date":"2024-01-05","task":"No such task","done":true}})"},
      {"set_preferences", "set_preferences", preferences("day")},
      {"resolve_conflict, refused", "resolve_conflict",
       R"({"file":"x 2.json","action":"discard"})"},
      {"another command", "shell:app_version", "{}"},
  };
  // The bodies were all built before the loop began, so a write made by one case does not alter
  // what a later case sends.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bridge::Reply before = plain(c.command, c.body);
    const bridge::Reply now = call(c.command, c.body, std::nullopt);
    EXPECT_EQ(now.status, before.status);
    EXPECT_EQ(now.content_type, before.content_type);
    EXPECT_EQ(now.body, before.body);
    EXPECT_TRUE(before.headers.empty());
    EXPECT_TRUE(now.headers.empty());
  }
}

// Walks one client through a chain of versions. Each request names the id from the answer before
// it, and each patch is rebuilt on the matching text, so the steps depend on their order.
TEST_F(VersionedDispatcher, NamesEverySnapshotAnswerAndPatchesAHeldOne) {
  // No version held yet: the full answer, named.
  const bridge::Reply first = call("get_snapshot", "{}", "none");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, full_snapshot());
  EXPECT_FALSE(header(first, "X-Orvane-Delta"));
  const std::string id1 = header(first, "X-Orvane-Snapshot").value_or("");
  ASSERT_FALSE(id1.empty());

  // A reload that finds nothing new: the empty patch under the same id, again and again.
  for (int i = 0; i < 2; ++i) {
    // An empty body serves as well as "{}" for this command.
    const bridge::Reply again = call("get_snapshot", "", id1);
    EXPECT_EQ(again.body, "{}");
    EXPECT_EQ(header(again, "X-Orvane-Snapshot"), id1);
    EXPECT_EQ(header(again, "X-Orvane-Delta"), "root");
    EXPECT_EQ(again.content_type, "application/json");
  }

  // A tick: the MutationResult with its snapshot patched.
  const bridge::Reply ticked = call("mutate", tick("2024-01-05", true), id1);
  EXPECT_EQ(ticked.status, 200);
  EXPECT_EQ(header(ticked, "X-Orvane-Delta"), "snapshot");
  const std::string id2 = header(ticked, "X-Orvane-Snapshot").value_or("");
  EXPECT_NE(id2, id1);
  // The tick named id1, so its patch fits the first answer's text and no later one.
  const std::string after_tick = rebuilt(first.body, ticked);
  EXPECT_EQ(snapshot_in(after_tick), full_snapshot());
  // The same tick again writes nothing: today's answer is what the patch rebuilt.
  EXPECT_EQ(plain("mutate", tick("2024-01-05", true)).body, after_tick);
  // Shows that the patch is worth sending: for a full answer of 8000 bytes it has to stay under
  // 2000.
  EXPECT_LT(ticked.body.size(), after_tick.size() / 4);
  // The reload the tick's announcement brings: nothing new since the tick's answer.
  const bridge::Reply reload = call("get_snapshot", "{}", id2);
  EXPECT_EQ(reload.body, "{}");
  EXPECT_EQ(header(reload, "X-Orvane-Snapshot"), id2);

  // The preferences answer a Snapshot: a patch of the root.
  const bridge::Reply themed = call("set_preferences", preferences("day"), id2);
  EXPECT_EQ(themed.status, 200) << themed.body;
  EXPECT_EQ(header(themed, "X-Orvane-Delta"), "root");
  // An id names a snapshot, not the answer that carried it. The base for id2 is therefore the
  // snapshot taken out of the mutation result, without the members around it.
  EXPECT_EQ(rebuilt(snapshot_in(after_tick), themed), full_snapshot());
  const std::string id3 = header(themed, "X-Orvane-Snapshot").value_or("");

  // A conflict copy resolved: a Snapshot too.
  std::ofstream(root / ".dev-data" / "focus-timer 2.json")
      << R"({"state":null,"days":{},"sessions":{}})";
  const bridge::Reply seen = call("get_snapshot", "{}", id3);
  const std::string with_copy = rebuilt(full_snapshot(), seen);
  EXPECT_NE(with_copy.find(R"("file":"focus-timer 2.json")"), std::string::npos) << seen.body;
  const bridge::Reply resolved =
      call("resolve_conflict", R"({"file":"focus-timer 2.json","action":"discard"})",
           header(seen, "X-Orvane-Snapshot"));
  EXPECT_EQ(resolved.status, 200) << resolved.body;
  EXPECT_EQ(header(resolved, "X-Orvane-Delta"), "root");
  EXPECT_EQ(rebuilt(with_copy, resolved), full_snapshot());
  // The id given with the resolved answer is current at once, so the next reload has nothing to
  // send.
  EXPECT_EQ(call("get_snapshot", "{}", header(resolved, "X-Orvane-Snapshot")).body, "{}");
}

// The log file is written directly, past the dispatcher, so no command tells it that its latest
// version is out of date. The next request has to notice by itself.
TEST_F(VersionedDispatcher, SeesAnOutsideEditOfTheFolder) {
  const bridge::Reply first = call("get_snapshot", "{}", "none");
  const std::string id = header(first, "X-Orvane-Snapshot").value_or("");
  // Makes sure the held version is current before the edit, so that any later difference comes
  // from the file.
  ASSERT_EQ(call("get_snapshot", "{}", id).body, "{}");

  const auto snap = json::parse(first.body);
  const std::string log_id = snap->find("settings")->find("habits")->find("logId")->as_string();
  std::ofstream(root / ".dev-data" / ("daily-log-" + log_id + ".json"))
      << "{\n  \"2024-02-03\": [\n    \"" << first_task() << "\"\n  ]\n}";
  const bridge::Reply after = call("get_snapshot", "{}", id);
  EXPECT_NE(after.body, "{}");
  EXPECT_NE(header(after, "X-Orvane-Snapshot"), id);
  // Holds whether the answer is a patch or full, since rebuilt() handles both.
  EXPECT_EQ(rebuilt(first.body, after), full_snapshot());
  // Without this the comparison above could pass even if the edited day had never been read.
  EXPECT_NE(full_snapshot().find("2024-02-03"), std::string::npos);
}

TEST_F(VersionedDispatcher, AnswersInFullForABaseItDoesNotHold) {
  const std::string id = header(call("get_snapshot", "{}", "none"), "X-Orvane-Snapshot").value();
  // An id is a run part, a dash and a number. Keeping the run part allows ids that belong to this
  // run but name no held version.
  const std::string run = id.substr(0, id.find('-'));
  // Enough new versions that the first is evicted.
  for (int day = 1; day <= 9; ++day) {
    (void)call("mutate", tick("2024-03-0" + std::to_string(day), true), "none");
  }
  // Covers a base that is empty, has no dash, has been evicted, has a number not in use, or has a
  // stray character after its number. "-1x" must not be read as 1.
  const std::string cases[] = {
      "", "none", "garbage", id, run + "-0", run + "-99", run + "-1x",
      "ffffffffffffffff-2",  // another run
  };
  const std::string full = full_snapshot();
  for (const std::string& base : cases) {
    SCOPED_TRACE(base);
    const bridge::Reply reply = call("get_snapshot", "{}", base);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, full);
    EXPECT_FALSE(header(reply, "X-Orvane-Delta"));
    // The full answer still carries an id, so the client can ask for a patch the next time.
    EXPECT_TRUE(header(reply, "X-Orvane-Snapshot"));
  }
}

TEST_F(VersionedDispatcher, PatchesEachClientsOwnBase) {
  // A log long enough that a patch reaches into it.
  for (int day = 10; day < 20; ++day) {
    (void)plain("mutate", tick("2024-01-" + std::to_string(day), true));
  }
  const bridge::Reply a = call("get_snapshot", "{}", "none");
  const std::string a_id = header(a, "X-Orvane-Snapshot").value();
  (void)plain("mutate", tick("2024-04-01", true));
  const bridge::Reply b = call("get_snapshot", "{}", "none");
  const std::string b_id = header(b, "X-Orvane-Snapshot").value();
  // Client a has seen neither April tick and client b only the first. With equal ids both requests
  // would name one base and the test would show nothing.
  ASSERT_NE(a_id, b_id);
  (void)plain("mutate", tick("2024-04-02", true));

  const std::string full = full_snapshot();
  const bridge::Reply to_a = call("get_snapshot", "{}", a_id);
  const bridge::Reply to_b = call("get_snapshot", "{}", b_id);
  EXPECT_EQ(header(to_a, "X-Orvane-Delta"), "root");
  EXPECT_EQ(header(to_b, "X-Orvane-Delta"), "root");
  // Only the client that has not seen the first tick is sent its day.
  EXPECT_NE(to_a.body.find(R"("2024-04-01":[)"), std::string::npos) << to_a.body;
  // The pattern includes the colon and the bracket, so it matches the day sent as a member and not
  // a bare mention of the date.
  EXPECT_EQ(to_b.body.find(R"("2024-04-01":[)"), std::string::npos) << to_b.body;
  EXPECT_EQ(rebuilt(a.body, to_a), full);
  EXPECT_EQ(rebuilt(b.body, to_b), full);
  // Both clients end at the same snapshot, so they get the same id whatever base they came from.
  EXPECT_EQ(header(to_a, "X-Orvane-Snapshot"), header(to_b, "X-Orvane-Snapshot"));
}

// The base named here is really held, so a patch would be possible. Refusals, malformed bodies and
// commands that answer no snapshot must still come back without version headers.
TEST_F(VersionedDispatcher, LeavesErrorsAndOtherCommandsAsTheyWere) {
  const std::string id = header(call("get_snapshot", "{}", "none"), "X-Orvane-Snapshot").value();
  struct Case {
    std::string command, body;
  };
  const Case cases[] = {
      {"get_snapshot", "[]"},
      {"get_snapshot", "{\"a\":"},
      {"mutate",
       R"({"operation":{"kind":"set_task","date":"2024-01-05","task":"No such task","done":true}})"},
      {"resolve_conflict", R"({"file":"x 2.json","action":"discard"})"},
      {"set_preferences", "{}"},
      {"shell:app_version", "{}"},
      {"away_status", "{}"},
      {"no_such_command", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body);
    const bridge::Reply before = plain(c.command, c.body);
    const bridge::Reply now = call(c.command, c.body, id);
    EXPECT_EQ(now.status, before.status);
    EXPECT_EQ(now.content_type, before.content_type);
    EXPECT_EQ(now.body, before.body);
    EXPECT_TRUE(now.headers.empty());
  }
}

}  // namespace
}  // namespace orvane::app
