// The focus and sleep files are checked in one read of their text. What that read answers must
// be what deciding on the parsed document answers: its syntax errors first, then the keys the
// record readers would take for absent, then the record's own reading and rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/parse.hpp"
#include "store/records.hpp"

namespace {

namespace c = orvane::contracts;
namespace j = orvane::json;
namespace s = orvane::store;

// Tells a key that is present with null from one that is absent, which a reader filling optional
// fields could treat alike. Callers check that the value is an Object before they ask.
bool holds_null(const j::Value& object, std::string_view key) {
  const j::Value* v = object.find(key);
  return v != nullptr && v->is_null();
}

// The check made on the parsed document, key by key, as a reader of the rules would write it.
std::string tree_verdict(std::string_view name, const std::string& bytes) {
  // A text that does not parse is answered with the parser's error before any key is looked at, so
  // `"sessions":null` followed by a stray ` x` is reported as a syntax error.
  const auto doc = j::parse(bytes);
  if (!doc) return doc.error();
  if (name == s::kSleepFile) {
    // The kind test comes first so that find is asked only of an object. Only presence counts:
    // `"plan":null` passes, while `[{},{},null]` is refused although it has a null in third place.
    if (doc->kind() != j::Kind::Object || doc->find("plan") == nullptr) {
      return "Missing required plan";
    }
    // Decoding starts again from the bytes, not from doc. `{"wakes":{},"beds":5,"plan":null}`
    // passes the key check above and is left for this step to refuse.
    const auto record = s::decode<c::SleepData>(bytes);
    return record ? "ok" : record.error();
  }
  // Every name other than the sleep file's is judged by the focus rules from here on.
  if (doc->kind() != j::Kind::Object || doc->find("state") == nullptr) {
    return "Missing required state";
  }
  // Both fields are tested before any task, so a file with a null baseline and a null task gets
  // this answer.
  if (holds_null(*doc, "sessions") || holds_null(*doc, "baseline")) {
    return "Optional focus fields cannot be null";
  }
  // Cannot be a null pointer here, since a missing state has already returned. A state that is
  // null or an array skips the task check below.
  const j::Value* state = doc->find("state");
  if (state->kind() == j::Kind::Object && holds_null(*state, "task")) {
    return "Optional task cannot be null";
  }
  // Sessions that are absent or not an object are no error at this point; the decode at the end
  // judges them.
  if (const j::Value* sessions = doc->find("sessions");
      sessions != nullptr && sessions->kind() == j::Kind::Object) {
    // Walks what the parser kept, so a null task in an entry replaced by a later one with the same
    // key does not count, whereas a null in the later one does.
    for (const auto& [key, session] : sessions->as_object()) {
      if (session.kind() == j::Kind::Object && holds_null(session, "task")) {
        return "Optional task cannot be null";
      }
    }
  }
  // Reached only when no key rule applied, so the record's own complaints come last: `"days":5`
  // with a state present is refused here, but without a state it never gets this far.
  const auto record = s::decode<c::FocusData>(bytes);
  return record ? "ok" : record.error();
}

// Flattens check_file's result to the same form as tree_verdict, "ok" or the error text, so that
// the two can be compared as strings.
std::string verdict(std::string_view name, const std::string& bytes) {
  const auto checked = s::check_file(name, bytes);
  return checked ? "ok" : checked.error();
}

// Left without its closing brace, as is kSession, so that each case can append either a task and a
// brace or the brace alone.
const std::string kState = R"({"type":"focus","minutes":25,"start":0,"end":1500000)";
const std::string kSession =
    R"({"type":"focus","minutes":25,"creditedMinutes":25,"end":1500000,"date":"1970-01-01")";

TEST(FileCheck, FocusAndSleepFilesAnswerAsTheParsedDocumentDecides) {
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string expected;  // empty: a refusal, whichever the parsed document decides
  };
  const std::string session_null = kSession + R"(,"task":null})";
  const std::string session_task = kSession + R"(,"task":"Read"})";
  const std::string session_plain = kSession + "}";
  const std::vector<Case> cases = {
      {s::kFocusFile, R"({"state":null,"days":{}})", "ok"},
      {s::kFocusFile, R"({"days":{},"state":null,"sessions":{},"baseline":{}})", "ok"},
      {s::kFocusFile, R"({"days":{}})", "Missing required state"},
      {s::kFocusFile, R"([null,{}])", "Missing required state"},
      {s::kFocusFile, R"([null,{},null])", "Missing required state"},
      {s::kFocusFile, R"({"state":null,"days":{},"sessions":null})",
       "Optional focus fields cannot be null"},
      {s::kFocusFile, R"({"state":null,"days":{},"baseline":null})",
       "Optional focus fields cannot be null"},
      {s::kFocusFile, R"({"state":)" + kState + R"(,"task":null},"days":{}})",
       "Optional task cannot be null"},
      {s::kFocusFile, R"({"state":)" + kState + R"(,"task":"Read"},"days":{}})", "ok"},
      // A positional state or session holds its task by place, not under the key.
      {s::kFocusFile, R"({"state":["focus",25,0,1500000,null],"days":{}})", "ok"},
      {s::kFocusFile,
       R"({"state":null,"days":{},"sessions":{"1":["focus",25,25,1500000,"1970-01-01",null]}})",
       ""},
      {s::kFocusFile, R"({"state":null,"days":{},"sessions":{"1":)" + session_null + "}}",
       "Optional task cannot be null"},
      {s::kFocusFile, R"({"state":null,"days":{},"sessions":{"1":)" + session_task + "}}", ""},
      // A repeated session keeps its later entry, whichever held the null.
      {s::kFocusFile,
       R"({"state":null,"days":{},"sessions":{"1":)" + session_null + R"(,"1":)" +
           session_task + "}}",
       ""},
      {s::kFocusFile,
       R"({"state":null,"days":{},"sessions":{"1":)" + session_task + R"(,"1":)" +
           session_null + "}}",
       "Optional task cannot be null"},
      {s::kFocusFile,
       R"({"state":null,"days":{},"sessions":{"1":)" + session_null + R"(,"2":)" +
           session_plain + R"(,"1":)" + session_plain + "}}",
       ""},
      {s::kFocusFile,
       R"({"state":null,"days":{},"sessions":{"1":)" + session_null + R"(,"2":)" +
           session_plain + R"(,"1":)" + session_null + "}}",
       "Optional task cannot be null"},
      // A null under another key of a record that is not the focus file's own.
      {s::kFocusFile, R"({"state":null,"days":{"task":{"count":1,"minutes":null}}})", ""},
      // Which comes first: a syntax error, then the keys, then the record.
      {s::kFocusFile, R"({"state":null,"days":{},"sessions":null,"baseline":5} x)", ""},
      {s::kFocusFile, R"({"state":null,"days":{},"sessions":null,"baseline":5})",
       "Optional focus fields cannot be null"},
      {s::kFocusFile, R"({"days":5})", "Missing required state"},
      {s::kFocusFile, R"({"state":null,"days":5,"colour":1})", ""},
      {s::kFocusFile, R"({"state":null,"state":null,"days":{}})", ""},
      {s::kFocusFile, R"({"state":null,"days":{},"sessions":{"1":)" + session_null + "}",
       ""},
      {s::kFocusFile, "", ""},
      {s::kFocusFile, "null", "Missing required state"},
      {s::kSleepFile, R"({"wakes":{},"beds":{},"plan":null})", "ok"},
      {s::kSleepFile, R"({"wakes":{},"beds":{}})", "Missing required plan"},
      {s::kSleepFile, R"([{},{},null])", "Missing required plan"},
      {s::kSleepFile, R"({"wakes":{},"beds":5})", "Missing required plan"},
      {s::kSleepFile, R"({"wakes":{},"beds":5,"plan":null})", ""},
      {s::kSleepFile, R"({"wakes":{},"beds":{},"plan":null} {})", ""},
      {s::kSleepFile, R"({"wakes":{},"beds":{},"plan":null,"plan":null})", ""},
  };
  // Each row is held to two standards: the one-read check must give the very text the parsed
  // document gives, and that text must be the one written in the row. The second keeps both sides
  // from being wrong in the same way unnoticed.
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.name) + " holding " + test.bytes);
    const std::string expected = tree_verdict(test.name, test.bytes);
    EXPECT_EQ(verdict(test.name, test.bytes), expected);
    if (test.expected.empty()) {
      // For a row without a text, the wording belongs to the parser or the record reader; only the
      // refusal is pinned here, and the comparison above still demands equal wording.
      EXPECT_NE(expected, "ok");
    } else {
      EXPECT_EQ(expected, test.expected);
    }
  }
}

TEST(FileCheck, EveryTruncationOfAFocusFileAnswersAsTheParsedDocumentDecides) {
  // The key "1500000" appears twice, first with a null task and then without a task, so some cuts
  // fall after the null has been read but before the entry that replaces it.
  const std::string whole = R"({
  "state": {"type": "focus", "minutes": 25, "start": 0, "end": 1500000, "task": "Read"},
  "days": {"1970-01-01": {"count": 1, "minutes": 25}},
  "sessions": {
    "1500000": )" + kSession + R"(, "task": null},
    "1500000": )" + kSession + R"(}
  },
  "baseline": {}
})";
  // Runs from the empty text to the whole one, hence `<=`. Every shorter prefix lacks at least the
  // last brace, so its syntax error must win even where a null task has already gone by.
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    const std::string bytes = whole.substr(0, n);
    SCOPED_TRACE(bytes);
    EXPECT_EQ(verdict(s::kFocusFile, bytes), tree_verdict(s::kFocusFile, bytes));
  }
}

}  // namespace
