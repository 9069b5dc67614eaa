// A JSON text with every character outside ASCII written as a \uXXXX escape.
#pragma once

#include <optional>
#include <string_view>

#include "secret_text.hpp"

namespace arkvale::shell {

// The same JSON value in ASCII only: each character beyond U+007F becomes
// \uXXXX (a surrogate pair beyond U+FFFF). Outside strings JSON has no such
// characters, so this is valid wherever the text was. nullopt when the text is
// ASCII already or is not well-formed UTF-8 (then it goes as it is).
//
// Why: JavaScriptCore keeps an all-ASCII string at one byte a character and
// any other at two. A large vault's list, with a few Chinese titles, would be
// twice its size in every copy on its way to the page.
[[nodiscard]] std::optional<SecretText> ascii_json(std::string_view text);

}  // namespace arkvale::shell
