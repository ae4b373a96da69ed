#pragma once
// minisign signatures over downloads, checked with libcrypto.
//
// A public key file is two lines: "untrusted comment: …", then the base64 of "Ed", the key id
// (8 bytes) and the Ed25519 key (32 bytes). A signature file is four: "untrusted comment: …";
// the base64 of "Ed" (signature over the file itself) or "ED" (over the file's BLAKE2b-512
// digest), the key id and the signature (64 bytes); "trusted comment: …"; the base64 of the
// global signature (64 bytes) over the signature followed by the trusted comment's text.
// Both travel as the base64 of the whole file. Lines end in "\n" or "\r\n"; the last line
// may lack its end.

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace orvane::features::update {

inline constexpr std::string_view kAnotherKey =
    "The update\u2019s signature was made with another key.";
inline constexpr std::string_view kSignatureFails = "The update\u2019s signature does not verify.";
inline constexpr std::string_view kTrustedCommentFails =
    "The update\u2019s trusted comment does not verify.";
inline constexpr std::string_view kCannotCheck =
    "The update\u2019s signature could not be checked.";

struct PublicKey {
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, 32> key;
};

// The key from the base64 of its file (152 characters for a usual key comment). Space and
// line ends around the text are ignored, none inside it. Errors begin "The update public key
// is not valid: ".
[[nodiscard]] std::expected<PublicKey, std::string> read_public_key(
    std::string_view base64_of_file);

struct Signature {
  bool prehashed;  // "ED": the signature covers the file's BLAKE2b-512 digest
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, 64> signature;
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature;
};

// The signature from the base64 of its file, as in the manifest; an algorithm other than
// "Ed" or "ED" is refused. Errors begin "The update\u2019s signature is malformed: ".
[[nodiscard]] std::expected<Signature, std::string> read_signature(
    std::string_view base64_of_file);

// Checks one download as its bytes arrive. For "ED" the digest is fed by update() and the
// memory held stays the same whatever the size; "Ed" signs the file itself, so finish() takes
// it whole.
class Verifier {
 public:
  Verifier(const PublicKey& key, const Signature& signature);
  ~Verifier();
  Verifier(Verifier&&) noexcept;
  Verifier& operator=(Verifier&&) noexcept;

  [[nodiscard]] bool needs_whole_message() const { return !signature_.prehashed; }

  // The next bytes of the download; ignored for "Ed" and after finish().
  void update(std::span<const unsigned char> bytes);

  // The key id, the signature over the file (`whole` for "Ed", the bytes given to update()
  // for "ED"), then the global signature over the trusted comment. The errors: kAnotherKey,
  // kSignatureFails, kTrustedCommentFails, kCannotCheck (libcrypto refused to work). Called
  // again, it answers the same.
  [[nodiscard]] std::expected<void, std::string> finish(std::span<const unsigned char> whole = {});

 private:
  struct HashFree {
    void operator()(evp_md_ctx_st* context) const;
  };

  PublicKey key_;
  Signature signature_;
  std::unique_ptr<evp_md_ctx_st, HashFree> hash_;  // "ED" only
  bool hash_failed_ = false;
  std::optional<std::expected<void, std::string>> result_;
};

}  // namespace orvane::features::update
