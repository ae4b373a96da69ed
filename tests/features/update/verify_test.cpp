// minisign signatures: the committed fixture (always), then keys and signatures made at test
// time by the minisign tool, each piece of a signed download tampered with in turn.

#include "features/update/verify.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/temp_dir.hpp"

extern char** environ;

namespace orvane::features::update {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;

const std::string kOk = "ok";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = ::EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string unbase64(std::string_view text) {
  std::string out(3 * text.size() / 4 + 3, '\0');
  const int n = ::EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
  EXPECT_GE(n, 0) << text;
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  out.resize(out.size() - static_cast<std::size_t>(std::ranges::count(text, '=')));
  return out;
}

std::span<const unsigned char> bytes_of(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Checks `file` as the service would: "ED" fed in pieces of `chunk` bytes, "Ed" whole.
std::string check(const std::string& key_b64, const std::string& signature_b64,
                  std::string_view file, std::size_t chunk = 4093) {
  const auto key = read_public_key(key_b64);
  if (!key) return "key: " + key.error();
  const auto signature = read_signature(signature_b64);
  if (!signature) return "signature: " + signature.error();
  Verifier verifier(*key, *signature);
  if (verifier.needs_whole_message()) {
    const auto result = verifier.finish(bytes_of(file));
    return result ? kOk : result.error();
  }
  for (std::size_t at = 0; at < file.size(); at += chunk)
    verifier.update(bytes_of(file.substr(at, chunk)));
  const auto result = verifier.finish();
  return result ? kOk : result.error();
}

// ---- Editing a signature file ----

std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  std::istringstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines, std::string_view end = "\n") {
  std::string out;
  for (const auto& line : lines) out += line + std::string(end);
  return out;
}

// The signature file with `edit` applied to its lines.
std::string edited(const std::string& file,
                   const std::function<void(std::vector<std::string>&)>& edit) {
  auto lines = lines_of(file);
  edit(lines);
  return joined(lines);
}

// Flips the low bit of byte `at` inside a base64 line.
void flip_in_line(std::string& line, std::size_t at) {
  std::string raw = unbase64(line);
  ASSERT_LT(at, raw.size());
  raw[at] = static_cast<char>(raw[at] ^ 1);
  line = base64(raw);
}

void set_algorithm(std::string& line, char second) {
  std::string raw = unbase64(line);
  raw[1] = second;
  line = base64(raw);
}

using Edit = std::function<void(std::vector<std::string>&)>;

struct Tamper {
  const char* name;
  Edit edit_signature;  // applied to the signature file's lines
  std::function<void(std::string&)> edit_file;
  std::string_view expected;
};

// The ways to spoil a signed download, each with the answer it must get.
std::vector<Tamper> tampers(std::size_t file_size) {
  const auto none = [](std::vector<std::string>&) {};
  const auto same = [](std::string&) {};
  return {
      {"nothing", none, same, kOk},
      {"untrusted comment rewritten (it is not signed)",
       [](auto& l) { l[0] = "untrusted comment: anything at all"; }, same, kOk},
      {"first byte of the file", none, [](std::string& f) { f[0] = static_cast<char>(f[0] ^ 1); },
       kSignatureFails},
      {"middle byte of the file", none,
       [file_size](std::string& f) {
         f[file_size / 2] = static_cast<char>(f[file_size / 2] ^ 0x80);
       },
       kSignatureFails},
      {"last byte of the file", none,
       [](std::string& f) { f.back() = static_cast<char>(f.back() ^ 1); },
       kSignatureFails},
      {"file cut by a byte", none, [](std::string& f) { f.pop_back(); }, kSignatureFails},
      {"file longer by a byte", none, [](std::string& f) { f.push_back('\0'); }, kSignatureFails},
      {"signature's first byte", [](auto& l) { flip_in_line(l[1], 10); }, same, kSignatureFails},
      {"signature's last byte", [](auto& l) { flip_in_line(l[1], 73); }, same, kSignatureFails},
      {"key id", [](auto& l) { flip_in_line(l[1], 2); }, same, kAnotherKey},
      {"key id's last byte", [](auto& l) { flip_in_line(l[1], 9); }, same, kAnotherKey},
      {"trusted comment's last character", [](auto& l) { l[2].back() ^= 1; }, same,
       kTrustedCommentFails},
      {"trusted comment lengthened", [](auto& l) { l[2] += " "; }, same, kTrustedCommentFails},
      {"trusted comment emptied", [](auto& l) { l[2] = "trusted comment: "; }, same,
       kTrustedCommentFails},
      {"global signature", [](auto& l) { flip_in_line(l[3], 0); }, same, kTrustedCommentFails},
      {"global signature's last byte", [](auto& l) { flip_in_line(l[3], 63); }, same,
       kTrustedCommentFails},
      {"global signature all zeros", [](auto& l) { l[3] = base64(std::string(64, '\0')); },
       same, kTrustedCommentFails},
      {"algorithm swapped",
       [](auto& l) {
         const std::string raw = unbase64(l[1]);
         set_algorithm(l[1], raw[1] == 'D' ? 'd' : 'D');
       },
       same, kSignatureFails},
  };
}

void expect_tampers_caught(const std::string& key_b64, const std::string& signature_file,
                           const std::string& file) {
  for (const auto& t : tampers(file.size())) {
    std::string spoiled = file;
    t.edit_file(spoiled);
    EXPECT_EQ(check(key_b64, base64(edited(signature_file, t.edit_signature)), spoiled),
              t.expected)
        << t.name;
  }
}

// ---- The committed fixture ----

const fs::path kFixtures = fs::path(__FILE__).parent_path().parent_path().parent_path() /
                           "fixtures" / "update";

struct Fixture {
  std::string key_file = read_file(kFixtures / "key.pub");
  std::string release = read_file(kFixtures / "release.txt");
  std::string prehashed = read_file(kFixtures / "release.txt.minisig");
  std::string legacy = read_file(kFixtures / "release.txt.legacy.minisig");
  std::string key = base64(key_file);
};

TEST(UpdateSignature, TheFixtureVerifiesWithBothAlgorithms) {
  const Fixture f;
  EXPECT_EQ(f.key.size(), 152u);
  const auto key = read_public_key(f.key);
  ASSERT_TRUE(key.has_value()) << key.error();

  const auto prehashed = read_signature(base64(f.prehashed));
  ASSERT_TRUE(prehashed.has_value()) << prehashed.error();
  EXPECT_TRUE(prehashed->prehashed);
  EXPECT_EQ(prehashed->trusted_comment, "fixture release");
  EXPECT_EQ(prehashed->key_id, key->key_id);
  EXPECT_FALSE(Verifier(*key, *prehashed).needs_whole_message());

  const auto legacy = read_signature(base64(f.legacy));
  ASSERT_TRUE(legacy.has_value()) << legacy.error();
  EXPECT_FALSE(legacy->prehashed);
  EXPECT_EQ(legacy->trusted_comment, "fixture release, legacy");
  EXPECT_TRUE(Verifier(*key, *legacy).needs_whole_message());

  for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, f.release.size()}) {
    EXPECT_EQ(check(f.key, base64(f.prehashed), f.release, chunk), kOk) << chunk;
  }
  EXPECT_EQ(check(f.key, base64(f.legacy), f.release), kOk);
}

TEST(UpdateSignature, TheFixtureCatchesEveryTamperedPiece) {
  const Fixture f;
  {
    SCOPED_TRACE("ED");
    expect_tampers_caught(f.key, f.prehashed, f.release);
  }
  {
    SCOPED_TRACE("Ed");
    expect_tampers_caught(f.key, f.legacy, f.release);
  }
}

TEST(UpdateSignature, AKeyWithTheRightIdButOtherBytesDoesNotVerify) {
  const Fixture f;
  auto lines = lines_of(f.key_file);
  flip_in_line(lines[1], 20);
  const std::string forged = base64(joined(lines));
  EXPECT_EQ(check(forged, base64(f.prehashed), f.release), kSignatureFails);
  EXPECT_EQ(check(forged, base64(f.legacy), f.release), kSignatureFails);
}

TEST(UpdateSignature, ToleratesCrLfAMissingLastLineEndAndSpaceAroundTheText) {
  const Fixture f;
  using Form = std::function<std::string(const std::string&)>;
  const std::vector<std::pair<const char*, Form>> forms = {
      {"as made", [](const std::string& s) { return base64(s); }},
      {"CRLF", [](const std::string& s) { return base64(joined(lines_of(s), "\r\n")); }},
      {"no last line end",
       [](const std::string& s) { return base64(s.substr(0, s.size() - 1)); }},
      {"space and line end around",
       [](const std::string& s) { return " \t" + base64(s) + "\r\n"; }},
  };
  for (const auto& [name, form] : forms) {
    EXPECT_EQ(check(form(f.key_file), form(f.prehashed), f.release), kOk) << name;
    EXPECT_EQ(check(form(f.key_file), form(f.legacy), f.release), kOk) << name;
  }
}

// What base64 tools print by default: lines of 76.
std::string wrapped(const std::string& b64) {
  std::string out;
  for (std::size_t at = 0; at < b64.size(); at += 76) out += b64.substr(at, 76) + "\n";
  return out;
}

// The base64 digit that differs from `digit` in its lowest bit, which the last digit before
// a "=" leaves unused.
std::string spare_bit_set(char digit) {
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  return std::string(1, kDigits[kDigits.find(digit) ^ 1]);
}

TEST(UpdateSignature, RefusesAMalformedKey) {
  const Fixture f;
  const std::string prefix = "The update public key is not valid: ";
  auto key_with = [&](const Edit& edit) { return base64(edited(f.key_file, edit)); };
  const std::string not_base64 = prefix + "it is not base64 text.";
  const std::string key_line = prefix + "its key line is not a minisign key.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", not_base64},
      {"   ", not_base64},
      {f.key.substr(0, 151), not_base64},
      {f.key + "=", not_base64},
      {f.key.substr(0, 148) + "====", not_base64},
      {f.key.substr(0, 40) + " " + f.key.substr(40), not_base64},
      {wrapped(f.key), not_base64},
      {f.key.substr(0, 100) + "-" + f.key.substr(101), not_base64},  // the URL-safe alphabet
      {f.key.substr(0, 100) + "=" + f.key.substr(101), not_base64},
      // bits set past the data: the same bytes under another spelling
      {f.key.substr(0, 150) + spare_bit_set(f.key[150]) + "=", not_base64},
      {base64("untrusted comment: minisign public key"),
       prefix + "its file must have two lines, an untrusted comment and the key."},
      {key_with([](auto& l) { l.push_back("trailing"); }),
       prefix + "its file must have two lines, an untrusted comment and the key."},
      {key_with([](auto& l) { l.insert(l.begin() + 1, ""); }),
       prefix + "its file must have two lines, an untrusted comment and the key."},
      {key_with([](auto& l) { l[0] = "comment: minisign public key"; }),
       prefix + "its first line is not an untrusted comment."},
      {key_with([](auto& l) { std::swap(l[0], l[1]); }),
       prefix + "its first line is not an untrusted comment."},
      {key_with([](auto& l) { l[1] = l[1].substr(0, 52); }), key_line},
      {key_with([](auto& l) { l[1] += "AAAA"; }), key_line},
      {key_with([](auto& l) { l[1] = "not base64!"; }), key_line},
      {key_with([](auto& l) { l[1] = " " + l[1]; }), key_line},
      {key_with([](auto& l) { set_algorithm(l[1], 'D'); }), prefix + "it is not an Ed25519 key."},
      // a signature file is not a key
      {base64(f.prehashed),
       prefix + "its file must have two lines, an untrusted comment and the key."},
  };
  for (const auto& [text, expected] : cases) {
    const auto key = read_public_key(text);
    ASSERT_FALSE(key.has_value()) << text;
    EXPECT_EQ(key.error(), expected) << text;
  }
}

TEST(UpdateSignature, RefusesAMalformedSignature) {
  const Fixture f;
  const std::string prefix = "The update\u2019s signature is malformed: ";
  auto signature_with = [&](const Edit& edit) { return base64(edited(f.prehashed, edit)); };
  const std::string sig_b64 = base64(f.prehashed);
  const std::string not_base64 = prefix + "it is not base64 text.";
  const std::string lines =
      prefix +
      "its file must have four lines: an untrusted comment, the signature, a trusted comment and "
      "the global signature.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", not_base64},
      {sig_b64.substr(1), not_base64},
      {wrapped(sig_b64), not_base64},
      {sig_b64.substr(0, 50) + "\n" + sig_b64.substr(50), not_base64},
      {sig_b64.substr(0, 50) + "_" + sig_b64.substr(51), not_base64},
      {"\xc3\xa9" + sig_b64.substr(2), not_base64},
      {signature_with([](auto& l) { l.pop_back(); }), lines},
      {signature_with([](auto& l) { l.erase(l.begin()); }), lines},
      {signature_with([](auto& l) { l.push_back(""); }), lines},
      {signature_with([](auto& l) { l.push_back("untrusted comment: more"); }), lines},
      {base64(f.key_file), lines},
      {signature_with([](auto& l) { l[0] = "Untrusted comment: x"; }),
       prefix + "its first line is not an untrusted comment."},
      {signature_with([](auto& l) { l[1] = l[1].substr(0, 96); }),
       prefix + "its signature line is not a signature."},
      {signature_with([](auto& l) { l[1] = "@" + l[1].substr(1); }),
       prefix + "its signature line is not a signature."},
      {signature_with([](auto& l) { l[1] = base64(unbase64(l[1]) + "x"); }),
       prefix + "its signature line is not a signature."},
      {signature_with([](auto& l) { set_algorithm(l[1], 'X'); }),
       prefix + "it uses an algorithm other than Ed25519."},
      {signature_with([](auto& l) {
         std::string raw = unbase64(l[1]);
         raw[0] = 'e';
         l[1] = base64(raw);
       }),
       prefix + "it uses an algorithm other than Ed25519."},
      {signature_with([](auto& l) { l[2] = "fixture release"; }),
       prefix + "its third line is not a trusted comment."},
      {signature_with([](auto& l) { l[2] = "trusted comment:fixture release"; }),
       prefix + "its third line is not a trusted comment."},
      {signature_with([](auto& l) { l[3] = l[3].substr(0, 84); }),
       prefix + "its last line is not a global signature."},
      {signature_with([](auto& l) { l[3] = ""; }),
       prefix + "its last line is not a global signature."},
  };
  for (const auto& [text, expected] : cases) {
    const auto signature = read_signature(text);
    ASSERT_FALSE(signature.has_value()) << text;
    EXPECT_EQ(signature.error(), expected) << text;
  }
}

TEST(UpdateSignature, FinishAnswersOnceAndKeepsItsAnswer) {
  const Fixture f;
  const auto key = read_public_key(f.key).value();
  const auto signature = read_signature(base64(f.prehashed)).value();
  Verifier good(key, signature);
  good.update(bytes_of(f.release));
  EXPECT_TRUE(good.finish().has_value());
  good.update(bytes_of("more"));  // after the answer: ignored
  EXPECT_TRUE(good.finish().has_value());

  Verifier bad(key, signature);
  bad.update(bytes_of(f.release.substr(1)));
  EXPECT_EQ(bad.finish().error(), kSignatureFails);
  EXPECT_EQ(bad.finish().error(), kSignatureFails);

  // "ED" takes its bytes from update(); a whole message given at the end plays no part.
  Verifier ignored(key, signature);
  EXPECT_EQ(ignored.finish(bytes_of(f.release)).error(), kSignatureFails);

  // Moved, it carries the digest so far.
  Verifier first(key, signature);
  first.update(bytes_of(f.release.substr(0, 4)));
  Verifier moved = std::move(first);
  moved.update(bytes_of(f.release.substr(4)));
  EXPECT_TRUE(moved.finish().has_value());
}

// ---- Keys and signatures made now ----

std::optional<std::string> find_minisign() {
  if (::access("/usr/bin/minisign", X_OK) == 0) return "/usr/bin/minisign";
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/minisign";
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Runs minisign with stdin from /dev/null (so it never waits on a prompt); its exit code.
int minisign(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A download of a little over 1 MiB, so digests cross many chunks.
std::string payload() {
  std::string bytes(1024 * 1024 + 13, '\0');
  std::uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

class MadeByMinisign : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto found = find_minisign();
    if (!found) GTEST_SKIP() << "minisign is not installed; the committed fixture still runs";
    program_ = *found;
    for (const char* name : {"a", "b"}) {
      ASSERT_EQ(minisign(program_, {"-G", "-W", "-p", dir_ / (std::string(name) + ".pub"), "-s",
                                    dir_ / (std::string(name) + ".key")}),
                0);
    }
  }

  std::string key(const char* name) {
    return base64(read_file(dir_ / (std::string(name) + ".pub")));
  }

  // Signs `bytes` with key `name`; the signature file's text.
  std::string sign(const char* name, std::string_view bytes, bool legacy,
                   const std::string& comment = "orvane 9.9.9") {
    const std::string file = dir_ / "download";
    const std::string signature = dir_ / "download.minisig";
    write_file(file, bytes);
    std::vector<std::string> args = {"-S", "-s", dir_ / (std::string(name) + ".key"), "-m", file,
                                     "-x", signature, "-t", comment};
    if (legacy) args.push_back("-l");
    EXPECT_EQ(minisign(program_, args), 0);
    return read_file(signature);
  }

  TempDir dir_;
  std::string program_;
};

TEST_F(MadeByMinisign, BothAlgorithmsVerify) {
  const std::string file = payload();
  const std::string prehashed = sign("a", file, false, "timestamp:1797201988\tfile:orvane \u00e9");
  const std::string legacy = sign("a", file, true);
  EXPECT_TRUE(read_signature(base64(prehashed))->prehashed);
  EXPECT_EQ(read_signature(base64(prehashed))->trusted_comment,
            "timestamp:1797201988\tfile:orvane \u00e9");
  EXPECT_FALSE(read_signature(base64(legacy))->prehashed);
  for (const std::size_t chunk :
       {std::size_t{1}, std::size_t{4093}, std::size_t{65536}, file.size()}) {
    EXPECT_EQ(check(key("a"), base64(prehashed), file, chunk), kOk) << chunk;
  }
  EXPECT_EQ(check(key("a"), base64(legacy), file), kOk);
}

TEST_F(MadeByMinisign, AnEmptyFileVerifies) {
  EXPECT_EQ(check(key("a"), base64(sign("a", "", false)), ""), kOk);
  EXPECT_EQ(check(key("a"), base64(sign("a", "", true)), ""), kOk);
  EXPECT_EQ(check(key("a"), base64(sign("a", "", false)), "x"), kSignatureFails);
}

TEST_F(MadeByMinisign, EveryTamperedPieceIsCaught) {
  const std::string file = payload();
  {
    SCOPED_TRACE("ED");
    expect_tampers_caught(key("a"), sign("a", file, false), file);
  }
  {
    SCOPED_TRACE("Ed");
    expect_tampers_caught(key("a"), sign("a", file, true), file);
  }
}

TEST_F(MadeByMinisign, AnotherKeysSignatureIsRefused) {
  const std::string file = payload();
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    const std::string by_b = sign("b", file, legacy);
    EXPECT_EQ(check(key("a"), base64(by_b), file), kAnotherKey);
    EXPECT_EQ(check(key("b"), base64(by_b), file), kOk);

    // B's signature relabelled with A's key id: the id passes, the signature does not.
    const std::string a_id = unbase64(lines_of(read_file(dir_ / "a.pub"))[1]).substr(2, 8);
    const std::string relabelled = edited(by_b, [&](auto& l) {
      std::string raw = unbase64(l[1]);
      raw.replace(2, 8, a_id);
      l[1] = base64(raw);
    });
    EXPECT_EQ(check(key("a"), base64(relabelled), file), kSignatureFails);
  }
}

}  // namespace
}  // namespace orvane::features::update
