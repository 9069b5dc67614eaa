// The command dispatcher: the core's side of the bridge between the page and the vault.
#pragma once

#include <string>
#include <string_view>

namespace arkvale {

class AppState;

struct DispatchOutcome {
  enum class Status {
    Ok,             // text: the result as compact JSON ("null" for nothing)
    CommandFailed,  // text: the message of the command's AppError
    Refused,        // text: the bridge's own refusal (unknown command, bad argument)
  };
  Status status;
  std::string text;
};

// True for the core's command names (exact, case-sensitive).
[[nodiscard]] bool is_core_command(std::string_view name) noexcept;

// Runs one command to completion on the calling thread. Safe to call from several
// threads at once. args_json is the argument object as JSON text.
[[nodiscard]] DispatchOutcome dispatch(AppState& state, std::string_view command, std::string_view args_json);

}  // namespace arkvale
