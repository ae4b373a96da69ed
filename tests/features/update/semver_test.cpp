// Semantic versions: what reads as one, and the order releases are ranked in.

#include "features/update/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::features::update {
namespace {

struct Readable {
  std::string text;
  std::uint64_t major, minor, patch;
  std::vector<std::string> pre;
  std::vector<std::string> build;
  std::string kept;  // Version::text
};

TEST(SemVer, ReadsTheCoreThePreReleaseAndTheBuild) {
  const std::vector<Readable> cases = {
      {"1.2.3", 1, 2, 3, {}, {}, "1.2.3"},
      {"v1.2.3", 1, 2, 3, {}, {}, "1.2.3"},
      {"0.0.0", 0, 0, 0, {}, {}, "0.0.0"},
      {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}, "1.0.0-alpha.1"},
      {"1.0.0-0A.is.legal", 1, 0, 0, {"0A", "is", "legal"}, {}, "1.0.0-0A.is.legal"},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}, "1.0.0-x-y-z.--"},
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}, "1.0.0+20130313144700"},
      {"v1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"},
       "1.0.0-beta+exp.sha.5114f85"},
      // Build identifiers may have leading zeros and dashes.
      {"1.0.0+001.-x", 1, 0, 0, {}, {"001", "-x"}, "1.0.0+001.-x"},
      {"1.0.0-rc-1+build-2", 1, 0, 0, {"rc-1"}, {"build-2"}, "1.0.0-rc-1+build-2"},
      {"18446744073709551615.0.18446744073709551615", 18446744073709551615u, 0,
       18446744073709551615u, {}, {}, "18446744073709551615.0.18446744073709551615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse_version(c.text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre, c.pre);
    EXPECT_EQ(v->build, c.build);
    EXPECT_EQ(v->text, c.kept);
  }
}

TEST(SemVer, RefusesWhatIsNotOne) {
  for (const char* text : {
           "", "v", "1", "1.2", "1.2.3.4", "1..3", "1.2.", ".1.2",
           // leading zeros in the core and in numeric pre-release identifiers
           "01.2.3", "1.02.3", "1.2.03", "00.0.0", "1.2.3-01", "1.2.3-alpha.007",
           // past 2^64-1
           "18446744073709551616.0.0", "0.18446744073709551616.0", "0.0.99999999999999999999999",
           // empty identifiers
           "1.2.3-", "1.2.3+", "1.2.3-alpha..1", "1.2.3-.alpha", "1.2.3-alpha.", "1.2.3+a..b",
           "1.2.3-+b", "1.2.3-a+",
           // characters outside the set, signs, spaces, prefixes
           "1.2.3-a_b", "1.2.3+a/b", "1.2.3-\xc3\xa9", "-1.2.3", "+1.2.3", "1.-2.3", "1.2.+3",
           " 1.2.3", "1.2.3 ", "1.2.3\n", "vv1.2.3", "V1.2.3", "v 1.2.3", "1.2.3-a b",
           "\xef\xbc\x91.2.3"}) {
    EXPECT_FALSE(parse_version(text).has_value()) << '"' << text << '"';
  }
  EXPECT_FALSE(parse_version(std::string_view("1.2.3\0", 6)).has_value());
}

Version v(const char* text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(Version{});
}

// Each version ranks below every later one.
TEST(SemVer, RanksInPrecedenceOrder) {
  const std::vector<const char*> ascending = {
      "0.0.0",
      "0.0.1",
      "0.1.0",
      "0.9.9",
      "0.10.0",
      "1.0.0-0",
      "1.0.0-1",
      "1.0.0-2",
      "1.0.0-10",
      "1.0.0-99999999999999999999",  // numeric beyond 64 bits still ranks as a number
      "1.0.0-A",
      "1.0.0-Z",
      "1.0.0-a",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "2.0.0",
      "2.1.0",
      "2.1.1",
      "4294967295.99.99",
      "4294967296.0.0",
      "18446744073709551615.18446744073709551615.18446744073709551615",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(compare(v(ascending[i]), v(ascending[j])), expected)
          << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVer, IgnoresBuildMetadataAndTheLeadingV) {
  const std::vector<std::pair<const char*, const char*>> equal = {
      {"1.0.0+a", "1.0.0+b"},
      {"1.0.0", "1.0.0+build.5"},
      {"v1.0.0", "1.0.0"},
      {"v1.0.0-rc.1+x", "1.0.0-rc.1+y.z"},
  };
  for (const auto& [a, b] : equal) {
    EXPECT_EQ(compare(v(a), v(b)), 0) << a << " vs " << b;
    EXPECT_EQ(compare(v(b), v(a)), 0) << b << " vs " << a;
  }
}

}  // namespace
}  // namespace orvane::features::update
