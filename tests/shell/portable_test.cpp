// Unit tests of the shell's portable pieces: the embedded-file lookup and the
// URL checks behind the trust boundary, the navigation policy and the opener.
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ascii_json.hpp"
#include "assets.hpp"
#include "secret_text.hpp"
#include "url.hpp"

namespace arkvale::shell {
namespace {

TEST(AssetLookup, FallsBackThroughHtmlAndIndexToTheIndexPage) {
  const std::set<std::string> files = {"index.html", "assets/app-1a2b.js", "about.html", "guide/index.html",
                                       "docs/中文.txt"};
  std::vector<std::string> asked;
  auto exists = [&](std::string_view name) {
    asked.emplace_back(name);
    return files.count(std::string(name)) > 0;
  };
  struct Case {
    const char* path;
    const char* name;
    bool fallback;
  };
  const Case cases[] = {
      {"", "index.html", false},
      {"/", "index.html", false},
      {"/index.html", "index.html", false},
      {"/assets/app-1a2b.js", "assets/app-1a2b.js", false},
      {"/about", "about.html", false},
      {"/about/", "about.html", false},
      {"/guide", "guide/index.html", false},
      {"/guide/", "guide/index.html", false},
      {"/docs/%E4%B8%AD%E6%96%87.txt", "docs/中文.txt", false},
      {"/settings", "index.html", true},
      {"/assets", "index.html", true},
      {"/%zz", "index.html", true},
      {"/a%00b", "index.html", true},
  };
  for (const Case& c : cases) {
    const auto found = resolve_asset(c.path, exists);
    ASSERT_TRUE(found.has_value()) << c.path;
    EXPECT_EQ(found->name, c.name) << c.path;
    EXPECT_EQ(found->fell_back_to_index, c.fallback) << c.path;
  }

  asked.clear();
  ASSERT_TRUE(resolve_asset("/settings", exists).has_value());
  EXPECT_EQ(asked, (std::vector<std::string>{"settings", "settings.html", "settings/index.html", "index.html"}));
}

// GResource, the real store, drops one trailing "/" before it looks a name up.
TEST(AssetLookup, OnlyOneTrailingSlashIsDroppedEvenWhenTheStoreIgnoresAnother) {
  const std::set<std::string> files = {"index.html", "vite.svg"};
  auto exists = [&](std::string_view name) {
    if (!name.empty() && name.back() == '/') name.remove_suffix(1);
    return files.count(std::string(name)) > 0;
  };
  for (const char* path : {"/index.html//", "/vite.svg//", "/index.html%2F", "/vite.svg%2f/"}) {
    const auto found = resolve_asset(path, exists);
    ASSERT_TRUE(found.has_value()) << path;
    EXPECT_EQ(found->name, "index.html") << path;
    EXPECT_TRUE(found->fell_back_to_index) << path;
  }
  const auto svg = resolve_asset("/vite.svg/", exists);
  ASSERT_TRUE(svg.has_value());
  EXPECT_EQ(svg->name, "vite.svg");
}

TEST(AssetLookup, FailsOnlyWithoutAnIndexPage) {
  auto nothing = [](std::string_view) { return false; };
  EXPECT_FALSE(resolve_asset("/", nothing).has_value());
  EXPECT_FALSE(resolve_asset("/settings", nothing).has_value());
}

TEST(AssetLookup, MediaTypes) {
  EXPECT_EQ(media_type_for("index.html"), "text/html");
  EXPECT_EQ(media_type_for("assets/index-AbC.js"), "text/javascript");
  EXPECT_EQ(media_type_for("assets/index-AbC.CSS"), "text/css");
  EXPECT_EQ(media_type_for("vite.svg"), "image/svg+xml");
  EXPECT_EQ(media_type_for("font.woff2"), "font/woff2");
  EXPECT_EQ(media_type_for("LICENSE"), "application/octet-stream");
}

// A command's answer is moved into a SecretText; nothing of it may stay in the
// string it came from, short (inline) or long (heap).
// Results travel to the page in ASCII only; the value must stay the same.
TEST(AsciiJson, EscapesEveryCharacterBeyondAsciiAndNothingElse) {
  struct Case {
    const char* what;
    std::string in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"ASCII stays as it is", R"({"a":"b\n\u00e9"})", std::nullopt},
      {"two bytes", "\"caf\xc3\xa9\"", R"("caf\u00e9")"},
      {"three bytes", "[\"\xe6\x94\xaf\xe4\xbb\x98\xe5\xae\x9d\"]", R"(["\u652f\u4ed8\u5b9d"])"},
      {"beyond U+FFFF: a surrogate pair", "\"\xf0\x9f\x94\x91\"", R"("\ud83d\udd11")"},
      {"the last code point", "\"\xf4\x8f\xbf\xbf\"", R"("\udbff\udfff")"},
      {"U+FFFF", "\"\xef\xbf\xbf\"", R"("\uffff")"},
      {"a cut sequence", "\"\xe6\x94\"", std::nullopt},
      {"an overlong form", "\"\xc0\xaf\"", std::nullopt},
      {"an encoded surrogate", "\"\xed\xa0\x80\"", std::nullopt},
      {"beyond U+10FFFF", "\"\xf4\x90\x80\x80\"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<SecretText> out = ascii_json(c.in);
    ASSERT_EQ(out.has_value(), c.out.has_value()) << c.what;
    if (out) {
      EXPECT_EQ(out->view(), *c.out) << c.what;
    }
  }
}

TEST(SecretText, TakingATextOverLeavesNoBytesInTheSource) {
  for (const std::string& secret : {std::string("\"pw-12chars\""), std::string(100, 'k')}) {
    std::string source = secret;
    const SecretText taken(std::move(source));
    EXPECT_EQ(taken.view(), secret);
    const std::string_view left(source.data(), source.capacity());
    EXPECT_EQ(left.find_first_not_of('\0'), std::string_view::npos) << secret.size();
  }
}

TEST(Urls, OnlyTheWholeAppOriginIsTheApp) {
  for (const char* url : {"arkvale://localhost/index.html", "arkvale://localhost/", "ARKVALE://LocalHost/settings?x#y",
                          "arkvale://localhost"}) {
    EXPECT_TRUE(is_app_url(url)) << url;
  }
  for (const char* url :
       {"arkvale://localhost.evil.example/index.html", "arkvale://localhost:8080/", "arkvale://evil@localhost/",
        "arkvale://localhostx/", "arkvale:localhost/index.html", "arkvale:///index.html", "http://localhost/index.html",
        "about:blank", "https://arkvale.localhost/", "", "arkvale://localhost /", "file:///arkvale://localhost/"}) {
    EXPECT_FALSE(is_app_url(url)) << url;
  }
#ifndef ARKVALE_DEV_SERVER
  EXPECT_FALSE(is_app_url("http://localhost:1420/"));
#endif
}

TEST(Urls, TheOpenerTakesOnlyFourSchemes) {
  for (const char* url : {"https://example.com/a?b", "http://example.com", "HTTPS://EXAMPLE.COM",
                          "mailto:li@example.com", "tel:+861012345678"}) {
    EXPECT_TRUE(is_openable_url(url)) << url;
  }
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "ftp://example.com", "arkvale://localhost/",
        "example.com", "//example.com", "", "https://exa mple.com", "https://example.com/\n", "ht tp://example.com"}) {
    EXPECT_FALSE(is_openable_url(url)) << url;
  }
}

}  // namespace
}  // namespace arkvale::shell
