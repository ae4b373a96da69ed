// Opening the store: the private folder, the preferences file and its migration, seeding,
// moving older data aside, the focus observer and the poisoned lock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "contracts/io.hpp"
#include "store/fake_env.hpp"
#include "store/files.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "store/store_fixture_open.hpp"

namespace {

namespace c = orvane::contracts;
namespace s = orvane::store;
using orvane::testing::Call;
using orvane::testing::exists;
using orvane::testing::Match;
using orvane::testing::names;
using orvane::testing::read_file;
using orvane::testing::status_of;
using orvane::testing::Umask;
using orvane::testing::write_file;
using namespace orvane::testing::store_open;

using Names = std::vector<std::string>;

// Compared byte for byte with the file on disk, so key order and the lack of spaces count. The
// poisoned-lock test also decodes it as the ledger's starting value.
constexpr char kFocusStarter[] = R"({"state":null,"days":{},"sessions":{}})";
constexpr char kSleepStarter[] = R"({"wakes":{},"beds":{},"plan":null})";
// The content of `.orvane-starter`, with its final newline. Its presence tells an open that the
// folder has been started: with it only missing starter files are filled in, without it older data
// files are moved aside first.
constexpr char kMarker[] = "blank start\n";

// What a freshly seeded private folder holds. The order matters, because whole lists from names()
// are compared with it; the marker comes first since '.' sorts before the letters. The preferences
// file is not in the list, as it lives outside this folder.
const Names kStarterNames = {".orvane-starter", "daily-log-Daily_Tasks.json", "focus-timer.json",
                             "orvane-settings.json", "sleep-data.json"};

// Path of the folder that takes older data, named after the fake clock's stamp. When that name is
// taken, the store appends "-2", then "-3", which the tests pass as `suffix`.
std::string sample_folder(const Home& home, const std::string& suffix = "") {
  return home.at(std::string("sample-data-") + kStamp + suffix);
}

// An existing entry of that name is accepted, so arrangements can overlap. EEXIST is also what
// mkdir gives for a regular file, so success here does not prove that a folder is there.
void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    throw std::runtime_error("mkdir " + path);
  }
}

// Makes each parent in turn, then the path itself. The search starts at index 1 to skip the
// leading slash: "/a/b/c" makes "/a", then "/a/b", and the last call after the loop makes
// "/a/b/c".
void make_folders(const std::string& path) {
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    make_folder(path.substr(0, at));
  }
  make_folder(path);
}

// The target is stored as given and need not exist. A relative one such as "notes.txt" is resolved
// from the folder that holds the link, not from the working directory.
void make_link(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink " + link);
}

// Drops the file type bits of st_mode and keeps the permission, set-id and sticky bits, so a stray
// special bit also fails a comparison.
mode_t permissions(const std::string& path) { return status_of(path).st_mode & 07777; }

// Folds success and failure into one string, so a single EXPECT_EQ checks either result and a
// mismatch prints the store's own message.
std::string outcome(const std::expected<std::shared_ptr<s::Store>, std::string>& opened) {
  return opened ? std::string("opened") : opened.error();
}

// The counterpart of outcome() for calls expected to fail. An unexpected success turns into
// "(succeeded)", which matches no expected message and so fails readably.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? std::string("(succeeded)") : result.error();
}

// A preferences file of the five required keys, plus whatever `more` adds inside the object.
std::string preferences_text(const std::string& folder, bool real_data,
                             const std::string& more = "") {
  // `more` has to start with its own comma, as in `,"x":1`, because it lands right after the last
  // required key. The folder is inserted without JSON escaping, so it must hold no quote or
  // backslash.
  return R"({"dataFolder":")" + folder + R"(","realData":)" + (real_data ? "true" : "false") +
         R"(,"launchAtLogin":false,"hideDock":false,"globalShortcut":"")" + more + "}";
}

// ---- First start and seeding ---------------------------------------------------------------

TEST(StoreOpen, FirstStartWritesPreferencesAndStarterFilesWithoutSampleData) {
  // Set before the open so that it applies to everything the store creates. With 027, folders come
  // out as 0777 & ~027 = 0750, while 0600 shares no bit with the mask and stays as it is.
  Umask mask(027);
  Home home;
  auto store = home.open();

  EXPECT_EQ(names(home.data), kStarterNames);
  EXPECT_EQ(read_file(home.at(".orvane-starter")), kMarker);
  EXPECT_EQ(read_file(home.at("focus-timer.json")), kFocusStarter);
  EXPECT_EQ(read_file(home.at("sleep-data.json")), kSleepStarter);
  EXPECT_EQ(read_file(home.at("daily-log-Daily_Tasks.json")), "{}");

  // Dates are the local ones: in UTC it is already the next day.
  c::Settings settings = c::Settings::defaults();
  // Only the fields that seeding sets are changed here. The rest stay at their defaults, and the
  // comparison of the encoded text below covers them too.
  settings.countdown.start_date = kToday;
  settings.countdown.end_date = "2027-03-13";
  settings.countdown.title = "Countdown";
  settings.habits.start_date = kToday;
  settings.habits.tasks = {"First habit"};
  EXPECT_EQ(read_file(home.at("orvane-settings.json")), s::encode(settings));

  // With neither marker nor preferences file this is a true first start, so setup is still to be
  // done. The record on disk and the one in memory have to agree.
  const c::Preferences expected = first_start_record(home.data, /*setup_done=*/false);
  EXPECT_EQ(read_file(home.prefs), s::encode(expected));
  EXPECT_EQ(store->preferences(), expected);
  EXPECT_EQ(store->root(), home.data);

  // Folders 0777 and files 0600, both less the mask.
  EXPECT_EQ(permissions(home.dir / "share"), 0750u);
  EXPECT_EQ(permissions(home.data), 0750u);
  EXPECT_EQ(permissions(home.prefs), 0600u);
  for (const std::string& name : kStarterNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(permissions(home.at(name)), 0600u);
  }
}

TEST(StoreOpen, WithoutAPreferencesFileSetupCountsAsDoneAndNoFileIsWritten) {
  Home home;
  auto store = home.open(/*with_prefs=*/false);

  // Compared with a first start that has a preferences path, only `setup_done` differs; the
  // private folder is seeded just the same.
  EXPECT_EQ(store->preferences(), first_start_record(home.data, /*setup_done=*/true));
  EXPECT_FALSE(exists(home.prefs));
  EXPECT_EQ(names(home.data), kStarterNames);
}

TEST(StoreOpen, WithTheMarkerAndNoPreferencesFileSetupIsDoneAndNoFileIsWritten) {
  Home home;
  make_folders(home.data);
  // The marker alone makes the folder count as already started, even though no data file is there
  // yet.
  home.put(".orvane-starter", kMarker);

  auto store = home.open();

  EXPECT_EQ(store->preferences(), first_start_record(home.data, /*setup_done=*/true));
  EXPECT_FALSE(exists(home.prefs));
  EXPECT_EQ(names(home.data), kStarterNames);  // the missing starter files only
}

TEST(StoreSeed, MovesOlderDataFilesAndTheirCopiesAsideWhenTheMarkerIsMissing) {
  Home home;
  make_folders(home.data);
  // Three plain data names and two copies, one marked " 2" and one "(1)". The contents are
  // deliberately not JSON: the move goes by name and must not depend on being able to read a file.
  const std::vector<std::pair<std::string, std::string>> older = {
      {"orvane-settings.json", "old settings, not even JSON"},
      {"focus-timer.json", "old focus"},
      {"daily-log-Old_Log.json", "old log"},
      {"sleep-data 2.json", "a sync copy"},
      {"focus-timer(1).json", "another sync copy"},
  };
  for (const auto& [name, bytes] : older) home.put(name, bytes);
  // From here on come entries that must stay where they are: an unrelated name, a data name inside
  // a sub-folder, a folder with a data name and a link with a data name.
  home.put("notes.txt", "unrelated");
  make_folder(home.at("photos"));
  write_file(home.at("photos/daily-log-Inside.json"), "in a sub-folder");
  make_folder(home.at("orvane-spaces.json"));  // a folder, not a data file
  make_link("notes.txt", home.at("daily-log-Link.json"));

  auto store = home.open();

  // The expected lists are in byte order: a space sorts before '(' and '(' before '.', so
  // "focus-timer(1).json" comes ahead of "focus-timer.json".
  const std::string sample = sample_folder(home);
  EXPECT_EQ(names(sample),
            (Names{"daily-log-Old_Log.json", "focus-timer(1).json", "focus-timer.json",
                   "orvane-settings.json", "sleep-data 2.json"}));
  for (const auto& [name, bytes] : older) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(sample + "/" + name), bytes);
  }
  // The starter files are written anew after the move, next to the entries that were left alone.
  // That is why focus-timer.json is back here while its old bytes are in the sample folder.
  EXPECT_EQ(names(home.data),
            (Names{".orvane-starter", "daily-log-Daily_Tasks.json", "daily-log-Link.json",
                   "focus-timer.json", "notes.txt", "orvane-settings.json", "orvane-spaces.json",
                   "photos", std::string("sample-data-") + kStamp, "sleep-data.json"}));
  EXPECT_EQ(read_file(home.at("focus-timer.json")), kFocusStarter);
  EXPECT_EQ(read_file(home.at("notes.txt")), "unrelated");
  EXPECT_EQ(read_file(home.at("photos/daily-log-Inside.json")), "in a sub-folder");
  EXPECT_TRUE(S_ISDIR(status_of(home.at("orvane-spaces.json")).st_mode));
  EXPECT_TRUE(S_ISLNK(status_of(home.at("daily-log-Link.json")).st_mode));
  EXPECT_EQ(read_file(home.at(".orvane-starter")), kMarker);
  // Finding older data does not count as a finished setup; without the marker the open is still
  // treated as a first start.
  EXPECT_FALSE(store->preferences()->setup_done);
}

TEST(StoreSeed, WithTheMarkerWritesOnlyAMissingStarterFileThatHasNoPlaceholder) {
  struct Case {
    const char* name;
    bool placeholder;
  };
  for (const Case& test : {Case{"sleep file missing", false},
                           Case{"sleep file missing, its placeholder present", true}}) {
    SCOPED_TRACE(test.name);
    Home home;
    (void)home.open();
    // The first open has written the marker, so removing one file now tests the refill of a
    // started folder and not a new seeding.
    ASSERT_EQ(::unlink(home.at("sleep-data.json").c_str()), 0);
    // Broken settings must neither stop the open nor be replaced by a starter. The tree comparison
    // at the end proves that these bytes survive.
    home.put("orvane-settings.json", "edited elsewhere, broken");
    // iCloud Drive uses such a hidden name for a file whose content is not on this device. The
    // sleep data then still exists, and a starter written in its place would compete with it.
    if (test.placeholder) home.put(".sleep-data.json.icloud", "placeholder");
    const Tree before = tree_of(home.data);

    auto reopened = home.try_open();
    ASSERT_EQ(outcome(reopened), "opened");

    Tree after = tree_of(home.data);
    // Without a placeholder the new sleep file is the one allowed difference. It is checked and
    // taken out of the second tree, so that everything else can be compared in one go.
    if (!test.placeholder) {
      ASSERT_TRUE(after.contains("sleep-data.json"));
      EXPECT_EQ(after.at("sleep-data.json").content, kSleepStarter);
      after.erase("sleep-data.json");
    }
    EXPECT_EQ(after, before);
  }
}

TEST(StoreSeed, AFailedStarterWriteEndsTheOpenAndKeepsWhatWasWritten) {
  Home home;
  // Fails the step that would put the finished focus file under its final name. The settings are
  // already in place by then, while the sleep file, the daily log and the marker are not.
  home.fake.fail(Match{.call = Call::rename, .path = home.at("focus-timer.json")}, ENOSPC);

  EXPECT_EQ(outcome(home.try_open()), "No space left on device");

  // Settings come first and stay; nothing after the failure is written, no temporary file.
  EXPECT_EQ(names(home.data), (Names{"orvane-settings.json"}));
}

TEST(StoreSeed, AnEntryThatIsNoFileUnderAStarterNameIsLeftAloneAndReportedByTheLoad) {
  enum class Kind { pipe, folder, link, oversized };
  struct Case {
    const char* label;
    Kind kind;
    const char* message;
  };
  const Case kinds[] = {
      {"a pipe", Kind::pipe, "Not a regular file or file exceeds 8 MiB"},
      {"a folder", Kind::folder, "Not a regular file or file exceeds 8 MiB"},
      {"a link", Kind::link, "Symlinks are not allowed"},
      {"a file over 8 MiB", Kind::oversized, "Not a regular file or file exceeds 8 MiB"},
  };
  // Four names times four kinds give sixteen cases, each in a fresh Home, so an entry left by one
  // case cannot affect the next.
  for (const char* name : {"orvane-settings.json", "focus-timer.json", "sleep-data.json",
                           "daily-log-Daily_Tasks.json"}) {
    for (const Case& test : kinds) {
      SCOPED_TRACE(std::string(test.label) + " as " + name);
      Home home;
      (void)home.open();
      const std::string path = home.at(name);
      ASSERT_EQ(::unlink(path.c_str()), 0);
      switch (test.kind) {
        // A plain blocking open of a pipe without a writer would wait forever, so this case also
        // shows that neither the open nor the snapshot gets stuck on one.
        case Kind::pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case Kind::folder: ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); break;
        case Kind::link:
          // The link leads to a regular file with valid JSON, so the refusal can only come from
          // the link itself and not from what it points to.
          write_file(home.dir / "elsewhere.json", "{}");
          ASSERT_EQ(::symlink((home.dir / "elsewhere.json").c_str(), path.c_str()), 0);
          break;
        case Kind::oversized:
          // One byte over the limit: 8 * 1024 * 1024 + 1 = 8388609 bytes.
          write_file(path, std::string(8 * 1024 * 1024 + 1, ' '));
          break;
      }
      const Tree before = tree_of(home.data);

      auto reopened = home.try_open();
      ASSERT_EQ(outcome(reopened), "opened");
      // The odd entry counts as present for seeding: it is neither replaced by a starter nor moved
      // away.
      EXPECT_EQ(tree_of(home.data), before);
      // One unusable file does not fail the whole snapshot. It shows up as an issue that carries
      // the file's name and the reason.
      auto snapshot = (*reopened)->snapshot();
      ASSERT_TRUE(snapshot) << snapshot.error();
      EXPECT_THAT(snapshot->issues, ::testing::Contains(c::DataIssue{name, test.message}));
    }
  }
}

// ---- The preferences file ------------------------------------------------------------------

TEST(StoreOpen, MigratesAnOlderPreferencesRecordInMemoryOnly) {
  // Every switch off and one configuration value changed, so that both the switched-on ones
  // and the ones that must stay are seen.
  const std::string features =
      R"(,"themeMode":"day","features":{"countdown":false,"habits":false,"focus":false,)"
      R"("sleep":false,"radar":{"enabled":false,"includeReminders":false,"dueAlerts":false},)"
      R"("roomBeforeEvent":{"enabled":false},"hourlyChime":{"enabled":false},)"
      R"("checkIns":{"enabled":false,"morningTime":"07:15"},"streakSaver":{"enabled":false},)"
      R"("autoCycle":{"enabled":false},"focusShortcuts":{"enabled":false},)"
      R"("awayDetection":{"enabled":false},"movementNudges":{"enabled":false},)"
      R"("insights":{"enabled":false},"exportHistory":{"enabled":false},)"
      R"("commandPalette":{"enabled":false},"extraCountdowns":{"enabled":false}})";
  struct Case {
    const char* version;
    bool migrated;
  };
  // A record below version 2 is migrated, and one without the key is treated the same way. A later
  // version such as 9 is left as it is and not lowered to 2.
  for (const Case& test : {Case{"", true}, Case{R"(,"featuresVersion":0)", true},
                           Case{R"(,"featuresVersion":1)", true},
                           Case{R"(,"featuresVersion":2)", false},
                           Case{R"(,"featuresVersion":9)", false}}) {
    SCOPED_TRACE(test.version[0] == '\0' ? "no featuresVersion" : test.version);
    Home home;
    make_folders(home.data);
    // Both pieces begin with a comma and land in the outer object, so `featuresVersion` becomes a
    // neighbour of `features`, not a member of it.
    const std::string text = preferences_text(home.data, false, features + test.version);
    write_file(home.prefs, text);
    auto as_read = s::decode<c::Preferences>(text);
    ASSERT_TRUE(as_read.has_value()) << as_read.error();

    // Starting from the decoded record brings in the decoder's defaults, so the list below has to
    // name only what the migration itself changes.
    c::Preferences expected = *as_read;
    if (test.migrated) {
      auto& f = expected.features;
      // The eleven switches that the migration turns on. Pointers let the loop set them in place
      // in `expected`; a switch added to the migration has to be added here as well.
      for (bool* on : {&f.radar.enabled, &f.radar.due_alerts, &f.room_before_event.enabled,
                       &f.check_ins.enabled, &f.streak_saver.enabled, &f.focus_shortcuts.enabled,
                       &f.away_detection.enabled, &f.insights.enabled, &f.export_history.enabled,
                       &f.command_palette.enabled, &f.extra_countdowns.enabled}) {
        *on = true;
      }
      expected.features_version = 2;
    }

    for (int open = 1; open <= 2; ++open) {  // each open migrates again
      SCOPED_TRACE(open);
      auto store = home.open();
      auto prefs = store->preferences();
      ASSERT_TRUE(prefs.has_value());
      EXPECT_EQ(*prefs, expected);
      // What the migration never touches.
      EXPECT_FALSE(prefs->features.hourly_chime.enabled);
      EXPECT_FALSE(prefs->features.auto_cycle.enabled);
      EXPECT_FALSE(prefs->features.movement_nudges.enabled);
      EXPECT_FALSE(prefs->features.countdown);
      EXPECT_FALSE(prefs->features.radar.include_reminders);
      EXPECT_EQ(prefs->features.check_ins.morning_time, "07:15");
      EXPECT_EQ(prefs->theme_mode, c::ThemeMode::Day);
      // The unchanged file is what makes the second pass meaningful: it reads the same old record
      // and has to arrive at the same result.
      EXPECT_EQ(read_file(home.prefs), text);
    }
  }
}

TEST(StoreOpen, WithoutConsentThePrivateFolderIsUsedWhateverThePreferencesName) {
  struct Case {
    const char* name;
    // A function rather than a string, because the paths depend on the Home of the case, and some
    // cases have to create something there first.
    std::function<std::string(Home&)> folder;
  };
  const std::vector<Case> cases = {
      {"another existing folder",
       [](Home& home) {
         make_folder(home.dir / "elsewhere");
         write_file(home.dir / "elsewhere/focus-timer.json", "someone else's");
         return home.dir / "elsewhere";
       }},
      {"a folder that does not exist", [](Home& home) { return home.dir / "gone"; }},
      {"a relative folder", [](Home&) { return std::string("relative/folder"); }},
      {"a folder with ..", [](Home& home) { return home.dir / "share/../share"; }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Home home;
    make_folders(home.dir / "share/app");
    const std::string named = test.folder(home);
    // `realData` false is the missing consent. The folder named beside it is then not even
    // checked, which is why relative, missing and ".." paths do not fail here as they do for a
    // connected folder.
    const std::string text = preferences_text(named, false);
    write_file(home.prefs, text);
    // Taken in each case, also where "elsewhere" was not made, so the later comparison also
    // catches a folder that the open created by mistake.
    const Tree outside = tree_of(home.dir / "elsewhere");

    auto store = home.open();

    EXPECT_EQ(store->root(), home.data);
    // The record in memory names the folder really in use, while the file keeps the name it had.
    EXPECT_EQ(store->preferences()->data_folder, home.data);
    EXPECT_EQ(read_file(home.prefs), text);
    EXPECT_EQ(tree_of(home.dir / "elsewhere"), outside);
    EXPECT_EQ(names(home.data), kStarterNames);
  }
}

TEST(StoreOpen, AConnectedFolderIsUsedAndNeverSeeded) {
  Home home;
  make_folders(home.dir / "share/app");
  make_folder(home.dir / "phone");
  // `realData` true marks the folder as connected, so an empty one has to stay empty: no starter
  // files and no marker.
  write_file(home.prefs, preferences_text(home.dir / "phone", true));

  auto store = home.open();

  EXPECT_EQ(store->root(), home.dir / "phone");
  EXPECT_TRUE(store->preferences()->real_data);
  EXPECT_EQ(names(home.dir / "phone"), Names{});
  // The private folder is made, but only a private folder in use is seeded.
  EXPECT_TRUE(S_ISDIR(status_of(home.data).st_mode));
  EXPECT_EQ(names(home.data), Names{});
}

TEST(StoreOpen, FailsWithoutFallingBackWhenTheConnectedFolderCannotBeUsed) {
  struct Case {
    const char* name;
    std::function<std::string(Home&)> folder;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"missing", [](Home& home) { return home.dir / "phone"; }, "Data folder does not exist"},
      {"a regular file",
       [](Home& home) {
         write_file(home.dir / "phone", "not a folder");
         return home.dir / "phone";
       },
       "Data folder does not exist"},
      {"relative", [](Home&) { return std::string("phone"); }, "Folder must be absolute"},
      {"with ..",
       [](Home& home) {
         make_folder(home.dir / "phone");
         // The path resolves to a folder that exists, so it is refused for its ".." component and
         // not for a missing target.
         return home.dir / "share/../phone";
       },
       "Unsafe path component"},
      {"reached through a link",
       [](Home& home) {
         // Here the link is a parent of the named folder; the next case has it as the last
         // component. Both targets exist, so the message can only be about the link.
         make_folders(home.dir / "real/phone");
         make_link(home.dir / "real", home.dir / "linked");
         return home.dir / "linked/phone";
       },
       "Symlinks are not allowed"},
      {"itself a link",
       [](Home& home) {
         make_folder(home.dir / "real");
         make_link(home.dir / "real", home.dir / "phone");
         return home.dir / "phone";
       },
       "Symlinks are not allowed"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Home home;
    make_folders(home.dir / "share/app");
    const std::string text = preferences_text(test.folder(home), true);
    write_file(home.prefs, text);

    EXPECT_EQ(outcome(home.try_open()), test.message);

    // A failed open changes nothing that the user chose: the file still names the connected
    // folder, and no private data appears that could pass for it.
    EXPECT_EQ(read_file(home.prefs), text);
    EXPECT_EQ(names(home.data), Names{});  // not seeded
  }
}

TEST(StoreOpen, AnUnusablePreferencesFileEndsTheOpenAndStaysUntouched) {
  struct Case {
    const char* name;
    std::function<void(Home&)> arrange;
    std::function<std::string(Home&)> message;
  };
  // Expects whatever the decoder itself says about the text, so the test pins that the open passes
  // the message through, not its wording. The text is captured by value because the returned
  // lambda outlives this call.
  const auto reader = [](std::string text) {
    return [text](Home&) { return s::decode<c::Preferences>(text).error(); };
  };
  const auto fixed = [](std::string text) { return [text](Home&) { return text; }; };
  const std::vector<Case> cases = {
      {"malformed", [](Home& home) { write_file(home.prefs, "{\"dataFolder\": "); },
       reader("{\"dataFolder\": ")},
      {"an unknown key",
       [](Home& home) { write_file(home.prefs, preferences_text(home.data, false, ",\"x\":1")); },
       [](Home& home) {
         return s::decode<c::Preferences>(preferences_text(home.data, false, ",\"x\":1")).error();
       }},
      {"no data folder", [](Home& home) { write_file(home.prefs, preferences_text("", false)); },
       fixed("Choose a data folder")},
      {"a feature out of range",
       [](Home& home) {
         // Zero is just below the allowed 1 to 365. The record has the right shape, so it is the
         // check of its values that ends the open.
         write_file(home.prefs,
                    preferences_text(home.data, false, R"(,"features":{"radar":{"daysAhead":0}})"));
       },
       fixed("Radar: days ahead must be 1\u2013365")},
      {"a folder in its place", [](Home& home) { make_folder(home.prefs); },
       fixed("Not a regular file or file exceeds 8 MiB")},
      {"unreadable",
       [](Home& home) {
         write_file(home.prefs, preferences_text(home.data, false));
         // The failure is injected rather than made with permission bits, which would not stop a
         // test run as root.
         home.fake.fail(Match{.call = Call::open, .path = home.prefs}, EACCES);
       },
       fixed("Permission denied")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Home home;
    make_folders(home.dir / "share/app");
    test.arrange(home);
    // Taken after the case has been arranged and before the open, so any rewrite of the
    // preferences file or a leftover beside it shows up.
    const Tree before = tree_of(home.dir / "share/app");

    EXPECT_EQ(outcome(home.try_open()), test.message(home));

    Tree after = tree_of(home.dir / "share/app");
    EXPECT_EQ(names(home.data), Names{});  // made, not seeded
    // The private folder is the one entry the failed open may add; everything else must match the
    // earlier tree.
    after.erase(".dev-data");
    EXPECT_EQ(after, before);
  }
}

TEST(StoreOpen, RefusesUnsafePathsForItsOwnFolders) {
  struct Case {
    const char* name;
    std::function<void(Home&)> arrange;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a relative private folder", [](Home& home) { home.data = "share/app/.dev-data"; },
       "Folder must be absolute"},
      {"a private folder with ..", [](Home& home) { home.data = home.dir / "share/../.dev-data"; },
       "Unsafe path component"},
      {"a private folder through a link",
       [](Home& home) {
         make_folder(home.dir / "real");
         make_link(home.dir / "real", home.dir / "linked");
         // The last component does not exist yet, so the link has to be noticed in the parent
         // before anything is created through it.
         home.data = home.dir / "linked/.dev-data";
       },
       "Symlinks are not allowed"},
      {"a preferences folder through a link",
       [](Home& home) {
         make_folder(home.dir / "real");
         make_link(home.dir / "real", home.dir / "linked");
         home.prefs = home.dir / "linked/preferences.json";
       },
       "Symlinks are not allowed"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Home home;
    test.arrange(home);

    EXPECT_EQ(outcome(home.try_open()), test.message);

    // Nothing was created behind the link. In the first two cases "real" does not exist, and
    // names() gives an empty list for that as well.
    EXPECT_EQ(names(home.dir / "real"), Names{});
  }
}

// ---- Moving older data aside ---------------------------------------------------------------

TEST(RetireSampleData, NeverMovesOntoAFolderOrNameAlreadyTaken) {
  Home home;
  make_folders(home.data);
  // The plain name is taken by a folder and "-2" by a regular file, so the first free name is
  // "-3". Merging into the first folder would put a second focus-timer.json on top of the one
  // already there.
  make_folder(sample_folder(home));
  write_file(sample_folder(home) + "/focus-timer.json", "first set");
  write_file(sample_folder(home, "-2"), "a file holds this name");
  home.put("focus-timer.json", "second set");
  home.put("daily-log-Old.json", "second log");

  // Called directly, without a store or a marker, so only the move is tested and the stamp is the
  // same one the taken names use.
  auto retired = s::retire_sample_data(home.fake.env(), home.data, kStamp);
  ASSERT_TRUE(retired.has_value()) << retired.error();

  EXPECT_EQ(read_file(sample_folder(home) + "/focus-timer.json"), "first set");
  EXPECT_EQ(names(sample_folder(home)), (Names{"focus-timer.json"}));
  EXPECT_EQ(read_file(sample_folder(home, "-2")), "a file holds this name");
  EXPECT_EQ(names(sample_folder(home, "-3")), (Names{"daily-log-Old.json", "focus-timer.json"}));
  EXPECT_EQ(read_file(sample_folder(home, "-3") + "/focus-timer.json"), "second set");
  EXPECT_EQ(read_file(sample_folder(home, "-3") + "/daily-log-Old.json"), "second log");
}

TEST(RetireSampleData, TwoStarterResetsInOneSecondKeepBothSets) {
  Home home;
  auto store = home.open(/*with_prefs=*/false);
  home.put("daily-log-First.json", "{}");

  // The fake clock does not advance between the resets, so both ask for a folder with the same
  // stamp.
  for (int reset = 1; reset <= 2; ++reset) {
    SCOPED_TRACE(reset);
    auto result = store->mutate(c::ResetStarter{});
    ASSERT_TRUE(result.has_value()) << result.error();
  }

  // The first reset moves the four seeded files and the extra log. The second finds only the four
  // files that the first one wrote anew, so its "-2" folder has no daily-log-First.json.
  EXPECT_EQ(names(sample_folder(home)),
            (Names{"daily-log-Daily_Tasks.json", "daily-log-First.json", "focus-timer.json",
                   "orvane-settings.json", "sleep-data.json"}));
  EXPECT_EQ(names(sample_folder(home, "-2")),
            (Names{"daily-log-Daily_Tasks.json", "focus-timer.json", "orvane-settings.json",
                   "sleep-data.json"}));
  EXPECT_FALSE(exists(sample_folder(home, "-3")));
  EXPECT_EQ(names(home.data),
            (Names{".orvane-starter", "daily-log-Daily_Tasks.json", "focus-timer.json",
                   "orvane-settings.json", std::string("sample-data-") + kStamp,
                   std::string("sample-data-") + kStamp + "-2", "sleep-data.json"}));
}

TEST(RetireSampleData, MovesNamesThatAreNotUtf8UnderTheirOwnBytes) {
  Home home;
  make_folders(home.data);
  // Two of them read as the same text once their bad byte is replaced.
  home.put("daily-log-\xff.json", "first");
  // Neither 0xff nor 0xfe can occur in valid UTF-8. Replacing each with U+FFFD would give both
  // logs the same name, and one could overwrite the other, so names have to be handled as raw
  // bytes.
  home.put("daily-log-\xfe.json", "second");
  home.put("focus-timer \xff.json", "a copy");
  home.put("\xff-notes.json", "not a data file");

  auto store = home.try_open();
  ASSERT_EQ(outcome(store), "opened");

  const std::string sample = sample_folder(home);
  EXPECT_EQ(names(sample),
            (Names{"daily-log-\xfe.json", "daily-log-\xff.json", "focus-timer \xff.json"}));
  EXPECT_EQ(read_file(sample + "/daily-log-\xff.json"), "first");
  EXPECT_EQ(read_file(sample + "/daily-log-\xfe.json"), "second");
  EXPECT_EQ(read_file(sample + "/focus-timer \xff.json"), "a copy");
  // A bad byte alone does not make a file count as data; this name fits no data file and stays in
  // place.
  EXPECT_EQ(read_file(home.at("\xff-notes.json")), "not a data file");
  EXPECT_EQ(read_file(home.at(".orvane-starter")), kMarker);
}

// ---- The focus observer --------------------------------------------------------------------

c::StartTimer focus_timer(std::uint32_t minutes) {
  // No task is set, so the start is accepted as it is; the test for a refused start fills in an
  // unknown one.
  c::StartTimer start;
  start.timer_type = "focus";
  start.minutes = minutes;
  return start;
}

TEST(FocusObserver, OnlyTheFirstRegisteredObserverIsEverCalled) {
  Home home;
  auto store = home.open();
  int first = 0;
  int second = 0;
  store->observe_focus([&](const s::FocusChange&) { ++first; });
  store->observe_focus([&](const s::FocusChange&) { ++second; });

  ASSERT_TRUE(store->mutate(focus_timer(25)).has_value());
  // Five minutes into a timer of 25, so the stop meets one that is still running and makes a
  // change of its own.
  home.fake.clock().now = kNow + 5 * kMinute;
  ASSERT_TRUE(store->mutate(c::StopTimer{}).has_value());

  // One call for the start and one for the stop. The second registration is ignored; it neither
  // replaces the first observer nor joins it.
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 0);
}

TEST(FocusObserver, IsCalledOnceAfterTheCommitOfATimerStart) {
  Home home;
  auto store = home.open();
  // Fetched before the observer is registered, because the lambda compares against it and cannot
  // ask the store while the lock is held.
  const c::Preferences prefs = store->preferences().value();
  std::vector<std::string> calls;
  // The observer runs under the store's lock, so it must not call the store.
  store->observe_focus([&](const s::FocusChange& change) {
    // The ledger is already on disk when the observer runs.
    auto on_disk = s::decode<c::FocusData>(read_file(home.at("focus-timer.json")).value_or(""));
    // Packs the whole observation into one line, so the single comparison below checks the number
    // of calls, the change of state, the commit and the preferences together.
    calls.push_back(std::string(change.before.state ? "running" : "idle") + " -> " +
                    (change.after.state ? "running" : "idle") + ", disk " +
                    (on_disk && *on_disk == change.after ? "committed" : "stale") +
                    (change.preferences == prefs ? "" : ", other preferences"));
  });

  ASSERT_TRUE(store->mutate(focus_timer(25)).has_value());

  EXPECT_EQ(calls, (std::vector<std::string>{"idle -> running, disk committed"}));
}

TEST(FocusObserver, IsNotCalledWhenTheLedgerDidNotChange) {
  Home home;
  auto store = home.open();
  int calls = 0;
  store->observe_focus([&](const s::FocusChange&) { ++calls; });
  // The first snapshot brings the starter ledger into its normal form (an empty baseline is
  // added), which is a change; from then on the ledger is stable.
  ASSERT_TRUE(store->snapshot().has_value());
  // Calls up to this point belong to the settling and are dropped; the bytes read next are the
  // baseline for the final check.
  calls = 0;
  const auto settled = read_file(home.at("focus-timer.json"));

  // Ticking a habit is a successful mutation that leaves the focus ledger alone, so it shows that
  // the observer follows the ledger and not mutations in general.
  c::SetTask tick;
  tick.date = kToday;
  tick.task = "First habit";
  tick.done = true;
  ASSERT_TRUE(store->mutate(tick).has_value());
  ASSERT_TRUE(store->snapshot().has_value());
  c::StartTimer unknown = focus_timer(25);
  // The start is refused for its unknown task, and a refused mutation must neither write the
  // ledger nor call the observer.
  unknown.task = "No such task";
  ASSERT_FALSE(store->mutate(unknown).has_value());

  EXPECT_EQ(calls, 0);
  EXPECT_EQ(read_file(home.at("focus-timer.json")), settled);
}

// ---- The poisoned lock ---------------------------------------------------------------------

TEST(StoreLock, AnObserverThatThrowsPoisonsTheStoreForGood) {
  struct Case {
    const char* name;
    std::function<void(s::Store&, Home&)> trigger;
  };
  const std::vector<Case> cases = {
      {"a snapshot that settles an ended timer",
       [](s::Store& store, Home& home) {
         // Started 30 minutes ago for 25 minutes, so it ended 5 minutes ago. It is written
         // straight to disk, and the snapshot has to settle it, which changes the ledger and calls
         // the observer.
         home.put("focus-timer.json", s::encode(running_timer(kNow - 30 * kMinute, 25)));
         (void)store.snapshot();
       }},
      {"a mutation that starts a timer",
       [](s::Store& store, Home&) { (void)store.mutate(focus_timer(25)); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Home home;
    auto store = home.open();
    store->observe_focus([](const s::FocusChange&) { throw std::runtime_error("observer"); });

    // The store does not swallow the exception or turn it into an error result; it reaches the
    // caller and leaves the lock poisoned.
    EXPECT_THROW(test.trigger(*store, home), std::runtime_error);

    // The change was committed before the observer ran.
    auto on_disk = s::decode<c::FocusData>(read_file(home.at("focus-timer.json")).value_or(""));
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_NE(*on_disk, s::decode<c::FocusData>(kFocusStarter).value());

    // Every later call that needs the lock fails at once instead of hanging.
    const std::string poisoned = "DataStore mutex poisoned";
    EXPECT_EQ(error_of(store->root()), poisoned);
    EXPECT_EQ(error_of(store->preferences()), poisoned);
    EXPECT_EQ(error_of(store->snapshot()), poisoned);
    EXPECT_EQ(error_of(store->inspect()), poisoned);
    EXPECT_EQ(error_of(store->mutate(c::StopTimer{})), poisoned);
    // No such copy exists in the folder, yet the answer is the poison message, so the lock is
    // checked before the name is looked at.
    EXPECT_EQ(error_of(store->resolve_conflict("sleep-data 2.json", "discard")), poisoned);
    EXPECT_EQ(error_of(store->set_preferences(first_start_record(home.data, false))),
              poisoned);
    store->report("watcher", "still answers");  // does nothing
    // Asked a second time to show that neither the failed calls nor the report clears the poison.
    EXPECT_EQ(error_of(store->inspect()), poisoned);
    // Judging a record needs no lock.
    EXPECT_TRUE(store->check_preferences(first_start_record(home.data, false)).has_value());
  }
}

}  // namespace
