// Google Calendar and Tasks read for the radar: the lists, paging up to its limit, events and
// tasks as radar items in a pinned zone whose clocks skip midnight, what the query selects,
// the join with the system's items, and the radar's view through the source.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "features/google/client.hpp"
#include "features/google/source.hpp"
#include "google_fakes.hpp"
#include "json/parse.hpp"
#include "support/zone.hpp"

namespace orvane::features::radar::google {
namespace {

using testing::FakeStore;
using testing::FakeWeb;

// Three hours west of UTC in winter, two in summer (September to April); summer time starts
// at midnight, so 6 September 2026 has no 00:00.
constexpr char kSkippingZone[] = "ORV+3ORVS,M9.1.0/0,M4.1.0/0";
constexpr std::int64_t kDec10 = 1'796'868'000'000;  // local midnight, 02:00 UTC
// Fits the December window, where no clock change occurs. 6 September 2026 lasts only 23 hours in
// this zone, so expectations about that day use their own constants.
constexpr std::int64_t kDay = 86'400'000;
// 09:00 local on 10 December. It is the session's clock, while the queried window starts at
// kDec10.
constexpr std::int64_t kNow = kDec10 + 9 * 3'600'000;

// The text must be valid JSON, because the parse result is dereferenced at once.
orvane::json::Value parsed(const std::string& text) { return *orvane::json::parse(text); }

// Flags count only as JSON booleans: "primary":"yes" stays false and "hidden":"true" hides
// nothing, while a real true drops entry e. The name is the override, then the summary, then the
// id. An override of the wrong type goes straight to the id, which is why c is named "c" and not
// "C". An entry without a string id, or one that is not an object, is skipped without failing the
// rest.
TEST(GoogleClient, CalendarListEntriesBecomeCalendars) {
  const auto calendars = parse_calendars(parsed(R"({"items":[
    {"id":"a","summary":"A","summaryOverride":"Mine","primary":true},
    {"id":"b","summary":"B","primary":"yes"},
    {"id":"c","summaryOverride":7,"summary":"C"},
    {"id":"d"},
    {"id":"e","summary":"E","hidden":true},
    {"id":"f","summary":"F","hidden":"true"},
    {"id":5,"summary":"G"},
    "not an entry"
  ]})"));
  EXPECT_EQ(calendars, (std::vector<Calendar>{{"a", "Mine", true},
                                              {"b", "B", false},
                                              {"c", "c", false},
                                              {"d", "d", false},
                                              {"f", "F", false}}));
  // An "items" that is not an array, or a reply that is not an object, gives an empty list rather
  // than an error.
  EXPECT_TRUE(parse_calendars(parsed(R"({"items":{"id":"a"}})")).empty());
  EXPECT_TRUE(parse_calendars(parsed("null")).empty());
}

// Titles are trimmed before they are judged, so one made of blanks counts as missing, just like an
// absent or non-string title. A list without an id is dropped, since its tasks are requested by
// that id.
TEST(GoogleClient, TaskListsAreTitledTasksWhenTheyHaveNoTitle) {
  const auto lists = parse_task_lists(parsed(R"({"items":[
    {"id":"1","title":"  Errands "},{"id":"2","title":" \t"},{"id":"3"},{"id":"4","title":1},
    {"title":"No id"}]})"));
  EXPECT_EQ(lists, (std::vector<TaskList>{
                       {"1", "Errands"}, {"2", "Tasks"}, {"3", "Tasks"}, {"4", "Tasks"}}));
}

TEST(GoogleClient, AListingStopsAfterItsEighthPage) {
  FakeWeb web;
  int served = 0;
  // Each reply offers another page, so only the client's own limit can end the loop. The slash in
  // the token shows whether it is escaped when it goes back into the URL.
  web.route(testing::kCalendarList, [&](const platform::WebRequest&) {
    ++served;
    return testing::ok(R"({"nextPageToken":"p/)" + std::to_string(served) +
                       R"(","items":[{"id":"c)" + std::to_string(served) + R"("}]})");
  });
  // Reaching the limit is a success: the eight pages read so far are returned and the eighth
  // reply's token is left unused.
  const auto listed = calendars(web, testing::test_addresses(), "tok");
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 8U);
  EXPECT_EQ(listed->front().id, "c1");
  EXPECT_EQ(listed->back().id, "c8");
  const auto urls = web.urls();
  ASSERT_EQ(urls.size(), 8U);
  EXPECT_EQ(urls[0], std::string(testing::kCalendarList) + "?minAccessRole=reader&maxResults=250");
  EXPECT_EQ(urls[1], urls[0] + "&pageToken=p%2F1");
  // The eighth request carries the token from the seventh reply, and the first request carries
  // none.
  EXPECT_EQ(urls[7], urls[0] + "&pageToken=p%2F7");
}

// The first page succeeds and the second gets a 503. The entry already read is not returned as a
// partial list, and two requests in total show that the failed page is not tried again.
TEST(GoogleClient, AFailedPageFailsTheWholeListing) {
  FakeWeb web;
  int served = 0;
  web.route(testing::kTaskLists, [&](const platform::WebRequest&) -> testing::Answer {
    if (++served == 2) return testing::status(503, "Service Unavailable", "");
    return testing::ok(R"({"nextPageToken":"n","items":[{"id":"l"}]})");
  });
  const auto listed = task_lists(web, testing::test_addresses(), "tok");
  ASSERT_FALSE(listed.has_value());
  // With no message to read in the reply body, the text ends in "unknown error" after the status
  // line.
  EXPECT_EQ(listed.error().text,
            "Google refused the request (503 Service Unavailable): unknown error");
  EXPECT_EQ(web.urls().size(), 2U);
  EXPECT_EQ(web.urls()[0], std::string(testing::kTaskLists) + "?maxResults=100");
}

// A connected account with two calendars and two task lists behind a stand-in Google.
class GoogleFetchTest : public support::ZoneTest {
 protected:
  GoogleFetchTest() : ZoneTest(kSkippingZone) {
    // The session member already exists when this body runs, so the credentials must be read from
    // the store on use. Tests rely on that when they replace store.stored before fetching.
    store.stored = written_form(
        Credentials{"id.apps.googleusercontent.com", "s", "1//r", "me@example.com", scope});
    web.route(testing::kTokenUrl, testing::ok(R"({"access_token":"tok"})"));
    // The '#' in "work#1" must be sent as %23, or it would start a URL fragment. Item ids keep the
    // raw form, as in "google:work#1:e1".
    web.route(testing::kCalendarList, testing::ok(R"({"items":[
      {"id":"work#1","summary":"Work","primary":true},{"id":"home","summary":"Home"}]})"));
    // The reply is built from the member when the request arrives, so a test can set work_events
    // after the routes are in place. The errands route works the same way.
    web.route(std::string(testing::kEvents) + "work%231/",
              [this](const platform::WebRequest&) { return testing::ok(work_events); });
    web.route(std::string(testing::kEvents) + "home/",
              testing::ok(R"({"items":[{"id":"h1","summary":"Home thing",
                 "start":{"dateTime":"2026-12-11T08:00:00Z"}}]})"));
    web.route(
        testing::kTaskLists,
        testing::ok(R"({"items":[{"id":"L1","title":"Errands"},{"id":"L2","title":"Shopping"}]})"));
    web.route(std::string(testing::kTasks) + "L1/",
              [this](const platform::WebRequest&) { return testing::ok(errands); });
    web.route(
        std::string(testing::kTasks) + "L2/",
        testing::ok(R"({"items":[{"id":"s1","title":"Milk","due":"2026-12-12T00:00:00.000Z"}]})"));
  }

  // Empty calendar and list filters select everything. The window runs seven days from kDec10,
  // reminders reach back three days before it, and the last flag includes reminders.
  native::Query query() const {
    return native::Query{{}, {}, kDec10, kDec10 + 7 * kDay, kDec10 - 3 * kDay, true};
  }

  // Clears the request log first, so URL checks see this fetch alone. The outer result carries the
  // error text and the inner optional tells whether anything was fetched.
  std::expected<std::optional<Fetched>, std::string> run(const native::Query& q) {
    web.requests.clear();
    return fetch(session, q);
  }

  // Returns the logged URLs that begin with the prefix, in the order they were requested.
  std::vector<std::string> asked(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& url : web.urls()) {
      if (url.starts_with(prefix)) out.push_back(url);
    }
    return out;
  }

  std::string scope = std::string(kCalendarScope) + " " + std::string(kTasksScope);
  std::string work_events = R"({"items":[]})";
  std::string errands = R"({"items":[]})";
  // The session works on this store and web, so both are declared before it and outlive it.
  FakeStore store;
  FakeWeb web;
  Session session{store, web, [] { return kNow; }, testing::test_addresses()};
};

// An event needs an id and a readable start, and must not be cancelled. A bad end only leaves the
// end empty: e6 has the end dateTime "soon", and the valid date beside it is not used instead. The
// served events are not checked against the window again, so e4 in September is kept.
TEST_F(GoogleFetchTest, EventsBecomeItemsInTheLocalZone) {
  work_events = R"({"items":[
    {"id":"e1","summary":"  Standup ","start":{"dateTime":"2026-12-10T09:00:00-02:00"},
     "end":{"dateTime":"2026-12-10T12:30:00.250Z"}},
    {"id":"e2","status":"cancelled","summary":"Gone","start":{"dateTime":"2026-12-10T09:00:00Z"}},
    {"id":"e3","summary":"Trip","start":{"date":"2026-12-10"},"end":{"date":"2026-12-11"}},
    {"id":"e4","start":{"date":"2026-09-06"},"end":{"date":"2026-09-07"}},
    {"id":"e5","summary":" ","start":{"dateTime":"2026-12-11T10:00:00Z"}},
    {"id":"e6","summary":5,"start":{"dateTime":"2026-12-11T10:00:00Z"},
     "end":{"dateTime":"soon","date":"2026-12-12"}},
    {"summary":"No id","start":{"dateTime":"2026-12-11T10:00:00Z"}},
    {"id":"e7","summary":"Bad start","start":{"dateTime":"2026-12-11 10:00"}},
    {"id":"e8","summary":"Bad date","start":{"date":"2026-12-1"}},
    {"id":"e9","summary":"No start","start":{}},
    {"id":"e10","summary":"Declined","status":"tentative",
     "start":{"dateTime":"2026-12-12T10:00:00Z"},"end":{"date":"2026-12-13"}}
  ]})";
  const auto result = run(query());
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(result->has_value());
  // Takes the leading run of events, which relies on fetch placing the events of all calendars
  // ahead of the first reminder.
  const std::vector<RadarItem> events(
      (*result)->items.begin(), std::ranges::find_if((*result)->items, [](const RadarItem& i) {
        return i.kind != Kind::event;
      }));
  const std::int64_t sep6_1am = 1'788'663'600'000;  // 01:00 local, the day's first hour
  // 23 hours after sep6_1am, as the skipped hour shortens the day.
  const std::int64_t sep7 = 1'788'746'400'000;
  const std::int64_t dec11_10z = 1'796'983'200'000;
  // An all-day end date is exclusive, so the item ends one second before that day's midnight:
  // Trip, ending on 11 December, gets kDec10 + kDay - 1000. The second is taken off only for
  // all-day events. Declined starts at a clock time, so its end date of 13 December stays at
  // midnight, kDec10 + 3 * kDay.
  const std::vector<RadarItem> expected = {
      {"google:work#1:e1", "Standup", kDec10 + 9 * 3'600'000,
       kDec10 + 10 * 3'600'000 + 30 * 60'000 + 250, false, "Work", Kind::event},
      {"google:work#1:e3", "Trip", kDec10, kDec10 + kDay - 1000, true, "Work", Kind::event},
      {"google:work#1:e4", "(No title)", sep6_1am, sep7 - 1000, true, "Work", Kind::event},
      {"google:work#1:e5", "(No title)", dec11_10z, std::nullopt, false, "Work", Kind::event},
      {"google:work#1:e6", "(No title)", dec11_10z, std::nullopt, false, "Work", Kind::event},
      {"google:work#1:e10", "Declined", dec11_10z + kDay, kDec10 + 3 * kDay, false, "Work",
       Kind::event},
      {"google:home:h1", "Home thing", dec11_10z - 2 * 3'600'000, std::nullopt, false, "Home",
       Kind::event},
  };
  EXPECT_EQ(events, expected);
}

// Only the first ten characters of "due" count, read as a local date. "2026-12-10T00:00:00.000Z"
// as an instant would be 22:00 on 9 December here, yet the reminder falls at kDec10. So
// "2026-12-10xx" passes and the nine-character "2026-12-1" does not. On 6 September, which has no
// midnight, the reminder falls at 01:00.
TEST_F(GoogleFetchTest, DueTasksBecomeRemindersAtLocalMidnight) {
  errands = R"({"items":[
    {"id":"t1","title":" Post ","due":"2026-12-10T00:00:00.000Z"},
    {"id":"t2","title":"Done","due":"2026-12-10T00:00:00.000Z","status":"completed"},
    {"id":"t3","title":"Deleted","due":"2026-12-10T00:00:00.000Z","deleted":true},
    {"id":"t4","title":"Hidden","due":"2026-12-10T00:00:00.000Z","hidden":true},
    {"id":"t5","title":"Undated"},
    {"id":"t6","title":"Short","due":"2026-12-1"},
    {"title":"No id","due":"2026-12-10T00:00:00.000Z"},
    {"id":"t7","due":"2026-09-06"},
    {"id":"t8","title":"Kept","due":"2026-12-10xx","status":"needsAction","deleted":false}
  ]})";
  const auto result = run(query());
  ASSERT_TRUE(result.has_value()) << result.error();
  std::vector<RadarItem> tasks;
  for (const RadarItem& item : (*result)->items) {
    if (item.kind == Kind::reminder) tasks.push_back(item);
  }
  const std::vector<RadarItem> expected = {
      {"google-task:L1:t1", "Post", kDec10, std::nullopt, true, "Errands", Kind::reminder},
      {"google-task:L1:t7", "(No title)", 1'788'663'600'000, std::nullopt, true, "Errands",
       Kind::reminder},
      {"google-task:L1:t8", "Kept", kDec10, std::nullopt, true, "Errands", Kind::reminder},
      {"google-task:L2:s1", "Milk", kDec10 + 2 * kDay, std::nullopt, true, "Shopping",
       Kind::reminder},
  };
  EXPECT_EQ(tasks, expected);
}

TEST_F(GoogleFetchTest, RequestsCarryTheWindowAndTheDueBounds) {
  ASSERT_TRUE(run(query()));
  // Compares the whole sequence, so order matters too: token, calendar list, events per calendar,
  // task lists, tasks per list. Event bounds are instants, so local midnight becomes 02:00Z. Due
  // bounds are local dates written as UTC midnight: kDec10 less three days gives
  // 2026-12-07T00:00:00.000Z.
  EXPECT_EQ(web.urls(),
            (std::vector<std::string>{
                testing::kTokenUrl,
                std::string(testing::kCalendarList) + "?minAccessRole=reader&maxResults=250",
                std::string(testing::kEvents) +
                    "work%231/events?singleEvents=true&orderBy=startTime&maxResults=250"
                    "&timeMin=2026-12-10T02%3A00%3A00Z&timeMax=2026-12-17T02%3A00%3A00Z",
                std::string(testing::kEvents) +
                    "home/events?singleEvents=true&orderBy=startTime&maxResults=250"
                    "&timeMin=2026-12-10T02%3A00%3A00Z&timeMax=2026-12-17T02%3A00%3A00Z",
                std::string(testing::kTaskLists) + "?maxResults=100",
                std::string(testing::kTasks) +
                    "L1/tasks?showCompleted=false&showHidden=false&maxResults=100"
                    "&dueMin=2026-12-07T00%3A00%3A00.000Z"
                    "&dueMax=2026-12-17T00%3A00%3A00.000Z",
                std::string(testing::kTasks) +
                    "L2/tasks?showCompleted=false&showHidden=false&maxResults=100"
                    "&dueMin=2026-12-07T00%3A00%3A00.000Z"
                    "&dueMax=2026-12-17T00%3A00%3A00.000Z",
            }));
  // Starts at 1 because request 0 is the one that obtains the token.
  for (std::size_t i = 1; i < web.requests.size(); ++i) EXPECT_EQ(web.requests[i].bearer, "tok");
}

TEST_F(GoogleFetchTest, TheQueryChoosesCalendarsAndListsButEveryOneIsListed) {
  const std::vector<RadarCalendar> all_calendars = {{"Work", "Google · me@example.com"},
                                                    {"Home", "Google · me@example.com"}};
  const std::vector<RadarCalendar> all_lists = {{"Errands", "Google · me@example.com"},
                                                {"Shopping", "Google · me@example.com"}};
  native::Query system_only = query();
  // Matches no Google calendar, so no events are requested, although both calendars still appear
  // in the result for the user to choose from.
  system_only.calendars = {"Personal"};
  system_only.reminder_lists = {"Shopping"};
  auto result = run(system_only);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(asked(testing::kEvents).empty());
  EXPECT_EQ(asked(testing::kTasks).size(), 1U);
  EXPECT_EQ((*result)->calendars, all_calendars);
  EXPECT_EQ((*result)->task_lists, all_lists);
  ASSERT_EQ((*result)->items.size(), 1U);
  EXPECT_EQ((*result)->items[0].title, "Milk");

  native::Query no_reminders = query();
  no_reminders.calendars = {"Home"};
  // Switches off the requests for tasks but not the one for the task lists, which are still
  // reported in full.
  no_reminders.include_reminders = false;
  result = run(no_reminders);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(asked(testing::kEvents).size(), 1U);
  EXPECT_EQ(asked(testing::kTaskLists).size(), 1U);
  EXPECT_TRUE(asked(testing::kTasks).empty());
  EXPECT_EQ((*result)->task_lists, all_lists);
}

// The granted scope is read from the stored credentials. Without the tasks scope the fetch still
// succeeds, with calendars filled and task lists empty, instead of failing on a refused request.
TEST_F(GoogleFetchTest, WithoutTheTasksScopeTheTasksApiIsNotAsked) {
  store.stored = written_form(Credentials{"id.apps.googleusercontent.com", "s", "1//r",
                                          "me@example.com", std::string(kCalendarScope)});
  const auto result = run(query());
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(asked("https://google.test/tasks/").empty());
  EXPECT_TRUE((*result)->task_lists.empty());
  EXPECT_EQ((*result)->calendars.size(), 2U);
}

TEST_F(GoogleFetchTest, AnyFailedRequestFailsTheWholeFetch) {
  // One endpoint to break, the answer it gives, and the full error text that fetch must return.
  struct Case {
    std::string prefix;
    testing::Answer answer;
    std::string error;
  };
  // The failures strike at different depths, some after other requests have succeeded, and none
  // leaves a partial result. The wording separates a host that could not be reached from a reply
  // that could not be used. A 200 token reply without access_token is also a failure.
  for (const Case& c : std::vector<Case>{
           {std::string(testing::kEvents) + "home/",
            std::unexpected(platform::WebFailure{false, "the reply is larger than 16 MiB"}),
            "Google did not answer: the reply is larger than 16 MiB"},
           {testing::kTaskLists, testing::unreachable("Connection timed out"),
            "Could not reach Google: Connection timed out"},
           {std::string(testing::kTasks) + "L2/",
            testing::status(500, "Internal Server Error", "x"),
            "Google refused the request (500 Internal Server Error): unknown error"},
           {testing::kTokenUrl, testing::ok(R"({"expires_in":3600})"),
            "Google did not return an access token"},
       }) {
    // A new web and session for each case, so that nothing a session holds, such as a token,
    // carries over and hides the next failure.
    FakeWeb failing;
    failing.route(c.prefix, c.answer);
    Session failing_session{store, failing, [] { return kNow; }, testing::test_addresses()};
    FakeWeb& good = web;
    // Passes the remaining requests to the fixture's web, so that only the endpoint under test
    // misbehaves.
    failing.route("https://google.test/",
                  [&good](const platform::WebRequest& r) { return good.send(r); });
    const auto result = fetch(failing_session, query());
    ASSERT_FALSE(result.has_value()) << c.prefix;
    EXPECT_EQ(result.error(), c.error);
  }
}

// A Google item is dropped only if it is an event and a system event has the same start and the
// same title after trimming and case folding. Calendar names play no part. g1 matches s1, and g5
// matches s3, so folding covers É and trimming covers the no-break space. g2 is one millisecond
// off, g4 only resembles a reminder, and g3 and g6 are reminders themselves, so all four stay.
TEST(GoogleMerge, DropsGoogleEventsThatRepeatASystemEvent) {
  const std::int64_t at = kDec10;
  const std::vector<RadarItem> system = {
      {"s1", "  Dentist ", at, std::nullopt, false, "Home", Kind::event},
      {"s2", "Pay rent", at, std::nullopt, true, "Reminders", Kind::reminder},
      {"s3", "ÉCOLE", at, std::nullopt, false, "Home", Kind::event},
  };
  const std::vector<RadarItem> google = {
      {"g1", "dentist", at, std::nullopt, false, "Work", Kind::event},
      {"g2", "Dentist", at + 1, std::nullopt, false, "Work", Kind::event},
      {"g3", "Pay rent", at, std::nullopt, true, "Errands", Kind::reminder},
      {"g4", "Pay rent", at, std::nullopt, false, "Work", Kind::event},
      {"g5", "\u00A0école", at, std::nullopt, false, "Work", Kind::event},
      {"g6", "Dentist", at, std::nullopt, true, "Errands", Kind::reminder},
  };
  const auto merged = merge(system, google);
  std::vector<std::string> ids;
  for (const RadarItem& item : merged) ids.push_back(item.id);
  // System items come first, followed by the remaining Google items in their own order.
  EXPECT_EQ(ids, (std::vector<std::string>{"s1", "s2", "s3", "g2", "g3", "g4", "g6"}));
}

TEST_F(GoogleFetchTest, TheRadarSeesConnectionFetchAndMergeThroughTheSource) {
  Source source(session);
  GoogleSource& radar = source;
  EXPECT_TRUE(radar.supported());
  EXPECT_TRUE(radar.connected());
  const GoogleAnswer fetched = radar.fetch(query());
  ASSERT_TRUE(std::holds_alternative<GoogleFetched>(fetched));
  EXPECT_EQ(std::get<GoogleFetched>(fetched).calendars.size(), 2U);
  EXPECT_EQ(std::get<GoogleFetched>(fetched).task_lists.size(), 2U);

  // Replaces the routes and the log in place, under the same session. No token route is set, yet
  // the expected error comes from the calendar list, so this fetch uses the token kept from the
  // first one.
  web = FakeWeb{};
  web.route(testing::kRevokeUrl, testing::ok(""));
  web.route(testing::kCalendarList, testing::status(401, "Unauthorized", ""));
  const GoogleAnswer failed = radar.fetch(query());
  // A 401 is reported as a failure and not as a missing connection, which is a separate answer.
  ASSERT_TRUE(std::holds_alternative<GoogleFailed>(failed));
  EXPECT_EQ(std::get<GoogleFailed>(failed).text,
            "Google refused the request (401 Unauthorized): unknown error");

  // Disconnecting goes through the session, and the source sees it at once because it works on
  // that same session.
  ASSERT_TRUE(session.disconnect());
  EXPECT_FALSE(radar.connected());
  EXPECT_TRUE(std::holds_alternative<GoogleNotConnected>(radar.fetch(query())));

  const RadarItem system{"s", "A", 1, std::nullopt, false, "", Kind::event};
  const RadarItem repeat{"g", "a", 1, std::nullopt, false, "", Kind::event};
  EXPECT_EQ(radar.merge({system}, {repeat}), std::vector<RadarItem>{system});
}

}  // namespace
}  // namespace orvane::features::radar::google
