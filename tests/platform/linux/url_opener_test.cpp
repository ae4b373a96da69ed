/*
 * Runs ToolUrlOpener on small shell scripts in a temporary folder, named by ORVANE_URL_OPENER in a
 * made-up lookup or found on the process's PATH. The scripts write what they were given to files,
 * which the tests read back after open returns. Variables the child should inherit or find are set
 * in the real environment for the length of a test. The time given to the opener bounds its wait
 * for the tool: 20 seconds where the tool's end matters, 300 ms where the tool must outlast it.
 */
#include "platform/linux/url_opener.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/linux/temp_dir.hpp"
#include "support/scoped_variable.hpp"

namespace orvane::platform {
namespace {

using ::testing::HasSubstr;

// A file that does not exist yet reads as an empty string, which lets a test poll for its content.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_script(const std::string& path, const std::string& body) {
  // The temporary stream closes at the end of this statement; running a script still open for
  // writing would fail with ETXTBSY.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

// Answers for this one name and reports every other as unset; the value is captured by copy, so
// the lookup can outlive the argument.
EnvLookup opener_env(std::optional<std::string> opener) {
  return [opener](std::string_view name) -> std::optional<std::string> {
    if (name == "ORVANE_URL_OPENER") return opener;
    return std::nullopt;
  };
}

// Polls until `done` holds or a generous deadline passes.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}


TEST(UrlOpener, RunsTheToolWithTheAddressAloneInACleanChild) {
  testing::TempDir dir;
  const std::string record = dir / "record";
  // What the tool saw: its arguments one a line, its variables, where its streams lead and
  // which descriptors it holds (ls's own directory handle is the fourth).
  write_script(dir / "opener",
               "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done > '" + record + "'\n"
               "printf 'token=%s\\n' \"${ORVANE_TOKEN-unset}\" >> '" + record + "'\n"
               "printf 'other=%s\\n' \"${ORVANE_OTHER_SETTING-unset}\" >> '" + record + "'\n"
               "printf 'stdin=%s\\n' \"$(readlink /proc/$$/fd/0)\" >> '" + record + "'\n"
               "printf 'stdout=%s\\n' \"$(readlink /proc/$$/fd/1)\" >> '" + record + "'\n"
               "printf 'stderr=%s\\n' \"$(readlink /proc/$$/fd/2)\" >> '" + record + "'\n"
               "printf 'fds=%s\\n' \"$(ls /proc/self/fd | sort -n | tr '\\n' ' ')\" >> '" +
                   record + "'\n"
               "echo printed on standard output\n"
               "touch '" + (dir / "done") + "'\n");
  // Set in the real environment, not in the opener's lookup, because the script reports what it
  // inherited: the token must be gone, the other setting must pass through.
  const support::ScopedVariable token("ORVANE_TOKEN", "secret-token");
  const support::ScopedVariable other("ORVANE_OTHER_SETTING", "kept");
  // A descriptor of ours the child must not get, opened without close-on-exec on purpose.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Below 3 it would be one of the standard streams, which the child has anyway, and the
  // descriptor listing would prove nothing.
  ASSERT_GE(leaked, 3);
  // Our standard output for the duration: a file, to see the tool's printing never reaches it.
  const std::string ours = dir / "our-stdout";
  // Kept to put the stream back straight after open, before an assertion can leave the test with
  // its output still going to the file.
  const int saved = ::dup(STDOUT_FILENO);
  const int file = ::open(ours.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(file, STDOUT_FILENO);

  // The space, the quotes and the $(...) show whether a shell ever parses the address: it would be
  // split into several arguments, or the touch would create "oops".
  const std::string url =
      "https://accounts.example.test/auth?a=1&b=two words&c=$(touch '" + (dir / "oops") + "')";
  ToolUrlOpener opener(opener_env(dir / "opener"), std::chrono::seconds(20));
  const auto opened = opener.open(url);

  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(file);
  ::close(leaked);
  ASSERT_TRUE(opened) << opened.error();
  // The script touches "done" last, so the record is complete once that file exists.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir / "done"); }));
  const std::string seen = read_file(record);
  EXPECT_THAT(seen, HasSubstr("arg=" + url + "\ntoken=unset\nother=kept\n"));
  // Searches again from one character past the first "arg=": no second match means the tool got
  // exactly one argument.
  EXPECT_EQ(seen.find("arg=", seen.find("arg=") + 1), std::string::npos) << seen;
  EXPECT_THAT(seen, HasSubstr("stdin=/dev/null\nstdout=/dev/null\n"));
  // The tool's error stream should be ours, whatever that is in this run, so the two link targets
  // are compared rather than a fixed name.
  char our_error[256] = {};
  ASSERT_GT(::readlink("/proc/self/fd/2", our_error, sizeof our_error - 1), 0);
  EXPECT_THAT(seen, HasSubstr(std::string("stderr=") + our_error + "\n"));
  // An inherited descriptor would add a number here. The space before the line end is ls's last
  // newline, turned into a space by tr.
  EXPECT_THAT(seen, HasSubstr("fds=0 1 2 3 \n"));
  EXPECT_FALSE(std::filesystem::exists(dir / "oops"));
  EXPECT_EQ(read_file(ours), "");
}

TEST(UrlOpener, ANameIsLookedUpOnThePath) {
  testing::TempDir dir;
  write_script(dir / "my-opener", "echo \"$1\" > '" + (dir / "record") + "'\n");
  const char* path = ::getenv("PATH");
  // The opener's own lookup reports PATH as unset, so the name can only be found through the
  // process's PATH.
  const support::ScopedVariable search("PATH", dir.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  ToolUrlOpener opener(opener_env("my-opener"), std::chrono::seconds(20));
  ASSERT_TRUE(opener.open("https://example.test/"));
  // Read without polling: the script ends well within the 20 seconds, and open is expected to have
  // waited for it.
  EXPECT_EQ(read_file(dir / "record"), "https://example.test/\n");
}

TEST(UrlOpener, FailuresSayWhatWentWrong) {
  testing::TempDir dir;
  write_script(dir / "refuses", "exit 1\n");
  write_script(dir / "killed", "kill -9 $$\n");
  // Created without a chmod, so it has no execute bit and starting it fails with EACCES.
  std::ofstream(dir / "not-executable") << "#!/bin/sh\n";
  struct Case {
    std::string tool;
    std::string error;
  };
  // A tool that started and then failed, by exit code or by signal, gives the bare sentence. One
  // that could not be started adds the system's text, alike for a full path and for a name
  // searched on PATH.
  const std::vector<Case> cases = {
      {dir / "refuses", "Could not open the browser."},
      {dir / "killed", "Could not open the browser."},
      {dir / "missing", "Could not open the browser: No such file or directory"},
      {"orvane-no-such-opener", "Could not open the browser: No such file or directory"},
      {dir / "not-executable", "Could not open the browser: Permission denied"},
  };
  for (const Case& c : cases) {
    ToolUrlOpener opener(opener_env(c.tool), std::chrono::seconds(20));
    const auto opened = opener.open("https://example.test/");
    ASSERT_FALSE(opened) << c.tool;
    EXPECT_EQ(opened.error(), c.error) << c.tool;
  }
}

TEST(UrlOpener, AToolStillRunningCountsAsOpenedAndIsReapedWhenItEnds) {
  testing::TempDir dir;
  // Like xdg-open running a browser in the foreground: it ends only when told.
  write_script(dir / "foreground",
               "echo $$ > '" + (dir / "pid") + "'\n"
               "while [ ! -e '" + (dir / "quit") + "' ]; do sleep 0.05; done\n");
  // The script loops until "quit" exists, so the 300 ms run out first and open must report success
  // with the tool still running.
  ToolUrlOpener opener(opener_env(dir / "foreground"), std::chrono::milliseconds(300));
  ASSERT_TRUE(opener.open("https://example.test/"));
  // The shell creates the file before echo fills it, so the wait is for content: stoi would throw
  // on an empty string.
  ASSERT_TRUE(eventually([&] { return !read_file(dir / "pid").empty(); }));
  const std::string proc = "/proc/" + std::to_string(std::stoi(read_file(dir / "pid")));
  EXPECT_TRUE(std::filesystem::exists(proc)) << "the tool was stopped";
  std::ofstream(dir / "quit") << "";
  // Reaped: no zombie stays behind.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(proc); }));
}

TEST(UrlOpener, UnsetOrEmptyMeansXdgOpen) {
  testing::TempDir dir;
  // Appends, so that each of the two runs below leaves its own line; the test's folder comes first
  // on PATH, ahead of an installed xdg-open.
  write_script(dir / "xdg-open", "echo \"$1\" >> '" + (dir / "record") + "'\n");
  const char* path = ::getenv("PATH");
  const support::ScopedVariable search("PATH", dir.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  for (const std::optional<std::string>& setting :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ToolUrlOpener opener(opener_env(setting), std::chrono::seconds(20));
    ASSERT_TRUE(opener.open("https://example.test/"));
  }
  EXPECT_EQ(read_file(dir / "record"), "https://example.test/\nhttps://example.test/\n");
}

}  // namespace
}  // namespace orvane::platform
