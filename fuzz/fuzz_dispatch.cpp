// The command dispatcher over a real vault file, as a hostile page and a
// hostile file would reach it. Each input is a list of lines, run in order on
// a fresh copy of a small unlocked vault (three entries, saved settings):
//   name<TAB>arguments         dispatch(name, arguments), when both are UTF-8
//                              as the page sends them
//   !<column><type>value       every row's column set to value behind the
//                              core's back (a second connection), with the
//                              storage type t(ext), b(lob), i(nteger), r(eal)
//                              or n(ull); column picks one of kColumns
// Every answer must be well-formed: an Ok text is JSON, a failure is one of
// the core's error texts or the bridge's refusals, and every text is UTF-8
// without NUL bytes.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "arkvale/app_state.hpp"
#include "arkvale/commands.hpp"
#include "fuzz_support.hpp"
#include "vault.hpp"  // open_app_state with cheap Argon2id costs

namespace {

using arkvale::DispatchOutcome;
using arkvale::fuzz::fail;
using nlohmann::json;

constexpr arkvale::KdfParams kFastKdf{8, 1, 1};
constexpr const char* kPasswordArgs = R"({"password":"fuzz-password"})";
constexpr std::size_t kMaxLines = 24;

struct Column {
  const char* table;
  const char* name;
};
constexpr Column kColumns[] = {
    {"entries", "id"},         {"entries", "category"},    {"entries", "title"},
    {"entries", "username"},   {"entries", "password"},    {"entries", "url"},
    {"entries", "notes"},      {"entries", "tags"},        {"entries", "favorite"},
    {"entries", "created_at"}, {"entries", "updated_at"},  {"entries", "last_used_at"},
    {"master_key", "salt"},    {"master_key", "verifier"}, {"master_key", "encrypted_data_key"},
    {"settings", "value"},     {"settings", "key"},
};

std::filesystem::path g_dir;
std::string g_image;  // the vault file's bytes, closed

std::filesystem::path vault_file() { return g_dir / "passwords.db"; }

void write_image() {
  std::error_code ignored;
  std::filesystem::remove(g_dir / "passwords.db-wal", ignored);
  std::filesystem::remove(g_dir / "passwords.db-shm", ignored);
  std::ofstream out(vault_file(), std::ios::binary | std::ios::trunc);
  out.write(g_image.data(), static_cast<std::streamsize>(g_image.size()));
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

void check_answer(std::string_view command, const DispatchOutcome& r) {
  if (!arkvale::fuzz::is_page_text(r.text)) fail("answer not UTF-8 or with NUL to " + std::string(command));
  switch (r.status) {
    case DispatchOutcome::Status::Ok:
      if (!json::accept(r.text)) fail("Ok answer is not JSON: " + r.text.substr(0, 200));
      return;
    case DispatchOutcome::Status::CommandFailed:
      for (const char* p : {"加密错误: ", "数据库错误: ", "序列化错误: ", "未找到记录: ", "内部错误: "}) {
        if (starts_with(r.text, p)) return;
      }
      if (r.text == "主密码错误" || r.text == "应用已锁定") return;
      // import_entries and change_master_password word their own failures;
      // the seeds reach each of them, so a text missing here fails every run.
      for (const char* p : {"不支持的导入格式: ", "导入文件的 JSON 格式错误: ", "导入文件的 XML 格式错误: "}) {
        if (starts_with(r.text, p)) return;
      }
      for (const char* t :
           {"导入文件为空", "导入文件不是有效的 UTF-8 文本", "无法识别的导入文件格式", "导入文件与所选的格式不符",
            "导入文件的嵌套层数过多", "导入文件含有 XML 文档类型声明，出于安全考虑不予读取",
            "不支持加密的导出文件，请在 Bitwarden 中导出未加密的 JSON 文件", "主密码刚被修改过，请重试"}) {
        if (r.text == t) return;
      }
      fail("unknown failure text: " + r.text.substr(0, 200));
    case DispatchOutcome::Status::Refused:
      if (starts_with(r.text, "命令 ") || starts_with(r.text, "未知命令: ")) return;
      fail("unknown refusal text: " + r.text.substr(0, 200));
  }
}

// Argon2 costs in a tampered verifier are the vault's to refuse; the fuzzer
// keeps to costs that finish in a moment so that it explores, not waits.
bool cheap_verifier(std::string_view v) {
  for (std::size_t i = 0; i + 2 < v.size(); ++i) {
    if ((v[i] != 'm' && v[i] != 't' && v[i] != 'p') || v[i + 1] != '=') continue;
    std::uint64_t n = 0;
    for (std::size_t k = i + 2; k < v.size() && v[k] >= '0' && v[k] <= '9'; ++k) {
      n = n * 10 + static_cast<std::uint64_t>(v[k] - '0');
      if (n > 1u << 20) return false;
    }
    if ((v[i] == 'm' && n > 65536) || (v[i] == 't' && n > 4) || (v[i] == 'p' && n > 8)) return false;
  }
  return true;
}

void tamper(std::string_view line) {
  if (line.size() < 2) return;
  const Column& col = kColumns[static_cast<unsigned char>(line[0]) % std::size(kColumns)];
  const char type = line[1];
  const std::string_view value = line.substr(2);
  if (std::string_view(col.name) == "verifier" && !cheap_verifier(value)) return;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(vault_file().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  if (rc != SQLITE_OK) return;
  sqlite3_busy_timeout(raw, 1000);
  const std::string sql = std::string("UPDATE ") + col.table + " SET " + col.name + " = ?1";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(raw));
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(st, &sqlite3_finalize);
  switch (type) {
    case 'b': sqlite3_bind_blob64(st, 1, value.data(), value.size(), SQLITE_TRANSIENT); break;
    case 'i': sqlite3_bind_int64(st, 1, std::strtoll(std::string(value).c_str(), nullptr, 10)); break;
    case 'r': sqlite3_bind_double(st, 1, std::strtod(std::string(value).c_str(), nullptr)); break;
    case 'n': sqlite3_bind_null(st, 1); break;
    default: sqlite3_bind_text64(st, 1, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8); break;
  }
  (void)sqlite3_step(st);  // a constraint may refuse the value: then nothing changes
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern =
      (std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path())
          .append("arkvale-fuzz-XXXXXX")
          .string();
  if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
  g_dir = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
  });
  {
    auto state = arkvale::open_app_state(vault_file(), kFastKdf);
    if (!state) fail(state.error().message());
    auto must = [&](std::string_view name, const std::string& args) {
      const auto r = arkvale::dispatch(**state, name, args);
      if (r.status != DispatchOutcome::Status::Ok) fail(std::string(name) + ": " + r.text);
    };
    must("setup_master_password", kPasswordArgs);
    for (int i = 0; i < 3; ++i) {
      must("create_entry", json{{"entry",
                                 {{"category", i == 0 ? "login" : "note"},
                                  {"title", "条目 " + std::to_string(i)},
                                  {"username", "user"},
                                  {"password", "secret-" + std::to_string(i)},
                                  {"url", "https://example.com/"},
                                  {"notes", std::string(static_cast<std::size_t>(i) * 300, 'n')},
                                  {"tags", "a,b"},
                                  {"favorite", i == 1}}}}
                               .dump());
    }
    must("save_settings",
         R"({"settings":{"auto_lock_minutes":7,"clipboard_clear_seconds":20,"password_visible_seconds":9}})");
  }
  std::ifstream in(vault_file(), std::ios::binary);
  g_image.assign(std::istreambuf_iterator<char>(in), {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_image();
  auto opened = arkvale::open_app_state(vault_file(), kFastKdf);
  if (!opened) fail("the clean vault did not open: " + opened.error().message());
  auto& state = **opened;
  check_answer("unlock", arkvale::dispatch(state, "unlock", kPasswordArgs));

  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (std::size_t lines = 0; !rest.empty() && lines < kMaxLines; ++lines) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line[0] == '!') {
      tamper(line.substr(1));
      continue;
    }
    const std::size_t tab = line.find('\t');
    const std::string_view name = line.substr(0, tab);
    const std::string_view args = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    // The page's texts reach the core as UTF-8 (WebKit converts its strings) and
    // the bridge refuses a NUL in a name: other bytes come only from the file.
    if (!arkvale::fuzz::is_page_text(name) || !arkvale::fuzz::is_utf8(args)) continue;
    check_answer(name, arkvale::dispatch(state, name, args));
  }
  return 0;
}
