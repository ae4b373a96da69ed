#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contracts/features.hpp"
#include "contracts/io.hpp"
#include "contracts/preferences.hpp"
#include "contracts/record_testing.hpp"
#include "json/writer.hpp"

namespace {

namespace c = orvane::contracts;
using namespace orvane::record_testing;

constexpr std::string_view kFeaturesIndented = R"json({
  "countdown": true,
  "habits": true,
  "focus": true,
  "sleep": true,
  "radar": {
    "enabled": true,
    "calendars": [],
    "reminderLists": [],
    "includeReminders": true,
    "daysAhead": 60,
    "overdueDaysBack": 14,
    "keywords": [],
    "dueAlerts": true,
    "alertTime": "09:00"
  },
  "roomBeforeEvent": {
    "enabled": true
  },
  "hourlyChime": {
    "enabled": false,
    "quietStart": "22:00",
    "quietEnd": "08:00",
    "sound": true
  },
  "checkIns": {
    "enabled": true,
    "morningTime": "08:00",
    "eveningTime": "20:00"
  },
  "streakSaver": {
    "enabled": true,
    "minutesBeforeBed": 90
  },
  "autoCycle": {
    "enabled": false,
    "longBreakEvery": 4
  },
  "focusShortcuts": {
    "enabled": true,
    "onStart": "",
    "onEnd": ""
  },
  "awayDetection": {
    "enabled": true,
    "idleMinutes": 5
  },
  "movementNudges": {
    "enabled": false,
    "intervalMinutes": 50,
    "activeStart": "09:00",
    "activeEnd": "18:00"
  },
  "insights": {
    "enabled": true
  },
  "exportHistory": {
    "enabled": true
  },
  "commandPalette": {
    "enabled": true
  },
  "extraCountdowns": {
    "enabled": true,
    "items": []
  }
})json";

constexpr std::string_view kFeaturesCompact =
    R"json({"countdown":true,"habits":true,"focus":true,"sleep":true,"radar":{"enabled":true,)json"
    R"json("calendars":[],"reminderLists":[],"includeReminders":true,"daysAhead":60,)json"
    R"json("overdueDaysBack":14,"keywords":[],"dueAlerts":true,"alertTime":"09:00"},)json"
    R"json("roomBeforeEvent":{"enabled":true},"hourlyChime":{"enabled":false,"quietStart":"22:00",)json"
    R"json("quietEnd":"08:00","sound":true},"checkIns":{"enabled":true,"morningTime":"08:00",)json"
    R"json("eveningTime":"20:00"},"streakSaver":{"enabled":true,"minutesBeforeBed":90},)json"
    R"json("autoCycle":{"enabled":false,"longBreakEvery":4},"focusShortcuts":{"enabled":true,)json"
    R"json("onStart":"","onEnd":""},"awayDetection":{"enabled":true,"idleMinutes":5},)json"
    R"json("movementNudges":{"enabled":false,"intervalMinutes":50,"activeStart":"09:00",)json"
    R"json("activeEnd":"18:00"},"insights":{"enabled":true},"exportHistory":{"enabled":true},)json"
    R"json("commandPalette":{"enabled":true},"extraCountdowns":{"enabled":true,"items":[]}})json";

constexpr std::string_view kRequiredOnly =
    R"({"dataFolder":"/home/ada/Orvane","realData":true,"launchAtLogin":false,"hideDock":false,)"
    R"("globalShortcut":"CommandOrControl+Shift+F"})";

constexpr std::string_view kPreferencesIndented = R"json({
  "dataFolder": "/home/ada/Orvane",
  "realData": true,
  "launchAtLogin": false,
  "hideDock": false,
  "globalShortcut": "CommandOrControl+Shift+F",
  "themeMode": "night",
  "trayDisplay": "auto",
  "features": {
    "countdown": true,
    "habits": true,
    "focus": true,
    "sleep": true,
    "radar": {
      "enabled": true,
      "calendars": [],
      "reminderLists": [],
      "includeReminders": true,
      "daysAhead": 60,
      "overdueDaysBack": 14,
      "keywords": [],
      "dueAlerts": true,
      "alertTime": "09:00"
    },
    "roomBeforeEvent": {
      "enabled": true
    },
    "hourlyChime": {
      "enabled": false,
      "quietStart": "22:00",
      "quietEnd": "08:00",
      "sound": true
    },
    "checkIns": {
      "enabled": true,
      "morningTime": "08:00",
      "eveningTime": "20:00"
    },
    "streakSaver": {
      "enabled": true,
      "minutesBeforeBed": 90
    },
    "autoCycle": {
      "enabled": false,
      "longBreakEvery": 4
    },
    "focusShortcuts": {
      "enabled": true,
      "onStart": "",
      "onEnd": ""
    },
    "awayDetection": {
      "enabled": true,
      "idleMinutes": 5
    },
    "movementNudges": {
      "enabled": false,
      "intervalMinutes": 50,
      "activeStart": "09:00",
      "activeEnd": "18:00"
    },
    "insights": {
      "enabled": true
    },
    "exportHistory": {
      "enabled": true
    },
    "commandPalette": {
      "enabled": true
    },
    "extraCountdowns": {
      "enabled": true,
      "items": []
    }
  },
  "featuresVersion": 0,
  "setupDone": true
})json";

constexpr std::string_view kPreferencesCompact =
    R"json({"dataFolder":"/home/ada/Orvane","realData":true,"launchAtLogin":false,)json"
    R"json("hideDock":false,"globalShortcut":"CommandOrControl+Shift+F","themeMode":"night",)json"
    R"json("trayDisplay":"auto","features":{"countdown":true,"habits":true,"focus":true,)json"
    R"json("sleep":true,"radar":{"enabled":true,"calendars":[],"reminderLists":[],)json"
    R"json("includeReminders":true,"daysAhead":60,"overdueDaysBack":14,"keywords":[],)json"
    R"json("dueAlerts":true,"alertTime":"09:00"},"roomBeforeEvent":{"enabled":true},)json"
    R"json("hourlyChime":{"enabled":false,"quietStart":"22:00","quietEnd":"08:00","sound":true},)json"
    R"json("checkIns":{"enabled":true,"morningTime":"08:00","eveningTime":"20:00"},)json"
    R"json("streakSaver":{"enabled":true,"minutesBeforeBed":90},"autoCycle":{"enabled":false,)json"
    R"json("longBreakEvery":4},"focusShortcuts":{"enabled":true,"onStart":"","onEnd":""},)json"
    R"json("awayDetection":{"enabled":true,"idleMinutes":5},"movementNudges":{"enabled":false,)json"
    R"json("intervalMinutes":50,"activeStart":"09:00","activeEnd":"18:00"},)json"
    R"json("insights":{"enabled":true},"exportHistory":{"enabled":true},)json"
    R"json("commandPalette":{"enabled":true},"extraCountdowns":{"enabled":true,"items":[]}},)json"
    R"json("featuresVersion":0,"setupDone":true})json";

// The required keys of kRequiredOnly followed by `rest`, which starts with a comma.
std::string required_and(std::string_view rest) {
  std::string text(kRequiredOnly);
  text.pop_back();
  text += rest;
  text += '}';
  return text;
}

c::Preferences custom() {
  c::Preferences p;
  p.data_folder = "/home/ada/Sync/Orvane";
  p.real_data = true;
  p.launch_at_login = true;
  p.global_shortcut = "Alt+Space";
  p.theme_mode = c::ThemeMode::Day;
  p.tray_display = c::TrayDisplay::NextDeadline;
  p.features.sleep = false;
  p.features.radar.calendars = {"Work", "Home"};
  p.features.radar.days_ahead = 7;
  p.features.hourly_chime.enabled = true;
  p.features.focus_shortcuts.on_start = "Do Not Disturb";
  p.features.extra_countdowns.items.push_back({"c1", "Trip", "2026-11-01", "2026-12-01"});
  p.features_version = 2;
  p.setup_done = false;
  return p;
}

// ---- Features ----

TEST(Features, DefaultRecordIsWrittenWithEveryKeyInBothForms) {
  EXPECT_EQ(c::write_indented(c::Features::defaults()), kFeaturesIndented);
  EXPECT_EQ(c::write_compact(c::Features::defaults()), kFeaturesCompact);
}

TEST(Features, EmptyObjectReadsAsTheDefaultRecordAtEveryLevel) {
  const auto f = read_both<c::Features>("{}");
  expect_same(f, c::Features::defaults());
  EXPECT_TRUE(f.countdown && f.habits && f.focus && f.sleep);
  EXPECT_TRUE(f.radar.enabled);
  EXPECT_TRUE(f.radar.calendars.empty() && f.radar.reminder_lists.empty() &&
              f.radar.keywords.empty());
  EXPECT_TRUE(f.radar.include_reminders);
  EXPECT_EQ(f.radar.days_ahead, 60u);
  EXPECT_EQ(f.radar.overdue_days_back, 14u);
  EXPECT_TRUE(f.radar.due_alerts);
  EXPECT_EQ(f.radar.alert_time, "09:00");
  EXPECT_TRUE(f.room_before_event.enabled && f.insights.enabled && f.export_history.enabled &&
              f.command_palette.enabled);
  EXPECT_EQ(c::write_compact(f), kFeaturesCompact);

  for (const std::string_view empty : {"{}", "[]"}) {
    SCOPED_TRACE(empty);
    expect_same(read_both<c::Features>(empty), c::Features::defaults());
    expect_same(read_both<c::RadarConfig>(empty), c::RadarConfig::defaults());
    expect_same(read_both<c::Toggle>(empty), c::Toggle{});
    expect_same(read_both<c::HourlyChimeConfig>(empty), c::HourlyChimeConfig::defaults());
    expect_same(read_both<c::CheckInsConfig>(empty), c::CheckInsConfig::defaults());
    expect_same(read_both<c::StreakSaverConfig>(empty), c::StreakSaverConfig{});
    expect_same(read_both<c::AutoCycleConfig>(empty), c::AutoCycleConfig{});
    expect_same(read_both<c::FocusShortcutsConfig>(empty), c::FocusShortcutsConfig{});
    expect_same(read_both<c::AwayDetectionConfig>(empty), c::AwayDetectionConfig{});
    expect_same(read_both<c::MovementNudgesConfig>(empty), c::MovementNudgesConfig::defaults());
    expect_same(read_both<c::ExtraCountdownsConfig>(empty), c::ExtraCountdownsConfig{});
  }
}

TEST(Features, NestedRecordGivenInPartKeepsItsOtherDefaults) {
  struct Case {
    std::string input;
    void (*change)(c::Features&);
  };
  const std::vector<Case> cases = {
      {R"({"radar":{"daysAhead":7}})", [](c::Features& f) { f.radar.days_ahead = 7; }},
      {R"({"radar":{"enabled":false}})", [](c::Features& f) { f.radar.enabled = false; }},
      {R"({"insights":{}})", [](c::Features&) {}},
      {R"({"insights":{"enabled":false}})", [](c::Features& f) { f.insights.enabled = false; }},
      {R"({"hourlyChime":{"enabled":true}})",
       [](c::Features& f) { f.hourly_chime.enabled = true; }},
      {R"({"checkIns":{"morningTime":""}})", [](c::Features& f) { f.check_ins.morning_time = ""; }},
      {R"({"streakSaver":{"minutesBeforeBed":0}})",
       [](c::Features& f) { f.streak_saver.minutes_before_bed = 0; }},
      {R"({"autoCycle":{}})", [](c::Features&) {}},
      {R"({"focusShortcuts":{"onStart":"Deep Work"}})",
       [](c::Features& f) { f.focus_shortcuts.on_start = "Deep Work"; }},
      {R"({"awayDetection":{"idleMinutes":0}})",
       [](c::Features& f) { f.away_detection.idle_minutes = 0; }},
      {R"({"movementNudges":{"intervalMinutes":5}})",
       [](c::Features& f) { f.movement_nudges.interval_minutes = 5; }},
      {R"({"extraCountdowns":{"items":[]}})", [](c::Features&) {}},
      {R"({"radar":{"daysAhead":0,"overdueDaysBack":4294967295}})",
       [](c::Features& f) {
         f.radar.days_ahead = 0;
         f.radar.overdue_days_back = 4294967295;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.input);
    c::Features expected = c::Features::defaults();
    k.change(expected);
    expect_same(read_both<c::Features>(k.input), expected);
  }
}

TEST(Features, RefusesWhatIsNotItsJsonForm) {
  expect_refused<c::Features>({
      {"a bare flag for a switch record", R"({"insights":true})",
       "invalid type: boolean `true`, expected struct Toggle", "line 1 column 16"},
      {"null for a switch record", R"({"insights":null})",
       "invalid type: null, expected struct Toggle", "line 1 column 16"},
      {"text for a configuration", R"({"checkIns":"on"})",
       R"(invalid type: string "on", expected struct CheckInsConfig)", "line 1 column 16"},
      {"number for a configuration", R"({"movementNudges":5})",
       "invalid type: integer `5`, expected struct MovementNudgesConfig", "line 1 column 19"},
      {"null for a module switch", R"({"sleep":null})", "invalid type: null, expected a boolean",
       "line 1 column 13"},
      {"daysAhead -1", R"({"radar":{"daysAhead":-1}})", "invalid value: integer `-1`, expected u32",
       "line 1 column 24"},
      {"daysAhead 1.5", R"({"radar":{"daysAhead":1.5}})",
       "invalid type: floating point `1.5`, expected u32", "line 1 column 25"},
      {"daysAhead above u32", R"({"radar":{"daysAhead":4294967296}})",
       "invalid value: integer `4294967296`, expected u32", "line 1 column 32"},
      {"a calendar that is no text", R"({"radar":{"calendars":[1]}})",
       "invalid type: integer `1`, expected a string", "line 1 column 24"},
      {"alertTime null", R"({"radar":{"alertTime":null}})", "invalid type: null, expected a string",
       "line 1 column 26"},
      {"sound null", R"({"hourlyChime":{"sound":null}})", "invalid type: null, expected a boolean",
       "line 1 column 28"},
      {"idleMinutes as text", R"({"awayDetection":{"idleMinutes":"5"}})",
       R"(invalid type: string "5", expected u32)", "line 1 column 35"},
      {"items null", R"({"extraCountdowns":{"items":null}})",
       "invalid type: null, expected a sequence", "line 1 column 32"},
      {"an item without its title", R"({"extraCountdowns":{"items":[{"id":"c1"}]}})",
       "missing field `title`", "line 1 column 40"},
      {"streak saver array of three", R"({"streakSaver":[true,90,1]})",
       "invalid length 3, expected struct StreakSaverConfig with 2 elements", "line 1 column 26"},
      {"top level flag", "true", "invalid type: boolean `true`, expected struct Features",
       "line 1 column 4"},
  });
}

TEST(Features, UnknownKeyIsRefusedAtAnyLevelListingTheRecordsKeys) {
  expect_refused<c::Features>({
      {"next to the known keys", R"({"focus":true,"extra":1})",
       "unknown field `extra`, expected one of `countdown`, `habits`, `focus`, `sleep`, `radar`, "
       "`roomBeforeEvent`, `hourlyChime`, `checkIns`, `streakSaver`, `autoCycle`, "
       "`focusShortcuts`, `awayDetection`, `movementNudges`, `insights`, `exportHistory`, "
       "`commandPalette`, `extraCountdowns`",
       "line 1 column 21"},
      {"radar", R"({"radar":{"days":7}})",
       "unknown field `days`, expected one of `enabled`, `calendars`, `reminderLists`, "
       "`includeReminders`, `daysAhead`, `overdueDaysBack`, `keywords`, `dueAlerts`, `alertTime`",
       "line 1 column 16"},
      {"a switch record names its one key", R"({"insights":{"on":true}})",
       "unknown field `on`, expected `enabled`", "line 1 column 17"},
      {"hourly chime", R"({"hourlyChime":{"volume":1}})",
       "unknown field `volume`, expected one of `enabled`, `quietStart`, `quietEnd`, `sound`",
       "line 1 column 24"},
      {"two keys are listed with `or`", R"({"autoCycle":{"every":4}})",
       "unknown field `every`, expected `enabled` or `longBreakEvery`", "line 1 column 21"},
  });
}

TEST(Features, KeyRepeatedInARecordIsRefusedFromTextAndLastWinsFromAValue) {
  constexpr std::string_view kTwice = R"({"focus":true,"focus":false})";
  EXPECT_EQ(text_outcome<c::Features>(kTwice), "duplicate field `focus` at line 1 column 21");
  EXPECT_FALSE(read_value<c::Features>(kTwice).focus);
}

TEST(Features, ConfigurationGivenAsAnArrayFillsTrailingDefaults) {
  expect_same(read_both<c::HourlyChimeConfig>(R"([false,"22:00","08:00",true])"),
              c::HourlyChimeConfig::defaults());
  expect_same(read_both<c::CheckInsConfig>("[true]"), c::CheckInsConfig::defaults());
  expect_same(read_both<c::StreakSaverConfig>("[true,90]"), c::StreakSaverConfig{});
  expect_same(read_both<c::Toggle>("[false]"), c::Toggle{false});
  const auto radar = read_both<c::RadarConfig>(R"([false,["Work"]])");
  EXPECT_FALSE(radar.enabled);
  EXPECT_EQ(radar.calendars, (std::vector<std::string>{"Work"}));
  EXPECT_EQ(radar.alert_time, "09:00");
  const auto extra =
      read_both<c::ExtraCountdownsConfig>(R"([true,[["c1","Trip","2026-11-01","2026-12-01"]]])");
  ASSERT_EQ(extra.items.size(), 1u);
  EXPECT_EQ(extra.items[0], (c::ExtraCountdown{"c1", "Trip", "2026-11-01", "2026-12-01"}));
  expect_refused<c::Toggle>({
      {"two values for one key", "[true,true]",
       "invalid length 2, expected struct Toggle with 1 elements", "line 1 column 11"},
  });
}

TEST(Features, InMemoryValueHoldsMembersInByteOrder) {
  const auto value = c::to_value(c::Features::defaults());
  EXPECT_EQ(
      member_keys(value),
      (std::vector<std::string>{
          "autoCycle", "awayDetection", "checkIns", "commandPalette", "countdown", "exportHistory",
          "extraCountdowns", "focus", "focusShortcuts", "habits", "hourlyChime", "insights",
          "movementNudges", "radar", "roomBeforeEvent", "sleep", "streakSaver"}));
  EXPECT_EQ(member_keys(*value.find("radar")),
            (std::vector<std::string>{"alertTime", "calendars", "daysAhead", "dueAlerts", "enabled",
                                      "includeReminders", "keywords", "overdueDaysBack",
                                      "reminderLists"}));
  EXPECT_EQ(value, parsed(kFeaturesCompact));
}

// ---- Preferences ----

TEST(Preferences, RecordReadFromItsRequiredKeysIsWrittenWithAllTenKeys) {
  const auto p = read_both<c::Preferences>(kRequiredOnly);
  EXPECT_EQ(p.data_folder, "/home/ada/Orvane");
  EXPECT_TRUE(p.real_data);
  EXPECT_EQ(p.global_shortcut, "CommandOrControl+Shift+F");
  EXPECT_EQ(p.theme_mode, c::ThemeMode::Night);
  EXPECT_EQ(p.tray_display, c::TrayDisplay::Auto);
  expect_same(p.features, c::Features::defaults());
  EXPECT_EQ(p.features_version, 0u);
  EXPECT_TRUE(p.setup_done);
  EXPECT_EQ(c::write_indented(p), kPreferencesIndented);
  EXPECT_EQ(c::write_compact(p), kPreferencesCompact);
}

TEST(Preferences, MissingRequiredKeyIsRefusedNamingIt) {
  expect_refused<c::Preferences>({
      {"no globalShortcut",
       R"({"dataFolder":"/d","realData":false,"launchAtLogin":false,"hideDock":false})",
       "missing field `globalShortcut`", "line 1 column 75"},
      {"nothing: the first in writing order", "{}", "missing field `dataFolder`",
       "line 1 column 2"},
      {"defaulted keys only", R"({"setupDone":true,"themeMode":"day"})",
       "missing field `dataFolder`", "line 1 column 36"},
  });
  // An empty shortcut text is a shortcut like any other to the reader.
  EXPECT_EQ(
      read_both<c::Preferences>(
          R"({"dataFolder":"","realData":false,"launchAtLogin":false,"hideDock":false,"globalShortcut":""})")
          .global_shortcut,
      "");
}

TEST(Preferences, FeaturesVersionIsReadOnlyAsAnUnsignedInteger) {
  expect_refused<c::Preferences>({
      {"-1", R"({"featuresVersion":-1})", "invalid value: integer `-1`, expected u32",
       "line 1 column 21"},
      {"2.5", R"({"featuresVersion":2.5})", "invalid type: floating point `2.5`, expected u32",
       "line 1 column 22"},
      {"one above u32", R"({"featuresVersion":4294967296})",
       "invalid value: integer `4294967296`, expected u32", "line 1 column 29"},
      {"as text", R"({"featuresVersion":"2"})", R"(invalid type: string "2", expected u32)",
       "line 1 column 22"},
  });
  EXPECT_EQ(
      read_both<c::Preferences>(required_and(R"(,"featuresVersion":4294967295)")).features_version,
      4294967295u);
}

TEST(Preferences, NullIsRefusedForEveryKey) {
  expect_refused<c::Preferences>({
      {"dataFolder", R"({"dataFolder":null})", "invalid type: null, expected a string",
       "line 1 column 18"},
      {"realData", R"({"realData":null})", "invalid type: null, expected a boolean",
       "line 1 column 16"},
      {"themeMode", R"({"themeMode":null})", "invalid type: null, expected enum ThemeMode",
       "line 1 column 17"},
      {"trayDisplay", R"({"trayDisplay":null})", "invalid type: null, expected enum TrayDisplay",
       "line 1 column 19"},
      {"features", R"({"features":null})", "invalid type: null, expected struct Features",
       "line 1 column 16"},
      {"setupDone", R"({"setupDone":null})", "invalid type: null, expected a boolean",
       "line 1 column 17"},
  });
}

TEST(Preferences, UnknownKeyNextToTheTenIsRefusedListingThem) {
  expect_refused<c::Preferences>({
      {"theme", R"({"dataFolder":"/d","theme":"day"})",
       "unknown field `theme`, expected one of `dataFolder`, `realData`, `launchAtLogin`, "
       "`hideDock`, `globalShortcut`, `themeMode`, `trayDisplay`, `features`, "
       "`featuresVersion`, `setupDone`",
       "line 1 column 26"},
  });
}

TEST(Preferences, KeyRepeatedInARecordIsRefusedFromTextAndLastWinsFromAValue) {
  const std::string twice = required_and(R"(,"dataFolder":"/other")");
  EXPECT_EQ(text_outcome<c::Preferences>(twice),
            "duplicate field `dataFolder` at line 1 column " + std::to_string(twice.size() - 10));
  EXPECT_EQ(read_value<c::Preferences>(twice).data_folder, "/other");
}

TEST(Preferences, EveryEnumerationNameReadsAndIsWrittenBackUnchanged) {
  const std::vector<std::pair<std::string, c::ThemeMode>> themes = {
      {"day", c::ThemeMode::Day}, {"night", c::ThemeMode::Night}, {"auto", c::ThemeMode::Auto}};
  for (const auto& [name, theme] : themes) {
    SCOPED_TRACE(name);
    const std::string quoted = "\"" + name + "\"";
    EXPECT_EQ(read_both<c::ThemeMode>(quoted), theme);
    EXPECT_EQ(c::write_compact(theme), quoted);
    const auto p = read_both<c::Preferences>(required_and(",\"themeMode\":" + quoted));
    EXPECT_EQ(p.theme_mode, theme);
    EXPECT_NE(c::write_compact(p).find("\"themeMode\":" + quoted + ","), std::string::npos);
  }
  const std::vector<std::pair<std::string, c::TrayDisplay>> trays = {
      {"auto", c::TrayDisplay::Auto},
      {"focusMinutes", c::TrayDisplay::FocusMinutes},
      {"focusHours", c::TrayDisplay::FocusHours},
      {"focusBlocks", c::TrayDisplay::FocusBlocks},
      {"activeTimer", c::TrayDisplay::ActiveTimer},
      {"bedtime", c::TrayDisplay::Bedtime},
      {"nextTask", c::TrayDisplay::NextTask},
      {"countdown", c::TrayDisplay::Countdown},
      {"nextDeadline", c::TrayDisplay::NextDeadline},
  };
  for (const auto& [name, tray] : trays) {
    SCOPED_TRACE(name);
    const std::string quoted = "\"" + name + "\"";
    EXPECT_EQ(read_both<c::TrayDisplay>(quoted), tray);
    EXPECT_EQ(c::write_compact(tray), quoted);
    EXPECT_EQ(c::write_indented(tray), quoted);
    EXPECT_EQ(read_both<c::Preferences>(required_and(",\"trayDisplay\":" + quoted)).tray_display,
              tray);
  }
}

TEST(Preferences, EnumerationObjectWithOneNullMemberReadsAsThatName) {
  EXPECT_EQ(read_both<c::ThemeMode>(R"({"night":null})"), c::ThemeMode::Night);
  EXPECT_EQ(read_both<c::ThemeMode>(R"( { "day" : null } )"), c::ThemeMode::Day);
  const auto p = read_both<c::Preferences>(
      required_and(R"(,"themeMode":{"auto":null},"trayDisplay":{"bedtime":null})"));
  EXPECT_EQ(p.theme_mode, c::ThemeMode::Auto);
  EXPECT_EQ(p.tray_display, c::TrayDisplay::Bedtime);
  // The object form is read, never written.
  EXPECT_NE(c::write_compact(p).find(R"("themeMode":"auto","trayDisplay":"bedtime")"),
            std::string::npos);
}

TEST(Preferences, EnumerationIsRefusedUnlessItIsOneExactName) {
  expect_refused<c::ThemeMode>({
      {"capital first letter", R"("Night")",
       "unknown variant `Night`, expected one of `day`, `night`, `auto`", "line 1 column 7"},
      {"empty text", R"("")", "unknown variant ``, expected one of `day`, `night`, `auto`",
       "line 1 column 2"},
      {"null", "null", "invalid type: null, expected enum ThemeMode", "line 1 column 4"},
      {"a number", "5", "invalid type: integer `5`, expected enum ThemeMode", "line 1 column 1"},
      {"an array: at its opening bracket", R"(["night"])",
       "invalid type: sequence, expected enum ThemeMode", "line 1 column 1"},
      {"empty object: at its closing brace", "{}",
       "invalid value: map, expected map with a single key", "line 1 column 2"},
      {"two members: at the closing brace", R"({"night":null,"day":null})",
       "invalid value: map, expected map with a single key", "line 1 column 25"},
      {"a value other than null", R"({"night":1})",
       "invalid type: integer `1`, expected unit variant", "line 1 column 10"},
      {"an object as the value", R"({"night":{}})", "invalid type: map, expected unit variant",
       "line 1 column 10"},
      {"unknown name as the key", R"({"Night":null})",
       "unknown variant `Night`, expected one of `day`, `night`, `auto`", "line 1 column 8"},
  });
  expect_refused<c::TrayDisplay>({
      {"a letter in the other case", R"("FocusMinutes")",
       "unknown variant `FocusMinutes`, expected one of `auto`, `focusMinutes`, `focusHours`, "
       "`focusBlocks`, `activeTimer`, `bedtime`, `nextTask`, `countdown`, `nextDeadline`",
       "line 1 column 14"},
  });
  expect_refused<c::Preferences>({
      {"inside the record", R"({"themeMode":"Day"})",
       "unknown variant `Day`, expected one of `day`, `night`, `auto`", "line 1 column 18"},
  });
}

TEST(Preferences, PositionalArrayNeedsTheFiveRequiredValuesAndAtMostTen) {
  expect_same(read_both<c::Preferences>(
                  R"(["/home/ada/Orvane",true,false,false,"CommandOrControl+Shift+F"])"),
              read_both<c::Preferences>(kRequiredOnly));
  const auto all = read_both<c::Preferences>(
      R"(["/d",false,true,true,"",{"auto":null},"focusHours",{"sleep":false},7,false])");
  EXPECT_EQ(all.theme_mode, c::ThemeMode::Auto);
  EXPECT_EQ(all.tray_display, c::TrayDisplay::FocusHours);
  EXPECT_FALSE(all.features.sleep);
  EXPECT_EQ(all.features_version, 7u);
  EXPECT_FALSE(all.setup_done);
  expect_refused<c::Preferences>({
      {"four values", R"(["/d",false,false,false])",
       "invalid length 4, expected struct Preferences with 10 elements", "line 1 column 24"},
      {"eleven values", R"(["/d",false,false,false,"","day","auto",{},0,true,null])",
       "invalid length 11, expected struct Preferences with 10 elements", "line 1 column 55"},
  });
}

TEST(Preferences, ReadingWhatTheWritersMadeGivesBackAnEqualRecord) {
  expect_same(read_both<c::Preferences>(c::write_indented(custom())), custom());
  expect_same(read_both<c::Preferences>(c::write_compact(custom())), custom());
}

TEST(Preferences, InMemoryValueHoldsMembersInByteOrder) {
  const auto value = c::to_value(custom());
  EXPECT_EQ(member_keys(value),
            (std::vector<std::string>{"dataFolder", "features", "featuresVersion", "globalShortcut",
                                      "hideDock", "launchAtLogin", "realData", "setupDone",
                                      "themeMode", "trayDisplay"}));
  EXPECT_EQ(*value.find("themeMode"), orvane::json::Value("day"));
  EXPECT_EQ(*value.find("trayDisplay"), orvane::json::Value("nextDeadline"));
  EXPECT_EQ(value, parsed(c::write_compact(custom())));
}

}  // namespace
