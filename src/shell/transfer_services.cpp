#include "transfer_services.hpp"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "arkvale/file_transfer.hpp"
#include "free_memory.hpp"

namespace arkvale::shell {

namespace {

using nlohmann::json;

// Larger than any password file a person keeps; the bridge carries at most 64 MiB.
constexpr std::uintmax_t kMaxImportBytes = std::uintmax_t{16} << 20;

std::string today() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  char day[16] = {};
  // An empty result is harmless: the suggested export name is then "arkvale-export-.json".
  if (localtime_r(&t, &tm) == nullptr || std::strftime(day, sizeof day, "%Y%m%d", &tm) == 0) return "";
  return day;
}

// The answer of a finished job, delivered on the main thread.
struct Answer {
  bool ok = false;
  SecretText text;
};

using Job = std::function<Answer(AppState&, const std::filesystem::path&)>;

Answer failed(const AppError& e) { return {false, SecretText(e.message())}; }

// A name on disk is bytes, and one saved in a legacy encoding (GBK, on files
// copied from Windows) is not UTF-8. It is only shown: stray bytes show as U+FFFD.
std::string shown_name(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(name.data(), static_cast<gssize>(name.size())), g_free);
  return valid ? std::string(valid.get()) : std::string();
}

// {"file": <chosen file's name>}: the page may say where it went, never choose it.
Answer written(const Status& status, const std::filesystem::path& file) {
  if (!status) return failed(status.error());
  std::string out = "{\"file\":";
  if (!append_json_string(out, shown_name(file))) out += "\"\"";
  out += '}';
  return {true, SecretText(std::move(out))};
}

Answer read_for_import(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return failed(AppError::transfer("无法读取所选文件: " + ec.message()));
  if (size > kMaxImportBytes) return failed(AppError::transfer("所选文件过大，无法导入"));
  std::ifstream in(file, std::ios::binary);
  std::string content(static_cast<std::size_t>(size), '\0');
  if (!in || !in.read(content.data(), static_cast<std::streamsize>(content.size()))) {
    return failed(AppError::transfer("无法读取所选文件"));
  }
  std::string out = "{\"name\":";
  Status named = append_json_string(out, shown_name(file));
  out += ",\"content\":";
  Status text = append_json_string(out, content);
  wipe_text(content);
  if (!named || !text) {
    wipe_text(out);
    return failed(AppError::transfer("导入文件不是有效的 UTF-8 文本"));
  }
  out += '}';
  return {true, SecretText(std::move(out))};
}

}  // namespace

bool is_transfer_service(std::string_view name) noexcept {
  return name == kServiceBackupVault || name == kServiceRestoreVault || name == kServiceExportPlain ||
         name == kServiceImportFilePick;
}

void run_transfer_service(Platform& platform, WorkerPool& pool, AppState& state, PageRequest request, ReplyFn reply) {
  Platform::FileDialogOptions dialog;
  Job job;
  const std::string_view command = request.command;
  if (command == kServiceBackupVault) {
    dialog = {Platform::FileDialog::Save, "备份保险库", "保存", default_backup_name()};
    job = [](AppState& s, const std::filesystem::path& file) { return written(backup_vault(s, file), file); };
  } else if (command == kServiceExportPlain) {
    dialog = {Platform::FileDialog::Save, "导出明文", "保存", "arkvale-export-" + today() + ".json"};
    job = [](AppState& s, const std::filesystem::path& file) { return written(export_plain(s, file), file); };
  } else if (command == kServiceImportFilePick) {
    dialog = {Platform::FileDialog::Open, "选择要导入的文件", "打开", ""};
    job = [](AppState&, const std::filesystem::path& file) { return read_for_import(file); };
  } else {  // restore_vault {password}: the backup's own master password
    json args = json::parse(request.args_json.view(), nullptr, /*allow_exceptions=*/false);
    const auto pw = args.is_object() ? args.find("password") : args.end();
    if (!args.is_object() || pw == args.end() || !pw->is_string()) {
      reply(false, "无效参数 password（命令 " + request.command + "）");
      return;
    }
    auto password = std::make_shared<SecretText>(std::move(pw->get_ref<std::string&>()));
    dialog = {Platform::FileDialog::Open, "从备份恢复", "恢复", ""};
    job = [password](AppState& s, const std::filesystem::path& file) {
      auto r = restore_vault(s, file, password->view());
      if (!r) return failed(r.error());
      return Answer{true, SecretText(*r)};
    };
  }

  AppState& vault = state;
  auto shared_reply = std::make_shared<ReplyFn>(std::move(reply));
  platform.choose_file(dialog, [&platform, &pool, &vault, job = std::move(job),
                                shared_reply](std::optional<std::filesystem::path> chosen) mutable {
    if (!chosen) {
      (*shared_reply)(true, "null");
      return;
    }
    pool.submit([&platform, &vault, job = std::move(job), file = std::move(*chosen),
                 shared_reply = std::move(shared_reply)]() mutable {
      auto answer = std::make_shared<Answer>(job(vault, file));
      // The reply holds WebKit objects: the worker hands its reference over, so
      // that the last one goes on the main thread, never here.
      platform.post_to_main([shared_reply = std::move(shared_reply), answer]() mutable {
        (*shared_reply)(answer->ok, answer->text.view());
        answer.reset();
        // Every file job handles the whole vault or a whole file.
        release_free_memory();
      });
      scrub_stack();
    });
  });
}

}  // namespace arkvale::shell
