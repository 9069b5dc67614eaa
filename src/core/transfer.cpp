#include "transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "arkvale/app_state.hpp"
#include "db.hpp"
#include "import/import.hpp"
#include "models.hpp"
#include "vault.hpp"

namespace arkvale {

namespace {

using json = nlohmann::json;

constexpr std::size_t kMinPasswordChars = 6;
constexpr std::size_t kSaltSize = 16;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each character of valid
// text counts once: "密码" is six bytes but gives 2. The minimum password length is measured this
// way, not in bytes.
std::size_t code_points(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Lower-case hyphenated version 4 UUIDs, the random bytes of all drawn at once.
Result<std::vector<std::string>> uuids_v4(std::size_t count) {
  std::vector<unsigned char> bytes(count * 16);
  // Nothing is drawn for a count of zero, and the result is an empty list.
  if (!bytes.empty()) ARKVALE_TRY(random_fill(bytes));
  static constexpr char hex[] = "0123456789abcdef";
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    unsigned char* b = bytes.data() + n * 16;
    // The high four bits of byte 6 become the version and the top two bits of byte 8 the variant:
    // 0xAB turns into 0x4B, and 0xFF into 0xBF. The other 122 bits stay random.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string& s = out.emplace_back();
    s.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
      // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36 characters
      // with the hyphens.
      if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
      s += hex[b[i] >> 4];
      s += hex[b[i] & 15];
    }
  }
  return out;
}

// Clear texts that must not outlive their use.
struct WipedTexts {
  std::vector<std::string> texts;
  // Being a destructor, this also runs on the early returns hidden in the ARKVALE_TRY macros, so a
  // failed merge wipes the texts too.
  ~WipedTexts() {
    for (auto& t : texts) wipe_string(t);
  }
};

// ---- merging a batch into the vault -------------------------------------------------

// The import result object, keys in their fixed order.
Result<std::string> result_json(const ImportBatch& batch, std::size_t imported, std::size_t duplicates,
                                const std::vector<std::pair<std::string, std::size_t>>& by_category) {
  std::string out = "{\"format\":";
  // Strings from the batch go through append_json_string, which can fail; the keys are fixed
  // literals and the counts are digits, so they are appended as they are.
  ARKVALE_TRY(append_json_string(out, batch.format));
  out += ",\"total\":" + std::to_string(batch.total);
  out += ",\"imported\":" + std::to_string(imported);
  out += ",\"duplicates\":" + std::to_string(duplicates);
  out += ",\"skipped\":[";
  for (std::size_t i = 0; i < batch.skipped.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"item\":" + std::to_string(batch.skipped[i].item) + ",\"reason\":";
    ARKVALE_TRY(append_json_string(out, batch.skipped[i].reason));
    out += '}';
  }
  out += "],\"by_category\":{";
  for (std::size_t i = 0; i < by_category.size(); ++i) {
    if (i > 0) out += ',';
    ARKVALE_TRY(append_json_string(out, by_category[i].first));
    out += ':' + std::to_string(by_category[i].second);
  }
  out += "}}";
  return out;
}

// Writes the batch's items that are new to the vault, all in one transaction
// and sealed with one cipher set-up; on a dry run only counts them.
Result<std::string> merge_batch(AppState& s, const ImportBatch& batch, bool dry_run) {
  ARKVALE_TRY_ASSIGN(copy, s.vault().copy_key());
  SecretBytes& key = copy.key;

  // A write holds the connection from the reading of what the vault holds to
  // the commit: an import overlapping it cannot pass the same duplicate check,
  // and nothing is written under a key that a wipe has destroyed. (A change of
  // master password keeps the data key.)
  std::optional<WriteTransaction> tx;
  if (!dry_run) {
    ARKVALE_TRY_ASSIGN(begun, s.db().begin_write());
    tx.emplace(std::move(begun));
  }

  // What the vault holds, opened just far enough to compare. Rows read after a
  // wipe are another vault's, which the key cannot open (a wipe counts itself
  // before it takes the connection, so a write still holding it sees the count).
  ARKVALE_TRY_ASSIGN(table, tx ? tx->entries_table() : s.db().get_all_entries_table());
  ARKVALE_TRY(s.vault().check_unwiped_since(copy.wipes));
  constexpr std::size_t kKeyTexts = 5;  // title, username, password, url, notes
  WipedTexts plain;
  plain.texts.resize(table.rows() * kKeyTexts);
  {
    ARKVALE_TRY_ASSIGN(opener, FieldCipher::create(FieldCipher::Mode::Open, key.bytes()));
    for (std::size_t r = 0; r < table.rows(); ++r) {
      const std::size_t fields = keyed_by_notes(table.text(r, 1)) ? kKeyTexts : kKeyTexts - 1;
      for (std::size_t f = 0; f < fields; ++f) {
        if (auto opened = opener.open_into(table.text(r, 2 + f), plain.texts[r * kKeyTexts + f]); !opened) {
          plain.texts[r * kKeyTexts + f].clear();
        }
      }
    }
  }
  std::vector<EntryKey> existing;
  existing.reserve(table.rows());
  for (std::size_t r = 0; r < table.rows(); ++r) {
    const std::string* p = &plain.texts[r * kKeyTexts];
    existing.push_back(entry_key(table.text(r, 1), p[0], p[1], p[2], p[3], p[4]));
  }
  const std::vector<bool> duplicate = find_duplicates(existing, batch.items);

  std::size_t duplicates = 0;
  std::vector<std::pair<std::string, std::size_t>> by_category;
  std::vector<const ImportItem*> fresh;
  fresh.reserve(batch.items.size());
  for (std::size_t i = 0; i < batch.items.size(); ++i) {
    if (duplicate[i]) {
      ++duplicates;
      continue;
    }
    const ImportItem& item = batch.items[i];
    fresh.push_back(&item);
    // A backup's category is a clear column, which damage may have left not
    // UTF-8: counted as the listing shows it, repaired, so that the answer can
    // be written once the rows are.
    const bool utf8 = static_cast<bool>(utf8_check(item.entry.category));
    const std::string repaired = utf8 ? std::string() : utf8_replace_invalid(item.entry.category);
    const std::string& category = utf8 ? item.entry.category : repaired;
    auto it = std::find_if(by_category.begin(), by_category.end(), [&](const auto& c) { return c.first == category; });
    if (it == by_category.end()) {
      by_category.emplace_back(category, 1);
    } else {
      ++it->second;
    }
  }
  if (dry_run || fresh.empty()) return result_json(batch, 0, duplicates, by_category);

  ARKVALE_TRY_ASSIGN(ids, uuids_v4(fresh.size()));
  std::vector<EntryRow> rows(fresh.size());
  {
    ARKVALE_TRY_ASSIGN(sealer, FieldCipher::create(FieldCipher::Mode::Seal, key.bytes()));
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      const CreateEntryRequest& e = fresh[i]->entry;
      EntryRow& row = rows[i];
      row.id = std::move(ids[i]);
      row.category = e.category;
      const std::pair<const std::string*, std::string*> fields[] = {{&e.title, &row.title},
                                                                    {&e.username, &row.username},
                                                                    {&e.password, &row.password},
                                                                    {&e.url, &row.url},
                                                                    {&e.notes, &row.notes}};
      for (const auto& [clear, sealed] : fields) {
        ARKVALE_TRY_ASSIGN(text, sealer.seal(*clear));
        *sealed = std::move(text);
      }
      row.tags = e.tags;
      row.favorite = e.favorite;
    }
  }
  key.wipe();

  for (std::size_t i = 0; i < rows.size(); ++i) {
    ARKVALE_TRY(tx->insert_entry(rows[i], fresh[i]->created_at, fresh[i]->updated_at));
  }
  ARKVALE_TRY(tx->commit());
  return result_json(batch, rows.size(), duplicates, by_category);
}

// ---- files -----------------------------------------------------------------------------

std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) (void)::close(fd);  // already flushed and synced, or being abandoned
  }
};

// A temporary file (mode 0600) beside target, removed unless kept.
class TempFile {
 public:
  static Result<TempFile> create(const std::filesystem::path& target, const std::string& failure) {
    // The temporary file sits in the target's own folder because rename() replaces a file
    // atomically only within one file system. mkstemp overwrites the six X characters in place, so
    // pattern afterwards holds the real name.
    std::string pattern = target.string() + ".tmp-XXXXXX";
    const int fd = ::mkstemp(pattern.data());  // creates the file with mode 0600
    if (fd < 0) return AppError::transfer(failure + errno_text(errno));
    return TempFile(pattern, fd);
  }
  // The moved-from object gives up both duties: its descriptor becomes -1 and its keep_ true.
  // Otherwise its destructor would close the descriptor and delete the file that the new object
  // still uses.
  TempFile(TempFile&& o) noexcept : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)), keep_(o.keep_) {
    o.keep_ = true;
  }
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (fd_ >= 0) (void)::close(fd_);  // only on a failed run; the file is removed next
    if (!keep_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] int fd() const { return fd_; }

  // Writes all of data at the current offset.
  [[nodiscard]] Status write_all(std::string_view data, const std::string& failure) {
    // write() may take only part of the data, so the loop drops what was written and goes on with
    // the rest. A call interrupted by a signal before it wrote anything is repeated.
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return AppError::transfer(failure + errno_text(errno));
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  // Syncs the contents, closes, and moves the file over target.
  [[nodiscard]] Status install(const std::filesystem::path& target, const std::string& failure) {
    // VACUUM INTO may have replaced the file's mode bits; insist on owner-only.
    if (::fchmod(fd_, S_IRUSR | S_IWUSR) != 0 || ::fsync(fd_) != 0) {
      return AppError::transfer(failure + errno_text(errno));
    }
    // fd_ is given up before close() is called, because the descriptor must not be closed again by
    // the destructor, even when close() reports an error.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return AppError::transfer(failure + errno_text(errno));
    if (::rename(path_.c_str(), target.c_str()) != 0) return AppError::transfer(failure + errno_text(errno));
    // Set only after the rename: until then each failure leaves the old target in place and lets
    // the destructor remove the temporary file.
    keep_ = true;
    // The rename itself survives a crash only once the folder is synced.
    FdCloser dir{::open(target.has_parent_path() ? target.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY)};
    if (dir.fd >= 0) (void)::fsync(dir.fd);  // best effort: the file is complete either way
    return {};
  }

 private:
  TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
  bool keep_ = false;
};

// ---- reading a backup ------------------------------------------------------------------

constexpr const char* kNotABackup = "所选文件不是 Arkvale 备份";
constexpr const char* kDamaged = "备份文件已损坏，无法读取";
constexpr const char* kVaultInUse = "所选文件是正在使用的保险库，请先将它备份，再从备份恢复";

bool has_sqlite_header(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, 16> head{};
  if (!in.read(head.data(), head.size())) return false;
  // The 16 bytes compared are the 15 visible characters and the terminating zero, which belongs to
  // SQLite's header. A shorter file has already failed the read above.
  return std::memcmp(head.data(), "SQLite format 3", 16) == 0;
}

// A database error of a file that is SQLite: a missing table or row means the
// file is some other program's database; anything else, a damaged one.
AppError backup_error(const AppError& e) {
  if (e.kind() == ErrorKind::Database &&
      (e.detail().starts_with("no such table") || e.detail() == kNoRows || e.detail().starts_with("Invalid column"))) {
    return AppError::transfer(kNotABackup);
  }
  return AppError::transfer(kDamaged);
}

// The backup's entries as an import batch, opened with its own data key.
Result<ImportBatch> read_backup(const std::filesystem::path& source, const SecretBytes& password,
                                const KdfParams& kdf) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(source, ec)) return AppError::transfer(kNotABackup);
  if (!has_sqlite_header(source)) return AppError::transfer(kNotABackup);
  // The file is read as it is, without its write-ahead log: a vault in use, or
  // left by a program that was killed, keeps its latest rows there, and reading
  // without them would restore an older vault as if it were the whole. The log
  // lies beside the file itself, not beside a link to it.
  std::filesystem::path wal = std::filesystem::weakly_canonical(source, ec);
  if (ec) return AppError::transfer(kNotABackup);
  wal += "-wal";
  if (const auto size = std::filesystem::file_size(wal, ec); !ec && size > 0) {
    return AppError::transfer(kVaultInUse);
  }
  auto opened = Database::open_read_only(source);
  if (!opened) return backup_error(opened.error());
  Database& db = **opened;

  auto info = db.get_master_key_info();
  if (!info) return backup_error(info.error());
  auto phc = parse_phc(info->verifier);
  if (!phc) return AppError::transfer(kDamaged);
  if (!verify_phc(*phc, password.view())) return AppError::transfer("备份的主密码错误");
  auto salt = base64_decode(info->salt);
  if (!salt) return AppError::transfer(kDamaged);
  auto kek = argon2id_derive(password.view(), *salt, kdf);
  if (!kek) return AppError::transfer(kDamaged);
  auto key_text = decrypt(info->encrypted_data_key, kek->bytes());
  if (!key_text) return AppError::transfer(kDamaged);
  auto data_key = base64_decode_secret(*key_text);
  wipe_string(*key_text);
  if (!data_key || data_key->size() != kKeySize) return AppError::transfer(kDamaged);

  auto table = db.get_all_entries_table();
  if (!table) return backup_error(table.error());
  ARKVALE_TRY_ASSIGN(opener, FieldCipher::create(FieldCipher::Mode::Open, data_key->bytes()));
  ImportBatch batch;
  batch.format = "arkvale_backup";
  batch.total = table->rows();
  batch.items.reserve(table->rows());
  for (std::size_t r = 0; r < table->rows(); ++r) {
    ImportItem item;
    item.position = r + 1;
    CreateEntryRequest& e = item.entry;
    e.category = table->text(r, 1);
    std::string* fields[] = {&e.title, &e.username, &e.password, &e.url, &e.notes};
    bool readable = true;
    for (std::size_t f = 0; f < 5; ++f) readable = readable && opener.open_into(table->text(r, 2 + f), *fields[f]);
    if (!readable) {
      batch.skipped.push_back({r + 1, "条目无法解密，已跳过"});
      continue;
    }
    e.tags = table->text(r, 7);
    e.favorite = table->favorite(r);
    item.created_at = std::string(table->text(r, 8));
    item.updated_at = std::string(table->text(r, 9));
    batch.items.push_back(std::move(item));
  }
  return batch;
}

// ---- dispatcher ------------------------------------------------------------------------

// The named arguments of one request, refused in the dispatcher's words.
class Args {
 public:
  Args(std::string_view command, json& object) : command_(command), object_(object) {}
  json* text(const char* key) {
    json* v = find(key);
    if (v && !v->is_string()) return invalid(key, "invalid type: expected a string");
    return v;
  }
  bool secret(const char* key, SecretBytes& out) {
    json* v = text(key);
    if (!v) return false;
    auto& t = v->get_ref<std::string&>();
    // The JSON string is wiped once its text is in the SecretBytes, so the password does not
    // linger in the parsed arguments. A second read of the same key would not find it.
    out = SecretBytes::from_text(t);
    wipe_string(t);
    return true;
  }
  bool flag(const char* key, bool& out) {
    json* v = find(key);
    if (!v) return false;
    // invalid() returns null after storing the message, so this comparison is always false, the
    // failure value of flag().
    if (!v->is_boolean()) return invalid(key, "invalid type: expected a boolean") != nullptr;
    out = v->get<bool>();
    return true;
  }
  // Moves the message out, so it is meant to be called once, after a getter has failed.
  DispatchOutcome refusal() { return {DispatchOutcome::Status::Refused, std::move(refusal_)}; }

 private:
  json* find(const char* key) {
    const auto it = object_.find(key);
    // An explicit null counts as a missing argument, not as one of the wrong type.
    if (it == object_.end() || it->is_null()) {
      refusal_ = "命令 " + std::string(command_) + " 缺少参数 " + key;
      return nullptr;
    }
    return &*it;
  }
  json* invalid(const char* key, const std::string& message) {
    refusal_ = "命令 " + std::string(command_) + " 的参数 " + key + " 无效: " + message;
    return nullptr;
  }
  std::string_view command_;
  json& object_;
  std::string refusal_;
};

DispatchOutcome outcome(const Result<std::string>& r) {
  if (!r) return {DispatchOutcome::Status::CommandFailed, r.error().message()};
  return {DispatchOutcome::Status::Ok, *r};
}

DispatchOutcome run_import(AppState& s, Args& a) {
  json* content = a.text("content");
  if (!content) return a.refusal();
  json* format = a.text("format");
  if (!format) return a.refusal();
  bool dry_run = false;
  if (!a.flag("dry_run", dry_run)) return a.refusal();
  auto& text = content->get_ref<std::string&>();
  // The text is passed by view and not copied first, so it can be wiped only after the call
  // returns. That happens on success and on failure alike.
  auto r = import_entries(s, text, format->get_ref<const std::string&>(), dry_run);
  wipe_string(text);  // the file's passwords in clear
  return outcome(r);
}

DispatchOutcome run_change(AppState& s, Args& a) {
  SecretBytes old_password, new_password;
  // The || stops at the first failing argument, so the refusal names old_password when both are
  // missing.
  if (!a.secret("old_password", old_password) || !a.secret("new_password", new_password)) return a.refusal();
  const Status r = change_master_password(s, old_password, new_password);
  if (!r) return {DispatchOutcome::Status::CommandFailed, r.error().message()};
  // The command has no result of its own; "null" keeps the outcome's text valid JSON.
  return {DispatchOutcome::Status::Ok, "null"};
}

struct TransferCommand {
  std::string_view name;
  DispatchOutcome (*run)(AppState&, Args&);
};

// Both is_transfer_command and dispatch_transfer search this table, so a new entry here is enough
// to make a command known to both.
constexpr std::array<TransferCommand, 2> kTransferCommands{{
    {"import_entries", run_import},
    {"change_master_password", run_change},
}};

// The vault's own file and its log files are never written over: a plain
// export there would leave the vault lost on the next start and every password
// in the clear in its place.
Status refuse_vault_files(AppState& s, const std::filesystem::path& target, const std::string& failure) {
  const std::filesystem::path& vault = s.db().file();
  if (vault.empty()) return {};
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path file = vault;
    file += suffix;
    std::error_code ec;
    if (std::filesystem::equivalent(target, file, ec) && !ec) {
      return AppError::transfer(failure + "不能覆盖正在使用的保险库文件");
    }
  }
  return {};
}

}  // namespace

bool is_transfer_command(std::string_view name) noexcept {
  for (const auto& c : kTransferCommands) {
    if (c.name == name) return true;
  }
  return false;
}

std::optional<DispatchOutcome> dispatch_transfer(AppState& state, std::string_view command,
                                                 std::string_view args_json) {
  const TransferCommand* spec = nullptr;
  for (const auto& c : kTransferCommands) {
    if (c.name == command) spec = &c;
  }
  if (spec == nullptr) return std::nullopt;
  json args = json::object();
  // Empty text stands for an empty object, so a command called without arguments is refused by
  // Args with the name of the missing one.
  if (!args_json.empty()) {
    args = json::parse(args_json, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded() || !args.is_object()) {
      return DispatchOutcome{DispatchOutcome::Status::Refused,
                             "命令 " + std::string(command) + " 的参数无效: expected a JSON object"};
    }
  }
  Args reader(command, args);
  return spec->run(state, reader);
}

Result<std::string> import_entries(AppState& s, std::string_view content, std::string_view format, bool dry_run) {
  // Spares a locked vault the parsing. It does not replace the check in copy_key, as the vault may
  // be locked while the file is being read.
  if (!s.vault().is_unlocked()) return AppError::app_locked();
  ARKVALE_TRY_ASSIGN(batch, read_import(content, format));
  return merge_batch(s, batch, dry_run);
}

Status change_master_password(AppState& s, const SecretBytes& old_password, const SecretBytes& new_password) {
  if (!s.vault().is_unlocked()) return AppError::app_locked();
  ARKVALE_TRY_ASSIGN(info, s.db().get_master_key_info());
  auto phc = parse_phc(info.verifier);
  if (!phc) return AppError::crypto("哈希解析失败: " + phc.error().detail());
  if (!verify_phc(*phc, old_password.view())) return AppError::master_password_wrong();
  // Tested only after the old password has been verified, so a caller with a wrong old password
  // learns that first.
  if (code_points(new_password.view()) < kMinPasswordChars) return AppError::crypto("主密码至少需要 6 个字符");

  // The data key as the row seals it (not the slot's copy): the new row must
  // open to exactly what the entries are sealed with.
  auto salt = base64_decode(info.salt);
  if (!salt) return AppError::crypto("盐值解码失败: " + salt.error().detail());
  auto old_kek = argon2id_derive(old_password.view(), *salt, s.vault().kdf());
  if (!old_kek) return AppError::crypto("密钥派生失败: " + old_kek.error().detail());
  ARKVALE_TRY_ASSIGN(key_text, decrypt(info.encrypted_data_key, old_kek->bytes()));
  // Wipes the clear data key text on each return from here on, including those inside the macros.
  struct Wipe {
    std::string& t;
    ~Wipe() { wipe_string(t); }
  } wipe_key_text{key_text};

  // The verifier and the key derivation each get their own salt. With a shared one, both would be
  // Argon2id results of the same password, salt and costs, and the verifier is stored in the row.
  std::array<unsigned char, kSaltSize> kdf_salt{}, verifier_salt{};
  ARKVALE_TRY(random_fill(kdf_salt));
  ARKVALE_TRY(random_fill(verifier_salt));
  auto verifier = argon2id_phc_hash(new_password.view(), verifier_salt, s.vault().kdf());
  if (!verifier) return AppError::crypto("密码哈希失败: " + verifier.error().detail());
  auto kek = argon2id_derive(new_password.view(), kdf_salt, s.vault().kdf());
  if (!kek) return AppError::crypto("密钥派生失败: " + kek.error().detail());
  ARKVALE_TRY_ASSIGN(sealed_key, encrypt(key_text, kek->bytes()));

  // One UPDATE in one transaction: after a crash at any moment the file holds
  // either the old row or the new one, so exactly one password opens it.
  ARKVALE_TRY_ASSIGN(tx, s.db().begin_write());
  ARKVALE_TRY_ASSIGN(current, tx.sealed_data_key());
  if (!current) return AppError::app_locked();  // wiped meanwhile
  // Another password change came first. Writing now would silently undo it, so the caller is asked
  // to retry.
  if (*current != info.encrypted_data_key) return AppError::transfer("主密码刚被修改过，请重试");
  ARKVALE_TRY(tx.replace_master_key(base64_encode(kdf_salt), *verifier, sealed_key));
  return tx.commit();
}

std::string default_backup_name() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  std::array<char, 16> day{};
  // The date takes eight digits and a zero, which fit the 16 bytes. If the local time cannot be
  // had, the name goes without a date.
  if (localtime_r(&t, &tm) == nullptr || std::strftime(day.data(), day.size(), "%Y%m%d", &tm) == 0) {
    return "arkvale-backup.arkvale";
  }
  return std::string("arkvale-backup-") + day.data() + ".arkvale";
}

Status backup_vault(AppState& s, const std::filesystem::path& target) {
  ARKVALE_TRY_ASSIGN(wipes, s.vault().wipes_if_unlocked());
  const std::string failure = "备份失败: ";
  ARKVALE_TRY(refuse_vault_files(s, target, failure));
  ARKVALE_TRY_ASSIGN(temp, TempFile::create(target, failure));
  // A wipe since the check leaves a file with no master key and no entries:
  // no copy of it is a backup.
  const auto unwiped = [&vault = s.vault(), wipes] { return vault.check_unwiped_since(wipes); };
  // SQLite writes into the empty file that mkstemp made, keeping its owner-only mode.
  if (auto copied = s.db().copy_into(temp.path(), unwiped); !copied) {
    if (copied.error().kind() == ErrorKind::AppLocked) return std::move(copied).error();
    return AppError::transfer(failure + copied.error().detail());
  }
  return temp.install(target, failure);
}

Result<std::string> restore_vault(AppState& s, const std::filesystem::path& source, std::string_view backup_password) {
  if (!s.vault().is_unlocked()) return AppError::app_locked();
  // The open vault itself, under whatever name or link: its log may be empty
  // at this moment, but it is in use.
  if (std::error_code ec; std::filesystem::equivalent(source, s.db().file(), ec) && !ec) {
    return AppError::transfer(kVaultInUse);
  }
  const SecretBytes password = SecretBytes::from_text(backup_password);
  ARKVALE_TRY_ASSIGN(batch, read_backup(source, password, s.vault().kdf()));
  return merge_batch(s, batch, /*dry_run=*/false);
}

Status export_plain(AppState& s, const std::filesystem::path& target) {
  const std::string failure = "导出失败: ";
  ARKVALE_TRY(refuse_vault_files(s, target, failure));
  DispatchOutcome exported = dispatch(s, "export_data", "{}");
  if (exported.status != DispatchOutcome::Status::Ok) return AppError::transfer(exported.text);
  std::string text;
  try {
    text = json::parse(exported.text).get<std::string>();
  } catch (const std::exception& e) {
    return AppError::transfer(failure + e.what());
  }
  wipe_string(exported.text);
  struct Wipe {
    std::string& t;
    ~Wipe() { wipe_string(t); }
  } wipe_text{text};
  ARKVALE_TRY_ASSIGN(temp, TempFile::create(target, failure));
  ARKVALE_TRY(temp.write_all(text, failure));
  return temp.install(target, failure);
}

}  // namespace arkvale
