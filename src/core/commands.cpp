#include "arkvale/commands.hpp"

#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "arkvale/app_state.hpp"
#include "crypto.hpp"
#include "db.hpp"
#include "models.hpp"
#include "run_both.hpp"
#include "transfer.hpp"
#include "vault.hpp"

namespace arkvale {

namespace {

using json = nlohmann::json;

constexpr std::size_t kMinPasswordChars = 6;
constexpr std::size_t kSaltSize = 16;
constexpr const char* kSettingsKey = "app_settings";

// ---- helpers -------------------------------------------------------------------

std::size_t code_points(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

Result<std::string> uuid_v4() {
  std::array<unsigned char, 16> b{};
  ARKVALE_TRY(random_fill(b));
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 15];
  }
  return s;
}

std::string utc_now() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  std::array<char, 32> buf{};
  if (gmtime_r(&t, &tm) == nullptr || std::strftime(buf.data(), buf.size(), "%Y-%m-%d %H:%M:%S", &tm) == 0) {
    return "1970-01-01 00:00:00";  // unreachable for any real clock
  }
  return buf.data();
}

// Entry fields and passwords that passed through: wiped before they are freed.
// (A short string keeps its text inside the object, on the stack.) Iterative:
// the input never decides how deep the stack grows.
void wipe_json_strings(json& root) {
  std::vector<json*> pending{&root};
  while (!pending.empty()) {
    json& value = *pending.back();
    pending.pop_back();
    if (value.is_string()) {
      wipe_string(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
      for (auto& item : value) pending.push_back(&item);
    }
  }
}

void wipe_fields(CreateEntryRequest& e) noexcept {
  for (std::string* f : {&e.category, &e.title, &e.username, &e.password, &e.url, &e.notes, &e.tags}) wipe_string(*f);
}

void wipe_fields(EntryRow& e) noexcept {
  for (std::string* f : {&e.id, &e.category, &e.title, &e.username, &e.password, &e.url, &e.notes, &e.tags}) {
    wipe_string(*f);
  }
}

// ---- vault security ------------------------------------------------------------

Result<bool> check_has_master_password(AppState& s) { return s.db().has_master_password(); }

Status setup_master_password(AppState& s, const SecretBytes& password) {
  const std::string_view pw = password.view();
  if (code_points(pw) < kMinPasswordChars) return AppError::crypto("主密码至少需要 6 个字符");
  // Replacing an existing row would orphan every stored entry.
  auto refuse_if_set = [&s]() -> Status {
    ARKVALE_TRY_ASSIGN(exists, s.db().has_master_password());
    if (exists) return AppError::crypto("主密码已设置");
    return {};
  };
  ARKVALE_TRY(refuse_if_set());

  std::array<unsigned char, kSaltSize> kdf_salt{}, verifier_salt{};
  ARKVALE_TRY(random_fill(kdf_salt));
  ARKVALE_TRY(random_fill(verifier_salt));

  // The verifier and the key-encryption key are independent: compute them at once.
  Result<std::string> verifier = std::string();
  Result<SecretBytes> kek = SecretBytes();
  ARKVALE_TRY(run_both([&] { verifier = argon2id_phc_hash(pw, verifier_salt, s.vault().kdf()); },
                       [&] { kek = argon2id_derive(pw, kdf_salt, s.vault().kdf()); }));
  if (!verifier) return AppError::crypto("密码哈希失败: " + verifier.error().detail());
  if (!kek) return AppError::crypto("密钥派生失败: " + kek.error().detail());

  ARKVALE_TRY_ASSIGN(data_key, random_secret(kKeySize));
  std::string key_text = base64_encode(data_key.bytes());
  auto sealed_key = encrypt(key_text, kek->bytes());
  wipe_string(key_text);
  if (!sealed_key) return std::move(sealed_key).error();

  // The check, the insert and the fill are one step for every other setup, unlock and wipe.
  return s.vault().save_and_fill(
      [&]() -> Status {
        ARKVALE_TRY(refuse_if_set());
        return s.db().save_master_key(base64_encode(kdf_salt), *verifier, *sealed_key);
      },
      std::move(data_key));
}

Status unlock(AppState& s, const SecretBytes& password) {
  const std::string_view pw = password.view();
  const std::uint64_t wipes_seen = s.vault().wipes();
  ARKVALE_TRY_ASSIGN(info, s.db().get_master_key_info());

  auto phc = parse_phc(info.verifier);
  if (!phc) return AppError::crypto("哈希解析失败: " + phc.error().detail());

  // Verification and key derivation run at the same time; their failures are
  // reported in order: wrong password, then salt, then derivation.
  const auto salt = base64_decode(info.salt);
  bool verified = false;
  Result<SecretBytes> kek = SecretBytes();
  ARKVALE_TRY(run_both([&] { verified = verify_phc(*phc, pw); },
                       [&] {
                         if (salt) kek = argon2id_derive(pw, *salt, s.vault().kdf());
                       }));
  if (!verified) return AppError::master_password_wrong();
  if (!salt) return AppError::crypto("盐值解码失败: " + salt.error().detail());
  if (!kek) return AppError::crypto("密钥派生失败: " + kek.error().detail());

  ARKVALE_TRY_ASSIGN(key_text, decrypt(info.encrypted_data_key, kek->bytes()));
  auto data_key = base64_decode_secret(key_text);
  wipe_string(key_text);
  if (!data_key) return AppError::crypto("数据密钥解码失败: " + data_key.error().detail());
  if (data_key->size() != kKeySize) return AppError::crypto("数据密钥长度错误");

  // A wipe since the row was read: that row is gone, as a later read would report.
  if (!s.vault().fill_unless_wiped(wipes_seen, std::move(data_key).value()))
    return AppError::database(std::string(kNoRows));
  return {};
}

// ---- entries ---------------------------------------------------------------------

// The listing as JSON text (compact, or pretty with `indent`): every row's
// secret fields opened with one cipher set-up for the whole list, written
// straight from the packed rows.
Result<std::string> entries_json(AppState& s, int indent) {
  ARKVALE_TRY_ASSIGN(copy, s.vault().copy_key());
  ARKVALE_TRY_ASSIGN(table, s.db().get_all_entries_table());
  // Rows read after a wipe are another vault's, sealed under another key: every
  // field would list as empty.
  ARKVALE_TRY(s.vault().check_unwiped_since(copy.wipes));
  ARKVALE_TRY_ASSIGN(cipher, FieldCipher::create(FieldCipher::Mode::Open, copy.key.bytes()));
  copy.key.wipe();
  EntryListWriter writer(indent, table.text_bytes() + table.rows() * (indent > 0 ? 400 : 200));
  std::array<std::string, 5> plain;  // reused for every row
  struct Wiper {
    std::array<std::string, 5>& texts;
    ~Wiper() {
      for (auto& t : texts) wipe_string(t);
    }
  } wiper{plain};
  for (std::size_t r = 0; r < table.rows(); ++r) {
    EntryView view;
    for (std::size_t k = 0; k < view.texts.size(); ++k) view.texts[k] = table.text(r, k);
    for (std::size_t f = 0; f < plain.size(); ++f) {
      // title, username, password, url, notes; an unreadable field comes back empty, unreported
      if (auto opened = cipher.open_into(table.text(r, 2 + f), plain[f]); !opened) plain[f].clear();
      view.texts[2 + f] = plain[f];
    }
    view.favorite = table.favorite(r);
    for (std::size_t k = 0; k < view.times.size(); ++k) view.times[k] = table.text(r, 8 + k);
    ARKVALE_TRY(writer.add(view));
  }
  return writer.finish();
}

// The entry commands that seal nothing still need the unlocked vault.
Status require_unlocked(AppState& s) {
  if (!s.vault().is_unlocked()) return AppError::app_locked();
  return {};
}

// The guard of a write sealed with `copy`: the key must not have been wiped meanwhile.
Database::WriteGuard unwiped_since(AppState& s, const Vault::KeyCopy& copy) {
  return [&vault = s.vault(), wipes = copy.wipes] { return vault.check_unwiped_since(wipes); };
}

template <typename Request>
Result<EntryRow> seal_row(const SecretBytes& key, std::string id, const Request& req) {
  ARKVALE_TRY_ASSIGN(cipher, FieldCipher::create(FieldCipher::Mode::Seal, key.bytes()));
  EntryRow row;
  row.id = std::move(id);
  row.category = req.category;
  const std::pair<const std::string*, std::string*> fields[] = {{&req.title, &row.title},
                                                                {&req.username, &row.username},
                                                                {&req.password, &row.password},
                                                                {&req.url, &row.url},
                                                                {&req.notes, &row.notes}};
  for (const auto& [plain, sealed] : fields) {
    ARKVALE_TRY_ASSIGN(text, cipher.seal(*plain));
    *sealed = std::move(text);
  }
  row.tags = req.tags;
  row.favorite = req.favorite;
  return row;
}

Result<PasswordEntry> create_entry(AppState& s, const CreateEntryRequest& req) {
  ARKVALE_TRY_ASSIGN(copy, s.vault().copy_key());
  ARKVALE_TRY_ASSIGN(id, uuid_v4());
  const std::string now = utc_now();
  ARKVALE_TRY_ASSIGN(row, seal_row(copy.key, id, req));
  ARKVALE_TRY(s.db().insert_entry(row, unwiped_since(s, copy)));
  return PasswordEntry{std::move(id), req.category, req.title,    req.username, req.password, req.url,
                       req.notes,     req.tags,     req.favorite, now,          now,          now};
}

Status update_entry(AppState& s, const UpdateEntryRequest& req) {
  ARKVALE_TRY_ASSIGN(copy, s.vault().copy_key());
  ARKVALE_TRY_ASSIGN(row, seal_row(copy.key, req.id, req));
  return s.db().update_entry(row, unwiped_since(s, copy));
}

Status delete_entry(AppState& s, const std::string& id) {
  ARKVALE_TRY(require_unlocked(s));
  return s.db().delete_entry(id);
}

Result<bool> toggle_favorite(AppState& s, const std::string& id) {
  ARKVALE_TRY(require_unlocked(s));
  return s.db().toggle_favorite(id);
}

Status touch_entry(AppState& s, const std::string& id) {
  ARKVALE_TRY(require_unlocked(s));
  return s.db().update_last_used(id);
}

// ---- tools, settings, export, wipe ----------------------------------------------

Result<std::string> generate_password(const PasswordGeneratorConfig& c) {
  std::string pool;
  if (c.lowercase) pool += "abcdefghijklmnopqrstuvwxyz";
  if (c.uppercase) pool += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (c.numbers) pool += "0123456789";
  if (c.symbols) pool += "!@#$%^&*()-_=+[]{};:,.<>?";
  if (pool.empty()) return AppError::crypto("至少需要选择一种字符类型");
  const std::size_t length = c.length < 4 ? 4 : c.length > 128 ? 128 : static_cast<std::size_t>(c.length);
  std::array<std::uint32_t, 128> draws{};
  ARKVALE_TRY(random_fill({reinterpret_cast<unsigned char*>(draws.data()), length * sizeof(std::uint32_t)}));
  std::string out(length, '\0');
  for (std::size_t i = 0; i < length; ++i) out[i] = pool[draws[i] % pool.size()];
  wipe_bytes(draws.data(), sizeof draws);
  return out;
}

Result<AppSettings> get_settings(AppState& s) {
  ARKVALE_TRY_ASSIGN(stored, s.db().get_setting(kSettingsKey));
  if (!stored) return AppSettings{};
  return settings_from_json(*stored);
}

Status save_settings(AppState& s, const AppSettings& settings) {
  return s.db().set_setting(kSettingsKey, settings_to_json(settings));
}

Result<std::string> export_data(AppState& s) { return entries_json(s, 2); }

Status wipe_all_data(AppState& s) {
  return s.vault().wipe([&] { return s.db().wipe_all_data(); });
}

// ---- the bridge ------------------------------------------------------------------

DispatchOutcome ok(std::string text) { return {DispatchOutcome::Status::Ok, std::move(text)}; }
DispatchOutcome failed(const AppError& e) { return {DispatchOutcome::Status::CommandFailed, e.message()}; }
DispatchOutcome refused(std::string text) { return {DispatchOutcome::Status::Refused, std::move(text)}; }

DispatchOutcome done(const Status& r) { return r ? ok("null") : failed(r.error()); }
DispatchOutcome done(const Result<bool>& r) { return r ? ok(*r ? "true" : "false") : failed(r.error()); }
// The text (an export, a generated password) is wiped once written out.
DispatchOutcome done_text(Result<std::string> r) {
  if (!r) return failed(r.error());
  std::string out;
  const Status written = append_json_string(out, *r);
  wipe_string(*r);
  if (!written) return failed(written.error());
  return ok(std::move(out));
}

// The named arguments of one request. A getter that fails has stored the
// bridge's refusal, which the handler returns without running the command.
class Args {
 public:
  Args(std::string_view command, json& object) : command_(command), object_(object) {}

  bool text(const char* key, std::string& out) {
    json* v = find(key);
    if (!v) return false;
    if (!v->is_string()) return invalid(key, "invalid type: expected a string");
    out = v->get_ref<const std::string&>();
    return true;
  }
  // The master password: copied into a wiped buffer, the parsed copy overwritten.
  bool secret(const char* key, SecretBytes& out) {
    json* v = find(key);
    if (!v) return false;
    if (!v->is_string()) return invalid(key, "invalid type: expected a string");
    auto& text = v->get_ref<std::string&>();
    out = SecretBytes::from_text(text);
    wipe_string(text);
    return true;
  }
  template <typename Record>
  bool record(const char* key, Record& out) {
    json* v = find(key);
    if (!v) return false;
    auto r = read_record<Record>(*v);
    if (!r) return invalid(key, r.error().detail());
    out = std::move(r).value();
    return true;
  }
  DispatchOutcome refusal() { return refused(std::move(refusal_)); }

 private:
  json* find(const char* key) {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
      refusal_ = "命令 " + std::string(command_) + " 缺少参数 " + key;
      return nullptr;
    }
    return &*it;
  }
  bool invalid(const char* key, const std::string& message) {
    refusal_ = "命令 " + std::string(command_) + " 的参数 " + key + " 无效: " + message;
    return false;
  }
  std::string_view command_;
  json& object_;
  std::string refusal_;
};

using Handler = DispatchOutcome (*)(AppState&, Args&);

// Handlers of the commands whose one argument is the master password or an entry id.
template <Status (*Command)(AppState&, const SecretBytes&)>
DispatchOutcome with_password(AppState& s, Args& a) {
  SecretBytes password;
  if (!a.secret("password", password)) return a.refusal();
  return done(Command(s, password));
}

template <auto Command>
DispatchOutcome with_id(AppState& s, Args& a) {
  std::string id;
  if (!a.text("id", id)) return a.refusal();
  return done(Command(s, id));
}

struct CommandSpec {
  std::string_view name;
  Handler run;
};

constexpr std::array<CommandSpec, 17> kCommands{{
    {"check_has_master_password", [](AppState& s, Args&) { return done(check_has_master_password(s)); }},
    {"setup_master_password", with_password<setup_master_password>},
    {"unlock", with_password<unlock>},
    {"lock",
     [](AppState& s, Args&) {
       s.vault().clear();
       return ok("null");
     }},
    {"is_unlocked", [](AppState& s, Args&) { return ok(s.vault().is_unlocked() ? "true" : "false"); }},
    {"create_entry",
     [](AppState& s, Args& a) {
       CreateEntryRequest req;
       struct Wiper {
         CreateEntryRequest& req;
         ~Wiper() { wipe_fields(req); }
       } wiper{req};
       if (!a.record("entry", req)) return a.refusal();
       auto entry = create_entry(s, req);
       if (!entry) return failed(entry.error());
       auto text = entry_to_json(*entry);
       wipe_fields(*entry);
       return text ? ok(std::move(text).value()) : failed(text.error());
     }},
    {"get_entries",
     [](AppState& s, Args&) {
       auto text = entries_json(s, 0);
       return text ? ok(std::move(text).value()) : failed(text.error());
     }},
    {"update_entry",
     [](AppState& s, Args& a) {
       UpdateEntryRequest req;
       struct Wiper {
         UpdateEntryRequest& req;
         ~Wiper() { wipe_fields(req); }
       } wiper{req};
       if (!a.record("entry", req)) return a.refusal();
       return done(update_entry(s, req));
     }},
    {"delete_entry", with_id<delete_entry>},
    {"toggle_favorite", with_id<toggle_favorite>},
    {"touch_entry", with_id<touch_entry>},
    {"get_entry_count",
     [](AppState& s, Args&) {
       auto n = s.db().get_entry_count();
       return n ? ok(std::to_string(*n)) : failed(n.error());
     }},
    {"generate_password",
     [](AppState&, Args& a) {  // needs no state
       PasswordGeneratorConfig config;
       if (!a.record("config", config)) return a.refusal();
       return done_text(generate_password(config));
     }},
    {"get_settings",
     [](AppState& s, Args&) {
       auto settings = get_settings(s);
       return settings ? ok(settings_to_json(*settings)) : failed(settings.error());
     }},
    {"save_settings",
     [](AppState& s, Args& a) {
       AppSettings settings;
       if (!a.record("settings", settings)) return a.refusal();
       return done(save_settings(s, settings));
     }},
    {"export_data", [](AppState& s, Args&) { return done_text(export_data(s)); }},
    {"wipe_all_data", [](AppState& s, Args&) { return done(wipe_all_data(s)); }},
}};

const CommandSpec* find_command(std::string_view name) noexcept {
  for (const auto& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

DispatchOutcome run_command(AppState& state, std::string_view command, std::string_view args_json) {
  const CommandSpec* spec = find_command(command);
  if (!spec) {
    if (auto moved = dispatch_transfer(state, command, args_json)) return std::move(moved).value();
    return refused("未知命令: " + std::string(command));
  }
  json args = json::object();
  if (!args_json.empty()) {
    try {
      args = json::parse(args_json);
    } catch (const json::exception& e) {
      return refused("命令 " + std::string(command) + " 的参数无效: " + e.what());
    }
    if (!args.is_object()) {
      return refused("命令 " + std::string(command) + " 的参数无效: invalid type: expected a JSON object, found " +
                     args.type_name());
    }
  }
  // The arguments may hold a master password or an entry's fields.
  struct Wiper {
    json& args;
    ~Wiper() { wipe_json_strings(args); }
  } wiper{args};
  Args reader(command, args);
  return spec->run(state, reader);
}

// What the page receives is UTF-8 without NUL, whatever a message echoes (an
// id or a command name from the page, the reader's quote of stored settings):
// bad sequences and NUL bytes become U+FFFD.
void make_outward(std::string& text) {
  if (utf8_check(text) && text.find('\0') == std::string::npos) return;
  const std::string repaired = utf8_replace_invalid(text);
  text.clear();
  for (const char c : repaired) {
    if (c == '\0') {
      text += "\xEF\xBF\xBD";
    } else {
      text += c;
    }
  }
}

}  // namespace

bool is_core_command(std::string_view name) noexcept {
  return find_command(name) != nullptr || is_transfer_command(name);
}

DispatchOutcome dispatch(AppState& state, std::string_view command, std::string_view args_json) {
  try {
    DispatchOutcome outcome = run_command(state, command, args_json);
    // Results are JSON written by the core's own writers, which escape control
    // characters and write only well-formed UTF-8 (a damaged stored text
    // repaired): checking a large listing again would only cost time.
    if (outcome.status != DispatchOutcome::Status::Ok) make_outward(outcome.text);
    return outcome;
  } catch (const std::exception& e) {
    // Only allocation failures can get here; no exception leaves the core.
    return failed(AppError::internal(e.what()));
  }
}

}  // namespace arkvale
