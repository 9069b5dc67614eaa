// The shell's side of the page's invoke(): shell services run here on the main
// thread; every other name goes to the core dispatcher on the worker pool.
#pragma once

#include <vector>

#include "platform.hpp"
#include "worker_pool.hpp"

namespace arkvale {
class AppState;
}

namespace arkvale::shell {

class Bridge {
 public:
  Bridge(Platform& platform, WorkerPool& pool) : platform_(platform), pool_(pool) {}

  // Main thread. Called once the vault is open (it opens on a worker while the
  // window and the page start); the requests that needed it meanwhile waited
  // and are handled now, in the order they came.
  void attach_state(AppState& state);

  // Main thread. A shell service (a name in the bridge's service table) runs
  // here; any other name goes to the core. The reply is always delivered on
  // the main thread.
  void handle(PageRequest request, ReplyFn reply);

 private:
  struct Waiting {
    PageRequest request;
    ReplyFn reply;
  };

  Platform& platform_;
  WorkerPool& pool_;
  AppState* state_ = nullptr;
  std::vector<Waiting> waiting_;  // until the state is attached
};

}  // namespace arkvale::shell
