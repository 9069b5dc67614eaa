// Which font family names fontconfig serves to the web view. WebKitGTK takes a
// family from the page's font list only when fontconfig's best match for it
// carries that name (after the user's and the system's substitutions) or a
// name bound to it strongly; else it moves on to the next family in the list.
#pragma once

#include <string_view>

#include <fontconfig/fontconfig.h>

namespace arkvale::shell::gtk {

// Whether the web view would take a font for `family` (config: nullptr for the
// current one). Errs towards yes: a name kept costs a lookup, a name dropped
// would change the page's look.
[[nodiscard]] bool fontconfig_provides(FcConfig* config, std::string_view family);

}  // namespace arkvale::shell::gtk
