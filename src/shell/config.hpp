// The fixed configuration of the desktop program: identity, window, page policy
// and the names of the shell services the page may call. Constant data only.
#pragma once

#include <array>
#include <string_view>

namespace arkvale::shell {

inline constexpr std::string_view kProductName = "Arkvale";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kDescription = "Arkvale - 极简安全的本地密码管理工具";
inline constexpr std::string_view kAppId = "com.arkvale.Arkvale";
inline constexpr std::string_view kDatabaseFileName = "passwords.db";

inline constexpr int kWindowWidth = 960;
inline constexpr int kWindowHeight = 680;
inline constexpr int kWindowMinWidth = 760;
inline constexpr int kWindowMinHeight = 520;

// The page is served from this private scheme; its origin is the only one the
// bridge answers and the only one the main frame may show.
inline constexpr std::string_view kScheme = "arkvale";
inline constexpr std::string_view kHost = "localhost";
inline constexpr std::string_view kStartUrl = "arkvale://localhost/index.html";
// Development builds load the page from the Vite server instead.
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";

// Sent with every HTML answer. The asset origin is where the shell would serve
// local files to the page; this shell serves none, so nothing answers there.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: https://asset.localhost";

// Shell services the page may call through the same invoke as core commands.
inline constexpr std::string_view kServiceClipboardWriteText = "clipboard_write_text";
inline constexpr std::string_view kServiceOpenUrl = "open_url";
inline constexpr std::string_view kServiceStartDragging = "window_start_dragging";
inline constexpr std::string_view kServiceToggleMaximize = "window_toggle_maximize";
// What the page keeps across a lock, carried over the page's restart (view_state.hpp).
inline constexpr std::string_view kServiceViewStateKeep = "view_state_keep";
inline constexpr std::string_view kServiceViewStateTake = "view_state_take";
// The page's start-up questions: the bridge's world asks them as the document
// starts, and the page's first calls of them take those answers (bridge_world.js,
// bridge.js). Names only, without arguments.
inline constexpr std::string_view kCheckHasMasterPassword = "check_has_master_password";  // a core command
inline constexpr std::array<std::string_view, 2> kStartupQuestions = {kServiceViewStateTake, kCheckHasMasterPassword};
// Sent by the injected bridge once the page's code has the answer to its lock:
// the page's process may end now.
inline constexpr std::string_view kServiceLockAnswerReceived = "lock_answer_received";

// The bridge's own refusals: a request that is not {command, args} as text or
// whose name holds a NUL byte, and a message from anything but the app's page.
inline constexpr std::string_view kMalformedRequest = "无效的请求";
inline constexpr std::string_view kUntrustedSender = "拒绝来自非应用页面的请求";

// Schemes the URL opener accepts (compared lower-case, without the colon).
inline constexpr std::array<std::string_view, 4> kOpenableSchemes = {"http", "https", "mailto", "tel"};

// Fatal start-up messages, written to stderr as "<message>: <description>".
inline constexpr std::string_view kFatalNoDataDir = "无法获取应用数据目录";
inline constexpr std::string_view kFatalDatabase = "数据库初始化失败";
inline constexpr std::string_view kFatalBuild = "运行应用时出错";

}  // namespace arkvale::shell
