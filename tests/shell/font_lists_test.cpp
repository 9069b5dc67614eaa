// The page's font lists without the families the system has no font for: the
// same fonts, fewer lookups. A fault here changes the page's look, so every
// list this reader cannot take apart with certainty must be left as it is.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "font_lists.hpp"

namespace arkvale::shell {
namespace {

// The page's style sheet as the build writes it.
constexpr const char* kPage =
    ":root{--accent:#6366f1;--font-sans: -apple-system, BlinkMacSystemFont, \"SF Pro Text\", \"PingFang SC\", "
    "\"Segoe UI\", \"Microsoft YaHei\", sans-serif;--font-mono: \"JetBrains Mono\", \"SF Mono\", monospace;"
    "--scrollbar-thumb:#94a3b880}@media (prefers-color-scheme: dark){:root{--accent:#818cf8}}"
    "body{font-family:var(--font-sans)}";

struct Case {
  const char* what;
  std::string css;
  std::set<std::string> provided;
  std::string sheet;
};

TEST(FontLists, DropsOnlyTheFamiliesWithoutAFont) {
  const Case cases[] = {
      {"none of the page's families",
       kPage,
       {},
       ":root { --font-mono: monospace !important;--font-sans: sans-serif !important; }"},
      {"one of them, kept as written and in its place",
       kPage,
       {"Segoe UI", "SF Mono"},
       ":root { --font-mono: \"SF Mono\", monospace !important;--font-sans: \"Segoe UI\", sans-serif !important; }"},
      {"all of them: nothing to drop",
       kPage,
       {"-apple-system", "BlinkMacSystemFont", "SF Pro Text", "PingFang SC", "Segoe UI", "Microsoft YaHei",
        "JetBrains Mono", "SF Mono"},
       ""},
      {"all of one list: only the other",
       kPage,
       {"JetBrains Mono", "SF Mono"},
       ":root { --font-sans: sans-serif !important; }"},
      {"source spelling: blanks, comments, single quotes, a name of several words",
       "/* --font-note: Gone, serif; */\n:root {\n  --font-sans :\n    'Kept Face',  Gone  Face , Kept  Too, "
       "sans-serif ;\n}",
       {"Kept Face", "Kept Too"},
       ":root { --font-sans: 'Kept Face', Kept Too, sans-serif !important; }"},
      {"generic and the web view's own names are never asked for",
       ":root{--font-x: serif, -webkit-body, Gone, cursive}",
       {},
       ":root { --font-x: serif, -webkit-body, cursive !important; }"},
      {"the same list declared twice",
       ":root{--font-x:Gone,serif}@media print{:root{--font-x: Gone, serif}}",
       {},
       ":root { --font-x: serif !important; }"},
      {"a list declared twice with different values", ":root{--font-x:Gone,serif}.a{--font-x:Other,serif}", {}, ""},
      {"a list beside a value that is none",
       ":root{--font-x: Gone, serif; --font-y: Gone}",
       {},
       ":root { --font-x: serif !important; }"},
      {"one of two declarations unreadable", ":root{--font-x:Gone,serif}.a{--font-x:var(--b),serif}", {}, ""},
  };
  for (const Case& c : cases) {
    const auto provided = [&c](std::string_view family) { return c.provided.count(std::string(family)) > 0; };
    EXPECT_EQ(font_lists_without_missing(c.css, provided), c.sheet) << c.what;
  }
}

TEST(FontLists, LeavesAloneWhatIsNotAPlainFontList) {
  const char* const values[] = {
      "14px",                      // another kind of value
      "bold",                      // a single name without a generic family
      "Gone, \"Other\"",           // no generic family at its end
      "Gone, \"sans-serif\"",      // quoted, a family's name and no generic
      "var(--base), Gone, serif",  // a value worked out later
      "Gone, serif !important",    // a flag this reader does not take apart
      "\"Go\\\"ne\", serif",       // an escape
      "'Gone\", serif",            // an unclosed string
      "Gone,, serif",              // an empty entry
      "inherit",                   // a keyword for the whole value
      "1Gone, serif",              // not an identifier
  };
  for (const char* value : values) {
    const std::string css = std::string(":root{--font-x: ") + value + "}";
    EXPECT_EQ(font_lists_without_missing(css, [](std::string_view) { return false; }), "") << value;
  }
  // Only declarations count: not text inside strings or other properties.
  for (const char* css : {"a::before{content:\"--font-x: Gone, serif\"}", "a{grid-area:b--font-x: Gone, serif}",
                          ":root{--fonts-x: Gone, serif}"}) {
    EXPECT_EQ(font_lists_without_missing(css, [](std::string_view) { return false; }), "") << css;
  }
}

TEST(FontLists, AsksForEachNamedFamilyAsItsNameReads) {
  std::vector<std::string> asked;
  const std::string sheet = font_lists_without_missing(kPage, [&asked](std::string_view family) {
    asked.emplace_back(family);
    return true;
  });
  EXPECT_EQ(sheet, "");
  const std::vector<std::string> expected = {"JetBrains Mono", "SF Mono",     "-apple-system", "BlinkMacSystemFont",
                                             "SF Pro Text",    "PingFang SC", "Segoe UI",      "Microsoft YaHei"};
  EXPECT_EQ(asked, expected);
}

}  // namespace
}  // namespace arkvale::shell
