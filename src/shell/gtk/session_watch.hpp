// Locks the vault when the desktop says the user stepped away, as told on D-Bus:
// the login manager's Lock signal for this app's own session and its
// PrepareForSleep(true) (org.freedesktop.login1, system bus), and the screen
// saver's ActiveChanged(true) (org.freedesktop.ScreenSaver and
// org.gnome.ScreenSaver, session bus). A bus or a service that is not there is no
// error: the app runs without it and says nothing.
#pragma once

#include <functional>
#include <memory>

namespace arkvale::shell::gtk {

class SessionWatch {
 public:
  // Starts connecting to both buses; `lock` runs on the main thread for every
  // signal that asks for a lock.
  explicit SessionWatch(std::function<void()> lock);
  ~SessionWatch();
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;

  // Without a session bus (no address, no per-user socket) GLib and libdbus would
  // each start one with dbus-launch --autolaunch; this says there is none, to
  // this process and to the web view's. Call before anything looks for the bus.
  static void rule_out_autolaunch();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace arkvale::shell::gtk
