#pragma once
// What every child process of Orvane starts with: standard input on /dev/null, standard output
// and error each on /dev/null or a pipe of the caller's, no other descriptor, every signal at
// its default and none blocked (the program ignores SIGPIPE and SIGXFSZ and blocks its stop
// signals in most threads; no child expects that), and optionally a process group of its own.

#include <spawn.h>

#include <string>
#include <vector>

namespace orvane::platform {

struct SpawnOptions {
  int output_fd = -1;      // the child's standard output; /dev/null when negative
  int error_fd = -1;       // the child's standard error; /dev/null when negative
  bool own_group = false;  // a process group of its own, to be stopped as a whole
};

// A descriptor closed once, whatever path a run takes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_;
};

// Owns the spawn attributes and file actions until posix_spawn has used them.
class SpawnSetup {
 public:
  SpawnSetup();
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Answers 0 or the errno of the first step that failed.
  [[nodiscard]] int prepare(const SpawnOptions& options);

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actions_ok_ = false;
  bool attributes_ok_ = false;
};

// The program's environment without Orvane's own settings, as posix_spawn takes it:
// ORVANE_TOKEN would let the child, and whatever it starts, drive Orvane.
class ChildEnvironment {
 public:
  enum class Keep {
    others,    // every variable but ORVANE_*
    settings,  // every variable but ORVANE_TOKEN: for tools the user points Orvane at, which
               // may read settings of their own there
  };
  explicit ChildEnvironment(Keep keep = Keep::others);
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  char* const* envp() const { return pointers_.data(); }

 private:
  std::vector<std::string> variables_;
  std::vector<char*> pointers_;
};

}  // namespace orvane::platform
