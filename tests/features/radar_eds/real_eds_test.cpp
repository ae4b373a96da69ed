// Against the system's calendar services on a private bus; run by run_real_eds.sh, which
// writes the sources and calendar files these cases expect.

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libecal/libecal.h>
#include <libical/icalmemory.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "features/radar/day_start.hpp"
#include "features/radar/eds/eds_store.hpp"
#include "features/radar/eds/probe.hpp"
#include "support/scoped_variable.hpp"
#include "time/local_time.hpp"

// Handed to posix_spawnp so that the bus daemon gets this process's environment; POSIX leaves the
// declaration to the program.
extern char** environ;

namespace orvane::features::radar::eds {
namespace {

using native::Cancel;
using native::Query;
using native::Source;
using Clock = std::chrono::steady_clock;

class RealEds : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so an ordinary test run passes over these
    // cases.
    if (std::getenv("ORVANE_REAL_EDS") == nullptr) GTEST_SKIP() << "runs under run_real_eds.sh";
  }

  // The window is built from the clock at the time of the test: today and the six days after it,
  // with overdue_start seven days back. Edges set by date stay on day starts even when the clocks
  // change within the week.
  static Query week() {
    const auto now = time::local_time(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count());
    Query q;
    q.today_start = radar::start_ms(now->date);
    q.window_end = radar::start_ms(time::add_days(now->date, 7));
    q.overdue_start = radar::start_ms(time::add_days(now->date, -7));
    return q;
  }

  static std::optional<Source> find(const std::vector<Source>& sources, const std::string& uid) {
    const auto it = std::ranges::find(sources, uid, &Source::uid);
    if (it == sources.end()) return std::nullopt;
    return *it;
  }
};

// The two kinds are listed apart: chores, a task list, must be missing from the calendars, and
// work, a calendar, from the task lists.
TEST_F(RealEds, ListsSourcesWithTitlesAndAccounts) {
  const auto store = open_store({});
  const Cancel cancel;
  const auto calendars = store->sources(Kind::event, cancel);
  ASSERT_TRUE(calendars) << calendars.error();
  const auto work = find(*calendars, "work");
  ASSERT_TRUE(work);
  EXPECT_EQ(work->title, "Work");
  EXPECT_EQ(work->account, "On This Computer");
  const auto personal = find(*calendars, "system-calendar");
  ASSERT_TRUE(personal);
  EXPECT_EQ(personal->title, "Personal");
  EXPECT_EQ(personal->account, "On This Computer");
  const auto birthdays = find(*calendars, "birthdays");
  ASSERT_TRUE(birthdays);
  EXPECT_EQ(birthdays->title, "Birthdays & Anniversaries");
  EXPECT_EQ(birthdays->account, "Contacts");
  EXPECT_FALSE(find(*calendars, "chores"));

  const auto lists = store->sources(Kind::reminder, cancel);
  ASSERT_TRUE(lists) << lists.error();
  const auto chores = find(*lists, "chores");
  ASSERT_TRUE(chores);
  EXPECT_EQ(chores->title, "Chores");
  EXPECT_EQ(chores->account, "On This Computer");
  EXPECT_TRUE(find(*lists, "system-task-list"));
  EXPECT_FALSE(find(*lists, "work"));
}

TEST_F(RealEds, ReadsEventsAndOpenTasks) {
  const auto store = open_store({});
  const Cancel cancel;
  const Query q = week();
  const auto events = store->read({"work", "Work", "On This Computer"}, Kind::event, q, cancel);
  ASSERT_TRUE(events) << events.error();
  std::vector<std::string> titles;
  for (const auto& item : *events) {
    titles.push_back(item.title);
    EXPECT_EQ(item.source, "Work");
    EXPECT_TRUE(item.id.starts_with("work/")) << item.id;
    // Searched from the back, since an event's uid may itself contain colons and only the part
    // after the last one is the start.
    EXPECT_EQ(item.id.substr(item.id.rfind(':') + 1), std::to_string(item.date));
  }
  std::ranges::sort(titles);
  EXPECT_EQ(titles, (std::vector<std::string>{"Review", "Standup", "Standup", "Standup"}));

  const auto tasks = store->read({"chores", "Chores", ""}, Kind::reminder, q, cancel);
  ASSERT_TRUE(tasks) << tasks.error();
  ASSERT_EQ(tasks->size(), 1u);
  EXPECT_EQ((*tasks)[0].title, "Pay rent");
  EXPECT_TRUE((*tasks)[0].all_day);
  EXPECT_EQ((*tasks)[0].kind, Kind::reminder);
}

TEST_F(RealEds, ABrokenSourceFailsAlone) {
  const auto store = open_store({});
  const Cancel cancel;
  const Query q = week();
  const auto broken = store->read({"broken", "Broken", ""}, Kind::event, q, cancel);
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().empty());
  // GLib puts the D-Bus error name in front of a remote error's message; the store has to strip
  // it.
  EXPECT_FALSE(broken.error().starts_with("GDBus.Error")) << broken.error();
  const auto garbled = store->read({"garbled", "Garbled", ""}, Kind::event, q, cancel);
  ASSERT_FALSE(garbled);
  EXPECT_NE(garbled.error().find("Cannot parse"), std::string::npos) << garbled.error();
  const auto gone = store->read({"never-there", "X", ""}, Kind::event, q, cancel);
  EXPECT_FALSE(gone);
  // Read last and on the same store, to show that the failures before it leave a working source
  // usable.
  const auto work = store->read({"work", "Work", ""}, Kind::event, q, cancel);
  EXPECT_TRUE(work) << work.error();
}

// libical's scratch strings stay on a ring of each thread's last 2,500 until newer ones push
// them out: a read, failed or not, lets go of them all. A large buffer put on the ring first
// stands for them; the C library maps one that large on its own and counts it until it is freed.
TEST_F(RealEds, AReadLeavesNoScratchOnItsThread) {
  // glibc may raise the size from which it maps blocks on their own, but on 64-bit systems no
  // higher than 32 MiB, so a block of 64 MiB is mapped whatever was freed before.
  constexpr std::size_t kScratch = std::size_t{64} << 20;
  const auto store = open_store({});
  const Cancel cancel;
  const Query q = week();
  ASSERT_TRUE(store->read({"work", "Work", ""}, Kind::event, q, cancel));  // opens the client
  for (const Source& source : {Source{"work", "Work", ""}, Source{"broken", "Broken", ""},
                               Source{"chores", "Chores", ""}}) {
    SCOPED_TRACE(source.uid);
    const std::size_t before = ::mallinfo2().hblkhd;
    // The ring takes ownership, so the test must not free the buffer itself.
    icalmemory_add_tmp_buffer(std::malloc(kScratch));
    ASSERT_GE(::mallinfo2().hblkhd, before + kScratch);
    const Kind kind = source.uid == "chores" ? Kind::reminder : Kind::event;
    (void)store->read(source, kind, q, cancel);
    // The read may leave some mapped memory of its own, hence a bound of 32 MiB above the start
    // rather than none. Were the buffer still held, the count would be at least 64 MiB up.
    EXPECT_LT(::mallinfo2().hblkhd, before + kScratch / 2);
  }
}

// A second client adds an event: the store reports it, but never the events its view found
// when it started.
TEST_F(RealEds, ReportsChangesAfterTheViewIsComplete) {
  // Atomic, so that the count holds whichever thread the store calls back on.
  std::atomic<int> changes = 0;
  const auto store = open_store([&] { ++changes; });
  const Cancel cancel;
  const Query q = week();
  ASSERT_TRUE(store->sources(Kind::event, cancel));
  ASSERT_TRUE(store->read({"work", "Work", ""}, Kind::event, q, cancel));
  // Long enough for the view's first report and its completion.
  const auto settle = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < settle) store->idle(settle);
  EXPECT_EQ(changes.load(), 0);

  std::string failure;
  std::thread writer([&] {
    // The thread gets a default context of its own, so that the client's callbacks are bound to it
    // and not to the global context. It must be pushed before the registry is opened, since GLib
    // code picks up the default context in force when an object is set up.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    ESource* source = registry != nullptr ? e_source_registry_ref_source(registry, "work") : nullptr;
    // The -1 means not to wait for the backend to be connected.
    EClient* client = source != nullptr
                          ? e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                      static_cast<guint32>(-1), nullptr, &error)
                          : nullptr;
    if (client != nullptr) {
      ICalComponent* event = i_cal_component_new_from_string(
          "BEGIN:VEVENT\r\nUID:added\r\nDTSTAMP:20260101T000000Z\r\n"
          "DTSTART:20300101T100000Z\r\nSUMMARY:Added\r\nEND:VEVENT\r\n");
      gchar* uid = nullptr;
      if (!e_cal_client_create_object_sync(E_CAL_CLIENT(client), event, E_CAL_OPERATION_FLAG_NONE,
                                           &uid, nullptr, &error)) {
        failure = error != nullptr ? error->message : "create failed";
      }
      g_free(uid);
      g_object_unref(event);
      g_object_unref(client);
    } else {
      // The error stays null when the registry opens but holds no source named work, as that
      // lookup reports none.
      failure = error != nullptr ? error->message : "no client";
    }
    g_clear_error(&error);
    if (source != nullptr) g_object_unref(source);
    if (registry != nullptr) g_object_unref(registry);
    // Runs what the released objects still have queued before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  });
  writer.join();
  ASSERT_EQ(failure, "");
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  // The count decides when to stop, not the return of idle, which may come without a change. Steps
  // of at most 200 ms keep the loop checking it, and the whole wait ends after about 30 seconds.
  while (changes.load() == 0 && Clock::now() < deadline) {
    store->idle(std::min(deadline, Clock::now() + std::chrono::milliseconds(200)));
  }
  EXPECT_GT(changes.load(), 0);
}

TEST_F(RealEds, WakeEndsIdle) {
  const auto store = open_store({});
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    store->wake();
  });
  // Without the wake this would wait an hour (the ctest timeout ends it first).
  store->idle(Clock::now() + std::chrono::hours(1));
  waker.join();
  store->wake();
  store->idle(Clock::now() + std::chrono::hours(1));  // a wake before idle ends the next one
  SUCCEED();
}

TEST_F(RealEds, AvailableOnlyWhereTheServiceIs) {
  EXPECT_TRUE(available());
  {
    const support::ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS",
                                      "unix:path=/nonexistent/orvane-bus");
    EXPECT_FALSE(available());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "autolaunch:", 1);
    EXPECT_FALSE(available());
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(available());  // the runtime folder has no bus socket
  }
  EXPECT_TRUE(available());  // found again, nothing remembered

  // A bus without service folders: nothing to activate, nothing running.
  const std::string dir = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bare";
  // The folder must be new: one left by an earlier run in the same runtime folder fails the test
  // here.
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  const std::string socket = dir + "/bus";
  {
    // The block closes the stream, which writes the text out before the daemon reads it.
    std::ofstream config(dir + "/bus.conf");
    config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path="
           << socket
           << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>\n";
  }
  const std::string config_arg = "--config-file=" + dir + "/bus.conf";
  // posix_spawnp takes non-const strings but does not change them, and config_arg has to live
  // until the call. With --nofork the daemon keeps the spawned pid, which the kill and waitpid at
  // the end rely on.
  char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                  const_cast<char*>("--nofork"), nullptr};
  pid_t daemon = 0;
  ASSERT_EQ(posix_spawnp(&daemon, "dbus-daemon", nullptr, nullptr, argv, environ), 0);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // Connecting before the daemon has made its socket would make available() false for want of a
  // bus, while the case meant here is a running bus without the service.
  while (::access(socket.c_str(), F_OK) != 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  {
    const support::ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket);
    EXPECT_FALSE(available());
  }
  ::kill(daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);
}

// The calendar services started on this test's bus: their environment names its runtime folder.
std::vector<pid_t> calendar_services() {
  // The whole NAME=value is compared, so that services of another session, such as the desktop's
  // own, are not picked and later stopped.
  const std::string mark = std::string("XDG_RUNTIME_DIR=") + std::getenv("XDG_RUNTIME_DIR");
  std::vector<pid_t> pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || !std::ranges::all_of(name, ::isdigit)) continue;
    std::ifstream comm("/proc/" + name + "/comm");
    std::string command;
    std::getline(comm, command);
    // Linux keeps 15 characters of a command name, and this prefix is just that long; a longer one
    // would match nothing.
    if (!command.starts_with("evolution-calen")) continue;
    std::ifstream environ_file("/proc/" + name + "/environ", std::ios::binary);
    std::stringstream contents;
    contents << environ_file.rdbuf();
    std::string variable;
    // The entries are separated by NUL bytes, not newlines. A process that has gone or may not be
    // read gives no entries and is passed over.
    while (std::getline(contents, variable, '\0')) {
      if (variable == mark) {
        pids.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  ::closedir(proc);
  return pids;
}

TEST_F(RealEds, CancelEndsAHungCall) {
  const auto store = open_store({});
  const Query q = week();
  {
    const Cancel cancel;
    ASSERT_TRUE(store->sources(Kind::event, cancel));
    // Starts the calendar service.
    ASSERT_TRUE(store->read({"work", "Work", ""}, Kind::event, q, cancel));
  }
  const std::vector<pid_t> services = calendar_services();
  // With no service found, nothing would be stopped and the reads below would have no hung call to
  // end.
  ASSERT_FALSE(services.empty());
  // A stopped process keeps its place on the bus but answers nothing, so calls to it hang instead
  // of failing at once.
  for (const pid_t pid : services) ::kill(pid, SIGSTOP);

  // One Cancel serves both reads. The first is meant to be waiting when it fires after a second;
  // the second begins only once the first has returned, and must fail as well.
  Cancel cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cancel.cancel();
  });
  // A source not opened yet, and one already open: both wait on a stopped service.
  const auto fresh = store->read({"system-calendar", "Personal", ""}, Kind::event, q, cancel);
  const auto open = store->read({"work", "Work", ""}, Kind::event, q, cancel);
  canceller.join();
  // Resumed before the results are checked, so that a failed check cannot leave the services
  // stopped.
  for (const pid_t pid : services) ::kill(pid, SIGCONT);
  EXPECT_FALSE(fresh);
  EXPECT_FALSE(open);

  // The store goes on once the service answers again.
  const Cancel again;
  const auto work = store->read({"work", "Work", ""}, Kind::event, q, again);
  EXPECT_TRUE(work) << work.error();
}

}  // namespace
}  // namespace orvane::features::radar::eds
