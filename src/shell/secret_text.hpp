// Text that may hold a secret (a password in a request or an answer): its bytes
// are wiped when it is freed or overwritten.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <string.h>  // explicit_bzero

namespace arkvale::shell {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) noexcept : text_(std::move(text)) {}
  explicit SecretText(std::string_view text) : text_(text) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      wipe();
      text_ = std::move(other.text_);
      other.wipe();
    }
    return *this;
  }
  ~SecretText() { wipe(); }

  [[nodiscard]] std::string_view view() const noexcept { return text_; }
  [[nodiscard]] const char* c_str() const noexcept { return text_.c_str(); }
  [[nodiscard]] std::size_t size() const noexcept { return text_.size(); }

 private:
  void wipe() noexcept {
    // Wipe the whole capacity: a moved-from or shrunk string may keep old bytes.
    if (text_.capacity() > 0) explicit_bzero(text_.data(), text_.capacity());
    text_.clear();
  }
  std::string text_;
};

}  // namespace arkvale::shell
