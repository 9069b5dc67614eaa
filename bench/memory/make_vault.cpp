// Writes a vault with N entries for the memory benchmark (memory.py), through
// the core's own commands: setup_master_password, then one import_entries of a
// Chromium CSV text. Every other title is Chinese, as in the entry list
// benchmark, so that the page builds its pinyin keys for half of them.
//
//   arkvale_bench_vault DB_FILE COUNT PASSWORD
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "arkvale/app_state.hpp"
#include "arkvale/commands.hpp"

namespace {

using namespace arkvale;

std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Field sizes of an ordinary vault: an 18-character password, a URL, a user
// name, a two-line note on every fifth entry.
std::string logins_csv(int count) {
  static constexpr const char* kWords[] = {"mail", "bank", "shop", "cloud",  "game",
                                           "news", "work", "home", "travel", "video"};
  static constexpr const char* kChinese[] = {"支付宝",   "招商银行", "微信",     "淘宝",     "京东",
                                             "网易邮箱", "工商银行", "百度网盘", "腾讯视频", "哔哩哔哩"};
  const std::string chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*";
  std::mt19937 rng(13);
  std::string out = "name,url,username,password,note\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string word = kWords[i % 10];
    const std::string title = i % 2 ? std::string(kChinese[(i / 2) % 10]) + " 账号 " + std::to_string(i)
                                    : word + " account " + std::to_string(i);
    std::string password;
    for (int k = 0; k < 18; ++k) password += chars[rng() % chars.size()];
    const std::string note = i % 5 == 0 ? "备注 " + std::to_string(i) + "\n第二行" : "";
    out += csv_field(title) + ',' + csv_field("https://" + word + std::to_string(i) + ".example.com/login") + ',' +
           csv_field("user" + std::to_string(i) + "@example.com") + ',' + csv_field(password) + ',' + csv_field(note) +
           "\r\n";
  }
  return out;
}

int fail(std::string_view what, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(text.size()),
               text.data());
  return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DB_FILE COUNT PASSWORD\n", argv[0]);
    return 2;
  }
  const int count = std::atoi(argv[2]);
  if (count < 0) return fail("count", argv[2]);
  Result<std::unique_ptr<AppState>> state = open_app_state(argv[1]);
  if (!state) return fail("open", state.error().message());
  AppState& app = *state.value();
  const DispatchOutcome setup = dispatch(app, "setup_master_password", "{\"password\":" + json_string(argv[3]) + "}");
  if (setup.status != DispatchOutcome::Status::Ok) return fail("setup_master_password", setup.text);
  if (count > 0) {
    const DispatchOutcome imported =
        dispatch(app, "import_entries",
                 "{\"content\":" + json_string(logins_csv(count)) + ",\"format\":\"chrome_csv\",\"dry_run\":false}");
    if (imported.status != DispatchOutcome::Status::Ok) return fail("import_entries", imported.text);
    std::printf("%s\n", imported.text.c_str());
  }
  return EXIT_SUCCESS;
}
