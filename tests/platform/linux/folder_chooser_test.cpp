// The portal's answer read as a folder: only a local file:// URI names one, its escapes decoded
// to the path's own bytes. The portal itself is tried on the binary (tests/integration).

#include "platform/linux/folder_chooser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {
namespace {

TEST(FolderFromUri, LocalFileUrisDecodeToTheRawPathOthersToNone) {
  struct Case {
    std::string uri;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"file:///home/someone/My%20Drive", "/home/someone/My Drive"},
      {"file:///home/someone/caf%C3%A9%20%25", "/home/someone/caf\xc3\xa9 %"},
      // Bytes that are not UTF-8 come through as they are; refusing them is the caller's.
      {"file:///data/caf%E9", "/data/caf\xe9"},
      {"file://localhost/srv/synced", "/srv/synced"},
      {"file:///", "/"},
      {"file://elsewhere/srv/synced", std::nullopt},
      {"sftp://host/srv/synced", std::nullopt},
      {"/srv/synced", std::nullopt},
      {"", std::nullopt},
      // An escaped slash or NUL would name another path than the one chosen.
      {"file:///srv/a%2Fb", std::nullopt},
      {"file:///srv/a%00b", std::nullopt},
      {"file:///srv/a%zzb", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder_from_uri(c.uri), c.want) << c.uri;
  }
}

}  // namespace
}  // namespace orvane::platform
