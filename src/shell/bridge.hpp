// The shell's side of the page's invoke(): shell services run here on the main
// thread; every other name goes to the core dispatcher on the worker pool.
#pragma once

#include "platform.hpp"
#include "worker_pool.hpp"

namespace arkvale {
class AppState;
}

namespace arkvale::shell {

class Bridge {
 public:
  Bridge(Platform& platform, WorkerPool& pool) : platform_(platform), pool_(pool) {}

  // Called by the setup step once the state exists; until then no request
  // reaches the core.
  void attach_state(AppState& state) { state_ = &state; }

  // Main thread. A shell service (a name in the bridge's service table) runs
  // here; any other name goes to the core. The reply is always delivered on
  // the main thread.
  void handle(PageRequest request, ReplyFn reply);

 private:
  Platform& platform_;
  WorkerPool& pool_;
  AppState* state_ = nullptr;
};

}  // namespace arkvale::shell
