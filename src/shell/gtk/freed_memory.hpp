// Freed memory of the app's process is wiped, so that what a request or a reply
// left in a library's buffers is gone once the library frees them:
//   - glibc fills every block it frees (the malloc perturb tunable), and its
//     per-thread cache, whose blocks skip that fill, holds nothing (tcache_count=0);
//   - WebKit's and JavaScriptCore's own allocator (bmalloc) hands every block to
//     glibc instead of keeping it in its own heap (Malloc=1).
// glibc reads its tunables and bmalloc its variable only as a process starts, so
// the launcher starts this program with them set (freed_memory_start.hpp). The
// web view's processes do not get them: a lock ends the page's process with all
// its memory.
#pragma once

#include <webkit2/webkit2.h>

#include "arkvale/errors.hpp"

namespace arkvale::shell::gtk {

// First thing in the program, before any other thread exists: checks that the
// process runs with freed memory wiped (an error when it does not) and gives
// the environment back as the app was given it, for the processes it starts.
Status wipe_freed_memory();

// The bridge's messages reach this process as JavaScriptCore values: the
// requests' and answers' text stays in the engine's heap, as strings nothing
// can wipe, until its collector frees them, on timers of its own. This runs the
// collector now (on the heap of `view`'s JavaScript results, the one messages
// use), so that they are freed, and, freed memory being wiped, gone.
void collect_script_garbage(WebKitWebView* view);

}  // namespace arkvale::shell::gtk
