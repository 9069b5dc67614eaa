// How the process comes to run with freed memory wiped (see freed_memory.hpp):
// glibc reads its malloc tunables and bmalloc its variable only as a process
// starts, so the program is started with them set: the `arkvale` launcher
// (src/launcher.cpp) sets them and starts the program proper in its place, and
// the program refuses to run without them (wipe_freed_memory). No GTK, WebKit
// or core here: the launcher links nothing else, which keeps it cheap.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace arkvale::shell::gtk {

// The fill byte is arbitrary; it only has to differ from 0 for glibc to fill.
inline constexpr const char* kWipingTunables = "glibc.malloc.perturb=165:glibc.malloc.tcache_count=0";
// Set for the program started with them, with what the two variables held
// before, so that it can give the processes it starts the environment it was given.
inline constexpr const char* kStarted = "ARKVALE_FREED_MEMORY_WIPED";
inline constexpr const char* kSavedTunables = "ARKVALE_SAVED_GLIBC_TUNABLES";
inline constexpr const char* kSavedMalloc = "ARKVALE_SAVED_MALLOC";

inline bool started_with_freed_memory_wiped() { return std::getenv(kStarted) != nullptr; }

// Starts `program` in this process's place, with the variables set; returns
// only on failure, with what failed. `argv` as main() got it: the program runs
// under the name it was started by.
inline std::string start_with_freed_memory_wiped(const char* program, char** argv) {
  // Set once: a process that already runs with them has saved what it was given.
  if (!started_with_freed_memory_wiped()) {
    // "-" for a variable that was not set, "=" and the value for one that was.
    const auto save = [](const char* name, const char* saved_as) {
      const char* value = std::getenv(name);
      const std::string saved = value != nullptr ? std::string("=") + value : std::string("-");
      ::setenv(saved_as, saved.c_str(), 1);
    };
    save("GLIBC_TUNABLES", kSavedTunables);
    save("Malloc", kSavedMalloc);
    // Later settings win: ours come after any the user gave.
    const char* given = std::getenv("GLIBC_TUNABLES");
    const std::string tunables =
        given != nullptr && *given != '\0' ? std::string(given) + ":" + kWipingTunables : kWipingTunables;
    ::setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
    ::setenv("Malloc", "1", 1);
    ::setenv(kStarted, "1", 1);
  }
  ::execv(program, argv);
  return std::string("cannot start ") + program + " with freed memory wiped: " + std::strerror(errno);
}

}  // namespace arkvale::shell::gtk
