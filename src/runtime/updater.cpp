/*
 * Finds a newer release and puts it in place of the running program and its modules. check()
 * downloads the manifest and keeps the release found in a slot; install() takes it only when the
 * caller names the same version. Each part is then downloaded to a temporary file beside its
 * target, checked against its signature and flushed; the program must also state the right version
 * before the renames begin. The busy flag, under the updater's mutex, admits one check or install
 * at a time. During a download one helper thread paces the progress events and another may do the
 * hashing.
 */
#include "runtime/updater.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <deque>
#include <random>
#include <utility>

#include "features/update/address.hpp"
#include "features/update/semver.hpp"
#include "features/update/verify.hpp"
#include "json/writer.hpp"
#include "text/expected.hpp"

namespace orvane::runtime::update {

namespace up = features::update;
using Steady = std::chrono::steady_clock;

constexpr std::uint64_t kWritebackStep = 8u << 20;

// ---- ProgressPacer ----

std::uint64_t ProgressPacer::start(std::int64_t now) {
  // Zero is sent at once and counts as the first message, so the next one waits a full gap. A
  // second start begins the pace anew.
  started_ = true;
  sent_at_ = now;
  sent_ = 0;
  latest_ = 0;
  return 0;
}

std::optional<std::uint64_t> ProgressPacer::offer(std::int64_t now, std::uint64_t count) {
  // Overwrites a count still held back: of several offered within one gap, the newest alone goes
  // out.
  latest_ = count;
  return tick(now);
}

// When the held count may go. None before start() or when the newest count has been sent already,
// so an unchanged count is not repeated.
std::optional<std::int64_t> ProgressPacer::due() const {
  if (!started_ || latest_ == sent_) return std::nullopt;
  return sent_at_ + kGapMs;
}

std::optional<std::uint64_t> ProgressPacer::tick(std::int64_t now) {
  const auto when = due();
  if (!when || now < *when) return std::nullopt;
  sent_at_ = now;
  sent_ = latest_;
  return sent_;
}

// Tells when the last count may go, without marking it as sent; sent_last() does that. None means
// it went out already, and zero, for a download that was never started, means at once.
std::optional<std::int64_t> ProgressPacer::finish(std::uint64_t count) {
  latest_ = count;
  if (started_ && count == sent_) return std::nullopt;
  return started_ ? sent_at_ + kGapMs : 0;
}

std::uint64_t ProgressPacer::sent_last(std::int64_t now) {
  started_ = true;
  sent_at_ = now;
  sent_ = latest_;
  return sent_;
}

namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch())
      .count();
}

// Sends one download's counts as the pacer allows; a thread of its own sends a held count
// when it falls due even while no byte arrives, and the last count once the pace allows, while
// the install goes on. Every count has been sent once the reporter is gone.
class Reporter {
 public:
  Reporter(Events* events, std::string version) : events_(events), version_(std::move(version)) {}
  // After finish(): waits for the last count to go out. Otherwise (a failed download) stops.
  ~Reporter() {
    {
      // After finish() the stop flag stays down, so run() still sends the last count and then
      // returns. Without finish() a count held back is dropped.
      std::lock_guard lock(mutex_);
      if (!finishing_) stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void start(std::optional<std::uint64_t> total) {
    std::lock_guard lock(mutex_);
    total_ = total;
    send(pacer_.start(now_ms()));
    // A repeated start resets the pace but keeps the one thread. The new thread blocks on the
    // mutex until this call returns.
    if (!thread_.joinable()) {
      thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "orvane-progress");
        run();
      });
    }
  }

  void count(std::uint64_t downloaded) {
    std::lock_guard lock(mutex_);
    if (auto now = pacer_.offer(now_ms(), downloaded)) {
      send(*now);
    } else {
      // The thread may be asleep without a time limit, as nothing was held until now; it has to
      // wake to work out when this count is due.
      wake_.notify_one();
    }
  }

  // The body ended with `downloaded` bytes: the last count goes out as soon as the pace
  // allows, without holding up the caller.
  void finish(std::uint64_t downloaded) {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    last_at_ = pacer_.finish(downloaded);
    // No thread means start() was never called, so nobody else would send the count.
    if (!thread_.joinable() && last_at_) {
      send(pacer_.sent_last(now_ms()));
      last_at_.reset();
    }
    wake_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    // Each round looks at the state afresh, because a wait can end early, by finish() or for no
    // reason. Nothing held means sleep until told; a held count means sleep until it is due, say
    // 40 ms when it is due at 1040 and the time is 1000.
    while (!stopping_) {
      if (finishing_) {
        if (!last_at_) return;
        const auto now = now_ms();
        if (now >= *last_at_) {
          send(pacer_.sent_last(now));
          return;
        }
        wake_.wait_for(lock, std::chrono::milliseconds(*last_at_ - now));
        continue;
      }
      const auto due = pacer_.due();
      if (!due) {
        wake_.wait(lock);
        continue;
      }
      const auto now = now_ms();
      if (now < *due) {
        wake_.wait_for(lock, std::chrono::milliseconds(*due - now));
        continue;
      }
      if (auto held = pacer_.tick(now)) send(*held);
    }
  }

  // Call with the mutex held: it keeps the pacer's decision and the event together, so counts
  // leave in order.
  void send(std::uint64_t downloaded) {
    if (events_ == nullptr) return;
    std::string payload;
    json::Writer w(payload, false);
    w.begin_object();
    w.key("version");
    w.string(version_);
    w.key("downloaded");
    w.integer(downloaded);
    w.key("total");
    if (total_) {
      w.integer(*total_);
    } else {
      w.null();
    }
    w.end_object();
    events_->emit(kProgressEvent, std::move(payload));
  }

  Events* events_;
  std::string version_;
  std::mutex mutex_;
  std::condition_variable wake_;
  ProgressPacer pacer_;
  std::optional<std::uint64_t> total_;
  bool stopping_ = false;
  bool finishing_ = false;
  std::optional<std::int64_t> last_at_;
  std::thread thread_;
};

// Feeds a prehashed signature's digest on a thread of its own, so hashing runs beside the
// download instead of after each chunk of it. What waits to be hashed is bounded: the
// download waits when kHashBacklog bytes are queued.
class HashPipe {
 public:
  static constexpr std::size_t kHashBacklog = 2u << 20;

  // The verifier must outlive the pipe and belongs to its thread until close() returns.
  explicit HashPipe(up::Verifier& verifier) : verifier_(verifier) {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "orvane-hash");
      run();
    });
  }
  ~HashPipe() { close(); }
  HashPipe(const HashPipe&) = delete;
  HashPipe& operator=(const HashPipe&) = delete;

  void push(std::span<const unsigned char> bytes) {
    std::unique_lock lock(mutex_);
    // A chunk larger than the whole backlog would wait forever by the first test alone; it is let
    // in once the queue is empty. With 1.5 MiB in the queue, a 1 MiB chunk waits and a 0.5 MiB one
    // enters.
    room_.wait(lock, [&] { return queued_ + bytes.size() <= kHashBacklog || queue_.empty(); });
    // Copied, because the thread hashes the bytes after push() has returned.
    queue_.emplace_back(bytes.begin(), bytes.end());
    queued_ += bytes.size();
    ready_.notify_one();
  }

  // Returns once everything pushed has been hashed.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
      if (queue_.empty()) return;
      std::vector<unsigned char> chunk = std::move(queue_.front());
      queue_.pop_front();
      // Hashing runs without the lock, so the download can queue more meanwhile. The chunk counts
      // against the backlog until it is hashed.
      lock.unlock();
      verifier_.update(chunk);
      lock.lock();
      queued_ -= chunk.size();
      room_.notify_one();
    }
  }

  up::Verifier& verifier_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::vector<unsigned char>> queue_;
  std::size_t queued_ = 0;
  bool closed_ = false;
  std::thread thread_;
};

// "/opt/app/orvane" gives "/opt/app", "/orvane" gives "/", and a bare "orvane" gives ".".
std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string join(const std::string& folder, std::string_view name) {
  return (folder == "/" ? "" : folder) + "/" + std::string(name);
}

std::string without_v(std::string_view version) {
  if (!version.empty() && (version.front() == 'v' || version.front() == 'V')) {
    version.remove_prefix(1);
  }
  return std::string(version);
}

std::string refused(const std::string& url) {
  return "Refused to ask " + url +
         ": updates come only from https addresses, or over http from this computer.";
}

std::string random_name() {
  static const char digits[] = "0123456789abcdef";
  std::random_device device;
  // The prefix is what remove_leftovers() looks for; 16 random hex digits make a clash unlikely.
  std::string name(kTemporaryPrefix);
  for (int i = 0; i < 16; ++i) name += digits[device() % 16];
  return name;
}

// A file the install writes: removed again unless it was moved into place.
struct Temporary {
  system::FileSystem& fs;
  std::string path;
  int fd = -1;
  bool placed = false;

  explicit Temporary(system::FileSystem& f) : fs(f) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  // Closes before unlinking. After an exchange the path holds the old module, and since `placed`
  // is still false there, that file is removed here.
  ~Temporary() {
    close();
    if (!path.empty() && !placed) (void)fs.unlink(path);
  }
  std::expected<void, system::Errno> close() {
    if (fd < 0) return {};
    // The number is given up before closing. After a failed close the descriptor may be gone and
    // its number in use elsewhere, so it is not closed twice.
    const int was = std::exchange(fd, -1);
    return fs.close(was);
  }
};

// One file to replace: where it is, what replaces it and how it is checked.
struct Part {
  std::string what;    // "Orvane 1.2.0" or "the desktop back end", for the texts
  std::string target;  // the file replaced
  up::Asset asset;
  std::optional<up::Signature> signature;
  mode_t mode = 0755;
  // Behind a pointer because a Temporary cannot be moved, while parts move when their vector
  // grows.
  std::unique_ptr<Temporary> temporary;
};

std::expected<void, std::string> write_all(system::FileSystem& fs, int fd,
                                           std::span<const unsigned char> bytes,
                                           const std::string& path) {
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  std::size_t left = bytes.size();
  // A short write goes on with the rest, and an interrupted one is repeated. Zero bytes written is
  // an error, as the loop would otherwise not end.
  while (left > 0) {
    auto wrote = fs.write(fd, data, left);
    if (!wrote) {
      if (wrote.error() == EINTR) continue;
      return std::unexpected("Cannot write " + path + ": " + system::system_text(wrote.error()));
    }
    if (*wrote == 0) return std::unexpected("Cannot write " + path + ": nothing was written");
    data += *wrote;
    left -= *wrote;
  }
  return {};
}

// Removes what a killed install left beside `target`.
void remove_leftovers(system::FileSystem& fs, const std::string& folder) {
  auto names = fs.list(folder);
  if (!names) return;
  for (const auto& name : *names) {
    if (name.starts_with(kTemporaryPrefix)) (void)fs.unlink(join(folder, name));
  }
}

// The signature over a whole file ("Ed"): the file as written, mapped for the check.
std::expected<void, std::string> verify_whole(up::Verifier& verifier, int fd, std::size_t size) {
  // A mapping of length zero is an error in mmap, so an empty file is handed over as an empty
  // span.
  if (size == 0) {
    return verifier.finish({});
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return std::unexpected(std::string(up::kCannotCheck));
  auto checked = verifier.finish({static_cast<const unsigned char*>(mapped), size});
  ::munmap(mapped, size);
  return checked;
}

bool matches_release(const std::string& output, const up::Version& release) {
  std::string_view line(output);
  const auto end = line.find('\n');
  if (end != std::string_view::npos) line = line.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  constexpr std::string_view kName = "Orvane ";
  if (!line.starts_with(kName)) return false;
  const auto version = up::parse_version(line.substr(kName.size()));
  return version && up::compare(*version, release) == 0;
}

std::string first_line(const std::string& output) {
  std::string line = output.substr(0, output.find('\n'));
  if (line.size() > 120) line = line.substr(0, 120) + "\u2026";
  return line;
}

}  // namespace

// ---- Settings and seams ----

Settings settings_from(const std::function<std::optional<std::string>(std::string_view)>& env,
                       std::string running_version, std::string target,
                       std::vector<std::string> module_candidates,
                       std::vector<std::string> calendar_module_candidates) {
  Settings settings;
  if (auto url = env("ORVANE_UPDATE_URL"); url && !url->empty()) settings.manifest_url = *url;
  if (auto key = env("ORVANE_UPDATE_PUBKEY"); key && !key->empty()) {
    settings.public_key = *key;
    settings.key_from_environment = true;
  }
  settings.running_version = std::move(running_version);
  settings.target = std::move(target);
  settings.module_candidates = std::move(module_candidates);
  settings.calendar_module_candidates = std::move(calendar_module_candidates);
  return settings;
}

// The file system and the events are kept as plain pointers, so both must outlive the updater.
Seams system_seams(system::FileSystem& fs, Events* events) {
  return Seams{
      .fs = &fs,
      .fetch = [](const platform::FetchRequest& r) { return platform::fetch(r); },
      .probe = [](const std::string& path) { return platform::run_version_probe(path); },
      .change_mode = [](int fd, mode_t mode) -> std::expected<void, system::Errno> {
        if (::fchmod(fd, mode) != 0) return std::unexpected(errno);
        return {};
      },
      .events = events,
  };
}

// ---- Updater ----

struct Updater::Busy {
  // Lowers the flag on every way out. Its destructor takes the mutex, so it is built after the
  // lock that raised the flag has been released.
  Updater& updater;
  ~Busy() {
    std::lock_guard lock(updater.mutex_);
    updater.busy_ = false;
  }
};

Updater::Updater(Settings settings, Seams seams)
    : settings_(std::move(settings)), seams_(std::move(seams)) {}

Updater::~Updater() = default;

std::expected<std::string, std::string> Updater::check() {
  {
    std::lock_guard lock(mutex_);
    if (busy_) return std::unexpected(std::string(kBusy));
    busy_ = true;
    slot_.reset();  // a check replaces the update found; a failed or empty one clears it
  }
  Busy busy{*this};
  return check_locked();
}

// Runs without the mutex, in spite of its name: the raised busy flag keeps other calls out, and
// they are refused at once instead of waiting for the network.
std::expected<std::string, std::string> Updater::check_locked() {
  // The key is not used for the manifest; a key that cannot be read is reported here, before an
  // update is offered that could not be checked.
  if (auto key = up::read_public_key(settings_.public_key); !key) {
    return std::unexpected(key.error() + (settings_.key_from_environment
                                              ? " (the key comes from ORVANE_UPDATE_PUBKEY)"
                                              : ""));
  }
  const auto running = up::parse_version(settings_.running_version);
  if (!running) return std::unexpected("The running version is not a version: " +
                                       settings_.running_version);
  const std::string& url = settings_.manifest_url;
  std::string body;
  platform::FetchRequest request;
  request.url = url;
  request.allowed = up::allowed_address;
  request.total_limit = std::chrono::milliseconds(kManifestTimeLimit);
  request.max_body = kManifestLimit;
  request.on_data = [&body](std::span<const unsigned char> bytes)
      -> std::expected<void, std::string> {
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  };
  auto fetched = seams_.fetch(request);
  if (!fetched) {
    const auto& e = fetched.error();
    switch (e.kind) {
      case platform::FetchError::Kind::refused:
        return std::unexpected(refused(e.url));
      case platform::FetchError::Kind::status:
        return std::unexpected(
            up::invalid_release(url, "the server answered status " + std::to_string(e.status)));
      case platform::FetchError::Kind::too_large:
        return std::unexpected(up::invalid_release(url, "the answer is larger than 1 MiB"));
      case platform::FetchError::Kind::sending:
      case platform::FetchError::Kind::sink:
        return std::unexpected(e.text);
    }
  }
  ORVANE_TRY(release, up::read_manifest(body, *running, url));
  // No release to offer: the answer is the JSON text null and the slot stays empty, so install()
  // refuses.
  if (!*release) return std::string("null");

  std::string answer;
  json::Writer w(answer, false);
  w.begin_object();
  w.key("version");
  w.string(without_v((*release)->version));
  w.key("notes");
  w.string((*release)->notes);
  w.key("date");
  if ((*release)->date) {
    w.string(*(*release)->date);
  } else {
    w.null();
  }
  w.end_object();
  std::lock_guard lock(mutex_);
  slot_ = std::move(**release);
  return answer;
}

std::expected<void, std::string> Updater::install(std::string_view version) {
  std::optional<up::Release> release;
  {
    std::lock_guard lock(mutex_);
    if (busy_) return std::unexpected(std::string(kBusy));
    if (!slot_ || without_v(slot_->version) != without_v(version)) {
      return std::unexpected(std::string(kNotChecked));
    }
    busy_ = true;
    // A copy: the slot stays filled, so a failed install can be tried again without a new check.
    release = slot_;
  }
  Busy busy{*this};
  return install_locked(*release);
}

// Works in stages: collect the parts, create the temporaries, download and verify, probe the
// program, rename. Until the renames, a return leaves the targets untouched, and the Temporaries
// remove their files.
std::expected<void, std::string> Updater::install_locked(const up::Release& release) {
  system::FileSystem& fs = *seams_.fs;
  const std::string version = without_v(release.version);
  const auto expected_version = up::parse_version(release.version);
  if (!expected_version) return std::unexpected("The update\u2019s version is not a version.");
  ORVANE_TRY(key, up::read_public_key(settings_.public_key));

  // What is replaced: the program, and each of its modules that is where it looks.
  struct Slot {
    const char* what;     // for the texts
    const char* missing;  // "a desktop back end"
    const std::vector<std::string>* candidates;
    const std::optional<up::Asset>* asset;
  };
  const Slot slots[] = {
      {"the desktop back end", "a desktop back end", &settings_.module_candidates,
       &release.desktop_module},
      {"the calendar store module", "a calendar store module",
       &settings_.calendar_module_candidates, &release.calendar_module},
  };
  // Modules first and the program last; the code below relies on this when it takes parts.back()
  // as the program and size() - 1 as the number of modules.
  std::vector<Part> parts;
  const auto add = [&parts](std::string what, std::string target, up::Asset asset) {
    Part& part = parts.emplace_back();
    part.what = std::move(what);
    part.target = std::move(target);
    part.asset = std::move(asset);
  };
  for (const Slot& slot : slots) {
    std::optional<std::string> module;
    for (const auto& candidate : *slot.candidates) {
      auto found = fs.lstat(candidate);
      if (!found) continue;
      if (S_ISLNK(found->st_mode)) {
        // The module behind a link is replaced where it lies; a dangling link loads nothing.
        auto real = fs.real_path(candidate);
        if (!real) continue;
        module = *real;
      } else {
        module = candidate;
      }
      break;
    }
    if (!module) continue;
    // Without this the old module would stay beside a new program.
    if (!*slot.asset) {
      return std::unexpected("Orvane " + version + " comes without " + slot.missing +
                             " to replace " + *module +
                             ", so it cannot be installed here. Nothing was changed.");
    }
    add(slot.what, *module, **slot.asset);
  }
  add("Orvane " + version, settings_.target, release.program);

  for (auto& part : parts) {
    ORVANE_TRY(signature, up::read_signature(part.asset.signature));
    part.signature = *signature;
    auto current = fs.lstat(part.target);
    if (!current) {
      return std::unexpected("Cannot read " + part.target + ": " +
                             system::system_text(current.error()) + ". Nothing was changed.");
    }
    // Keeps the nine permission bits: 0100755 becomes 0755, and set-user-id or sticky bits are
    // dropped.
    part.mode = current->st_mode & 0777;
  }

  // Room beside each file, before anything is downloaded: a folder that cannot be written
  // fails here. What a killed install left goes first.
  for (auto& part : parts) remove_leftovers(fs, folder_of(part.target));
  // A loop of its own: parts can share a folder, and cleaning it after the first temporary was
  // made would delete that file.
  for (auto& part : parts) {
    const std::string folder = folder_of(part.target);
    auto temporary = std::make_unique<Temporary>(fs);
    // Starts as a name clash to let the loop begin. A clash gets a new name, up to eight tries;
    // another error ends the loop at once.
    std::expected<int, system::Errno> opened = std::unexpected(EEXIST);
    for (int attempt = 0; attempt < 8 && !opened && opened.error() == EEXIST; ++attempt) {
      temporary->path = join(folder, random_name());
      // O_EXCL refuses a file that exists already, reading is needed for the later mapping, and
      // 0600 keeps the file from being run before it has been checked.
      opened = fs.open(temporary->path, O_RDWR | O_CREAT | O_EXCL, 0600);
    }
    if (!opened) {
      // No file was made here, and after a clash the name belongs to another one, so the
      // destructor must not unlink it.
      temporary->path.clear();
      return std::unexpected("Cannot write to the folder " + folder + ": " +
                             system::system_text(opened.error()) + ". Nothing was changed.");
    }
    temporary->fd = *opened;
    part.temporary = std::move(temporary);
  }

  // The program first: it is what the progress is mostly about.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    Part& part = *it;
    Temporary& temporary = *part.temporary;
    up::Verifier verifier(*key, *part.signature);
    std::optional<HashPipe> hashing;
    // The pipe is declared after the verifier and so is destroyed before it, also on an early
    // return while chunks are queued.
    if (!verifier.needs_whole_message()) hashing.emplace(verifier);
    Reporter reporter(seams_.events, version);
    std::uint64_t downloaded = 0;
    std::uint64_t flushed = 0;
    platform::FetchRequest request;
    request.url = part.asset.url;
    request.allowed = up::allowed_address;
    // The manifest request limits the total time; this one asks for a least speed instead, since a
    // fair total depends on the size and the line.
    request.low_speed_bytes = kSlowBytes;
    request.low_speed_time = kSlowTime;
    request.max_body = kDownloadLimit;
    request.on_start = [&reporter](std::optional<std::uint64_t> total)
        -> std::expected<void, std::string> {
      reporter.start(total);
      return {};
    };
    request.on_data = [&](std::span<const unsigned char> bytes)
        -> std::expected<void, std::string> {
      ORVANE_TRY_VOID(write_all(fs, temporary.fd, bytes, temporary.path));
      if (hashing) hashing->push(bytes);
      downloaded += bytes.size();
      // Start writing back what has arrived while the rest downloads, so the fsync before
      // the rename has little left to do. Only a hint: errors show up at the fsync.
      if (downloaded - flushed >= kWritebackStep) {
        (void)::sync_file_range(temporary.fd, static_cast<off_t>(flushed),
                                static_cast<off_t>(downloaded - flushed), SYNC_FILE_RANGE_WRITE);
        // If 5 MiB and then 4 MiB arrive, the second chunk makes 9 MiB pending; that range is
        // handed over and the next request comes at 17 MiB.
        flushed = downloaded;
      }
      reporter.count(downloaded);
      return {};
    };
    auto fetched = seams_.fetch(request);
    if (!fetched) {
      const auto& e = fetched.error();
      switch (e.kind) {
        case platform::FetchError::Kind::refused:
          return std::unexpected(refused(e.url));
        case platform::FetchError::Kind::status:
          return std::unexpected("Could not download " + part.what + " from " + e.url +
                                 ": the server answered status " + std::to_string(e.status) +
                                 ". Nothing was changed.");
        case platform::FetchError::Kind::too_large:
          return std::unexpected("The download of " + part.what + " from " + e.url +
                                 " is larger than 256 MiB. Nothing was changed.");
        case platform::FetchError::Kind::sending:
        case platform::FetchError::Kind::sink:
          return std::unexpected(e.text + ". Nothing was changed.");
      }
    }
    // Called before the checks so that the last count can go out while they run.
    reporter.finish(downloaded);

    std::expected<void, std::string> verified;
    // The pipe must be empty and its thread ended before finish() reads the digest; an earlier
    // call would miss queued chunks.
    if (hashing) hashing->close();
    if (verifier.needs_whole_message()) {
      verified = verify_whole(verifier, temporary.fd, downloaded);
    } else {
      verified = verifier.finish();
    }
    if (!verified) {
      return std::unexpected(part.what + " from " + part.asset.url + ": " + verified.error() +
                             " Nothing was changed.");
    }
    // Only a verified file gets its mode, and this comes before the flush so that the flush covers
    // it.
    if (auto moded = seams_.change_mode(temporary.fd, part.mode); !moded) {
      return std::unexpected("Cannot set the mode of " + temporary.path + ": " +
                             system::system_text(moded.error()) + ". Nothing was changed.");
    }
    // The content must reach the disk before the rename; after a power cut the target could
    // otherwise name an incomplete file.
    if (auto synced = fs.fsync(temporary.fd); !synced) {
      return std::unexpected("Cannot flush " + temporary.path + ": " +
                             system::system_text(synced.error()) + ". Nothing was changed.");
    }
    // Closed before the probe: Linux refuses to run a file that is open for writing.
    if (auto closed = temporary.close(); !closed) {
      return std::unexpected("Cannot close " + temporary.path + ": " +
                             system::system_text(closed.error()) + ". Nothing was changed.");
    }
  }

  // The new program must start and say it is the version the manifest announced.
  Part& program = parts.back();
  auto ran = seams_.probe(program.temporary->path);
  if (!ran) {
    return std::unexpected("The downloaded Orvane " + version + " did not answer --version: " +
                           ran.error() + ". Nothing was changed.");
  }
  if (!WIFEXITED(ran->status) || WEXITSTATUS(ran->status) != 0) {
    const std::string how = WIFEXITED(ran->status)
                                ? "ended with status " + std::to_string(WEXITSTATUS(ran->status))
                                : "was ended by signal " + std::to_string(WTERMSIG(ran->status));
    return std::unexpected("The downloaded Orvane " + version + " " + how +
                           " when asked for its version. Nothing was changed.");
  }
  if (!matches_release(ran->output, *expected_version)) {
    return std::unexpected("The downloaded program calls itself \u201c" +
                           first_line(ran->output) + "\u201d, not \u201cOrvane " + version +
                           "\u201d. Nothing was changed.");
  }

  // The modules first, each traded with the old one so that a later failure can put it back;
  // the program last.
  const std::size_t modules = parts.size() - 1;
  // Stays empty for a module that was replaced outright, whose old file is gone.
  std::vector<std::optional<std::string>> old_modules(modules);  // where each old one now sits
  // Puts back the modules traded so far; names those that could not be.
  const auto put_back = [&](std::size_t traded) {
    std::string stuck;
    // Counts down from the last one traded: 2 visits 1, then 0, while 0 visits none and answers
    // that nothing was changed.
    for (std::size_t i = traded; i-- > 0;) {
      Part& part = parts[i];
      // Exchanging again returns the old module to its place and the new one to the temporary's
      // name, where the Temporary removes it.
      if (old_modules[i] &&
          fs.rename(*old_modules[i], part.target, system::RenameMode::exchange)) {
        (void)fs.sync_dir(folder_of(part.target));
        continue;
      }
      std::string what = part.what;
      what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
      stuck += " " + what + " was replaced already; Orvane starts without it until the update "
               "is installed.";
    }
    return stuck.empty() ? std::string(" Nothing was changed.") : stuck;
  };
  for (std::size_t i = 0; i < modules; ++i) {
    Part& part = parts[i];
    Temporary& temporary = *part.temporary;
    // An exchange leaves no moment without a file at the target.
    auto traded = fs.rename(temporary.path, part.target, system::RenameMode::exchange);
    if (traded) {
      old_modules[i] = temporary.path;  // the old module now sits at the temporary's name
    } else if (traded.error() == EINVAL) {
      // EINVAL is what a file system without exchange answers. A plain rename then overwrites the
      // old module, so put_back() cannot restore it.
      traded = fs.rename(temporary.path, part.target, system::RenameMode::replace);
      if (traded) temporary.placed = true;
    }
    if (!traded) {
      return std::unexpected("Cannot replace " + part.target + ": " +
                             system::system_text(traded.error()) + "." + put_back(i));
    }
    (void)fs.sync_dir(folder_of(part.target));
  }
  Temporary& temporary = *program.temporary;
  // Until this rename the old program is the one that starts; if it fails, the modules go back
  // too.
  if (auto moved = fs.rename(temporary.path, program.target); !moved) {
    return std::unexpected("Cannot replace " + program.target + ": " +
                           system::system_text(moved.error()) + "." + put_back(modules));
  }
  temporary.placed = true;
  // The new files are in place by now, so this error undoes nothing; what is uncertain is whether
  // the rename survives a power cut.
  if (auto synced = fs.sync_dir(folder_of(program.target)); !synced) {
    return std::unexpected("Orvane " + version + " is in place, but its folder could not be "
                           "flushed: " + system::system_text(synced.error()) + ".");
  }
  // The old modules, now under their temporaries' names, go with the Temporaries.
  return {};
}

}  // namespace orvane::runtime::update
