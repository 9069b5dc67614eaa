/*
 * Turns D-Bus signals about sleep, session lock and screen saver into calls of one callback. The
 * constructor opens private connections asynchronously, and each connection's callback stores it
 * in the shared State and then subscribes. On the system bus a name watch drives a second step,
 * finding this process's session before listening for its Lock signal. Asynchronous calls carry a
 * Pending that must be checked before State is touched, since State may be gone by the time they
 * return. One event can raise several signals, so the callback has to tolerate repeated calls.
 */
#include "session_watch.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>
#include <unistd.h>

#include "gobject_ptr.hpp"

namespace arkvale::shell::gtk {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr const char* kLoginSession = "org.freedesktop.login1.Session";
// The name is also the interface of the signal.
constexpr std::array<const char*, 2> kScreenSavers = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};
// Where the system bus listens when DBUS_SYSTEM_BUS_ADDRESS does not say otherwise.
constexpr const char* kSystemBusSocket = "/var/run/dbus/system_bus_socket";

// Escaping matters because a D-Bus address uses characters such as the comma as separators:
// "/tmp/a,b/bus" becomes "unix:path=/tmp/a%2Cb/bus".
std::string socket_address(const char* path) {
  GCharPtr escaped(g_dbus_address_escape_value(path));
  return std::string("unix:path=") + escaped.get();
}

std::string system_bus_address() {
  const char* address = g_getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // A variable that is set but empty counts as unset.
  return address != nullptr && *address != '\0' ? address : socket_address(kSystemBusSocket);
}

// The variable, or the per-user socket that systemd provides. GLib's own lookup
// would start a bus (dbus-launch --autolaunch) when neither is there.
std::optional<std::string> session_bus_address() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return std::string(address);
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  GCharPtr socket(g_build_filename(runtime, "bus", nullptr));
  // Without this test a missing socket would still yield an address; nullopt lets the constructor
  // skip the session bus altogether.
  if (g_file_test(socket.get(), G_FILE_TEST_EXISTS) == FALSE) return std::nullopt;
  return socket_address(socket.get());
}

bool is_true(GVariant* parameters) {
  // Signal arguments come from another process, and g_variant_get requires a matching format, so a
  // body other than one boolean counts as false.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return false;
  gboolean value = FALSE;
  g_variant_get(parameters, "(b)", &value);
  return value != FALSE;
}

}  // namespace

struct SessionWatch::State {
  std::function<void()> lock;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  GObjectPtr<GDBusConnection> system;
  GObjectPtr<GDBusConnection> session;
  // The connection pointers are borrowed: system and session hold the references, so a connection
  // must be stored there before subscribing on it.
  std::vector<std::pair<GDBusConnection*, guint>> subscriptions;
  guint login_watch = 0;
  // 0 means no subscription. It is kept apart from subscriptions because it is replaced whenever
  // the login service comes back.
  guint session_lock = 0;  // the Lock signal of this app's session, once known

  void subscribe(GDBusConnection* bus, const char* sender, const char* interface, const char* member, const char* path,
                 GDBusSignalCallback callback) {
    // State itself is the user data, so it must stay at one address for as long as the
    // subscriptions last.
    subscriptions.emplace_back(
        bus, g_dbus_connection_signal_subscribe(bus, sender, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                callback, this, nullptr));
  }

  void forget_session() {
    if (session_lock != 0 && system) g_dbus_connection_signal_unsubscribe(system.get(), session_lock);
    session_lock = 0;
  }

  // Cancelling comes first so that calls still in flight find gone() true when they return. The
  // unsubscribing needs live connections, which holds here because members are released only after
  // this body.
  ~State() {
    g_cancellable_cancel(cancellable.get());
    forget_session();
    for (const auto& [bus, id] : subscriptions) g_dbus_connection_signal_unsubscribe(bus, id);
    if (login_watch != 0) g_bus_unwatch_name(login_watch);
  }
};

namespace {

using State = SessionWatch::State;

struct VariantUnref {
  void operator()(GVariant* v) const noexcept { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// What an asynchronous call needs once it is back: the watch, unless it was
// dropped meanwhile, which the cancellable tells.
struct Pending {
  // May be dangling; use it only after gone() has returned false.
  State* state;
  // A reference of its own, so gone() can still be asked after State has been destroyed.
  GObjectPtr<GCancellable> cancellable;
  bool by_pid = false;  // for a session lookup: which of the two
  bool gone() const { return g_cancellable_is_cancelled(cancellable.get()) != FALSE; }
};

// Handed to GIO as user data; the callback takes it back into a unique_ptr.
gpointer pending(State* state, bool by_pid = false) {
  return std::make_unique<Pending>(Pending{state, ref(state->cancellable.get()), by_pid}).release();
}

void on_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
              gpointer data) {
  // PrepareForSleep(false) is the wake-up.
  if (is_true(parameters)) static_cast<State*>(data)->lock();
}

void on_screen_saver(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                     gpointer data) {
  if (is_true(parameters)) static_cast<State*>(data)->lock();
}

void on_session_lock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                     gpointer data) {
  static_cast<State*>(data)->lock();
}

void look_up_session(State* state, bool by_pid);

void on_session_found(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> call(static_cast<Pending*>(data));
  ErrorSlot error;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  // This must precede the error branch: a cancelled call also comes back without a reply, and the
  // retry below would then use a destroyed State.
  if (call->gone()) return;
  State* state = call->state;
  if (!reply) {
    // Not a process of a login session: try the session the environment names.
    if (call->by_pid) look_up_session(state, false);
    return;
  }
  // "&o" borrows the string from reply, which therefore has to outlive the subscription call
  // below.
  const char* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
  // Drops an earlier subscription first, so a repeated lookup doesn't leave two that both lock.
  state->forget_session();
  state->session_lock =
      g_dbus_connection_signal_subscribe(state->system.get(), kLogin, kLoginSession, "Lock", path, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_session_lock, state, nullptr);
}

// The app's own session: the one its process belongs to, else XDG_SESSION_ID's.
void look_up_session(State* state, bool by_pid) {
  GVariant* arguments = nullptr;
  const char* method = nullptr;
  if (by_pid) {
    method = "GetSessionByPID";
    arguments = g_variant_new("(u)", static_cast<guint32>(getpid()));
  } else {
    const char* id = g_getenv("XDG_SESSION_ID");
    if (id == nullptr || *id == '\0') return;
    method = "GetSession";
    arguments = g_variant_new("(s)", id);
  }
  // The call takes over the floating arguments, so they need no unref. Demanding "(o)" turns any
  // other reply into an error, which is why on_session_found can unpack the path unchecked.
  g_dbus_connection_call(state->system.get(), kLogin, kLoginPath, kLoginManager, method, arguments,
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, state->cancellable.get(),
                         on_session_found, pending(state, by_pid));
}

// Also runs when the service already owns its name as the watch begins, so this is the first
// lookup as well as the one after a restart.
void on_login_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  look_up_session(static_cast<State*>(data), true);
}

void on_login_vanished(GDBusConnection*, const gchar*, gpointer data) { static_cast<State*>(data)->forget_session(); }

void on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> call(static_cast<Pending*>(data));
  ErrorSlot error;
  GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_finish(result, error.out()));
  if (!bus || call->gone()) return;  // no system bus: nothing to listen to
  State* state = call->state;
  state->system = std::move(bus);
  state->subscribe(state->system.get(), kLogin, kLoginManager, "PrepareForSleep", kLoginPath, on_sleep);
  state->login_watch = g_bus_watch_name_on_connection(state->system.get(), kLogin, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                      on_login_appeared, on_login_vanished, state, nullptr);
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> call(static_cast<Pending*>(data));
  ErrorSlot error;
  GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_finish(result, error.out()));
  if (!bus || call->gone()) return;  // no session bus: nothing to listen to
  State* state = call->state;
  state->session = std::move(bus);
  for (const char* name : kScreenSavers) {
    // The null path matches signals from any object path.
    state->subscribe(state->session.get(), name, name, "ActiveChanged", nullptr, on_screen_saver);
  }
}

void connect(State* state, const std::string& address, GAsyncReadyCallback ready) {
  // The second flag makes GIO register with the bus daemon, without which there would be no
  // message routing. Unlike the shared g_bus_get connections, one made this way doesn't exit the
  // process when the bus closes.
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  g_dbus_connection_new_for_address(address.c_str(), flags, nullptr, state->cancellable.get(), ready, pending(state));
}

}  // namespace

SessionWatch::SessionWatch(std::function<void()> lock) : state_(std::make_unique<State>()) {
  // Set before connecting, so no signal handler can find it empty.
  state_->lock = std::move(lock);
  connect(state_.get(), system_bus_address(), on_system_bus);
  if (const std::optional<std::string> address = session_bus_address()) connect(state_.get(), *address, on_session_bus);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
SessionWatch::~SessionWatch() = default;

void SessionWatch::rule_out_autolaunch() {
  // An address no library can reach: GLib and libdbus give up at once.
  if (!session_bus_address()) g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
}

}  // namespace arkvale::shell::gtk
