// The list filter: category first, then the search text over title, user name, address and tags.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { filterEntries } from "./filter";
import { loadPinyin } from "./pinyin";
import { entry } from "../test/kit";

describe("filtering", () => {
  const list = [
    entry({ id: "1", title: "my github", favorite: true }),
    entry({ id: "2", title: "GitHub", category: "login" }),
    entry({ id: "3", title: "Bank", category: "card", tags: "finance,git" }),
    entry({ id: "4", title: "Router", category: "wifi", url: "http://GITLAB.local" }),
    entry({ id: "5", title: "Secret", category: "note", notes: "git notes", password: "github" }),
    entry({ id: "6", title: "Key", category: "license", username: "Gitte", favorite: true }),
    entry({ id: "7", title: "ÄRGER ΣΟΦΙΑ", category: "login" }),
  ];
  const ids = (category: string, q: string) => filterEntries(list, category, q).map((e) => e.id);

  it.each([
    ["all, no search", "all", "", ["1", "2", "3", "4", "5", "6", "7"]],
    ["only spaces filter nothing", "all", "   ", ["1", "2", "3", "4", "5", "6", "7"]],
    ["category exactly", "card", "", ["3"]],
    ["favorites", "favorites", "", ["1", "6"]],
    ["unknown category keeps nothing", "Login", "", []],
    ["needle is lower-cased", "all", "GIT", ["1", "2", "3", "4", "6"]],
    ["untrimmed needle keeps its space", "all", " git", ["1"]],
    ["title, user name, address and tags match; notes and password do not", "all", "git", ["1", "2", "3", "4", "6"]],
    ["category text is not searched", "all", "wifi", []],
    ["favorites and search both apply", "favorites", "gitte", ["6"]],
    ["non-ASCII lower-casing", "all", "ärger σοφια", ["7"]],
  ])("%s", (_n, category, q, expected) => {
    expect(ids(category, q)).toEqual(expected);
  });

  afterEach(() => vi.restoreAllMocks());

  it("does not depend on the user's locale", () => {
    // A Turkish locale lower-cases "I" to a dotless i; the search must not follow it.
    vi.spyOn(String.prototype, "toLocaleLowerCase").mockImplementation(function (this: string) {
      return this.replace(/I/g, "ı").toLowerCase();
    });
    expect(ids("all", "GIT")).toEqual(["1", "2", "3", "4", "6"]);
  });
});

// The search index must give exactly what a field-by-field search gives.
describe("search over the joined index", () => {
  const a = entry({ title: "GitHub", username: "octocat", url: "github.com", tags: "work" });
  const b = entry({ title: "ΟΔΟΣ", username: "line\nbreak", category: "note" });
  const list = [a, b];

  it.each([
    ["huboct", []], // never across two fields
    ["hub\nocto", []], // a line break in the needle takes the field-by-field path
    ["line\nbreak", [b]],
    ["\u03bf\u03b4\u03bf\u03c3", []], // a field ending in Σ lower-cases to final ς, also in the joined text
    ["\u03bf\u03b4\u03bf\u03c2", [b]],
    ["WORK", [a]],
    ["k", [a, b]],
  ])("%j finds %j", (needle, found) => {
    expect(filterEntries(list, "all", needle)).toEqual(found);
    // the same as searching each field on its own
    const f = needle.toLowerCase();
    const plain = list.filter((e) => [e.title, e.username, e.url, e.tags].some((t) => t.toLowerCase().includes(f)));
    expect(filterEntries(list, "all", needle)).toEqual(plain);
  });

  it("follows a new list at once and applies the category first", () => {
    expect(filterEntries(list, "all", "git")).toEqual([a]);
    const changed = [{ ...a, title: "Gitea", url: "" }, b];
    expect(filterEntries(changed, "all", "hub")).toEqual([]);
    expect(filterEntries(list, "note", "git")).toEqual([]);
    expect(filterEntries(list, "favorites", "git")).toEqual([]);
  });
});

describe("pinyin in the list search", () => {
  beforeAll(() => loadPinyin());

  const alipay = entry({ title: "支付宝", username: "ali@example.com" });
  const bank = entry({ title: "招商银行储蓄卡", category: "card", favorite: true });
  const github = entry({ title: "GitHub 账号", url: "github.com" });
  const chat = entry({ title: "WeChat", tags: "社交,聊天" });
  const notes = entry({ title: "Diary", notes: "支付宝密码提示", password: "支付宝" });
  const plainBank = entry({ title: "Bank", username: "zfb" });
  const ghAccount = entry({ title: "gh账号备份" });
  const list = [alipay, bank, github, chat, notes, plainBank, ghAccount];

  it.each([
    ["zfb", [alipay, plainBank]], // plain "zfb" in a user name too, in the list's order
    ["zhi fu bao", [alipay]],
    ["YINHANG", [bank]],
    ["yinxing", [bank]],
    ["shejiao", [chat]], // tags are searched
    ["githubzh", [github]],
    ["gh账", [ghAccount]], // plain text as ever
    [" git", []], // the space stays part of a plain needle; pinyin does not stand in for it
    ["mima", []], // notes and password are not searched
  ])("%j finds %j", (typed, found) => {
    expect(filterEntries(list, "all", typed)).toEqual(found);
  });

  it("applies the category first, and favourites too", () => {
    expect(filterEntries(list, "login", "yh")).toEqual([]);
    expect(filterEntries(list, "favorites", "yh")).toEqual([bank]);
  });

  it("keeps everything that plain text finds, in the same order", () => {
    const plain = (q: string) => {
      const n = q.toLowerCase();
      return list.filter((e) => [e.title, e.username, e.url, e.tags].some((t) => t.toLowerCase().includes(n)));
    };
    for (const q of ["git", "GIT", " git", "a", "b", "zh", "ha", "账", "com", "k"]) {
      const found = filterEntries(list, "all", q);
      expect(
        plain(q).every((e) => found.includes(e)),
        q,
      ).toBe(true);
      expect(found, q).toEqual(list.filter((e) => found.includes(e)));
    }
  });

  it("builds the keys once per list and follows a new list", () => {
    expect(filterEntries(list, "all", "zfb")).toEqual([alipay, plainBank]);
    const renamed = [{ ...alipay, title: "微信支付" }, plainBank];
    expect(filterEntries(renamed, "all", "zfb")).toEqual([plainBank]);
    expect(filterEntries(renamed, "all", "wxzf")).toEqual([renamed[0]]);
  });
});
