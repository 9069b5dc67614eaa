// What every lock of the vault does, whoever asked for it: the page's lock
// button or inactivity lock, its wipe, the session locking, the machine going to
// sleep, or the page's process ending. The page's process ends, taking
// everything the page showed with it; the core locks; then the page loads afresh
// in a new process, which shows the unlock screen. What the page keeps across a
// lock waits for it in the bridge's view-state slot.
#pragma once

#include <chrono>
#include <cstdint>

#include "bridge.hpp"
#include "platform.hpp"

namespace arkvale::shell {

class LockFlow {
 public:
  // The longest a page's process lives on after the answer to its own lock,
  // waiting for the page to take the answer.
  static constexpr std::chrono::milliseconds kAnswerWait{500};

  LockFlow(Platform& platform, Bridge& bridge);

  // Main thread: a lock the shell starts itself. The page ends at once.
  void lock() { restart(); }

 private:
  // The page's own lock was answered: its process ends once the page has the
  // answer (so a caller waiting for it gets it), or after kAnswerWait.
  void answered(bool wiped);
  void restart();

  Platform& platform_;
  Bridge& bridge_;
  std::uint64_t waiting_ = 0;  // the restart waiting for the page, 0 for none
  std::uint64_t restarts_ = 0;
  bool loading_ = false;  // the page has ended and its new one is not loaded yet
};

}  // namespace arkvale::shell
