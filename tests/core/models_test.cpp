/*
 * Checks both directions between JSON text and the record types. The reading tests feed altered
 * request texts to read_record and search the error detail for the offending key; the writing
 * tests compare output with what nlohmann's dump makes of the same data. Settings are covered in
 * both directions, through read_record as well as their own two functions. The tests share only
 * constants and builder functions, so they may run in any order.
 */
#include <gtest/gtest.h>

#include "models.hpp"
#include "test_support.hpp"

namespace arkvale {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;
using testing::entries_to_json;

constexpr const char* kCreate =
    R"({"category":"login","title":"t","username":"u","password":"p","url":"w","notes":"n","tags":"a","favorite":false})";

// The text must be well-formed JSON, since json::parse throws otherwise; only the record reader is
// meant to refuse it. An accepted text fails the test and returns an empty string, because a
// successful result has no error to ask for.
template <typename R>
std::string refusal_of(const std::string& text) {
  auto record = read_record<R>(json::parse(text));
  EXPECT_FALSE(record) << text;
  return record ? std::string() : record.error().detail();
}

TEST(Records, CreateRequestAcceptsAnyOrderAndExtraKeys) {
  const auto j = json::parse(
      R"({"id":"ignored","favorite":true,"tags":"","notes":"","url":"","password":"","username":"","title":"中文","category":"card","extra":[1]})");
  const auto r = read_record<CreateEntryRequest>(j);
  ASSERT_TRUE(r) << r.error().detail();
  EXPECT_EQ(r->title, "中文");
  EXPECT_EQ(r->category, "card");
  EXPECT_TRUE(r->favorite);
}

TEST(Records, ReaderMessagesNameTheOffendingKey) {
  // An empty value removes the key. Any other value is parsed as JSON, so 1 becomes a number and
  // "true" with its quotes becomes a string.
  auto with = [](const std::string& key, const std::string& value) {
    auto j = json::parse(kCreate);
    if (value.empty()) {
      j.erase(key);
    } else {
      j[key] = json::parse(value);
    }
    return j.dump();
  };
  struct Case {
    std::string text;
    std::string key;
  };
  const Case create_cases[] = {
      {with("favorite", ""), "favorite"},
      {with("favorite", "1"), "favorite"},
      {with("favorite", "\"true\""), "favorite"},
      {with("title", "5"), "title"},
      {with("tags", "null"), "tags"},
      {with("url", "[]"), "url"},
      {with("category", ""), "category"},
  };
  for (const auto& c : create_cases) {
    const std::string error = refusal_of<CreateEntryRequest>(c.text);
    EXPECT_NE(error.find("`" + c.key + "`"), std::string::npos) << c.text << " -> " << error;
  }
  // The create text carries every field but the id, so the id is the one key an update request can
  // miss here.
  EXPECT_NE(refusal_of<UpdateEntryRequest>(kCreate).find("`id`"), std::string::npos);
  // An array or a bare string has no key to name, so only a non-empty detail is required.
  EXPECT_FALSE(refusal_of<CreateEntryRequest>("[]").empty());
  EXPECT_FALSE(refusal_of<CreateEntryRequest>("\"text\"").empty());
}

TEST(Records, GeneratorLengthIsANonNegativeIntegerWithin64Bits) {
  auto config = [](const std::string& length) {
    return R"({"length":)" + length + R"(,"uppercase":true,"lowercase":true,"numbers":true,"symbols":true})";
  };
  // The number's JSON type decides, not its value: nlohmann holds 16.0 and 1e2 as floating point
  // although they are whole. 18446744073709551616 is 2^64, one more than 64 bits can hold.
  for (const char* bad : {"-1", "16.5", "16.0", "1e2", "18446744073709551616", "\"16\"", "true"}) {
    EXPECT_NE(refusal_of<PasswordGeneratorConfig>(config(bad)).find("`length`"), std::string::npos) << bad;
  }
  // Both ends of the accepted range, 0 and 2^64 - 1. The first pair fixes the element type for the
  // braced one after it.
  for (const auto& [text, value] : {std::pair{"0", 0ull}, {"18446744073709551615", 18446744073709551615ull}}) {
    const auto c = read_record<PasswordGeneratorConfig>(json::parse(config(text)));
    ASSERT_TRUE(c) << c.error().detail();
    EXPECT_EQ(c->length, value);
  }
}

TEST(Records, SettingsAreUnsigned32BitIntegers) {
  auto settings = [](const std::string& a) {
    // The last field stays at 2^32 - 1 in each text, so the upper bound is accepted while the
    // first field varies.
    return R"({"auto_lock_minutes":)" + a + R"(,"clipboard_clear_seconds":0,"password_visible_seconds":4294967295})";
  };
  const auto s = read_record<AppSettings>(json::parse(settings("0")));
  ASSERT_TRUE(s) << s.error().detail();
  EXPECT_EQ(*s, (AppSettings{0, 0, 4294967295u}));
  for (const char* bad : {"4294967296", "-5", "5.5", "null"}) {
    EXPECT_NE(refusal_of<AppSettings>(settings(bad)).find("`auto_lock_minutes`"), std::string::npos) << bad;
  }
  EXPECT_EQ(settings_to_json(AppSettings{}),
            R"({"auto_lock_minutes":5,"clipboard_clear_seconds":30,"password_visible_seconds":30})");
  // Two of three keys are not enough: an absent setting is an error and is not filled from the
  // defaults.
  auto stored = settings_from_json(R"({"auto_lock_minutes":1,"clipboard_clear_seconds":2})");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "序列化错误: missing field `password_visible_seconds`");
  auto garbage = settings_from_json("{not json");
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().message().starts_with("序列化错误: ")) << garbage.error().message();
}

// Mixes characters that JSON must escape with ones it may leave alone, adds a four-byte character
// and leaves the notes empty.
PasswordEntry tricky_entry() {
  return {"0b9a8c1e-1111-4222-8333-444455556666",
          "login",
          "引号 \" 反斜杠 \\ 斜杠 /",
          "ctl \x01\x1f\x7f tab\t nl\n cr\r bs\b ff\f",
          "p@ss🔐",
          "https://example.com/?a=1&b=<2>",
          "",
          "a,b",
          true,
          "2026-01-02 03:04:05",
          "2026-01-02 03:04:06",
          "2026-01-02 03:04:07"};
}

// ordered_json keeps insertion order, so this list sets the expected key order. Plain json would
// sort the keys and the byte comparison would fail.
ordered as_ordered_json(const PasswordEntry& e) {
  return ordered{{"id", e.id},
                 {"category", e.category},
                 {"title", e.title},
                 {"username", e.username},
                 {"password", e.password},
                 {"url", e.url},
                 {"notes", e.notes},
                 {"tags", e.tags},
                 {"favorite", e.favorite},
                 {"created_at", e.created_at},
                 {"updated_at", e.updated_at},
                 {"last_used_at", e.last_used_at}};
}

// The hand-written writer must agree byte for byte with a general JSON writer.
TEST(Records, EntryWriterMatchesAReferenceJsonWriter) {
  const auto e = tricky_entry();
  const ordered one = as_ordered_json(e);
  EXPECT_EQ(*entry_to_json(e), one.dump());
  const std::vector<PasswordEntry> list{e, e};
  const ordered many = ordered::array({one, one});
  EXPECT_EQ(*entries_to_json(list), many.dump());
  EXPECT_EQ(*entries_to_json(list, 2), many.dump(2));
  EXPECT_EQ(*entries_to_json({}, 2), "[]");
  EXPECT_EQ(*entries_to_json({}), "[]");
  const std::string compact = *entry_to_json(e);
  EXPECT_TRUE(compact.starts_with(R"({"id":)"));
  EXPECT_TRUE(compact.find(R"("tags":"a,b","favorite":true,"created_at":)") != std::string::npos);
}

// Special bytes before, inside and after whole eight-byte words, and at the end.
TEST(Records, JsonStringsMatchAReferenceWriterAtEveryPosition) {
  const std::string specials[] = {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", "é", "中", "🔐", " ", "~"};
  for (const auto& special : specials) {
    // Seventeen filler letters make two eight-byte words and one byte more. With at = 7 a
    // multi-byte character crosses the first word boundary; with at = 17 the special ends the
    // string.
    for (std::size_t at = 0; at <= 17; ++at) {
      const std::string text = std::string(at, 'a') + special + std::string(17 - at, 'b');
      std::string out;
      ASSERT_TRUE(append_json_string(out, text));
      EXPECT_EQ(out, json(text).dump()) << at;
    }
  }
  // In turn: a stray byte after a full word, a lead byte alone, a three-byte character cut short
  // across the sixteenth byte, and an encoded surrogate. The last literal is split because the hex
  // escape would otherwise swallow the letters c and d.
  for (const char* bad : {"abcdefgh\xff", "\xc3", "abcdefghijklmno\xe4\xb8",
                          "ab\xed\xa0\x80"
                          "cd"}) {
    std::string out;
    EXPECT_FALSE(append_json_string(out, bad)) << bad;
  }
}

TEST(Records, WriterRefusesInvalidUtf8) {
  auto e = tricky_entry();
  e.tags = "\xc3";
  auto r = entry_to_json(e);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("序列化错误: ")) << r.error().message();
  EXPECT_NE(r.error().message().find("`tags`"), std::string::npos);
}

}  // namespace
}  // namespace arkvale
