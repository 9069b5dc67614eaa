// The shell's side of the page's invoke(): shell services run here on the main
// thread; every other name goes to the core dispatcher on the worker pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform.hpp"
#include "view_state.hpp"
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

  // Main thread. Works out, on a worker, the core's answer to the page's
  // start-up question whether a master password is set, so that the page's next
  // check_has_master_password is answered within the call, in the same task of
  // the page as its question. An answer that waits for a worker reaches the
  // page's process behind its script, which then paints the loading screen
  // first. Nothing is kept while a job that reaches the core runs, and whatever
  // reaches the core afterwards drops what was kept: the answer is always the
  // one the core would give. Called once the vault is open and whenever the
  // page starts over.
  void prepare_startup_answer();

  // Main thread. A shell service (a name in the bridge's service table) runs
  // here; any other name goes to the core. The reply is always delivered on
  // the main thread.
  void handle(PageRequest request, ReplyFn reply);

  // What the page's own locks tell the shell, on the main thread.
  struct LockEvents {
    // The page's `lock` or `wipe_all_data` has been answered: the core is
    // locked. `wiped` for the wipe.
    std::function<void(bool wiped)> answered;
    // The injected bridge has handed that answer to the page's code.
    std::function<void()> received;
  };
  void on_page_lock(LockEvents events) { lock_events_ = std::move(events); }
  // The page is starting over: an answer to the old page's request that comes
  // from now on is withheld, and its `unlock` or `setup_master_password` that
  // succeeds from now on locks the vault again at once.
  void page_restarting() { ++*page_epoch_; }
  // Locks the core on the worker pool, then runs `done` on the main thread.
  void lock_core(std::function<void()> done);
  ViewStateSlot& view_state() noexcept { return view_state_; }

 private:
  struct Waiting {
    PageRequest request;
    ReplyFn reply;
  };
  static void withhold(ReplyFn& reply);
  // `reply`, which withholds an answer that comes after the page started over.
  ReplyFn for_this_page(ReplyFn reply);
  // Main thread: a job that reaches the core starts (it drops the kept start-up
  // answer) and ends.
  void core_job_started();
  void core_job_ended() { --core_jobs_running_; }
  // `reply`, which ends the job (once) when it is called.
  ReplyFn ending_core_job(ReplyFn reply);

  Platform& platform_;
  WorkerPool& pool_;
  AppState* state_ = nullptr;
  std::vector<Waiting> waiting_;  // until the state is attached
  ViewStateSlot view_state_;
  LockEvents lock_events_;
  std::optional<std::string> startup_answer_;  // see prepare_startup_answer
  std::uint64_t core_jobs_started_ = 0;
  int core_jobs_running_ = 0;
  // Shared with the jobs, which may outlive the bridge at exit.
  std::shared_ptr<std::atomic<std::uint64_t>> page_epoch_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace arkvale::shell
