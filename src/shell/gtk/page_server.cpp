// What the web view may load and who may talk to the bridge: the page served
// from the embedded resource bundle over the app's private scheme, the
// navigation policy that keeps the view on it, the injected scripts, and the
// sender check in front of the bridge; the page's font lists as this system
// can serve them.
#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libsoup/soup.h>

#include "ascii_json.hpp"
#include "assets.hpp"
#include "backend.hpp"
#include "config.hpp"
#include "font_check.hpp"
#include "font_lists.hpp"
#include "page_args.hpp"
#include "url.hpp"

namespace arkvale::shell {

using gtk::ErrorSlot;
using gtk::GBytesPtr;
using gtk::GObjectPtr;
using gtk::owned;

namespace {

constexpr const char* kUiResources = "/com/arkvale/Arkvale/ui/";
constexpr const char* kMessageHandler = "arkvale";
// The script world of the bridge's handler: only the shell's own script, in the
// main frame, runs there (page scripts run in the default world).
constexpr const char* kBridgeWorld = "arkvale-bridge";

bool ui_resource_exists(std::string_view name) {
  const std::string path = kUiResources + owned(name);
  return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr) != FALSE;
}

GBytesPtr shell_resource(const char* name) {
  const std::string path = gtk::kShellResources + std::string(name);
  return GBytesPtr(g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
}

struct StrvFree {
  void operator()(char** v) const noexcept { g_strfreev(v); }
};

struct FcConfigRelease {
  void operator()(FcConfig* c) const noexcept { FcConfigDestroy(c); }
};

struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const noexcept { webkit_script_message_reply_unref(r); }
};

// A JavaScript string's UTF-8 bytes, which may hold a secret: wiped before they
// are freed.
class WipedBytes {
 public:
  explicit WipedBytes(JSCValue* string) {
    GBytes* bytes = jsc_value_to_string_as_bytes(string);
    gsize size = 0;
    // Takes the buffer over (without a copy when nothing else holds it).
    data_ = bytes != nullptr ? static_cast<char*>(g_bytes_unref_to_data(bytes, &size)) : nullptr;
    size_ = size;
  }
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  ~WipedBytes() {
    if (data_ != nullptr) {
      explicit_bzero(data_, size_);
      g_free(data_);
    }
  }
  [[nodiscard]] std::string_view view() const noexcept { return {data_ != nullptr ? data_ : "", size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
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
    if (ok) {
      // Read in place, by length: JavaScriptCore makes its own string of it,
      // at one byte a character when the text is ASCII.
      const std::optional<SecretText> ascii = ascii_json(text);
      if (ascii) text = ascii->view();
      const GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
      GObjectPtr<JSCValue> result(jsc_value_new_string_from_bytes(js.get(), bytes.get()));
      webkit_script_message_reply_return_value(reply.get(), result.get());
    } else {
      const SecretText copy(text);  // needs a NUL
      webkit_script_message_reply_return_error_message(reply.get(), copy.c_str());
    }
  };

  // Only the bridge's world in the main frame can send (see create_page_context);
  // as a second line, the view must show a page of the app's own origin.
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
  std::optional<gtk::PackedArgs> args_text = gtk::take_packed_text(args.get());
  if (!jsc_value_is_string(command.get()) || !args_text) {
    answer(false, kMalformedRequest);
    return TRUE;
  }
  // The name with its length: a NUL inside must not end it early.
  const WipedBytes command_text(command.get());
  // A text over the cap arrives unread; the bridge refuses it.
  PageRequest request{std::string(command_text.view()), std::move(args_text->text), args_text->too_large};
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
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: return FALSE;
  }
  return FALSE;
}

// The origin that the main frame shows the app under.
std::string app_origin() {
#ifdef ARKVALE_DEV_SERVER
  const std::optional<Origin> dev = origin_of(kDevServerUrl);
  return dev->scheme + "://" + dev->host + ":" + std::to_string(dev->port);
#else
  return owned(kScheme) + "://" + owned(kHost);
#endif
}

// The start-up questions as the injected scripts read them: the names, comma
// separated, inside a string literal.
std::string startup_questions() {
  std::string list;
  for (const std::string_view question : kStartupQuestions) {
    if (!list.empty()) list += ',';
    list += question;
  }
  return list;
}

// Adds an embedded script to the main frame of every page, before the page's
// own scripts run; world nullptr is the page's world. In the script,
// "%APP_ORIGIN%" stands for the app's origin and "%STARTUP_QUESTIONS%" for the
// start-up questions.
void inject(WebKitUserContentManager* content, const char* name, const char* world = nullptr) {
  GBytesPtr source = shell_resource(name);
  if (!source) {
    g_warning("injected script %s is not embedded", name);
    return;
  }
  std::string text(static_cast<const char*>(g_bytes_get_data(source.get(), nullptr)), g_bytes_get_size(source.get()));
  const std::pair<std::string_view, std::string> marks[] = {{"%APP_ORIGIN%", app_origin()},
                                                            {"%STARTUP_QUESTIONS%", startup_questions()}};
  for (const auto& [mark, value] : marks) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
      text.replace(at, mark.size(), value);
    }
  }
  WebKitUserScript* script =
      world == nullptr
          ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// posix_spawn's file actions and attributes, destroyed with their scope.
struct SpawnSettings {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  int failed = 0;
  bool has_actions = false;
  bool has_attributes = false;

  SpawnSettings() {
    failed = posix_spawn_file_actions_init(&actions);
    has_actions = failed == 0;
    if (has_actions) failed = posix_spawnattr_init(&attributes);
    has_attributes = has_actions && failed == 0;
  }
  ~SpawnSettings() {
    if (has_attributes) posix_spawnattr_destroy(&attributes);
    if (has_actions) posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
};

// WebKit's sandbox runs each web process under bubblewrap, with D-Bus reached
// through xdg-dbus-proxy. Where a tool is missing or the system lets nobody
// build the namespaces (no unprivileged user namespaces, or a container that
// forbids nesting them), WebKit would end the app instead of showing the page:
// so build a sandbox like WebKit's once first, and go without when that fails.
// Says why, or nullopt when the sandbox can run.
std::optional<std::string> sandbox_unavailable() {
  static constexpr const char* kBwrap = "/usr/bin/bwrap";  // where WebKit looks for them
  for (const char* tool : {kBwrap, "/usr/bin/xdg-dbus-proxy"}) {
    if (g_file_test(tool, G_FILE_TEST_IS_EXECUTABLE) == FALSE) return std::string(tool) + " is missing";
  }
  // posix_spawn, not GLib's fork and exec: this runs on a thread beside GTK's
  // start-up, and posix_spawn runs no fork handlers and no code of the parent
  // in the child, so nothing another thread holds can stall it. An environment
  // of its own, since GTK's start-up may change the process's meanwhile; no
  // descriptor of the app's, and nothing printed.
  const char* argv[] = {kBwrap, "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "--", "true", nullptr};
  const char* envp[] = {nullptr};
  SpawnSettings spawn;
  if (spawn.failed != 0) return std::string("cannot start bubblewrap: ") + std::strerror(spawn.failed);
  sigset_t none;
  sigemptyset(&none);
  int failed = posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);
  if (failed == 0) failed = posix_spawnattr_setsigmask(&spawn.attributes, &none);
  if (failed == 0) failed = posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  if (failed == 0) {
    failed = posix_spawn(&child, kBwrap, &spawn.actions, &spawn.attributes, const_cast<char**>(argv),
                         const_cast<char**>(envp));
  }
  if (failed != 0) return std::string("cannot start bubblewrap: ") + std::strerror(failed);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::string("cannot wait for bubblewrap: ") + std::strerror(errno);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "bubblewrap cannot build a sandbox here (wait status " + std::to_string(status) + ")";
  }
  return std::nullopt;
}

// The user style sheet that drops from the page's font lists the families this
// system has no font for (see font_lists.hpp); empty when nothing is dropped.
std::string page_font_lists() {
  const std::string folder = std::string(kUiResources) + "assets/";
  const std::unique_ptr<char*, StrvFree> names(
      g_resources_enumerate_children(folder.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!names) return {};
  std::string css;
  for (char** name = names.get(); *name != nullptr; ++name) {
    if (!std::string_view(*name).ends_with(".css")) continue;
    const GBytesPtr bytes(g_resources_lookup_data((folder + *name).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (bytes) {
      css.append(static_cast<const char*>(g_bytes_get_data(bytes.get(), nullptr)), g_bytes_get_size(bytes.get()));
    }
  }
  // The configuration the web process will load too (5-10 ms to read).
  const std::unique_ptr<FcConfig, FcConfigRelease> config(FcConfigReference(nullptr));
  if (!config) return {};
  return font_lists_without_missing(
      css, [&config](std::string_view family) { return gtk::fontconfig_provides(config.get(), family); });
}

// JavaScriptCore compiles a function to machine code once its counter passes
// 500 (a call counts 15, a turn of a loop 1). The first screens' code passes it
// while they render once, and that code with its profiles stayed in the web
// process: about 1.3 MiB of its 31, for no time anyone could notice. At ten
// times the counts that code stays interpreted, while the entry list's loops
// over a large vault still pass them within their first run (at 10,000 entries
// the search and category medians are the same).
constexpr std::array<std::pair<const char*, const char*>, 2> kScriptEngineSettings = {{
    {"JSC_thresholdForJITAfterWarmUp", "5000"},
    {"JSC_thresholdForJITSoon", "1000"},
}};

}  // namespace

// WebKit's processes take the engine's settings from the environment they
// start with.
void Platform::Impl::tune_script_engine() {
  for (const auto& [name, value] : kScriptEngineSettings) set_own_environment(name, value);
}

// Building a trial sandbox takes 10-30 ms: it runs on its own thread while GTK
// starts. Without a thread it runs later, when the page's context is made.
void Platform::Impl::probe_sandbox() {
  try {
    sandbox_probe = std::async(std::launch::async, sandbox_unavailable);
  } catch (const std::system_error&) {
    sandbox_probe = {};
  }
}

void Platform::Impl::probe_fonts() {
  try {
    font_lists = std::async(std::launch::async, page_font_lists);
  } catch (const std::system_error&) {
    font_lists = {};
  }
}

void Platform::Impl::create_page_context() {
  context.reset(webkit_web_context_new_ephemeral());  // nothing of the page is written to disk
  // One page from memory and no navigation: no resource or page cache to keep.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The page's process sees none of the user's files: it is given no path, and
  // the page is served from memory.
  const std::optional<std::string> missing = sandbox_probe.valid() ? sandbox_probe.get() : sandbox_unavailable();
  if (missing) {
    g_info("web process sandbox off: %s", missing->c_str());
  } else {
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  }
  const std::string scheme = owned(kScheme);
  webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve_embedded, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  content.reset(webkit_user_content_manager_new());
  // The handler exists only in the bridge's own world, never in the page's world
  // of any frame: a frame cannot post to it, and the signal could not tell
  // which frame had.
  if (webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kMessageHandler,
                                                                             kBridgeWorld) == FALSE) {
    g_warning("could not register the bridge's message handler");
  }
  g_signal_connect(content.get(), "script-message-with-reply-received::arkvale", G_CALLBACK(on_script_message), this);
  inject(content.get(), "bridge.js");
  inject(content.get(), "bridge_world.js", kBridgeWorld);
  if (link_handler) inject(content.get(), "link_handler.js");
  inject(content.get(), "drag_handler.js");
  // On the page's root, a user sheet's !important wins over the page's rules.
  const std::string fonts = font_lists.valid() ? font_lists.get() : page_font_lists();
  if (!fonts.empty()) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(fonts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content.get(), sheet);
    webkit_user_style_sheet_unref(sheet);
  }
}

void Platform::Impl::guard_navigation() { g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this); }

}  // namespace arkvale::shell
