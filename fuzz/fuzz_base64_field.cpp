// Strict Base64 and the opening of sealed fields. The input is taken as text
// to decode, as a sealed field to open under a fixed key, and as bytes to
// encode and to seal:
// - a decoder accepts exactly the encoder's own output (decode then encode
//   gives the input back), and its three forms agree;
// - any bytes encode and decode back;
// - the UTF-8 check agrees with an independent one;
// - opening never crashes, fails with one of the fixed texts, and opens only
//   what is well-formed; sealing then opening gives UTF-8 input back (and
//   refuses any other), and a sealed text with one character changed never opens.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto.hpp"
#include "fuzz_support.hpp"

using namespace arkvale;
using arkvale::fuzz::require;

namespace {

const std::vector<unsigned char> kKey(kKeySize, 0x42);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::span<const unsigned char> bytes(data, size);

  auto decoded = base64_decode(text);
  std::vector<unsigned char> into{1, 2, 3};
  const auto into_status = base64_decode_into(text, into);
  const auto secret = base64_decode_secret(text);
  require(decoded.has_value() == into_status.has_value() && decoded.has_value() == secret.has_value(),
          "the three Base64 decoders disagree");
  if (decoded) {
    require(base64_encode(*decoded) == text, "a decoded text is not the encoder's own output");
    require(into == *decoded, "base64_decode_into differs from base64_decode");
    require(std::vector<unsigned char>(secret->data(), secret->data() + secret->size()) == *decoded,
            "base64_decode_secret differs from base64_decode");
  } else {
    require(into.empty(), "a failed base64_decode_into left bytes behind");
  }
  const auto back = base64_decode(base64_encode(bytes));
  require(back && std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()), "encode/decode round trip");

  require(utf8_check(text).has_value() == fuzz::is_utf8(text), "utf8_check disagrees with RFC 3629");

  const auto opened = decrypt(text, kKey);
  if (opened) require(decoded && decoded->size() >= kNonceSize + kTagSize, "a malformed sealed text opened");

  auto sealer = FieldCipher::create(FieldCipher::Mode::Seal, kKey);
  auto opener = FieldCipher::create(FieldCipher::Mode::Open, kKey);
  require(sealer && opener, "cipher set-up failed");
  auto sealed = sealer->seal(text);
  require(sealed.has_value(), "sealing failed");
  std::string plain = "left over";
  // Fields are text: what opens is UTF-8, so only UTF-8 comes back.
  const bool utf8 = fuzz::is_utf8(text);
  require(opener->open_into(*sealed, plain).has_value() == utf8, "opening a sealed text disagrees with its UTF-8");
  require(plain == (utf8 ? text : std::string_view()), "seal/open round trip");
  require(decrypt(*sealed, kKey).has_value() == utf8, "decrypt differs from open_into");
  // One character changed anywhere (position and replacement from the input) never opens.
  std::string tampered = *sealed;
  const std::size_t at = size == 0 ? 0 : (data[0] * 131u + size) % tampered.size();
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  char replacement = alphabet[(size > 1 ? data[1] : 7) % 65];
  if (replacement == tampered[at]) replacement = replacement == 'A' ? 'B' : 'A';
  tampered[at] = replacement;
  require(!opener->open_into(tampered, plain).has_value() && plain.empty(), "a changed sealed text opened");
  return 0;
}
