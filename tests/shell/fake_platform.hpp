// A backend for the portable shell's tests: no window, no web view. It records
// what the shell asks of the page (ended, loaded) and runs the jobs posted to
// the main thread only when a test pumps them, so a test decides what happens
// between two steps.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform.hpp"

namespace arkvale::shell::fake {

// "end_page", "load_page", "clipboard:<text>" in the order they happened.
std::vector<std::string> events(Platform& platform);
void clear_events(Platform& platform);
// Runs posted jobs (and delayed ones whose delay is `at_most` or less) until
// `done` is true or `timeout` passes; returns `done()`.
bool pump_until(Platform& platform, const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10),
                std::chrono::milliseconds at_most = std::chrono::milliseconds(0));

}  // namespace arkvale::shell::fake
