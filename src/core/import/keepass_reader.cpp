// KeePass 2 XML exports, as KeePass 2 and KeePassXC write them: nested Groups
// (their path becomes a tag), Entries with String Key/Value pairs, Tags and
// Times. Entry histories and the recycle bin (named by Meta/RecycleBinUUID,
// which both programs write before Root) are not imported.
//
// Read with expat as a stream: nothing but the fields of the entry at hand is
// kept, every byte expat allocates is wiped on release, and a document type
// declaration is refused outright, so neither entity expansion nor external
// loading can happen (KeePass never writes one).
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <expat.h>

#include "import/import_internal.hpp"

namespace arkvale::import {

namespace {

// ---- expat's memory: a size header before each block so that free can wipe it.

constexpr std::size_t kHeader = alignof(std::max_align_t);

void* xml_malloc(std::size_t size) {
  auto* base = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (base == nullptr) return nullptr;
  std::memcpy(base, &size, sizeof size);
  return base + kHeader;
}

void xml_free(void* p) {
  if (p == nullptr) return;
  auto* base = static_cast<unsigned char*>(p) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, base, sizeof size);
  wipe_bytes(p, size);
  std::free(base);
}

void* xml_realloc(void* p, std::size_t size) {
  if (p == nullptr) return xml_malloc(size);
  std::size_t old = 0;
  std::memcpy(&old, static_cast<unsigned char*>(p) - kHeader, sizeof old);
  void* fresh = xml_malloc(size);
  if (fresh == nullptr) return nullptr;  // the old block stays valid, as realloc promises
  std::memcpy(fresh, p, old < size ? old : size);
  xml_free(p);
  return fresh;
}

constexpr XML_Memory_Handling_Suite kWipingMemory{xml_malloc, xml_realloc, xml_free};

struct ParserFree {
  void operator()(XML_ParserStruct* p) const noexcept { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

// ---- the document ----------------------------------------------------------------

enum class El {
  KeePassFile,
  Meta,
  RecycleBinUUID,
  Root,
  Group,
  Entry,
  UUID,
  Name,
  Tags,
  Times,
  CreationTime,
  LastModificationTime,
  ExpiryTime,
  Expires,
  String,
  Key,
  Value,
  History,
  Other
};

El classify(std::string_view name) {
  static constexpr std::pair<std::string_view, El> kNames[] = {{"KeePassFile", El::KeePassFile},
                                                               {"Meta", El::Meta},
                                                               {"RecycleBinUUID", El::RecycleBinUUID},
                                                               {"Root", El::Root},
                                                               {"Group", El::Group},
                                                               {"Entry", El::Entry},
                                                               {"UUID", El::UUID},
                                                               {"Name", El::Name},
                                                               {"Tags", El::Tags},
                                                               {"Times", El::Times},
                                                               {"CreationTime", El::CreationTime},
                                                               {"LastModificationTime", El::LastModificationTime},
                                                               {"ExpiryTime", El::ExpiryTime},
                                                               {"Expires", El::Expires},
                                                               {"String", El::String},
                                                               {"Key", El::Key},
                                                               {"Value", El::Value},
                                                               {"History", El::History}};
  for (const auto& [n, e] : kNames) {
    if (n == name) return e;
  }
  return El::Other;
}

std::string_view view(const SecretText& s) { return {s.data(), s.size()}; }

// KeePass 2 writes times as ISO 8601; the KDBX 4 format keeps them as Base64 of
// the little-endian count of seconds since 0001-01-01, which KeePassXC's XML
// dumps may carry as well.
std::optional<std::string> keepass_time(std::string_view text) {
  text = trim(text);
  if (auto iso = time_from_iso8601(text)) return iso;
  if (text.size() != 12 || !text.ends_with('=')) return std::nullopt;
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uint64_t bits = 0;  // 11 sextets = 66 bits: the 64 of the value and two zero bits
  unsigned char bytes[8];
  std::size_t n = 0;
  std::uint32_t acc = 0;
  int have = 0;
  for (char c : text.substr(0, 11)) {
    const std::size_t v = kAlphabet.find(c);
    if (v == std::string_view::npos) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    have += 6;
    if (have >= 8) {
      have -= 8;
      if (n == 8) return std::nullopt;
      bytes[n++] = static_cast<unsigned char>(acc >> have);
      acc &= (1u << have) - 1;
    }
  }
  if (n != 8 || acc != 0) return std::nullopt;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
  constexpr std::int64_t kUnixFromYearOne = 62135596800;  // seconds from 0001-01-01 to 1970-01-01
  if (bits > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return time_from_unix_seconds(static_cast<std::int64_t>(bits) - kUnixFromYearOne);
}

class Reader {
 public:
  explicit Reader(XML_Parser parser) : parser_(parser) { batch_.format = "keepass_xml"; }

  static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char** atts) {
    static_cast<Reader*>(self)->start(name, atts);
  }
  static void XMLCALL on_end(void* self, const XML_Char*) { static_cast<Reader*>(self)->end(); }
  static void XMLCALL on_text(void* self, const XML_Char* s, int len) {
    auto* r = static_cast<Reader*>(self);
    if (r->capturing_) r->text_.append(s, static_cast<std::size_t>(len));
  }
  static void XMLCALL on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* r = static_cast<Reader*>(self);
    r->doctype_ = true;
    r->stop();
  }
  static void XMLCALL on_entity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*) {
    on_doctype(self, nullptr, nullptr, nullptr, 0);
  }

  bool root_seen() const { return root_seen_; }
  bool not_keepass() const { return not_keepass_; }
  bool doctype() const { return doctype_; }
  bool too_large() const { return too_large_; }
  ImportBatch take() { return std::move(batch_); }

  ~Reader() {
    scrub(text_);
    scrub(entry_.key);
    scrub(entry_.value);
  }

 private:
  struct GroupState {
    std::string name;
    std::string uuid;
    bool in_bin = false;
  };
  struct EntryState {
    std::vector<std::pair<SecretText, SecretText>, WipingAllocator<std::pair<SecretText, SecretText>>> strings;
    SecretText key, value;
    std::string tags;
    std::string created, modified, expiry, expires;
    bool protected_value = false;
  };

  bool stopping() const { return not_keepass_ || doctype_ || too_large_; }

  void stop() {
    // Fails only when parsing is already finishing, which is what is wanted.
    if (XML_StopParser(parser_, XML_FALSE) != XML_STATUS_OK) return;
  }
  // The batch passed its bound: the file fails as too large.
  void stop_too_large() {
    too_large_ = true;
    stop();
  }

  El parent(std::size_t up = 0) const { return stack_.size() > up ? stack_[stack_.size() - 1 - up] : El::Other; }

  void capture() {
    capturing_ = true;
    text_.clear();
  }

  void start(const XML_Char* name, const XML_Char** atts) {
    if (stopping()) return;    // expat may still report a few events
    if (history_depth_ > 0) {  // inside an entry's history: ignored entirely
      ++history_depth_;
      return;
    }
    // A value is text only: an element inside one ends its capture, so the
    // value's own end never lands on a field of the wrong element.
    if (capturing_) {
      capturing_ = false;
      scrub(text_);
    }
    const El e = classify(name);
    if (stack_.empty()) {
      if (e != El::KeePassFile) {
        not_keepass_ = true;
        stop();
        return;
      }
      root_seen_ = true;
    }
    const El p = parent();
    switch (e) {
      case El::History:
        if (p == El::Entry) history_depth_ = 1;
        break;
      case El::Group: groups_.push_back({{}, {}, !groups_.empty() && groups_.back().in_bin}); break;
      case El::Entry:
        if (p == El::Group) {
          entry_.strings.clear();
          entry_.tags.clear();
          entry_.created.clear();
          entry_.modified.clear();
          entry_.expiry.clear();
          entry_.expires.clear();
          entry_.protected_value = false;
        }
        break;
      case El::RecycleBinUUID:
        if (p == El::Meta) capture();
        break;
      case El::UUID:
      case El::Name:
        if (p == El::Group) capture();
        break;
      case El::Tags:
        if (p == El::Entry) capture();
        break;
      case El::CreationTime:
      case El::LastModificationTime:
      case El::ExpiryTime:
      case El::Expires:
        if (p == El::Times && parent(1) == El::Entry) capture();
        break;
      case El::Key:
      case El::Value:
        if (p == El::String && parent(1) == El::Entry) {
          capture();
          for (const XML_Char** a = atts; e == El::Value && a[0] != nullptr; a += 2) {
            // Values protected by the database's inner stream cipher cannot be read here.
            if (std::strcmp(a[0], "Protected") == 0 && std::strcmp(a[1], "True") == 0) entry_.protected_value = true;
          }
        }
        break;
      default: break;
    }
    stack_.push_back(e);
  }

  void end() {
    if (stack_.empty() || stopping()) return;
    if (history_depth_ > 1) {
      --history_depth_;
      return;
    }
    history_depth_ = 0;
    const El e = stack_.back();
    stack_.pop_back();
    const El p = parent();
    if (capturing_) {
      capturing_ = false;
      const std::string_view t = view(text_);
      switch (e) {
        case El::RecycleBinUUID: recycle_bin_ = trim(t); break;
        case El::UUID:
          groups_.back().uuid = trim(t);
          if (!recycle_bin_.empty() && groups_.back().uuid == recycle_bin_) groups_.back().in_bin = true;
          break;
        case El::Name: groups_.back().name = trim(t); break;
        case El::Tags: entry_.tags = t; break;
        case El::CreationTime: entry_.created = t; break;
        case El::LastModificationTime: entry_.modified = t; break;
        case El::ExpiryTime: entry_.expiry = t; break;
        case El::Expires: entry_.expires = trim(t); break;
        case El::Key: entry_.key.assign(t.data(), t.size()); break;
        case El::Value: entry_.value.assign(t.data(), t.size()); break;
        default: break;
      }
      scrub(text_);
      return;
    }
    if (e == El::String && p == El::Entry) {
      entry_.strings.emplace_back(std::move(entry_.key), std::move(entry_.value));
      scrub(entry_.key);
      scrub(entry_.value);
    } else if (e == El::Entry && p == El::Group) {
      if (!groups_.back().in_bin) finish_entry();
    } else if (e == El::Group) {
      groups_.pop_back();
    }
  }

  void finish_entry() {
    if (entry_.protected_value) {
      if (!skip_item(batch_, "含有受保护的加密字段，无法读取")) stop_too_large();
      return;
    }
    ItemBuilder b;
    std::string_view notes;
    for (const auto& [key, value] : entry_.strings) {
      const std::string_view k = view(key), v = view(value);
      if (k == "Title") {
        b.title = v;
      } else if (k == "UserName") {
        b.username = v;
      } else if (k == "Password") {
        b.password = v;
      } else if (k == "URL") {
        b.url = v;
      } else if (k == "Notes") {
        notes = v;
      }
    }
    b.set_notes(notes);
    for (const auto& [key, value] : entry_.strings) {
      const std::string_view k = view(key);
      if (k != "Title" && k != "UserName" && k != "Password" && k != "URL" && k != "Notes") b.add_line(k, view(value));
    }
    if (entry_.expires == "True") {
      if (auto t = keepass_time(entry_.expiry)) b.add_line("过期时间", *t);
    }
    // KeePass has no note type: an entry with nothing to log in with is a note.
    if (b.username.empty() && b.password.empty() && b.url.empty()) b.category = "note";
    // The path below the top group, which stands for the database itself.
    std::string path;
    for (std::size_t i = 1; i < groups_.size(); ++i) {
      if (!path.empty()) path += '/';
      path += groups_[i].name;
    }
    b.tags.add(path);
    b.tags.add_list(entry_.tags, ";,");
    b.created_at = keepass_time(entry_.created);
    b.updated_at = keepass_time(entry_.modified);
    if (!finish_item(batch_, b)) stop_too_large();
  }

  XML_Parser parser_;
  ImportBatch batch_;
  std::vector<El> stack_;
  std::vector<GroupState> groups_;
  EntryState entry_;
  std::string recycle_bin_;
  SecretText text_;
  bool capturing_ = false;
  std::size_t history_depth_ = 0;
  bool root_seen_ = false, not_keepass_ = false, doctype_ = false, too_large_ = false;
};

}  // namespace

ReadOutcome read_keepass_xml(std::string_view text) {
  const std::string_view body = trim(text);
  if (body.empty() || body.front() != '<') return ReadOutcome::not_this_format();
  // The text is checked UTF-8 already; naming the encoding here overrides whatever the declaration says.
  Parser parser(XML_ParserCreate_MM("UTF-8", &kWipingMemory, nullptr));
  if (!parser) return ReadOutcome::failed("导入文件的 XML 格式错误: out of memory");
  Reader reader(parser.get());
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), Reader::on_start, Reader::on_end);
  XML_SetCharacterDataHandler(parser.get(), Reader::on_text);
  XML_SetStartDoctypeDeclHandler(parser.get(), Reader::on_doctype);
  XML_SetEntityDeclHandler(parser.get(), Reader::on_entity);

  constexpr std::size_t kChunk = 1 << 24;  // XML_Parse takes an int length
  bool ok = true;
  std::size_t done = 0;
  do {
    const std::size_t n = std::min(kChunk, body.size() - done);
    const bool last = done + n == body.size();
    ok = XML_Parse(parser.get(), body.data() + done, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
    done += n;
  } while (ok && done < body.size());

  if (reader.doctype()) return ReadOutcome::failed("导入文件含有 XML 文档类型声明，出于安全考虑不予读取");
  if (reader.not_keepass() || !reader.root_seen()) return ReadOutcome::not_this_format();
  if (reader.too_large()) return ReadOutcome::too_large();
  if (!ok) {
    return ReadOutcome::failed(
        "导入文件的 XML 格式错误: " + std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " (line " +
        std::to_string(XML_GetCurrentLineNumber(parser.get())) + ")");
  }
  return ReadOutcome::read(reader.take());
}

}  // namespace arkvale::import
