#include "freed_memory.hpp"

#include <cstdlib>

#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>

#include "freed_memory_start.hpp"

namespace arkvale::shell::gtk {

namespace {

void restore(const char* name, const char* saved_as) {
  const char* saved = std::getenv(saved_as);
  if (saved != nullptr && saved[0] == '=') {
    ::setenv(name, saved + 1, 1);
  } else {
    ::unsetenv(name);
  }
  ::unsetenv(saved_as);
}

}  // namespace

Status wipe_freed_memory() {
  // The launcher starts this program with them set; one started otherwise
  // would keep what it frees.
  if (!started_with_freed_memory_wiped())
    return AppError::shell("not started by its launcher: freed memory is not wiped");
  // This process runs with both in force; the web view's processes and
  // whatever the app opens start with the environment the app was given.
  restore("GLIBC_TUNABLES", kSavedTunables);
  restore("Malloc", kSavedMalloc);
  ::unsetenv(kStarted);
  return {};
}

void collect_script_garbage(WebKitWebView* view) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_web_view_get_javascript_global_context(view);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context == nullptr) return;
  // The public JSGarbageCollect only asks for a collection some time later;
  // JavaScriptCore exports a synchronous one, which WebKit's own tests use.
  using Collect = void (*)(JSContextRef);
  static const auto collect_now =
      reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  if (collect_now != nullptr) {
    collect_now(context);
  } else {
    JSGarbageCollect(context);
  }
}

}  // namespace arkvale::shell::gtk
