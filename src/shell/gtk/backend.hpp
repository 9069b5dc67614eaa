// Private to the GTK backend: the state its three parts share. app_window.cpp
// owns the application, the window and its view; page_server.cpp what the view
// may load and who may talk to the bridge; services.cpp what the page may ask
// of the system.
#pragma once

#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.hpp"
#include "platform.hpp"
#include "session_watch.hpp"

namespace arkvale::shell {

struct Platform::Impl {
  bool link_handler = false;
  Hooks hooks;
  gtk::GObjectPtr<GtkApplication> app;
  gtk::GObjectPtr<WebKitWebContext> context;
  gtk::GObjectPtr<WebKitUserContentManager> content;
  GtkWidget* window = nullptr;            // owned by the application while open
  WebKitWebView* view = nullptr;          // owned by the window
  gtk::GObjectPtr<GdkPixbuf> about_logo;  // set with the window's icons
  gtk::GObjectPtr<GtkCssProvider> window_background;
  std::optional<bool> background_dark;         // the look last shown
  GtkWidget* script_dialog = nullptr;          // the page's alert() or confirm() while it shows
  guint script_dialog_limit = 0;               // the source that declines it once it waited too long
  std::vector<GtkNativeDialog*> file_dialogs;  // the file choosers the page opened, while they show
  std::optional<int> exit_status;
  bool setup_done = false;
  // Why the web process cannot be sandboxed here, or nullopt; asked beside
  // GTK's start-up, answered when the page's context is made.
  std::future<std::optional<std::string>> sandbox_probe;
  // The user style sheet that drops from the page's font lists what this
  // system has no font for (empty: nothing to drop); worked out beside GTK's
  // start-up too.
  std::future<std::string> font_lists;
  // What this process put in its environment for itself and its web processes
  // (set_own_environment); kept out of the programs it opens.
  std::vector<std::string> own_environment;
  // Locks on the session's lock, the screen saver and sleep; from setup on.
  std::unique_ptr<gtk::SessionWatch> session_watch;

  // The last primary-button press on the page, for starting a window move.
  struct Press {
    bool down = false;
    guint button = 0;
    gint root_x = 0;
    gint root_y = 0;
    guint32 time = 0;
  } press;

  // app_window.cpp
  void activate();
  void create_window();
  void add_actions();
  void show_about();
  void toggle_fullscreen();
  void show_page_background();
  void set_icons();
  void close_window() {
    if (window != nullptr) gtk_widget_destroy(window);
  }
  void stop(int status);
  // Sets `name` to `value` unless the user set it, before any thread runs that
  // could read the environment meanwhile; whether it did.
  bool set_own_environment(const char* name, const char* value);
  void end_page();
  void load_page();
  // file_dialogs.cpp: answers every open file chooser as cancelled.
  void cancel_file_dialogs();

  // page_server.cpp: the web context serving the app's scheme, the content
  // manager with the bridge's handler and the injected scripts; then the
  // navigation policy of the view.
  void tune_script_engine();
  void probe_sandbox();
  void probe_fonts();
  void create_page_context();
  void guard_navigation();

  // services.cpp: remembers the presses that a window move starts from.
  void track_presses();
  // Empties the clipboard and the primary selection where the app owns them.
  void clear_selections();
  void clear_primary();
};

namespace gtk {

inline constexpr const char* kShellResources = "/com/arkvale/Arkvale/shell/";

inline std::string owned(std::string_view text) { return std::string(text); }

}  // namespace gtk

}  // namespace arkvale::shell
