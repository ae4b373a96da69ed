#pragma once
// Writing a mutation's daily logs. A log holds most of a folder's bytes and a tick changes one
// day of it, so a log is written from the bytes this store last wrote for it: the entries of
// the days that did not change are copied, only the changed days are encoded and judged by the
// file's rules, and the result is byte for byte encode(log). The memory of the version a commit
// replaced is reused for the next change of that log, so a tick neither allocates a whole log
// nor frees one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/daily_log.hpp"
#include "store/file_cache.hpp"
#include "store/records.hpp"
#include "store/shared_bytes.hpp"

namespace orvane::store {

// A map-form log's written form.
struct WrittenLog {
  SharedBytes bytes;  // encode(log)
  std::shared_ptr<const LogPlaces> places;
  // The log is exactly the record check_file reads from the bytes: it passes the rules and
  // they change nothing in it.
  bool checked = false;
  // The log holds the same days as the `before` it was written against.
  bool unchanged = false;
  // The dates on which it differs from that `before`: changed, added or removed.
  std::vector<std::string> dates;
};

// encode(log) with its places. A log is mostly the days it held before, so the entry of a
// day that `before` holds alike is copied from before's own written form when it is given
// (`previous`, with its places), and only the other days are judged for `checked`: before
// passed the rules when it was read. Without `before` every day is judged. When
// `differs_on` is given, `log` is known to hold before's days under every other date, and
// with `previous` only those dates are looked at.
[[nodiscard]] WrittenLog write_log(const contracts::DailyLog& log,
                                   const contracts::DailyLog* before,
                                   const WrittenLog* previous,
                                   const std::vector<std::string>* differs_on = nullptr);

// What a commit is to write: file name -> bytes, and of those the ones whose record is known.
struct WritePlan {
  FileBytes writes;
  CheckedWrites checked;
};

// The logs of one mutation, between its load and its commit.
class LogWriter {
 public:
  // `loaded`: the records the mutation's load read, by file name.
  LogWriter(FileCache& cache, const FileRecords& loaded) : cache_(cache), loaded_(loaded) {}

  // Before the operation changes `log`, what the load gave for file `name`: moves it into the
  // memory of the version this store's last commit of that file replaced, and from then on
  // records the dates it changes.
  void reuse(const std::string& name, contracts::DailyLog& log);

  // The dates on which `log` may differ from `loaded`, what the load gave for file `name`: none
  // while it still shares the loaded days, those changed since reuse(), nullptr when unknown.
  [[nodiscard]] const std::vector<std::string>* changed_dates(
      std::string_view name, const contracts::DailyLog& log,
      const contracts::DailyLog& loaded) const;

  // Adds file `name` holding `log` to the plan when the log differs from `seen` (what the load
  // gave for it; nullptr: the log is new) or when `must`; with its record when that is known
  // to be what the bytes hold. A log the load read in the list form is written only when its
  // days changed.
  void write(WritePlan& plan, const std::string& name, const contracts::DailyLog& log,
             const contracts::DailyLog* seen, bool must) const;

 private:
  // The checked record of a log file the load read in the map form; none for another.
  const contracts::DailyLog* read_log(std::string_view name) const;
  // The written form this store last gave the log the load read as `name`, when known.
  std::optional<WrittenLog> written_before(const std::string& name) const;
  // The dates changed since reuse() when `log` is the one reused as `name`.
  const std::vector<std::string>* reused_dates(std::string_view name,
                                               const contracts::DailyLog& log) const;

  FileCache& cache_;
  const FileRecords& loaded_;
  std::optional<std::string> reused_;  // the name of the log whose changed dates are recorded
};

}  // namespace orvane::store
