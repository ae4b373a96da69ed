// Orvane's entry point: reads the command line and hands over to start-up.

#include <cstdio>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "app/run.hpp"
#include "orvane/version.hpp"

// A command line that does not parse ends with status 2, the reason and the usage on standard
// error; help that was asked for prints the same usage to standard output with status 0.
int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  auto options = orvane::app::parse_command_line(arguments);
  if (!options) {
    std::fprintf(stderr, "%s\n\n%s", options.error().c_str(), orvane::app::kUsage);
    return 2;
  }
  switch (options->action) {
    case orvane::app::Options::Action::version:
      std::printf("Orvane %s\n", orvane::kVersion);
      return 0;
    case orvane::app::Options::Action::help:
      std::fputs(orvane::app::kUsage, stdout);
      return 0;
    case orvane::app::Options::Action::run:
      break;
  }
  // The raw `argv` goes along because a relaunch passes it to execv unchanged.
  return orvane::app::run(*options, argv);
}
