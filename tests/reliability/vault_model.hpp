// What a vault must hold after writes of which some are known to have landed
// (acknowledged) and some may or may not have landed (cut off by a kill, or
// failed on a bad disk): per entry id and for the settings, the set of values
// the vault may show. Shared by the kill loop and the disk-fault sweep.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "arkvale/commands.hpp"

namespace arkvale::reliability {

using nlohmann::json;

// The eight written fields of an entry (the times are the vault's own).
struct EntryValue {
  std::string category, title, username, password, url, notes, tags;
  bool favorite = false;
  friend bool operator==(const EntryValue&, const EntryValue&) = default;

  [[nodiscard]] json to_json() const {
    return {{"category", category}, {"title", title}, {"username", username}, {"password", password},
            {"url", url},           {"notes", notes}, {"tags", tags},         {"favorite", favorite}};
  }
  static EntryValue from_json(const json& j) {
    return {j.at("category"), j.at("title"), j.at("username"), j.at("password"),
            j.at("url"),      j.at("notes"), j.at("tags"),     j.at("favorite")};
  }
};

// The fields a write numbered `seq` stores: different for every seq, some
// non-ASCII text, and notes of very different sizes so that rows move between
// pages and spill onto overflow pages.
inline EntryValue fields_for(std::uint64_t seq) {
  static constexpr const char* kCategories[] = {"login", "card", "note", "identity", "other"};
  const std::string n = std::to_string(seq);
  EntryValue v;
  v.category = kCategories[seq % 5];
  v.title = "条目 " + n;
  v.username = "user" + n + "@例子.example";
  v.password = "pw-" + n + "-密码";
  v.url = seq % 3 ? "https://site" + n + ".example/login" : "";
  const std::size_t notes = (seq * 2654435761u) % 7 == 0 ? 6000 + seq % 3000 : (seq * 40503u) % 400;
  v.notes.reserve(notes);
  while (v.notes.size() < notes) v.notes += "备注" + n + ' ';
  v.tags = seq % 2 ? "工作,t" + n : "";
  v.favorite = seq % 4 == 0;
  return v;
}

inline std::string settings_for(std::uint64_t seq) {
  return json{{"auto_lock_minutes", seq % 60},
              {"clipboard_clear_seconds", seq % 120},
              {"password_visible_seconds", (seq / 7) % 120}}
      .dump();
}

// The settings text get_settings answers for a vault that never saved any.
inline const std::string kDefaultSettings =
    json{{"auto_lock_minutes", 5}, {"clipboard_clear_seconds", 30}, {"password_visible_seconds", 30}}.dump();

// What one vault shows: its entries by id and its settings (as get_settings answers).
struct VaultView {
  std::map<std::string, EntryValue> entries;
  json settings;
};

// Reads the view through the dispatcher (the vault must be unlocked). Empty
// error when both reads succeeded.
inline std::optional<VaultView> read_view(AppState& state, std::string& error) {
  const auto listed = dispatch(state, "get_entries", "{}");
  if (listed.status != DispatchOutcome::Status::Ok) {
    error = "get_entries: " + listed.text;
    return std::nullopt;
  }
  const auto settings = dispatch(state, "get_settings", "{}");
  if (settings.status != DispatchOutcome::Status::Ok) {
    error = "get_settings: " + settings.text;
    return std::nullopt;
  }
  VaultView view;
  for (const auto& e : json::parse(listed.text)) view.entries[e.at("id")] = EntryValue::from_json(e);
  view.settings = json::parse(settings.text);
  return view;
}

class VaultModel {
 public:
  VaultModel() { settings_.push_back(json::parse(kDefaultSettings)); }

  // A write that was acknowledged (sure) or that may have landed (sure = false).
  void create(const std::string& id, const EntryValue& v) { entries_[id] = {v}; }
  void maybe_create(const EntryValue& v) { maybe_created_.push_back(v); }
  void update(const std::string& id, const EntryValue& v, bool sure) { put(id, v, sure); }
  void remove(const std::string& id, bool sure) { put(id, std::nullopt, sure); }
  void toggle(const std::string& id, std::optional<bool> acknowledged_value) {
    auto& values = entries_[id];
    std::vector<std::optional<EntryValue>> next;
    if (!acknowledged_value) next = values;
    for (const auto& v : values) {
      if (!v) continue;
      EntryValue t = *v;
      t.favorite = acknowledged_value ? *acknowledged_value : !v->favorite;
      next.push_back(std::move(t));
    }
    values = std::move(next);
  }
  void save_settings(const std::string& text, bool sure) {
    if (sure) settings_.clear();
    settings_.push_back(json::parse(text));
  }

  // Empty when the view is one of the states the writes allow; otherwise what differs.
  [[nodiscard]] std::string check(const VaultView& view) const {
    std::vector<EntryValue> unclaimed = maybe_created_;
    for (const auto& [id, values] : entries_) {
      const auto it = view.entries.find(id);
      const std::optional<EntryValue> seen = it == view.entries.end() ? std::nullopt : std::optional(it->second);
      if (std::find(values.begin(), values.end(), seen) == values.end()) {
        return "entry " + id + (seen ? " shows " + seen->to_json().dump().substr(0, 200) : " is missing") +
               "; allowed: " + describe(values);
      }
    }
    for (const auto& [id, value] : view.entries) {
      if (entries_.count(id)) continue;
      const auto it = std::find(unclaimed.begin(), unclaimed.end(), value);
      if (it == unclaimed.end()) return "entry " + id + " was never written: " + value.to_json().dump().substr(0, 200);
      unclaimed.erase(it);
    }
    if (std::find(settings_.begin(), settings_.end(), view.settings) == settings_.end()) {
      return "settings " + view.settings.dump() + " were never saved";
    }
    return {};
  }

  // After a check passed: the view is now the one known state.
  void settle(const VaultView& view) {
    entries_.clear();
    maybe_created_.clear();
    for (const auto& [id, value] : view.entries) entries_[id] = {value};
    settings_ = {view.settings};
  }

 private:
  void put(const std::string& id, std::optional<EntryValue> v, bool sure) {
    auto& values = entries_[id];
    if (sure) values.clear();
    values.push_back(std::move(v));
  }
  static std::string describe(const std::vector<std::optional<EntryValue>>& values) {
    std::string out;
    for (const auto& v : values) out += (v ? v->title + (v->favorite ? "(★)" : "") : std::string("<absent>")) + "; ";
    return out;
  }

  std::map<std::string, std::vector<std::optional<EntryValue>>> entries_;
  std::vector<EntryValue> maybe_created_;
  std::vector<json> settings_;
};

// PRAGMA integrity_check on its own connection: "ok", or SQLite's findings.
inline std::string integrity_check(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  if (rc != SQLITE_OK) return std::string("open: ") + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) {
    return std::string("prepare: ") + sqlite3_errmsg(raw);
  }
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(st, &sqlite3_finalize);
  std::string out;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(st)) == SQLITE_ROW) {
    if (!out.empty()) out += "; ";
    const auto* t = sqlite3_column_text(st, 0);
    out += t ? reinterpret_cast<const char*>(t) : "";
  }
  if (step != SQLITE_DONE) return std::string("step: ") + sqlite3_errmsg(raw);
  return out;
}

}  // namespace arkvale::reliability
