// The system's file chooser (GtkFileChooserNative: the desktop portal's dialog
// where one runs, GTK's own otherwise), modal over the window.
#include <algorithm>
#include <memory>
#include <utility>

#include "backend.hpp"

namespace arkvale::shell {

namespace {

struct Pending {
  Platform::Impl* impl = nullptr;
  gtk::GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(std::optional<std::filesystem::path>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    const gtk::GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pending->dialog.get())));
    if (name) chosen = std::filesystem::path(name.get());
  }
  auto& open = pending->impl->file_dialogs;
  open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
  g_signal_handlers_disconnect_by_data(pending->dialog.get(), data);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->dialog.get()));
  pending->done(std::move(chosen));
}

}  // namespace

void Platform::choose_file(const FileDialogOptions& options,
                           std::function<void(std::optional<std::filesystem::path>)> done) {
  const bool save = options.kind == FileDialog::Save;
  GtkWindow* parent = impl_->window != nullptr ? GTK_WINDOW(impl_->window) : nullptr;
  auto pending = std::make_unique<Pending>();
  pending->dialog.reset(gtk_file_chooser_native_new(options.title.c_str(), parent,
                                                    save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                                    options.accept_label.c_str(), "取消"));
  pending->impl = impl_.get();
  pending->done = std::move(done);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(pending->dialog.get()), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, options.suggested_name.c_str());
  }
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->dialog.get());
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending.get());
  pending.release();  // owned by the response handler from here
  impl_->file_dialogs.push_back(dialog);
  gtk_native_dialog_show(dialog);
}

void Platform::Impl::cancel_file_dialogs() {
  // Each answer takes its dialog off the list (and destroys it).
  const std::vector<GtkNativeDialog*> open = file_dialogs;
  for (GtkNativeDialog* dialog : open) {
    gtk_native_dialog_hide(dialog);
    g_signal_emit_by_name(dialog, "response", GTK_RESPONSE_CANCEL);
  }
}

}  // namespace arkvale::shell
