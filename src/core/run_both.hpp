// Two independent pieces of work at the same time: setup and unlock run their
// two Argon2id computations this way.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include "arkvale/errors.hpp"

namespace arkvale {

// Runs a and b at the same time, a on a second thread. If no thread can be
// started, a runs after b on the calling thread: slower, same results. An
// exception in either is caught where it happens (on the helper thread it
// would end the process) and reported once both have finished, a's first, as
// the Internal kind.
[[nodiscard]] inline Status run_both(const std::function<void()>& a, const std::function<void()>& b) {
  std::exception_ptr a_failure, b_failure;
  const auto guarded = [](const std::function<void()>& work, std::exception_ptr& failure) noexcept {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  };
  std::optional<std::thread> helper;
  try {
    helper.emplace(guarded, std::cref(a), std::ref(a_failure));
  } catch (const std::exception&) {
    helper.reset();
  }
  guarded(b, b_failure);
  if (helper) {
    helper->join();
  } else {
    guarded(a, a_failure);
  }
  for (const std::exception_ptr& failure : {a_failure, b_failure}) {
    if (!failure) continue;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      return AppError::internal(e.what());
    } catch (...) {
      return AppError::internal("unknown exception");
    }
  }
  return {};
}

}  // namespace arkvale
