// The notifier against a stand-in notification service on a private session bus.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/gtk/notifier.hpp"

namespace orvane::platform::gtk {
namespace {

// A command's first output line, with the process left running; its id in `pid`.
std::string first_line(const std::string& command, pid_t& pid) {
  // `out[0]` is the end to read from; `out[1]` becomes the child's standard output.
  int out[2];
  if (::pipe(out) != 0) return {};
  pid = ::fork();
  // The `exec` in the command makes the shell turn into the command itself, so `pid` is the
  // process that a later signal has to reach, with no shell in between. `_exit` is reached only if
  // the shell cannot be started, and leaves without running the test program's exit handlers.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent's own write end is closed by now; left open, it would keep end of file from
  // arriving when the child dies early, and the read would hang. One byte at a time, the loop
  // blocks until the line is complete.
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  return line;
}

// Gives each test its own folder and bus. The notification service is left for the test to start,
// so a bus without one can be tried too. The process ids stay at -1 until a start sets them, and
// `TearDown` signals only those above 0: `kill` with -1 would reach every process it may signal.
class NotifierOnABus : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/orvane-notify-XXXXXX";
    // `mkdtemp` writes the chosen name over the X's, hence the local array and not a pointer to a
    // literal.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    const std::string address =
        first_line("dbus-daemon --session --nofork --print-address=1", bus_pid_);
    ASSERT_FALSE(address.empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  // The service goes before the bus it is connected to. Each is waited for, so none stays behind
  // as a zombie and the log has no writer when the folder is removed.
  void TearDown() override {
    if (service_pid_ > 0) ::kill(service_pid_, SIGTERM), ::waitpid(service_pid_, nullptr, 0);
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM), ::waitpid(bus_pid_, nullptr, 0);
    std::system(("rm -rf " + folder_).c_str());
  }
  // Waiting for the "ready" line keeps a test from sending before the service has reported itself
  // up.
  void start_service(const std::string& flags) {
    const std::string ready = first_line("/usr/bin/python3 " ORVANE_STANDINS
                                         " notifications " + log() + " " + flags,
                                         service_pid_);
    ASSERT_EQ(ready, "ready");
  }
  std::string log() const { return folder_ + "/notify.jsonl"; }
  std::string logged() const {
    std::ifstream in(log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
  pid_t bus_pid_ = -1;
  pid_t service_pid_ = -1;
};

TEST_F(NotifierOnABus, SendsSummaryBodyIconAndHints) {
  start_service("");
  Notifier notifier("/icons/orvane.png");
  ASSERT_TRUE(notifier.show({"Hourly chime", "It is 10:00.", "Glass"}));
  ASSERT_TRUE(notifier.show({"Break over", "Ready?", std::nullopt}));
  // One line of JSON for each call, in order. The sound "Glass" arrives as the name "bell", and
  // without a sound the hint is left out altogether.
  EXPECT_EQ(logged(),
            "{\"app\": \"Orvane\", \"icon\": \"/icons/orvane.png\", \"summary\": \"Hourly "
            "chime\", \"body\": \"It is 10:00.\", \"hints\": {\"desktop-entry\": "
            "\"app.orvane.desktop\", \"sound-name\": \"bell\"}}\n"
            "{\"app\": \"Orvane\", \"icon\": \"/icons/orvane.png\", \"summary\": \"Break "
            "over\", \"body\": \"Ready?\", \"hints\": {\"desktop-entry\": "
            "\"app.orvane.desktop\"}}\n");
}

TEST_F(NotifierOnABus, EscapesTheBodyForAServiceThatReadsMarkup) {
  start_service("--markup");
  Notifier notifier("app.orvane.desktop");
  ASSERT_TRUE(notifier.show({"Check-in", "Q&A <team>", std::nullopt}));
  // Each special character is escaped once: `&` becomes `&amp;`, and the `&` of `&lt;` is not
  // escaped again.
  EXPECT_NE(logged().find("\"body\": \"Q&amp;A &lt;team&gt;\""), std::string::npos) << logged();
}

// The bus runs but `start_service` is not called, so the message must name the missing service and
// not the connection.
TEST_F(NotifierOnABus, NoServiceIsAPlainError) {
  Notifier notifier("app.orvane.desktop");
  auto shown = notifier.show({"Break over", "Ready?", std::nullopt});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(),
            "Could not show the notification: no notification service is running on the "
            "session bus.");
}

TEST_F(NotifierOnABus, ASilentServiceFailsWithinTheBound) {
  start_service("--silent");
  // A bound of 300 ms keeps the test short; the service is up but gives no answer, so the wait has
  // to end by itself.
  Notifier notifier("app.orvane.desktop", std::chrono::milliseconds(300));
  auto shown = notifier.show({"Break over", "Ready?", std::nullopt});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(),
            "Could not show the notification: the desktop's notification service did not "
            "answer in time.");
}

}  // namespace
}  // namespace orvane::platform::gtk
