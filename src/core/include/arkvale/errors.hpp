// The one error type of every core operation. Errors are values: nothing in the
// core throws across a module boundary.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace arkvale {

// Internal: a failure of the machine rather than of the vault (an allocation
// failure, no thread), reported instead of ending the process.
enum class ErrorKind {
  Crypto,
  Database,
  Serialize,
  MasterPasswordWrong,
  AppLocked,
  NotFound,
  Internal,
  Shell,
  Transfer
};

class AppError {
 public:
  [[nodiscard]] static AppError crypto(std::string text) { return {ErrorKind::Crypto, std::move(text)}; }
  [[nodiscard]] static AppError database(std::string description) {
    return {ErrorKind::Database, std::move(description)};
  }
  [[nodiscard]] static AppError serialize(std::string description) {
    return {ErrorKind::Serialize, std::move(description)};
  }
  [[nodiscard]] static AppError master_password_wrong() { return {ErrorKind::MasterPasswordWrong, {}}; }
  [[nodiscard]] static AppError app_locked() { return {ErrorKind::AppLocked, {}}; }
  [[nodiscard]] static AppError not_found(std::string id) { return {ErrorKind::NotFound, std::move(id)}; }
  [[nodiscard]] static AppError internal(std::string description) {
    return {ErrorKind::Internal, std::move(description)};
  }
  // A failure of the desktop shell (clipboard, URL opener, window, start-up),
  // worded by the shell itself: its text is the whole message.
  [[nodiscard]] static AppError shell(std::string text) { return {ErrorKind::Shell, std::move(text)}; }
  // A failure of moving data in or out (import, backup, restore, plain export):
  // its text is the whole message, written for the user.
  [[nodiscard]] static AppError transfer(std::string text) { return {ErrorKind::Transfer, std::move(text)}; }

  [[nodiscard]] ErrorKind kind() const noexcept { return kind_; }
  // The carried text: Crypto's own text, the SQLite or JSON description, the
  // missing id, or the description of an internal failure.
  [[nodiscard]] const std::string& detail() const noexcept { return detail_; }
  // The outward form: the only text the page ever sees.
  [[nodiscard]] std::string message() const {
    switch (kind_) {
      case ErrorKind::Crypto: return "加密错误: " + detail_;
      case ErrorKind::Database: return "数据库错误: " + detail_;
      case ErrorKind::Serialize: return "序列化错误: " + detail_;
      case ErrorKind::MasterPasswordWrong: return "主密码错误";
      case ErrorKind::AppLocked: return "应用已锁定";
      case ErrorKind::NotFound: return "未找到记录: " + detail_;
      case ErrorKind::Internal: return "内部错误: " + detail_;
      case ErrorKind::Shell: return detail_;
      case ErrorKind::Transfer: return detail_;
    }
    return detail_;
  }

  friend bool operator==(const AppError&, const AppError&) = default;

 private:
  AppError(ErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  ErrorKind kind_;
  std::string detail_;
};

// A value or an AppError. Minimal on purpose: C++20 has no std::expected.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}         // NOLINT(implicit)
  Result(AppError error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(implicit)

  [[nodiscard]] bool has_value() const noexcept { return data_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  [[nodiscard]] T& value() & {
    assert(has_value());
    return std::get<0>(data_);
  }
  [[nodiscard]] const T& value() const& {
    assert(has_value());
    return std::get<0>(data_);
  }
  [[nodiscard]] T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(data_));
  }
  [[nodiscard]] const AppError& error() const& {
    assert(!has_value());
    return std::get<1>(data_);
  }
  [[nodiscard]] AppError&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(data_));
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, AppError> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(AppError error) : error_(std::move(error)) {}  // NOLINT(implicit)

  [[nodiscard]] bool has_value() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }
  [[nodiscard]] const AppError& error() const& {
    assert(error_);
    return *error_;
  }
  [[nodiscard]] AppError&& error() && {
    assert(error_);
    return std::move(*error_);
  }

 private:
  std::optional<AppError> error_;
};

using Status = Result<void>;

}  // namespace arkvale

// Shorthands that keep a function a straight list of fallible steps: they
// return the error of a failed Result or Status unchanged.
#define ARKVALE_TRY(expr)                                                                  \
  do {                                                                                     \
    if (auto arkvale_try_ = (expr); !arkvale_try_) return std::move(arkvale_try_).error(); \
  } while (0)

// Declares `var` holding the value of a successful Result.
#define ARKVALE_TRY_ASSIGN(var, expr)                        \
  auto var##_result = (expr);                                \
  if (!var##_result) return std::move(var##_result).error(); \
  auto var = std::move(var##_result).value()
