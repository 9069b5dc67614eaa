#include "bridge.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <string.h>  // explicit_bzero

#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "config.hpp"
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

// Wipes the string values of a parsed argument object (clipboard text may be a password).
void wipe_strings(json& value) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    if (text.capacity() > 0) explicit_bzero(text.data(), text.capacity());
  } else if (value.is_structured()) {
    for (auto& item : value) wipe_strings(item);
  }
}

}  // namespace

bool Bridge::is_shell_service(std::string_view name) {
  return name == kServiceClipboardWriteText || name == kServiceOpenUrl || name == kServiceStartDragging ||
         name == kServiceToggleMaximize;
}

void Bridge::handle(PageRequest request, ReplyFn reply) {
  if (is_shell_service(request.command)) {
    handle_service(request, std::move(reply));
    return;
  }
  if (state_ == nullptr) {
    reply(false, "应用尚未就绪");
    return;
  }
  // The worker owns the request; the answer travels back to the main thread.
  auto shared_request = std::make_shared<PageRequest>(std::move(request));
  auto shared_reply = std::make_shared<ReplyFn>(std::move(reply));
  AppState& state = *state_;
  Platform& platform = platform_;
  pool_.submit([&state, &platform, shared_request, shared_reply]() mutable {
    DispatchOutcome outcome = dispatch(state, shared_request->command, shared_request->args_json.view());
    auto answer = std::make_shared<SecretText>(std::move(outcome.text));
    const bool ok = outcome.status == DispatchOutcome::Status::Ok;
    // The reply holds WebKit objects: hand over the only reference, so that it
    // is released on the main thread, never here.
    platform.post_to_main([reply = std::move(shared_reply), answer, ok] { (*reply)(ok, answer->view()); });
  });
}

void Bridge::handle_service(const PageRequest& request, ReplyFn reply) {
  const std::string& command = request.command;
  std::optional<json> args = parse_args(request.args_json.view());
  if (!args) {
    reply(false, invalid_argument("args", command));
    return;
  }
  struct Wiper {
    json& value;
    ~Wiper() { wipe_strings(value); }
  } wiper{*args};

  auto answer = [&reply](const Status& status) {
    if (status) {
      reply(true, "null");
    } else {
      reply(false, status.error().message());
    }
  };

  if (command == kServiceClipboardWriteText) {
    const auto text = args->find("text");
    if (text == args->end() || !text->is_string()) {
      reply(false, invalid_argument("text", command));
      return;
    }
    std::optional<std::string_view> label;
    const auto label_it = args->find("label");
    if (label_it != args->end() && !label_it->is_null()) {
      if (!label_it->is_string()) {
        reply(false, invalid_argument("label", command));
        return;
      }
      label = label_it->get_ref<const std::string&>();
    }
    answer(platform_.clipboard_write_text(text->get_ref<const std::string&>(), label));
  } else if (command == kServiceOpenUrl) {
    const auto url = args->find("url");
    if (url == args->end() || !url->is_string()) {
      reply(false, invalid_argument("url", command));
      return;
    }
    const std::string& target = url->get_ref<const std::string&>();
    if (!is_openable_url(target)) {
      reply(false, "不允许打开的链接: " + target);
      return;
    }
    platform_.open_url(target, [reply = std::move(reply)](const Status& status) {
      if (status) {
        reply(true, "null");
      } else {
        reply(false, status.error().message());
      }
    });
  } else if (command == kServiceStartDragging) {
    answer(platform_.start_window_drag());
  } else if (command == kServiceToggleMaximize) {
    answer(platform_.toggle_maximize());
  }
}

}  // namespace arkvale::shell
