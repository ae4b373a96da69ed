// The session bus's address rule, and that a bus which never answers costs a connection its
// deadline and no more. Calls on a real bus are tried on the binary (tests/integration).

#include "platform/linux/session_bus.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/temp_dir.hpp"

namespace orvane::platform {
namespace {

using testing::TempDir;

EnvLookup lookup(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

// A listening Unix socket that accepts nobody: a bus that never says a word.
class MuteSocket {
 public:
  explicit MuteSocket(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~MuteSocket() { ::close(fd_); }
  MuteSocket(const MuteSocket&) = delete;
  MuteSocket& operator=(const MuteSocket&) = delete;

 private:
  int fd_ = -1;
};

TEST(SessionBusAddress, NamedFirstThenTheRuntimeFoldersSocketNeverAutolaunch) {
  TempDir dir;
  const std::string with_socket = dir / "run user";  // a space, escaped in the address
  const std::string with_file = dir / "file";
  ASSERT_EQ(::mkdir(with_socket.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(with_file.c_str(), 0700), 0);
  const MuteSocket bus(with_socket + "/bus");
  std::ofstream(with_file + "/bus") << "not a socket";

  struct Case {
    std::map<std::string, std::string> vars;
    std::optional<std::string> want;
  };
  const std::string socket_address = "unix:path=" + dir.path() + "/run%20user/bus";
  const std::vector<Case> cases = {
      {{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
        {"XDG_RUNTIME_DIR", with_socket}},
       "unix:path=/run/user/1000/bus"},
      {{{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", with_socket}}, socket_address},
      {{{"XDG_RUNTIME_DIR", with_socket}}, socket_address},
      {{{"XDG_RUNTIME_DIR", with_file}}, std::nullopt},
      {{{"XDG_RUNTIME_DIR", dir / "missing"}}, std::nullopt},
      {{{"XDG_RUNTIME_DIR", ""}}, std::nullopt},
      {{}, std::nullopt},
      // An address list keeps its other entries; nothing but autolaunch is no bus, and the
      // runtime folder is not asked then either.
      {{{"DBUS_SESSION_BUS_ADDRESS", "autolaunch:;unix:abstract=/tmp/x"}},
       "unix:abstract=/tmp/x"},
      {{{"DBUS_SESSION_BUS_ADDRESS", "autolaunch:scope=*user"}, {"XDG_RUNTIME_DIR", with_socket}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& [k, v] : c.vars) shown += k + "=" + v + " ";
    EXPECT_EQ(session_bus_address(lookup(c.vars)), c.want) << shown;
  }
}

TEST(SessionBus, NoBusIsNoConnection) {
  TempDir dir;
  const auto deadline = BusClock::now() + std::chrono::seconds(30);
  EXPECT_EQ(SessionBus::connect(lookup({}), deadline), nullptr);
  EXPECT_EQ(SessionBus::connect(lookup({{"DBUS_SESSION_BUS_ADDRESS",
                                         "unix:path=" + dir / "nobody"}}),
                                deadline),
            nullptr);
}

// The greeting never comes: the attempt ends at its deadline, and the next one works alike.
TEST(SessionBus, AMuteBusEndsTheAttemptAtTheDeadline) {
  TempDir dir;
  const MuteSocket mute(dir / "bus");
  const EnvLookup env = lookup({{"XDG_RUNTIME_DIR", dir.path()}});
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto deadline = BusClock::now() + std::chrono::milliseconds(300);
    EXPECT_EQ(SessionBus::connect(env, deadline), nullptr);
    EXPECT_GE(BusClock::now(), deadline);
  }
}

}  // namespace
}  // namespace orvane::platform
