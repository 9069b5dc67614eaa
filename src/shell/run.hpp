// The program's entry point behind main().
#pragma once

namespace arkvale {

// Builds the shell, runs the window until it closes, and returns the exit
// status. A fatal start-up failure prints "<message>: <description>" on stderr
// and returns a failure status.
[[nodiscard]] int run();

}  // namespace arkvale
