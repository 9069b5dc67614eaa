// Which look the page takes, light or dark. The page follows its
// prefers-color-scheme, which WebKitGTK answers from the GTK settings and the
// environment by names, not from the colours of the theme in force. The window
// behind the page must take the same side, or it shows the other look until
// the page's first frame.
#pragma once

#include <optional>
#include <string_view>

namespace arkvale::shell::gtk {

// As WebKitGTK decides: the settings' preference for a dark theme; else the
// GTK_THEME variable, when set, by its ending; else the theme's name by its
// ending.
[[nodiscard]] bool page_looks_dark(bool prefers_dark_theme, std::optional<std::string_view> gtk_theme_variable,
                                   std::string_view theme_name);

}  // namespace arkvale::shell::gtk
