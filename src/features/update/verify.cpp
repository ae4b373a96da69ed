/*
 * Decodes minisign key and signature files and checks a download against them with libcrypto. Both
 * readers undo the outer base64, split the result into lines, then decode the inner base64 lines
 * and cut them at fixed offsets. A Verifier takes the two parsed values, hashes bytes as they
 * arrive when the signature is over a digest, and gives its verdict in finish(). That verdict
 * needs three things in turn: the same key id, a valid signature over the file, and a valid global
 * signature over the trusted comment. Once reached, it is stored and returned again on later
 * calls.
 */
#include "features/update/verify.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane::features::update {

namespace {

constexpr std::string_view kKeyError = "The update public key is not valid: ";
constexpr std::string_view kSignatureError = "The update\u2019s signature is malformed: ";
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with its padding, nothing else: no space, no line breaks, no bits set past
// the data, so one text has one reading.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (text.ends_with("==")) padding = 2;
  else if (text.ends_with('=')) padding = 1;
  // At most two "=" are removed here. Any other one stays among the digits and is refused, because
  // base64_digit doesn't know it.
  const std::string_view digits = text.substr(0, text.size() - padding);
  std::vector<unsigned char> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : digits) {
    const int digit = base64_digit(c);
    if (digit < 0) return std::nullopt;
    // Digits already used are shifted out at the top of the unsigned buffer, which is harmless:
    // just the lowest `bits` bits are still waiting to be written.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xff));
    }
  }
  // Padding leaves 2 or 4 unused bits, which must be zero. "QQ==" gives the byte 0x41 with 0000
  // left over, while "QR==" leaves 0001 and is refused, though it would give the same byte.
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// Strips the ends alone; space inside the text remains and makes decode_base64 refuse it.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The file's lines without their ends; a final line end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view file) {
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const auto end = file.find('\n');
    std::string_view line = file.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + 1);
  }
  return lines;
}

// Trimming applies to the outer text only. The base64 lines inside the file go straight to
// decode_base64 and may have no space around them.
std::optional<std::vector<unsigned char>> decode_file(std::string_view base64_of_file) {
  return decode_base64(trim(base64_of_file));
}

// Returns true only for a signature that verifies. `broken` is set when libcrypto couldn't set up
// the check, which lets the caller tell that apart from a mismatch; it is never reset here, so the
// caller must start it at false.
bool ed25519_verify(const std::array<unsigned char, 32>& key,
                    std::span<const unsigned char, 64> signature,
                    std::span<const unsigned char> message, bool& broken) {
  // An empty span may hold a null pointer, so an empty message is given this address with length
  // 0.
  static constexpr unsigned char kNothing = 0;
  EVP_PKEY* pkey = ::EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  EVP_MD_CTX* context = ::EVP_MD_CTX_new();
  bool verified = false;
  if (pkey == nullptr || context == nullptr ||
      ::EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) != 1) {
    broken = true;
  } else {
    // Only a return of 1 means verified; zero and negative results both count as a failed check.
    verified = ::EVP_DigestVerify(context, signature.data(), signature.size(),
                                  message.empty() ? &kNothing : message.data(),
                                  message.size()) == 1;
  }
  ::EVP_MD_CTX_free(context);
  ::EVP_PKEY_free(pkey);
  // A failed check leaves entries in the thread's error queue, where other libcrypto users
  // (the downloader's TLS) would find them.
  ::ERR_clear_error();
  return verified;
}

}  // namespace

std::expected<PublicKey, std::string> read_public_key(std::string_view base64_of_file) {
  const auto fail = [](std::string_view why) {
    return std::unexpected(std::string(kKeyError) + std::string(why));
  };
  const auto file = decode_file(base64_of_file);
  if (!file) return fail("it is not base64 text.");
  // `text` and `lines` are views into the decoded bytes, so `file` has to stay alive until the
  // fields are copied out.
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  const auto lines = split_lines(text);
  if (lines.size() != 2)
    return fail("its file must have two lines, an untrusted comment and the key.");
  if (!lines[0].starts_with(kUntrusted))
    return fail("its first line is not an untrusted comment.");
  const auto raw = decode_base64(lines[1]);
  // The exact length, 42 bytes, is what makes the fixed offsets below valid: algorithm at 0, key
  // id at 2, key at 10.
  if (!raw || raw->size() != 2 + 8 + 32) return fail("its key line is not a minisign key.");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return fail("it is not an Ed25519 key.");
  PublicKey key{};
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<Signature, std::string> read_signature(std::string_view base64_of_file) {
  const auto fail = [](std::string_view why) {
    return std::unexpected(std::string(kSignatureError) + std::string(why));
  };
  const auto file = decode_file(base64_of_file);
  if (!file) return fail("it is not base64 text.");
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  const auto lines = split_lines(text);
  if (lines.size() != 4)
    return fail(
        "its file must have four lines: an untrusted comment, the signature, a trusted comment "
        "and the global signature.");
  if (!lines[0].starts_with(kUntrusted))
    return fail("its first line is not an untrusted comment.");
  const auto raw = decode_base64(lines[1]);
  // 74 bytes, laid out like the key line but with a 64-byte signature from offset 10.
  if (!raw || raw->size() != 2 + 8 + 64) return fail("its signature line is not a signature.");
  Signature signature{};
  // The case of the second letter decides what the signature covers, and with it whether Verifier
  // hashes or needs the whole file.
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd') signature.prehashed = false;
  else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') signature.prehashed = true;
  else return fail("it uses an algorithm other than Ed25519.");
  std::copy_n(raw->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, signature.signature.begin());
  if (!lines[2].starts_with(kTrusted)) return fail("its third line is not a trusted comment.");
  // The prefix is left out because the global signature covers the comment's text without it.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return fail("its last line is not a global signature.");
  std::copy_n(global->begin(), 64, signature.global_signature.begin());
  return signature;
}

// Defined here because the header only declares the context type and doesn't include OpenSSL.
void Verifier::HashFree::operator()(evp_md_ctx_st* context) const { ::EVP_MD_CTX_free(context); }

// Keeps its own copies of key and signature. For "Ed" no hash context is made. A failed setup
// can't be returned from a constructor, so it is remembered and reported by finish() as
// kCannotCheck.
Verifier::Verifier(const PublicKey& key, const Signature& signature)
    : key_(key), signature_(signature) {
  if (!signature_.prehashed) return;
  hash_.reset(::EVP_MD_CTX_new());
  if (!hash_ || ::EVP_DigestInit_ex(hash_.get(), ::EVP_blake2b512(), nullptr) != 1) {
    hash_failed_ = true;
    ::ERR_clear_error();
  }
}

Verifier::~Verifier() = default;
// Moving hands the hash context to the new object, so the old one must not be fed or finished
// afterwards.
Verifier::Verifier(Verifier&&) noexcept = default;
Verifier& Verifier::operator=(Verifier&&) noexcept = default;

void Verifier::update(std::span<const unsigned char> bytes) {
  // After one failure no more bytes are hashed, since a digest with a gap would look like a bad
  // signature rather than a check that couldn't be made. The test of result_ matters too: a
  // finalized context takes no more data.
  if (!signature_.prehashed || hash_failed_ || result_ || bytes.empty()) return;
  if (::EVP_DigestUpdate(hash_.get(), bytes.data(), bytes.size()) != 1) {
    hash_failed_ = true;
    ::ERR_clear_error();
  }
}

std::expected<void, std::string> Verifier::finish(std::span<const unsigned char> whole) {
  // Repeating the work isn't possible for "ED", because the digest can be finalized just once.
  if (result_) return *result_;
  const auto settle = [this](std::expected<void, std::string> result) {
    result_ = result;
    return result;
  };
  // Compared first so that a different key gets its own message instead of a plain failed
  // signature. The id is only a label, and a match proves nothing without the checks below.
  if (signature_.key_id != key_.key_id) return settle(std::unexpected(std::string(kAnotherKey)));

  std::array<unsigned char, 64> digest{};
  std::span<const unsigned char> message = whole;
  if (signature_.prehashed) {
    unsigned int length = 0;
    // hash_failed_ is tested first, as the context may be null when its setup failed.
    if (hash_failed_ || ::EVP_DigestFinal_ex(hash_.get(), digest.data(), &length) != 1 ||
        length != digest.size()) {
      ::ERR_clear_error();
      return settle(std::unexpected(std::string(kCannotCheck)));
    }
    // From here the signed message is the 64-byte digest, and `whole` is ignored. For "Ed" it
    // remains `whole`, so a caller that passes nothing has an empty file checked.
    message = digest;
  }
  bool broken = false;
  if (!ed25519_verify(key_.key, signature_.signature, message, broken))
    return settle(std::unexpected(std::string(broken ? kCannotCheck : kSignatureFails)));

  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this signature: one taken from another signature file fails.
  std::vector<unsigned char> signed_comment(signature_.signature.begin(),
                                            signature_.signature.end());
  signed_comment.insert(signed_comment.end(), signature_.trusted_comment.begin(),
                        signature_.trusted_comment.end());
  // `broken` is still false here, because setting it in the first check would also have made that
  // check fail and return.
  if (!ed25519_verify(key_.key, signature_.global_signature, signed_comment, broken))
    return settle(std::unexpected(std::string(broken ? kCannotCheck : kTrustedCommentFails)));
  return settle({});
}

}  // namespace orvane::features::update
