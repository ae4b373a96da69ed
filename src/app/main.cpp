// Orvane's entry point. For now it answers --version and --help; the application shell
// builds its start-up on this.

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "Usage: orvane [--version] [--help]\n"
    "\n"
    "Orvane, a personal day planner that lives in the tray.\n"
    "\n"
    "  --version  print the version and exit\n"
    "  --help     print this help and exit\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
    // The start-up of the application itself comes with the shell; until then a plain start
    // shows what the program answers.
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("Orvane 0.4.0\n", stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::fputs(kUsage, stderr);
  return 2;
}
