// The Linux backend: GTK 3 window, WebKitGTK 4.1 web view, the page served from
// the embedded resource bundle over the app's private scheme.
#include "platform.hpp"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <webkit2/webkit2.h>

#include "assets.hpp"
#include "config.hpp"
#include "gobject_ptr.hpp"
#include "url.hpp"

namespace arkvale::shell {

using gtk::ErrorSlot;
using gtk::GBytesPtr;
using gtk::GCharPtr;
using gtk::GObjectPtr;

namespace {

// Both prefixes end in a slash because names are appended to them directly: "index.html" becomes
// "/com/arkvale/Arkvale/ui/index.html". The page files and the shell's own scripts and icon sit
// under separate prefixes, so serve_embedded, which looks only under this one, does not serve the
// shell's files.
constexpr const char* kUiResources = "/com/arkvale/Arkvale/ui/";
constexpr const char* kShellResources = "/com/arkvale/Arkvale/shell/";
// The signal name in create_window repeats this word as its detail ("::arkvale"). Change both
// together, or on_script_message is no longer called.
constexpr const char* kMessageHandler = "arkvale";
constexpr const char* kUntrustedSender = "拒绝来自非应用页面的请求";
constexpr const char* kMalformedRequest = "无效的请求";

// A string_view need not end in a NUL, while the C functions called here need one. The temporary
// lives until the end of the full expression, so owned(x).c_str() may be passed to a call but not
// kept in a variable.
std::string owned(std::string_view text) { return std::string(text); }

bool ui_resource_exists(std::string_view name) {
  const std::string path = kUiResources + owned(name);
  return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr) != FALSE;
}

// Yields an empty pointer when the resource is not in the bundle. The lookup error is dropped, so
// the caller has to test the result.
GBytesPtr shell_resource(const char* name) {
  const std::string path = kShellResources + std::string(name);
  return GBytesPtr(g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
}

struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const noexcept { webkit_script_message_reply_unref(r); }
};

// Text that GLib allocated and that may hold a secret: wiped before g_free.
struct WipedGChar {
  // explicit_bzero is used because a plain memset just before g_free may be optimised away. The
  // length is measured before the wipe, since afterwards the text would read as empty.
  void operator()(gchar* text) const noexcept {
    if (text != nullptr) {
      explicit_bzero(text, std::strlen(text));
      g_free(text);
    }
  }
};
using WipedGCharPtr = std::unique_ptr<gchar, WipedGChar>;

// Every failure reaches WebKit as G_IO_ERROR_NOT_FOUND and only the message tells them apart. The
// request does not take the error over, so it is freed here. A request must be finished once, so
// callers return right after this.
void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers a request of the app's scheme from the embedded page files.
void serve_embedded(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The origin is checked before the path is looked at: a URL that does not parse, names another
  // host or has a port other than -1 gets an error and no file.
  const std::optional<Origin> origin = uri != nullptr ? origin_of(uri) : std::nullopt;
  if (!origin || origin->host != kHost || origin->port != -1) {
    finish_with_error(request, "unknown host");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // resolve_asset gets ui_resource_exists as its test for which names are embedded. Its result may
  // name index.html in place of the path asked for, so everything below uses lookup->name and not
  // path, including the media type.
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
  // The stream holds its own reference to the bytes and the response one to the stream, so the
  // local pointers may let go on return while WebKit is still reading.
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  const std::string type = owned(media_type_for(lookup->name));
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // The comparison is exact: the policy header goes out only while media_type_for returns
  // "text/html" with nothing after it. Adding a charset parameter there would need a change here
  // too.
  if (type == "text/html") {
    soup_message_headers_append(headers, "Content-Security-Policy", owned(kContentSecurityPolicy).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// State shared by the signal handlers, which get a raw pointer to it as their user data. It must
// therefore outlive the GTK and WebKit objects that hold such a pointer. `window` and `view` are
// plain pointers that on_window_destroy clears together, so code that can run without a window has
// to test them first.
struct Platform::Impl {
  bool link_handler = false;
  Hooks hooks;
  GObjectPtr<GtkApplication> app;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitUserContentManager> content;
  GtkWidget* window = nullptr;  // owned by the application while open
  WebKitWebView* view = nullptr;  // owned by the window
  GObjectPtr<GdkPixbuf> icon;
  // Set only when the setup hook asks to end the app. run() then returns it in place of
  // GApplication's own status.
  std::optional<int> exit_status;
  // Set at the first activation and never cleared, so the window and the setup hook are started
  // once even if the app is activated again after the window has gone.
  bool setup_done = false;

  // The last primary-button press on the page, for starting a window move.
  struct Press {
    bool down = false;
    guint button = 0;
    gint root_x = 0;
    gint root_y = 0;
    // The event's own timestamp. The window manager gets it with the move request, to match the
    // request to the press.
    guint32 time = 0;
  } press;

  void activate();
  void create_window();
  void add_actions();
  void inject(const char* name);
  void show_about();
  void toggle_fullscreen();
  // Destroying the window runs on_window_destroy, which clears the pointer, so a second call does
  // nothing.
  void close_window() {
    if (window != nullptr) gtk_widget_destroy(window);
  }
};

// ---- signal handlers -------------------------------------------------------

namespace {

// Checks the sender, then the shape {command, args} with both values strings, and hands the
// request with its answer function to hooks.request. Each path that refuses answers with an error
// first, so the page's promise does not stay pending. TRUE tells WebKit that the reply is dealt
// with here, even if it comes later.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply,
                           gpointer data) {
  auto* impl = static_cast<Platform::Impl*>(data);
  // The answer may be given after this handler has returned, so the reply and the JavaScript
  // context each get a reference of their own. They are shared_ptrs because the lambda captures
  // them by copy; the last copy to go drops the reference.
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
  // A missing property comes back as JavaScript's undefined, which fails the string test below, so
  // a message without "command" or "args" is answered as malformed.
  GObjectPtr<JSCValue> command(jsc_value_object_get_property(value, "command"));
  GObjectPtr<JSCValue> args(jsc_value_object_get_property(value, "args"));
  if (!jsc_value_is_string(command.get()) || !jsc_value_is_string(args.get())) {
    answer(false, kMalformedRequest);
    return TRUE;
  }
  GCharPtr command_text(jsc_value_to_string(command.get()));
  // Both this GLib copy and the SecretText made from it hold the arguments. The wiping pointer
  // clears this one when the handler returns; the other moves on with the request.
  WipedGCharPtr args_text(jsc_value_to_string(args.get()));
  PageRequest request{command_text.get(), SecretText(std::string_view(args_text.get()))};
  impl->hooks.request(std::move(request), std::move(answer));
  return TRUE;
}

// Returning TRUE means the decision was made here; FALSE leaves it to WebKit's default handling.
// Navigations stay within the app's own URLs, a request for a new window is always ignored, and
// responses are left to WebKit.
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

// The second half of on_script_dialog. The answer has to be set before webkit_script_dialog_close,
// which lets the waiting script go on. Closing the box by its title bar or with Escape arrives as
// a response other than OK and so counts as a refusal. The unref balances the reference taken when
// the signal was connected.
void on_script_dialog_response(GtkDialog* box, gint response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  }
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(box));
}

// alert() and confirm() as modal dialogs of the window; confirm answers true
// only for OK. A view under automation keeps WebKit's own dialogs, which the
// WebDriver session can see and answer.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  auto* impl = static_cast<Platform::Impl*>(data);
  if (webkit_web_view_is_controlled_by_automation(view)) return FALSE;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // Other kinds, such as prompt(), fall through to WebKit's own dialog.
  if (type != WEBKIT_SCRIPT_DIALOG_CONFIRM && type != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  // The message comes from the page, so it is passed as an argument to "%s": used as the format
  // itself, a "%" in it would be interpreted.
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(impl->window),
                                          static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                                          "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), owned(kProductName).c_str());
  // The interface speaks Chinese whatever the system's language is.
  if (confirm) gtk_dialog_add_button(GTK_DIALOG(box), "取消", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), "确定", GTK_RESPONSE_OK);
  // Enter triggers the default button, so for a question it is Cancel: confirming takes a
  // deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(box), confirm ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  // The dialog outlives this handler, so it is referenced until on_script_dialog_response runs.
  // Returning TRUE below without closing it keeps the page's script waiting for the answer.
  g_signal_connect(box, "response", G_CALLBACK(on_script_dialog_response), webkit_script_dialog_ref(dialog));
  gtk_widget_show(box);
  return TRUE;
}

// Browser items that make no sense in the app's one page: going back or reloading
// would restart the interface under an unlocked core, and the rest open or save
// things elsewhere (navigation policy denies those anyway).
bool is_browser_item(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    // Whatever is not listed stays in the menu, such as the editing items. Separators land here
    // too, which is why on_context_menu handles a leading one itself.
    default:
      return false;
  }
}

// Edits WebKit's proposed menu in place. For example, Back, Reload, separator, Copy: Back and
// Reload are removed, then the separator now in front, and since one item is left a new separator
// and the about item follow, giving Copy, separator, About. If nothing is left, the about item
// stands alone.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  auto* impl = static_cast<Platform::Impl*>(data);
  // Collect first: removing while walking the list would skip items.
  std::vector<WebKitContextMenuItem*> unwanted;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (is_browser_item(webkit_context_menu_item_get_stock_action(item))) unwanted.push_back(item);
  }
  for (WebKitContextMenuItem* item : unwanted) webkit_context_menu_remove(menu, item);
  // Don't start the menu with a separator once the browser items are gone.
  GList* first = webkit_context_menu_get_items(menu);
  if (first != nullptr && webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(first->data))) {
    webkit_context_menu_remove(menu, static_cast<WebKitContextMenuItem*>(first->data));
  }
  // This is the action that add_actions registers on the application, so choosing the item runs
  // show_about.
  GAction* about = g_action_map_lookup_action(G_ACTION_MAP(impl->app.get()), "about");
  if (about != nullptr) {
    if (webkit_context_menu_get_n_items(menu) > 0) {
      webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    }
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(about, "关于 Arkvale", nullptr));
  }
  // FALSE lets WebKit show the menu as it now stands; TRUE would suppress it.
  return FALSE;
}

// Records each plain press whatever its button; start_window_drag tests for the primary one. GDK
// reports a double click as an extra event of another type after the ordinary press, and the type
// test skips it. FALSE passes the event on, so the page still gets the click.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<Platform::Impl*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    impl->press = {true, event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
  }
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<Platform::Impl*>(data)->press.down = false;
  return FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) { static_cast<Platform::Impl*>(data)->close_window(); }

// Runs however the window goes: by the window manager, the close action or the page closing
// itself. Both pointers are cleared together because the view is a child of the window and is
// destroyed with it.
void on_window_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<Platform::Impl*>(data);
  impl->window = nullptr;
  impl->view = nullptr;
}

#ifdef ARKVALE_WEBDRIVER
// A WebDriver session is given the app's existing view instead of a new one, so it drives the same
// page and bridge that a user would.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Platform::Impl*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, owned(kProductName).c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}
#endif

void on_activate(GApplication*, gpointer data) { static_cast<Platform::Impl*>(data)->activate(); }

// Makes a GAction callback out of a member function of Impl. The method is a template argument,
// fixed at compile time, so the user data only has to carry the object.
template <auto Method>
void action_callback(GSimpleAction*, GVariant*, gpointer data) {
  (static_cast<Platform::Impl*>(data)->*Method)();
}

void quit_app(Platform::Impl& impl) { g_application_quit(G_APPLICATION(impl.app.get())); }

void on_quit_action(GSimpleAction*, GVariant*, gpointer data) { quit_app(*static_cast<Platform::Impl*>(data)); }

}  // namespace

// ---- window ----------------------------------------------------------------

void Platform::Impl::inject(const char* name) {
  GBytesPtr source = shell_resource(name);
  if (!source) {
    g_warning("injected script %s is not embedded", name);
    return;
  }
  // Built with the explicit size, because GBytes does not promise a NUL at the end of its data,
  // while webkit_user_script_new needs one.
  const std::string text(static_cast<const char*>(g_bytes_get_data(source.get(), nullptr)), g_bytes_get_size(source.get()));
  WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  // The content manager keeps its own reference to the script, so the one from its creation is
  // dropped here.
  webkit_user_script_unref(script);
}

// Needs both the application and the window to exist. Actions added to the application are named
// with "app." and those of the window with "win.", and the shortcuts below must use these full
// names. Each key list ends with nullptr, and <Primary> is Ctrl on Linux.
void Platform::Impl::add_actions() {
  static const GActionEntry app_actions[] = {
      {"quit", on_quit_action, nullptr, nullptr, nullptr, {}},
      {"about", action_callback<&Impl::show_about>, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(app.get()), app_actions, G_N_ELEMENTS(app_actions), this);
  static const GActionEntry window_actions[] = {
      {"close", action_callback<&Impl::close_window>, nullptr, nullptr, nullptr, {}},
      {"fullscreen", action_callback<&Impl::toggle_fullscreen>, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(window), window_actions, G_N_ELEMENTS(window_actions), this);

  const char* quit_keys[] = {"<Primary>q", nullptr};
  const char* close_keys[] = {"<Primary>w", nullptr};
  const char* fullscreen_keys[] = {"F11", nullptr};
  gtk_application_set_accels_for_action(app.get(), "app.quit", quit_keys);
  gtk_application_set_accels_for_action(app.get(), "win.close", close_keys);
  gtk_application_set_accels_for_action(app.get(), "win.fullscreen", fullscreen_keys);
}

// The order matters: the context and its scheme come first, then the content manager with its
// handler and scripts, then the view built from both, then the window. Loading starts last, so the
// first navigation already passes on_decide_policy and the first document gets the injected
// scripts.
void Platform::Impl::create_window() {
  context.reset(webkit_web_context_new_ephemeral());  // nothing of the page is written to disk
#ifdef ARKVALE_WEBDRIVER
  webkit_web_context_set_automation_allowed(context.get(), TRUE);
  g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  const gboolean automated = TRUE;
#else
  const gboolean automated = FALSE;
#endif
  const std::string scheme = owned(kScheme);
  webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve_embedded, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // Pages of a custom scheme do not count as secure by default, which would deny them the web
  // features kept for secure contexts. The next call lets the scheme take part in cross-origin
  // requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  content.reset(webkit_user_content_manager_new());
  if (webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kMessageHandler, nullptr) == FALSE) {
    g_warning("could not register the bridge's message handler");
  }
  g_signal_connect(content.get(), "script-message-with-reply-received::arkvale", G_CALLBACK(on_script_message), this);
  // Scripts added for the same moment run in the order they were added, so bridge.js comes before
  // the handlers. link_handler is read only here: enable_link_handler has no effect once the
  // window has been made.
  inject("bridge.js");
  if (link_handler) inject("link_handler.js");
  inject("drag_handler.js");

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
#ifdef ARKVALE_DEVTOOLS
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);

  // The context, the content manager and the automation flag can only be given at construction,
  // hence g_object_new. The new view has a floating reference, which the window takes over in
  // gtk_container_add.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                      content.get(), "settings", settings.get(), "is-controlled-by-automation",
                                      automated, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);

  window = gtk_application_window_new(app.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_set_title(win, owned(kProductName).c_str());
  gtk_window_set_default_size(win, kWindowWidth, kWindowHeight);
  // Only min_width and min_height are filled in, and GDK_HINT_MIN_SIZE tells GTK to read just
  // those.
  GdkGeometry geometry{};
  geometry.min_width = kWindowMinWidth;
  geometry.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (icon) gtk_window_set_icon(win, icon.get());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  add_actions();

#ifdef ARKVALE_DEV_SERVER
  webkit_web_view_load_uri(view, owned(kDevServerUrl).c_str());
#else
  webkit_web_view_load_uri(view, owned(kStartUrl).c_str());
#endif
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

void Platform::Impl::activate() {
  // A second launch lands here in the running process: bring the window forward.
  if (window != nullptr) {
    gtk_window_present(GTK_WINDOW(window));
    return;
  }
  if (setup_done) return;
  setup_done = true;
  create_window();
  // The setup hook runs once the window exists, so it may use services that need one. A returned
  // status means the app should end: it is stored before the window is destroyed and the main loop
  // told to quit, and run() picks it up. An empty result lets the app carry on.
  if (std::optional<int> status = hooks.setup()) {
    exit_status = status;
    close_window();
    quit_app(*this);
  }
}

void Platform::Impl::show_about() {
  GObjectPtr<GdkPixbuf> logo;
  if (icon) logo.reset(gdk_pixbuf_scale_simple(icon.get(), 128, 128, GDK_INTERP_BILINEAR));
  // The property list is variadic and ends at the nullptr. Without an icon the logo is null, and
  // without a window the dialog simply has no parent.
  gtk_show_about_dialog(window != nullptr ? GTK_WINDOW(window) : nullptr, "program-name", owned(kProductName).c_str(),
                        "version", owned(kVersion).c_str(), "comments", owned(kDescription).c_str(), "logo",
                        logo.get(), "modal", TRUE, nullptr);
}

void Platform::Impl::toggle_fullscreen() {
  if (window == nullptr) return;
  // The current state is asked of the GDK window rather than kept in a flag, since the window
  // manager can change it too. Before the window is realized there is no GDK window, and this
  // counts as not fullscreen.
  GdkWindow* surface = gtk_widget_get_window(window);
  const bool full = surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (full) {
    gtk_window_unfullscreen(GTK_WINDOW(window));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(window));
  }
}

// ---- Platform ----------------------------------------------------------------

Platform::Platform() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type; unique_ptr needs that to delete it.
Platform::~Platform() = default;

// Sets both the soft and the hard core limit to 0, so an unprivileged process cannot raise it
// again. Clearing the dumpable flag also keeps other processes of the same user from attaching
// with ptrace. If either call fails, its error is returned, and a failure of the first leaves the
// second undone.
Status Platform::harden_process() {
  const rlimit no_core{0, 0};
  if (setrlimit(RLIMIT_CORE, &no_core) != 0) return AppError::shell(std::string("setrlimit: ") + std::strerror(errno));
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return AppError::shell(std::string("prctl: ") + std::strerror(errno));
  return {};
}

void Platform::enable_link_handler() { impl_->link_handler = true; }

Status Platform::build() {
  g_set_prgname("arkvale");
  g_set_application_name(owned(kProductName).c_str());
  // gtk_init_check reports a missing display, where gtk_init would end the process. The names
  // above are set first because GDK takes the program's name during initialisation.
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    const char* display = gdk_get_display_arg_name();
    std::string description = "cannot open display";
    if (display != nullptr && *display != '\0') description += std::string(" ") + display;
    return AppError::shell(description);
  }
  // With the default flags GApplication allows one instance per application id: a later launch
  // activates the running process, which is what activate() handles with gtk_window_present.
  impl_->app.reset(gtk_application_new(owned(kAppId).c_str(), G_APPLICATION_DEFAULT_FLAGS));
  if (!impl_->app) return AppError::shell("cannot create the application");
  ErrorSlot error;
  impl_->icon.reset(gdk_pixbuf_new_from_resource((kShellResources + std::string("icon.png")).c_str(), error.out()));
  if (!impl_->icon) return AppError::shell(std::string("window icon: ") + error.message());
  gtk_window_set_default_icon(impl_->icon.get());
  g_signal_connect(impl_->app.get(), "activate", G_CALLBACK(on_activate), impl_.get());
  return {};
}

int Platform::run(Hooks hooks) {
  // Stored before the main loop starts, because activation calls hooks.setup. build() must have
  // succeeded by then, as it makes the application. No arguments are passed on to GApplication.
  impl_->hooks = std::move(hooks);
  const int status = g_application_run(G_APPLICATION(impl_->app.get()), 0, nullptr);
  return impl_->exit_status.value_or(status);
}

// Only computes the path and creates nothing on disk. GLib takes the base from XDG_DATA_HOME, or
// ~/.local/share when that is not set.
std::optional<std::filesystem::path> Platform::app_data_dir() const {
  const char* base = g_get_user_data_dir();
  if (base == nullptr || *base == '\0') return std::nullopt;
  return std::filesystem::path(base) / kAppId;
}

// Can be called from any thread. The function moves to the heap and belongs to the idle source,
// whose destroy notifier deletes it whether or not it ran. G_PRIORITY_DEFAULT puts it ahead of
// ordinary idle work.
void Platform::post_to_main(std::function<void()> fn) {
  auto job = std::make_unique<std::function<void()>>(std::move(fn));
  // An idle source always runs in the main loop's thread. (g_main_context_invoke
  // would run fn right here whenever the loop is between two iterations.)
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Runs the job once: returning G_SOURCE_CONTINUE would call it again on each turn of the
        // loop.
        return G_SOURCE_REMOVE;
      },
      job.release(), [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
}

// ---- services -----------------------------------------------------------------

namespace {

enum ClipboardTarget : guint { kTargetText = 1, kTargetPasswordHint = 2 };

// Called each time another program asks for the contents, so the text must live as long as the
// clipboard offers it. The hint target is answered with the six bytes of "secret", without the
// NUL; the other targets get the text, which GTK converts to the format asked for.
void clipboard_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* text = static_cast<const SecretText*>(data);
  if (info == kTargetPasswordHint) {
    static constexpr char kSecret[] = "secret";
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(kSecret), sizeof kSecret - 1);
  } else {
    gtk_selection_data_set_text(selection, text->c_str(), static_cast<gint>(text->size()));
  }
}

// GTK calls this when the clipboard is cleared or its contents are replaced. The temporary
// unique_ptr takes the text over and deletes it at the end of the statement.
void clipboard_clear(GtkClipboard*, gpointer data) { std::unique_ptr<SecretText>(static_cast<SecretText*>(data)); }

struct TargetListUnref {
  void operator()(GtkTargetList* list) const noexcept { gtk_target_list_unref(list); }
};

}  // namespace

Status Platform::clipboard_write_text(std::string_view text, std::optional<std::string_view>) {
  // The label is for clipboard UIs that show one; GTK has no place for it.
  GdkDisplay* display = impl_->window != nullptr ? gtk_widget_get_display(impl_->window) : gdk_display_get_default();
  if (display == nullptr) return AppError::shell("剪贴板不可用");
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);

  std::unique_ptr<GtkTargetList, TargetListUnref> targets(gtk_target_list_new(nullptr, 0));
  gtk_target_list_add_text_targets(targets.get(), kTargetText);
  // Clipboard managers that honour this hint keep the value out of their history.
  gtk_target_list_add(targets.get(), gdk_atom_intern_static_string("x-kde-passwordManagerHint"), 0,
                      kTargetPasswordHint);
  // The table lists the text targets and the hint in the form that gtk_clipboard_set_with_data
  // takes. It is needed only for that call and is freed on both outcomes.
  gint count = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(targets.get(), &count);

  auto owned_text = std::make_unique<SecretText>(text);
  // On failure GTK ignores both callbacks, so owned_text keeps ownership until the result is
  // known. Releasing it earlier would leak the text on the error path.
  const gboolean stored =
      gtk_clipboard_set_with_data(clipboard, table, static_cast<guint>(count), clipboard_get, clipboard_clear, owned_text.get());
  gtk_target_table_free(table, count);
  if (stored == FALSE) return AppError::shell("无法写入剪贴板");
  owned_text.release();  // now owned by the clipboard until clipboard_clear
  return {};
}

// Returns at once; `done` is called later from the main loop, with success or the launch error.
// Until then the callback lives on the heap, and the unique_ptr in the completion lambda frees it
// after the call.
void Platform::open_url(std::string_view url, std::function<void(Status)> done) {
  auto callback = std::make_unique<std::function<void(Status)>>(std::move(done));
  GdkDisplay* display = gdk_display_get_default();
  GObjectPtr<GdkAppLaunchContext> launch(display != nullptr ? gdk_display_get_app_launch_context(display) : nullptr);
  const std::string target(url);
  g_app_info_launch_default_for_uri_async(
      target.c_str(), launch ? G_APP_LAUNCH_CONTEXT(launch.get()) : nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Status)>> finish(static_cast<std::function<void(Status)>*>(data));
        ErrorSlot error;
        if (g_app_info_launch_default_for_uri_finish(result, error.out()) != FALSE) {
          (*finish)(Status{});
        } else {
          (*finish)(AppError::shell(std::string("无法打开链接: ") + error.message()));
        }
      },
      callback.release());
}

// Works only while a button press on the page is still held, because the window manager continues
// the drag from that press. It uses the press's saved button, position and time, so the move
// starts from where the pointer went down.
Status Platform::start_window_drag() {
  Impl& impl = *impl_;
  if (impl.window == nullptr) return AppError::shell("窗口不存在");
  if (!impl.press.down || impl.press.button != GDK_BUTTON_PRIMARY) return AppError::shell("没有按下鼠标主键");
  // The release may go to the window manager and never reach on_button_release. Clearing the flag
  // here means a second drag needs a new press.
  impl.press.down = false;  // the window manager takes the pointer from here
  gtk_window_begin_move_drag(GTK_WINDOW(impl.window), static_cast<gint>(impl.press.button), impl.press.root_x,
                             impl.press.root_y, impl.press.time);
  return {};
}

Status Platform::toggle_maximize() {
  if (impl_->window == nullptr) return AppError::shell("窗口不存在");
  GtkWindow* win = GTK_WINDOW(impl_->window);
  // GTK reports the state last received from the window manager, and both calls below are requests
  // to it. The state may therefore not have changed yet when this returns.
  if (gtk_window_is_maximized(win)) {
    gtk_window_unmaximize(win);
  } else {
    gtk_window_maximize(win);
  }
  return {};
}

}  // namespace arkvale::shell
