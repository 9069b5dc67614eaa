// Reading other managers' and browsers' files: one table of expected items per
// fixture, format recognition, whole-file errors, hostile input, the duplicate
// key set and the round trip through Arkvale's own export.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "crypto.hpp"
#include "import/import.hpp"
#include "import/import_internal.hpp"
#include "models.hpp"
#include "test_support.hpp"

namespace arkvale {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ARKVALE_IMPORT_FIXTURES) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using Time = std::optional<std::string>;

struct Want {
  std::size_t position;
  std::string category, title, username, password, url, notes, tags;
  bool favorite = false;
  Time created_at = {}, updated_at = {};
};

struct FixtureCase {
  const char* file;
  const char* format;
  std::size_t total;
  std::vector<Want> items;
  std::vector<ImportSkipped> skipped;
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

const FixtureCase kFixtures[] = {
    {"chrome.csv",
     "chrome_csv",
     4,
     {{1, "login", "GitHub", "octocat", "pa,ss\"word", "https://github.com/login", "", ""},
      {2, "login", "工商银行", "张三", "密码123", "https://www.icbc.com.cn/", "第一行\r\n第二行, 带逗号", ""},
      {4, "login", "mail.example.com", "me@example.com", "s3cret", "https://mail.example.com:8443/inbox", "", ""}},
     {{3, "列数不足: 应有 5 列，实有 2 列"}}},
    {"chrome_old.csv",
     "chrome_csv",
     2,
     {{1, "login", "example.com", "user", "pw1", "https://example.com/", "", ""},
      {2, "login", "Quoted, Name", "", "", "http://intranet/", "", ""}},
     {}},
    {"firefox.csv",
     "firefox_csv",
     4,
     {{1, "login", "accounts.example.com", "alice", "hunter2", "https://accounts.example.com", "", "", false,
       "2023-01-01 00:00:00", "2023-02-01 00:00:00"},
      {2, "login", "router.local", "admin", "ad\"min", "https://router.local:8080", "HTTP 认证域: Router 登录", "",
       false, "2020-01-01 00:00:00", "2020-01-01 00:00:00"},
      {3, "login", "shop.example.com", "bob", "p@ss,word\nline2", "https://shop.example.com/cart",
       "表单提交地址: https://login.example.net", ""}},
     {{4, "列数过多: 应有 9 列，实有 10 列"}}},
    {"bitwarden.json",
     "bitwarden_json",
     7,
     {{1, "login", "公司邮箱", "li.lei@corp.example.com", "Pa$$w0rd\"with'quotes", "https://mail.corp.example.com",
       "VPN 之后才能登录\n第二行\n网址: https://webmail.corp.example.com\n"
       "TOTP: otpauth://totp/corp?secret=JBSWY3DPEHPK3PXP\nPIN: 4321\n部门: 研发, \"核心\"组\n两步验证: true",
       "工作", true, "2023-11-20 08:00:00", "2024-03-05 14:07:09"},
      {2, "note", "保险箱密码", "", "", "", "左三圈，右两圈", "", false, "2024-01-02 03:04:05", "2024-01-02 03:04:05"},
      {3, "card", "招商银行信用卡", "韩梅梅", "4111111111111111", "03/28  CVV: 123", "卡组织: Visa", "个人/银行", false,
       "2024-02-01 02:00:00", "2024-02-01 02:00:00"},
      {4, "note", "我的身份", "", "", "",
       "称谓: Mr\n名: 雷\n姓: 李\n用户名: lilei\n护照号码: E12345678\n电子邮箱: li.lei@example.com\n"
       "电话: +86 10 1234 5678\n地址: 北京市海淀区 1 号\n城市: 北京\n邮政编码: 100000\n国家/地区: CN",
       "", false, "2024-04-01 00:00:00", "2024-04-01 00:00:00"},
      {7, "login", "com.example.app", "u", "", "androidapp://com.example.app", "", ""}},
     {{5, "不支持的条目类型: 5"}, {6, "缺少条目类型"}}},
    {"keepass.xml",
     "keepass_xml",
     4,
     {{1, "login", "邮箱", "user@example.com", "p<a>ss&\"word'", "https://mail.example.com",
       "第一行\n第二行 & <tag>\n安全问题: 第一只宠物\n过期时间: 2030-01-01 00:00:00", "重要,工作,邮件", false,
       "2021-06-15 08:30:00", "2022-07-16 09:31:01"},
      {2, "login", "Forum", "me", "forum-pw", "", "", "Internet"},
      {3, "login", "淘宝", "买家", "tb-pw", "https://www.taobao.com", "", "Internet/购物,Internet"},
      {4, "note", "Wi-Fi 备忘", "", "", "", "客厅路由器在电视柜里", "笔记"}},
     {}},
    {"keepassxc.xml",
     "keepass_xml",
     2,
     {{1, "login", "db-01", "root", "t0p,\"secret\"", "ssh://db-01.internal:22", "otp: otpauth://totp/db?secret=ABC",
       "Servers/Production,ssh,root", false, "2023-01-01 00:00:00", "2023-02-01 00:00:00"}},
     {{2, "含有受保护的加密字段，无法读取"}}},
    {"arkvale.json",
     "arkvale_json",
     6,
     {{1, "wifi", "HomeWiFi-5G", "WPA3", "p\"w\\d", "", "路由器\n在书房", "家, 网络", true, "2024-01-01 08:00:00",
       "2024-02-02 09:00:00"},
      {2, "license", "", "", "XXXXX-XXXXX", "", "", ""},
      {6, "bank", "自定义分类", "u", "p", "https://bank.example", "", ""}},
     {{3, "字段 `favorite` 不是 true 或 false"}, {4, "缺少字段 `title`"}, {5, "条目不是 JSON 对象"}}},
};

void expect_batch(const ImportBatch& got, const FixtureCase& want) {
  EXPECT_EQ(got.format, want.format);
  EXPECT_EQ(got.total, want.total);
  EXPECT_EQ(got.total, got.items.size() + got.skipped.size());
  ASSERT_EQ(got.items.size(), want.items.size());
  for (std::size_t i = 0; i < want.items.size(); ++i) {
    const ImportItem& g = got.items[i];
    const Want& w = want.items[i];
    SCOPED_TRACE("item " + std::to_string(w.position));
    EXPECT_EQ(g.position, w.position);
    EXPECT_EQ(g.entry.category, w.category);
    EXPECT_EQ(g.entry.title, w.title);
    EXPECT_EQ(g.entry.username, w.username);
    EXPECT_EQ(g.entry.password, w.password);
    EXPECT_EQ(g.entry.url, w.url);
    EXPECT_EQ(g.entry.notes, w.notes);
    EXPECT_EQ(g.entry.tags, w.tags);
    EXPECT_EQ(g.entry.favorite, w.favorite);
    EXPECT_EQ(g.created_at, w.created_at);
    EXPECT_EQ(g.updated_at, w.updated_at);
  }
  EXPECT_EQ(got.skipped, want.skipped);
}

class ImportFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ImportFixture, ReadsTheExpectedItemsInItsFormatAndUnderAuto) {
  const FixtureCase& c = GetParam();
  const std::string text = fixture(c.file);
  for (const char* format : {c.format, "auto"}) {
    SCOPED_TRACE(format);
    auto batch = read_import(text, format);
    ASSERT_TRUE(batch.has_value()) << batch.error().message();
    expect_batch(*batch, c);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ImportFixture, ::testing::ValuesIn(kFixtures), [](const auto& info) {
  std::string name = info.param.file;
  for (char& ch : name) {
    if (ch == '.') ch = '_';
  }
  return name;
});

// ---- whole-file failures ----------------------------------------------------------

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kBillionLaughs = R"(<?xml version="1.0"?>
<!DOCTYPE KeePassFile [
  <!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">
  <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
  <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
  <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
  <!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
]>
<KeePassFile><Root><Group><Name>x</Name><Entry>
<String><Key>Title</Key><Value>&e;</Value></String>
</Entry></Group></Root></KeePassFile>)";

const std::string kExternalEntity = R"(<?xml version="1.0"?>
<!DOCTYPE KeePassFile [ <!ENTITY leak SYSTEM "file:///etc/passwd"> ]>
<KeePassFile><Root><Group><Name>x</Name><Entry>
<String><Key>Notes</Key><Value>&leak;</Value></String>
</Entry></Group></Root></KeePassFile>)";

struct ErrorCase {
  const char* name;
  std::string content;
  const char* format;
  std::string text;  // the error's carried text; a trailing '*' means "starts with"
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

const std::string kDtd = "导入文件含有 XML 文档类型声明，出于安全考虑不予读取";
const std::string kTooMuch = "导入文件的内容过多，无法导入";

const ErrorCase kErrors[] = {
    {"Empty", "", "auto", "导入文件为空"},
    {"OnlyBlanks", " \r\n\t\n", "chrome_csv", "导入文件为空"},
    {"OnlyByteOrderMark", "\xEF\xBB\xBF\r\n", "auto", "导入文件为空"},
    {"InvalidUtf8", "name,url,username,password\nx,y,z,\xFF\n", "auto", "导入文件不是有效的 UTF-8 文本"},
    {"OverlongUtf8", "[{\"title\": \"\xC0\xAF\"}]", "arkvale_json", "导入文件不是有效的 UTF-8 文本"},
    {"Utf16", std::string("\xFF\xFE<\0K\0", 6), "auto", "导入文件不是有效的 UTF-8 文本"},
    {"PlainText", "just some words", "auto", "无法识别的导入文件格式"},
    {"OtherCsv", "Title,URL,Username,Password,Notes,OTPAuth\na,b,c,d,e,f\n", "auto", "无法识别的导入文件格式"},
    {"OtherJsonObject", R"({"foo": 1})", "auto", "无法识别的导入文件格式"},
    {"OtherJsonArray", "[1, 2]", "auto", "无法识别的导入文件格式"},
    {"OtherXml", "<html><body/></html>", "auto", "无法识别的导入文件格式"},
    {"ChromeAsFirefox", fixture("chrome.csv"), "firefox_csv", "导入文件与所选的格式不符"},
    {"FirefoxAsChrome", fixture("firefox.csv"), "chrome_csv", "导入文件与所选的格式不符"},
    {"KeepassAsBitwarden", fixture("keepass.xml"), "bitwarden_json", "导入文件与所选的格式不符"},
    {"BitwardenAsArkvale", fixture("bitwarden.json"), "arkvale_json", "导入文件与所选的格式不符"},
    {"ArkvaleAsBitwarden", fixture("arkvale.json"), "bitwarden_json", "导入文件与所选的格式不符"},
    {"CsvAsKeepass", fixture("chrome.csv"), "keepass_xml", "导入文件与所选的格式不符"},
    {"UnknownFormatName", "[]", "csv", "不支持的导入格式: csv"},
    {"BitwardenEncrypted", fixture("bitwarden_encrypted.json"), "auto",
     "不支持加密的导出文件，请在 Bitwarden 中导出未加密的 JSON 文件"},
    {"DeepArrays", repeat("[", 100000) + repeat("]", 100000), "auto", "导入文件的嵌套层数过多"},
    {"DeepObjects", "{\"items\":[" + repeat("{\"a\":", 200) + "1" + repeat("}", 200) + "]}", "bitwarden_json",
     "导入文件的嵌套层数过多"},
    {"UnclosedDeepArrays", repeat("[", 100000), "auto", "导入文件的嵌套层数过多"},
    {"BrokenJson", R"({"items": [ {"type": 1, ]})", "auto", "导入文件的 JSON 格式错误: *"},
    {"TrailingJson", "[] []", "auto", "导入文件的 JSON 格式错误: *"},
    {"BrokenKeepass", "<KeePassFile><Root><Group></Root></KeePassFile>", "auto",
     "导入文件的 XML 格式错误: mismatched tag (line 1)"},
    {"UndefinedEntity", "<KeePassFile><Root>&nope;</Root></KeePassFile>", "keepass_xml",
     "导入文件的 XML 格式错误: undefined entity (line 1)"},
    {"BillionLaughs", kBillionLaughs, "auto", kDtd},
    {"ExternalEntity", kExternalEntity, "keepass_xml", kDtd},
    // Small files whose items would hold gigabytes: each item gets its group's
    // or folder's whole path.
    {"LongGroupNameInEveryEntry",
     "<KeePassFile><Root><Group><Name>db</Name><Group><Name>" + repeat("g", 64 << 10) + "</Name>" +
         repeat("<Entry/>", 1100) + "</Group></Group></Root></KeePassFile>",
     "auto", kTooMuch},
    {"LongFolderNameInEveryItem",
     R"({"encrypted":false,"folders":[{"id":"f","name":")" + repeat("f", 64 << 10) + R"("}],"items":[)" +
         repeat(R"({"type":2,"name":"n","folderId":"f"},)", 1100) + R"({"type":2,"name":"n","folderId":"f"}]})",
     "auto", kTooMuch},
    {"GroupsNestedThousandsDeep",
     "<KeePassFile><Root>" + repeat("<Group><Name>g</Name><Entry/>", 9000) + repeat("</Group>", 9000) +
         "</Root></KeePassFile>",
     "keepass_xml", kTooMuch},
    // A few bytes in the file, a whole record (and a line of the answer) each.
    {"ManyBrokenRows", "name,url,username,password\n" + repeat("x\n", 3 << 19), "auto", kTooMuch},
    {"ManyNonObjects",
     R"([{"category":"note","title":"t","username":"","password":"","url":"","notes":"","tags":"","favorite":false})" +
         repeat(",1", 3 << 19) + "]",
     "auto", kTooMuch},
    {"ManyTypelessItems", R"({"items":[{})" + repeat(",{}", 3 << 19) + "]}", "auto", kTooMuch},
    {"ManyEmptyEntries",
     "<KeePassFile><Root><Group><Name>r</Name>" + repeat("<Entry/>", 1 << 18) + "</Group></Root></KeePassFile>", "auto",
     kTooMuch},
};

class ImportError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ImportError, FailsWithItsText) {
  const ErrorCase& c = GetParam();
  auto batch = read_import(c.content, c.format);
  ASSERT_FALSE(batch.has_value()) << "read " << batch->total << " items as " << batch->format;
  EXPECT_EQ(batch.error().kind(), ErrorKind::Transfer);
  if (c.text.ends_with('*')) {
    EXPECT_TRUE(batch.error().detail().starts_with(c.text.substr(0, c.text.size() - 1))) << batch.error().detail();
  } else {
    EXPECT_EQ(batch.error().detail(), c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ImportError, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImportErrorText, NeverQuotesTheFileAroundAJsonFault) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      // A raw control character inside a string: the reader's own text would quote the string read so far.
      {"ControlCharacter", "{\"items\":[{\"type\":1,\"login\":{\"password\":\"hunter2-secret\x01\"}}]}"},
      // A quote of the file that itself holds "; expected " and ends inside a character.
      {"ExpectedInTheQuote", "{\n  \"enc; expected hunter2-secret\": nul\xE5\x8F\xB8\xE9\x82\xAE\xE7\xAE\xB5\",1"},
      {"NumberOverflow", "{\"items\": [1e99999hunter2]}"},
  };
  for (const Case& c : cases) {
    auto batch = read_import(c.text, "auto");
    ASSERT_FALSE(batch.has_value()) << c.name;
    const std::string& detail = batch.error().detail();
    EXPECT_TRUE(detail.starts_with("导入文件的 JSON 格式错误: ")) << c.name << ": " << detail;
    EXPECT_EQ(detail.find("hunter2"), std::string::npos) << c.name << ": " << detail;
    EXPECT_TRUE(static_cast<bool>(utf8_check(detail))) << c.name;
  }
}

// ---- items that cannot be read, among ones that can ----------------------------------

struct SkipCase {
  const char* name;
  std::string content;
  std::vector<std::string> titles;  // of the items read
  std::vector<ImportSkipped> skipped;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

const std::string kHuge(2u << 20, 'x');
const std::string kTooLong = "字段过长（超过 1 MiB）";

const SkipCase kSkips[] = {
    {"CsvHugeField", "name,url,username,password\na,u,n," + kHuge + "\nb,u,n,p\n", {"b"}, {{1, kTooLong}}},
    {"CsvUnclosedQuote", "name,url,username,password\na,u,n,p\nb,u,n,\"open\nc,u,n,p\n", {"a"}, {{2, "引号未闭合"}}},
    {"JsonHugeField",
     R"([{"category":"login","title":"a","username":"","password":")" + kHuge +
         R"(","url":"","notes":"","tags":"","favorite":false},)"
         R"({"category":"login","title":"b","username":"","password":"","url":"","notes":"","tags":"","favorite":false}])",
     {"b"},
     {{1, kTooLong}}},
    {"XmlHugeField",
     "<KeePassFile><Root><Group><Name>r</Name>"
     "<Entry><String><Key>Title</Key><Value>a</Value></String><String><Key>Notes</Key><Value>" +
         kHuge +
         "</Value></String></Entry>"
         "<Entry><String><Key>Title</Key><Value>b</Value></String></Entry></Group></Root></KeePassFile>",
     {"b"},
     {{1, kTooLong}}},
    {"CsvManyTinyRows", "name,url,username,password\n" + repeat(",,,\n", 50000) + "a,u,n,p", {"a"}, {}},
};

class ImportSkip : public ::testing::TestWithParam<SkipCase> {};

TEST_P(ImportSkip, ReadsTheRestAndListsTheSkippedItem) {
  const SkipCase& c = GetParam();
  auto batch = read_import(c.content, "auto");
  ASSERT_TRUE(batch.has_value()) << batch.error().message();
  std::vector<std::string> titles;
  for (const auto& item : batch->items) titles.push_back(item.entry.title);
  EXPECT_EQ(titles, c.titles);
  EXPECT_EQ(batch->skipped, c.skipped);
}

INSTANTIATE_TEST_SUITE_P(Files, ImportSkip, ::testing::ValuesIn(kSkips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImportHostile, DeeplyNestedXmlIsReadWithoutRecursion) {
  constexpr std::size_t kDepth = 50000;
  const std::string deep_elements = "<KeePassFile>" + repeat("<a>", kDepth) + repeat("</a>", kDepth) + "</KeePassFile>";
  auto empty = read_import(deep_elements, "auto");
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_EQ(empty->total, 0u);

  const std::string deep_groups = "<KeePassFile><Root>" + repeat("<Group><Name>g</Name>", kDepth) +
                                  "<Entry><String><Key>Title</Key><Value>bottom</Value></String></Entry>" +
                                  repeat("</Group>", kDepth) + "</Root></KeePassFile>";
  auto batch = read_import(deep_groups, "keepass_xml");
  ASSERT_TRUE(batch.has_value()) << batch.error().message();
  ASSERT_EQ(batch->items.size(), 1u);
  EXPECT_EQ(batch->items[0].entry.tags, "g" + repeat("/g", kDepth - 2));  // below the top group
}

TEST(ImportHostile, AnElementInsideAValueIsNotTakenForAGroupsField) {
  // A group's UUID or name nested in the recycle bin's UUID (outside every group),
  // then a real group and entry.
  for (const char* inner : {"<UUID>x</UUID>", "<Name>x</Name>", "<Group><Name>x</Name></Group>"}) {
    const std::string xml = std::string("<KeePassFile><Meta><RecycleBinUUID>r") + inner +
                            "</RecycleBinUUID></Meta><Root><Group><Name>g</Name><Entry><String><Key>Title</Key>"
                            "<Value>t</Value></String></Entry></Group></Root></KeePassFile>";
    auto batch = read_import(xml, "keepass_xml");
    ASSERT_TRUE(batch.has_value()) << inner << ": " << batch.error().message();
    ASSERT_EQ(batch->items.size(), 1u) << inner;
    EXPECT_EQ(batch->items[0].entry.title, "t") << inner;
  }
}

// ---- Arkvale's own export ------------------------------------------------------------------

TEST(ImportRoundTrip, ExportTextReadsBackAsTheSameEntries) {
  std::vector<PasswordEntry> entries(3);
  const char* categories[] = {"login", "card", "note"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PasswordEntry& e = entries[i];
    e.id = "00000000-0000-4000-8000-00000000000" + std::to_string(i);
    e.category = categories[i];
    e.title = i == 2 ? "" : "标题 \"" + std::to_string(i) + "\" \\ / \t";
    e.username = "用户,名\n" + std::to_string(i);
    e.password = std::string("p\x01w\"") + char('a' + i);
    e.url = i == 1 ? "12/28  CVV: 123" : "https://例子.测试/?q=1&r=2";
    e.notes = "第一行\r\n第二行\u2028";
    e.tags = " a,,b ";
    e.favorite = i == 1;
    e.created_at = "2001-02-03 04:05:0" + std::to_string(i);
    e.updated_at = "2024-12-31 23:59:5" + std::to_string(i);
    e.last_used_at = e.updated_at;
  }
  auto text = testing::entries_to_json(entries, 2);
  ASSERT_TRUE(text.has_value());
  auto batch = read_import(*text, "auto");
  ASSERT_TRUE(batch.has_value()) << batch.error().message();
  EXPECT_EQ(batch->format, "arkvale_json");
  EXPECT_TRUE(batch->skipped.empty());
  ASSERT_EQ(batch->items.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CreateEntryRequest& got = batch->items[i].entry;
    const PasswordEntry& want = entries[i];
    EXPECT_EQ(got.category, want.category);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.username, want.username);
    EXPECT_EQ(got.password, want.password);
    EXPECT_EQ(got.url, want.url);
    EXPECT_EQ(got.notes, want.notes);
    EXPECT_EQ(got.tags, want.tags);
    EXPECT_EQ(got.favorite, want.favorite);
    EXPECT_EQ(batch->items[i].created_at, want.created_at);
    EXPECT_EQ(batch->items[i].updated_at, want.updated_at);
  }
}

TEST(ImportRoundTrip, AutoKnowsTheExportByAnyEntryNotOnlyTheFirst) {
  auto batch =
      read_import(R"([{"title": 1}, {"category":"note","title":"t","username":"","password":"","url":"","notes":"",)"
                  R"("tags":"","favorite":false}])",
                  "auto");
  ASSERT_TRUE(batch.has_value()) << batch.error().message();
  EXPECT_EQ(batch->format, "arkvale_json");
  EXPECT_EQ(batch->items.size(), 1u);
  EXPECT_EQ(batch->skipped, (std::vector<ImportSkipped>{{1, "缺少字段 `category`"}}));
}

TEST(ImportRoundTrip, AnEmptyVaultsExportIsAnEmptyBatch) {
  auto batch = read_import("[]", "auto");
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(batch->format, "arkvale_json");
  EXPECT_EQ(batch->total, 0u);
}

// ---- duplicates ------------------------------------------------------------------------------

CreateEntryRequest entry(std::string category, std::string title, std::string user, std::string pw, std::string url,
                         std::string notes = "", std::string tags = "", bool favorite = false) {
  return {std::move(category), std::move(title), std::move(user), std::move(pw),
          std::move(url),      std::move(notes), std::move(tags), favorite};
}

TEST(ImportDuplicates, EqualInTheKeyFieldsToAnEntryOrAnEarlierItem) {
  const std::vector<CreateEntryRequest> vault = {entry("login", "GitHub", "octocat", "pw", "https://github.com"),
                                                 entry("note", "恢复码", "", "", "", "GitHub: 1111")};
  struct Case {
    CreateEntryRequest item;
    bool duplicate;
  };
  const Case cases[] = {
      {entry("login", "GitHub", "octocat", "pw", "https://github.com"), true},
      {entry("login", "GitHub", "octocat", "pw", "https://github.com", "other notes", "tag", true), true},
      {entry("note", "GitHub", "octocat", "pw", "https://github.com"), false},
      {entry("login", "github", "octocat", "pw", "https://github.com"), false},
      {entry("login", "GitHub", "octocat ", "pw", "https://github.com"), false},
      {entry("login", "GitHub", "octocat", "pw2", "https://github.com"), false},
      {entry("login", "GitHub", "octocat", "pw", "https://github.com/"), false},
      {entry("login", "GitHub", "octocat", "pw2", "https://github.com"), true},  // equals item 6
      // Field boundaries matter: the same characters split differently are different entries.
      {entry("login", "ab", "c", "", ""), false},
      {entry("login", "a", "bc", "", ""), false},
      // A secure note is its text: notes named alike are told apart by it.
      {entry("note", "恢复码", "", "", "", "GitHub: 1111", "other tag"), true},
      {entry("note", "恢复码", "", "", "", "Google: 2222"), false},
      {entry("note", "恢复码", "", "", "", "Google: 2222"), true},  // equals the item before
  };
  std::vector<EntryKey> existing;
  for (const auto& e : vault) existing.push_back(entry_key(e));
  std::vector<ImportItem> items;
  for (const auto& c : cases) {
    ImportItem& item = items.emplace_back();
    item.entry = c.item;
  }
  const std::vector<bool> flags = find_duplicates(existing, items);
  ASSERT_EQ(flags.size(), std::size(cases));
  for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i], cases[i].duplicate) << "case " << i;
}

TEST(ImportDuplicates, ImportingAFileTwiceAddsNothing) {
  for (const auto& c : kFixtures) {
    SCOPED_TRACE(c.file);
    auto first = read_import(fixture(c.file), "auto");
    auto second = read_import(fixture(c.file), "auto");
    ASSERT_TRUE(first.has_value() && second.has_value());
    // Into an empty vault nothing in these files repeats; afterwards everything does.
    const std::vector<bool> fresh = find_duplicates({}, first->items);
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), true), 0);
    std::vector<EntryKey> vault;
    for (const auto& item : first->items) vault.push_back(entry_key(item.entry));
    const std::vector<bool> again = find_duplicates(vault, second->items);
    EXPECT_EQ(std::count(again.begin(), again.end(), false), 0);
  }
}

// ---- times ----------------------------------------------------------------------------------

TEST(ImportTimes, SourceTimesBecomeStoredUtcTimes) {
  using import::time_from_iso8601;
  using import::time_from_unix_millis;
  struct Case {
    std::optional<std::string> got;
    Time want;
  };
  const Case cases[] = {
      {time_from_iso8601("2024-03-05T14:07:09.123Z"), "2024-03-05 14:07:09"},
      {time_from_iso8601("2024-03-05T14:07:09"), "2024-03-05 14:07:09"},
      {time_from_iso8601("2024-03-01T07:30:00+08:00"), "2024-02-29 23:30:00"},  // back over a leap day
      {time_from_iso8601("2023-12-31T20:00:00-0500"), "2024-01-01 01:00:00"},
      {time_from_iso8601("2023-02-29T00:00:00Z"), std::nullopt},
      {time_from_iso8601("2024-13-01T00:00:00Z"), std::nullopt},
      {time_from_iso8601("2024-01-01T24:00:00Z"), std::nullopt},
      {time_from_iso8601("2024-01-01"), std::nullopt},
      {time_from_iso8601("2024-01-01T00:00:00Zjunk"), std::nullopt},
      {time_from_unix_millis("0"), "1970-01-01 00:00:00"},
      {time_from_unix_millis("951782400999"), "2000-02-29 00:00:00"},
      {time_from_unix_millis("253402300799000"), "9999-12-31 23:59:59"},
      {time_from_unix_millis("253402300800000"), std::nullopt},
      {time_from_unix_millis("-1"), std::nullopt},
      {time_from_unix_millis("12ab"), std::nullopt},
      {time_from_unix_millis(""), std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

}  // namespace
}  // namespace arkvale
