/*
 * Checks the daily log, which is read either as a map from date to task keys or as a bare list of
 * dates. Each text goes through two readers, one working on the text and one on a parsed value,
 * and they must agree. The result then passes through normalise, which brings both forms to the
 * map form that the writers put out.
 */
#include "contracts/daily_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "contracts/io.hpp"
#include "contracts/record_testing.hpp"

namespace {

namespace c = orvane::contracts;
using namespace orvane::record_testing;

using Keys = std::vector<std::string>;

// Expected for well-formed JSON that fits neither form. It has no line or column, unlike the
// messages for malformed text.
constexpr std::string_view kUntagged =
    "data did not match any variant of untagged enum DailyLogFile";
// Put under each date when a list form is normalised; a map form must come out without them.
const Keys kActive = {"Read a chapter", "Take a walk"};

// On the wrong form this records a failure and returns an empty map, so the calling test goes on
// and its own comparison is reported as well.
c::DailyLog map_of(const c::DailyLogFile& file) {
  if (const auto* days = std::get_if<c::DailyLog>(&file.form)) return *days;
  ADD_FAILURE() << "read in the list form";
  return {};
}

// The log file has no writer of its own, so the two readers' results are compared directly.
c::DailyLogFile read_log(std::string_view text) {
  // A fatal assertion cannot stand in a function that returns a value, so a disagreement is only
  // recorded and the text reader's result is handed on.
  const auto from_text = read_text<c::DailyLogFile>(text);
  EXPECT_TRUE(read_value<c::DailyLogFile>(text) == from_text) << "the readers disagree on " << text;
  return from_text;
}

Keys dates_of(const c::DailyLogFile& file) {
  if (const auto* dates = std::get_if<Keys>(&file.form)) return *dates;
  ADD_FAILURE() << "read in the map form";
  return {};
}

TEST(DailyLogFile, MapFormKeepsEachDaysKeysAsTheyStandRepeatsAndEmptyDaysIncluded) {
  const auto file = read_log(
      R"({"2026-11-02":["Take a walk","Read a chapter › Outline","Take a walk"],"2026-11-01":[]})");
  EXPECT_FALSE(file.is_list());
  // The subtask key stays one text; the reader neither splits nor checks it.
  EXPECT_EQ(map_of(file),
            (c::DailyLog{
                {"2026-11-01", {}},
                {"2026-11-02", {"Take a walk", "Read a chapter \u203a Outline", "Take a walk"}}}));
  // Neither dates nor names are judged while reading.
  EXPECT_EQ(map_of(read_log(R"({"yesterday":[""]})")), (c::DailyLog{{"yesterday", {""}}}));
}

TEST(DailyLogFile, ListFormKeepsItsDatesInOrder) {
  // The repeated date is kept at this stage; it collapses only when normalise builds a map.
  const auto file = read_log(R"(["2026-11-03","2026-11-01","2026-11-03"])");
  EXPECT_TRUE(file.is_list());
  EXPECT_EQ(dates_of(file), (Keys{"2026-11-03", "2026-11-01", "2026-11-03"}));
}

TEST(DailyLogFile, EmptyObjectAndEmptyArrayReadAsTheTwoFormsAndNormaliseToNothing) {
  const auto map = read_log("{}");
  EXPECT_FALSE(map.is_list());
  EXPECT_TRUE(map_of(map).empty());
  const auto list = read_log("[]");
  EXPECT_TRUE(list.is_list());
  EXPECT_TRUE(dates_of(list).empty());
  // Without dates there is nothing to put the active tasks under, so both forms give an empty log.
  EXPECT_TRUE(c::normalise(map, kActive).empty());
  EXPECT_TRUE(c::normalise(list, kActive).empty());
}

TEST(DailyLogFile, ValueOfNeitherFormIsRefusedWithTheUntaggedMessageAndNoPosition) {
  struct Case {
    std::string name;
    std::string input;
  };
  // One bad element spoils the whole value: a map with a good first day is still refused when its
  // second day is null.
  const std::vector<Case> cases = {
      {"null", "null"},
      {"a number", "5"},
      {"a date alone", R"("2026-11-01")"},
      {"a flag", "true"},
      {"a map whose value is a text", R"({"2026-11-01":"Read a chapter"})"},
      {"a map whose list holds a number", R"({"2026-11-01":["Read a chapter",1]})"},
      {"a map with one good day and one null", R"({"2026-11-01":[],"2026-11-02":null})"},
      {"a list holding a number", R"(["2026-11-01",5])"},
      {"a list holding a list", R"([["2026-11-01"]])"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name + ": " + k.input);
    EXPECT_EQ(text_outcome<c::DailyLogFile>(k.input), kUntagged);
    EXPECT_EQ(value_outcome<c::DailyLogFile>(k.input), kUntagged);
  }
}

TEST(DailyLogFile, MalformedTextFailsWithTheJsonReadersMessageAndPosition) {
  // The object ends at column 17 and a blank follows, so the stray x is at column 19.
  EXPECT_EQ(text_outcome<c::DailyLogFile>(R"({"2026-11-01":[]} x)"),
            "trailing characters at line 1 column 19");
  EXPECT_EQ(text_outcome<c::DailyLogFile>("[]\n[]"), "trailing characters at line 2 column 1");
  // The comma is at column 22; the error points at the bracket after it, column 23.
  EXPECT_EQ(text_outcome<c::DailyLogFile>(R"({"2026-11-01":["Read",]})"),
            "trailing comma at line 1 column 23");
  // Columns count from 1, so 0 means that not one character was read.
  EXPECT_EQ(text_outcome<c::DailyLogFile>(""), "EOF while parsing a value at line 1 column 0");
  // Blanks after the document are no trailing characters.
  EXPECT_TRUE(read_text<c::DailyLogFile>("{}\n  \t").form.index() == 0);
}

TEST(DailyLogFile, DateGivenTwiceInTheMapKeepsTheLaterList) {
  // The later list replaces the earlier one whole; the two are not merged.
  EXPECT_EQ(
      map_of(read_log(
          R"({"2026-11-01":["Read a chapter"],"2026-11-02":[],"2026-11-01":["Take a walk"]})")),
      (c::DailyLog{{"2026-11-01", {"Take a walk"}}, {"2026-11-02", {}}}));
}

TEST(DailyLogFile, ListFormNormalisesToTheActiveTasksOnEveryListedDate) {
  const auto three = read_log(R"(["2026-11-03","2026-11-01","2026-11-02"])");
  EXPECT_EQ(
      c::normalise(three, kActive),
      (c::DailyLog{{"2026-11-01", kActive}, {"2026-11-02", kActive}, {"2026-11-03", kActive}}));
  // Equal dates become one entry that holds the active tasks once.
  const auto twice = read_log(R"(["2026-11-01","2026-11-01"])");
  EXPECT_EQ(c::normalise(twice, kActive), (c::DailyLog{{"2026-11-01", kActive}}));
  // A map form is taken as it is, whatever the active tasks.
  const auto map = read_log(R"({"2026-11-01":["Sketch a scene"]})");
  EXPECT_EQ(c::normalise(map, kActive), (c::DailyLog{{"2026-11-01", {"Sketch a scene"}}}));
}

TEST(DailyLog, IndentedMapFormPutsEachDateAndEachKeyOnItsOwnLine) {
  c::DailyLog log;
  log["2026-11-02"] = {"Read a chapter", "Read a chapter \u203a Outline"};
  log["2026-11-01"] = {};
  log["2026-11-03"] = {"Take a walk"};
  // An empty list stays on its line as a bare pair of brackets; a filled one is spread over
  // several lines.
  EXPECT_EQ(c::write_indented(log),
            "{\n"
            "  \"2026-11-01\": [],\n"
            "  \"2026-11-02\": [\n"
            "    \"Read a chapter\",\n"
            "    \"Read a chapter \xE2\x80\xBA Outline\"\n"
            "  ],\n"
            "  \"2026-11-03\": [\n"
            "    \"Take a walk\"\n"
            "  ]\n"
            "}");
  EXPECT_EQ(c::write_indented(c::DailyLog{}), "{}");
  EXPECT_EQ(c::write_compact(log),
            "{\"2026-11-01\":[],\"2026-11-02\":[\"Read a chapter\",\"Read a chapter \xE2\x80\xBA "
            "Outline\"],\"2026-11-03\":[\"Take a walk\"]}");
}

TEST(DailyLog, TaskKeysAreEscapedOnlyWhereJsonRequires) {
  // The last key holds a real tab character, which JSON does not allow inside a string, so it has
  // to be written as a backslash and a t.
  const c::DailyLog log = {{"2026-11-01", {"Say \"hi\"", "C:\\notes", "tab\there"}}};
  EXPECT_EQ(c::write_compact(log), R"({"2026-11-01":["Say \"hi\"","C:\\notes","tab\there"]})");
  EXPECT_EQ(map_of(read_log(c::write_compact(log))), log);
}

TEST(DailyLog, LogReadInTheListFormIsWrittenBackInTheMapForm) {
  const auto list = read_log(R"(["2026-11-02","2026-11-01"])");
  const std::string written = c::write_indented(c::normalise(list, kActive));
  EXPECT_EQ(written,
            "{\n"
            "  \"2026-11-01\": [\n"
            "    \"Read a chapter\",\n"
            "    \"Take a walk\"\n"
            "  ],\n"
            "  \"2026-11-02\": [\n"
            "    \"Read a chapter\",\n"
            "    \"Take a walk\"\n"
            "  ]\n"
            "}");
  // The change of form goes one way. The second read finds a map whose lists are now fixed, so a
  // different set of active tasks would no longer alter them.
  const auto again = read_log(written);
  EXPECT_FALSE(again.is_list());
  EXPECT_EQ(map_of(again), c::normalise(list, kActive));
}

}  // namespace
