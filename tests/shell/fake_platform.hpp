// A backend for tests of the portable shell: it links in place of the GTK
// backend, records what the services were asked to do, and runs the jobs that
// the workers post to the "main thread" when the test pumps them.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "arkvale/errors.hpp"

namespace arkvale::shell::fake {

struct Log {
  std::vector<std::string> clipboard;  // texts written
  std::vector<std::string> opened;     // URLs handed to the system
  int drags = 0;
  int maximize_toggles = 0;
  std::vector<std::string> dialogs;             // titles of the file dialogs shown
  std::optional<std::filesystem::path> choose;  // what the user picks in them; nullopt cancels
};

// What the fake backend did since the last reset; main thread only.
Log& log();
void reset();

// Runs the jobs posted to the main thread so far; returns how many ran.
int pump();

}  // namespace arkvale::shell::fake
