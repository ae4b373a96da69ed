#include "system/env.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace orvane::system {

namespace {

// strerror_r comes in two shapes depending on the C library's feature macros; both are handled
// so the sentence is right whichever one the build sees.
[[maybe_unused]] const char* pick(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* pick(const char* result, const char*) { return result; }

}  // namespace

std::expected<void, Errno> FileSystem::rmdir(const std::string&) {
  return std::unexpected(ENOSYS);
}

std::expected<std::string, Errno> FileSystem::real_path(const std::string&) {
  return std::unexpected(ENOSYS);
}

std::string system_text(Errno error) {
  char buffer[256] = {};
  const char* text = pick(::strerror_r(error, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(error);
  return text;
}

}  // namespace orvane::system
