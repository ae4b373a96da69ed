/*
 * Checks the Linux login item: where the autostart entry goes, what text it holds, and what
 * switching it on or off does to the disk. The tests pass in their variables through lookup(), so
 * HOME and XDG_CONFIG_HOME vary without a change to the process environment. The text of an entry
 * is checked twice, against literal values and by decoding it again with read_back(). The
 * LoginItemTest cases call set_login_item on a temporary home, then inspect the files, their modes
 * and the folder listing, and ask login_item_path_if_enabled for its view.
 */
#include "platform/linux/autostart.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvane::platform::autostart_path;
using orvane::platform::desktop_entry;
using orvane::platform::EnvLookup;
using orvane::platform::login_item_path_if_enabled;
using orvane::platform::set_login_item;
using orvane::platform::testing::TempDir;

using Variables = std::map<std::string, std::string, std::less<>>;

// The returned function owns the map, so it stays usable after the argument is gone. An unset name
// gives nullopt, while a name set to "" gives an empty string; the path tests rely on that
// difference.
EnvLookup lookup(Variables variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    // The map's std::less<> comparator lets find() take the string_view directly, without building
    // a string.
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

std::string outcome(const std::expected<void, std::string>& result) {
  return result ? "ok" : "error: " + result.error();
}

// A file that cannot be opened reads as empty text, so a missing entry shows up as a mismatch in
// the caller's comparison.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the caller goes on. Earlier content is truncated.
  std::ofstream(path, std::ios::binary) << bytes;
}

mode_t mode_of(const std::string& path) {
  struct stat status{};
  // lstat reports on a symbolic link itself rather than on its target.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  // Drops the file type bits and keeps the permission, setuid, setgid and sticky bits: 0100644
  // becomes 0644.
  return status.st_mode & 07777;
}

std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    found.push_back(entry.path().filename().string());
  // directory_iterator gives entries in no set order, so they are sorted to compare with fixed
  // lists.
  std::sort(found.begin(), found.end());
  return found;
}

// The value of the Exec line of an entry.
std::string exec_value(const std::string& entry) {
  // The leading newline makes the key match only at the start of a line. The 6 added below skips
  // that newline and the five characters of "Exec=".
  const std::size_t start = entry.find("\nExec=");
  if (start == std::string::npos) return "<no Exec line>";
  const std::size_t from = start + 6;
  // Without a closing newline find() gives npos, the length becomes huge, and substr() stops at
  // the end of the text.
  return entry.substr(from, entry.find('\n', from) - from);
}

// How a desktop session reads Exec back, step by step: the string escapes of the file, then
// the field codes (only %% here), then the quoting of the argument. Answers the arguments.
std::vector<std::string> read_back(const std::string& value) {
  // The passes must run in this order, the reverse of writing. For a path with a quote in it, the
  // file holds a\\"b inside quotes; this pass makes it a\"b, and the last pass makes it a"b.
  // Malformed input gives a marker in angle brackets, which cannot equal an absolute path and so
  // fails the comparison.
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      unescaped += value[i];
      continue;
    }
    switch (value[++i]) {
      case '\\': unescaped += '\\'; break;
      case 'n': unescaped += '\n'; break;
      case 't': unescaped += '\t'; break;
      case 'r': unescaped += '\r'; break;
      case 's': unescaped += ' '; break;
      default: return {"<invalid string escape>"};
    }
  }
  // "50%%" becomes "50%". A single percent sign would start a field code, so it means the path was
  // not escaped.
  std::string expanded;
  for (std::size_t i = 0; i < unescaped.size(); ++i) {
    if (unescaped[i] != '%') {
      expanded += unescaped[i];
    } else if (i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
      expanded += '%';
      ++i;
    } else {
      return {"<field code>"};
    }
  }
  std::vector<std::string> arguments;
  std::string current;
  // Tells an empty quoted argument, which counts, from a run of spaces, which adds nothing.
  bool in_argument = false;
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    const char c = expanded[i];
    if (c == ' ') {
      if (in_argument) arguments.push_back(current);
      current.clear();
      in_argument = false;
    } else if (c == '"') {
      in_argument = true;
      // Leaves i on the closing quote, and the outer loop then steps past it. Text that follows
      // without a space joins the same argument.
      for (++i; i < expanded.size() && expanded[i] != '"'; ++i) {
        if (expanded[i] == '\\') {
          // At the end of the text the NUL stands for "no next character". It is not among the
          // four characters that may be escaped, so it is refused like them.
          const char next = i + 1 < expanded.size() ? expanded[i + 1] : '\0';
          if (next != '"' && next != '`' && next != '$' && next != '\\')
            return {"<bad escape in quotes>"};
          ++i;
        }
        current += expanded[i];
      }
      if (i == expanded.size()) return {"<unclosed quote>"};
    } else {
      // These must be inside quotes. Space and the double quote are handled above. Carriage return
      // is not in the set, which is why a path holding one can stay unquoted.
      static const std::string reserved = "\t\n'\\><~|&;$*?#()`";
      if (reserved.find(c) != std::string::npos) return {"<reserved character unquoted>"};
      in_argument = true;
      current += c;
    }
  }
  // The last argument has no space after it to push it.
  if (in_argument) arguments.push_back(current);
  return arguments;
}

// Sets the process-wide umask for one scope and puts back the old one at its end, also when a
// failed ASSERT returns early. It cannot be copied, as a second destructor would restore the mask
// again at another time.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

TEST(AutostartPath, UsesXdgConfigHomeWhenAbsoluteElseHomeConfig) {
  struct Case {
    std::string name;
    Variables variables;
    std::string expected;
  };
  // A relative or empty XDG_CONFIG_HOME is ignored rather than refused, and HOME is then used.
  // HOME is needed only in that case, so its errors appear only where XDG_CONFIG_HOME is unusable.
  // The root row checks that "/" does not lead to a double slash.
  const std::vector<Case> cases{
      {"absolute XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}},
       "/x/cfg/autostart/orvane.desktop"},
      {"trailing slashes dropped", {{"XDG_CONFIG_HOME", "/x/cfg//"}, {"HOME", "/home/u"}},
       "/x/cfg/autostart/orvane.desktop"},
      {"root as XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "/"}}, "/autostart/orvane.desktop"},
      {"HOME not needed", {{"XDG_CONFIG_HOME", "/x/cfg"}}, "/x/cfg/autostart/orvane.desktop"},
      {"unset", {{"HOME", "/home/u"}}, "/home/u/.config/autostart/orvane.desktop"},
      {"empty", {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}},
       "/home/u/.config/autostart/orvane.desktop"},
      {"relative", {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}},
       "/home/u/.config/autostart/orvane.desktop"},
      {"dot relative", {{"XDG_CONFIG_HOME", "./cfg"}, {"HOME", "/home/u"}},
       "/home/u/.config/autostart/orvane.desktop"},
      {"HOME with trailing slash", {{"HOME", "/home/u/"}},
       "/home/u/.config/autostart/orvane.desktop"},
      {"HOME with spaces", {{"HOME", "/home/a user"}},
       "/home/a user/.config/autostart/orvane.desktop"},
      {"HOME unset", {}, "error: Could not find the autostart folder: HOME is not set"},
      {"HOME empty", {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", ""}},
       "error: Could not find the autostart folder: HOME is not set"},
      {"HOME relative", {{"HOME", "u\n"}},
       "error: Could not find the autostart folder: HOME (“u\\n”) is not an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = autostart_path(lookup(c.variables));
    EXPECT_EQ(path ? *path : "error: " + path.error(), c.expected);
  }
}

TEST(DesktopEntry, WritesFiveLinesEachEndingInLf) {
  EXPECT_EQ(desktop_entry("/usr/bin/orvane"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orvane\n"
            "Exec=/usr/bin/orvane\n"
            "Terminal=false\n");
}

TEST(DesktopEntry, QuotesTheProgramPathForTheExecKeyAndThenForTheFile) {
  struct Case {
    std::string path;
    std::string exec;  // as the file holds it
  };
  // Two layers of escaping add up. A backslash in the path is doubled by the quoting and each of
  // those again by the file, which makes four; a dollar sign becomes \$ and then \\$. A percent
  // sign is doubled but needs no quotes. Tab, LF and CR get just the file's escape, a backslash
  // and a letter.
  const std::vector<Case> cases{
      {"/usr/bin/orvane", "/usr/bin/orvane"},
      {"/opt/a=b[c]+d,e@f:g/orvane", "/opt/a=b[c]+d,e@f:g/orvane"},
      {"/opt/Café/日本/orvane", "/opt/Café/日本/orvane"},
      {"/opt/My Apps/orvane", R"("/opt/My Apps/orvane")"},
      {"/opt/it's/orvane", R"("/opt/it's/orvane")"},
      {R"(/opt/a"b/orvane)", R"("/opt/a\\"b/orvane")"},
      {"/opt/$HOME/orvane", R"("/opt/\\$HOME/orvane")"},
      {"/opt/`id`/orvane", R"("/opt/\\`id\\`/orvane")"},
      {R"(/opt/a\b/orvane)", R"("/opt/a\\\\b/orvane")"},
      {"/opt/50%/orvane", "/opt/50%%/orvane"},
      {"/opt/%f/orvane", "/opt/%%f/orvane"},
      {"/opt/50% off/orvane", R"("/opt/50%% off/orvane")"},
      {"/opt/a\tb/orvane", R"("/opt/a\tb/orvane")"},
      {"/opt/a\nb/orvane", R"("/opt/a\nb/orvane")"},
      {"/opt/a\rb/orvane", R"(/opt/a\rb/orvane)"},
      {"/opt/~/orvane", R"("/opt/~/orvane")"},
      {"/opt/a#b/orvane", R"("/opt/a#b/orvane")"},
      {"/opt/a*b?/orvane", R"("/opt/a*b?/orvane")"},
      {"/opt/(a)/orvane", R"("/opt/(a)/orvane")"},
      {"/opt/a|b&c;d/orvane", R"("/opt/a|b&c;d/orvane")"},
      {"/opt/<a>/orvane", R"("/opt/<a>/orvane")"},
      {R"(/opt/$x "y" \z %u/orvane)", R"("/opt/\\$x \\"y\\" \\\\z %%u/orvane")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    const std::string entry = desktop_entry(c.path);
    EXPECT_EQ(exec_value(entry), c.exec);
    // Read back as a session would, the line gives the path as one argument.
    EXPECT_EQ(read_back(exec_value(entry)), std::vector<std::string>{c.path});
    // A line feed in the path must not start a new line, or the rest of the path would be read as
    // another line of the entry.
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 5);
  }
}

class LoginItemTest : public ::testing::Test {
 protected:
  // Declared first because the members below are initialized from it, in order of declaration.
  TempDir home;
  EnvLookup env = lookup({{"HOME", home.path()}});
  const std::string folder = home / ".config/autostart";
  const std::string entry = folder + "/orvane.desktop";
  // The space makes the Exec value a quoted one.
  const std::string program = "/opt/My Apps/orvane";
};

TEST_F(LoginItemTest, EnablingCreatesTheFoldersAndWritesTheEntryWithMode0644) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    // The folders must be created anew under each mask, since an existing folder would keep the
    // mode from the pass before.
    fs::remove_all(home / ".config");
    Umask umask(mask);
    ASSERT_EQ(outcome(set_login_item(true, program, env)), "ok");
    EXPECT_EQ(read_file(entry), desktop_entry(program));
    // The mask alone would not give this: 0644 under 077 leaves 0600. The entry's mode must
    // therefore be set regardless of the umask.
    EXPECT_EQ(mode_of(entry), 0644u);
    // Folders do follow the umask, but all three masks leave the owner bits alone, so 0700 is
    // expected each time.
    EXPECT_EQ(mode_of(home / ".config"), 0700u & ~mask);
    EXPECT_EQ(mode_of(folder), 0700u & ~mask);
    // Also shows that no temporary file stays behind.
    EXPECT_EQ(names(folder), std::vector<std::string>{"orvane.desktop"});
    EXPECT_EQ(login_item_path_if_enabled(env), entry);
  }
}

TEST_F(LoginItemTest, EnablingReplacesAnEarlierEntryAndLeavesTheFolderAsItIs) {
  // Folders are created through the umask, so the chmod after this sets the exact mode that is
  // compared at the end.
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  write_file(folder + "/other.desktop", "other");
  // The old entry gets mode 0600 below, so a later 0644 shows that the mode comes from the new
  // file and is not carried over.
  write_file(entry, "old entry");
  ::chmod(entry.c_str(), 0600);
  struct stat before{};
  ASSERT_EQ(::stat(entry.c_str(), &before), 0);

  ASSERT_EQ(outcome(set_login_item(true, "/usr/bin/orvane", env)), "ok");
  EXPECT_EQ(read_file(entry), desktop_entry("/usr/bin/orvane"));
  EXPECT_EQ(mode_of(entry), 0644u);
  struct stat after{};
  ASSERT_EQ(::stat(entry.c_str(), &after), 0);
  // For a rename the new file must exist while the old one still holds its inode, so the two
  // numbers cannot be equal.
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced by rename, not rewritten in place";
  EXPECT_EQ(mode_of(folder), 0755u);
  EXPECT_EQ(read_file(folder + "/other.desktop"), "other");
  EXPECT_EQ(names(folder), (std::vector<std::string>{"orvane.desktop", "other.desktop"}));
}

TEST_F(LoginItemTest, EnablingWritesThroughALinkedConfigFolder) {
  fs::create_directories(home / "synced/config");
  fs::create_symlink(home / "synced/config", home / ".config");
  ASSERT_EQ(outcome(set_login_item(true, program, env)), "ok");
  // Reads by the real path, not through the link. Had the link been replaced with a plain folder,
  // nothing would be here.
  EXPECT_EQ(read_file(home / "synced/config/autostart/orvane.desktop"), desktop_entry(program));
}

TEST_F(LoginItemTest, EnablingUsesXdgConfigHome) {
  const EnvLookup xdg = lookup({{"HOME", home.path()}, {"XDG_CONFIG_HOME", home / "xdg/cfg"}});
  ASSERT_EQ(outcome(set_login_item(true, program, xdg)), "ok");
  EXPECT_EQ(read_file(home / "xdg/cfg/autostart/orvane.desktop"), desktop_entry(program));
  EXPECT_FALSE(fs::exists(home / ".config"));
  EXPECT_EQ(login_item_path_if_enabled(xdg), home / "xdg/cfg/autostart/orvane.desktop");
  // The same home without XDG_CONFIG_HOME points to .config, where there is no entry.
  EXPECT_EQ(login_item_path_if_enabled(env), std::nullopt);
}

TEST_F(LoginItemTest, DisablingRemovesTheEntryAndNothingElse) {
  ASSERT_EQ(outcome(set_login_item(true, program, env)), "ok");
  write_file(folder + "/other.desktop", "other");
  ASSERT_EQ(outcome(set_login_item(false, program, env)), "ok");
  EXPECT_EQ(names(folder), std::vector<std::string>{"other.desktop"});
  EXPECT_EQ(login_item_path_if_enabled(env), std::nullopt);
}

TEST_F(LoginItemTest, DisablingAnAbsentEntryIsDoneAndCreatesNothing) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
  };
  // In the last row a path lookup fails with "Not a directory" instead of "No such file", and this
  // must count as absent too.
  const std::vector<Case> cases{
      {"no config folder", [] {}},
      {"empty autostart folder", [&] { fs::create_directories(folder); }},
      {"a file where the config folder goes", [&] { write_file(home / ".config", "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home / ".config");
    c.arrange();
    // Taken after arrange(), so a difference can only come from the two calls below. The second
    // call shows that disabling can be repeated.
    const auto before = names(home.path());
    EXPECT_EQ(outcome(set_login_item(false, program, env)), "ok");
    EXPECT_EQ(outcome(set_login_item(false, program, env)), "ok");
    EXPECT_EQ(names(home.path()), before);
  }
}

TEST_F(LoginItemTest, AFolderThatCannotBeCreatedGivesASentenceWithThePath) {
  struct Case {
    std::string name;
    std::string in_the_way;  // a file at this path
    Variables variables;
    std::string message;
  };
  const std::string h = home.path();
  // The message names the whole autostart folder, even where the obstacle is a folder further up.
  // A line feed in HOME is written as \n, which keeps the message on one line.
  const std::vector<Case> cases{
      {"a file for the config folder", h + "/.config", {{"HOME", h}},
       "Could not create the folder " + h + "/.config/autostart: Not a directory"},
      {"a file for the autostart folder", h + "/.config/autostart", {{"HOME", h}},
       "Could not create the folder " + h + "/.config/autostart: Not a directory"},
      {"a file for HOME, its name escaped", h + "/a\nb", {{"HOME", h + "/a\nb"}},
       "Could not create the folder " + h + "/a\\nb/.config/autostart: Not a directory"},
      {"a file above XDG_CONFIG_HOME", h + "/file",
       {{"HOME", h}, {"XDG_CONFIG_HOME", h + "/file/cfg"}},
       "Could not create the folder " + h + "/file/cfg/autostart: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(h + "/.config");
    // Creates what lies above the obstacle, such as .config in the second row; folders that exist
    // already are no error.
    fs::create_directories(fs::path(c.in_the_way).parent_path());
    write_file(c.in_the_way, "in the way");
    const EnvLookup variables = lookup(c.variables);
    EXPECT_EQ(outcome(set_login_item(true, program, variables)), "error: " + c.message);
    EXPECT_EQ(read_file(c.in_the_way), "in the way");
    EXPECT_EQ(login_item_path_if_enabled(variables), std::nullopt);
    // The last two rows put their file outside .config, where the remove_all above does not reach.
    fs::remove(c.in_the_way);
  }
}

TEST_F(LoginItemTest, AnEntryThatCannotBeReplacedOrRemovedGivesASentenceWithThePath) {
  // A folder with content stands where the entry goes.
  fs::create_directories(entry + "/inside");
  EXPECT_EQ(outcome(set_login_item(true, program, env)),
            "error: Could not write " + entry + ": Is a directory");
  // The write fails after the folder is found, so this listing would show a leftover file next to
  // the entry.
  EXPECT_EQ(names(folder), std::vector<std::string>{"orvane.desktop"}) << "no temporary left";
  EXPECT_EQ(outcome(set_login_item(false, program, env)),
            "error: Could not remove " + entry + ": Is a directory");
  // The content matters: an empty folder could be taken away by a call that also removes folders.
  EXPECT_TRUE(fs::exists(entry + "/inside"));
  EXPECT_EQ(login_item_path_if_enabled(env), std::nullopt);
}

TEST_F(LoginItemTest, AFolderWithoutWritePermissionGivesTheSystemsReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  // With the mode 0555 set next, the folder can still be entered and listed, but no file can be
  // created in it. The check that follows is an EXPECT, so the mode is put back even if it fails.
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0555);
  EXPECT_EQ(outcome(set_login_item(true, program, env)),
            "error: Could not write " + entry + ": Permission denied");
  ::chmod(folder.c_str(), 0755);
  EXPECT_TRUE(names(folder).empty());
}

TEST_F(LoginItemTest, RefusesAProgramPathAnEntryCannotHoldBeforeTouchingTheDisk) {
  struct Case {
    std::string program;
    std::string why;
  };
  // The checks are for an absolute path, valid UTF-8 and control characters. The two control
  // characters here have no short escape among those that read_back() knows, unlike tab, LF and
  // CR.
  const std::vector<Case> cases{
      {"", "the program path “” is not absolute"},
      {"bin/orvane", "the program path “bin/orvane” is not absolute"},
      {"/opt/\xff/orvane", "the program path “/opt/\\x{ff}/orvane” is not UTF-8 text"},
      {"/opt/a\x01/orvane", "the program path “/opt/a\\u{1}/orvane” holds a control character"},
      {"/opt/a\x7f/orvane", "the program path “/opt/a\\u{7f}/orvane” holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.program));
    EXPECT_EQ(outcome(set_login_item(true, c.program, env)),
              "error: Could not write " + entry + ": " + c.why);
    // No row creates .config, so finding it would mean that the folders were made before the path
    // was checked.
    EXPECT_FALSE(fs::exists(home / ".config"));
  }
}

TEST_F(LoginItemTest, ReportsTheEntryOnlyWhenAFileIsThere) {
  EXPECT_EQ(login_item_path_if_enabled(env), std::nullopt);
  fs::create_directories(entry);
  EXPECT_EQ(login_item_path_if_enabled(env), std::nullopt);
  // fs::remove takes the folder away because it is empty, which frees the name for the link below.
  fs::remove(entry);
  write_file(home / "elsewhere.desktop", "x");
  fs::create_symlink(home / "elsewhere.desktop", entry);
  // A link to a file counts as an entry, and the path reported is the link's own, not its
  // target's.
  EXPECT_EQ(login_item_path_if_enabled(env), entry);
}

TEST(LoginItem, ReportsAMissingHomeInsteadOfWritingElsewhere) {
  const EnvLookup nothing = lookup({});
  EXPECT_EQ(outcome(set_login_item(true, "/usr/bin/orvane", nothing)),
            "error: Could not find the autostart folder: HOME is not set");
  // Disabling an absent entry is normally fine, but without HOME the place to look is unknown, so
  // it is an error here.
  EXPECT_EQ(outcome(set_login_item(false, "/usr/bin/orvane", nothing)),
            "error: Could not find the autostart folder: HOME is not set");
  // The optional result has no room for a reason, so a missing HOME looks the same as a disabled
  // login item.
  EXPECT_EQ(login_item_path_if_enabled(nothing), std::nullopt);
}

}  // namespace
