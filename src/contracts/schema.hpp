/*
 * Ties each C++ record to its JSON object at compile time. A Record specialisation holds a type
 * name and a tuple of entries, and each entry pairs a key with a pointer to member and a Presence,
 * so reading and writing can walk the same tuple. A nested record is reached through the type of
 * the member that holds it, and the inner records stand before the outer ones. Nothing here runs
 * on its own or keeps changing state. A member added to a struct such as Settings joins its
 * defaulted comparison at once, but has no JSON form until it gets an entry here.
 */
#pragma once
// The JSON form of every record, declared once: keys in writing order, the member each key
// fills, and whether it is required, defaulted or optional. Readers, writers, in-memory
// values and the key lists of messages all come from here. Internal to src/contracts.

#include <array>
#include <string_view>
#include <tuple>

#include "contracts/answers.hpp"
#include "contracts/daily_log.hpp"
#include "contracts/features.hpp"
#include "contracts/focus.hpp"
#include "contracts/operation.hpp"
#include "contracts/preferences.hpp"
#include "contracts/settings.hpp"
#include "contracts/sleep.hpp"
#include "contracts/spaces.hpp"
#include "json/codec.hpp"

namespace orvane::json {

using P = Presence;
using namespace orvane::contracts;

// ---- Spaces file ----

template <>
struct Record<ExtraCountdown> {
  static constexpr std::string_view name = "ExtraCountdown";
  // The key text is the file format and the member pointer is the C++ side. Renaming the member
  // breaks the build until its entry follows, while a changed key text still compiles and makes
  // the key look absent in files already written.
  static constexpr auto fields = std::tuple{
      field("id", &ExtraCountdown::id, P::Required),
      field("title", &ExtraCountdown::title, P::Required),
      field("startDate", &ExtraCountdown::start_date, P::Required),
      field("endDate", &ExtraCountdown::end_date, P::Required)};
};

// HabitSettings holds the same seven keys with each one defaulted. Here title, logId, startDate
// and tasks have no starting value of their own, so they must be given. The other three may be
// left out and then stand for no end date, no archived tasks and a minimum of 1.
template <>
struct Record<SpaceHabits> {
  static constexpr std::string_view name = "SpaceHabits";
  static constexpr auto fields = std::tuple{
      field("title", &SpaceHabits::title, P::Required),
      field("logId", &SpaceHabits::log_id, P::Required),
      field("startDate", &SpaceHabits::start_date, P::Required),
      field("endDate", &SpaceHabits::end_date),
      field("tasks", &SpaceHabits::tasks, P::Required),
      field("archivedTasks", &SpaceHabits::archived_tasks),
      field("dayCompleteMin", &SpaceHabits::day_complete_min)};
};

template <>
struct Record<Space> {
  static constexpr std::string_view name = "Space";
  // Requiredness nests: habits must be present, and the required keys inside it must be present
  // too, so an object with just id, name and color does not make a space. Without subtasks or
  // countdowns the space reads as having none.
  static constexpr auto fields = std::tuple{
      field("id", &Space::id, P::Required),
      field("name", &Space::name, P::Required),
      field("color", &Space::color, P::Required),
      field("habits", &Space::habits, P::Required),
      field("subtasks", &Space::subtasks),
      field("countdowns", &Space::countdowns)};
};

// Unlike Space, which has no stock identity, every key here is defaulted: an empty object gives
// the name "Personal", the color "#58a6ff" and no subtasks.
template <>
struct Record<MainSpace> {
  static constexpr std::string_view name = "MainSpace";
  static constexpr auto fields = std::tuple{
      field("name", &MainSpace::name),
      field("color", &MainSpace::color),
      field("subtasks", &MainSpace::subtasks)};
};

template <>
struct Record<SpaceFocus> {
  static constexpr std::string_view name = "SpaceFocus";
  // Optional leaves the member without a value when the key is absent, so a link to a space alone
  // stays distinct from a link whose task is an empty text.
  static constexpr auto fields = std::tuple{
      field("space", &SpaceFocus::space, P::Required),
      field("task", &SpaceFocus::task, P::Optional)};
};

template <>
struct Record<SpacesFile> {
  static constexpr std::string_view name = "SpacesFile";
  // An empty object is a valid file: version 1, the stock main list, no spaces and no links. The
  // keys of focus are session starts written as decimal text and sorted by bytes, which matches
  // the order of time only while the numbers have equally many digits; "1000" would come before
  // "999".
  static constexpr auto fields = std::tuple{
      field("version", &SpacesFile::version),
      field("main", &SpacesFile::main),
      field("spaces", &SpacesFile::spaces),
      field("focus", &SpacesFile::focus)};
};

// ---- Focus ledger ----

template <>
struct Record<TimerState> {
  static constexpr std::string_view name = "TimerState";
  // The minutes, start and end are all stored and required, so none of them is worked out from the
  // other two on reading. Code that changes one has to set the others to match.
  static constexpr auto fields = std::tuple{
      field("type", &TimerState::type, P::Required),
      field("minutes", &TimerState::minutes, P::Required),
      field("start", &TimerState::start, P::Required),
      field("end", &TimerState::end, P::Required),
      field("task", &TimerState::task, P::Optional)};
};

template <>
struct Record<FocusDay> {
  static constexpr std::string_view name = "FocusDay";
  static constexpr auto fields = std::tuple{
      field("count", &FocusDay::count, P::Required),
      field("minutes", &FocusDay::minutes, P::Required)};
};

template <>
struct Record<FocusSession> {
  static constexpr std::string_view name = "FocusSession";
  // The credited minutes are stored beside the session's minutes instead of being computed from
  // them, so the two may differ and a total of credit has to use creditedMinutes.
  static constexpr auto fields = std::tuple{
      field("type", &FocusSession::type, P::Required),
      field("minutes", &FocusSession::minutes, P::Required),
      field("creditedMinutes", &FocusSession::credited_minutes, P::Required),
      field("end", &FocusSession::end, P::Required),
      field("date", &FocusSession::date, P::Required),
      field("task", &FocusSession::task, P::Optional)};
};

template <>
struct Record<FocusData> {
  static constexpr std::string_view name = "FocusData";
  // Nullable and Optional differ in the file: state keeps its key and holds null when there is
  // nothing to store, whereas sessions and baseline may be missing altogether.
  static constexpr auto fields = std::tuple{
      field("state", &FocusData::state, P::Nullable),
      field("days", &FocusData::days, P::Required),
      field("sessions", &FocusData::sessions, P::Optional),
      field("baseline", &FocusData::baseline, P::Optional)};
};

// ---- Sleep log ----

template <>
struct Record<SleepPlan> {
  static constexpr std::string_view name = "SleepPlan";
  // Both wake and bed are minutes of the day, so 07:30 is 7 * 60 + 30 = 450 and 23:00 is 1380. The
  // start is a date text and not a time.
  static constexpr auto fields = std::tuple{
      field("start", &SleepPlan::start, P::Required),
      field("wake", &SleepPlan::wake, P::Required),
      field("bed", &SleepPlan::bed, P::Required)};
};

template <>
struct Record<SleepData> {
  static constexpr std::string_view name = "SleepData";
  // The maps are keyed differently: beds uses the date of the evening and wakes the date of the
  // waking. The night from 3 to 4 March therefore has its bed entry under the 3rd and its wake
  // entry under the 4th, and pairing them by equal keys would join two different nights.
  static constexpr auto fields = std::tuple{
      field("wakes", &SleepData::wakes, P::Required),
      field("beds", &SleepData::beds, P::Required),
      field("plan", &SleepData::plan, P::Nullable)};
};

// ---- Settings ----

template <>
struct Record<CountdownSettings> {
  static constexpr std::string_view name = "CountdownSettings";
  static constexpr auto fields = std::tuple{
      field("startDate", &CountdownSettings::start_date),
      field("endDate", &CountdownSettings::end_date),
      field("title", &CountdownSettings::title)};
};

template <>
struct Record<HabitSettings> {
  static constexpr std::string_view name = "HabitSettings";
  // An absent key and an empty list are not the same for tasks: leaving the key out brings back
  // the four starter tasks, so a list the user has emptied must be written as an empty array.
  static constexpr auto fields = std::tuple{
      field("startDate", &HabitSettings::start_date),
      field("endDate", &HabitSettings::end_date),
      field("title", &HabitSettings::title),
      field("logId", &HabitSettings::log_id),
      field("tasks", &HabitSettings::tasks),
      field("archivedTasks", &HabitSettings::archived_tasks),
      field("dayCompleteMin", &HabitSettings::day_complete_min),
      field("focusThresholds", &HabitSettings::focus_thresholds)};
};

template <>
struct Record<FocusSettings> {
  static constexpr std::string_view name = "FocusSettings";
  static constexpr auto fields = std::tuple{
      field("title", &FocusSettings::title),
      field("focusOptions", &FocusSettings::focus_options),
      field("breakOptions", &FocusSettings::break_options),
      field("longBreakOptions", &FocusSettings::long_break_options),
      field("blockMinutes", &FocusSettings::block_minutes),
      field("alerts", &FocusSettings::alerts)};
};

template <>
struct Record<SleepSettings> {
  static constexpr std::string_view name = "SleepSettings";
  // The two targets are clock texts such as "08:00", whereas the sleep log and SleepPlan hold
  // minutes of the day. Code that compares them has to convert first; "08:00" is minute 480.
  static constexpr auto fields = std::tuple{
      field("title", &SleepSettings::title),
      field("awakeHours", &SleepSettings::awake_hours),
      field("sleepHours", &SleepSettings::sleep_hours),
      field("targetWake", &SleepSettings::target_wake),
      field("targetBed", &SleepSettings::target_bed),
      field("stepMinutes", &SleepSettings::step_minutes),
      field("averageDays", &SleepSettings::average_days),
      field("bedtimeAlerts", &SleepSettings::bedtime_alerts),
      field("routineMinutes", &SleepSettings::routine_minutes),
      field("noPhoneMinutes", &SleepSettings::no_phone_minutes)};
};

template <>
struct Record<Appearance> {
  static constexpr std::string_view name = "Appearance";
  static constexpr auto fields = std::tuple{
      field("background", &Appearance::background),
      field("text", &Appearance::text),
      field("green", &Appearance::green),
      field("blue", &Appearance::blue),
      field("red", &Appearance::red),
      field("orange", &Appearance::orange),
      field("yellow", &Appearance::yellow),
      field("emptyOpacity", &Appearance::empty_opacity),
      field("minDoneOpacity", &Appearance::min_done_opacity),
      field("futureOpacity", &Appearance::future_opacity),
      field("rows", &Appearance::rows),
      field("cellSize", &Appearance::cell_size),
      field("gap", &Appearance::gap),
      field("radius", &Appearance::radius)};
};

template <>
struct Record<Settings> {
  static constexpr std::string_view name = "Settings";
  // Defaults apply at each level. A file holding just a focus section with blockMinutes 50 gives
  // 50 there, keeps 25 and 50 as the focus options, and leaves the other four sections at their
  // initial values.
  static constexpr auto fields = std::tuple{
      field("schemaVersion", &Settings::schema_version),
      field("countdown", &Settings::countdown),
      field("habits", &Settings::habits),
      field("focus", &Settings::focus),
      field("sleep", &Settings::sleep),
      field("appearance", &Settings::appearance)};
};

// ---- Features and preferences ----

template <>
struct Record<Toggle> {
  static constexpr std::string_view name = "Toggle";
  // Written as an object with one key and not as a bare true or false. The config records below
  // also start with "enabled", so a plain switch can gain further keys without changing the shape
  // of its entry.
  static constexpr auto fields = std::tuple{field("enabled", &Toggle::enabled)};
};

template <>
struct Record<RadarConfig> {
  static constexpr std::string_view name = "RadarConfig";
  static constexpr auto fields = std::tuple{
      field("enabled", &RadarConfig::enabled),
      field("calendars", &RadarConfig::calendars),
      field("reminderLists", &RadarConfig::reminder_lists),
      field("includeReminders", &RadarConfig::include_reminders),
      field("daysAhead", &RadarConfig::days_ahead),
      field("overdueDaysBack", &RadarConfig::overdue_days_back),
      field("keywords", &RadarConfig::keywords),
      field("dueAlerts", &RadarConfig::due_alerts),
      field("alertTime", &RadarConfig::alert_time)};
};

template <>
struct Record<HourlyChimeConfig> {
  static constexpr std::string_view name = "HourlyChimeConfig";
  static constexpr auto fields = std::tuple{
      field("enabled", &HourlyChimeConfig::enabled),
      field("quietStart", &HourlyChimeConfig::quiet_start),
      field("quietEnd", &HourlyChimeConfig::quiet_end),
      field("sound", &HourlyChimeConfig::sound)};
};

template <>
struct Record<CheckInsConfig> {
  static constexpr std::string_view name = "CheckInsConfig";
  static constexpr auto fields = std::tuple{
      field("enabled", &CheckInsConfig::enabled),
      field("morningTime", &CheckInsConfig::morning_time),
      field("eveningTime", &CheckInsConfig::evening_time)};
};

template <>
struct Record<StreakSaverConfig> {
  static constexpr std::string_view name = "StreakSaverConfig";
  static constexpr auto fields = std::tuple{
      field("enabled", &StreakSaverConfig::enabled),
      field("minutesBeforeBed", &StreakSaverConfig::minutes_before_bed)};
};

template <>
struct Record<AutoCycleConfig> {
  static constexpr std::string_view name = "AutoCycleConfig";
  static constexpr auto fields = std::tuple{
      field("enabled", &AutoCycleConfig::enabled),
      field("longBreakEvery", &AutoCycleConfig::long_break_every)};
};

template <>
struct Record<FocusShortcutsConfig> {
  static constexpr std::string_view name = "FocusShortcutsConfig";
  static constexpr auto fields = std::tuple{
      field("enabled", &FocusShortcutsConfig::enabled),
      field("onStart", &FocusShortcutsConfig::on_start),
      field("onEnd", &FocusShortcutsConfig::on_end)};
};

template <>
struct Record<AwayDetectionConfig> {
  static constexpr std::string_view name = "AwayDetectionConfig";
  static constexpr auto fields = std::tuple{
      field("enabled", &AwayDetectionConfig::enabled),
      field("idleMinutes", &AwayDetectionConfig::idle_minutes)};
};

template <>
struct Record<MovementNudgesConfig> {
  static constexpr std::string_view name = "MovementNudgesConfig";
  static constexpr auto fields = std::tuple{
      field("enabled", &MovementNudgesConfig::enabled),
      field("intervalMinutes", &MovementNudgesConfig::interval_minutes),
      field("activeStart", &MovementNudgesConfig::active_start),
      field("activeEnd", &MovementNudgesConfig::active_end)};
};

template <>
struct Record<ExtraCountdownsConfig> {
  static constexpr std::string_view name = "ExtraCountdownsConfig";
  static constexpr auto fields = std::tuple{
      field("enabled", &ExtraCountdownsConfig::enabled),
      field("items", &ExtraCountdownsConfig::items)};
};

template <>
struct Record<Features> {
  static constexpr std::string_view name = "Features";
  // Nothing derives the camel-case keys from the member names; room_before_event and
  // "roomBeforeEvent" meet only in this table. A misspelt key builds without complaint, so a new
  // feature's key needs checking by eye against what the page uses.
  static constexpr auto fields = std::tuple{
      field("countdown", &Features::countdown),
      field("habits", &Features::habits),
      field("focus", &Features::focus),
      field("sleep", &Features::sleep),
      field("radar", &Features::radar),
      field("roomBeforeEvent", &Features::room_before_event),
      field("hourlyChime", &Features::hourly_chime),
      field("checkIns", &Features::check_ins),
      field("streakSaver", &Features::streak_saver),
      field("autoCycle", &Features::auto_cycle),
      field("focusShortcuts", &Features::focus_shortcuts),
      field("awayDetection", &Features::away_detection),
      field("movementNudges", &Features::movement_nudges),
      field("insights", &Features::insights),
      field("exportHistory", &Features::export_history),
      field("commandPalette", &Features::command_palette),
      field("extraCountdowns", &Features::extra_countdowns)};
};

template <>
struct Enum<ThemeMode> {
  static constexpr std::string_view name = "ThemeMode";
  // Position is the link between text and enumerator: Day is 0 and takes "day", Night is 1 and
  // takes "night". Reordering either list alone changes the meaning of saved files.
  static constexpr std::array<std::string_view, 3> names = {"day", "night", "auto"};
};

template <>
struct Enum<TrayDisplay> {
  static constexpr std::string_view name = "TrayDisplay";
  // These follow the declaration order of TrayDisplay; FocusBlocks is enumerator 3 and takes
  // names[3], "focusBlocks". A new enumerator needs its text at the same position and a larger
  // array size, since too few texts for the size would compile and leave an empty name at the end.
  static constexpr std::array<std::string_view, 9> names = {
      "auto",        "focusMinutes", "focusHours", "focusBlocks", "activeTimer",
      "bedtime",     "nextTask",     "countdown",  "nextDeadline"};
};

template <>
struct Record<Preferences> {
  static constexpr std::string_view name = "Preferences";
  // The five required keys come first, and a file lacking one of them is not a usable record. The
  // rest may be absent: the theme is then night, the tray display auto and featuresVersion 0. An
  // absent setupDone reads as true, so such a file counts as already set up.
  static constexpr auto fields = std::tuple{
      field("dataFolder", &Preferences::data_folder, P::Required),
      field("realData", &Preferences::real_data, P::Required),
      field("launchAtLogin", &Preferences::launch_at_login, P::Required),
      field("hideDock", &Preferences::hide_dock, P::Required),
      field("globalShortcut", &Preferences::global_shortcut, P::Required),
      field("themeMode", &Preferences::theme_mode),
      field("trayDisplay", &Preferences::tray_display),
      field("features", &Preferences::features),
      field("featuresVersion", &Preferences::features_version),
      field("setupDone", &Preferences::setup_done)};
};

// ---- Answers to the page (written only) ----

template <>
struct Record<DataIssue> {
  static constexpr std::string_view name = "DataIssue";
  static constexpr auto fields = std::tuple{
      field("file", &DataIssue::file, P::Required),
      field("message", &DataIssue::message, P::Required)};
};

template <>
struct Record<Conflict> {
  static constexpr std::string_view name = "Conflict";
  static constexpr auto fields = std::tuple{
      field("file", &Conflict::file, P::Required),
      field("canonical", &Conflict::canonical, P::Required)};
};

template <>
struct Record<Snapshot> {
  static constexpr std::string_view name = "Snapshot";
  // All keys are required, so the page can rely on finding issues and conflicts even when there is
  // nothing to report. The nested settings, spaces and preferences use the same Records as the
  // files, so changing a key there changes this answer as well.
  static constexpr auto fields = std::tuple{
      field("settings", &Snapshot::settings, P::Required),
      field("dailyLog", &Snapshot::daily_log, P::Required),
      field("focus", &Snapshot::focus, P::Required),
      field("sleep", &Snapshot::sleep, P::Required),
      field("spaces", &Snapshot::spaces, P::Required),
      field("spaceLogs", &Snapshot::space_logs, P::Required),
      field("preferences", &Snapshot::preferences, P::Required),
      field("issues", &Snapshot::issues, P::Required),
      field("conflicts", &Snapshot::conflicts, P::Required)};
};

template <>
struct Record<MutationResult> {
  static constexpr std::string_view name = "MutationResult";
  // The whole snapshot goes out with the result, so the page can replace its state without asking
  // again. The two optional keys are left out when they hold no value, which lets a credit of 0
  // minutes differ from no credit at all.
  static constexpr auto fields = std::tuple{
      field("snapshot", &MutationResult::snapshot, P::Required),
      field("creditedMinutes", &MutationResult::credited_minutes, P::Optional),
      field("message", &MutationResult::message, P::Optional)};
};

// ---- Operation members (the kind is read apart) ----

template <>
struct Record<SetTask> {
  static constexpr std::string_view name = "SetTask";
  // The done flag is required although the member starts as false: if it were defaulted, a request
  // that forgot it would read as an order to clear the task.
  static constexpr auto fields = std::tuple{
      field("date", &SetTask::date, P::Required),
      field("task", &SetTask::task, P::Required),
      field("done", &SetTask::done, P::Required),
      field("space", &SetTask::space, P::Optional)};
};

template <>
struct Record<SetSubtask> {
  static constexpr std::string_view name = "SetSubtask";
  // A subtask is named by its text together with that of its parent task, so both are required;
  // the same subtask text may occur under two tasks.
  static constexpr auto fields = std::tuple{
      field("date", &SetSubtask::date, P::Required),
      field("task", &SetSubtask::task, P::Required),
      field("subtask", &SetSubtask::subtask, P::Required),
      field("done", &SetSubtask::done, P::Required),
      field("space", &SetSubtask::space, P::Optional)};
};

template <>
struct Record<RenameTask> {
  static constexpr std::string_view name = "RenameTask";
  static constexpr auto fields = std::tuple{
      field("from", &RenameTask::from, P::Required),
      field("to", &RenameTask::to, P::Required),
      field("space", &RenameTask::space, P::Optional)};
};

template <>
struct Record<ArchiveTask> {
  static constexpr std::string_view name = "ArchiveTask";
  static constexpr auto fields = std::tuple{
      field("task", &ArchiveTask::task, P::Required),
      field("space", &ArchiveTask::space, P::Optional)};
};

// The timer's kind travels as "timerType" here but as "type" in TimerState. The member is a plain
// string without an Enum, so this entry accepts any text, and the choice between "focus" and
// "break" is not enforced by the table.
template <>
struct Record<StartTimer> {
  static constexpr std::string_view name = "StartTimer";
  static constexpr auto fields = std::tuple{
      field("timerType", &StartTimer::timer_type, P::Required),
      field("minutes", &StartTimer::minutes, P::Required),
      field("task", &StartTimer::task, P::Optional),
      field("space", &StartTimer::space, P::Optional)};
};

template <>
struct Record<SaveSpaces> {
  static constexpr std::string_view name = "SaveSpaces";
  // The outer key is required, but the keys of the record inside are defaulted. A sender must pass
  // the full spaces file: a part left out reads as its initial value, not as "leave unchanged".
  static constexpr auto fields = std::tuple{field("spaces", &SaveSpaces::spaces, P::Required)};
};

// ResetStarter, StopTimer and SettleTimer stand before this one in the variant and have no Record,
// as do StartPlan, StopPlan and ClearSleep: they carry no members, so their kind says everything.
template <>
struct Record<LogSleep> {
  static constexpr std::string_view name = "LogSleep";
  // The timestamp is in milliseconds and needs the 64-bit member: a present-day value such as
  // 1,760,000,000,000 is far above the 32-bit limit of 4,294,967,295.
  static constexpr auto fields = std::tuple{
      field("entry", &LogSleep::entry, P::Required),
      field("timestamp", &LogSleep::timestamp, P::Required)};
};

template <>
struct Record<SaveSettings> {
  static constexpr std::string_view name = "SaveSettings";
  // As with SaveSpaces, the record replaces and does not patch: a settings section missing from
  // the request is read as that section's initial values.
  static constexpr auto fields =
      std::tuple{field("settings", &SaveSettings::settings, P::Required)};
};

}  // namespace orvane::json
