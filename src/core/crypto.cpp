#include "crypto.hpp"

#include <argon2.h>
#include <gcrypt.h>
#include <string.h>  // explicit_bzero
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <type_traits>

namespace arkvale {

// ---- secret buffers ---------------------------------------------------------

SecretBytes::SecretBytes(std::size_t size) : data_(size ? new unsigned char[size]() : nullptr), size_(size) {}

SecretBytes::SecretBytes(const unsigned char* data, std::size_t size) : SecretBytes(size) {
  // The guard keeps memcpy away from the null pointer that an empty buffer holds.
  if (size) std::memcpy(data_.get(), data, size);
}

SecretBytes SecretBytes::from_text(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

SecretBytes::~SecretBytes() { wipe(); }

// The size is exchanged for 0 so that the moved-from object has a null pointer and no length, a
// state in which its destructor has nothing to wipe.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // The old secret has to be wiped before the pointer is replaced: the unique_ptr assignment
    // below would free that memory with its contents still in it.
    wipe();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

// explicit_bzero, unlike memset, is never left out as a store nobody reads.
void wipe_bytes(void* data, std::size_t size) noexcept {
  if (data && size) explicit_bzero(data, size);
}

void SecretBytes::wipe() noexcept {
  wipe_bytes(data_.get(), size_);
  data_.reset();
  size_ = 0;
}

void wipe_string(std::string& text) noexcept {
  wipe_bytes(text.data(), text.size());
  text.clear();
}

// ---- random source ----------------------------------------------------------

Result<void> random_fill(std::span<unsigned char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may deliver fewer bytes than asked for, so each round requests the remainder after
    // the `done` bytes already written. With flags 0 it blocks until the kernel's pool has been
    // initialised.
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      // A signal that arrived before any byte was delivered is no failure; the same request is
      // repeated.
      if (errno == EINTR) continue;
      return AppError::crypto("随机数生成失败: " + std::string(std::strerror(errno)));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<SecretBytes> random_secret(std::size_t size) {
  SecretBytes out(size);
  // On failure the partly filled buffer is dropped here and wiped by its destructor.
  if (auto r = random_fill({out.data(), out.size()}); !r) return std::move(r).error();
  return out;
}

// ---- Base64 -----------------------------------------------------------------

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its 6-bit value, or to -1 outside the alphabet: 'A' gives 0, '/' gives 63, '='
// gives -1. With 256 entries an unsigned byte can index it without a range check, and the negative
// marker lets decode_symbols collect errors through the sign bit.
constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = make_decode_table();

std::string describe_symbol(unsigned char c, std::size_t offset) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string s = "invalid symbol 0x";
  s += hex[c >> 4];
  s += hex[c & 15];
  // Only visible ASCII is also shown as a character, so control bytes, spaces and parts of UTF-8
  // sequences appear in hexadecimal alone. A stray '=' at offset 5 reads "invalid symbol 0x3d
  // ('=') at offset 5".
  if (c >= 0x21 && c < 0x7f) {
    s += " ('";
    s += static_cast<char>(c);
    s += "')";
  }
  return s + " at offset " + std::to_string(offset);
}

// Makes an error whose detail is the bare description, which seal and open_into later read with
// detail() to build their prefixed messages.
AppError described(std::string description) { return AppError::crypto(std::move(description)); }

// The number of bytes that the unpadded symbols carry, or an error for a
// length that no encoder writes.
Result<std::size_t> decoded_size(std::string_view symbols) {
  // One symbol left over after the groups of four carries 6 bits, too few for a byte.
  if (symbols.size() % 4 == 1) return described("invalid length " + std::to_string(symbols.size()));
  const std::size_t rest = symbols.size() % 4;
  // Six symbols give 1 * 3 + 1 = 4 bytes and seven give 1 * 3 + 2 = 5.
  return symbols.size() / 4 * 3 + (rest ? rest - 1 : 0);
}

// Decodes the symbols of text (no padding) into the decoded_size() bytes at o,
// requiring the unused low bits of the last symbol to be zero. Shared by the
// padded and the PHC (unpadded) forms. On failure o holds partial output.
Status decode_symbols(std::string_view text, unsigned char* o) {
  const std::size_t full = text.size() / 4, rest = text.size() % 4;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::int32_t bad = 0;  // negative once any symbol is outside the alphabet
  for (std::size_t q = 0; q < full; ++q, in += 4, o += 3) {
    const std::int32_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
    // Since -1 has its sign bit set, a single bad symbol keeps `bad` negative through the later
    // ORs, and the loop needs no branch per symbol. The masks below only keep the shifts in range
    // for such a symbol; its output is rejected after the loops.
    bad |= a | b | c | d;
    const std::uint32_t v = (static_cast<std::uint32_t>(a & 63) << 18) | (static_cast<std::uint32_t>(b & 63) << 12) |
                            (static_cast<std::uint32_t>(c & 63) << 6) | static_cast<std::uint32_t>(d & 63);
    // The casts keep the low 8 bits of each shift. "TWFu" has the values 19, 22, 5 and 46, which
    // combine to 0x4D616E, the bytes of "Man".
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
  }
  std::uint32_t tail = 0;
  for (std::size_t k = 0; k < rest; ++k) {
    const std::int32_t v = kDecode[in[k]];
    bad |= v;
    tail = (tail << 6) | static_cast<std::uint32_t>(v & 63);
  }
  if (bad < 0) {
    // The loops above recorded only that something was wrong, so a second pass finds the first
    // offending symbol and its offset for the message.
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (kDecode[static_cast<unsigned char>(text[i])] < 0) {
        return described(describe_symbol(static_cast<unsigned char>(text[i]), i));
      }
    }
  }
  // 2 symbols carry 12 bits for 1 byte, 3 symbols 18 bits for 2 bytes: the rest must be zero.
  const std::uint32_t unused = rest == 2 ? 4 : rest == 3 ? 2 : 0;
  // Without this check several texts would decode to the same bytes. "QQ" gives tail 16 * 64 + 16
  // = 1040, whose low 4 bits are zero, and decodes to 1040 >> 4 = 65, 'A'; "QR" leaves 1 in those
  // bits and is refused. With no leftover symbols the mask is 0, so text.back() is not reached for
  // an empty text.
  if (tail & ((1u << unused) - 1)) {
    return described("invalid last symbol '" + std::string(1, text.back()) + "' at offset " +
                     std::to_string(text.size() - 1) + ": unused bits are not zero");
  }
  if (rest == 2) {
    o[0] = static_cast<unsigned char>(tail >> 4);
  } else if (rest == 3) {
    o[0] = static_cast<unsigned char>(tail >> 10);
    o[1] = static_cast<unsigned char>(tail >> 2);
  }
  return {};
}

// The symbols of a padded text: its length a multiple of four, padding only at the end.
Result<std::string_view> padded_symbols(std::string_view text) {
  if (text.size() % 4 != 0) {
    return described("invalid length " + std::to_string(text.size()) + ": not a multiple of 4");
  }
  // At most two '=' are taken off the end; one that remains is misplaced and is reported by its
  // offset. "A===" leaves "A=" and fails at offset 1. As the total length is a multiple of four,
  // the remaining symbols cannot hit decoded_size's error for a single leftover symbol.
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  const std::string_view symbols = text.substr(0, text.size() - pad);
  if (const auto eq = symbols.find('='); eq != std::string_view::npos) {
    return described("invalid padding at offset " + std::to_string(eq));
  }
  return symbols;
}

}  // namespace

std::string base64_encode(std::span<const unsigned char> in) {
  std::string out;
  // Rounds up to whole groups: 4 input bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    // No mask is needed here, since v holds 24 bits and the shift leaves 6.
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = in.size() - i; rest > 0) {
    // The absent bytes count as zero, which gives the zero low bits that decode_symbols demands.
    // The single byte 65 becomes 65 << 16, whose first two groups are both 16, so the result is
    // "QQ==".
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Decodes into a vector of the caller, so that FieldCipher can reuse one allocation from field to
// field. On failure out is empty, never partly decoded.
Status base64_decode_into(std::string_view text, std::vector<unsigned char>& out) {
  out.clear();
  ARKVALE_TRY_ASSIGN(symbols, padded_symbols(text));
  ARKVALE_TRY_ASSIGN(size, decoded_size(symbols));
  out.resize(size);
  if (auto r = decode_symbols(symbols, out.data()); !r) {
    out.clear();
    return r;
  }
  return {};
}

Result<std::vector<unsigned char>> base64_decode(std::string_view text) {
  std::vector<unsigned char> out;
  ARKVALE_TRY(base64_decode_into(text, out));
  return out;
}

Result<SecretBytes> base64_decode_secret(std::string_view text) {
  ARKVALE_TRY_ASSIGN(symbols, padded_symbols(text));
  // The exact size is known before decoding, so the secret is written straight into the wiping
  // buffer and passes through no ordinary vector.
  ARKVALE_TRY_ASSIGN(size, decoded_size(symbols));
  SecretBytes out(size);  // wiped when dropped, also after a failed decode
  ARKVALE_TRY(decode_symbols(symbols, out.data()));
  return out;
}

// ---- AES-256-GCM --------------------------------------------------------------

namespace {

// libgcrypt, which WebKit loads into the app's process anyway: OpenSSL's
// libcrypto, for this one cipher, took about 6 ms of every start to load and
// relocate and 0.4 MiB of the process's memory.
struct HandleClose {
  // Closing wipes the handle, key schedule included.
  void operator()(gcry_cipher_hd_t handle) const noexcept { gcry_cipher_close(handle); }
};
using CipherHandle = std::unique_ptr<std::remove_pointer_t<gcry_cipher_hd_t>, HandleClose>;

// The library's version check comes before any other call, once per process;
// in the app, WebKit may have made it first. No locked memory pool of the
// library's own: keys live in SecretBytes and handles are wiped when closed.
bool gcrypt_ready() {
  static const bool ready = [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) != 0) return true;
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    // Refused only once a pool is set up, and then the pool is someone else's.
    static_cast<void>(gcry_control(GCRYCTL_DISABLE_SECMEM, 0));
    return gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0) == 0;
  }();
  return ready;
}

std::string gcrypt_error(gcry_error_t error) { return gcry_strerror(error); }

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at the start of p[0, n) (no
// overlong forms, surrogates or values beyond U+10FFFF), or 0 when there is
// none; then `bad` is the length of its maximal ill-formed part: the lead byte
// and the bytes after it that could still have continued it.
std::size_t sequence_length(const unsigned char* p, std::size_t n, std::size_t& bad) noexcept {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  // A length of 0 stands for bytes that cannot start a sequence: continuation bytes, C0 and C1,
  // and F5 upwards. The loop below then does not run, and `bad` becomes 1.
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // The narrowed limits apply to the second byte only. E0 below A0 and F0 below 90 would be
    // overlong, ED above 9F would encode a surrogate, and F4 above 8F would pass U+10FFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  std::size_t k = 1;
  for (; k < len && k < n; ++k) {
    const unsigned char lo_k = k == 1 ? lo : 0x80, hi_k = k == 1 ? hi : 0xBF;
    if (p[k] < lo_k || p[k] > hi_k) break;
  }
  if (len != 0 && k == len) return len;
  // k counts the lead byte and the continuations accepted so far, so it is at least 1. E2 82 41
  // gives 2, because 41 breaks off the sequence; ED A0 80 gives 1, because A0 is already out of
  // range.
  bad = k;
  return 0;
}

// The offset of the first byte at or after i that is not ASCII, eight at a time.
std::size_t skip_ascii(const unsigned char* p, std::size_t i, std::size_t n) noexcept {
  for (std::uint64_t word = 0; i + 8 <= n; i += 8) {
    // memcpy permits reading from an unaligned address. The mask tests the top bit of all eight
    // bytes, so byte order does not matter; the byte loop below then finds the exact position.
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

Status utf8_check(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = skip_ascii(p, 0, n); i < n; i = skip_ascii(p, i, n)) {
    std::size_t bad = 0;
    const std::size_t len = sequence_length(p + i, n - i, bad);
    if (len == 0) return described("invalid UTF-8 sequence at byte offset " + std::to_string(i));
    i += len;
  }
  return {};
}

std::string utf8_replace_invalid(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::string out;
  // The extra room is only a guess: a replacement takes three bytes and may stand for a single bad
  // one, so the result can outgrow the input and the string may still reallocate.
  out.reserve(n + 8);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii_end = skip_ascii(p, i, n);
    out.append(s.data() + i, ascii_end - i);
    i = ascii_end;
    if (i == n) break;
    std::size_t bad = 0;
    if (const std::size_t len = sequence_length(p + i, n - i, bad); len != 0) {
      out.append(s.data() + i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD
      // `bad` is at least 1 here, so the loop makes progress. A truncated E2 82 before 'z' becomes
      // one replacement character, not two, and 'z' is kept.
      i += bad;
    }
  }
  return out;
}

struct FieldCipher::Impl {
  Mode mode = Mode::Open;
  CipherHandle handle;                // null until set up
  SecretBytes deferred_key;           // the key of a cipher that is set up on its first field
  std::vector<unsigned char> buffer;  // decoded or sealed bytes of the current field

  ~Impl() { wipe_bytes(buffer.data(), buffer.size()); }

  Status set_up(std::span<const unsigned char> key) {
    const char* prefix = mode == Mode::Seal ? "创建加密器失败: " : "创建解密器失败: ";
    if (key.size() != kKeySize) {
      return AppError::crypto(prefix + ("invalid key length " + std::to_string(key.size())));
    }
    if (!gcrypt_ready()) return AppError::crypto(prefix + std::string("libgcrypt is older than the program needs"));
    gcry_cipher_hd_t opened = nullptr;
    if (const gcry_error_t e = gcry_cipher_open(&opened, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0); e != 0) {
      return AppError::crypto(prefix + gcrypt_error(e));
    }
    handle.reset(opened);
    if (const gcry_error_t e = gcry_cipher_setkey(handle.get(), key.data(), key.size()); e != 0) {
      handle.reset();
      return AppError::crypto(prefix + gcrypt_error(e));
    }
    deferred_key.wipe();
    return {};
  }

  // nonce || ciphertext || tag -> plaintext. On failure out is left empty and
  // the error is the cipher's description.
  Status open_bytes(std::span<const unsigned char> sealed, std::string& out) {
    out.clear();
    if (sealed.size() < kNonceSize + kTagSize) {
      return described("sealed data of " + std::to_string(sealed.size()) + " bytes is shorter than nonce and tag");
    }
    const std::size_t ct_len = sealed.size() - kNonceSize - kTagSize;
    if (ct_len > static_cast<std::size_t>(INT_MAX)) return described("sealed data too long");
    // A new nonce starts the mode afresh, also after a field that failed.
    gcry_cipher_hd_t h = handle.get();
    gcry_error_t e = gcry_cipher_setiv(h, sealed.data(), kNonceSize);
    out.resize(ct_len);
    if (e == 0 && ct_len > 0) e = gcry_cipher_decrypt(h, out.data(), ct_len, sealed.data() + kNonceSize, ct_len);
    // checktag compares the tags in constant time.
    if (e == 0) e = gcry_cipher_checktag(h, sealed.data() + kNonceSize + ct_len, kTagSize);
    if (e != 0) {
      wipe_string(out);
      return described(gcry_err_code(e) == GPG_ERR_CHECKSUM ? "authentication tag mismatch" : gcrypt_error(e));
    }
    return {};
  }
};

FieldCipher::FieldCipher(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
FieldCipher::~FieldCipher() = default;
FieldCipher::FieldCipher(FieldCipher&&) noexcept = default;
FieldCipher& FieldCipher::operator=(FieldCipher&&) noexcept = default;

// A wrong key length is reported here, before any field is processed, whereas decrypt reports it
// only after looking at the sealed text.
Result<FieldCipher> FieldCipher::create(Mode mode, std::span<const unsigned char> key) {
  auto impl = std::make_unique<Impl>();
  impl->mode = mode;
  ARKVALE_TRY(impl->set_up(key));
  return FieldCipher(std::move(impl));
}

Result<std::string> FieldCipher::seal(std::string_view plaintext) {
  if (plaintext.size() > static_cast<std::size_t>(INT_MAX) - kNonceSize - kTagSize) {
    return AppError::crypto("加密失败: plaintext too long");
  }
  auto& buf = impl_->buffer;
  buf.assign(kNonceSize + plaintext.size() + kTagSize, 0);
  if (auto r = random_fill({buf.data(), kNonceSize}); !r) {
    return AppError::crypto("加密失败: " + r.error().detail());
  }
  gcry_cipher_hd_t h = impl_->handle.get();
  unsigned char* ciphertext = buf.data() + kNonceSize;
  gcry_error_t e = gcry_cipher_setiv(h, buf.data(), kNonceSize);
  if (e == 0 && !plaintext.empty()) {
    e = gcry_cipher_encrypt(h, ciphertext, plaintext.size(), plaintext.data(), plaintext.size());
  }
  if (e == 0) e = gcry_cipher_gettag(h, ciphertext + plaintext.size(), kTagSize);
  if (e != 0) {
    wipe_bytes(buf.data(), buf.size());
    return AppError::crypto("加密失败: " + gcrypt_error(e));
  }
  std::string sealed = base64_encode(buf);
  wipe_bytes(buf.data(), buf.size());
  return sealed;
}

// The one opening path, with its checks in the documented order: Base64,
// minimum length, cipher set-up (for decrypt's cipher, which is set up only
// here), tag, UTF-8.
Status FieldCipher::open_into(std::string_view sealed, std::string& out) {
  out.clear();
  auto& buf = impl_->buffer;
  if (auto r = base64_decode_into(sealed, buf); !r) return AppError::crypto("Base64 解码失败: " + r.error().detail());
  if (buf.size() < kNonceSize) return AppError::crypto("加密数据格式错误");
  if (!impl_->handle) ARKVALE_TRY(impl_->set_up(impl_->deferred_key.bytes()));
  if (auto r = impl_->open_bytes(buf, out); !r) return AppError::crypto("解密失败: " + r.error().detail());
  if (auto r = utf8_check(out); !r) {
    wipe_string(out);
    return AppError::crypto("UTF-8 解码失败: " + r.error().detail());
  }
  return {};
}

Result<std::string> encrypt(std::string_view plaintext, std::span<const unsigned char> key) {
  ARKVALE_TRY_ASSIGN(cipher, FieldCipher::create(FieldCipher::Mode::Seal, key));
  return cipher.seal(plaintext);
}

// Bypasses create() so that malformed Base64 or too short data is reported ahead of a bad key
// length. The key waits in deferred_key, and Impl's default mode is already Open.
Result<std::string> decrypt(std::string_view sealed, std::span<const unsigned char> key) {
  auto impl = std::make_unique<FieldCipher::Impl>();
  impl->deferred_key = SecretBytes(key.data(), key.size());
  FieldCipher cipher(std::move(impl));
  std::string plain;
  ARKVALE_TRY(cipher.open_into(sealed, plain));
  return plain;
}

// ---- Argon2 -------------------------------------------------------------------

namespace {

// Time that depends on the length only, not on how far a guess matches; the
// volatile sum keeps the compiler from ending the loop at the first difference.
bool equal_in_constant_time(std::span<const unsigned char> a, std::span<const unsigned char> b) noexcept {
  if (a.size() != b.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// The context only borrows its buffers, so password, salt and out must outlive the argon2_ctx
// call. The casts to 32 bits need lengths checked beforehand, by check_lengths or by the limits in
// verify_phc.
argon2_context make_context(std::string_view password, std::span<const unsigned char> salt, const KdfParams& p,
                            unsigned char* out, std::size_t out_len, std::uint32_t version) {
  argon2_context ctx{};
  ctx.out = out;
  ctx.outlen = static_cast<std::uint32_t>(out_len);
  // Read only: libargon2 writes to the password only with ARGON2_FLAG_CLEAR_PASSWORD.
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = p.passes;
  ctx.m_cost = p.memory_kib;
  ctx.lanes = p.lanes;
  // The number of lanes changes the hash, the number of threads does not; the lanes are simply
  // computed one after another.
  ctx.threads = 1;  // the caller decides about threads
  ctx.version = version;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  return ctx;
}

// libargon2 takes lengths as 32-bit values: longer inputs fail as the library would word it.
Status check_lengths(std::string_view password, std::span<const unsigned char> salt) {
  if (password.size() > ARGON2_MAX_PWD_LENGTH) return described(argon2_error_message(ARGON2_PWD_TOO_LONG));
  if (salt.size() > ARGON2_MAX_SALT_LENGTH) return described(argon2_error_message(ARGON2_SALT_TOO_LONG));
  return {};
}

}  // namespace

Result<SecretBytes> argon2id_derive(std::string_view password, std::span<const unsigned char> salt,
                                    const KdfParams& params) {
  ARKVALE_TRY(check_lengths(password, salt));
  // Argon2 writes directly into the wiping buffer, so a failed derivation leaves no partial key
  // behind.
  SecretBytes key(kKeySize);
  argon2_context ctx = make_context(password, salt, params, key.data(), key.size(), ARGON2_VERSION_13);
  if (const int rc = argon2_ctx(&ctx, Argon2_id); rc != ARGON2_OK) return described(argon2_error_message(rc));
  return key;
}

Result<std::string> argon2id_phc_hash(std::string_view password, std::span<const unsigned char> salt,
                                      const KdfParams& params) {
  ARKVALE_TRY(check_lengths(password, salt));
  // The computed length includes the terminating NUL that the library writes; the resize to strlen
  // below takes it off again.
  const std::size_t len = argon2_encodedlen(params.passes, params.memory_kib, params.lanes,
                                            static_cast<std::uint32_t>(salt.size()), kKeySize, Argon2_id);
  std::string encoded(len, '\0');
  const int rc = argon2id_hash_encoded(params.passes, params.memory_kib, params.lanes, password.data(), password.size(),
                                       salt.data(), salt.size(), kKeySize, encoded.data(), len);
  if (rc != ARGON2_OK) return described(argon2_error_message(rc));
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

namespace {

// Wider than the Base64 alphabet, as '.' and '-' are allowed. A salt can therefore pass parse_phc
// and still be refused by verify_phc, which has to decode it.
bool phc_symbol(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '+' ||
         c == '.' || c == '-';
}
bool phc_name(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}
bool phc_value(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!phc_symbol(c)) return false;
  }
  return true;
}
bool parse_u32(std::string_view s, std::uint32_t& out) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum. "0" is accepted but
  // "07" is not, so a number has one spelling.
  if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0')) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Ten digits can still be too large: 4294967296 is refused here. `out` is written only on
  // success.
  if (v > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}
// An empty text decodes successfully to no bytes, so callers that need content check for that
// themselves. On failure out may hold partial data.
bool unpadded_base64(std::string_view s, std::vector<unsigned char>& out) {
  const auto size = decoded_size(s);
  if (!size) return false;
  out.resize(*size);
  return decode_symbols(s, out.data()).has_value();
}

}  // namespace

Result<PhcString> parse_phc(std::string_view text) {
  PhcString out;
  if (text.empty() || text[0] != '$') return described("a PHC string starts with '$'");
  std::vector<std::string_view> fields;
  // Splits at '$' and keeps empty fields. At least one field results, so fields[0] exists even for
  // a lone "$", which then fails as an empty name. "$argon2id$v=19$m=65536,t=3,p=4$salt$hash"
  // yields five fields.
  for (std::size_t pos = 1;;) {
    const std::size_t next = text.find('$', pos);
    fields.push_back(text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  std::size_t i = 0;
  if (!phc_name(fields[i])) return described("invalid algorithm identifier");
  out.algorithm = fields[i++];
  if (i < fields.size() && fields[i].starts_with("v=")) {
    const auto v = fields[i].substr(2);
    std::uint32_t ignored = 0;
    // Only the form of the number is checked here; which versions are acceptable is decided in
    // verify_phc.
    if (!parse_u32(v, ignored)) return described("invalid version field");
    out.version = v;
    ++i;
  }
  // The fields are told apart by form. '=' is not a valid salt symbol, so a field containing it
  // can only be the parameter list.
  if (i < fields.size() && fields[i].find('=') != std::string_view::npos) {
    std::string_view rest = fields[i++];
    while (true) {
      const std::size_t comma = rest.find(',');
      // Without a comma, substr(0, npos) takes all that is left. A trailing comma, as in "m=1,",
      // leaves an empty item on the next round, which is refused for lack of '='.
      const std::string_view item = rest.substr(0, comma);
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos || !phc_name(item.substr(0, eq)) || !phc_value(item.substr(eq + 1))) {
        return described("invalid parameter '" + std::string(item) + "'");
      }
      out.params.emplace_back(item.substr(0, eq), item.substr(eq + 1));
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
  }
  if (i < fields.size()) {
    if (!phc_value(fields[i])) return described("invalid salt field");
    out.salt = fields[i++];
  }
  if (i < fields.size()) {
    std::vector<unsigned char> ignored;
    // Decoded only to prove that it is well formed; verify_phc decodes it again for the
    // comparison.
    if (fields[i].empty() || !unpadded_base64(fields[i], ignored)) {
      return described("invalid hash field: not unpadded Base64");
    }
    out.hash = fields[i++];
  }
  if (i < fields.size()) return described("too many fields");
  return out;
}

bool verify_phc(const PhcString& phc, std::string_view password) {
  argon2_type type;
  if (phc.algorithm == "argon2id") {
    type = Argon2_id;
  } else if (phc.algorithm == "argon2i") {
    type = Argon2_i;
  } else if (phc.algorithm == "argon2d") {
    type = Argon2_d;
  } else {
    return false;
  }
  std::uint32_t version = ARGON2_VERSION_10;
  if (!phc.version.empty() &&
      (!parse_u32(phc.version, version) || (version != ARGON2_VERSION_10 && version != ARGON2_VERSION_13))) {
    return false;
  }
  KdfParams params;
  bool seen_m = false, seen_t = false, seen_p = false;
  for (const auto& [name, value] : phc.params) {
    std::uint32_t v = 0;
    if (!parse_u32(value, v)) return false;
    bool* seen = name == "m" ? &seen_m : name == "t" ? &seen_t : name == "p" ? &seen_p : nullptr;
    if (!seen || *seen) return false;
    *seen = true;
    (name == "m" ? params.memory_kib : name == "t" ? params.passes : params.lanes) = v;
  }
  if (!seen_m || !seen_t || !seen_p) return false;
  // A damaged verifier must not be able to ask for any amount of memory and
  // time: refuse costs far beyond any real one before anything is allocated.
  if (params.memory_kib > kMaxVerifierCosts.memory_kib || params.passes > kMaxVerifierCosts.passes ||
      params.lanes > kMaxVerifierCosts.lanes) {
    return false;
  }
  std::vector<unsigned char> salt, expected;
  if (!unpadded_base64(phc.salt, salt) || !unpadded_base64(phc.hash, expected)) return false;
  if (salt.size() < ARGON2_MIN_SALT_LENGTH || expected.size() < ARGON2_MIN_OUTLEN ||
      password.size() > ARGON2_MAX_PWD_LENGTH || salt.size() > ARGON2_MAX_SALT_LENGTH) {
    return false;
  }
  SecretBytes actual(expected.size());
  argon2_context ctx = make_context(password, salt, params, actual.data(), actual.size(), version);
  if (argon2_ctx(&ctx, type) != ARGON2_OK) return false;
  return equal_in_constant_time(actual.bytes(), expected);
}

}  // namespace arkvale
