// The platform's floor for the start-up benchmark: one GTK window holding a
// WebKitWebView that shows a one-line page from a private scheme. Its web
// context and view settings are Arkvale's own (src/shell/gtk/app_window.cpp,
// create_window): keep them in step when those change, so that the benchmark's
// ratio measures what Arkvale adds on top of the platform and nothing else.
//
//   arkvale_startup_floor [--hardware-acceleration=never|always|on-demand] [--sandbox=on|off]
//                         [--page=FILE]
// (defaults as Arkvale sets them: never; the web process sandbox on). --page
// serves FILE instead of the one-line page: a still copy of Arkvale's first
// screen (tests/e2e/bench/first-screen.mjs) shows what that screen itself costs
// the platform, without the program behind it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// The probe of the benchmark looks for the mark's indigo in the window's centre
// column, as on Arkvale's first screen.
constexpr const char* kPage =
    "<!doctype html><body style=\"margin:0;height:100vh;display:grid;place-content:center;justify-items:center;"
    "background:#f8fafc;font:20px sans-serif\"><div style=\"width:56px;height:56px;border-radius:16px;"
    "background:#5b5bf0\"></div><p>Arkvale</p></body>";

// The page served: kPage, or the file given with --page, read before GTK starts.
std::string page = kPage;

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const auto length = static_cast<gssize>(page.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(page.data(), length, nullptr));
  webkit_uri_scheme_request_finish(request, stream.get(), length, "text/html");
}

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return std::nullopt;
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<WebKitHardwareAccelerationPolicy> parse_policy(std::string_view value) {
  if (value == "never") return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  if (value == "always") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  if (value == "on-demand") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<WebKitHardwareAccelerationPolicy> policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  bool sandbox = true;
  constexpr std::string_view kPolicyFlag = "--hardware-acceleration=";
  constexpr std::string_view kPageFlag = "--page=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--sandbox=on" || arg == "--sandbox=off") {
      sandbox = arg == "--sandbox=on";
      continue;
    }
    if (arg.starts_with(kPageFlag)) {
      std::optional<std::string> text = read_file(argv[i] + kPageFlag.size());
      if (!text) {
        std::fprintf(stderr, "cannot read a page from %s\n", argv[i] + kPageFlag.size());
        return 2;
      }
      page = std::move(*text);
      continue;
    }
    if (arg.starts_with(kPolicyFlag)) policy = parse_policy(arg.substr(kPolicyFlag.size()));
    if (!arg.starts_with(kPolicyFlag) || !policy) {
      std::fprintf(stderr,
                   "usage: %s [--hardware-acceleration=never|always|on-demand] [--sandbox=on|off] [--page=FILE]\n",
                   argv[0]);
      return 2;
    }
  }
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }

  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_ephemeral());
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Arkvale runs its web process in WebKit's sandbox wherever bubblewrap can build one.
  if (sandbox) webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  webkit_web_context_register_uri_scheme(context.get(), "floor", serve_page, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);
  if (policy) webkit_settings_set_hardware_acceleration_policy(settings.get(), *policy);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "settings", settings.get(), nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);  // owned by GTK until destroyed
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 680);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_uri(view, "floor://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
