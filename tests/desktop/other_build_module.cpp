// A desktop module of another build, for the loader's test: it has the entry point but knows
// no version of ours, so it refuses every call.

#include <string>

extern "C" __attribute__((visibility("default"))) bool orvane_open_desktop(int, const void*,
                                                                          const std::string*,
                                                                          void*) {
  return false;
}
