#include "lock_flow.hpp"

namespace arkvale::shell {

LockFlow::LockFlow(Platform& platform, Bridge& bridge) : platform_(platform), bridge_(bridge) {
  bridge_.on_page_lock({[this](bool wiped) { answered(wiped); },
                        [this] {
                          if (waiting_ != 0) restart();
                        }});
}

void LockFlow::answered(bool wiped) {
  // From now on an unlock of the old page that ends is undone.
  bridge_.page_restarting();
  // A wiped vault starts from the beginning: nothing of the old page is kept.
  if (wiped) bridge_.view_state().clear();
  const std::uint64_t id = ++restarts_;
  waiting_ = id;
  platform_.post_to_main(
      [this, id] {
        if (waiting_ == id) restart();
      },
      kAnswerWait);
}

void LockFlow::restart() {
  waiting_ = 0;
  ++restarts_;
  // Several locks at once (the session locks as the machine goes to sleep): the
  // page has ended already and no new one shows yet.
  if (loading_) return;
  loading_ = true;
  // Before the core's lock: an unlock still running for the old page is undone.
  bridge_.page_restarting();
  platform_.end_page();
  // After the page's own lock the core is locked already; locking again costs
  // nothing and covers an unlock of the old page that ended meanwhile.
  bridge_.lock_core([this] {
    loading_ = false;
    bridge_.prepare_startup_answer();  // for the new page's first question
    platform_.load_page();
  });
}

}  // namespace arkvale::shell
