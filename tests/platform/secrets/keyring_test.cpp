// The keyring store as the program gets it: through the loader and the real module. The
// KeyringLive and KeyringLocked cases need a keyring daemon on a private bus and run only under
// run_keyring.sh; the others start what they need themselves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "app/secrets_module.hpp"
#include "platform/linux/temp_dir.hpp"

namespace orvane::app {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using platform::testing::TempDir;

// This and the next text are compared in full with the store's errors, so a change of wording
// there has to be made here too.
constexpr char kLocked[] = "the keyring is locked";
constexpr char kNoKeyring[] = "No keyring service (Secret Service) is running in this session.";
// Serves twice: as the label expected on a new item and as the value of its service attribute.
constexpr char kLabel[] = "Orvane · Google Calendar";

// The program beside the module in the build folder.
std::string program() { return std::string(ORVANE_SECRETS_DIR) + "/orvane"; }

// The closure owns the map, and a name that is not in it reads as unset, so nothing from the real
// environment leaks into a test. The name is copied into a string because this map cannot be
// searched with a string_view.
platform::EnvLookup env_of(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    if (const auto it = variables.find(std::string(name)); it != variables.end()) return it->second;
    return std::nullopt;
  };
}

// The wrapper's private bus, from the test process's own environment.
platform::EnvLookup process_env() {
  // getenv needs a text that ends in a zero byte, which a string_view does not promise; hence the
  // copy.
  return [](std::string_view name) -> std::optional<std::string> {
    if (const char* value = ::getenv(std::string(name).c_str())) return std::string(value);
    return std::nullopt;
  };
}

// A command's standard output and exit status.
struct Ran {
  // Stays -1 when the command could not be started, and is -1 as well when a signal ended it.
  int status = -1;
  std::string output;
};

// Reads up to the end of the output before pclose, so a command that prints much is not stuck on a
// full pipe. Standard error is not captured unless the command redirects it.
Ran run(const std::string& command) {
  Ran ran;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return ran;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) ran.output.append(buffer, got);
  const int status = ::pclose(pipe);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// Wraps a text in single quotes for the shell. Nothing can be escaped inside them, so a quote in
// the text closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Our item's attributes as secret-tool takes them, with the schema's name.
std::string our_attributes(const std::string& schema = "app.orvane.desktop.Secret") {
  // The service value has spaces in it, so it is quoted to stay one argument.
  return std::string("service ") + quoted(kLabel) + " account oauth xdg:schema " + quoted(schema);
}

// Puts an item into the keyring without the store under test. printf %s adds no line end, so the
// secret is exactly the given text. The status is that of secret-tool, the last command of the
// pipe. A failed ASSERT_ leaves only this helper; the calling test goes on.
void plant(const std::string& secret, const std::string& schema = "app.orvane.desktop.Secret") {
  const Ran ran = run("printf %s " + quoted(secret) + " | secret-tool store --label=planted " +
                      our_attributes(schema));
  ASSERT_EQ(ran.status, 0) << "secret-tool store failed";
}

// Every item with our attributes, as secret-tool lists them (label, secret, attributes).
std::string listed() {
  // Both streams are merged so that counting and searching do not depend on which of them a line
  // is printed to.
  return run("secret-tool search --all " + our_attributes() + " 2>&1").output;
}

// Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Ends with the dot before the method name; callers append the method and its arguments, as in
// "ReadAlias default".
constexpr char kServiceCall[] =
    "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
    "--method org.freedesktop.Secret.Service.";

// ---- Through the loader, with no keyring daemon needed ----

TEST(KeyringLoader, WithoutABusThereIsNoKeyring) {
  // Three ways of having no usable bus: nothing set, an address that asks for one to be launched,
  // and a runtime folder that does not exist.
  for (const auto& variables :
       {std::map<std::string, std::string>{},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", "autolaunch:"},
                                           {"DISPLAY", ":0"}},
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", "/nonexistent"}}}) {
    // Even a module that cannot load is never reached without a bus.
    for (const std::string& executable : {program(), std::string("/nonexistent/orvane")}) {
      auto store = keyring_secret_store(env_of(variables), executable);
      const auto read = store->read();
      // Without a keyring nothing can be stored, so reading succeeds with no value and removing
      // succeeds too. Only a write fails, since its text would be lost.
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, std::nullopt);
      EXPECT_TRUE(store->remove());
      const auto written = store->write("x");
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), kNoKeyring);
      EXPECT_FALSE(store->available());
    }
  }
}

TEST(KeyringLoader, AMissingOrForeignModuleFailsEveryCallSayingWhy) {
  TempDir empty;
  TempDir foreign;
  // A real module under the expected name but from another build, so that the refusal comes from
  // the build check and not from a failed load.
  std::filesystem::copy_file(ORVANE_OTHER_SECRETS_MODULE, foreign / "orvane-secrets.so");
  TempDir broken;
  std::ofstream(broken / "orvane-secrets.so") << "not a library";
  struct Case {
    // Only the folder of this path matters: the module is looked for beside it, and no file named
    // orvane is created in any of the three.
    std::string executable;
    std::string why;
  };
  const std::vector<Case> cases = {
      {empty / "orvane", "orvane-secrets.so was not found"},
      {foreign / "orvane", foreign / "orvane-secrets.so is of another build"},
      {broken / "orvane", broken / "orvane-secrets.so"},
  };
  // The address has a usable form, so the store goes on to load the module. Nobody listens there,
  // and nobody needs to: the load fails first.
  const auto bus = env_of({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
  for (const Case& c : cases) {
    auto store = keyring_secret_store(bus, c.executable);
    const std::string prefix = "the keyring module could not be loaded: ";
    // Unlike the case without a bus, reading and removing fail as well. A module that cannot be
    // loaded says nothing about whether a secret is stored, so it must not look like an empty
    // keyring.
    const auto read = store->read();
    ASSERT_FALSE(read) << c.executable;
    EXPECT_THAT(read.error(), StartsWith(prefix + c.why));
    const auto written = store->write("x");
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error(), StartsWith(prefix + c.why));
    const auto removed = store->remove();
    ASSERT_FALSE(removed);
    EXPECT_THAT(removed.error(), StartsWith(prefix + c.why));
    EXPECT_FALSE(store->available());
  }
}

// ---- A bus of the test's own, without a keyring ----

// A dbus-daemon with no service folders: nothing owns or can start the keyring's name.
class PrivateBus {
 public:
  // The config stream is a temporary, closed at the end of its statement, so the daemon finds the
  // whole file. With --fork the command returns and leaves the daemon running; its output is read
  // as the address on the first line and the process id on the second.
  explicit PrivateBus(const TempDir& dir) {
    const std::string config = dir / "bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path=" << (dir / "bus")
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    const Ran ran =
        run("dbus-daemon --fork --config-file=" + quoted(config) +
            " --print-pid=1 --print-address=1");
    std::istringstream lines(ran.output);
    std::getline(lines, address_);
    std::string pid;
    std::getline(lines, pid);
    if (!pid.empty()) pid_ = std::stoi(pid);
    if (address_.empty() || pid_ <= 0) ADD_FAILURE() << "dbus-daemon did not start";
  }
  // The forked daemon is not a child of the test and cannot be waited for, so it is ended through
  // the printed id.
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  // Stays -1 if no id was read. The check before kill matters because 0 or a negative id would
  // signal a whole group of processes.
  pid_t pid_ = -1;
};

TEST(KeyringNoService, ABusWithoutTheServiceReadsNothingAndRefusesToWrite) {
  TempDir dir;
  const PrivateBus bus(dir);
  // A live bus where nobody owns the keyring's name, and an address without a bus behind it: both
  // must look like a session with no keyring.
  for (const std::string& address : {bus.address(), "unix:path=" + (dir / "no-bus-here")}) {
    auto store = keyring_secret_store(env_of({{"DBUS_SESSION_BUS_ADDRESS", address}}), program());
    const auto read = store->read();
    ASSERT_TRUE(read) << address << ": " << read.error();
    EXPECT_EQ(*read, std::nullopt);
    EXPECT_TRUE(store->remove());
    const auto written = store->write("x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), kNoKeyring);
    EXPECT_FALSE(store->available());
  }
}

// The silent stand-in on `address`, stopped at the end of the test whatever happens.
class SilentKeyring {
 public:
  explicit SilentKeyring(const std::string& address) {
    // The arguments are quoted once for the inner shell and the whole command once more for sh -c.
    // exec makes the id printed by echo that of python3 itself, and wait keeps the shell, and with
    // it the pipe, alive until python3 has ended.
    const std::string command = "exec /usr/bin/python3 " + quoted(ORVANE_SILENT_KEYRING) + " " +
                                quoted(address) + " & echo $!; wait";
    pipe_ = ::popen(("sh -c " + quoted(command)).c_str(), "r");
    if (pipe_ == nullptr) return;
    char line[64] = {};
    if (std::fgets(line, sizeof line, pipe_) == nullptr) return;
    pid_ = std::atoi(line);
    ready_ = std::fgets(line, sizeof line, pipe_) != nullptr && std::string(line) == "ready\n";
  }
  // The signal has to come first: pclose waits for the shell, and the shell waits for a process
  // that would not end by itself.
  ~SilentKeyring() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (pipe_ != nullptr) ::pclose(pipe_);
  }
  bool ready() const { return ready_; }

 private:
  std::FILE* pipe_ = nullptr;
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST(KeyringNoService, AServiceThatNeverAnswersIsGivenUp) {
  TempDir dir;
  const PrivateBus bus(dir);
  // The short limit keeps the three unanswered calls below quick, at about 300 ms each.
  auto store = keyring_secret_store(env_of({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}),
                                    program(), std::chrono::milliseconds(300));
  const auto before = store->read();
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, std::nullopt);
  // A keyring that comes later is seen at the next call.
  const SilentKeyring standin(bus.address());
  ASSERT_TRUE(standin.ready());
  // Being available means that a service is there, not that it answers: the calls that follow
  // still fail.
  EXPECT_TRUE(store->available());
  const auto read = store->read();
  // A read that ran out of time is an error, never an empty result, which would pass for nothing
  // being stored.
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "the keyring did not answer in time");
  const auto written = store->write("x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "the keyring did not answer in time");
  const auto removed = store->remove();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "the keyring did not answer in time");
}

// ---- The real keyring daemon, under run_keyring.sh ----

class KeyringLive : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running. Both schemas are cleared because one
  // case leaves an item under other.schema behind.
  void SetUp() override {
    if (::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "run under run_keyring.sh";
    // Each case starts from an empty keyring.
    run("secret-tool clear " + our_attributes() + " 2>/dev/null");
    run("secret-tool clear " + our_attributes("other.schema") + " 2>/dev/null");
  }
  std::unique_ptr<platform::SecretStore> store_ = keyring_secret_store(process_env(), program());
};

TEST_F(KeyringLive, NothingStoredReadsNone) {
  EXPECT_TRUE(store_->available());
  const auto read = store_->read();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, std::nullopt);
  EXPECT_TRUE(store_->remove());
}

TEST_F(KeyringLive, AWriteCreatesTheItemWithTheSchemaLabelAndText) {
  // Quotes, a line break and characters outside ASCII, so that the comparison below covers text
  // that needs care on its way through.
  const std::string secret = "{\"refresh\":\"1//0g·é\",\n\"client\":\"x\"}";
  const auto written = store_->write(secret);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(run("secret-tool lookup " + our_attributes()).output, secret);
  const std::string items = listed();
  EXPECT_EQ(count(items, "label = "), 1u) << items;
  EXPECT_THAT(items, HasSubstr(std::string("label = ") + kLabel + "\n"));
  EXPECT_THAT(items, HasSubstr("schema = app.orvane.desktop.Secret\n"));
  // In the collection the service names "default".
  const Ran alias = run(std::string(kServiceCall) + "ReadAlias default");
  // Cuts the path out of the reply. In (objectpath '/a/b',) the opening quote stands at 12 and the
  // closing one at 17, so 4 characters from 13 on give /a/b.
  const std::size_t start = alias.output.find("'/");
  ASSERT_NE(start, std::string::npos) << alias.output;
  const std::string collection =
      alias.output.substr(start + 1, alias.output.find('\'', start + 1) - start - 1);
  // The service answers "/" when the alias names no collection.
  EXPECT_NE(collection, "/");
  // The reply lists the unlocked items first, so the item has to open that list, with a path below
  // the default collection.
  EXPECT_THAT(run(std::string(kServiceCall) + "SearchItems \"{'account': 'oauth'}\"").output,
              HasSubstr("([objectpath '" + collection + "/"));
  const auto read = store_->read();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, secret);
}

TEST_F(KeyringLive, AWriteReplacesTheItemFoundRatherThanAddingOne) {
  plant("old");
  ASSERT_TRUE(store_->write("new"));
  const std::string items = listed();
  EXPECT_EQ(count(items, "label = "), 1u) << items;
  // The label from plant is still there next to the new secret: the write changed the item it
  // found and did not create one under its own label.
  EXPECT_THAT(items, HasSubstr("label = planted\n"));
  EXPECT_THAT(items, HasSubstr("secret = new\n"));
}

TEST_F(KeyringLive, OnlyItemsOfTheSchemaCount) {
  // Service and account are the same as ours, so only the schema can tell this item apart. The
  // removal must also succeed without touching it.
  plant("someone else's", "other.schema");
  const auto read = store_->read();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, std::nullopt);
  ASSERT_TRUE(store_->remove());
  EXPECT_EQ(run("secret-tool lookup " + our_attributes("other.schema")).output, "someone else's");
}

TEST_F(KeyringLive, ARemovalTakesEveryMatchAndNoneIsSuccess) {
  plant("one");
  // secret-tool replaces within a collection; a second label makes a second item.
  ASSERT_EQ(run("printf two | secret-tool store --label=second " + our_attributes() +
                " extra yes").status,
            0);
  // Checks the starting point: if the second store had replaced the first item, the removal below
  // would prove nothing about several matches.
  ASSERT_EQ(count(listed(), "label = "), 2u);
  ASSERT_TRUE(store_->remove());
  EXPECT_EQ(count(listed(), "label = "), 0u);
  EXPECT_TRUE(store_->remove());
}

// A collection locked through the service, with no prompter to unlock it: reading, writing and
// removing say so rather than treating the sign-in as absent or gone.
TEST(KeyringLocked, ALockedItemIsNeverReadAsAbsent) {
  if (::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "run under run_keyring.sh";
  plant("kept");
  // Locks the login collection, where the planted item is expected. Nothing here unlocks it again,
  // so later tests on the same daemon would find it locked.
  const Ran locked =
      run(std::string(kServiceCall) + "Lock \"['/org/freedesktop/secrets/collection/login']\"");
  ASSERT_EQ(locked.status, 0) << locked.output;
  // A generous limit, so that the answer is the service's own about the lock and not a timeout.
  auto store = keyring_secret_store(process_env(), program(), std::chrono::seconds(30));
  const auto read = store->read();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), kLocked);
  // Removing fails too: success would claim that the secret is gone while it is still stored.
  const auto removed = store->remove();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), kLocked);
  const auto written = store->write("replaced");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), kLocked);
  // Still there, locked: the service's own search lists it among the locked ones.
  const Ran search = run(std::string(kServiceCall) + "SearchItems \"{'account': 'oauth'}\"");
  // The reply holds two lists, unlocked items and then locked ones. The text "], [" is the border
  // between them, so the path after it belongs to a locked item.
  EXPECT_THAT(search.output,
              HasSubstr("], [objectpath '/org/freedesktop/secrets/collection/login/"))
      << search.output;
}

}  // namespace
}  // namespace orvane::app
