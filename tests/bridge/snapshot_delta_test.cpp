/*
 * Checks the delta scanner: compact JSON snapshots go in, and the patch or the tree that comes out
 * is compared. In a patch, "v" holds members replaced whole, "p" holds patches of members below,
 * and "k" lists the member keys in their new order when that list changed; {} means equal. The
 * cases edit a base text, scan the edited text against the tree of the base, and apply the patch
 * to get the edited text back. Further tests cover misleading strings, texts to refuse, nodes
 * shared between trees, a snapshot inside a mutation result, and the hash.
 */
#include "bridge/snapshot_delta.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/ordered_json.hpp"

namespace orvane::bridge::delta {
namespace {

using testing::ordered::applied;

// A small snapshot with every member and something at each patchable place.
const std::string kBase =
    R"({"settings":{"schemaVersion":1,)"
    R"("habits":{"logId":"Daily","tasks":["Read a chapter","Walk the dog"]},"sleep":{"goal":480}},)"
    R"("dailyLog":{"2024-01-01":["Read a chapter","Walk the dog","Water the plants"],)"
    R"("2024-01-02":["Read a chapter","Walk the dog"]},)"
    R"("focus":{"state":null,"days":{"2024-01-01":{"count":1,"minutes":25},)"
    R"("2024-01-02":{"count":2,"minutes":50}},)"
    R"("sessions":{"1704100000000":{"type":"focus","minutes":25,"date":"2024-01-01"},)"
    R"("1704200000000":{"type":"focus","minutes":50,"date":"2024-01-02"}},"baseline":{}},)"
    R"("sleep":{"wakes":{"2024-01-01":"07:00"},"beds":{},"plan":null},)"
    R"("spaces":{"version":1,"main":{"name":"Main"},"spaces":[{"id":"work"},{"id":"home"}]},)"
    R"("spaceLogs":{"work":{"2024-01-01":["Answer the mail"],)"
    R"("2024-01-02":["Answer the mail","Call the bank"],"2024-01-03":[]},"home":{}},)"
    R"("preferences":{"themeMode":"dark","features":{"focus":true}},)"
    R"("issues":[],"conflicts":[]})";

// Replaces the first occurrence only, so from has to be long enough to hit the intended place: the
// date 2024-01-02 alone stands in several parts of kBase. A missing from fails the test but
// returns the text unchanged, because replace at npos would throw.
std::string edit(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  const std::size_t at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

std::shared_ptr<const Node> tree_of(std::string_view text) {
  auto scanned = scan(text, nullptr);
  EXPECT_TRUE(scanned) << text;
  return scanned ? scanned->tree : nullptr;
}

// The fallback is no valid patch, so an unread text cannot be mistaken for the {} of equal texts.
std::string patch_of(std::string_view base, std::string_view now) {
  auto scanned = scan_against(now, tree_of(base));
  EXPECT_TRUE(scanned) << now;
  return scanned ? scanned->patch : "(unread)";
}

TEST(SnapshotDelta, PatchesAtTheDepthWhereTheChangeLives) {
  struct Case {
    const char* name;
    std::string from, to, patch;
  };
  // How deep a patch reaches depends on the place. A log is patched by date, spaceLogs by space
  // and then date, focus days and sessions by key, but settings only by member. So a third task
  // sends the whole habits object, while sleep inside settings stays out. Removing 2024-01-01
  // sends just "k":["2024-01-02"]: the key left out is dropped, and the key kept needs no value
  // because it did not change.
  const Case cases[] = {
      {"nothing changed", "", "", "{}"},
      {"a date of the main log, its array whole", R"("2024-01-02":["Read a chapter","Walk the dog"])",
       R"("2024-01-02":["Walk the dog"])", R"({"p":{"dailyLog":{"v":{"2024-01-02":["Walk the dog"]}}}})"},
      {"a date of a space's log", R"("2024-01-03":[])", R"("2024-01-03":["Call the bank"])",
       R"({"p":{"spaceLogs":{"p":{"work":{"v":{"2024-01-03":["Call the bank"]}}}}}})"},
      {"a focus session by key", R"("minutes":50,"date":"2024-01-02")",
       R"("minutes":45,"date":"2024-01-02")",
       R"({"p":{"focus":{"p":{"sessions":{"v":{"1704200000000":{"type":"focus","minutes":45,"date":"2024-01-02"}}}}}}})"},
      {"a focus day", R"("2024-01-02":{"count":2,"minutes":50})",
       R"("2024-01-02":{"count":2,"minutes":45})",
       R"({"p":{"focus":{"p":{"days":{"v":{"2024-01-02":{"count":2,"minutes":45}}}}}}})"},
      {"the focus timer, whole", R"("state":null)", R"("state":{"type":"focus","start":1})",
       R"({"p":{"focus":{"v":{"state":{"type":"focus","start":1}}}}})"},
      // Keys and the value would be longer than the value: replaced whole.
      {"a first baseline date", R"("baseline":{})", R"("baseline":{"2024-01-01":{"count":1,"minutes":25}})",
       R"({"p":{"focus":{"v":{"baseline":{"2024-01-01":{"count":1,"minutes":25}}}}}})"},
      {"a settings member, whole below", R"("tasks":["Read a chapter","Walk the dog"])",
       R"("tasks":["Read a chapter","Walk the dog","Swim"])",
       R"({"p":{"settings":{"v":{"habits":{"logId":"Daily","tasks":["Read a chapter","Walk the dog","Swim"]}}}}})"},
      {"a preference", R"("themeMode":"dark")", R"("themeMode":"light")",
       R"({"p":{"preferences":{"v":{"themeMode":"light"}}}})"},
      {"a sleep member", R"("wakes":{"2024-01-01":"07:00"})", R"("wakes":{"2024-01-01":"07:30"})",
       R"({"p":{"sleep":{"v":{"wakes":{"2024-01-01":"07:30"}}}}})"},
      {"a spaces member", R"("main":{"name":"Main"})", R"("main":{"name":"Home base"})",
       R"({"p":{"spaces":{"v":{"main":{"name":"Home base"}}}}})"},
      {"an array of the snapshot, whole", R"("issues":[])",
       R"("issues":[{"file":"a.json","message":"Broken"}])",
       R"({"v":{"issues":[{"file":"a.json","message":"Broken"}]}})"},
      {"a date added", R"("2024-01-02":["Read a chapter","Walk the dog"]})",
       R"("2024-01-02":["Read a chapter","Walk the dog"],"2024-01-03":["Swim"]})",
       R"({"p":{"dailyLog":{"k":["2024-01-01","2024-01-02","2024-01-03"],"v":{"2024-01-03":["Swim"]}}}})"},
      {"a date removed", R"("2024-01-01":["Read a chapter","Walk the dog","Water the plants"],)", "",
       R"({"p":{"dailyLog":{"k":["2024-01-02"]}}})"},
      {"dates reordered", R"("2024-01-01":["Answer the mail"],"2024-01-02":["Answer the mail","Call the bank"])",
       R"("2024-01-02":["Answer the mail","Call the bank"],"2024-01-01":["Answer the mail"])",
       R"({"p":{"spaceLogs":{"p":{"work":{"k":["2024-01-02","2024-01-01","2024-01-03"]}}}}})"},
      {"a space's log added", R"("home":{}})", R"("home":{},"travel":{"2024-01-01":["Pack"]}})",
       R"({"p":{"spaceLogs":{"k":["work","home","travel"],"v":{"travel":{"2024-01-01":["Pack"]}}}}})"},
      {"a snapshot member gone", R"(,"conflicts":[])", "",
       R"({"k":["settings","dailyLog","focus","sleep","spaces","spaceLogs","preferences","issues"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string now = c.from.empty() && c.to.empty() ? kBase : edit(kBase, c.from, c.to);
    const std::string patch = patch_of(kBase, now);
    EXPECT_EQ(patch, c.patch);
    // Compared as text, so the patch must bring back the order of the keys as well as their
    // values.
    EXPECT_EQ(applied(kBase, patch), now);
  }
}

TEST(SnapshotDelta, PatchesEveryChangeTogether) {
  std::string now = edit(kBase, R"("themeMode":"dark")", R"("themeMode":"light")");
  now = edit(now, R"("2024-01-03":[])", R"("2024-01-03":["Call the bank"])");
  now = edit(now, R"("2024-01-01":["Read a chapter","Walk the dog","Water the plants"],)", "");
  now = edit(now, R"("state":null)", R"("state":{"type":"break"})");
  const std::string patch = patch_of(kBase, now);
  // Members stand in the snapshot's order, not the order of the edits: dailyLog, focus, spaceLogs,
  // preferences. The removed date needs only "k", since the date that stays is unchanged.
  EXPECT_EQ(patch,
            R"({"p":{"dailyLog":{"k":["2024-01-02"]},"focus":{"v":{"state":{"type":"break"}}},)"
            R"("spaceLogs":{"p":{"work":{"v":{"2024-01-03":["Call the bank"]}}}},)"
            R"("preferences":{"v":{"themeMode":"light"}}}})");
  EXPECT_EQ(applied(kBase, patch), now);
}

TEST(SnapshotDelta, ReplacesAPlaceThatWasNoObjectWhole) {
  // A patch may only reach into an object the base has at that place.
  const std::string base = edit(kBase, R"("baseline":{})", R"("baseline":null)");
  const std::string now =
      edit(kBase, R"("baseline":{})",
           R"("baseline":{"2024-01-01":{"count":1,"minutes":25},"2024-01-02":{"count":1,"minutes":25},)"
           R"("2024-01-03":{"count":1,"minutes":25}})");
  const std::string patch = patch_of(base, now);
  // The object has to appear whole under "v"; a "p" or "k" for baseline would have nothing in the
  // base to apply to.
  EXPECT_NE(patch.find(R"("v":{"baseline":{)"), std::string::npos) << patch;
  EXPECT_EQ(applied(base, patch), now);
  // And the other way: an object gone to null.
  const std::string back = patch_of(now, base);
  EXPECT_EQ(back, R"({"p":{"focus":{"v":{"baseline":null}}}})");
  EXPECT_EQ(applied(now, back), base);
}

TEST(SnapshotDelta, FindsMembersPastTrickyStrings) {
  // Quotes, backslashes, braces and brackets inside keys and values; raw and escaped
  // non-ASCII text; empty objects and arrays; blanks between tokens.
  const std::string in_log = R"({"p":{"dailyLog":{"v":{"c":["new"]}}}})";
  struct Case {
    const char* name;
    std::string base;
    std::string patch;
  };
  // Each base holds ["old"] as the value to change, after the strings or blanks meant to mislead
  // the scan. The unicode text holds it twice and edit changes the first, so the patch names
  // spaceLogs and leaves dailyLog out. Space x goes whole under "v" there, because
  // {"v":{"x":{"c":["new"]}}} is shorter than {"p":{"x":{"v":{"c":["new"]}}}}.
  const Case cases[] = {
      {"escaped quotes and braces",
       R"({"dailyLog":{"a\"}{":["x\"]}[{","\\"],"b":["\\\"{"],"c":["old"]}})", in_log},
      {"backslash runs before a quote",
       R"({"dailyLog":{"a":["\\\\","\\\\\\\"","x\\"],"c":["old"]}})", in_log},
      {"unicode",
       R"({"spaceLogs":{"caf\u00e9":{"Ελληνικά":["€ ✓ 𝄞"]},"x":{"c":["old"]}},"dailyLog":{"c":["old"]}})",
       R"({"p":{"spaceLogs":{"v":{"x":{"c":["new"]}}}}})"},
      {"empty objects and arrays", R"({"dailyLog":{"e":{},"f":[],"g":[[],{}],"c":["old"]},"focus":{}})",
       in_log},
      {"blanks", " { \"dailyLog\" : { \"a\" : [ \"}\" , 1 ] ,\n\t\"c\" : [\"old\"] } } ", in_log},
      {"scalars", R"({"dailyLog":{"n":-1.5e3,"t":true,"f":false,"z":null,"c":["old"]},"issues":0})",
       in_log},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string now = edit(c.base, R"(["old"])", R"(["new"])");
    const std::string patch = patch_of(c.base, now);
    EXPECT_EQ(patch, c.patch);
    // Only a compact text comes back byte for byte.
    if (std::string_view(c.name) != "blanks") {
      EXPECT_EQ(applied(c.base, patch), now);
    }
  }
}

TEST(SnapshotDelta, FindsTheEndOfAValueWhereverABlockBoundaryFalls) {
  // Values are skipped 64 bytes at a time: a quote, an escaped quote or a backslash at each
  // place of a block must still end the value where it ends.
  for (const std::string tricky : {"\\\"", "\\\\", "\\\\\\\"", "}]\\\"", "\\u0022"}) {
    // Padding from 0 to 139 moves the tricky part across more than two full blocks, so it meets
    // each offset of a block, and an escape pair gets split between two blocks. The pad % 7
    // braces, 0 to 6 of them, stand inside the string and must not count as nesting.
    for (std::size_t pad = 0; pad < 140; ++pad) {
      const std::string base = R"({"dailyLog":{"a":[")" + std::string(pad, 'x') + tricky +
                               std::string(pad % 7, '{') + R"(",{"q":"]"}],"c":["old"]}})";
      const std::string now = edit(base, R"(["old"])", R"(["new"])");
      const std::string patch = patch_of(base, now);
      // The patch comes out right only if the scan finds c just after the skipped value, so
      // comparing it checks the end that was found. ASSERT stops at the first bad pad instead of
      // reporting up to 700.
      ASSERT_EQ(patch, R"({"p":{"dailyLog":{"v":{"c":["new"]}}}})") << tricky << " " << pad;
    }
  }
}

TEST(SnapshotDelta, RefusesTextsItCannotFollow) {
  const std::string cases[] = {
      "",
      "[]",
      "null",
      R"({"dailyLog":{"a":["x"]})",          // an object left open
      R"({"dailyLog":{"a":["x]}})",          // a string left open
      R"({"dailyLog":{"a" ["x"]}})",         // no colon
      R"({"dailyLog":{"a":["x"]} "b":1})",   // no comma
      R"({"dailyLog":{"a":["x"]}} tail)",    // bytes after the document
      R"({"dailyLog":{a:1}})",               // a key that is no string
      R"({"dailyLog":{"a":}})",              // no value
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(scan(text, nullptr)) << text;
    EXPECT_FALSE(scan_against(text, tree_of(kBase))) << text;
  }
}

// Addresses are compared, not contents: an unchanged object must be the base's own node, so that
// two trees hold it once.
TEST(SnapshotDelta, SharesTheNodesOfUnchangedParts) {
  const auto base = tree_of(kBase);
  const std::string now = edit(kBase, R"("2024-01-02":["Read a chapter","Walk the dog"])",
                               R"("2024-01-02":["Walk the dog"])");
  const auto scanned = scan_against(now, base);
  ASSERT_TRUE(scanned);
  const Node& tree = *scanned->tree;
  // Nine members, settings to conflicts; the first seven are objects and have a child node. The
  // loop asserts that before the lines below dereference child.
  ASSERT_EQ(tree.members.size(), 9u);
  for (const std::uint32_t object : {0u, 1u, 2u, 3u, 4u, 5u, 6u}) {
    ASSERT_NE(tree.child(object), nullptr) << object;
  }
  // Members in order: settings, dailyLog, focus, sleep, spaces, spaceLogs, ...
  EXPECT_NE(tree.child(1)->get(), base->child(1)->get());  // dailyLog changed
  for (const std::uint32_t same : {0u, 2u, 3u, 4u, 5u, 6u}) {
    EXPECT_EQ(tree.child(same)->get(), base->child(same)->get()) << same;
  }
  EXPECT_EQ(tree.child(7), nullptr);  // issues: an array, no node
  // Equal text, the very same tree; a tree made to share does so too.
  EXPECT_EQ(scan_against(kBase, base)->tree.get(), base.get());
  EXPECT_EQ(scan(now, base)->tree->child(5)->get(), base->child(5)->get());
  // scan takes the base only to share nodes and writes no patch, not even the {} that scan_against
  // gives for equal texts.
  EXPECT_TRUE(scan(now, base)->patch.empty());

  const Node* both[] = {base.get(), scanned->tree.get()};
  const Node* one[] = {base.get()};
  // Counted one by one, the two trees would come to about twice one tree, so the bound holds only
  // when a shared node counts once.
  EXPECT_LT(tree_bytes(both), 2 * tree_bytes(one));
}

TEST(SnapshotDelta, FindsTheSnapshotOfAMutationResult) {
  const std::string result = R"({"snapshot":)" + kBase + R"(,"creditedMinutes":25,"message":"}{"})";
  const auto where = locate_snapshot(result);
  ASSERT_TRUE(where);
  EXPECT_TRUE(where->in_result);
  // The opening {"snapshot": is 1 + 10 + 1 = 12 bytes, so the snapshot's own brace is at offset
  // 12.
  EXPECT_EQ(where->begin, 12u);
  const auto base = tree_of(kBase);
  const auto scanned = scan_against(result, *where, base);
  ASSERT_TRUE(scanned);
  EXPECT_EQ(result.substr(where->begin, scanned->end - where->begin), kBase);
  // The tree depends on the snapshot's own text, not on where it stands, so a result can share
  // with a base that was scanned alone.
  EXPECT_EQ(scanned->tree.get(), base.get());
  EXPECT_EQ(patched_answer(result, *where, scanned->end, scanned->patch),
            R"({"snapshot":{},"creditedMinutes":25,"message":"}{"})");
  // Nothing else may follow the snapshot but more members.
  EXPECT_FALSE(scan(R"({"snapshot":)" + kBase + R"(])", *where, nullptr));
  // The location found in result still fits these shorter texts because they open with the same 12
  // bytes.
  EXPECT_TRUE(scan(R"({"snapshot":)" + kBase + "}", *where, nullptr));

  const auto whole = locate_snapshot(kBase);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->in_result);
  EXPECT_EQ(whole->begin, 0u);
  EXPECT_FALSE(scan(kBase + ",", *whole, nullptr));  // a Snapshot is the whole text
  // A snapshot member that is not an object gives no location, rather than the whole text being
  // taken as a Snapshot.
  EXPECT_FALSE(locate_snapshot(R"({"snapshot":[1]})"));
  EXPECT_FALSE(locate_snapshot("null"));
}

TEST(SnapshotDelta, HashesDifferingBytesApart) {
  // Every text of up to three bytes over a few letters, and every single-byte change of texts
  // across the short, 16-byte and 48-byte paths.
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  std::size_t texts = 0;
  // The length is given because the first letter is a zero byte, at which a plain C string would
  // end.
  const std::string letters("\0a\"\xff", 4);
  std::vector<std::string> shorts{""};
  for (int length = 1; length <= 3; ++length) {
    std::vector<std::string> longer;
    for (const std::string& s : shorts) {
      // shorts keeps all lengths so far; extending the older ones again would repeat texts, and
      // the count would then outgrow the set. The result is 1 + 4 + 16 + 64 = 85 texts.
      if (static_cast<int>(s.size()) != length - 1) continue;
      for (const char c : letters) longer.push_back(s + c);
    }
    // Added after the loop, since inserting into shorts while walking it would invalidate the
    // iterators.
    shorts.insert(shorts.end(), longer.begin(), longer.end());
  }
  for (const std::string& s : shorts) {
    const Hash h = hash_bytes(s);
    seen.emplace(h.low, h.high);
    ++texts;
  }
  // Starting at 4 avoids the texts made above. Each length gives itself plus one change per byte:
  // 5 texts at length 4, 131 at length 130, 8636 in all.
  for (std::size_t length = 4; length <= 130; ++length) {
    const std::string plain(length, 'x');
    const Hash h = hash_bytes(plain);
    seen.emplace(h.low, h.high);
    ++texts;
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = plain;
      changed[at] = 'y';
      const Hash c = hash_bytes(changed);
      seen.emplace(c.low, c.high);
      ++texts;
    }
  }
  // The set drops equal hashes, so one collision among the 8721 texts makes it smaller than the
  // count.
  EXPECT_EQ(seen.size(), texts);
  EXPECT_EQ(hash_bytes("same"), hash_bytes(std::string("same")));
}

}  // namespace
}  // namespace orvane::bridge::delta
