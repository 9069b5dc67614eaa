// Which family names the web view takes a font for, decided as WebKitGTK does,
// over a font configuration of the test's own: only the DejaVu faces, and the
// kinds of rules a user's or a system's configuration may hold.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "font_check.hpp"

namespace arkvale::shell::gtk {
namespace {

struct ConfigDestroy {
  void operator()(FcConfig* c) const noexcept { FcConfigDestroy(c); }
};

constexpr const char* kFonts = "/usr/share/fonts/truetype/dejavu";

std::unique_ptr<FcConfig, ConfigDestroy> test_config() {
  const std::filesystem::path cache = std::filesystem::path(testing::TempDir()) / "arkvale-font-check-cache";
  const std::string xml = std::string(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>)") + kFonts + "</dir>\n  <cachedir>" +
                          cache.string() + R"(</cachedir>
  <alias><family>Preferred</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias binding="strong"><family>Strong Fallback</family><accept><family>DejaVu Serif</family></accept></alias>
  <alias><family>Weak Fallback</family><accept><family>DejaVu Serif</family></accept></alias>
  <match target="pattern">
    <test name="family"><string>Renamed</string></test>
    <edit name="family" mode="assign" binding="same"><string>DejaVu Sans Mono</string></edit>
  </match>
</fontconfig>
)";
  std::unique_ptr<FcConfig, ConfigDestroy> config(FcConfigCreate());
  if (!config ||
      FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue) == FcFalse ||
      FcConfigBuildFonts(config.get()) == FcFalse) {
    return nullptr;
  }
  return config;
}

TEST(FontCheckTest, TakesAFamilyOnlyWhereTheWebViewWould) {
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(kFonts) / "DejaVuSerif.ttf"));
  const auto config = test_config();
  ASSERT_TRUE(config);
  struct Case {
    const char* family;
    bool provided;
  };
  const Case cases[] = {
      {"DejaVu Serif", true},     // installed
      {"dejavu serif", true},     // names compare without case
      {"Preferred", true},        // an installed family put before it by the configuration
      {"Renamed", true},          // replaced by the configuration
      {"Strong Fallback", true},  // an installed family after it, bound strongly
      {"Weak Fallback", false},   // the same bound weakly: the web view goes on down the page's list
      {"Segoe UI", false},        // not installed: the best match is another family
      {"-apple-system", false},   //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fontconfig_provides(config.get(), c.family), c.provided) << c.family;
  }
}

}  // namespace
}  // namespace arkvale::shell::gtk
