// Judging and replacing the machine-local preferences record.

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
using orvane::testing::write_file;
using namespace orvane::testing::store_open;

using Names = std::vector<std::string>;

// Expected for every row below that has real_data off and names a folder not recognised as the
// private one, unless a feature is out of range.
constexpr char kConsent[] = "Non-sandbox folders require explicit real-data consent";
constexpr char kNotExisting[] = "Select an existing data folder; Orvane will not create it";

// Throws instead of returning a status, so a failed arrangement ends the test before it can judge
// a folder that is not there. mkdir makes one level only, so the parent must already exist.
void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) throw std::runtime_error("mkdir " + path);
}

// symlink does not look at the target, so a mistyped one would still give a dangling link; create
// the target first.
void make_link(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink " + link);
}

// A success becomes a marker text, so comparing it with an expected message fails readably and
// error() is not called on a result that holds a value.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? std::string("(succeeded)") : result.error();
}

// Folds acceptance and refusal into one string, which lets a single table column hold either
// expectation.
std::string outcome(const std::expected<void, std::string>& result) {
  return result ? std::string("passes") : result.error();
}

// ---- Judging a record ----------------------------------------------------------------------

TEST(CheckPreferences, JudgesConsentFolderAndFeaturesInOrder) {
  Home home;
  auto store = home.open();
  const c::Preferences current = store->preferences().value();
  make_folder(home.dir / "phone");
  make_folder(home.dir / "real");
  make_link(home.dir / "real", home.dir / "linked");
  write_file(home.dir / "plain-file", "not a folder");

  // The `more` hook runs after consent and folder are set, and a null hook is skipped, so rows
  // about the folder alone can leave it out.
  struct Case {
    const char* name;
    bool real_data;
    std::string folder;
    std::string expected;
    std::function<void(c::Preferences&)> more = nullptr;
  };
  // Rows with two faults pin the order. An out-of-range feature without consent reports the
  // feature, and a link without consent reports consent, not the link. The private folder is
  // matched by its text after dropping doubled or trailing separators and "." parts; ".." is not
  // resolved, so "/../.dev-data" counts as another folder even though it leads back. The zero-byte
  // row passes length 6 because a plain literal would end at "ph" and test a different, missing
  // folder.
  const std::vector<Case> cases = {
      {"private folder", false, home.data, "passes"},
      {"private folder with a trailing separator", false, home.data + "/", "passes"},
      {"private folder with doubled separators and a dot", false,
       home.dir / "share//app/./.dev-data", "passes"},
      {"another folder without consent", false, home.dir / "phone", kConsent},
      {"the private folder's parent without consent", false, home.dir / "share/app", kConsent},
      {"the private folder by .. without consent", false, home.data + "/../.dev-data", kConsent},
      {"a linked folder without consent", false, home.dir / "linked", kConsent},
      {"consent and the private folder", true, home.data, "passes"},
      {"consent and another folder", true, home.dir / "phone", "passes"},
      {"consent and a missing folder", true, home.dir / "gone", kNotExisting},
      {"consent and a regular file", true, home.dir / "plain-file", kNotExisting},
      {"consent and a folder reached through a link", true, home.dir / "linked",
       "Symlinks are not allowed"},
      {"consent and a relative folder", true, "phone", "Folder must be absolute"},
      {"consent and a ..", true, home.dir / "real/../phone", "Unsafe path component"},
      {"an empty folder text", false, "", "Choose a data folder"},
      {"a folder text with a zero byte", true, home.dir / std::string("ph\0one", 6),
       "Choose a data folder"},
      {"a feature out of range", true, home.dir / "phone", "Radar: days ahead must be 1\u2013365",
       [](c::Preferences& p) { p.features.radar.days_ahead = 0; }},
      {"a feature out of range and no consent", false, home.dir / "phone",
       "Radar: days ahead must be 1\u2013365",
       [](c::Preferences& p) { p.features.radar.days_ahead = 0; }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Each row starts again from the stored record, so a feature changed by one row cannot leak
    // into the next.
    c::Preferences next = current;
    next.real_data = test.real_data;
    next.data_folder = test.folder;
    if (test.more) test.more(next);
    EXPECT_EQ(outcome(store->check_preferences(next)), test.expected);
  }
  // Judging must have no effect: after all rows, accepted ones included, both the record in memory
  // and the bytes on disk are still the first ones.
  EXPECT_EQ(store->preferences(), current);
  EXPECT_EQ(read_file(home.prefs), s::encode(current));
}

// ---- Replacing it --------------------------------------------------------------------------

TEST(SetPreferences, SwitchesToAConnectedFolderWithoutSeedingOrCopyingAnything) {
  Home home;
  auto store = home.open();
  make_folder(home.dir / "phone");
  c::Settings theirs = c::Settings::defaults();
  theirs.habits.title = "Phone tasks";
  write_file(home.dir / "phone/orvane-settings.json", s::encode(theirs));
  // Both trees are taken after the phone's settings file is written; taken earlier, that write
  // would itself show up as a difference.
  const Tree private_before = tree_of(home.data);
  const Tree phone_before = tree_of(home.dir / "phone");

  c::Preferences next = store->preferences().value();
  next.real_data = true;
  next.data_folder = home.dir / "phone";
  next.theme_mode = c::ThemeMode::Auto;
  auto snap = store->set_preferences(next);
  ASSERT_TRUE(snap.has_value()) << snap.error();

  // This title exists only in the phone folder's settings, so seeing it shows that the returned
  // snapshot was already read from the new folder.
  EXPECT_EQ(snap->settings.habits.title, "Phone tasks");
  EXPECT_EQ(snap->preferences, next);
  EXPECT_EQ(store->preferences(), next);
  EXPECT_EQ(store->root(), home.dir / "phone");
  EXPECT_EQ(read_file(home.prefs), s::encode(next));
  // An unchanged tree here rules out starter files being added to the connected folder; the next
  // check rules out moving or altering the private data.
  EXPECT_EQ(tree_of(home.dir / "phone"), phone_before);
  EXPECT_EQ(tree_of(home.data), private_before);

  // The next load of any operation reads the new folder.
  theirs.habits.title = "Edited on the phone";
  write_file(home.dir / "phone/orvane-settings.json", s::encode(theirs));
  EXPECT_EQ(store->inspect()->settings.habits.title, "Edited on the phone");
}

TEST(SetPreferences, KeepsNamesUntrimmedUntilTheFileIsReadAgain) {
  Home home;
  auto store = home.open();
  c::Preferences next = store->preferences().value();
  next.features.radar.calendars = {"Work "};
  next.features.radar.keywords = {" exam"};

  auto snap = store->set_preferences(next);
  ASSERT_TRUE(snap.has_value()) << snap.error();

  // Trimming belongs to reading the file, not to setting the record: "Work " keeps its trailing
  // space in memory, in the snapshot and on disk.
  EXPECT_EQ(store->preferences()->features.radar.calendars, (Names{"Work "}));
  EXPECT_EQ(snap->preferences.features.radar.calendars, (Names{"Work "}));
  const std::string written = s::encode(next);
  EXPECT_EQ(read_file(home.prefs), written);
  // Looks for the untrimmed text itself, because the comparison above would also hold if the
  // encoder trimmed names.
  EXPECT_NE(written.find("\"Work \""), std::string::npos);

  auto reopened = home.open();
  EXPECT_EQ(reopened->preferences()->features.radar.calendars, (Names{"Work"}));
  EXPECT_EQ(reopened->preferences()->features.radar.keywords, (Names{"exam"}));
  // Reopening trims only what is held in memory; the file keeps "Work " with its space.
  EXPECT_EQ(read_file(home.prefs), written);
}

TEST(SetPreferences, ARefusedRecordChangesNothing) {
  Home home;
  auto store = home.open();
  make_folder(home.dir / "phone");
  const c::Preferences current = store->preferences().value();
  c::Preferences next = current;
  next.data_folder = home.dir / "phone";  // no consent

  EXPECT_EQ(error_of(store->set_preferences(next)), kConsent);

  EXPECT_EQ(store->preferences(), current);
  EXPECT_EQ(read_file(home.prefs), s::encode(current));
}

TEST(SetPreferences, NeverOverwritesAPreferencesFileThatDoesNotRead) {
  struct Case {
    const char* name;
    std::function<void(Home&)> arrange;
    std::string message;
  };
  // Cut off before the closing brace. The expected message comes from the decoder itself, so the
  // test does not depend on its wording.
  const std::string malformed = "{\"dataFolder\": 7";
  const std::vector<Case> cases = {
      {"malformed", [&](Home& home) { write_file(home.prefs, malformed); },
       s::decode<c::Preferences>(malformed).error()},
      {"an invalid record",
       [](Home& home) {
         // This is complete JSON but has an empty folder text, so it is refused by the record's
         // rules and not by the parser.
         write_file(home.prefs, R"({"dataFolder":"","realData":false,"launchAtLogin":false,)"
                                R"("hideDock":false,"globalShortcut":""})");
       },
       "Choose a data folder"},
      {"unreadable",
       [](Home& home) {
         home.fake.fail(Match{.call = Call::open, .path = home.prefs}, EACCES);
       },
       "Permission denied"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Home home;
    auto store = home.open();
    const c::Preferences current = store->preferences().value();
    // The damage comes after opening, so the store already holds a good record and set_preferences
    // is what meets the bad file.
    test.arrange(home);
    // Taken after the damage, so the comparison demands that the broken file itself survives byte
    // for byte.
    const Tree before = tree_of(home.dir / "share/app");
    c::Preferences next = current;
    // A harmless change to a valid record, which leaves the file on disk as the only cause of
    // refusal.
    next.theme_mode = c::ThemeMode::Day;

    EXPECT_EQ(error_of(store->set_preferences(next)), test.message);

    EXPECT_EQ(tree_of(home.dir / "share/app"), before);
    EXPECT_EQ(store->preferences(), current);
  }
}

TEST(SetPreferences, PutsTheOldRecordBackWhenTheSnapshotOrTheWriteFails) {
  struct Case {
    const char* name;
    std::function<void(Home&)> fault;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"the new folder cannot be listed",
       [](Home& home) {
         // Consent is given and the folder exists, so the record passes its checks and the failure
         // comes from reading the new folder.
         home.fake.fail(Match{.call = Call::list, .path = home.dir / "phone"}, EACCES);
       },
       "Permission denied"},
      {"the preferences file cannot be replaced",
       [](Home& home) { home.fake.fail(Match{.call = Call::rename, .path = home.prefs}, EIO); },
       "Input/output error"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Home home;
    auto store = home.open();
    make_folder(home.dir / "phone");
    const c::Preferences current = store->preferences().value();
    const std::string file = read_file(home.prefs).value();
    // Set only once the store is open and the old bytes are saved, so that the fault strikes
    // set_preferences alone.
    test.fault(home);
    c::Preferences next = current;
    next.real_data = true;
    next.data_folder = home.dir / "phone";

    EXPECT_EQ(error_of(store->set_preferences(next)), test.message);

    EXPECT_EQ(store->preferences(), current);
    // The root must go back together with the record; otherwise later operations would work in the
    // phone folder under preferences that name the private one.
    EXPECT_EQ(store->root(), home.data);
    EXPECT_EQ(read_file(home.prefs), file);
    // The exact listing also shows that a failed replacement leaves no temporary file beside the
    // preferences.
    EXPECT_EQ(names(home.dir / "share/app"), (Names{".dev-data", "preferences.json"}));
  }
}

TEST(SetPreferences, WritesAMissingPreferencesFileAndItsFolders) {
  Home home;
  // Changed before opening, because the store is given its preferences path at that point.
  home.prefs = home.dir / "config/app/preferences.json";
  auto store = home.open();
  // rmdir removes only empty folders, so the file goes first and then the folders from the inside
  // out.
  ASSERT_EQ(::unlink(home.prefs.c_str()), 0);
  ASSERT_EQ(::rmdir((home.dir / "config/app").c_str()), 0);
  ASSERT_EQ(::rmdir((home.dir / "config").c_str()), 0);
  c::Preferences next = store->preferences().value();
  next.setup_done = true;

  auto snap = store->set_preferences(next);
  ASSERT_TRUE(snap.has_value()) << snap.error();

  EXPECT_EQ(read_file(home.prefs), s::encode(next));
  // Both folder levels were made again, and nothing but the finished file remains in the inner
  // one.
  EXPECT_EQ(names(home.dir / "config/app"), (Names{"preferences.json"}));
}

TEST(SetPreferences, WithoutAPreferencesFileItAdoptsTheRecordAndWritesNothing) {
  Home home;
  auto store = home.open(/*with_prefs=*/false);
  ASSERT_TRUE(store->snapshot().has_value());  // brings the starter ledger to its normal form
  const Tree before = tree_of(home.dir.path());
  c::Preferences next = store->preferences().value();
  next.tray_display = c::TrayDisplay::Bedtime;

  auto snap = store->set_preferences(next);
  ASSERT_TRUE(snap.has_value()) << snap.error();

  EXPECT_EQ(store->preferences(), next);
  // Compares the whole home, so a preferences file created anywhere under it would fail; the
  // adopted record lives only in the open store.
  EXPECT_EQ(tree_of(home.dir.path()), before);
}

}  // namespace
