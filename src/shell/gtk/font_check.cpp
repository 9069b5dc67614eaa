#include "font_check.hpp"

#include <memory>
#include <string>

#include <glib.h>

namespace arkvale::shell::gtk {

namespace {

struct PatternDestroy {
  void operator()(FcPattern* p) const noexcept { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDestroy>;

const char* text(const FcChar8* s) { return reinterpret_cast<const char*>(s); }

}  // namespace

bool fontconfig_provides(FcConfig* config, std::string_view family) {
  const std::string name(family);
  PatternPtr pattern(FcPatternCreate());
  if (!pattern || FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue) == FcFalse ||
      FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str())) == FcFalse ||
      FcConfigSubstitute(config, pattern.get(), FcMatchPattern) == FcFalse) {
    return true;
  }
  FcDefaultSubstitute(pattern.get());
  // The name asked for once the configuration has had its say: a rule may
  // replace it with one that exists.
  FcChar8* configured = nullptr;
  if (FcPatternGetString(pattern.get(), FC_FAMILY, 0, &configured) != FcResultMatch) return true;
  FcResult result = FcResultNoMatch;
  const PatternPtr match(FcFontMatch(config, pattern.get(), &result));
  if (!match) return false;  // no font at all: the web view has none either
  FcValue value;
  FcValueBinding binding = FcValueBindingWeak;
  for (int i = 0; FcPatternGetWithBinding(match.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (value.type != FcTypeString) continue;
    if (binding == FcValueBindingStrong || g_ascii_strcasecmp(text(configured), text(value.u.s)) == 0) return true;
  }
  return false;
}

}  // namespace arkvale::shell::gtk
