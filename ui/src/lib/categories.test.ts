import { describe, expect, it } from "vitest";
import { categoryCounts, categoryIcon, countLine, emptyListText, rowSubtitle, SIDEBAR_CATEGORIES } from "./categories";

const e = (category: string, favorite = false) => ({ category, favorite });

describe("sidebar table", () => {
  it("lists the filters in order with their labels", () => {
    expect(SIDEBAR_CATEGORIES.map((c) => [c.id, c.label])).toEqual([
      ["all", "所有密码"],
      ["favorites", "收藏"],
      ["login", "网站登录"],
      ["card", "银行卡"],
      ["wifi", "WiFi"],
      ["note", "安全笔记"],
      ["license", "软件许可证"],
    ]);
  });
});

describe("categoryCounts", () => {
  it("counts every entry, the favourites and each known category", () => {
    const counts = categoryCounts([e("login", true), e("login"), e("card"), e("note", true), e("ftp")]);
    expect(counts).toEqual({ all: 5, favorites: 2, login: 2, card: 1, wifi: 0, note: 1, license: 0 });
  });
  it("is all zero for an empty vault", () => {
    expect(Object.values(categoryCounts([])).every((n) => n === 0)).toBe(true);
  });
});

describe("row texts", () => {
  it.each([
    [{ username: "ann", url: "a.com", category: "login" }, "ann"],
    [{ username: "", url: "a.com", category: "login" }, "a.com"],
    [{ username: "", url: "", category: "note" }, "note"],
    [{ username: "", url: "", category: "whatever" }, "whatever"],
  ])("subtitle of %j is %j", (entry, subtitle) => {
    expect(rowSubtitle(entry)).toBe(subtitle);
  });

  it.each([
    ["login", "globe"],
    ["card", "card"],
    ["wifi", "wifi"],
    ["note", "note"],
    ["license", "key"],
    ["ftp", "globe"],
    ["", "globe"],
  ])("icon of %j is %s", (category, icon) => {
    expect(categoryIcon(category)).toBe(icon);
  });

  it("shows the no-match text for any search text, even white space", () => {
    expect(emptyListText("  ")).toBe("未找到匹配的密码");
    expect(emptyListText("x")).toBe("未找到匹配的密码");
    expect(emptyListText("")).toBe("还没有密码记录\n点击「新建密码」开始");
  });

  it("counts the shown entries", () => {
    expect(countLine(0)).toBe("共 0 条记录");
    expect(countLine(10000)).toBe("共 10000 条记录");
  });
});
