#pragma once
// Everything the store needs from the operating system, behind one seam: the file system,
// the download tool's process and the clock. Production passes the POSIX implementation
// (platform/linux/posix_env); tests pass fakes that fail the N-th call, interrupt, shorten
// writes or run a hook between two calls. Nothing under store/, focus/ or sleep/ reaches the
// disk, a process or the clock any other way. It sits below both the store and the platform
// code that implements it, so neither includes the other.
//
// Calls answer the system's errno value on failure; `system_text` turns it into the sentence
// users see.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace orvane::system {

using Errno = int;

// How a rename treats an entry already at the target.
enum class RenameMode {
  replace,     // rename(2): the target is replaced
  exchange,    // the two entries trade names; both must exist
  no_replace,  // fails with EEXIST when the target exists
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // open(2): flags and mode as the system takes them. Answers the descriptor.
  virtual std::expected<int, Errno> open(const std::string& path, int flags, mode_t mode) = 0;
  // One read(2) or write(2): the count may be short, and EINTR comes back as an error.
  virtual std::expected<std::size_t, Errno> read(int fd, char* buffer, std::size_t size) = 0;
  virtual std::expected<std::size_t, Errno> write(int fd, const char* data, std::size_t size) = 0;
  virtual std::expected<void, Errno> fsync(int fd) = 0;
  virtual std::expected<struct stat, Errno> fstat(int fd) = 0;
  virtual std::expected<void, Errno> close(int fd) = 0;

  // The status of the entry itself, not following a final symbolic link.
  virtual std::expected<struct stat, Errno> lstat(const std::string& path) = 0;
  // Entry names of a folder as raw bytes, without "." and "..", in the system's order.
  virtual std::expected<std::vector<std::string>, Errno> list(const std::string& folder) = 0;
  virtual std::expected<void, Errno> mkdir(const std::string& path, mode_t mode) = 0;
  // File systems that know no exchange or no-replace (some FUSE and network mounts) answer
  // EINVAL for those modes.
  virtual std::expected<void, Errno> rename(const std::string& from, const std::string& to,
                                            RenameMode mode = RenameMode::replace) = 0;
  virtual std::expected<void, Errno> unlink(const std::string& path) = 0;
  // Opens a folder, flushes its entries to stable storage and closes it.
  virtual std::expected<void, Errno> sync_dir(const std::string& path) = 0;

  // Seams that never remove folders or resolve paths may leave these two out; they then
  // answer ENOSYS.
  // rmdir(2): removes an empty folder.
  virtual std::expected<void, Errno> rmdir(const std::string& path);
  // realpath(3): the absolute path with every link, "." and ".." resolved; the entry must
  // exist.
  virtual std::expected<std::string, Errno> real_path(const std::string& path);
};

// A child process run with exactly the given arguments, standard streams on /dev/null and no
// other descriptor inherited.
class Processes {
 public:
  virtual ~Processes() = default;

  virtual std::expected<pid_t, Errno> spawn(const std::string& program,
                                            const std::vector<std::string>& arguments) = 0;
  // Without waiting: none while the child runs, else its wait status. A reaped child is gone.
  virtual std::expected<std::optional<int>, Errno> poll(pid_t child) = 0;
  virtual std::expected<void, Errno> kill(pid_t child) = 0;
  // Waits for the child to end and reaps it; answers its wait status.
  virtual std::expected<int, Errno> wait(pid_t child) = 0;
  virtual pid_t self() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual std::int64_t now_ms() = 0;        // Unix milliseconds
  virtual std::int64_t monotonic_ms() = 0;  // for deadlines
  virtual void sleep_ms(std::int64_t ms) = 0;
};

struct Env {
  FileSystem& fs;
  Processes& processes;
  Clock& clock;
  // The tool that downloads a cloud placeholder, run as TOOL download PLACEHOLDER.
  std::string download_tool = "/usr/bin/brctl";
};

// The system's sentence for an errno value (never empty).
std::string system_text(Errno error);

// Closes a descriptor of `fs` when reading stops, whichever way it stops. A close error after
// a complete read loses nothing, so it is not reported.
class Descriptor {
 public:
  Descriptor(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  ~Descriptor() { (void)fs_.close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  FileSystem& fs_;
  int fd_;
};

}  // namespace orvane::system
