// The verifier's PHC parser and checker, as a damaged or hostile vault file
// would feed them. The input is taken as a stored verifier: it parses or
// fails, and a parsed one is checked against a password without crashing. Then a verifier made from the input (as
// password and salt) with cheap costs parses and checks the right password, and only it.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto.hpp"
#include "fuzz_support.hpp"

using namespace arkvale;
using arkvale::fuzz::require;

namespace {

constexpr KdfParams kCheap{8, 1, 1};

// Costs the fuzzer can afford per input. The vault refuses costs above its own
// ceiling; below it, Argon2 would run for seconds and use gigabytes, which
// tells the fuzzer nothing new, so such verifiers are parsed but not checked.
bool affordable(const PhcString& phc) {
  for (const auto& [name, value] : phc.params) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size())
      continue;  // not a plain number: the checker's to refuse
    if ((name == "m" && n > 65536) || (name == "t" && n > 4) || (name == "p" && n > 8)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // (Its error texts reach the page through the dispatcher, whose target checks them.)
  auto phc = parse_phc(text);
  if (phc && affordable(*phc)) {
    (void)verify_phc(*phc, "fuzz-password");
    (void)verify_phc(*phc, text);
  }

  // Password and salt from the input (the salt at least the 8 bytes Argon2 asks for).
  const std::size_t cut = size / 2;
  const std::string_view password = text.substr(0, cut);
  std::string salt(text.substr(cut));
  salt.resize(std::max<std::size_t>(salt.size(), 8), 's');
  auto made = argon2id_phc_hash(password, {reinterpret_cast<const unsigned char*>(salt.data()), salt.size()}, kCheap);
  require(made.has_value(), "hashing with cheap costs failed");
  auto reparsed = parse_phc(*made);
  require(reparsed.has_value(), "the verifier this app writes does not parse");
  require(verify_phc(*reparsed, password), "the right password does not verify");
  require(!verify_phc(*reparsed, std::string(password) + "x"), "a wrong password verifies");
  return 0;
}
