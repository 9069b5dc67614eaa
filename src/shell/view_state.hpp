// What the page keeps across a lock: the sidebar's filter, the search text, the
// settings panel's flag and the settings in force. A lock starts the page over in
// a new process; these four values wait here for the new page, which takes them
// once. Nothing else gets in: the slot accepts exactly these values, checked, so
// it can never carry entry data over a lock.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "arkvale/errors.hpp"
#include "secret_text.hpp"

namespace arkvale::shell {

class ViewStateSlot {
 public:
  // Replaces what is kept with the page's values, an object
  // {category, searchQuery, showSettings, settings}; other keys are dropped. A
  // value of the wrong kind refuses the whole object and keeps what was there.
  Status keep(std::string_view args_json);
  // What was kept, as a JSON object, or "null"; the slot is empty afterwards.
  SecretText take();
  void clear() {
    kept_.reset();
    question_limit_ = initial_question_limit();
  }

  // How long a question the page asks (confirm(), which stops the page's
  // script, and with it every timer of the page, until it is answered) may go
  // unanswered: the shortest of the page's timers (clipboard clearing, password
  // hiding, inactivity lock) under the settings it kept last, within the times
  // the settings offer (the core stores any number the page sends). Taking
  // what was kept leaves it.
  std::chrono::seconds question_limit() const noexcept { return question_limit_; }

 private:
  // Under the initial settings, before the page has kept any.
  static std::chrono::seconds initial_question_limit();

  std::optional<SecretText> kept_;
  std::chrono::seconds question_limit_ = initial_question_limit();
};

}  // namespace arkvale::shell
