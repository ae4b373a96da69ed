// The trial run of a downloaded program: its output and status, no shell, stdin from
// /dev/null, no ORVANE_ variable, and a limit that ends it with whatever it started.

#include "platform/linux/version_probe.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <thread>

#include "platform/linux/temp_dir.hpp"

namespace orvane::platform {
namespace {

using testing::TempDir;

std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(VersionProbe, AnswersStatusAndStandardOutputOfTheProgramRunWithVersion) {
  TempDir dir;
  ::setenv("ORVANE_TOKEN", "secret", 1);
  const auto path = script(dir, "p",
                           "echo \"Orvane $1 ${ORVANE_TOKEN:-none}\"\n"
                           "read line && echo \"stdin: $line\"\n"
                           "echo to-stderr >&2\nexit 3\n");
  auto end = run_version_probe(path);
  ::unsetenv("ORVANE_TOKEN");
  ASSERT_TRUE(end) << end.error();
  EXPECT_TRUE(WIFEXITED(end->status));
  EXPECT_EQ(WEXITSTATUS(end->status), 3);
  EXPECT_EQ(end->output, "Orvane --version none\n");
}

TEST(VersionProbe, AProgramThatCannotRunIsNamed) {
  TempDir dir;
  const std::string data = dir / "data";
  std::ofstream(data) << "\x7f" "ELF not really";
  ::chmod(data.c_str(), 0755);
  auto end = run_version_probe(data);
  ASSERT_FALSE(end);
  EXPECT_NE(end.error().find("cannot be run"), std::string::npos) << end.error();
  EXPECT_FALSE(run_version_probe(dir / "missing"));
}

TEST(VersionProbe, TheLimitEndsTheProgramAndWhatItLeftRunning) {
  TempDir dir;
  const std::string pid_file = dir / "child";
  // A child that keeps the output open would hold a reader forever.
  const auto path = script(dir, "slow", "sleep 30 &\necho $! > " + pid_file + "\nsleep 30\n");
  auto end = run_version_probe(path, std::chrono::milliseconds(300));
  ASSERT_FALSE(end);
  EXPECT_NE(end.error().find("did not finish"), std::string::npos) << end.error();
  pid_t child = 0;
  std::ifstream(pid_file) >> child;
  ASSERT_GT(child, 0);
  // Gone, or at most a zombie waiting for whoever inherited it.
  const auto gone = [&] {
    std::ifstream stat_file("/proc/" + std::to_string(child) + "/stat");
    std::string pid, name, state;
    if (!(stat_file >> pid >> name >> state)) return true;
    return state == "Z";
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!gone() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone());
}

TEST(VersionProbe, OutputIsReadUpToItsLimit) {
  TempDir dir;
  const auto path = script(dir, "loud", "echo 'Orvane 1.0.0'\nhead -c 100000 /dev/zero\n");
  auto end = run_version_probe(path);
  // Reading stops at the limit; the closed pipe ends the writer.
  ASSERT_TRUE(end) << end.error();
  EXPECT_EQ(end->output.size(), kVersionProbeOutputLimit);
  EXPECT_TRUE(end->output.starts_with("Orvane 1.0.0\n"));
}

}  // namespace
}  // namespace orvane::platform
