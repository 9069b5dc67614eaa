// The launcher. The program proper (GTK, WebKit and the core, whose run() it
// calls) is a module loaded only once the process runs with freed memory wiped:
// that takes a second start of the process (gtk/freed_memory_start.hpp), and
// a second start of the whole program, with every library linked twice, kept
// the window from showing for about 0.2 s more.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config.hpp"
#include "gtk/freed_memory_start.hpp"

namespace {

int fail(std::string_view detail) {
  const std::string_view message = arkvale::shell::kFatalBuild;
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(detail.size()), detail.data());
  return EXIT_FAILURE;
}

// Next to the launcher in a build folder; in the program's own library folder
// once installed (ARKVALE_MODULE_FROM_BIN, relative to the installed launcher).
std::string module_path() {
  std::string dir(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", dir.data(), dir.size() - 1);
  if (length <= 0) return {};
  dir.resize(static_cast<std::size_t>(length));
  dir.erase(dir.rfind('/') + 1);
  for (const std::string& candidate : {dir + ARKVALE_MODULE_NAME, dir + ARKVALE_MODULE_FROM_BIN}) {
    if (::access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

int main(int /*argc*/, char** argv) {
  using namespace arkvale::shell::gtk;
  if (!restarted_with_freed_memory_wiped()) return fail(restart_with_freed_memory_wiped(argv));

  const std::string path = module_path();
  if (path.empty()) return fail("cannot find " ARKVALE_MODULE_NAME);
  // Never closed: the program runs until the process ends. Global, as if the
  // program were linked with its libraries: lookups in the process's global
  // scope (dlsym(RTLD_DEFAULT, ...) of a JavaScriptCore function) must find them.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (module == nullptr) return fail(::dlerror());
  using Run = int (*)();
  const auto run = reinterpret_cast<Run>(::dlsym(module, "arkvale_run"));
  if (run == nullptr) return fail(::dlerror());
  return run();
}
