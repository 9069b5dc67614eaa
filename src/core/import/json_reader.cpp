// Bitwarden's unencrypted JSON export and Arkvale's own export text. The file
// is read into a JSON tree whose every string, node and the reader's token
// buffer use the wiping allocator, so the passwords in it are wiped when the
// tree is dropped; the tree is built by our own handler to bound its depth.
#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "import/import_internal.hpp"

namespace arkvale::import {

namespace {

// std::map rather than the vector-backed ordered_map: its linear key search
// would make one object with a million keys take minutes.
using SecretJson =
    nlohmann::basic_json<std::map, std::vector, SecretText, bool, std::int64_t, std::uint64_t, double, WipingAllocator>;

// Real exports nest a handful of levels; a deeper file is hostile or broken.
constexpr std::size_t kMaxDepth = 64;

// A SAX handler (not derived from nlohmann::json_sax: its binary-format reader,
// which the library instantiates too, passes a std::string for a number's text).
class TreeBuilder {
 public:
  using number_integer_t = SecretJson::number_integer_t;
  using number_unsigned_t = SecretJson::number_unsigned_t;
  using number_float_t = SecretJson::number_float_t;
  using string_t = SecretJson::string_t;
  using binary_t = SecretJson::binary_t;

  explicit TreeBuilder(SecretJson& root) : root_(root) {}

  bool null() { return put(SecretJson(nullptr)); }
  bool boolean(bool v) { return put(SecretJson(v)); }
  bool number_integer(number_integer_t v) { return put(SecretJson(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(SecretJson(v)); }
  template <typename Text>
  bool number_float(number_float_t v, const Text&) {
    return put(SecretJson(v));
  }
  bool string(string_t& v) { return put(SecretJson(v)); }
  bool binary(binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return open(SecretJson::value_t::object); }
  bool key(string_t& k) {
    member_ = &(*stack_.back())[k];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(SecretJson::value_t::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // The reader's text quotes the bytes around the fault, which may be a
    // password, and may cut a character in two: keep the position and the
    // kind of fault, and the expected token only when it is one of the
    // reader's own names (the quote may itself hold "; expected ").
    static constexpr std::string_view kTokens[] = {
        "true literal", "false literal", "null literal", "string literal", "number literal",        "'['", "'{'", "']'",
        "'}'",          "':'",           "','",          "end of input",   "'[', '{', or a literal"};
    const std::string what = e.what();
    std::string_view kept = what;
    const std::size_t quoted = kept.find("; last read:");
    kept = kept.substr(0, quoted);
    if (const std::size_t number = kept.find("number overflow parsing"); number != std::string_view::npos) {
      kept = kept.substr(0, number + 15);  // "number overflow", without the number
    }
    error = kept;
    const std::size_t expected = what.rfind("; expected ");
    if (quoted != std::string_view::npos && expected != std::string::npos) {
      const std::string_view token = std::string_view(what).substr(expected + 11);
      if (std::find(std::begin(kTokens), std::end(kTokens), token) != std::end(kTokens)) {
        error += "; expected ";
        error += token;
      }
    }
    return false;
  }

  bool too_deep = false;
  std::string error;

 private:
  SecretJson* slot() {
    if (stack_.empty()) return &root_;
    SecretJson* top = stack_.back();
    if (top->is_array()) {
      top->emplace_back();
      return &top->back();
    }
    return member_;
  }
  bool put(SecretJson&& v) {
    *slot() = std::move(v);
    return true;
  }
  bool open(SecretJson::value_t t) {
    if (stack_.size() >= kMaxDepth) {
      too_deep = true;
      return false;
    }
    SecretJson* p = slot();
    *p = SecretJson(t);
    stack_.push_back(p);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  SecretJson& root_;
  std::vector<SecretJson*> stack_;
  SecretJson* member_ = nullptr;
};

const SecretJson* member(const SecretJson* obj, const char* key) {
  if (obj == nullptr || !obj->is_object()) return nullptr;
  const auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}

std::string_view view(const SecretText& s) { return {s.data(), s.size()}; }

// Texts that some exporters write as numbers or flags are taken as their JSON
// text; `spare` keeps such texts alive (a deque never moves its elements).
using Spare = std::deque<SecretText, WipingAllocator<SecretText>>;
std::string_view text(const SecretJson* v, Spare& spare) {
  if (v == nullptr) return {};
  if (v->is_string()) return view(v->get_ref<const SecretText&>());
  if (v->is_number() || v->is_boolean()) return view(spare.emplace_back(v->dump()));
  return {};
}
std::string_view text(const SecretJson* obj, const char* key, Spare& spare) { return text(member(obj, key), spare); }

// Folder or collection ids to names.
std::map<std::string_view, std::string_view> names_by_id(const SecretJson* list, Spare& spare) {
  std::map<std::string_view, std::string_view> out;
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& f : *list) out.emplace(text(&f, "id", spare), text(&f, "name", spare));
  return out;
}

// The card's expiry and security code as the editor's card form keeps them: "12/28  CVV: 123".
SecretText card_expiry(std::string_view month, std::string_view year, std::string_view code) {
  month = trim(month);
  year = trim(year);
  code = trim(code);
  SecretText out;
  if (month.size() == 1) out += '0';
  out.append(month.data(), month.size());
  if (!month.empty() && !year.empty()) out += '/';
  if (year.size() == 4) year.remove_prefix(2);
  out.append(year.data(), year.size());
  if (!code.empty()) {
    if (!out.empty()) out += "  ";
    out += "CVV: ";
    out.append(code.data(), code.size());
  }
  return out;
}

struct Label {
  const char* key;
  std::string_view label;
};
constexpr Label kIdentity[] = {
    {"title", "称谓"},
    {"firstName", "名"},
    {"middleName", "中间名"},
    {"lastName", "姓"},
    {"username", "用户名"},
    {"company", "公司"},
    {"ssn", "社会保障号"},
    {"passportNumber", "护照号码"},
    {"licenseNumber", "驾照号码"},
    {"email", "电子邮箱"},
    {"phone", "电话"},
    {"address1", "地址"},
    {"address2", "地址 2"},
    {"address3", "地址 3"},
    {"city", "城市"},
    {"state", "省/州"},
    {"postalCode", "邮政编码"},
    {"country", "国家/地区"},
};

bool is_integer(const SecretJson* v) { return v != nullptr && (v->is_number_integer() || v->is_number_unsigned()); }

ReadOutcome read_bitwarden(const SecretJson& root) {
  if (const SecretJson* enc = member(&root, "encrypted"); enc != nullptr && enc->is_boolean() && enc->get<bool>()) {
    return ReadOutcome::failed("不支持加密的导出文件，请在 Bitwarden 中导出未加密的 JSON 文件");
  }
  ImportBatch batch;
  batch.format = "bitwarden_json";
  const SecretJson* items = member(&root, "items");
  if (items == nullptr || !items->is_array()) return ReadOutcome::read(std::move(batch));
  Spare spare;
  const auto folders = names_by_id(member(&root, "folders"), spare);
  const auto collections = names_by_id(member(&root, "collections"), spare);

  batch.items.reserve(items->size());
  for (const SecretJson& item : *items) {
    if (!item.is_object()) {
      if (!skip_item(batch, "条目不是 JSON 对象")) return ReadOutcome::too_large();
      continue;
    }
    // Items in the trash are not part of the vault.
    if (const SecretJson* deleted = member(&item, "deletedDate"); deleted != nullptr && !deleted->is_null()) continue;
    const SecretJson* type = member(&item, "type");
    if (!is_integer(type)) {
      if (!skip_item(batch, "缺少条目类型")) return ReadOutcome::too_large();
      continue;
    }
    const std::int64_t kind = type->get<std::int64_t>();
    if (kind < 1 || kind > 4) {
      if (!skip_item(batch, "不支持的条目类型: " + std::to_string(kind))) {
        return ReadOutcome::too_large();
      }
      continue;
    }
    ItemBuilder b;
    b.title = text(&item, "name", spare);
    b.set_notes(text(&item, "notes", spare));
    const SecretJson* fav = member(&item, "favorite");
    b.favorite = fav != nullptr && fav->is_boolean() && fav->get<bool>();
    b.created_at = time_from_iso8601(text(&item, "creationDate", spare));
    b.updated_at = time_from_iso8601(text(&item, "revisionDate", spare));
    if (const auto f = folders.find(text(&item, "folderId", spare)); f != folders.end()) b.tags.add(f->second);
    if (const SecretJson* ids = member(&item, "collectionIds"); ids != nullptr && ids->is_array()) {
      for (const auto& id : *ids) {
        if (const auto c = collections.find(text(&id, spare)); c != collections.end()) b.tags.add(c->second);
      }
    }
    SecretText expiry;
    switch (kind) {
      case 1: {
        const SecretJson* login = member(&item, "login");
        b.username = text(login, "username", spare);
        b.password = text(login, "password", spare);
        if (const SecretJson* uris = member(login, "uris"); uris != nullptr && uris->is_array()) {
          for (const auto& u : *uris) {
            const std::string_view uri = text(&u, "uri", spare);
            if (uri.empty()) continue;
            if (b.url.empty()) {
              b.url = uri;
            } else {
              b.add_line("网址", uri);
            }
          }
        }
        b.add_line("TOTP", text(login, "totp", spare));
        break;
      }
      case 2: b.category = "note"; break;
      case 3: {
        const SecretJson* card = member(&item, "card");
        b.category = "card";
        b.password = text(card, "number", spare);
        b.username = text(card, "cardholderName", spare);
        expiry = card_expiry(text(card, "expMonth", spare), text(card, "expYear", spare), text(card, "code", spare));
        b.url = view(expiry);
        b.add_line("卡组织", text(card, "brand", spare));
        break;
      }
      case 4: {
        const SecretJson* identity = member(&item, "identity");
        b.category = "note";
        for (const Label& l : kIdentity) b.add_line(l.label, text(identity, l.key, spare));
        break;
      }
    }
    if (const SecretJson* fields = member(&item, "fields"); fields != nullptr && fields->is_array()) {
      for (const auto& f : *fields) {
        // Linked fields (type 3) only point at the login's own user name or password.
        if (const SecretJson* t = member(&f, "type"); is_integer(t) && t->get<std::int64_t>() == 3) continue;
        const std::string_view name = trim(text(&f, "name", spare));
        b.add_line(name.empty() ? "自定义字段" : name, text(&f, "value", spare));
      }
    }
    const bool room = finish_item(batch, b);
    scrub(expiry);
    if (!room) return ReadOutcome::too_large();
  }
  return ReadOutcome::read(std::move(batch));
}

ReadOutcome read_arkvale(const SecretJson& root) {
  ImportBatch batch;
  batch.format = "arkvale_json";
  batch.items.reserve(root.size());
  static constexpr const char* kTexts[] = {"category", "title", "username", "password", "url", "notes", "tags"};
  for (const SecretJson& entry : root) {
    if (!entry.is_object()) {
      if (!skip_item(batch, "条目不是 JSON 对象")) return ReadOutcome::too_large();
      continue;
    }
    std::string_view texts[std::size(kTexts)];
    std::string problem;
    for (std::size_t k = 0; k < std::size(kTexts) && problem.empty(); ++k) {
      const SecretJson* v = member(&entry, kTexts[k]);
      if (v == nullptr) {
        problem = std::string("缺少字段 `") + kTexts[k] + "`";
      } else if (!v->is_string()) {
        problem = std::string("字段 `") + kTexts[k] + "` 不是文本";
      } else {
        texts[k] = view(v->get_ref<const SecretText&>());
      }
    }
    const SecretJson* fav = member(&entry, "favorite");
    if (problem.empty() && fav == nullptr) problem = "缺少字段 `favorite`";
    if (problem.empty() && !fav->is_boolean()) problem = "字段 `favorite` 不是 true 或 false";
    if (!problem.empty()) {
      if (!skip_item(batch, std::move(problem))) return ReadOutcome::too_large();
      continue;
    }
    ItemBuilder b;
    b.fill_title = false;  // the entry as it was, empty title included
    b.category = texts[0];
    b.title = texts[1];
    b.username = texts[2];
    b.password = texts[3];
    b.url = texts[4];
    b.set_notes(texts[5]);
    b.exact_tags = texts[6];
    b.favorite = fav->get<bool>();
    for (auto [key, out] : {std::pair{"created_at", &b.created_at}, std::pair{"updated_at", &b.updated_at}}) {
      if (const SecretJson* t = member(&entry, key); t != nullptr && t->is_string()) {
        *out = time_from_stored(view(t->get_ref<const SecretText&>()));
      }
    }
    if (!finish_item(batch, b)) return ReadOutcome::too_large();
  }
  return ReadOutcome::read(std::move(batch));
}

// An array of entries; one object with the entry keys is enough, so that a
// broken first element still lets the rest be read (and listed as skipped).
bool looks_like_arkvale(const SecretJson& root) {
  if (!root.is_array()) return false;
  if (root.empty()) return true;
  return std::any_of(root.begin(), root.end(), [](const SecretJson& e) {
    return member(&e, "category") != nullptr && member(&e, "title") != nullptr;
  });
}

bool looks_like_bitwarden(const SecretJson& root) {
  const SecretJson* items = member(&root, "items");
  const SecretJson* encrypted = member(&root, "encrypted");
  return (items != nullptr && items->is_array()) || (encrypted != nullptr && encrypted->is_boolean());
}

}  // namespace

ReadOutcome read_json(std::string_view text, JsonFlavour want) {
  const std::string_view body = trim(text);
  if (body.empty() || (body.front() != '{' && body.front() != '[')) return ReadOutcome::not_this_format();
  SecretJson root;
  TreeBuilder builder(root);
  if (!SecretJson::sax_parse(body.begin(), body.end(), &builder)) {
    if (builder.too_deep) return ReadOutcome::failed("导入文件的嵌套层数过多");
    return ReadOutcome::failed("导入文件的 JSON 格式错误: " + builder.error);
  }
  switch (want) {
    case JsonFlavour::Any:
      if (looks_like_arkvale(root)) return read_arkvale(root);
      if (looks_like_bitwarden(root)) return read_bitwarden(root);
      break;
    case JsonFlavour::Arkvale:
      if (root.is_array()) return read_arkvale(root);
      break;
    case JsonFlavour::Bitwarden:
      if (looks_like_bitwarden(root)) return read_bitwarden(root);
      break;
  }
  return ReadOutcome::not_this_format();
}

}  // namespace arkvale::import
