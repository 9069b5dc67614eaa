// The launcher, `arkvale`: starts the program proper in its place with freed
// memory wiped (gtk/freed_memory_start.hpp). The program is a second executable
// rather than this one started again: the launcher links only the C and C++
// runtimes, so that its own start costs next to nothing, and the program's
// libraries are loaded once, as any program's, at its start (opened from here
// as a module instead, binding all their symbols at once took the loader about
// 20 ms more, and the window showed about 8 ms later).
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

// In the build folder's ARKVALE_PROGRAM_IN_BUILD; in the program's own folder
// once installed (ARKVALE_PROGRAM_FROM_BIN, relative to the installed launcher).
std::string program_path() {
  std::string dir(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", dir.data(), dir.size() - 1);
  if (length <= 0) return {};
  dir.resize(static_cast<std::size_t>(length));
  dir.erase(dir.rfind('/') + 1);
  for (const std::string& candidate : {dir + ARKVALE_PROGRAM_IN_BUILD, dir + ARKVALE_PROGRAM_FROM_BIN}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

int main(int /*argc*/, char** argv) {
  const std::string program = program_path();
  if (program.empty()) return fail("cannot find the program " ARKVALE_PROGRAM_FROM_BIN);
  return fail(arkvale::shell::gtk::start_with_freed_memory_wiped(program.c_str(), argv));
}
