#include "bridge.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <string.h>  // explicit_bzero

#include <nlohmann/json.hpp>

#include "arkvale/commands.hpp"
#include "config.hpp"
#include "free_memory.hpp"
#include "transfer_services.hpp"
#include "url.hpp"

namespace arkvale::shell {

namespace {

using nlohmann::json;

std::string invalid_argument(std::string_view name, std::string_view command) {
  return "无效参数 " + std::string(name) + "（命令 " + std::string(command) + "）";
}

// The argument object, or nullopt when the text is not a JSON object.
std::optional<json> parse_args(std::string_view args_json) {
  json args = json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded() || !args.is_object()) return std::nullopt;
  return args;
}

// Objects and arrays inside each other that an argument text may hold; the
// page's deepest record is three.
constexpr std::size_t kMaxArgsDepth = 64;

// Whether an argument text stays within the size and nesting caps. One pass
// over the bytes, nothing copied; whether it is JSON is the parser's business.
bool within_caps(std::string_view text) {
  if (text.size() > PageRequest::kMaxArgsBytes) return false;
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxArgsDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// Wipes the string values of a parsed argument object (clipboard text may be a
// password). Iterative: page input never decides how deep the stack grows.
void wipe_strings(json& root) {
  std::vector<json*> pending{&root};
  while (!pending.empty()) {
    json& value = *pending.back();
    pending.pop_back();
    if (value.is_string()) {
      auto& text = value.get_ref<std::string&>();
      if (text.capacity() > 0) explicit_bzero(text.data(), text.capacity());
    } else if (value.is_structured()) {
      for (auto& item : value) pending.push_back(&item);
    }
  }
}

void answer(ReplyFn& reply, const Status& status) {
  if (status) {
    reply(true, "null");
  } else {
    reply(false, status.error().message());
  }
}

// After a reply this large (the list of a large vault) freed memory goes back
// to the system (free_memory.hpp).
constexpr std::size_t kLargeReply = std::size_t{1} << 20;

// ---- the shell services ------------------------------------------------------
// Each gets the backend, the parsed argument object and the reply, which it
// calls once (now, or later from the main loop).

void clipboard_write_text(Platform& platform, std::string_view command, const json& args, ReplyFn reply) {
  const auto text = args.find("text");
  if (text == args.end() || !text->is_string()) {
    reply(false, invalid_argument("text", command));
    return;
  }
  std::optional<std::string_view> label;
  const auto label_it = args.find("label");
  if (label_it != args.end() && !label_it->is_null()) {
    if (!label_it->is_string()) {
      reply(false, invalid_argument("label", command));
      return;
    }
    label = label_it->get_ref<const std::string&>();
  }
  answer(reply, platform.clipboard_write_text(text->get_ref<const std::string&>(), label));
}

void open_url(Platform& platform, std::string_view command, const json& args, ReplyFn reply) {
  const auto url = args.find("url");
  if (url == args.end() || !url->is_string()) {
    reply(false, invalid_argument("url", command));
    return;
  }
  const std::string& target = url->get_ref<const std::string&>();
  if (const Status openable = check_openable_url(target); !openable) {
    reply(false, openable.error().message());
    return;
  }
  platform.open_url(target, [reply = std::move(reply)](const Status& status) mutable { answer(reply, status); });
}

void start_dragging(Platform& platform, std::string_view, const json&, ReplyFn reply) {
  answer(reply, platform.start_window_drag());
}

void toggle_maximize(Platform& platform, std::string_view, const json&, ReplyFn reply) {
  answer(reply, platform.toggle_maximize());
}

struct ServiceSpec {
  std::string_view name;
  void (*run)(Platform&, std::string_view command, const json& args, ReplyFn reply);
};

// The services the page may call besides the core's commands; every other
// name goes to the core, which refuses what it does not know.
constexpr std::array<ServiceSpec, 4> kServices{{
    {kServiceClipboardWriteText, clipboard_write_text},
    {kServiceOpenUrl, open_url},
    {kServiceStartDragging, start_dragging},
    {kServiceToggleMaximize, toggle_maximize},
}};

const ServiceSpec* find_service(std::string_view name) noexcept {
  for (const auto& service : kServices) {
    if (service.name == name) return &service;
  }
  return nullptr;
}

}  // namespace

void Bridge::attach_state(AppState& state) {
  state_ = &state;
  for (Waiting& waiting : std::exchange(waiting_, {})) handle(std::move(waiting.request), std::move(waiting.reply));
  prepare_startup_answer();
}

void Bridge::prepare_startup_answer() {
  startup_answer_.reset();
  // A job still running may yet change the answer.
  if (state_ == nullptr || core_jobs_running_ != 0) return;
  AppState& state = *state_;
  Platform& platform = platform_;
  const std::uint64_t started = core_jobs_started_;
  pool_.submit([this, &state, &platform, started] {
    DispatchOutcome outcome = dispatch(state, kCheckHasMasterPassword, "{}");
    if (outcome.status != DispatchOutcome::Status::Ok) return;
    // "true" or "false": nothing to wipe.
    platform.post_to_main([this, started, answer = std::move(outcome.text)]() mutable {
      if (core_jobs_started_ == started) startup_answer_ = std::move(answer);
    });
  });
}

void Bridge::core_job_started() {
  startup_answer_.reset();
  ++core_jobs_started_;
  ++core_jobs_running_;
}

ReplyFn Bridge::ending_core_job(ReplyFn reply) {
  return [this, reply = std::move(reply), running = true](bool ok, std::string_view text) mutable {
    if (running) core_job_ended();
    running = false;
    reply(ok, text);
  };
}

void Bridge::handle(PageRequest request, ReplyFn reply) {
  // Names are matched byte for byte, and none holds a NUL.
  if (request.command.find('\0') != std::string::npos) {
    reply(false, kMalformedRequest);
    return;
  }
  // Before anything parses or copies the text.
  if (request.args_too_large || !within_caps(request.args_json.view())) {
    reply(false, invalid_argument("args", request.command));
    return;
  }
  if (request.command == kServiceViewStateKeep) {
    answer(reply, view_state_.keep(request.args_json.view()));
    return;
  }
  if (request.command == kServiceViewStateTake) {
    reply(true, view_state_.take().view());
    return;
  }
  if (request.command == kServiceLockAnswerReceived) {
    reply(true, "null");
    if (lock_events_.received) lock_events_.received();
    return;
  }
  const ServiceSpec* service = find_service(request.command);
  // The core's commands and the file services need the vault: until it is
  // open they wait, as if the page had asked a moment later.
  if (state_ == nullptr && service == nullptr) {
    waiting_.push_back({std::move(request), std::move(reply)});
    return;
  }
  // Only for the page's own form of the question: any other argument text goes
  // to the dispatcher, which judges it.
  if (request.command == kCheckHasMasterPassword && startup_answer_ && request.args_json.view() == "{}") {
    const std::string answer = std::move(*startup_answer_);
    startup_answer_.reset();
    reply(true, answer);
    return;
  }
  if (is_transfer_service(request.command)) {
    core_job_started();
    run_transfer_service(platform_, pool_, *state_, std::move(request),
                         ending_core_job(for_this_page(std::move(reply))));
    scrub_stack();
    return;
  }
  if (service != nullptr) {
    std::optional<json> args = parse_args(request.args_json.view());
    if (!args) {
      reply(false, invalid_argument("args", request.command));
      return;
    }
    {
      struct Wiper {
        json& value;
        ~Wiper() { wipe_strings(value); }
      } wiper{*args};
      service->run(platform_, request.command, *args, std::move(reply));
    }
    args.reset();
    scrub_stack();
    return;
  }
  // The worker owns the request; the answer travels back to the main thread.
  auto shared_request = std::make_shared<PageRequest>(std::move(request));
  auto shared_reply = std::make_shared<ReplyFn>(ending_core_job(std::move(reply)));
  AppState& state = *state_;
  Platform& platform = platform_;
  const std::uint64_t epoch = page_epoch_->load();
  core_job_started();
  pool_.submit([this, &state, &platform, shared_request, shared_reply, epoch, epochs = page_epoch_]() mutable {
    const std::string& command = shared_request->command;
    DispatchOutcome outcome = dispatch(state, command, shared_request->args_json.view());
    const bool ok = outcome.status == DispatchOutcome::Status::Ok;
    // The page that unlocked is gone or going: a lock came while this ran.
    if (ok && (command == "unlock" || command == "setup_master_password") && epochs->load() != epoch) {
      (void)dispatch(state, "lock", {});
    }
    // A wipe empties the key slot before its database work, which may fail.
    const bool wiped = command == "wipe_all_data" && outcome.status != DispatchOutcome::Status::Refused;
    const bool locked = wiped || (ok && command == "lock");
    auto answer = std::make_shared<SecretText>(std::move(outcome.text));
    // The reply holds WebKit objects: hand over the only reference, so that it
    // is released on the main thread, never here.
    platform.post_to_main([this, reply = std::move(shared_reply), answer = std::move(answer), ok, locked, wiped, epoch,
                           epochs]() mutable {
      if (epochs->load() != epoch) {
        withhold(*reply);
        return;
      }
      const std::size_t size = answer->size();
      (*reply)(ok, answer->view());
      reply.reset();
      answer.reset();
      if (size >= kLargeReply) release_free_memory();
      // Only the page now shown restarts; a lock of a page already gone is covered.
      if (locked && epochs->load() == epoch && lock_events_.answered) lock_events_.answered(wiped);
    });
    scrub_stack();
  });
}

// The page that asked has started over since: it is gone, and the answer (a
// listing, a password, a file's text) would only be left in this process as a
// JavaScript string. The vault is locked by then.
void Bridge::withhold(ReplyFn& reply) { reply(false, AppError::app_locked().message()); }

ReplyFn Bridge::for_this_page(ReplyFn reply) {
  return [reply = std::move(reply), epoch = page_epoch_->load(), epochs = page_epoch_](bool ok,
                                                                                       std::string_view text) mutable {
    if (epochs->load() != epoch) {
      withhold(reply);
    } else {
      reply(ok, text);
    }
  };
}

void Bridge::lock_core(std::function<void()> done) {
  if (state_ == nullptr) {
    platform_.post_to_main(std::move(done));
    return;
  }
  AppState& state = *state_;
  Platform& platform = platform_;
  core_job_started();
  pool_.submit([this, &state, &platform, done = std::move(done)]() mutable {
    (void)dispatch(state, "lock", {});
    platform.post_to_main([this, done = std::move(done)] {
      core_job_ended();
      done();
    });
  });
}

}  // namespace arkvale::shell
