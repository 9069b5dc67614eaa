#include <gtest/gtest.h>

#include <array>
#include <set>

#include "crypto.hpp"

namespace arkvale {
namespace {

std::array<unsigned char, 32> key_of(unsigned char fill) {
  std::array<unsigned char, 32> k{};
  k.fill(fill);
  return k;
}

std::string b64(std::string_view bytes) {
  return base64_encode({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

TEST(Base64, EncodesRfc4648VectorsAndDecodesThemBack) {
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"},
                                                         {std::string("\xff\xfe\x00\x3e\x3f", 5), "//4APj8="}};
  for (const auto& [plain, text] : vectors) {
    EXPECT_EQ(b64(plain), text);
    auto out = base64_decode(text);
    ASSERT_TRUE(out) << text << ": " << out.error().detail();
    EXPECT_EQ(std::string(out->begin(), out->end()), plain);
  }
}

TEST(Base64, RoundTripsEveryLengthAndByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t n = 0; n <= all.size(); n += 1 + n / 8) {
    const std::string bytes = all.substr(all.size() - n);
    auto out = base64_decode(b64(bytes));
    ASSERT_TRUE(out) << n << ": " << out.error().detail();
    EXPECT_EQ(std::string(out->begin(), out->end()), bytes) << n;
  }
}

TEST(Base64, RejectsEverythingButTheCanonicalPaddedForm) {
  const char* bad[] = {
      "Zg",        // padding missing
      "Zg=",       // padding short
      "Zm8",       // padding missing
      "Zg===",     // too much padding
      "Z===",      // a lone symbol
      "Zh==",      // unused bits not zero
      "Zm9=",      // unused bits not zero
      "Zm=v",      // padding inside
      "=Zm9",      // padding first
      "Zm9v\n",    // line break
      "Zm 9v",     // blank
      " Zm9v",     // leading blank
      "Zm9v-_==",  // URL-safe alphabet
      "Zm9*",      // not in the alphabet
      "Zm*=",      // ... in the last, padded group
      "Z*==",     "QUJDREVGR0hJ.0tMTU5P", "Zm9v\xc3\xa9",
  };
  for (const char* text : bad) {
    auto out = base64_decode(text);
    ASSERT_FALSE(out) << '"' << text << '"';
    EXPECT_FALSE(out.error().detail().empty()) << text;
  }
}

// Each maximal ill-formed subsequence becomes one U+FFFD (Unicode's
// recommended practice, as browsers and Python decode).
TEST(Utf8, RepairReplacesEachBadSequenceAndKeepsTheRest) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain 中文 🔐", "plain 中文 🔐"},
      {"a\xff"
       "b",
       "a" + r + "b"},
      {"\xe4\xb8", r},                     // cut off at the end
      {"\xe4\xb8\xe4\xb8\xad", r + "中"},  // cut off before a whole one
      {"\xed\xa0\x80", r + r + r},         // a surrogate
      {"\xf0\x9f\x94x", r + "x"},
      {"\xc0\xaf", r + r},                  // overlong
      {"\xe0\x80\xaf", r + r + r},          // overlong
      {"\xf4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {std::string("nul \0 kept", 10), std::string("nul \0 kept", 10)},
  };
  for (const auto& [text, repaired] : cases) {
    EXPECT_EQ(utf8_replace_invalid(text), repaired) << text;
    EXPECT_TRUE(utf8_check(utf8_replace_invalid(text))) << text;
  }
}

TEST(FieldEncryption, SealedTextHasTheDocumentedLengthAndRoundTrips) {
  const auto key = key_of(7);
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 40},
      {"ab", 40},
      {"abc", 44},
      {"abcde", 44},
      {std::string(44, 'k'), 96},
      {"中文密码🔐 emoji", 4 * ((std::string("中文密码🔐 emoji").size() + 28 + 2) / 3)}};
  for (const auto& [plain, length] : cases) {
    auto sealed = encrypt(plain, key);
    ASSERT_TRUE(sealed) << sealed.error().message();
    EXPECT_EQ(sealed->size(), length) << plain;
    auto opened = decrypt(*sealed, key);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(*opened, plain);  // byte for byte
  }
}

// Published AES-256-GCM vectors (McGrew and Viega, "The Galois/Counter Mode of
// Operation", test cases 13 to 15: 96-bit nonce, no additional data), sealed
// in the stored form. They pin the cipher to the standard whichever library
// computes it; a round trip alone would not.
TEST(FieldEncryption, OpensPublishedGcmVectors) {
  const auto bytes = [](std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return out;
  };
  struct Vector {
    const char* name;
    std::string_view key, nonce, plain, cipher, tag;
  };
  const std::string_view zero_key = "0000000000000000000000000000000000000000000000000000000000000000";
  const std::string_view long_key = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
  const Vector vectors[] = {
      {"test case 13", zero_key, "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"test case 14", zero_key, "000000000000000000000000", "00000000000000000000000000000000",
       "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"test case 15", long_key, "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
       "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
       "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const auto& v : vectors) {
    const std::string key = bytes(v.key);
    const std::span<const unsigned char> key_bytes(reinterpret_cast<const unsigned char*>(key.data()), key.size());
    const std::string sealed = bytes(v.nonce) + bytes(v.cipher) + bytes(v.tag);
    auto opened = decrypt(b64(sealed), key_bytes);
    if (utf8_check(bytes(v.plain))) {
      ASSERT_TRUE(opened) << v.name << ": " << opened.error().message();
      EXPECT_EQ(*opened, bytes(v.plain)) << v.name;
    } else {
      // Binary plaintext: only a tag that verified gets as far as the text check.
      ASSERT_FALSE(opened) << v.name;
      EXPECT_TRUE(opened.error().message().starts_with("加密错误: UTF-8 解码失败: ")) << opened.error().message();
    }
    // One bit of the tag off: refused, with the cipher's own description.
    std::string bad_tag = sealed;
    bad_tag.back() = static_cast<char>(bad_tag.back() ^ 1);
    auto refused = decrypt(b64(bad_tag), key_bytes);
    ASSERT_FALSE(refused) << v.name;
    EXPECT_EQ(refused.error().message(), "加密错误: 解密失败: authentication tag mismatch") << v.name;
  }
}

TEST(FieldEncryption, EverySealDrawsAFreshNonce) {
  const auto key = key_of(1);
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto sealed = encrypt("same text", key);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*decrypt(*sealed, key), "same text");
    seen.insert(*sealed);
  }
  EXPECT_EQ(seen.size(), 20u);
}

// Each row: a sealed text (made from a good one) and the start of the error message.
TEST(FieldEncryption, DecryptFailuresCarryTheirFixedTexts) {
  const auto key = key_of(3);
  const auto other_key = key_of(4);
  const std::string good = *encrypt("hunter22!", key);  // 9 bytes -> 52 characters, ends in "=="
  ASSERT_EQ(good.back(), '=');
  std::string altered = good;
  altered[20] = altered[20] == 'A' ? 'B' : 'A';
  std::string altered_tag = good;
  altered_tag[40] = altered_tag[40] == 'A' ? 'B' : 'A';
  std::string with_newline = good;
  with_newline.insert(16, 1, '\n');
  const auto not_utf8 = *encrypt(std::string("\xff\xfe", 2), key);
  const auto truncated_utf8 = *encrypt(std::string("\xe4\xb8", 2), key);  // a cut-off 中

  struct Case {
    const char* what;
    std::string sealed;
    std::span<const unsigned char> key;
    std::string expected_prefix;
    bool exact = false;
  };
  const Case cases[] = {
      {"padding removed", good.substr(0, good.size() - 1), key, "加密错误: Base64 解码失败: "},
      {"line break inserted", with_newline, key, "加密错误: Base64 解码失败: "},
      {"trailing newline", good + "\n", key, "加密错误: Base64 解码失败: "},
      {"not Base64 at all", "not base64!", key, "加密错误: Base64 解码失败: "},
      {"empty text", "", key, "加密错误: 加密数据格式错误", true},
      {"11 bytes", b64(std::string(11, 'x')), key, "加密错误: 加密数据格式错误", true},
      {"12 bytes", b64(std::string(12, 'x')), key, "加密错误: 解密失败: "},
      {"27 bytes", b64(std::string(27, 'x')), key, "加密错误: 解密失败: "},
      {"28 bytes of noise", b64(std::string(28, 'x')), key, "加密错误: 解密失败: "},
      {"wrong key", good, other_key, "加密错误: 解密失败: "},
      {"ciphertext altered", altered, key, "加密错误: 解密失败: "},
      {"tag altered", altered_tag, key, "加密错误: 解密失败: "},
      {"plaintext not UTF-8", not_utf8, key, "加密错误: UTF-8 解码失败: "},
      {"plaintext cut inside a character", truncated_utf8, key, "加密错误: UTF-8 解码失败: "},
  };
  for (const auto& c : cases) {
    auto r = decrypt(c.sealed, c.key);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind(), ErrorKind::Crypto) << c.what;
    const std::string msg = r.error().message();
    if (c.exact) {
      EXPECT_EQ(msg, c.expected_prefix) << c.what;
    } else {
      EXPECT_TRUE(msg.starts_with(c.expected_prefix)) << c.what << ": " << msg;
      EXPECT_GT(msg.size(), c.expected_prefix.size()) << c.what << ": description missing";
    }
    // The reused cipher answers exactly like the one-shot function.
    auto cipher = FieldCipher::create(FieldCipher::Mode::Open, c.key);
    ASSERT_TRUE(cipher);
    std::string out = "left over";
    auto again = cipher->open_into(c.sealed, out);
    ASSERT_FALSE(again) << c.what;
    EXPECT_EQ(again.error().message(), msg) << c.what;
    EXPECT_EQ(out, "") << c.what;
  }
}

TEST(FieldEncryption, ReusedCipherOpensManyFieldsAndRecoversAfterAFailure) {
  const auto key = key_of(9);
  auto cipher = FieldCipher::create(FieldCipher::Mode::Open, key);
  ASSERT_TRUE(cipher);
  for (int i = 0; i < 50; ++i) {
    const std::string plain = "field " + std::to_string(i);
    std::string out;
    if (i % 7 == 3) {
      EXPECT_FALSE(cipher->open_into(*encrypt(plain, key_of(8)), out));
    }
    auto r = cipher->open_into(*encrypt(plain, key), out);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(out, plain);
  }
}

TEST(FieldEncryption, RefusesKeysOfTheWrongSize) {
  const std::array<unsigned char, 16> short_key{};
  auto e = encrypt("x", short_key);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().message().starts_with("加密错误: 创建加密器失败: "));
  auto d = decrypt(*encrypt("x", key_of(1)), short_key);
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().message().starts_with("加密错误: 创建解密器失败: "));
}

TEST(Argon2, PhcHashParsesAndVerifiesOnlyTheRightPassword) {
  const KdfParams cheap{8, 1, 1};
  const std::array<unsigned char, 16> salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto phc_text = argon2id_phc_hash("correct horse", salt, cheap);
  ASSERT_TRUE(phc_text) << phc_text.error().detail();
  EXPECT_TRUE(phc_text->starts_with("$argon2id$v=19$m=8,t=1,p=1$")) << *phc_text;
  auto phc = parse_phc(*phc_text);
  ASSERT_TRUE(phc) << phc.error().detail();
  EXPECT_EQ(phc->salt.size(), 22u);
  EXPECT_EQ(phc->hash.size(), 43u);
  EXPECT_TRUE(verify_phc(*phc, "correct horse"));
  EXPECT_FALSE(verify_phc(*phc, "correct horse "));
  EXPECT_FALSE(verify_phc(*phc, ""));
}

TEST(Argon2, DeriveIsDeterministicPerPasswordAndSalt) {
  const KdfParams cheap{8, 1, 1};
  const std::array<unsigned char, 16> salt{};
  std::array<unsigned char, 8> short_salt{};
  auto a = argon2id_derive("password", salt, cheap);
  auto b = argon2id_derive("password", salt, cheap);
  auto c = argon2id_derive("passwore", salt, cheap);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->view(), b->view());
  EXPECT_NE(a->view(), c->view());
  ASSERT_TRUE(argon2id_derive("password", short_salt, cheap));  // 8 bytes is the minimum
  auto d = argon2id_derive("password", std::span(short_salt).first(7), cheap);
  ASSERT_FALSE(d);
  EXPECT_FALSE(d.error().detail().empty());
}

TEST(Argon2, UncheckableVerifiersParseButNeverVerify) {
  const KdfParams cheap{8, 1, 1};
  const std::array<unsigned char, 16> salt{};
  auto hashed = argon2id_phc_hash("pw", salt, cheap);
  ASSERT_TRUE(hashed);
  const std::string good = *hashed;
  const std::string tail = good.substr(good.find("$", 20));  // "$<salt>$<hash>" after the parameters
  const std::string uncheckable[] = {
      "$scrypt$v=19$m=8,t=1,p=1" + tail,    // another algorithm
      "$argon2id$v=18$m=8,t=1,p=1" + tail,  // unknown version
      "$argon2id$v=19$m=8,t=1" + tail,      // p missing
      "$argon2id$v=19$m=8,t=1,p=1,x=2" + tail,
      "$argon2id$v=19$m=8,t=1,p=1$c2FsdA$" + good.substr(good.rfind('$') + 1),  // salt of 4 bytes
      "$argon2id$v=19$m=8,t=1,p=1",                                             // no salt, no hash
  };
  for (const auto& text : uncheckable) {
    auto phc = parse_phc(text);
    ASSERT_TRUE(phc) << text << ": " << phc.error().detail();
    EXPECT_FALSE(verify_phc(*phc, "pw")) << text;
  }
  const std::string unparsable[] = {"",
                                    "argon2id$v=19",
                                    "$",
                                    "$Argon2id",
                                    "$argon2id$v=x",
                                    "$argon2id$m=8,,t=1",
                                    "$argon2id$m=8$salt$hash$extra",
                                    "$argon2id$m=8$salt$h@sh"};
  for (const auto& text : unparsable) {
    EXPECT_FALSE(parse_phc(text)) << text;
  }
}

TEST(SecretBytes, MovesAndClonesKeepTheBytes) {
  auto s = SecretBytes::from_text("secret");
  SecretBytes copy = s.clone();
  SecretBytes moved = std::move(s);
  EXPECT_EQ(moved.view(), "secret");
  EXPECT_EQ(copy.view(), "secret");
  EXPECT_TRUE(s.empty());  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
  moved.wipe();
  EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace arkvale
