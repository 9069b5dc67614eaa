// A backend for tests of the portable shell: it links in place of the GTK
// backend, records what the services and the page's restart were asked to do,
// and runs the jobs that the workers post to the "main thread" only when the
// test pumps them, so a test decides what happens between two steps.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arkvale/errors.hpp"
#include "platform.hpp"
#include "worker_pool.hpp"

namespace arkvale::shell::fake {

struct Log {
  std::vector<std::string> clipboard;  // texts written
  std::vector<std::string> opened;     // URLs handed to the system
  int drags = 0;
  int maximize_toggles = 0;
  std::vector<std::string> dialogs;             // titles of the file dialogs shown
  std::optional<std::filesystem::path> choose;  // what the user picks in them; nullopt cancels
  std::vector<std::string> page;                // "end_page", "load_page" in the order they happened
};

// What the fake backend did since the last reset; main thread only. A reset
// also drops the jobs not yet run.
Log& log();
void reset();

// From now until the next reset, a thread other than the main one that posts a
// job stops right there until the main thread has run it and dropped it (a
// worker preempted as it posts).
void make_posters_wait_for_main();

// Runs the jobs posted to the main thread so far (none posted with a delay);
// returns how many ran.
int pump();
// How many jobs wait to be run on the main thread.
std::size_t waiting();
// Runs posted jobs (and delayed ones whose delay is `at_most` or less) until
// `done` is true or `timeout` passes; returns `done()`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                std::chrono::milliseconds at_most = std::chrono::milliseconds(0));

// Runs on the main thread, in order, everything that the jobs submitted to
// `pool` so far post there. `threads` is the pool's size: a job on each thread
// waits for the others, so every job queued before them has ended and posted.
void drain(WorkerPool& pool, Platform& platform, std::ptrdiff_t threads);

}  // namespace arkvale::shell::fake
