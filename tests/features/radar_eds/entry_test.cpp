#include <dlfcn.h>

#include <gtest/gtest.h>

#include "features/radar/calendar_store.hpp"
#include "orvane/build_id.hpp"

namespace orvane::features::radar::native {
namespace {

// The built module answers only the build it was made with.
TEST(CalendarModuleEntry, FillsTheModuleForItsOwnBuildOnly) {
  void* module = dlopen(ORVANE_CALENDAR_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto entry = reinterpret_cast<StoreEntry>(dlsym(module, kStoreEntry));
  ASSERT_NE(entry, nullptr);
  StoreModule out;
  EXPECT_FALSE(entry("0123456789abcdef0123456789abcdef", &out));
  EXPECT_FALSE(out.available);
  EXPECT_TRUE(entry(kBuildId, &out));
  EXPECT_TRUE(out.available);
  EXPECT_TRUE(out.open);
  out = {};  // drops the module's functions before it goes
  dlclose(module);
}

}  // namespace
}  // namespace orvane::features::radar::native
