#include "app/run.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/calendar_module.hpp"
#include "app/desktop_module.hpp"
#include "app/google_account.hpp"
#include "app/dispatcher.hpp"
#include "app/platform_routes.hpp"
#include "bridge/server.hpp"
#include "features/radar/radar.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/linux/posix_env.hpp"
#include "orvane/version.hpp"
#include "runtime/start.hpp"
#include "runtime/updater.hpp"
#include "store/store.hpp"

#if ORVANE_HAS_DESKTOP
#include <thread>
#include <variant>
#endif

namespace orvane::app {
namespace {

constexpr const char* kSetupFailed = "Failed to setup app: error encountered during setup hook: ";

int setup_failed(const std::string& text) {
  std::fprintf(stderr, "orvane: %s%s\n", kSetupFailed, text.c_str());
  return 101;
}

// A re-executed program must not inherit our sockets and files.
void close_on_exec_all() {
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return;
  const int own = ::dirfd(fds);
  while (const dirent* entry = ::readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(fds);
}

// The program's real path, once at start: after an update has replaced the file, the link
// /proc/self/exe names the old image, and a relaunch must run the new one.
std::string executable_path() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "orvane";
  const std::string linked(buffer, static_cast<std::size_t>(n));
  char* real = ::realpath(linked.c_str(), nullptr);
  if (real == nullptr) return linked;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

// Relaunch: with the store's lock held, so no commit is cut halfway, the shortcut and the
// single-instance name are let go (the new image takes both again), every descriptor is marked
// close-on-exec and the program at `executable` replaces this image with the same arguments
// and environment.
[[noreturn]] void relaunch(store::Store& store, platform::Platform& os, const std::string& shortcut,
                           const std::string& executable, char** argv) {
  store.exclusive([&] {
    if (!shortcut.empty()) (void)os.unregister_shortcut(shortcut);
    os.prepare_relaunch();
    std::fflush(stdout);
    std::fflush(stderr);
    close_on_exec_all();
    ::execv(executable.c_str(), argv);
    std::fprintf(stderr, "orvane: could not restart %s: %s; quitting\n", executable.c_str(),
                 std::strerror(errno));
    std::fflush(stderr);
    ::_exit(1);
  });
  ::_exit(1);
}

void exit_at_once(int) { ::_exit(0); }

// Everything the running program keeps until it exits; never destroyed (the process ends
// with _exit, so no destructor runs under live threads).
struct Program {
  platform::PosixEnv posix;
  std::unique_ptr<platform::HeadlessPlatform> platform;
  std::unique_ptr<bridge::Server> server;
  runtime::BlockingPool pool;
  std::unique_ptr<Dispatcher> dispatcher;
#if ORVANE_HAS_DESKTOP
  std::unique_ptr<platform::DesktopPlatform> desktop;
#endif
};

#if ORVANE_HAS_DESKTOP
// ---- The desktop back end ----

// Opens the desktop back end unless --headless is given or no display opens (then headless,
// with one line on standard error when a named display failed). Answers an exit status when
// this process should end at once: another Orvane of the session has shown its window.
std::optional<int> open_desktop(const Options& options, const platform::EnvLookup& env,
                                const std::string& executable, Program& program) {
  if (options.headless) return std::nullopt;
  auto opened = open_desktop_module(env, executable);
  if (std::holds_alternative<platform::OtherInstance>(opened)) return 0;
  if (auto* none = std::get_if<platform::NoDisplay>(&opened)) {
    if (!none->reason.empty()) {
      std::fprintf(stderr, "orvane: %s; running headless.\n", none->reason.c_str());
    }
    return std::nullopt;
  }
  program.desktop = std::move(std::get<std::unique_ptr<platform::DesktopPlatform>>(opened));
  return std::nullopt;
}

// The main thread becomes GTK's; SIGTERM and SIGINT are taken by a thread of their own (or by
// the handler installed at start, in a toolkit thread that does not block them).
[[noreturn]] void run_desktop(platform::DesktopPlatform& desktop, const std::string& url,
                              const std::string& data_home, sigset_t stop_signals) {
  std::thread([stop_signals] {
    pthread_setname_np(pthread_self(), "orvane-signals");
    for (;;) {
      int signal_number = 0;
      if (sigwait(&stop_signals, &signal_number) == 0) {
        std::fflush(stdout);
        ::_exit(0);
      }
    }
  }).detach();
  desktop.show_page(url, data_home);
  desktop.run();
  std::abort();  // run never returns; the compiler does not see that through a virtual call
}
#endif

}  // namespace

int run(const Options& options, char** argv) {
  const platform::EnvLookup env = platform::process_environment();
  auto fixed = fixed_token(env);
  if (!fixed) {
    std::fprintf(stderr, "%s\n", fixed.error().c_str());
    return 2;
  }
  const auto google = google_addresses(env);
  if (!google) {
    std::fprintf(stderr, "%s\n", google.error().c_str());
    return 2;
  }

  // Signals: a vanished client must not kill us, nor a file-size limit (the write fails with
  // EFBIG and is reported like any other failed write); SIGTERM and SIGINT end the program at
  // once, taken by the main thread alone (every other thread inherits the blocked mask). The
  // handler covers threads that libraries start with the two unblocked (the desktop toolkit's).
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction stop_action {};
  stop_action.sa_handler = exit_at_once;
  sigemptyset(&stop_action.sa_mask);
  sigaction(SIGTERM, &stop_action, nullptr);
  sigaction(SIGINT, &stop_action, nullptr);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::string token;
  if (*fixed) {
    token = **fixed;
  } else {
    auto random = random_token();
    if (!random) return setup_failed(random.error());
    token = *random;
  }

  auto* program = new Program();  // lives until _exit
  const std::string executable = executable_path();
  program->platform = std::make_unique<platform::HeadlessPlatform>(env, executable);
  platform::Platform* os = program->platform.get();
  platform::Surface* surface = program->platform.get();
#if ORVANE_HAS_DESKTOP
  if (auto ended = open_desktop(options, env, executable, *program)) return *ended;
  if (program->desktop) {
    os = program->desktop.get();
    surface = program->desktop.get();
  }
#endif

  // The bridge binds first, so a taken port fails before anything is opened.
  auto server = bridge::Server::bind(
      bridge::Server::Options{.port = options.port, .token = token},
      [program](const bridge::IpcRequest& request) { return program->dispatcher->handle(request); },
      [surface](const std::string& method, const std::string& path, const std::string& body) {
        return platform_route(*surface, method, path, body);
      });
  if (!server) {
    std::fprintf(stderr, "orvane: error running Orvane: %s\n", server.error().c_str());
    return 101;
  }
  program->server = std::move(*server);
  runtime::Events& events = program->server->events();
  surface->on_status_change(
      [&events](const std::string& status) { events.emit("platform://status", status); });
  surface->on_notification([&events](const std::string& notification) {
    events.emit("platform://notification", notification);
  });

  // The setup step: data home, store, runtime.
  auto home = data_home(env);
  if (!home) return setup_failed(home.error());
  auto resolved = resolve_existing_part(*home);
  if (!resolved) return setup_failed(resolved.error());
  auto store = store::Store::open(*resolved + "/.dev-data", *resolved + "/preferences.json",
                                  program->posix.env());
  if (!store) return setup_failed(store.error());

  runtime::App app{os, &events};
  features::radar::process::install_module_lookup(calendar_module_lookup(env, executable));
  // Before the radar's first refresh, which asks Google too.
  auto google_account = open_google_account(*google, env, executable);
  auto backend = runtime::start(app, *store);
  if (!backend) return setup_failed(backend.error());

  ShellServices shell;
  shell.home_dir = home_folder(env).value_or("/");
  shell.restart = [data = *store, os, executable, argv] {
    const auto preferences = data->preferences();
    const std::string shortcut = preferences ? preferences->global_shortcut : "";
    relaunch(*data, *os, shortcut, executable, argv);
  };
  shell.updater = std::make_shared<runtime::update::Updater>(
      runtime::update::settings_from(
          env, kVersion, executable, desktop_module_candidates(executable),
          module_candidates(executable, features::radar::native::kStoreModule)),
      runtime::update::system_seams(program->posix.fs, &events));
  shell.google = google_account;
  program->dispatcher = std::make_unique<Dispatcher>(*backend, program->pool, std::move(shell));

  program->server->start();
  std::printf("Orvane is running at http://127.0.0.1:%u/#token=%s\n",
              static_cast<unsigned>(program->server->port()), token.c_str());
  std::fflush(stdout);
#if ORVANE_HAS_DESKTOP
  if (program->desktop) {
    run_desktop(*program->desktop,
                "http://127.0.0.1:" + std::to_string(program->server->port()) + "/#token=" + token,
                *resolved, stop_signals);
  }
#endif

  for (;;) {
    int signal_number = 0;
    if (sigwait(&stop_signals, &signal_number) == 0) {
      std::fflush(stdout);
      ::_exit(0);
    }
  }
}

}  // namespace orvane::app
