// Text that may hold a secret (a password in a request or an answer): its bytes
// are wiped when it is freed or overwritten.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <string.h>  // explicit_bzero

namespace arkvale::shell {

// Wipes the whole capacity and empties the text: a moved-from or shrunk string
// may keep old bytes.
inline void wipe_text(std::string& text) noexcept {
  if (text.capacity() > 0) explicit_bzero(text.data(), text.capacity());
  text.clear();
}

class SecretText {
 public:
  SecretText() = default;
  // Takes the text over and wipes what the move leaves behind in `text`: a
  // short string's bytes stay in its inline buffer.
  explicit SecretText(std::string&& text) noexcept : text_(std::move(text)) { wipe(text); }
  explicit SecretText(std::string_view text) : text_(text) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      wipe(text_);
      text_ = std::move(other.text_);
      wipe(other.text_);
    }
    return *this;
  }
  ~SecretText() { wipe(text_); }

  [[nodiscard]] std::string_view view() const noexcept { return text_; }
  [[nodiscard]] const char* c_str() const noexcept { return text_.c_str(); }
  [[nodiscard]] std::size_t size() const noexcept { return text_.size(); }

 private:
  static void wipe(std::string& text) noexcept { wipe_text(text); }
  std::string text_;
};

// A dead stack frame keeps what its locals held, and a short string keeps its
// text inside the object: once a request has been handled, the stack below the
// caller (where the parser, the command and their strings lived) is zeroed.
[[gnu::noinline]] inline void scrub_stack() noexcept {
  std::array<unsigned char, 256 * 1024> area;
  explicit_bzero(area.data(), area.size());
}

}  // namespace arkvale::shell
