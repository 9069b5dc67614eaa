// The window's look before the page's first frame must be the one the page
// will take: WebKitGTK's choice, by names, even where a theme's colours say
// otherwise (a dark theme whose name does not say so gives a light page).
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "dark_look.hpp"

namespace arkvale::shell::gtk {
namespace {

struct Case {
  const char* what;
  bool prefers_dark_theme;
  std::optional<std::string_view> gtk_theme_variable;
  std::string_view theme_name;
  bool dark;
};

TEST(DarkLookTest, TheWindowTakesTheLookThatThePageWillTake) {
  const Case cases[] = {
      {"the default theme", false, std::nullopt, "Adwaita", false},
      {"a theme's dark variant by name", false, std::nullopt, "Adwaita-dark", true},
      {"a dark variant named in capitals", false, std::nullopt, "Yaru-Dark", true},
      {"a dark theme whose name does not say so", false, std::nullopt, "Dracula", false},
      {"the settings prefer a dark theme", true, std::nullopt, "Adwaita", true},
      {"the preference wins over a light variable", true, "Adwaita", "Adwaita", true},
      {"the variable's dark variant", false, "Adwaita:dark", "Adwaita", true},
      {"the variable's dark theme by name", false, "Adwaita-dark", "Adwaita", true},
      {"a light variable wins over a dark name", false, "Adwaita", "Adwaita-dark", false},
      {"an empty variable counts as set", false, "", "Adwaita-dark", false},
      {"no theme name", false, std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_looks_dark(c.prefers_dark_theme, c.gtk_theme_variable, c.theme_name), c.dark) << c.what;
  }
}

}  // namespace
}  // namespace arkvale::shell::gtk
