// What the page may ask of the system through the bridge: the clipboard, the
// URL opener, and moving or maximizing its own window.
#include <memory>
#include <string>
#include <utility>

#include "backend.hpp"

namespace arkvale::shell {

using gtk::ErrorSlot;
using gtk::GObjectPtr;

namespace {

enum ClipboardTarget : guint { kTargetText = 1, kTargetPasswordHint = 2 };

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

void clipboard_clear(GtkClipboard*, gpointer data) { std::unique_ptr<SecretText>(static_cast<SecretText*>(data)); }

struct TargetListUnref {
  void operator()(GtkTargetList* list) const noexcept { gtk_target_list_unref(list); }
};

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<Platform::Impl*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    impl->press = {true, event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                   event->time};
  }
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<Platform::Impl*>(data)->press.down = false;
  return FALSE;
}

}  // namespace

void Platform::Impl::track_presses() {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), this);
}

namespace {

GdkDisplay* display_of(GtkWidget* window) {
  return window != nullptr ? gtk_widget_get_display(window) : gdk_display_get_default();
}

// The selection is held by one of this process's windows, not another program.
bool owns(GdkDisplay* display, GdkAtom selection) {
  return gdk_selection_owner_get_for_display(display, selection) != nullptr;
}

// Serves `text` from a buffer that is wiped when the clipboard lets it go:
// emptied by the app or taken over by another program.
Status write_clipboard(GdkDisplay* display, std::string_view text) {
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  std::unique_ptr<GtkTargetList, TargetListUnref> targets(gtk_target_list_new(nullptr, 0));
  gtk_target_list_add_text_targets(targets.get(), kTargetText);
  // Clipboard managers that honour this hint keep the value out of their history.
  gtk_target_list_add(targets.get(), gdk_atom_intern_static_string("x-kde-passwordManagerHint"), 0,
                      kTargetPasswordHint);
  gint count = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(targets.get(), &count);

  auto owned_text = std::make_unique<SecretText>(text);
  const gboolean stored = gtk_clipboard_set_with_data(clipboard, table, static_cast<guint>(count), clipboard_get,
                                                      clipboard_clear, owned_text.get());
  gtk_target_table_free(table, count);
  if (stored == FALSE) return AppError::shell("无法写入剪贴板");
  owned_text.release();  // now owned by the clipboard until clipboard_clear
  return {};
}

}  // namespace

// Text selected in the page goes to PRIMARY without the password-manager hint,
// so a selected password would stay readable by any program. Taking the
// selection over with nothing and letting go of it makes the web view drop its
// copy; then nobody holds PRIMARY.
void Platform::Impl::clear_primary() {
  GdkDisplay* display = display_of(window);
  if (display == nullptr || !owns(display, GDK_SELECTION_PRIMARY)) return;
  GtkClipboard* primary = gtk_clipboard_get_for_display(display, GDK_SELECTION_PRIMARY);
  gtk_clipboard_set_text(primary, "", 0);
  gtk_clipboard_clear(primary);
}

void Platform::Impl::clear_selections() {
  GdkDisplay* display = display_of(window);
  if (display == nullptr) return;
  // Emptied as the page's clearing timer empties it: the app keeps it, with nothing.
  if (owns(display, GDK_SELECTION_CLIPBOARD)) {
    if (const Status cleared = write_clipboard(display, ""); !cleared) {
      gtk_clipboard_clear(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
    }
  }
  clear_primary();
}

Status Platform::clipboard_write_text(std::string_view text, std::optional<std::string_view>) {
  // The label is for clipboard UIs that show one; GTK has no place for it.
  GdkDisplay* display = display_of(impl_->window);
  if (display == nullptr) return AppError::shell("剪贴板不可用");
  // The page empties the clipboard when its clearing time runs out; a password
  // selected in the page meanwhile goes with it.
  if (text.empty()) impl_->clear_primary();
  return write_clipboard(display, text);
}

void Platform::open_url(std::string_view url, std::function<void(Status)> done) {
  auto callback = std::make_unique<std::function<void(Status)>>(std::move(done));
  GdkDisplay* display = gdk_display_get_default();
  GObjectPtr<GAppLaunchContext> launch(display != nullptr
                                           ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                                           : g_app_launch_context_new());
  // What the app set for itself and its web processes is not the opened program's.
  for (const std::string& name : impl_->own_environment) g_app_launch_context_unsetenv(launch.get(), name.c_str());
  const std::string target(url);
  g_app_info_launch_default_for_uri_async(
      target.c_str(), launch.get(), nullptr,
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

Status Platform::start_window_drag() {
  Impl& impl = *impl_;
  if (impl.window == nullptr) return AppError::shell("窗口不存在");
  if (!impl.press.down || impl.press.button != GDK_BUTTON_PRIMARY) return AppError::shell("没有按下鼠标主键");
  impl.press.down = false;  // the window manager takes the pointer from here
  gtk_window_begin_move_drag(GTK_WINDOW(impl.window), static_cast<gint>(impl.press.button), impl.press.root_x,
                             impl.press.root_y, impl.press.time);
  return {};
}

Status Platform::toggle_maximize() {
  if (impl_->window == nullptr) return AppError::shell("窗口不存在");
  GtkWindow* win = GTK_WINDOW(impl_->window);
  if (gtk_window_is_maximized(win)) {
    gtk_window_unmaximize(win);
  } else {
    gtk_window_maximize(win);
  }
  return {};
}

}  // namespace arkvale::shell
