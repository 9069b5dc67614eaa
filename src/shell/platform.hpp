// The one interface between the portable shell and a native backend (GTK 3 +
// WebKitGTK in gtk/). A backend implements these methods over its own Impl; a
// macOS backend (Cocoa + WKWebView) would sit beside it with the same header.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "arkvale/errors.hpp"
#include "secret_text.hpp"

namespace arkvale::shell {

// Answers one page request: ok=true resolves the page's promise with the JSON
// text, ok=false rejects it with the plain text. Call once, on the main thread.
using ReplyFn = std::function<void(bool ok, std::string_view text)>;

struct PageRequest {
  // The page never sends more. A backend hands a longer argument text over
  // unread (args_too_large), and the bridge refuses it.
  static constexpr std::size_t kMaxArgsBytes = std::size_t{64} << 20;

  std::string command;
  SecretText args_json;  // the argument object as JSON text; may hold a password
  bool args_too_large = false;
};

class Platform {
 public:
  struct Hooks {
    // Runs once on the main thread right after the window and its web view
    // exist. Returns the process exit status on a fatal stop, nullopt to go on.
    std::function<std::optional<int>()> setup;
    // A request from the app's own page (already checked), on the main thread.
    std::function<void(PageRequest, ReplyFn)> request;
    // The vault must lock now, on the main thread: the session was locked, the
    // screen saver came on, the machine is going to sleep, or the page's process
    // ended without being asked to.
    std::function<void()> lock;
    // How long a question of the page (confirm()) may go unanswered before it
    // is declined, on the main thread (ViewStateSlot::question_limit).
    std::function<std::chrono::seconds()> question_limit;
  };

  Platform();
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // Process-wide hardening done first thing: freed memory is wiped (which may
  // start the process again), no core dumps, no ptrace attach.
  static Status harden_process();

  // Turns the link handler on: new-window link clicks go to the URL opener.
  void enable_link_handler();
  // Connects the display and creates the application; the error carries its description.
  Status build();
  // Runs the event loop until the app quits; returns the exit status.
  int run(Hooks hooks);
  // Main thread: a fatal stop after start-up; the window closes and run
  // returns exit_status.
  void stop(int exit_status);

  // The per-user application data folder joined with the application id.
  std::optional<std::filesystem::path> app_data_dir() const;

  // Runs fn on the main thread soon, or after `delay`. Safe from any thread.
  void post_to_main(std::function<void()> fn, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

  // Ends the page's web process, and everything the page held with it, and
  // empties the clipboard and the primary selection if the app owns them.
  void end_page();
  // Loads the page afresh in a new web process. Main thread.
  void load_page();

  // Shell services the page calls. All on the main thread.
  // A failure is a shell error whose text the page receives as it is.
  Status clipboard_write_text(std::string_view text, std::optional<std::string_view> label);
  void open_url(std::string_view url, std::function<void(Status)> done);
  Status start_window_drag();
  Status toggle_maximize();

  // The system's file dialog over the window. done gets the chosen file, or
  // nullopt when the user cancels; it runs once, later, on the main thread.
  enum class FileDialog { Open, Save };
  struct FileDialogOptions {
    FileDialog kind = FileDialog::Open;
    std::string title;
    std::string accept_label;
    std::string suggested_name;  // Save only
  };
  void choose_file(const FileDialogOptions& options, std::function<void(std::optional<std::filesystem::path>)> done);

  // The backend's state; public only so the backend's C callbacks can name it.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace arkvale::shell
