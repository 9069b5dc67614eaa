// The application and its one window: start-up of GTK, the window with its web
// view, key shortcuts and actions, the page's dialogs and context menu, and
// the hooks into the main loop.
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>

#include "backend.hpp"
#include "config.hpp"
#include "dark_look.hpp"
#include "freed_memory.hpp"

namespace arkvale::shell {

using gtk::ErrorSlot;
using gtk::GCharPtr;
using gtk::GObjectPtr;
using gtk::owned;

namespace {

// With GDK's GL off (Platform::build), WebKit says at every start that it turns
// hardware acceleration off, which the view has off already. Only that line is
// dropped; every other message goes on as GLib would print it.
constexpr const char* kGlOffNotice = "Disabled hardware acceleration because GTK failed to initialize GL";

void drop_gl_off_notice(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message != nullptr && g_str_has_prefix(message, kGlOffNotice)) return;
  g_log_default_handler(domain, level, message, nullptr);
}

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
  if (type != WEBKIT_SCRIPT_DIALOG_CONFIRM && type != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* box = gtk_message_dialog_new(
      GTK_WINDOW(impl->window), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), owned(kProductName).c_str());
  // The interface speaks Chinese whatever the system's language is.
  if (confirm) gtk_dialog_add_button(GTK_DIALOG(box), "取消", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), "确定", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), confirm ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  g_signal_connect(box, "response", G_CALLBACK(on_script_dialog_response), webkit_script_dialog_ref(dialog));
  impl->script_dialog = box;
  g_signal_connect(box, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* impl = static_cast<Platform::Impl*>(data);
                     impl->script_dialog = nullptr;
                     if (impl->script_dialog_limit != 0) g_source_remove(impl->script_dialog_limit);
                     impl->script_dialog_limit = 0;
                   }),
                   impl);
  // While the question waits, the page's script stands still, and with it the
  // page's timers: the clipboard keeps a copied password, a shown password
  // stays shown and the inactivity lock never comes. Unanswered for as long as
  // the shortest of them, the question is declined, as 取消 would.
  if (impl->hooks.question_limit) {
    const auto limit = static_cast<guint>(impl->hooks.question_limit().count());
    impl->script_dialog_limit = g_timeout_add_seconds(
        limit,
        [](gpointer data) -> gboolean {
          auto* impl = static_cast<Platform::Impl*>(data);
          impl->script_dialog_limit = 0;
          if (impl->script_dialog != nullptr) gtk_dialog_response(GTK_DIALOG(impl->script_dialog), GTK_RESPONSE_CANCEL);
          return G_SOURCE_REMOVE;
        },
        impl);
  }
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
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return true;
    default: return false;
  }
}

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
  GAction* about = g_action_map_lookup_action(G_ACTION_MAP(impl->app.get()), "about");
  if (about != nullptr) {
    if (webkit_context_menu_get_n_items(menu) > 0) {
      webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    }
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(about, "关于 Arkvale", nullptr));
  }
  return FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) { static_cast<Platform::Impl*>(data)->close_window(); }

// A page whose process ended by itself (a crash, the kernel's memory killer, a
// kill) leaves the window blank: the vault locks and the page starts over. The
// shell's own ending of the page, on every lock, is followed by a load already.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* impl = static_cast<Platform::Impl*>(data);
  if (impl->hooks.lock) impl->hooks.lock();
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<Platform::Impl*>(data);
  impl->window = nullptr;
  impl->view = nullptr;
}

#ifdef ARKVALE_WEBDRIVER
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

// The page's secondary background (--bg-secondary in ui/src/style.css), which
// fills its loading, setup and unlock screens, in the light and the dark look.
constexpr GdkRGBA kPageLight{0xf8 / 255.0, 0xfa / 255.0, 0xfc / 255.0, 1.0};
constexpr GdkRGBA kPageDark{0x1e / 255.0, 0x29 / 255.0, 0x3b / 255.0, 1.0};

// The window's icon at the sizes desktops show, embedded as rendered. X11 keeps
// all of a window's icons in one property that GDK limits to 256 K pixels: it
// drops a 512 px image, and the window would have no icon at all.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int kAboutLogoSize = 128;

std::string icon_resource(int size) {
  return gtk::kShellResources + std::string("icon-") + std::to_string(size) + ".png";
}

// Whether the page takes its dark look, from the settings and the environment
// in force (see dark_look.hpp).
bool page_looks_dark(GtkWidget* widget) {
  gboolean prefers_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(gtk_widget_get_settings(widget), "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name",
               &theme_name, nullptr);
  const GCharPtr name(theme_name);
  const char* variable = g_getenv("GTK_THEME");
  return gtk::page_looks_dark(prefers_dark != FALSE,
                              variable != nullptr ? std::optional<std::string_view>(variable) : std::nullopt,
                              name ? std::string_view(name.get()) : std::string_view());
}

void on_style_updated(GtkWidget*, gpointer data) { static_cast<Platform::Impl*>(data)->show_page_background(); }

template <auto Method>
void action_callback(GSimpleAction*, GVariant*, gpointer data) {
  (static_cast<Platform::Impl*>(data)->*Method)();
}

void quit_app(Platform::Impl& impl) { g_application_quit(G_APPLICATION(impl.app.get())); }

void on_quit_action(GSimpleAction*, GVariant*, gpointer data) { quit_app(*static_cast<Platform::Impl*>(data)); }

}  // namespace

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

void Platform::Impl::create_window() {
  create_page_context();
#ifdef ARKVALE_WEBDRIVER
  webkit_web_context_set_automation_allowed(context.get(), TRUE);
  g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  // Under automation only when a driver can reach the view (WebKitWebDriver's
  // inspector server is on): started plainly, this build behaves as the
  // program does, its own dialogs included.
  const gboolean automated = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr ? TRUE : FALSE;
#else
  const gboolean automated = FALSE;
#endif

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
#ifdef ARKVALE_DEVTOOLS
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);
  // The page is flat boxes and text: painting it without compositing costs
  // nothing it shows. Compositing goes through GL, which on a machine without
  // a GPU is Mesa's software renderer compiling its shaders with LLVM on every
  // first start: measured, painting directly brings the first screen in less
  // than half the time, with a third less memory, and the list of 10,000
  // entries scrolls as smoothly. (The page uses no backdrop filter, which would
  // need compositing.)
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                      content.get(), "settings", settings.get(), "is-controlled-by-automation",
                                      automated, nullptr));
  guard_navigation();
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  track_presses();
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  window = gtk_application_window_new(app.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_set_title(win, owned(kProductName).c_str());
  gtk_window_set_default_size(win, kWindowWidth, kWindowHeight);
  GdkGeometry geometry{};
  geometry.min_width = kWindowMinWidth;
  geometry.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  add_actions();

  window_background.reset(gtk_css_provider_new());
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(window_background.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  show_page_background();
  g_signal_connect(window, "style-updated", G_CALLBACK(on_style_updated), this);

  load_page();
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        static_cast<Platform::Impl*>(data)->set_icons();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// Decoding the icons and handing them to X11 (one property of 350 KB, made
// pixel by pixel) kept the window from mapping for about 20 ms. Run once the
// window shows: the web process is starting then, and the icon follows the
// window a few frames later.
void Platform::Impl::set_icons() {
  if (about_logo) return;
  std::vector<GObjectPtr<GdkPixbuf>> sizes;
  std::unique_ptr<GList, decltype(&g_list_free)> icons(nullptr, g_list_free);
  GdkPixbuf* logo = nullptr;
  for (const int size : kIconSizes) {
    ErrorSlot error;
    sizes.emplace_back(gdk_pixbuf_new_from_resource(icon_resource(size).c_str(), error.out()));
    if (!sizes.back()) {
      g_warning("window icon: %s", error.message());
      return;
    }
    icons.reset(g_list_append(icons.release(), sizes.back().get()));
    if (size == kAboutLogoSize) logo = sizes.back().get();
  }
  // The window is up already; every dialog opened later takes the default.
  gtk_window_set_default_icon_list(icons.get());
  if (window != nullptr) gtk_window_set_icon_list(GTK_WINDOW(window), icons.get());
  about_logo = gtk::ref(logo);
}

void Platform::Impl::load_page() {
  if (view == nullptr) return;
#ifdef ARKVALE_DEV_SERVER
  webkit_web_view_load_uri(view, owned(kDevServerUrl).c_str());
#else
  webkit_web_view_load_uri(view, owned(kStartUrl).c_str());
#endif
}

void Platform::Impl::end_page() {
  clear_selections();
  // A question of the page that ends has no one left to answer it, and a file
  // chosen for it would be read or written for no one.
  if (script_dialog != nullptr) gtk_dialog_response(GTK_DIALOG(script_dialog), GTK_RESPONSE_CANCEL);
  cancel_file_dialogs();
  // The process goes with all its memory; the view stays, and its next load
  // starts a new process.
  if (view == nullptr) return;
  webkit_web_view_terminate_web_process(view);
  gtk::collect_script_garbage(view);
  // Once more from the main loop itself: the collector keeps whatever a stale
  // pointer on the stack of the moment still points to.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Platform::Impl*>(data);
        if (impl->view != nullptr) gtk::collect_script_garbage(impl->view);
        return G_SOURCE_REMOVE;
      },
      this);
}

// The window and the view show the page's background from the first frame on,
// before the web process has painted anything: never a white flash, in light
// or dark. Again whenever the theme changes.
void Platform::Impl::show_page_background() {
  if (window == nullptr || view == nullptr) return;
  const bool dark = page_looks_dark(window);
  // Loading the style below updates the window's style again: stop there.
  if (background_dark && *background_dark == dark) return;
  background_dark = dark;
  const GdkRGBA& colour = dark ? kPageDark : kPageLight;
  webkit_web_view_set_background_color(view, &colour);
  const GCharPtr text(gdk_rgba_to_string(&colour));
  const std::string css = "window { background-color: " + std::string(text.get()) + "; }";
  gtk_css_provider_load_from_data(window_background.get(), css.c_str(), -1, nullptr);
}

void Platform::Impl::activate() {
  // A second launch lands here in the running process: bring the window forward.
  if (window != nullptr) {
    gtk_window_present(GTK_WINDOW(window));
    return;
  }
  if (setup_done) return;
  setup_done = true;
  // The vault opens on a worker while the window and its view are built: on a
  // first start its creation is done before the page asks its first question.
  if (std::optional<int> status = hooks.setup()) {
    stop(*status);
    return;
  }
  create_window();
  session_watch = std::make_unique<gtk::SessionWatch>([this] {
    if (hooks.lock) hooks.lock();
  });
}

void Platform::Impl::stop(int status) {
  exit_status = status;
  close_window();
  quit_app(*this);
}

void Platform::Impl::show_about() {
  set_icons();  // should the menu come before the window's first idle moment
  gtk_show_about_dialog(window != nullptr ? GTK_WINDOW(window) : nullptr, "program-name", owned(kProductName).c_str(),
                        "version", owned(kVersion).c_str(), "comments", owned(kDescription).c_str(), "logo",
                        about_logo.get(), "modal", TRUE, nullptr);
}

void Platform::Impl::toggle_fullscreen() {
  if (window == nullptr) return;
  GdkWindow* surface = gtk_widget_get_window(window);
  const bool full = surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (full) {
    gtk_window_unfullscreen(GTK_WINDOW(window));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(window));
  }
}

Platform::Platform() : impl_(std::make_unique<Impl>()) {}
Platform::~Platform() = default;

Status Platform::harden_process() {
  if (Status wiped = gtk::wipe_freed_memory(); !wiped) return wiped;
  const rlimit no_core{0, 0};
  if (setrlimit(RLIMIT_CORE, &no_core) != 0) return AppError::shell(std::string("setrlimit: ") + std::strerror(errno));
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return AppError::shell(std::string("prctl: ") + std::strerror(errno));
  return {};
}

void Platform::enable_link_handler() { impl_->link_handler = true; }

void Platform::end_page() { impl_->end_page(); }

void Platform::load_page() { impl_->load_page(); }

bool Platform::Impl::set_own_environment(const char* name, const char* value) {
  if (g_getenv(name) != nullptr) return false;  // the user's own setting stands
  if (g_setenv(name, value, FALSE) == FALSE) return false;
  own_environment.emplace_back(name);
  return true;
}

Status Platform::build() {
  gtk::SessionWatch::rule_out_autolaunch();
  // Nothing in the window draws with GL: the page is drawn on the CPU (the web
  // view's hardware acceleration is off) and GTK draws the rest with cairo.
  // GDK would still set up GLX for the display (the GL driver with it), which
  // took about 9 ms of the start and 0.7 MiB of memory.
  if (impl_->set_own_environment("GDK_GL", "disable")) {
    g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, drop_gl_off_notice, nullptr);
  }
  impl_->tune_script_engine();
  impl_->probe_sandbox();
  impl_->probe_fonts();
  g_set_prgname("arkvale");
  g_set_application_name(owned(kProductName).c_str());
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    const char* display = gdk_get_display_arg_name();
    std::string description = "cannot open display";
    if (display != nullptr && *display != '\0') description += std::string(" ") + display;
    return AppError::shell(description);
  }
  impl_->app.reset(gtk_application_new(owned(kAppId).c_str(), G_APPLICATION_DEFAULT_FLAGS));
  if (!impl_->app) return AppError::shell("cannot create the application");
  // Only looked up here: they are decoded once the window shows (set_icons).
  for (const int size : kIconSizes) {
    ErrorSlot error;
    if (g_resources_get_info(icon_resource(size).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                             error.out()) == FALSE) {
      return AppError::shell(std::string("window icon: ") + error.message());
    }
  }
  g_signal_connect(impl_->app.get(), "activate", G_CALLBACK(on_activate), impl_.get());
  return {};
}

void Platform::stop(int exit_status) { impl_->stop(exit_status); }

int Platform::run(Hooks hooks) {
  impl_->hooks = std::move(hooks);
  const int status = g_application_run(G_APPLICATION(impl_->app.get()), 0, nullptr);
  return impl_->exit_status.value_or(status);
}

// XDG_DATA_HOME only when it is absolute: the XDG base directory rules call a
// relative one invalid, and GLib would take it from the working directory (a
// different, empty vault for each folder the program is started from).
std::optional<std::filesystem::path> Platform::app_data_dir() const {
  const char* given = g_getenv("XDG_DATA_HOME");
  if (given != nullptr && given[0] == '/') return std::filesystem::path(given) / kAppId;
  const char* home = g_get_home_dir();
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return std::filesystem::path(home) / ".local" / "share" / kAppId;
}

void Platform::post_to_main(std::function<void()> fn, std::chrono::milliseconds delay) {
  auto job = std::make_unique<std::function<void()>>(std::move(fn));
  const GSourceFunc run = [](gpointer data) -> gboolean {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
  };
  const GDestroyNotify drop = [](gpointer data) {
    std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
  };
  // An idle or timeout source always runs in the main loop's thread. (g_main_context_invoke
  // would run fn right here whenever the loop is between two iterations.)
  if (delay.count() > 0) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run, job.release(), drop);
  } else {
    g_idle_add_full(G_PRIORITY_DEFAULT, run, job.release(), drop);
  }
}

}  // namespace arkvale::shell
