// The radar's cache and refresh rules, its thread, and the calendar-store worker's waits,
// order and texts, against stand-in sources and a stand-in store.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/radar/native.hpp"
#include "features/radar/radar.hpp"
#include "features/radar/select.hpp"
#include "store/fake_env.hpp"
#include "store/store.hpp"
#include "support/eventually.hpp"
#include "support/zone.hpp"

namespace orvane::features::radar {
namespace {

using namespace std::chrono_literals;
using native::Access;
using native::CalendarLists;
using native::Fetched;
using native::Query;

constexpr std::int64_t kMinute = 60'000;
// 2026-03-10T08:00:00Z.
constexpr std::int64_t kMorning = 1'773'129'600'000;

time::LocalTime at(std::int64_t ms) { return time::local_time(ms).value(); }

// The id is made from the title and date, so two calls with the same arguments give equal items,
// which the tests of an unchanged answer rely on.
RadarItem event(std::string title, std::int64_t date, std::int64_t end) {
  return {.id = "cal/" + title + ":" + std::to_string(date), .title = title, .date = date,
          .end = end, .all_day = false, .source = "Work", .kind = Kind::event};
}

constexpr Access kFull{AccessState::full_access, AccessState::full_access};

// Sources whose answers a test sets; counts the calls.
struct Stand {
  // Guards the answers and counts, since the radar's own thread may call the sources while a test
  // reads them.
  std::mutex mutex;
  Access access = kFull;
  std::expected<Fetched, std::string> fetched = Fetched{};
  std::expected<CalendarLists, std::string> lists = CalendarLists{};
  int fetches = 0;
  int list_reads = 0;
  std::function<void()> during_access;

  // The callbacks hold this, so the Stand must outlive the Radar built on them; in the fixtures it
  // is a member while each Radar is a local of the test body.
  Sources sources() {
    return {
        .access =
            [this] {
              // Runs before the mutex is taken, so a hook may block or call back into the radar
              // without holding up the other sources.
              if (during_access) during_access();
              std::lock_guard lock(mutex);
              return access;
            },
        .fetch =
            [this](const Query&) {
              std::lock_guard lock(mutex);
              ++fetches;
              return fetched;
            },
        .calendars =
            [this] {
              std::lock_guard lock(mutex);
              ++list_reads;
              return lists;
            },
        .request_access = [](bool, bool) { return std::expected<void, std::string>{}; },
    };
  }
  void items(std::vector<RadarItem> items) {
    std::lock_guard lock(mutex);
    fetched = Fetched{std::move(items), std::nullopt};
  }
  int fetch_count() {
    std::lock_guard lock(mutex);
    return fetches;
  }
};

class RadarCache : public ::testing::Test {
 protected:
  // With UTC as local time kMorning is 08:00 on the wall, and midnight lies exactly 16 h later.
  support::ScopedZone zone_{"UTC0"};
  Stand stand;
  contracts::RadarConfig settings;
};

TEST_F(RadarCache, AFreshCacheIsReadWithoutFetchingUpToTheEdgeOfItsWindow) {
  struct Case {
    std::int64_t age;
    bool fetches;
  };
  // A cache exactly 300000 ms old still counts as fresh and one millisecond more does not. An age
  // of -1, a clock set back, is stale too.
  for (const Case c : {Case{300'000, false}, Case{300'001, true}, Case{-1, true}}) {
    Radar fresh(stand.sources());
    (void)fresh.ensure_fresh_within(settings, false, 300'000, at(kMorning));
    const int before = stand.fetch_count();
    (void)fresh.ensure_fresh_within(settings, false, 300'000, at(kMorning + c.age));
    EXPECT_EQ(stand.fetch_count() - before, c.fetches ? 1 : 0) << "age " << c.age;
  }
}

// A cache belongs to the settings that decide what is read and to the local day. Changing
// keywords, the alert time or due alerts leaves it valid; changing the picked sources or the range
// of days does not.
TEST_F(RadarCache, OnlyTheSettingsThatChangeWhatIsReadAndANewDayFetchAgain) {
  struct Case {
    const char* name;
    std::function<void(contracts::RadarConfig&)> change;
    std::int64_t later;
    bool fetches;
  };
  const std::vector<Case> cases = {
      {"keywords", [](auto& s) { s.keywords = {"exam"}; }, 0, false},
      {"alert time", [](auto& s) { s.alert_time = "18:00"; }, 0, false},
      {"due alerts", [](auto& s) { s.due_alerts = false; }, 0, false},
      {"calendars", [](auto& s) { s.calendars = {"Work"}; }, 0, true},
      {"reminder lists", [](auto& s) { s.reminder_lists = {"Home"}; }, 0, true},
      {"reminders", [](auto& s) { s.include_reminders = false; }, 0, true},
      {"days ahead", [](auto& s) { s.days_ahead = 7; }, 0, true},
      {"days back", [](auto& s) { s.overdue_days_back = 3; }, 0, true},
      // 08:00 + 16 h is past midnight.
      {"midnight", [](auto&) {}, 16 * 60 * kMinute, true},
  };
  for (const auto& c : cases) {
    Radar radar(stand.sources());
    (void)radar.ensure_fresh_within(settings, false, 300'000, at(kMorning));
    auto changed = settings;
    c.change(changed);
    // The window of 60000000 ms is 16 h 40 min, longer than the 16 h of the midnight case, so a
    // fetch there comes from the new day and not from age.
    const int before = stand.fetch_count();
    (void)radar.ensure_fresh_within(changed, false, 60'000'000, at(kMorning + c.later));
    EXPECT_EQ(stand.fetch_count() - before, c.fetches ? 1 : 0) << c.name;
  }
}

// Each call is forced, so each one fetches, and the return value alone tells whether items, lists
// or error differ from the last refresh.
TEST_F(RadarCache, ARefreshTellsWhetherWhatReadersSeeChanged) {
  Radar radar(stand.sources());
  stand.items({event("Standup", kMorning + 60 * kMinute, kMorning + 75 * kMinute)});
  EXPECT_TRUE(radar.ensure_fresh_within(settings, true, 300'000, at(kMorning)));
  // The same answer again: only refreshedAt moves.
  EXPECT_FALSE(radar.ensure_fresh_within(settings, true, 300'000, at(kMorning + kMinute)));
  EXPECT_EQ(radar.cache().refreshed_at, kMorning + kMinute);
  // An error alone is a change, and so is its end.
  stand.fetched = std::unexpected(std::string(native::kNoAnswer));
  EXPECT_TRUE(radar.ensure_fresh_within(settings, true, 300'000, at(kMorning + 2 * kMinute)));
  stand.items({event("Standup", kMorning + 60 * kMinute, kMorning + 75 * kMinute)});
  EXPECT_TRUE(radar.ensure_fresh_within(settings, true, 300'000, at(kMorning + 3 * kMinute)));
  // New lists are a change.
  stand.lists = CalendarLists{{{"Work", "On This Computer"}}, {}};
  EXPECT_TRUE(radar.ensure_fresh_within(settings, true, 300'000, at(kMorning + 4 * kMinute)));
}

// Old items stay on show after a failure only while the settings they were read for still hold.
// With days_ahead changed to 7 they would answer another question, so the cache is emptied.
TEST_F(RadarCache, AFailedFetchKeepsTheItemsOfTheSameSettingsOnly) {
  Radar radar(stand.sources());
  const auto standup = event("Standup", kMorning + 60 * kMinute, kMorning + 75 * kMinute);
  stand.items({standup});
  (void)radar.ensure_fresh_within(settings, true, 300'000, at(kMorning));
  stand.fetched = std::unexpected(std::string(native::kNoAnswer));
  (void)radar.ensure_fresh_within(settings, true, 300'000, at(kMorning + kMinute));
  EXPECT_EQ(radar.cache().items, std::vector{standup});
  EXPECT_EQ(radar.cache().error, native::kNoAnswer);

  auto other = settings;
  other.days_ahead = 7;
  (void)radar.ensure_fresh_within(other, true, 300'000, at(kMorning + 2 * kMinute));
  EXPECT_TRUE(radar.cache().items.empty());
  // A failed refresh counts as fresh: not retried within the window unless forced.
  const int before = stand.fetch_count();
  (void)radar.ensure_fresh_within(other, false, 300'000, at(kMorning + 3 * kMinute));
  EXPECT_EQ(stand.fetch_count(), before);
}

TEST_F(RadarCache, SourcesThatCouldNotBeReadLeadTheErrorWhileTheOthersAreShown) {
  Radar radar(stand.sources());
  const auto standup = event("Standup", kMorning + 60 * kMinute, kMorning + 75 * kMinute);
  stand.fetched = Fetched{{standup}, "Could not read \u201cHome\u201d: gone"};
  (void)radar.ensure_fresh_within(settings, true, 300'000, at(kMorning));
  EXPECT_EQ(radar.cache().items, std::vector{standup});
  EXPECT_EQ(radar.cache().error, "Could not read \u201cHome\u201d: gone");
}

// Google answers a test sets.
class StandInGoogle final : public GoogleSource {
 public:
  GoogleAnswer answer = GoogleNotConnected{};
  bool supported() const override { return true; }
  bool connected() override { return !std::holds_alternative<GoogleNotConnected>(answer); }
  GoogleAnswer fetch(const Query&) override { return answer; }
  std::vector<RadarItem> merge(std::vector<RadarItem> system,
                               std::vector<RadarItem> google) const override {
    system.insert(system.end(), google.begin(), google.end());
    return system;
  }
};

// Three refreshes in turn. The first joins system and Google lists; in the second everything
// fails, so items and lists stay and the two errors are joined, the system's first; in the third
// Google is disconnected and all it gave is gone.
TEST_F(RadarCache, GoogleErrorsFollowTheSystemsAndItsListsOutliveAFailure) {
  auto google = std::make_shared<StandInGoogle>();
  auto sources = stand.sources();
  // The test keeps its own share of the pointer, so it can change the answer after the Radar has
  // taken the sources.
  sources.google = google;
  Radar radar(std::move(sources));
  const auto trip = event("Trip", kMorning + 120 * kMinute, kMorning + 180 * kMinute);
  google->answer = GoogleFetched{{trip}, {{"Family", "me@example.org"}}, {{"Chores", "me"}}};
  stand.lists = CalendarLists{{{"Work", ""}}, {{"Home", ""}}};
  (void)radar.ensure_fresh_within(settings, true, 300'000, at(kMorning));
  EXPECT_EQ(radar.cache().items, std::vector{trip});
  EXPECT_EQ(radar.cache().lists,
            (RadarCalendars{{{"Work", ""}, {"Family", "me@example.org"}},
                            {{"Home", ""}, {"Chores", "me"}}}));

  google->answer = GoogleFailed{"offline"};
  stand.fetched = std::unexpected(std::string("no store"));
  stand.lists = std::unexpected(std::string("no store"));
  (void)radar.ensure_fresh_within(settings, true, 300'000, at(kMorning + kMinute));
  EXPECT_EQ(radar.cache().error, "no store \u00b7 Google: offline");
  EXPECT_EQ(radar.cache().items, std::vector{trip});
  // Unread system lists leave the lists as they were, Google's part included.
  EXPECT_EQ(radar.cache().lists.events.size(), 2u);

  google->answer = GoogleNotConnected{};
  stand.items({});
  stand.lists = CalendarLists{};
  (void)radar.ensure_fresh_within(settings, true, 300'000, at(kMorning + 2 * kMinute));
  EXPECT_TRUE(radar.cache().items.empty());
  EXPECT_EQ(radar.cache().lists, RadarCalendars{});
  EXPECT_FALSE(radar.cache().error);
}

// With access unsupported the refresh still runs and stamps refreshedAt with kMorning, but neither
// the items nor the lists are asked for.
TEST_F(RadarCache, WithoutAStoreNothingIsFetchedAndNothingIsShown) {
  stand.access = Access{};
  Radar radar(stand.sources());
  (void)radar.ensure_fresh_within(settings, true, 300'000, at(kMorning));
  EXPECT_EQ(stand.fetch_count(), 0);
  EXPECT_EQ(stand.list_reads, 0);
  const auto items = radar.items_for(settings, at(kMorning));
  EXPECT_EQ(to_json(items),
            "{\"items\":[],\"status\":{\"supported\":false,\"events\":\"unsupported\","
            "\"reminders\":\"unsupported\",\"google\":false,\"googleSupported\":false},"
            "\"refreshedAt\":1773129600000,\"error\":null}");
}

TEST_F(RadarCache, TheStatusIsReadWithTheCacheFreeForTheStatusItem) {
  Radar radar(stand.sources());
  // Were the cache held while the bus is asked, the loop's label would wait behind it.
  stand.during_access = [&] {
    // The label is asked for on a second thread while this one is inside the access call, so it is
    // ready only if that call holds no lock the label needs.
    auto label = std::async(std::launch::async, [&] {
      contracts::Snapshot snapshot;
      return radar.tray_label(snapshot, at(kMorning));
    });
    EXPECT_EQ(label.wait_for(5s), std::future_status::ready);
  };
  (void)radar.items_for(settings, at(kMorning));
  (void)radar.status();
}

// ---- The thread ----

class RadarThread : public ::testing::Test {
 protected:
  // Throws instead of asserting, since gtest's fatal assertions cannot be used in a constructor.
  RadarThread() {
    auto opened = store::Store::open(dir / "data", dir / "preferences.json", fake.env());
    if (!opened) throw std::runtime_error(opened.error());
    store = *opened;
  }
  void start(Radar& radar, Pace pace) {
    // The clock stands still at kMorning, so the cache never grows old: a second fetch must come
    // from a forced refresh or from changed settings.
    radar.start(store, [this] { ++announced; }, [] { return at(kMorning); }, pace);
  }
  support::ScopedZone zone_{"UTC0"};
  testing::TempDir dir;
  testing::FakeEnv fake;
  // Declared after dir and fake, so it is released before the folder and environment it was opened
  // on.
  std::shared_ptr<store::Store> store;
  std::atomic<int> announced{0};
  Stand stand;
};

TEST_F(RadarThread, ItRefreshesAfterItsFirstWaitAndAnnouncesOnlyAChange) {
  stand.items({event("Standup", kMorning + 60 * kMinute, kMorning + 75 * kMinute)});
  Radar radar(stand.sources());
  // The hour-long wait keeps the regular refresh out of the test, so the second fetch can only
  // come from the store change.
  start(radar, {.first_wait = 50ms, .wait = 1h, .pause = 10ms});
  ASSERT_TRUE(support::eventually([&] { return announced.load() == 1; }));
  // A store change forces a refresh although the cache is fresh; the same items announce
  // nothing.
  radar.on_store_changed();
  ASSERT_TRUE(support::eventually([&] { return stand.fetch_count() == 2; }));
  // The fetch is counted before the radar compares its result, so an unwanted announcement needs a
  // moment to show.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(announced.load(), 1);
}

TEST_F(RadarThread, ABurstOfKicksMakesOneRefresh) {
  Radar radar(stand.sources());
  // The 300 ms pause is long enough for all five kicks to fall into it, and the 400 ms sleep below
  // is long enough for a second refresh to show.
  start(radar, {.first_wait = 1h, .wait = 1h, .pause = 300ms});
  for (int i = 0; i < 5; ++i) radar.on_store_changed();
  ASSERT_TRUE(support::eventually([&] { return stand.fetch_count() == 1; }));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(stand.fetch_count(), 1);
}

// The direct call makes the first fetch and leaves the cache fresh. The store change arrives while
// the radar is off, so nothing is fetched, but the force is remembered; kick() after switching on
// then brings the second fetch.
TEST_F(RadarThread, ASwitchedOffRadarKeepsTheForceForWhenItIsBack) {
  auto preferences = store->preferences().value();
  preferences.features.radar.enabled = false;
  ASSERT_TRUE(store->set_preferences(preferences));
  Radar radar(stand.sources());
  start(radar, {.first_wait = 1h, .wait = 1h, .pause = 10ms});
  // Fresh for the settings, then a change while switched off.
  (void)radar.ensure_fresh_within(preferences.features.radar, false, 300'000, at(kMorning));
  radar.on_store_changed();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(stand.fetch_count(), 1);
  preferences.features.radar.enabled = true;
  ASSERT_TRUE(store->set_preferences(preferences));
  radar.kick();
  EXPECT_TRUE(support::eventually([&] { return stand.fetch_count() == 2; }));
}

TEST_F(RadarThread, TheLabelAndTheAlertsWakeAStaleRadar) {
  Radar radar(stand.sources());
  start(radar, {.first_wait = 1h, .wait = 1h, .pause = 10ms});
  contracts::Snapshot snapshot;
  // Before the first refresh the label makes no claim about deadlines; after an empty answer it
  // says there are none.
  EXPECT_EQ(radar.tray_label(snapshot, at(kMorning)), "Deadlines");
  ASSERT_TRUE(support::eventually([&] { return stand.fetch_count() == 1; }));
  EXPECT_EQ(radar.tray_label(snapshot, at(kMorning)), "No deadlines");
  // Switched-off due alerts wake nothing.
  snapshot.preferences.features.radar.due_alerts = false;
  // The changed key makes a fetch due, so the unchanged count below shows that it is the
  // switched-off alerts that hold it back.
  snapshot.preferences.features.radar.days_ahead = 9;  // a key the cache is stale for
  EXPECT_TRUE(radar.alerts(snapshot, at(kMorning)).empty());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(stand.fetch_count(), 1);
}

// ---- Cancellation ----

TEST(Cancel, HooksRunOnceAndAHandleOutlivesItsRunningHook) {
  native::Cancel cancel;
  std::atomic<int> runs{0};
  // Adds 100 so that a run of the removed hook stands out from the two runs expected at the end.
  auto dropped = std::make_optional(cancel.on_cancel([&] { runs += 100; }));
  dropped.reset();  // a removed hook never runs
  std::promise<void> started;
  std::atomic<bool> finished{false};
  // The promise reports that the hook has begun, so reset() below falls in the middle of its 100
  // ms run.
  auto slow = std::make_optional(cancel.on_cancel([&] {
    started.set_value();
    std::this_thread::sleep_for(100ms);
    finished = true;
    ++runs;
  }));
  auto canceller = std::async(std::launch::async, [&] { cancel.cancel(); });
  started.get_future().wait();
  slow.reset();  // waits for the hook that runs now
  EXPECT_TRUE(finished.load());
  canceller.get();
  // A second cancel runs nothing again: the total of 2 is one run of the slow hook and one of the
  // late one.
  cancel.cancel();
  auto late = cancel.on_cancel([&] { ++runs; });  // after the cancel: at once
  EXPECT_EQ(runs.load(), 2);
  EXPECT_TRUE(cancel.cancelled());
}

// ---- The calendar-store worker ----

// A store of sources and items a test sets; reads can be made to hang until cancelled or
// released.
class StandInStore final : public native::CalendarStore {
 public:
  // Held through a shared pointer because the worker owns the store itself; the test sets answers
  // and reads the log here without touching the store.
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<native::Source> calendars, lists;
    std::map<std::string, std::expected<std::vector<RadarItem>, std::string>> items;
    std::optional<std::string> no_registry;
    std::set<std::string> hang;  // uids whose reads wait until cancelled or released
    bool ignore_cancel = false;
    bool released = false;
    // Uids in the order their reads began; a read is logged before it hangs, so a test can wait
    // for it to start.
    std::vector<std::string> reads;
    std::function<void()> changed;
    // Remembers a wake that comes before idle() is entered; without it that wake would be lost and
    // the wait would run to its end.
    bool woken = false;
  };
  explicit StandInStore(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

  std::expected<std::vector<native::Source>, std::string> sources(
      Kind kind, const native::Cancel&) override {
    std::lock_guard lock(s_->mutex);
    if (s_->no_registry) return std::unexpected(*s_->no_registry);
    return kind == Kind::event ? s_->calendars : s_->lists;
  }
  std::expected<std::vector<RadarItem>, std::string> read(const native::Source& source, Kind,
                                                          const Query&,
                                                          const native::Cancel& cancel) override {
    std::unique_lock lock(s_->mutex);
    s_->reads.push_back(source.uid);
    if (s_->hang.contains(source.uid)) {
      auto hook = cancel.on_cancel([this] {
        std::lock_guard l(s_->mutex);
        s_->cv.notify_all();
      });
      s_->cv.wait(lock, [&] {
        return s_->released || (!s_->ignore_cancel && cancel.cancelled());
      });
      // A cancelled read answers with an error even if it was released in the end, never with its
      // items.
      if (cancel.cancelled()) return std::unexpected(std::string("Operation was cancelled"));
    }
    // at() throws for an unknown uid, so a test must set an answer for each source that will be
    // read, even an empty one.
    return s_->items.at(source.uid);
  }
  void idle(std::chrono::steady_clock::time_point until) override {
    std::unique_lock lock(s_->mutex);
    // Ends at the deadline or on a wake, and the flag is cleared either way so that one wake ends
    // one wait.
    s_->cv.wait_until(lock, until, [&] { return s_->woken; });
    s_->woken = false;
  }
  void wake() override {
    std::lock_guard lock(s_->mutex);
    s_->woken = true;
    s_->cv.notify_all();
  }

 private:
  std::shared_ptr<Shared> s_;
};

class CalendarWorker : public ::testing::Test {
 protected:
  CalendarWorker() {
    module.available = [this] { return available.load(); };
    // Keeps the change callback so a test can fire it, and counts the calls so a test can show
    // that no store was opened.
    module.open = [this](std::function<void()> changed) {
      ++opened;
      std::lock_guard lock(shared->mutex);
      shared->changed = std::move(changed);
      return std::make_unique<StandInStore>(shared);
    };
  }
  native::Worker& worker() {
    if (!worker_) worker_.emplace([this] { return &module; });
    return *worker_;
  }
  std::vector<std::string> reads() {
    std::lock_guard lock(shared->mutex);
    return shared->reads;
  }

  std::shared_ptr<StandInStore::Shared> shared = std::make_shared<StandInStore::Shared>();
  native::StoreModule module;
  std::atomic<bool> available{true};
  std::atomic<int> opened{0};
  // Declared last and so destroyed first, while the module, counters and shared state its
  // callbacks use still exist.
  std::optional<native::Worker> worker_;
};

Query query(std::vector<std::string> calendars, std::vector<std::string> lists, bool reminders) {
  Query q;
  q.calendars = std::move(calendars);
  q.reminder_lists = std::move(lists);
  q.include_reminders = reminders;
  return q;
}

RadarItem item(std::string id, std::int64_t date, std::string source, Kind kind = Kind::event) {
  return {.id = std::move(id), .title = "T", .date = date, .end = std::nullopt,
          .all_day = false, .source = std::move(source), .kind = kind};
}

// Sorted, the calendars are d, c, e, a, b: e precedes a because its account is empty, and a
// precedes b by uid. Source order outranks dates, so b/0 of date 10 follows a/0 of date 30, and
// the task t/0 of date 1 comes last.
TEST_F(CalendarWorker, AFetchReadsThePickedSourcesInTheirOrderAndNamesThoseThatFailed) {
  shared->calendars = {{"b", "Work", "Acme"}, {"a", "Work", "Acme"}, {"c", "Home", ""},
                       {"d", "Broken \xff", ""}, {"e", "Work", ""}};
  shared->lists = {{"t", "Tasks", ""}};
  shared->items["a"] = std::vector{item("a/2", 20, "Work"), item("a/1", 20, "Work"),
                                   item("a/0", 30, "Work")};
  shared->items["b"] = std::vector{item("b/0", 10, "Work")};
  shared->items["c"] = std::vector{item("c/0", 5, "Home \xc3")};
  // One failing source does not fail the fetch: the others' items are kept and this one is named
  // in the error.
  shared->items["d"] = std::unexpected(std::string("No such calendar"));
  shared->items["e"] = std::vector<RadarItem>{};
  shared->items["t"] = std::vector{item("t/0", 1, "Tasks", Kind::reminder)};
  const auto fetched = worker().fetch(query({}, {}, true));
  ASSERT_TRUE(fetched) << fetched.error();
  std::vector<std::string> ids;
  for (const auto& i : fetched->items) ids.push_back(i.id);
  // Sources by title, account, uid; within one by date, then id; events before tasks.
  EXPECT_EQ(ids, (std::vector<std::string>{"c/0", "a/1", "a/2", "a/0", "b/0", "t/0"}));
  // A stray byte that is not valid UTF-8 becomes U+FFFD, the three bytes ef bf bd, in item sources
  // and in error texts alike.
  EXPECT_EQ(fetched->items[0].source, "Home \xef\xbf\xbd");
  EXPECT_EQ(fetched->error, "Could not read \u201c" "Broken \xef\xbf\xbd" "\u201d: No such calendar");
}

TEST_F(CalendarWorker, TitlesPickTheSourcesExactly) {
  shared->calendars = {{"a", "Work", ""}, {"b", "work", ""}};
  shared->lists = {{"t", "Tasks", ""}};
  shared->items["a"] = std::vector{item("a/0", 1, "Work")};
  shared->items["b"] = std::vector{item("b/0", 1, "work")};
  shared->items["t"] = std::vector{item("t/0", 1, "Tasks", Kind::reminder)};
  struct Case {
    std::vector<std::string> calendars;
    std::vector<std::string> lists;
    bool reminders;
    std::vector<std::string> read;
  };
  // An empty list picks every source, and a name that matches nothing picks none: Nope reads no
  // calendar, while the empty list in the last case reads both. Work leaves out work, as case
  // counts.
  for (const Case& c : {Case{{"Work"}, {}, false, {"a"}}, Case{{"Nope"}, {"Tasks"}, true, {"t"}},
                        Case{{}, {"None"}, true, {"a", "b"}}}) {
    shared->reads.clear();
    const auto fetched =
        worker().fetch(query(c.calendars, c.lists, c.reminders));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(reads(), c.read);
  }
}

TEST_F(CalendarWorker, WithoutARegistryTheWholeFetchFailsWithItsText) {
  // The failure comes from listing the sources, before a read, and reaches the caller word for
  // word instead of as kNoAnswer.
  shared->no_registry = "The name is not activatable";
  EXPECT_EQ(worker().fetch(Query{}), std::unexpected(std::string("The name is not activatable")));
  EXPECT_EQ(worker().calendars(), std::unexpected(std::string("The name is not activatable")));
}

TEST_F(CalendarWorker, AHungStoreCostsOneCommandItsWaitAndFreesTheWorker) {
  shared->calendars = {{"a", "Work", ""}};
  shared->items["a"] = std::vector{item("a/0", 1, "Work")};
  shared->hang = {"a"};
  worker().set_waits({.fetch = 300ms, .tasks = 200ms, .calendars = 300ms});
  EXPECT_EQ(worker().fetch(Query{}), std::unexpected(std::string(native::kNoAnswer)));
  // The cancelled read ended: the next command is served at once.
  shared->calendars.push_back({"b", "Home", "Acme"});
  const auto lists = worker().calendars();
  ASSERT_TRUE(lists) << lists.error();
  EXPECT_EQ(lists->events, (std::vector<native::CalendarInfo>{{"Home", "Acme"}, {"Work", ""}}));
}

TEST_F(CalendarWorker, TaskListsThatDoNotAnswerInTheirWaitFailTheFetch) {
  shared->calendars = {{"a", "Work", ""}};
  shared->lists = {{"t", "Tasks", ""}};
  shared->items["a"] = std::vector{item("a/0", 1, "Work")};
  shared->items["t"] = std::vector{item("t/0", 1, "Tasks", Kind::reminder)};
  shared->hang = {"t"};
  // Task lists have a limit of their own, 200 ms inside the 5 s of the fetch. Running into it
  // fails the whole fetch, although the calendar itself would answer.
  worker().set_waits({.fetch = 5s, .tasks = 200ms, .calendars = 5s});
  EXPECT_EQ(worker().fetch(query({}, {}, true)),
            std::unexpected(std::string(native::kTasksNoAnswer)));
  // Without task lists the same store answers.
  EXPECT_TRUE(worker().fetch(query({}, {}, false)));
}

TEST_F(CalendarWorker, ACommandWhoseCallerGaveUpIsNeverStarted) {
  shared->calendars = {{"a", "Work", ""}};
  shared->items["a"] = std::vector{item("a/0", 1, "Work")};
  shared->hang = {"a"};
  shared->ignore_cancel = true;  // a store call that does not end when cancelled
  // Also builds the worker before the async call below, so two threads do not both find it
  // missing.
  worker().set_waits({.fetch = 200ms, .tasks = 200ms, .calendars = 200ms});
  auto first = std::async(std::launch::async, [&] { return worker().fetch(Query{}); });
  // Waits until the first read has begun; the second command then has to queue behind it and times
  // out before its turn.
  ASSERT_TRUE(support::eventually([&] { return reads().size() == 1; }));
  EXPECT_EQ(worker().fetch(Query{}), std::unexpected(std::string(native::kNoAnswer)));
  EXPECT_EQ(first.get(), std::unexpected(std::string(native::kNoAnswer)));
  {
    std::lock_guard lock(shared->mutex);
    shared->released = true;
    shared->cv.notify_all();
  }
  shared->hang.clear();
  worker().set_waits({});
  EXPECT_TRUE(worker().fetch(Query{}));
  // One read is the first command's and one the last's; had the abandoned second command been run
  // after the release, there would be three.
  EXPECT_EQ(reads(), (std::vector<std::string>{"a", "a"}));
}

TEST_F(CalendarWorker, AccessFollowsTheStoreAndAskingForItSucceedsAtOnce) {
  EXPECT_EQ(worker().access().events, AccessState::full_access);
  available = false;
  const Access none = worker().access();
  EXPECT_EQ(none.events, AccessState::unsupported);
  EXPECT_EQ(none.reminders, AccessState::unsupported);
  EXPECT_TRUE(worker().request_access(true, true));
  // The lists of an absent store are empty, and no worker thread starts for them.
  EXPECT_EQ(worker().calendars(), CalendarLists{});
  EXPECT_EQ(opened.load(), 0);
  // A provider that returns no module counts as no store at all.
  native::Worker without([] { return nullptr; });
  EXPECT_EQ(without.access().events, AccessState::unsupported);
}

TEST_F(CalendarWorker, StoreChangesReachTheListener) {
  std::atomic<int> heard{0};
  worker().set_listener([&] { ++heard; });
  shared->calendars = {};
  // The store is opened by the first command, and only then is there a change callback to take.
  ASSERT_TRUE(worker().calendars());
  std::function<void()> changed;
  {
    std::lock_guard lock(shared->mutex);
    changed = shared->changed;
  }
  ASSERT_TRUE(changed);
  changed();
  EXPECT_EQ(heard.load(), 1);
}

}  // namespace
}  // namespace orvane::features::radar
