// Field encryption (AES-256-GCM, sealed as Base64 text), strict Base64, the
// operating system's random source and Argon2id. Only standard types appear
// here; libgcrypt and libargon2 stay inside crypto.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arkvale/errors.hpp"

namespace arkvale {

// A heap buffer for secrets (keys, passwords): wiped with explicit_bzero when
// it is dropped or overwritten. Move-only; copies are explicit (clone).
class SecretBytes {
 public:
  SecretBytes() noexcept = default;
  explicit SecretBytes(std::size_t size);
  SecretBytes(const unsigned char* data, std::size_t size);
  static SecretBytes from_text(std::string_view text);
  ~SecretBytes();
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  [[nodiscard]] SecretBytes clone() const { return {data(), size()}; }
  [[nodiscard]] unsigned char* data() noexcept { return data_.get(); }
  [[nodiscard]] const unsigned char* data() const noexcept { return data_.get(); }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] std::span<const unsigned char> bytes() const noexcept { return {data(), size()}; }
  [[nodiscard]] std::string_view view() const noexcept { return {reinterpret_cast<const char*>(data()), size()}; }
  void wipe() noexcept;  // cleanse and release

 private:
  std::unique_ptr<unsigned char[]> data_;
  std::size_t size_ = 0;
};

// Overwrites memory that held a secret.
void wipe_bytes(void* data, std::size_t size) noexcept;
// Overwrites a string's bytes in place (for secrets that had to pass through a std::string).
void wipe_string(std::string& text) noexcept;

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

// Fills out from the operating system's secure random source (getrandom).
// The error carries a description of the failure.
[[nodiscard]] Result<void> random_fill(std::span<unsigned char> out);
[[nodiscard]] Result<SecretBytes> random_secret(std::size_t size);

// The decoders, the UTF-8 check, the Argon2 functions and the PHC parser fail
// with a Crypto error whose text is only the description of the failure;
// callers put their own fixed text in front of it.

// RFC 4648 section 4, padded.
[[nodiscard]] std::string base64_encode(std::span<const unsigned char> bytes);
// Strict decoding: standard alphabet, length a multiple of four, padding only as
// the encoder writes it, zero unused trailing bits, no whitespace.
[[nodiscard]] Result<std::vector<unsigned char>> base64_decode(std::string_view text);
// The same into out, reusing its storage (on failure out is left empty).
[[nodiscard]] Status base64_decode_into(std::string_view text, std::vector<unsigned char>& out);
// The same for a secret: no decoded byte is left behind outside the result.
[[nodiscard]] Result<SecretBytes> base64_decode_secret(std::string_view text);

// Checks that text is well-formed UTF-8 (no overlong forms, surrogates or
// values beyond U+10FFFF); the error describes the first bad byte.
[[nodiscard]] Status utf8_check(std::string_view text);
// The text with each maximal ill-formed sequence replaced by U+FFFD (as
// browsers decode); well-formed text comes back unchanged.
[[nodiscard]] std::string utf8_replace_invalid(std::string_view text);

// Seals plaintext under a 32-byte key: Base64(nonce || ciphertext || tag).
[[nodiscard]] Result<std::string> encrypt(std::string_view plaintext, std::span<const unsigned char> key);
// Opens a sealed text; every failure is a Crypto error with the fixed texts.
[[nodiscard]] Result<std::string> decrypt(std::string_view sealed, std::span<const unsigned char> key);

// The cipher set up once with one key, for sealing or opening many fields in a
// row; each field only sets a fresh nonce. encrypt and decrypt are the one-shot
// forms of seal and open_into. One object per thread.
class FieldCipher {
 public:
  enum class Mode { Seal, Open };
  [[nodiscard]] static Result<FieldCipher> create(Mode mode, std::span<const unsigned char> key);
  ~FieldCipher();
  FieldCipher(FieldCipher&&) noexcept;
  FieldCipher& operator=(FieldCipher&&) noexcept;

  [[nodiscard]] Result<std::string> seal(std::string_view plaintext);
  // Opens sealed into out (whose storage is reused); on failure out is left empty.
  [[nodiscard]] Status open_into(std::string_view sealed, std::string& out);

 private:
  friend Result<std::string> decrypt(std::string_view, std::span<const unsigned char>);
  struct Impl;
  explicit FieldCipher(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

// Argon2id costs. The vault's are fixed constants of its format; tests pass cheap ones.
struct KdfParams {
  std::uint32_t memory_kib = 19456;
  std::uint32_t passes = 2;
  std::uint32_t lanes = 1;
  friend bool operator==(const KdfParams&, const KdfParams&) = default;
};
inline constexpr KdfParams kVaultKdf{};
// The most a stored verifier may ask for: 4 GiB, 64 passes, 64 lanes.
inline constexpr KdfParams kMaxVerifierCosts{4u * 1024 * 1024, 64, 64};

// Argon2id raw output of kKeySize bytes. Error: the library's description.
[[nodiscard]] Result<SecretBytes> argon2id_derive(std::string_view password, std::span<const unsigned char> salt,
                                                  const KdfParams& params);
// Argon2id hash of password as a PHC string (version 19, 32-byte hash).
[[nodiscard]] Result<std::string> argon2id_phc_hash(std::string_view password, std::span<const unsigned char> salt,
                                                    const KdfParams& params);

// A PHC string split into its fields, checked only for the PHC grammar:
// $id[$v=version][$name=value(,name=value)*][$salt[$hash]].
struct PhcString {
  std::string algorithm;
  std::string version;  // empty when absent
  std::vector<std::pair<std::string, std::string>> params;
  std::string salt;  // unpadded Base64 text, may be empty
  std::string hash;  // unpadded Base64 text, may be empty
};
[[nodiscard]] Result<PhcString> parse_phc(std::string_view text);
// Checks password against a parsed PHC string with the algorithm, version,
// parameters and salt that it names. False for a wrong password and for a
// string that cannot be checked (unknown algorithm, bad parameters, costs
// beyond kMaxVerifierCosts).
[[nodiscard]] bool verify_phc(const PhcString& phc, std::string_view password);

}  // namespace arkvale
