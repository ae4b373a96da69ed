// The history export on real temporary folders: the files against the golden files of
// tests/fixtures/export (shared with the page's in-browser export), the download folder,
// numbering, races, failed writes and what refuses an export.

#include "features/export.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "contracts/io.hpp"
#include "json/parse.hpp"
#include "json/writer.hpp"
#include "store/fake_env.hpp"
#include "support/child.hpp"
#include "support/zone.hpp"

namespace orvane::features::history_export {
namespace {

namespace c = orvane::contracts;
using testing::Call;
using testing::exists;
using testing::FakeEnv;
using testing::Match;
using testing::names;
using testing::read_file;
using testing::Record;
using testing::TempDir;
using testing::write_file;

// Built from the path the compiler saw for this source: two parent steps go from
// tests/features/export_test.cpp to tests, and fixtures/export is added to that. The source tree
// must therefore still be at that path when the tests run.
const std::string kFixtures =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "export").string();

// The golden files' inputs, as tests/fixtures/export/input.json holds them.
struct Input {
  c::Snapshot snapshot;
  time::Date today;
  std::int64_t instant = 0;
};

// The reference points into the object passed in, so that object must outlive it. A missing key
// throws with its name, which fails the test with a readable reason instead of dereferencing null.
const json::Value& member(const json::Value& object, std::string_view key) {
  const json::Value* found = object.find(key);
  if (found == nullptr) throw std::runtime_error("input.json has no " + std::string(key));
  return *found;
}

// Turns a failed read into an exception carrying the reader's own message. The fatal ASSERT macros
// of gtest return without a value, so they cannot be used in a function that has a record to
// return.
template <class R>
R record(const json::Value& value) {
  auto read = c::from_value<R>(value);
  if (!read) throw std::runtime_error(read.error());
  return *read;
}

Input fixture_input() {
  const auto text = read_file(kFixtures + "/input.json");
  if (!text) throw std::runtime_error("cannot read " + kFixtures + "/input.json");
  const auto parsed = json::parse(*text);
  if (!parsed) throw std::runtime_error(parsed.error());
  // This refers into parsed, and the calls to member below do the same, so parsed has to stay
  // alive until every record has been read out of it.
  const json::Value& snapshot = member(*parsed, "snapshot");
  Input input;
  input.snapshot.settings = record<c::Settings>(member(snapshot, "settings"));
  // The file record holds one of several forms. std::get throws if the fixture's dailyLog was read
  // as any form but the plain log, so a fixture in another form stops the test here.
  input.snapshot.daily_log =
      std::get<c::DailyLog>(record<c::DailyLogFile>(member(snapshot, "dailyLog")).form);
  input.snapshot.focus = record<c::FocusData>(member(snapshot, "focus"));
  input.snapshot.sleep = record<c::SleepData>(member(snapshot, "sleep"));
  input.today = *time::parse_date(member(*parsed, "today").as_string());
  input.instant = static_cast<std::int64_t>(member(*parsed, "instant").as_unsigned());
  return input;
}

std::string golden(std::string_view name) {
  auto bytes = read_file(kFixtures + "/" + std::string(name));
  if (!bytes) throw std::runtime_error("missing golden file " + std::string(name));
  return *bytes;
}

// Listed in byte order for comparison with what names() answers for a folder. The export writes
// the files in another order, focus-sessions.csv first, which decides which files already exist
// when a later one fails.
const std::vector<std::string> kCsvNames = {"focus-days.csv", "focus-sessions.csv", "habits.csv",
                                            "sleep.csv"};

// An empty history: the default settings with a three-task list from 2026-03-08.
c::Snapshot empty_history() {
  // The empty end date leaves the list open, so its days run through the today given to the
  // export. With kToday that is three days of three tasks, nine rows in habits.csv. The focus
  // sessions stay absent, which is not the same as a map with nothing in it.
  c::Snapshot snapshot;
  snapshot.settings.habits.start_date = "2026-03-08";
  snapshot.settings.habits.end_date = "";
  snapshot.settings.habits.tasks = {"A", "B", "C"};
  return snapshot;
}

constexpr time::Date kToday{2026, 3, 10};
// The expected exportedAt has whole seconds only, so the odd 123 milliseconds have to be dropped
// on the way to the document.
constexpr std::int64_t kInstant = 1'773'144'000'123;  // 2026-03-10T12:00:00.123Z
const std::string kFolderName = "Orvane export 2026-03-10";

// Every kind of text and number the writers treat apart: texts to escape (quotes,
// backslashes, controls) and not (DEL, non-ASCII), texts longer than the blocks copied whole,
// the extreme numbers, empty maps and arrays, a running timer and a sleep plan.
c::Snapshot rich_history() {
  constexpr auto kMax32 = std::numeric_limits<std::uint32_t>::max();
  constexpr auto kMin64 = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax64 = std::numeric_limits<std::int64_t>::max();
  const std::string long_text =
      "Practise the piano \u203a sight reading, scales and \"\u00e9tudes\" \\ once more";
  c::Snapshot snapshot = empty_history();
  snapshot.settings.habits.tasks = {"A", "say \"hi\"", long_text};
  snapshot.settings.sleep.awake_hours = 15.75;
  // The string of control characters needs its explicit length of 3: made from the literal alone
  // it would end at the leading NUL and be empty. The logged day without tasks and the empty task
  // name at the end of the first day are kept apart from a day that is not logged at all.
  snapshot.daily_log = {
      {"2026-03-08",
       {"A", "tab\there", "bell\x07", "unit\x1f", "del\x7f", "caf\u00e9 \U0001F600", long_text,
        ""}},
      {"2026-03-09", {}},
      {"2026-03-10\n", {"back\\slash", "quote\"", std::string("\x00\x01\x02", 3)}},
  };
  // Sessions is an optional map, and assigning one makes it present. The keys include one that is
  // no number and one that is negative, and the ends reach both limits of a signed 64-bit number,
  // so the document must spell each without overflow.
  snapshot.focus.sessions = c::TextMap<c::FocusSession>{
      {"1773098500000",
       {.type = "focus", .minutes = 25, .credited_minutes = 25, .end = 1'773'100'000'000,
        .date = "2026-03-09", .task = std::nullopt}},
      {"k\"ey\\",
       {.type = "br\"eak", .minutes = kMax32, .credited_minutes = 0, .end = kMin64,
        .date = "0000-01-01", .task = long_text}},
      {"-1",
       {.type = "focus", .minutes = 1, .credited_minutes = 1, .end = kMax64,
        .date = "1969-12-31", .task = "\u00e9\n"}},
  };
  snapshot.focus.days = {{"2026-03-09", {1, 25}}, {"x\ty", {kMax32, kMax32}}};
  // Makes the baseline present with its default contents, which the document must show differently
  // from an absent one.
  snapshot.focus.baseline.emplace();
  snapshot.focus.state =
      c::TimerState{.type = "focus", .minutes = 50, .start = -5, .end = kMax64, .task = "t\u00e9"};
  snapshot.sleep.wakes = {{"2026-03-08", 0}, {"2026-03-09", kMax32}};
  snapshot.sleep.beds = {{"key \"q\"", 1439}};
  snapshot.sleep.plan = c::SleepPlan{.start = "2026-03-01", .wake = 420, .bed = 1380};
  return snapshot;
}

// Eight years through kToday: long enough that the large maps are cut into ranges, which are
// built side by side. Most days are logged, with the tasks done and a key that is no task;
// sessions a day apart are keyed by their starts; `habits` gets the rows habits.csv holds.
c::Snapshot long_history(std::string* habits = nullptr) {
  const std::vector<std::string> tasks = {"Walk", "Read, slowly", "Write"};
  c::Snapshot snapshot;
  snapshot.settings.habits.start_date = "2018-03-10";
  snapshot.settings.habits.end_date = "";
  snapshot.settings.habits.tasks = tasks;
  std::string rows = "date,task,done\r\n";
  int n = 0;
  for (time::Date day{2018, 3, 10}; day <= kToday; day = time::add_days(day, 1), ++n) {
    const std::string date = time::format_date(day);
    std::vector<std::string> done;
    // Every fifth day, starting with the first, has no log entry and no wake time, so all its
    // tasks get false rows. On the others the index picks the tasks: day 6 has Walk and Read done,
    // day 7 only the stretch that is no task.
    if (n % 5 != 0) {
      if (n % 2 == 0) done.push_back("Walk");
      if (n % 3 == 0) done.push_back("Read, slowly");
      done.push_back("Stretch \u203a Hips");
      snapshot.daily_log.try_emplace(date, done);
      snapshot.sleep.wakes.try_emplace(date, static_cast<std::uint32_t>(360 + n % 120));
    }
    for (const std::string& task : tasks) {
      const bool is_done = std::ranges::find(done, task) != done.end();
      rows += date + "," + csv_field(task) + (is_done ? ",true\r\n" : ",false\r\n");
    }
    // A done name that is not in the task list gets a row after the day's tasks, and only ever as
    // true. Each logged day has this name, so done is empty exactly on the days that were skipped
    // above.
    if (!done.empty()) rows += date + ",Stretch \u203a Hips,true\r\n";
  }
  if (habits != nullptr) *habits = rows;
  auto& sessions = snapshot.focus.sessions.emplace();
  // The starts are 86,000,000 ms apart, 400 seconds short of a day. All of them have 13 digits, so
  // the byte order of the keys is also the order of the starts. Every fourth session is a break
  // with no credited minutes, and every third has a task whose comma forces quotes.
  for (std::int64_t i = 0; i < 3000; ++i) {
    const std::int64_t start = 1'520'640'000'000 + i * 86'000'000;
    const std::int64_t end = start + 25 * 60'000;
    sessions.try_emplace(std::to_string(start),
                         c::FocusSession{.type = i % 4 == 0 ? "break" : "focus",
                                         .minutes = 25,
                                         .credited_minutes = i % 4 == 0 ? 0u : 25u,
                                         .end = end,
                                         .date = time::format_date(time::civil_from_days(
                                             time::floor_div(end, time::kDayMs))),
                                         .task = i % 3 == 0 ? std::optional<std::string>(
                                                                  "Read,slowly")
                                                            : std::nullopt});
  }
  return snapshot;
}

// focus-sessions.csv as its rules make it from a ledger whose keys are in order of start.
std::string session_rows_in_key_order(const c::TextMap<c::FocusSession>& sessions) {
  // The rows follow the map's key order without any sorting, so the result is a valid expectation
  // only for ledgers whose keys sort by bytes as their starts do. It uses the exporter's own
  // csv_row, utc_time and session_start, whose results are checked against literal values in tests
  // of their own.
  std::string rows = "date,type,planned_minutes,credited_minutes,start_utc,end_utc,task\r\n";
  for (const auto& [key, session] : sessions) {
    rows += csv_row({session.date, session.type, std::to_string(session.minutes),
                     std::to_string(session.credited_minutes), utc_time(session_start(key)),
                     utc_time(session.end), session.task.value_or("")});
  }
  return rows;
}

using Environment = std::map<std::string, std::string>;
// The closure holds its own copy of the map, so a lookup made from a temporary or from a
// function's local environment stays usable. A name that is not in the map answers nullopt, which
// is different from one set to an empty string.
EnvLookup lookup(const Environment& values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// A failed ASSERT in a helper leaves only the helper. The calling test records the failure but
// carries on, so errors reported after this one may just follow from it.
void make_dir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
void make_link(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// ---- The golden files ----

TEST(HistoryExport, CsvFilesEqualTheGoldenFiles) {
  const Input input = fixture_input();
  TempDir base;
  FakeEnv fake;
  auto folder =
      export_to(fake.fs(), base.path(), input.snapshot, Format::csv, input.today, input.instant);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, base / "Orvane export 2026-03-10");
  EXPECT_EQ(names(base.path()), std::vector<std::string>{"Orvane export 2026-03-10"});
  EXPECT_EQ(names(*folder), kCsvNames);
  for (const std::string& name : kCsvNames) {
    EXPECT_EQ(read_file(*folder + "/" + name), golden(name)) << name;
  }
  // Written in the order the page lists them.
  std::vector<std::string> opened;
  // Taking off the folder's path and the slash after it leaves the bare file name. This expects
  // every traced open to lie inside the export folder; an open elsewhere would show up as a wrong
  // name or make substr throw.
  for (const Record& call : fake.trace()) {
    if (call.call == Call::open) opened.push_back(call.path.substr(folder->size() + 1));
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"focus-sessions.csv", "focus-days.csv", "habits.csv",
                                              "sleep.csv"}));
}

TEST(HistoryExport, JsonDocumentEqualsTheGoldenFile) {
  const Input input = fixture_input();
  TempDir base;
  FakeEnv fake;
  auto folder =
      export_to(fake.fs(), base.path(), input.snapshot, Format::json, input.today, input.instant);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(names(*folder), std::vector<std::string>{"orvane-export.json"});
  const std::string text = *read_file(*folder + "/orvane-export.json");
  EXPECT_EQ(text, golden("orvane-export.json"));
  // The keys of the table in byte order, exportVersion before exportedAt, one final line feed.
  EXPECT_TRUE(text.starts_with("{\n  \"app\": \"Orvane\",\n  \"dailyLog\": {")) << text;
  // Byte order puts the capital V (0x56) before the small e (0x65). A sort that ignored case would
  // place exportedAt first and break the match with the golden file.
  EXPECT_LT(text.find("\"exportVersion\": 1"),
            text.find("\"exportedAt\": \"2026-03-10T12:00:00Z\""));
  EXPECT_TRUE(text.ends_with("}\n") && !text.ends_with("\n\n"));
}

// The streamed document is the indented text of the document's value, so a member added to
// any record reaches the export, and the streamed text escapes and spells numbers as the
// generic writer does.
TEST(HistoryExport, TheDocumentIsTheIndentedTextOfItsValue) {
  // Sessions and baseline are present here but empty, while empty_history leaves them absent. The
  // writer has to keep the two apart, and also write a logged day whose list is empty.
  c::Snapshot empty_maps = empty_history();
  empty_maps.focus.sessions.emplace();
  empty_maps.focus.baseline.emplace();
  empty_maps.daily_log = {{"2026-03-09", {}}};
  for (const c::Snapshot& snapshot :
       {fixture_input().snapshot, empty_history(), empty_maps, rich_history(), long_history()}) {
    // The top-level members are listed by hand in the order the document has them, so a new one
    // has to be added here too. What lies inside each comes from to_value, so a member added to a
    // record is expected without a change to this test.
    json::Object members;
    members.emplace_back("app", "Orvane");
    members.emplace_back("dailyLog", c::to_value<c::DailyLog>(snapshot.daily_log));
    members.emplace_back("exportVersion", 1);
    members.emplace_back("exportedAt", "2026-03-10T12:00:00Z");
    members.emplace_back("focus", c::to_value(snapshot.focus));
    members.emplace_back("settings", c::to_value(snapshot.settings));
    members.emplace_back("sleep", c::to_value(snapshot.sleep));
    EXPECT_EQ(json_document(snapshot, kInstant),
              json::write_indented(json::Value(std::move(members))) + "\n");
  }
}

// ---- The builders' rules ----

// A long history is built in ranges side by side; its files still hold every row once, in
// order, and the export writes what the builders give.
TEST(HistoryExport, ALongHistoryIsWrittenWholeAndInOrder) {
  std::string habits;
  c::Snapshot snapshot = long_history(&habits);
  // The expectations come from simple loops that run through the history once from start to end.
  // Rows lost, repeated or swapped where two ranges meet would make the builders' text differ from
  // them.
  const std::string sessions = session_rows_in_key_order(*snapshot.focus.sessions);
  EXPECT_EQ(csv_habits(snapshot.settings, snapshot.daily_log, kToday), habits);
  EXPECT_EQ(csv_focus_sessions(snapshot.focus), sessions);

  TempDir base;
  FakeEnv fake;
  auto csv = export_to(fake.fs(), base.path(), snapshot, Format::csv, kToday, kInstant);
  ASSERT_TRUE(csv) << csv.error();
  EXPECT_EQ(read_file(*csv + "/habits.csv"), habits);
  EXPECT_EQ(read_file(*csv + "/focus-sessions.csv"), sessions);
  EXPECT_EQ(read_file(*csv + "/sleep.csv"), csv_sleep(snapshot.sleep));
  // This second export of the same day finds the plain folder name taken by the CSV files, so the
  // path has to be read from its answer and cannot be assumed.
  auto json = export_to(fake.fs(), base.path(), snapshot, Format::json, kToday, kInstant);
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(read_file(*json + "/orvane-export.json"), json_document(snapshot, kInstant));

  // A key whose start comes before those of the keys ahead of it by their bytes has the rows
  // sorted: one of fewer digits sorts last, one that is no number sorts among the others.
  for (const std::string key : {"999", "1600000000000x"}) {
    c::Snapshot unsorted = snapshot;
    // The start is 999 for the first key and 0 for the second, which is no number, and both lie
    // before every other start. Either way the expected row is
    // 1970-01-01,focus,5,5,1970-01-01T00:00:00Z,1970-01-01T00:05:00Z, with an empty task after the
    // last comma.
    const std::int64_t start = session_start(key);
    unsorted.focus.sessions->try_emplace(
        key, c::FocusSession{.type = "focus", .minutes = 5, .credited_minutes = 5,
                             .end = start + 300'000, .date = "1970-01-01",
                             .task = std::nullopt});
    const std::string first_row = csv_row({"1970-01-01", "focus", "5", "5", utc_time(start),
                                           utc_time(start + 300'000), ""});
    // The offset just past the header's line feed, where the first data row begins. The new row
    // must land exactly there, though by its bytes 999 sorts after all the keys that start with 1,
    // and the other key sorts in their midst.
    const std::size_t header = sessions.find('\n') + 1;
    EXPECT_EQ(csv_focus_sessions(unsorted.focus),
              sessions.substr(0, header) + first_row + sessions.substr(header))
        << key;
  }
}

TEST(HistoryExport, UtcTimesDropMillisecondsTowardsTheEarlierSecondWithinYearsZeroTo9999) {
  // The first instant that has a text and, in kEnd, the first one after the range that has none.
  // Outside the range the time is empty, so the row keeps its columns with a blank field. Before
  // 1970 the division must round down: -1 belongs to 23:59:59 of the day before, where cutting
  // towards zero would give midnight.
  constexpr std::int64_t kFirst = -62'167'219'200'000;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t kEnd = 253'402'300'800'000;    // 10000-01-01T00:00:00Z
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {999, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-1000, "1969-12-31T23:59:59Z"},
      {-1001, "1969-12-31T23:59:58Z"},
      {951'782'400'000, "2000-02-29T00:00:00Z"},
      {kFirst, "0000-01-01T00:00:00Z"},
      {kFirst - 1, ""},
      {kEnd - 1, "9999-12-31T23:59:59Z"},
      {kEnd, ""},
      {std::numeric_limits<std::int64_t>::min(), ""},
      {std::numeric_limits<std::int64_t>::max(), ""},
  };
  for (const auto& [instant, text] : cases) EXPECT_EQ(utc_time(instant), text) << instant;
}

TEST(HistoryExport, SessionKeysReadAsSigned64BitDecimalsOrZero) {
  // The whole key has to be a number: a leading space, an exponent or a hex prefix makes it 0,
  // where a lenient parser would take a part of it. One step beyond either 64-bit limit also gives
  // 0 and is not held at the limit. A single plus sign is accepted.
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {"1772359200000", 1'772'359'200'000},
      {"+10", 10},
      {"-1", -1},
      {"-0", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"", 0},
      {"+", 0},
      {" 1", 0},
      {"1e3", 0},
      {"0x10", 0},
      {"--1", 0},
  };
  for (const auto& [key, start] : cases) EXPECT_EQ(session_start(key), start) << key;
}

TEST(HistoryExport, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  // A comma, a quote, a line feed or a carriage return puts the field in quotes, and quotes inside
  // it are doubled. Spaces and characters outside ASCII do not.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {"Walk \u203a Shoes", "Walk \u203a Shoes"},
  };
  for (const auto& [field, written] : cases) EXPECT_EQ(csv_field(field), written) << field;
  // The empty last field still gets its comma, so every row has as many columns as the header.
  EXPECT_EQ(csv_row({"2026-03-10", "a,b", ""}), "2026-03-10,\"a,b\",\r\n");
  EXPECT_EQ(csv_row({}), "\r\n");
}

TEST(HistoryExport, AnEmptyHistoryStillListsEveryTaskOfEveryDayThroughToday) {
  const c::Snapshot snapshot = empty_history();
  EXPECT_EQ(csv_focus_sessions(snapshot.focus),
            "date,type,planned_minutes,credited_minutes,start_utc,end_utc,task\r\n");
  EXPECT_EQ(csv_focus_days(snapshot.focus), "date,blocks,minutes\r\n");
  EXPECT_EQ(csv_sleep(snapshot.sleep), "date,wake,bed\r\n");
  EXPECT_EQ(csv_habits(snapshot.settings, snapshot.daily_log, kToday),
            "date,task,done\r\n"
            "2026-03-08,A,false\r\n2026-03-08,B,false\r\n2026-03-08,C,false\r\n"
            "2026-03-09,A,false\r\n2026-03-09,B,false\r\n2026-03-09,C,false\r\n"
            "2026-03-10,A,false\r\n2026-03-10,B,false\r\n2026-03-10,C,false\r\n");
  const auto document = json_document(snapshot, kInstant);
  ASSERT_TRUE(document) << document.error();
  // An empty map stays on one line as a pair of braces instead of being opened and closed on two
  // lines.
  EXPECT_NE(document->find("  \"dailyLog\": {},\n"), std::string::npos) << *document;
}

TEST(HistoryExport, HabitDaysEndAtTodayOrTheEarlierEndAndLaterLogsKeepOnlyDoneTasks) {
  struct Case {
    std::string start_date, end_date, expected;
  };
  const Case cases[] = {
      // An end in the future: nothing after today unless logged.
      {"2026-03-09", "2026-03-20",
       "2026-03-09,A,false\r\n2026-03-09,B,true\r\n"
       "2026-03-10,A,false\r\n2026-03-10,B,false\r\n"
       "2026-03-15,B,true\r\n"},
      // An end before today: later logged dates list only what was done.
      {"2026-03-08", "2026-03-08",
       "2026-03-08,A,false\r\n2026-03-08,B,false\r\n"
       "2026-03-09,B,true\r\n"
       "2026-03-15,B,true\r\n"},
      // A start that does not read: no day is in range.
      {"someday", "",
       "2026-03-09,B,true\r\n"
       "2026-03-15,B,true\r\n"},
      // A start after the last day lists no days of its own.
      {"2026-03-11", "",
       "2026-03-09,B,true\r\n"
       "2026-03-15,B,true\r\n"},
  };
  // The same log serves each case: B done on the 9th and again on the 15th, five days after
  // kToday. In the first case the 9th is in range, so A gets a false row beside B's true one. In
  // the others it lies outside the listed days and only B's row is left. An end in the future does
  // not stretch the list past today.
  for (const Case& test : cases) {
    c::Settings settings;
    settings.habits.start_date = test.start_date;
    settings.habits.end_date = test.end_date;
    settings.habits.tasks = {"A", "B"};
    const c::DailyLog log{{"2026-03-09", {"B"}}, {"2026-03-15", {"B"}}};
    EXPECT_EQ(csv_habits(settings, log, kToday), "date,task,done\r\n" + test.expected)
        << test.start_date << " to " << test.end_date;
  }
}

// Task names are told apart by every byte: ones that differ only inside a long name, only in
// length or only in a short tail.
TEST(HistoryExport, TaskNamesAreToldApartByEveryByte) {
  const std::string long_name(40, 'x');
  std::string middle = long_name;
  // This name has the length of long_name, its first 20 bytes and its last 19. A comparison by
  // length and ends alone would take them for the same task and mark long_name as done too.
  middle[20] = 'y';
  const std::string name_30(30, 'z');
  std::string middle_30 = name_30;
  middle_30[18] = 'y';
  const std::string name_70(70, 'v');
  c::Settings settings;
  settings.habits.start_date = "2026-03-10";
  settings.habits.tasks = {long_name, middle, name_30, middle_30, name_70, "Swim", "Swim ",
                           "abc", "abd", ""};
  // The log holds one name of each close pair, so its partner must come out false. The last two, a
  // task name with a space added and one with an x added, match no task and get true rows after
  // all the tasks. The empty task name is listed as well, with nothing between its commas.
  const c::DailyLog log{
      {"2026-03-10", {middle, middle_30, name_70, "Swim ", "abd", "abd ", long_name + "x"}}};
  EXPECT_EQ(csv_habits(settings, log, kToday),
            "date,task,done\r\n"
            "2026-03-10," + long_name + ",false\r\n"
            "2026-03-10," + middle + ",true\r\n"
            "2026-03-10," + name_30 + ",false\r\n"
            "2026-03-10," + middle_30 + ",true\r\n"
            "2026-03-10," + name_70 + ",true\r\n"
            "2026-03-10,Swim,false\r\n"
            "2026-03-10,Swim ,true\r\n"
            "2026-03-10,abc,false\r\n"
            "2026-03-10,abd,true\r\n"
            "2026-03-10,,false\r\n"
            "2026-03-10,abd ,true\r\n"
            "2026-03-10," + long_name + "x,true\r\n");
}

TEST(HistoryExport, ANumberTheDocumentCannotHoldFailsTheExportBeforeAnythingIsMade) {
  c::Snapshot snapshot = empty_history();
  // JSON has no spelling for infinity, so the builder answers an error instead of a document that
  // nobody could parse. The export passes the failure on, and the base folder is still empty
  // afterwards.
  snapshot.settings.sleep.awake_hours = std::numeric_limits<double>::infinity();
  EXPECT_EQ(json_document(snapshot, kInstant).error(),
            "Could not format the export: a number is infinite or not a number");
  TempDir base;
  FakeEnv fake;
  auto folder = export_to(fake.fs(), base.path(), snapshot, Format::json, kToday, kInstant);
  EXPECT_FALSE(folder);
  EXPECT_TRUE(names(base.path()).empty());
  // The CSV set does not hold the number and is written.
  EXPECT_TRUE(export_to(fake.fs(), base.path(), snapshot, Format::csv, kToday, kInstant));
}

// ---- The download folder ----

TEST(HistoryExport, UserDirsLinesNameTheDownloadFolderTheLastValidOneWinning) {
  const std::string home = "/home/ana";
  // A value counts only if it is in quotes and starts with a slash or with $HOME/. A backslash
  // takes the next character as it is, so an escaped dollar sign is no longer the variable and the
  // rest is a relative path. Trailing slashes go, except for the root itself. A bad line leaves an
  // earlier good one in force.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ana/Downloads"},
      {"  \tXDG_DOWNLOAD_DIR \t= \t\"$HOME/Téléchargements\"", "/home/ana/Téléchargements"},
      {"XDG_DOWNLOAD_DIR=\"/srv/dl/\"\n", "/srv/dl"},
      {"XDG_DOWNLOAD_DIR=\"/\"", "/"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"", "/home/ana"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\\\"b\\\\c\"", "/home/ana/a\"b\\c"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/x\" # the rest is ignored \"", "/home/ana/x"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/x\"\nXDG_DOWNLOAD_DIR=\"/y\"\n", "/y"},
      // Lines that do not count, alone or after a valid one.
      {"XDG_DOWNLOAD_DIR=\"$HOME/x\"\nXDG_DOWNLOAD_DIR=\"/unclosed\n", "/home/ana/x"},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/Downloads", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"\\$HOME/x\"", std::nullopt},
      {"# XDG_DOWNLOAD_DIR=\"/commented\"", std::nullopt},
      {"XDG_DOWNLOAD_DIRS=\"/other\"", std::nullopt},
      {"export XDG_DOWNLOAD_DIR=\"/exported\"", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, folder] : cases) EXPECT_EQ(download_setting(text, home), folder) << text;
  // With the root as home, joining must not double the slash: the answer is /dl and not //dl.
  EXPECT_EQ(download_setting("XDG_DOWNLOAD_DIR=\"$HOME/dl\"", "/"), "/dl");
}

TEST(HistoryExport, TheBaseIsTheDownloadFolderWhenItIsADirectoryElseHome) {
  TempDir root;
  const std::string home = root / "home";
  const std::string config = root / "config";
  make_dir(home);
  make_dir(config);
  FakeEnv fake;
  // Each call works out the base anew from the folders and files as they are at that moment, so
  // the steps below build on one another and their order matters.
  const auto base = [&](const Environment& env) {
    return export_base(fake.fs(), lookup(env), home);
  };
  const Environment xdg{{"XDG_CONFIG_HOME", config}};

  // No user-dirs file: home/Downloads, once it exists.
  EXPECT_EQ(base({}), home);
  make_dir(home + "/Downloads");
  EXPECT_EQ(base({}), home + "/Downloads");

  // The file in XDG_CONFIG_HOME, or home/.config when that is not absolute.
  make_dir(home + "/Fetched");
  write_file(config + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  EXPECT_EQ(base(xdg), home + "/Fetched");
  // A relative XDG_CONFIG_HOME is passed over in favour of home/.config. That folder is not there
  // yet, so no setting is found and home/Downloads is used. The same call gives Fetched once the
  // file exists there.
  EXPECT_EQ(base({{"XDG_CONFIG_HOME", "config"}}), home + "/Downloads");
  make_dir(home + "/.config");
  write_file(home + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  EXPECT_EQ(base({{"XDG_CONFIG_HOME", "config"}}), home + "/Fetched");

  // A folder named that does not exist, or is no directory: home.
  write_file(config + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Missing\"\n");
  // Falls back to home itself, although home/Downloads exists by now. Downloads is tried only when
  // no setting is found, not when the folder that was set is missing.
  EXPECT_EQ(base(xdg), home);
  write_file(home + "/file", "");
  write_file(config + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/file\"\n");
  EXPECT_EQ(base(xdg), home);

  // Links are followed, both to the folder and to the file.
  make_link(home + "/Fetched", root / "elsewhere");
  write_file(root / "real-dirs", "XDG_DOWNLOAD_DIR=\"" + (root / "elsewhere") + "\"\n");
  ::unlink((config + "/user-dirs.dirs").c_str());
  // symlink fails when its path is already taken, which is why the regular file had to be unlinked
  // first.
  make_link(root / "real-dirs", config + "/user-dirs.dirs");
  // The answer is the path of the link as the setting names it, not the folder it leads to.
  EXPECT_EQ(base(xdg), root / "elsewhere");
}

TEST(HistoryExport, AUserDirsFileThatIsNoSmallRegularFileIsIgnoredWhole) {
  TempDir root;
  const std::string home = root.path();
  make_dir(home + "/.config");
  make_dir(home + "/Downloads");
  make_dir(home + "/Fetched");
  const std::string file = home + "/.config/user-dirs.dirs";
  FakeEnv fake;
  const auto base = [&] { return export_base(fake.fs(), lookup({}), home); };
  const std::string line = "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";

  // At the limit it is read; one byte over, it is not.
  write_file(file, line + std::string(kMaxUserDirsBytes - line.size(), '#'));
  EXPECT_EQ(base(), home + "/Fetched");
  write_file(file, line + std::string(kMaxUserDirsBytes - line.size() + 1, '#'));
  EXPECT_EQ(base(), home + "/Downloads");

  // A FIFO nobody writes to neither blocks nor counts; nor does a folder.
  ::unlink(file.c_str());
  // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
  // here, so a plain blocking open would hang the test.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(base(), home + "/Downloads");
  ::unlink(file.c_str());
  make_dir(file);
  EXPECT_EQ(base(), home + "/Downloads");
  // Files that were opened and then refused must have been closed again, as must the ones that
  // were read.
  EXPECT_EQ(fake.open_descriptors(), 0);
}

// ---- The folder and its files ----

TEST(HistoryExport, FoldersAreNumberedFromTwoTo999ThenRefused) {
  TempDir base;
  FakeEnv fake;
  const c::Snapshot snapshot = empty_history();
  // Every call is another export on the same day into the same base, so each one has to take the
  // lowest name that is still free.
  const auto exported = [&] {
    return export_to(fake.fs(), base.path(), snapshot, Format::json, kToday, kInstant);
  };
  EXPECT_EQ(exported(), base / kFolderName);
  EXPECT_EQ(exported(), base / (kFolderName + " (2)"));
  // Any entry holds a name, not only a folder.
  write_file(base / (kFolderName + " (3)"), "");
  EXPECT_EQ(exported(), base / (kFolderName + " (4)"));

  // Making the folders directly fills every number up to 998, so the next export gets 999, the
  // last one allowed.
  for (int n = 5; n <= 998; ++n) make_dir(base / (kFolderName + " (" + std::to_string(n) + ")"));
  EXPECT_EQ(exported(), base / (kFolderName + " (999)"));
  // Taken before the refused export, so that the comparison afterwards shows it left nothing
  // behind.
  const auto before = names(base.path());
  EXPECT_EQ(exported().error(),
            "Too many earlier exports with today\u2019s date. Move some out of Downloads and try "
            "again.");
  EXPECT_EQ(names(base.path()), before);
}

TEST(HistoryExport, RacingExportsEachGetAFolderOfTheirOwn) {
  TempDir base;
  FakeEnv fake;
  const c::Snapshot snapshot = empty_history();
  constexpr int kRacers = 8;
  // Sized before the threads start, so each racer writes only its own element and the vector is
  // not reallocated under them. The answers are read only after every thread has been joined.
  std::vector<std::expected<std::string, std::string>> answers(kRacers);
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i) {
    // The index is captured by value because the loop goes on changing its own while the thread
    // runs.
    racers.emplace_back([&, i] {
      answers[i] = export_to(fake.fs(), base.path(), snapshot, Format::csv, kToday, kInstant);
    });
  }
  for (auto& racer : racers) racer.join();

  // Which racer gets which number is left open, so both sides are sorted before they are compared.
  // What must hold is that eight exports take exactly the plain name and the numbers 2 to 8, with
  // no gaps and no name used twice.
  std::vector<std::string> expected = {kFolderName};
  for (int n = 2; n <= kRacers; ++n)
    expected.push_back(kFolderName + " (" + std::to_string(n) + ")");
  std::ranges::sort(expected);
  std::vector<std::string> answered;
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer) << answer.error();
    answered.push_back(answer->substr(base.path().size() + 1));
    EXPECT_EQ(names(*answer), kCsvNames);
    EXPECT_EQ(read_file(*answer + "/habits.csv"),
              csv_habits(snapshot.settings, snapshot.daily_log, kToday));
  }
  std::ranges::sort(answered);
  EXPECT_EQ(answered, expected);
  EXPECT_EQ(names(base.path()), expected);
}

TEST(HistoryExport, FolderAndFilesTakeTheirModesLessTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    TempDir base;
    FakeEnv fake;
    testing::Umask umask(mask);
    auto folder = export_to(fake.fs(), base.path(), empty_history(), Format::csv, kToday, kInstant);
    ASSERT_TRUE(folder) << folder.error();
    // The folder is asked for with 0777 and the files with 0666, and the umask takes its bits
    // away: 022 leaves 0755 and 0644, 077 leaves 0700 and 0600. Masking with 07777 drops the file
    // type from st_mode.
    EXPECT_EQ(testing::status_of(*folder).st_mode & 07777, 0777 & ~mask) << mask;
    EXPECT_EQ(testing::status_of(*folder + "/sleep.csv").st_mode & 07777, 0666 & ~mask) << mask;
  }
}

TEST(HistoryExport, ShortAndInterruptedWritesStillWriteEveryByte) {
  const Input input = fixture_input();
  TempDir base;
  FakeEnv fake;
  // A short write takes fewer bytes than it was given, and an interrupted one takes none. The
  // writer has to go on from the first byte not yet written: starting over would repeat bytes and
  // stopping would lose the rest, and either would differ from the golden files.
  fake.shorten(Call::write, 7);
  fake.interrupt(Call::write, 2);
  fake.interrupt(Call::write, 9);
  auto folder =
      export_to(fake.fs(), base.path(), input.snapshot, Format::csv, input.today, input.instant);
  ASSERT_TRUE(folder) << folder.error();
  for (const std::string& name : kCsvNames) {
    EXPECT_EQ(read_file(*folder + "/" + name), golden(name)) << name;
  }
}

TEST(HistoryExport, AFileBeyondTheFileSizeLimitFailsAndLeavesNothingOfItsOwn) {
  TempDir base;
  // A file size limit holds for a whole process, so the export runs in a child and its outcome
  // comes back as text. The header line of focus-sessions.csv alone is 67 bytes, more than the
  // limit of 64, so the first file already fails.
  const std::string answer = support::text_from_child_with_file_limit(64, [&] {
    // The real file system is used because the error has to come from the kernel.
    platform::PosixFileSystem fs;
    auto folder =
        export_to(fs, base.path(), fixture_input().snapshot, Format::csv, kToday, kInstant);
    return folder ? "exported to " + *folder : folder.error();
  });
  EXPECT_EQ(answer,
            "Could not write " + (base / kFolderName) + "/focus-sessions.csv: File too large");
  EXPECT_TRUE(names(base.path()).empty());
}

TEST(HistoryExport, AFailedWriteRemovesOnlyWhatTheExportMade) {
  TempDir base;
  const std::string folder = base / kFolderName;
  const c::Snapshot snapshot = empty_history();

  {  // A failed close of the third file: all three files and the folder go.
    FakeEnv fake;
    // An error in writing may be reported only when the file is closed, so a failed close counts
    // as a failed write. By then focus-sessions.csv and focus-days.csv are complete, and they have
    // to go as well.
    fake.fail(Match{.call = Call::close, .path = folder + "/habits.csv"}, EIO);
    EXPECT_EQ(export_to(fake.fs(), base.path(), snapshot, Format::csv, kToday, kInstant).error(),
              "Could not write " + folder + "/habits.csv: Input/output error");
    EXPECT_TRUE(names(base.path()).empty());
    EXPECT_EQ(fake.open_descriptors(), 0);
  }
  {  // Another program's file in the folder stays, and so does the folder holding it.
    FakeEnv fake;
    // The hook runs just before the second file is opened, when the export has already made its
    // folder, so the other program's file arrives in the middle of the export.
    fake.before(Match{.call = Call::open, .path = folder + "/focus-days.csv"},
                [&](const Record&) { write_file(folder + "/theirs.txt", "keep"); });
    // sleep.csv is the last file, so three finished ones have to be removed too. The folder stays
    // because it is not empty: rmdir refuses a folder that still has an entry.
    fake.fail(Match{.call = Call::write, .path = folder + "/sleep.csv"}, ENOSPC);
    EXPECT_EQ(export_to(fake.fs(), base.path(), snapshot, Format::csv, kToday, kInstant).error(),
              "Could not write " + folder + "/sleep.csv: No space left on device");
    EXPECT_EQ(names(folder), std::vector<std::string>{"theirs.txt"});
    EXPECT_EQ(read_file(folder + "/theirs.txt"), "keep");
  }
  {  // A file put where the export's would go is neither followed nor replaced nor removed.
    ::unlink((folder + "/theirs.txt").c_str());
    ::rmdir(folder.c_str());
    // The folder left by the block above was removed just before this. Otherwise the export would
    // take the next number and the hook's path would not match.
    FakeEnv fake;
    // The link points to a target that does not exist. An open that followed it would create the
    // target, so the last check of this block, that there is still none, shows the link was not
    // followed.
    fake.before(Match{.call = Call::open, .path = folder + "/habits.csv"},
                [&](const Record&) { make_link(base / "target", folder + "/habits.csv"); });
    EXPECT_EQ(export_to(fake.fs(), base.path(), snapshot, Format::csv, kToday, kInstant).error(),
              "Could not write " + folder + "/habits.csv: File exists");
    // The link remains because the export did not make it, while the two files the export had
    // already written are gone.
    EXPECT_EQ(names(folder), std::vector<std::string>{"habits.csv"});
    EXPECT_FALSE(exists(base / "target"));
  }
}

TEST(HistoryExport, AFolderThatCannotBeCreatedSaysWhy) {
  TempDir base;
  FakeEnv fake;
  // Only a name that is already taken leads on to the next number. Any other failure ends the
  // export at once, which is why the message names the plain folder.
  fake.fail(Call::mkdir, 1, EACCES);
  EXPECT_EQ(
      export_to(fake.fs(), base.path(), empty_history(), Format::csv, kToday, kInstant).error(),
      "Could not create " + (base / kFolderName) + ": Permission denied");
  // This error comes from the real file system: the missing base folder is not created on the way,
  // and nothing is left in the folder above it.
  EXPECT_EQ(
      export_to(fake.fs(), base / "gone", empty_history(), Format::csv, kToday, kInstant).error(),
      "Could not create " + (base / "gone") + "/" + kFolderName + ": No such file or directory");
  EXPECT_TRUE(names(base.path()).empty());
}

// ---- The whole export ----

class HistoryExportRun : public ::testing::Test {
 protected:
  // With the zone fixed to UTC, the local date of kInstant is 2026-03-10 on any machine, so the
  // folder name matches kFolderName.
  HistoryExportRun() : zone("UTC0") {
    make_dir(home);
    make_dir(home + "/Downloads");
    fake.clock().now = kInstant;
  }

  std::expected<std::string, std::string> run_export(const c::Snapshot& snapshot,
                                                     Environment env = {}) {
    // HOME is filled in only when the test gave none, so a test can still pass one that is empty
    // or relative.
    if (!env.contains("HOME")) env["HOME"] = home;
    // The callback stands where the folder would be shown to the user and only notes the path it
    // was given, so the tests can compare it with the answer.
    return run(snapshot, Format::csv, fake.fs(), fake.clock(), lookup(env),
               [&](const std::string& folder) { revealed.push_back(folder); });
  }

  support::ScopedZone zone;
  TempDir root;
  // Members are initialised in the order they are declared, so root has to stand before home,
  // which is built from it. The constructor's body then makes the folders.
  const std::string home = root / "home";
  FakeEnv fake;
  std::vector<std::string> revealed;
};

TEST_F(HistoryExportRun, ADataFileIssueRefusesTheExportButARuntimeProblemDoesNot) {
  c::Snapshot snapshot = empty_history();
  snapshot.issues = {{"runtime:watcher", "Could not watch the folder"}};
  EXPECT_EQ(run_export(snapshot), home + "/Downloads/" + kFolderName);
  EXPECT_EQ(revealed, std::vector<std::string>{home + "/Downloads/" + kFolderName});

  // The runtime issue is still in the list, so it is the added data file issue that turns the same
  // snapshot into a refusal.
  snapshot.issues.push_back({"focus-timer.json", "expected value at line 1 column 1"});
  EXPECT_EQ(run_export(snapshot).error(),
            "Some data files have problems. Resolve them in Orvane before exporting.");
  // Still just the folder of the first export, and below still one reveal: the refusal comes
  // before anything is made or shown.
  EXPECT_EQ(names(home + "/Downloads"), std::vector<std::string>{kFolderName});
  EXPECT_EQ(revealed.size(), 1u);
}

TEST_F(HistoryExportRun, TheHomeFolderMustBeAbsoluteAndIsFollowedToItsRealPath) {
  const c::Snapshot snapshot = empty_history();
  // Absolute means starting with a slash, so a path with a drive letter is as unusable as an empty
  // or a relative one.
  for (const auto& env : {Environment{{"HOME", ""}}, Environment{{"HOME", "home"}},
                          Environment{{"HOME", ""}, {"USERPROFILE", "C:\\Users\\ana"}}}) {
    EXPECT_EQ(run_export(snapshot, env).error(), "Could not find your home folder.");
  }
  EXPECT_TRUE(revealed.empty());

  // USERPROFILE stands in for an unusable HOME; a home reached through a link answers the
  // real path, as the file manager and the page will show it.
  make_link(home, root / "linked-home");
  // The given path ends in a slash and goes through a link. The answer has neither, since home is
  // resolved before Downloads is added to it.
  EXPECT_EQ(run_export(snapshot, {{"HOME", "relative"}, {"USERPROFILE", root / "linked-home/"}}),
            home + "/Downloads/" + kFolderName);
  EXPECT_EQ(revealed, std::vector<std::string>{home + "/Downloads/" + kFolderName});
}

TEST_F(HistoryExportRun, TodayIsTheLocalDateOfTheInstant) {
  // In this notation the sign counts hours west of Greenwich, so -9 means nine hours ahead of UTC.
  // This zone takes the place of the fixture's UTC for the rest of the test.
  support::ScopedZone tokyo("JST-9");
  // Nine hours later is exactly 00:00 on the 11th, the first moment of that local day, while the
  // UTC date is still the 10th.
  fake.clock().now = 1'773'154'800'000;  // 2026-03-10T15:00:00Z, the 11th in Tokyo
  auto folder = run_export(empty_history());
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, home + "/Downloads/Orvane export 2026-03-11");
  // The list's days run through the 11th.
  EXPECT_TRUE(read_file(*folder + "/habits.csv")->ends_with("2026-03-11,C,false\r\n"));
}

TEST_F(HistoryExportRun, APathThatIsNotUtf8IsShownWithReplacementsButUsedAsItIs) {
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text, but a Linux file name may hold any byte
  // except a slash and NUL.
  const std::string raw = home + "/D\xff\xfe";
  make_dir(raw);
  make_dir(root / "config");
  write_file(root / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/D\xff\xfe\"\n");
  auto folder = run_export(empty_history(), {{"XDG_CONFIG_HOME", root / "config"}});
  ASSERT_TRUE(folder) << folder.error();
  // Each of the two bad bytes becomes one replacement character in the answer. The reveal callback
  // gets the original bytes, since the text with replacements names no folder that exists.
  EXPECT_EQ(*folder, home + "/D\uFFFD\uFFFD/" + kFolderName);
  EXPECT_EQ(revealed, std::vector<std::string>{raw + "/" + kFolderName});
  EXPECT_EQ(names(raw + "/" + kFolderName), kCsvNames);
}

}  // namespace
}  // namespace orvane::features::history_export
