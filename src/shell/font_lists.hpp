// The page's font lists, as this system can serve them. The page names the
// interface fonts of several systems before a generic family; where a name has
// no font, the web view still looks it up, for every size and weight of text
// it lays out, before it reaches the next one. Dropping those names gives the
// same fonts without the lookups.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace arkvale::shell {

// A user style sheet that sets each font list of the page's style sheet
// (`css`) to the families in it that `provided` answers for, in their order,
// with the generic family that ends it. A font list is a custom property
// named "--font-…" whose value is a list of family names ending in a generic
// family. A list declared twice with different values, or one this reader
// cannot take apart, is left as it is. Empty when there is nothing to drop.
[[nodiscard]] std::string font_lists_without_missing(std::string_view css,
                                                     const std::function<bool(std::string_view family)>& provided);

}  // namespace arkvale::shell
