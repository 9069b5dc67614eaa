#include "freed_memory.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>
#include <unistd.h>

namespace arkvale::shell::gtk {

namespace {

// The fill byte is arbitrary; it only has to differ from 0 for glibc to fill.
constexpr const char* kTunables = "glibc.malloc.perturb=165:glibc.malloc.tcache_count=0";
// Set for the restarted process, with what the two variables held before, so
// that it can give the processes it starts the environment it was given.
constexpr const char* kRestarted = "ARKVALE_FREED_MEMORY_WIPED";
constexpr const char* kSavedTunables = "ARKVALE_SAVED_GLIBC_TUNABLES";
constexpr const char* kSavedMalloc = "ARKVALE_SAVED_MALLOC";

// "-" for a variable that was not set, "=" and the value for one that was.
void save(const char* name, const char* saved_as) {
  const char* value = std::getenv(name);
  const std::string saved = value != nullptr ? std::string("=") + value : std::string("-");
  ::setenv(saved_as, saved.c_str(), 1);
}

void restore(const char* name, const char* saved_as) {
  const char* saved = std::getenv(saved_as);
  if (saved != nullptr && saved[0] == '=') {
    ::setenv(name, saved + 1, 1);
  } else {
    ::unsetenv(name);
  }
  ::unsetenv(saved_as);
}

std::vector<std::string> command_line() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\0', at);
    args.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return args;
}

}  // namespace

Status wipe_freed_memory() {
  if (std::getenv(kRestarted) != nullptr) {
    // This process runs with both in force; the web view's processes and
    // whatever the app opens start with the environment the app was given.
    restore("GLIBC_TUNABLES", kSavedTunables);
    restore("Malloc", kSavedMalloc);
    ::unsetenv(kRestarted);
    return {};
  }
  std::vector<std::string> args = command_line();
  if (args.empty()) return AppError::shell("cannot read /proc/self/cmdline");

  save("GLIBC_TUNABLES", kSavedTunables);
  save("Malloc", kSavedMalloc);
  // Later settings win: ours come after any the user gave.
  const char* given = std::getenv("GLIBC_TUNABLES");
  const std::string tunables = given != nullptr && *given != '\0' ? std::string(given) + ":" + kTunables : kTunables;
  ::setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
  ::setenv("Malloc", "1", 1);
  ::setenv(kRestarted, "1", 1);

  // The program's own path, not /proc/self/exe, whose name the process would take.
  std::vector<char> program(4096);
  const ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size() - 1);
  if (length <= 0) return AppError::shell(std::string("cannot read /proc/self/exe: ") + std::strerror(errno));
  program[static_cast<std::size_t>(length)] = '\0';
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(program.data(), argv.data());
  return AppError::shell(std::string("cannot start again with freed memory wiped: ") + std::strerror(errno));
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
