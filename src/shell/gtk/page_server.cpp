// What the web view may load and who may talk to the bridge: the page served
// from the embedded resource bundle over the app's private scheme, the
// navigation policy that keeps the view on it, the injected scripts, and the
// sender check in front of the bridge.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <libsoup/soup.h>

#include "assets.hpp"
#include "backend.hpp"
#include "config.hpp"
#include "page_args.hpp"
#include "url.hpp"

namespace arkvale::shell {

using gtk::ErrorSlot;
using gtk::GBytesPtr;
using gtk::GCharPtr;
using gtk::GObjectPtr;
using gtk::owned;

namespace {

constexpr const char* kUiResources = "/com/arkvale/Arkvale/ui/";
constexpr const char* kMessageHandler = "arkvale";
constexpr const char* kUntrustedSender = "拒绝来自非应用页面的请求";
constexpr const char* kMalformedRequest = "无效的请求";

bool ui_resource_exists(std::string_view name) {
  const std::string path = kUiResources + owned(name);
  return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr) != FALSE;
}

GBytesPtr shell_resource(const char* name) {
  const std::string path = gtk::kShellResources + std::string(name);
  return GBytesPtr(g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
}

struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const noexcept { webkit_script_message_reply_unref(r); }
};

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers a request of the app's scheme from the embedded page files.
void serve_embedded(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::optional<Origin> origin = uri != nullptr ? origin_of(uri) : std::nullopt;
  if (!origin || origin->host != kHost || origin->port != -1) {
    finish_with_error(request, "unknown host");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::optional<AssetLookup> lookup = resolve_asset(path != nullptr ? path : "", ui_resource_exists);
  if (!lookup) {
    finish_with_error(request, "index.html is not embedded");
    return;
  }
  if (lookup->fell_back_to_index) g_debug("asset %s not found, serving index.html instead", path);

  const std::string resource = kUiResources + lookup->name;
  ErrorSlot error;
  GBytesPtr bytes(g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, error.out()));
  if (!bytes) {
    finish_with_error(request, error.message());
    return;
  }
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  const std::string type = owned(media_type_for(lookup->name));
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (type == "text/html") {
    soup_message_headers_append(headers, "Content-Security-Policy", owned(kContentSecurityPolicy).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply,
                           gpointer data) {
  auto* impl = static_cast<Platform::Impl*>(data);
  std::shared_ptr<WebKitScriptMessageReply> reply(webkit_script_message_reply_ref(raw_reply), ScriptReplyUnref{});
  std::shared_ptr<JSCContext> js(static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value))),
                                 gtk::GObjectUnref{});
  ReplyFn answer = [reply, js](bool ok, std::string_view text) {
    const SecretText copy(text);  // needs a NUL; the answer may hold passwords
    if (ok) {
      GObjectPtr<JSCValue> result(jsc_value_new_string(js.get(), copy.c_str()));
      webkit_script_message_reply_return_value(reply.get(), result.get());
    } else {
      webkit_script_message_reply_return_error_message(reply.get(), copy.c_str());
    }
  };

  // The signal names no sender: only a page of the app's own origin may be
  // shown in this view, so check what the view shows now.
  const char* uri = impl->view != nullptr ? webkit_web_view_get_uri(impl->view) : nullptr;
  if (uri == nullptr || !is_app_url(uri)) {
    answer(false, kUntrustedSender);
    return TRUE;
  }
  if (!jsc_value_is_object(value)) {
    answer(false, kMalformedRequest);
    return TRUE;
  }
  GObjectPtr<JSCValue> command(jsc_value_object_get_property(value, "command"));
  GObjectPtr<JSCValue> args(jsc_value_object_get_property(value, "args"));
  std::optional<SecretText> args_text = gtk::take_packed_text(args.get());
  if (!jsc_value_is_string(command.get()) || !args_text) {
    answer(false, kMalformedRequest);
    return TRUE;
  }
  GCharPtr command_text(jsc_value_to_string(command.get()));
  PageRequest request{command_text.get(), std::move(*args_text)};
  impl->hooks.request(std::move(request), std::move(answer));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // An undecided navigation would be allowed: decide every one.
      if (uri != nullptr && is_app_url(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return FALSE;
  }
  return FALSE;
}

void inject(WebKitUserContentManager* content, const char* name) {
  GBytesPtr source = shell_resource(name);
  if (!source) {
    g_warning("injected script %s is not embedded", name);
    return;
  }
  const std::string text(static_cast<const char*>(g_bytes_get_data(source.get(), nullptr)), g_bytes_get_size(source.get()));
  WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

void Platform::Impl::create_page_context() {
  context.reset(webkit_web_context_new_ephemeral());  // nothing of the page is written to disk
  const std::string scheme = owned(kScheme);
  webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve_embedded, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  content.reset(webkit_user_content_manager_new());
  if (webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kMessageHandler, nullptr) == FALSE) {
    g_warning("could not register the bridge's message handler");
  }
  g_signal_connect(content.get(), "script-message-with-reply-received::arkvale", G_CALLBACK(on_script_message), this);
  inject(content.get(), "bridge.js");
  if (link_handler) inject(content.get(), "link_handler.js");
  inject(content.get(), "drag_handler.js");
}

void Platform::Impl::guard_navigation() { g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this); }

}  // namespace arkvale::shell
