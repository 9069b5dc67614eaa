#include "dark_look.hpp"

namespace arkvale::shell::gtk {

bool page_looks_dark(bool prefers_dark_theme, std::optional<std::string_view> gtk_theme_variable,
                     std::string_view theme_name) {
  if (prefers_dark_theme) return true;
  // A theme's dark variant: "Adwaita-dark", or "Adwaita:dark" in the variable.
  if (gtk_theme_variable) {
    return gtk_theme_variable->ends_with("-dark") || gtk_theme_variable->ends_with("-Dark") ||
           gtk_theme_variable->ends_with(":dark");
  }
  return theme_name.ends_with("-dark") || theme_name.ends_with("-Dark");
}

}  // namespace arkvale::shell::gtk
