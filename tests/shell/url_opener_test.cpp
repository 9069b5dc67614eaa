// The URL opener's strict check: what it hands to the system's default handler
// and how it words a refusal.
#include <string>

#include <gtest/gtest.h>

#include "url.hpp"

namespace arkvale::shell {
namespace {

// The start of a URL for a failure message: some cases are thousands of bytes.
std::string start_of(const std::string& url) { return testing::PrintToString(url.substr(0, 60)); }

TEST(UrlOpener, TakesOnlyPlainAddressesOfItsFourSchemes) {
  const std::string long_path(2048 - std::string("https://example.com/").size(), 'a');
  // [url, opened?]
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com/a?b=1&c=%20d#top", true},
      {"HTTP://EXAMPLE.COM:8080/", true},
      {"https://[::1]:8443/", true},
      {"https://例子.测试/路径?q=值", true},
      {"https://example.com/" + long_path, true},  // exactly 2,048 bytes
      {"mailto:li@example.com", true},
      {"mailto:li@example.com?Subject=%E4%BD%A0%E5%A5%BD&body=hi&cc=a@example.com&BCC=b@example.com", true},
      {"tel:+86-10-1234-5678", true},
      {"https://www.example.com/s?wd=%C4%E3%BA%C3", true},  // a query in GBK

      // too long
      {"https://example.com/" + long_path + "a", false},
      // credentials, and a host hidden behind them
      {"https://user:pass@example.com/", false},
      {"https://user@example.com/", false},
      {"https://@example.com/", false},
      {"https://example.com@evil.example/", false},
      // http(s) without a host
      {"https:///path", false},
      {"https:example.com", false},
      {"http://", false},
      {"https://example.com:99999/", false},
      // control, invisible and direction-changing characters, raw or encoded
      {"https://example.com/\u202Egnp.exe", false},
      {"https://example.com/%E2%80%AEgnp.exe", false},
      {"https://exa\u200Bmple.com/", false},
      {"https://example.com/\u2066x\u2069", false},
      {"https://example.com/\uFEFF", false},
      {"https://example.com/so\u00ADft", false},
      {"https://example.com/\u0085", false},
      {"https://example.com/\x7f", false},
      {"https://example.com/\t", false},
      {"https://example.com/%00", false},
      {"https://example.com/%0A", false},
      {"https://example.com/?%E2%80%AEgnp.exe", false},
      {"https://example.com/?q=%E2%80%8B", false},
      {"http://example.com/a?b=%E2%81%A6x%E2%81%A9", false},
      {"https://example.com/?q=%00", false},
      {"https://example.com/?q=%0A", false},
      {"https://example.com/?q=%zz", false},
      {"tel:+861012345678?x=%E2%80%AE", false},
      {"https://example.com/\xff", false},  // not UTF-8
      {std::string("https://example.com/\0x", 22), false},
      // characters that no URL holds raw
      {"https://example.com/a b", false},
      {"https://example.com/\\evil.example", false},
      {"https://example.com/<script>", false},
      {"https://example.com/%zz", false},
      // mailto: only subject, body, cc and bcc; no authority
      {"mailto:li@example.com?attach=/etc/passwd", false},
      {"mailto:li@example.com?subject=x&attachment=%2Fetc%2Fpasswd", false},
      {"mailto:li@example.com?subject=x&&body=y", false},
      {"mailto:?to=evil@example.com", false},
      {"mailto://evil.example/x", false},
      {"tel://evil.example/", false},
      // other schemes
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,x", false},
      {"ftp://example.com", false},
      {"arkvale://localhost/", false},
      {"example.com", false},
      {"//example.com", false},
      {"", false},
  };
  for (const auto& [url, opened] : cases) {
    EXPECT_EQ(is_openable_url(url), opened) << start_of(url);
    const Status checked = check_openable_url(url);
    EXPECT_EQ(static_cast<bool>(checked), opened) << start_of(url);
  }
}

TEST(UrlOpener, ARefusalShowsTheUrlCutShortAndWithoutHiddenCharacters) {
  // [url, message]
  const std::pair<std::string, std::string> cases[] = {
      {"file:///etc/passwd", "不允许打开的链接: file:///etc/passwd"},
      {"no scheme at all", "不允许打开的链接: no scheme at all"},
      {"https://example.com/\u202Egnp.exe", "不允许打开的链接: https://example.com/\uFFFDgnp.exe"},
      {"https://example.com/\xff\x01", "不允许打开的链接: https://example.com/\uFFFD\uFFFD"},
      {"https://example.com/" + std::string(200'000, 'a'),
       "不允许打开的链接: https://example.com/" + std::string(100 - 20, 'a') + "…"},
      {"https://example.com/ " + std::string(100, 'a'),
       "不允许打开的链接: https://example.com/ " + std::string(79, 'a') + "…"},
      {"ftp://例子.测试/" + std::string(100, 'x'), "不允许打开的链接: ftp://例子.测试/" + std::string(88, 'x') + "…"},
  };
  for (const auto& [url, message] : cases) {
    const Status checked = check_openable_url(url);
    ASSERT_FALSE(checked) << start_of(url);
    EXPECT_EQ(checked.error().message(), message) << start_of(url);
  }
}

}  // namespace
}  // namespace arkvale::shell
