import { describe, expect, it } from "vitest";
import { canSave, CATEGORY_CHOICES, FIELD_SETS, fieldSetFor } from "./fieldSets";
import { clampSetting, SETTING_ROWS, settingValue } from "./settingsForm";

describe("editor field sets", () => {
  // category → [field, caption, placeholder, kind + generate/rows] in order; the whole table at once
  const table: Record<string, string[][]> = {
    login: [
      ["title", "标题 *", "如：GitHub、Gmail", "text"],
      ["username", "用户名", "用户名/邮箱/手机号", "text"],
      ["password", "密码", "密码", "secret+generate"],
      ["url", "网址", "https://...", "text"],
      ["notes", "备注", "其他备注信息...", "multiline/3"],
      ["tags", "标签（逗号分隔）", "如：工作,社交", "text"],
    ],
    card: [
      ["title", "银行/卡名称 *", "如：工商银行储蓄卡", "text"],
      ["password", "卡号", "银行卡号", "secret"],
      ["username", "持卡人", "持卡人姓名", "text"],
      ["url", "有效期 / CVV", "如：12/28  CVV: 123", "text"],
      ["notes", "备注", "开户行、用途等...", "multiline/3"],
    ],
    wifi: [
      ["title", "网络名称 *", "如：HomeWiFi-5G", "text"],
      ["password", "WiFi 密码", "WiFi 连接密码", "secret+generate"],
      ["username", "加密方式", "如：WPA2、WPA3、WEP", "text"],
      ["notes", "备注", "路由器位置、管理地址等...", "multiline/3"],
    ],
    note: [
      ["title", "标题 *", "笔记标题", "text"],
      ["notes", "内容", "在此输入安全笔记内容...", "multiline/8"],
      ["tags", "标签（逗号分隔）", "如：重要,个人", "text"],
    ],
    license: [
      ["title", "软件名称 *", "如：Photoshop、Office 365", "text"],
      ["password", "许可证密钥 / 序列号", "XXXXX-XXXXX-XXXXX-XXXXX", "secret"],
      ["username", "授权邮箱/用户名", "绑定的邮箱或用户名", "text"],
      ["url", "官方网站", "软件官网地址", "text"],
      ["notes", "备注（有效期、授权类型等）", "如：永久授权、有效期至 2025-12-31", "multiline/3"],
      ["tags", "标签", "如：设计,订阅", "text"],
    ],
  };

  it("matches the table for every category", () => {
    const actual = Object.fromEntries(
      Object.entries(FIELD_SETS).map(([cat, set]) => [
        cat,
        set.map((f) => [
          f.field,
          f.caption,
          f.placeholder,
          f.kind + (f.generate ? "+generate" : "") + (f.kind === "multiline" ? `/${f.rows}` : ""),
        ]),
      ]),
    );
    expect(actual).toEqual(table);
  });

  it("offers the five categories in order and edits unknown ones with the login set", () => {
    expect(CATEGORY_CHOICES.map((c) => c.value)).toEqual(Object.keys(table));
    expect(CATEGORY_CHOICES.map((c) => c.label)).toEqual(["网站登录", "银行卡", "WiFi", "安全笔记", "软件许可证"]);
    expect(fieldSetFor("ftp")).toBe(FIELD_SETS.login);
    expect(fieldSetFor("toString")).toBe(FIELD_SETS.login);
    expect(fieldSetFor("card")).toBe(FIELD_SETS.card);
  });

  it.each([
    ["", false],
    ["   ", false],
    ["\t\n", false],
    [" a ", true],
    ["GitHub", true],
  ])("title %j can be saved: %s", (title, ok) => {
    expect(canSave(title)).toBe(ok);
  });
});

describe("settings fallbacks", () => {
  const [minutes, clipboard, visible] = SETTING_ROWS;
  it.each([
    [minutes, "", 5],
    [minutes, "0", 5],
    [minutes, "12", 12],
    [clipboard, "0", 30],
    [clipboard, "", 30],
    [clipboard, "abc", 30],
    [visible, "0", 30],
    [visible, "45", 45],
  ])("%s field with %j shows %d", (row, text, value) => {
    expect(settingValue(text, row.fallback)).toBe(value);
  });

  it.each([
    [minutes, 500, 120],
    [minutes, -3, 1],
    [minutes, 2.6, 3],
    [clipboard, 3, 5],
    [clipboard, 10, 10],
    [visible, Infinity, 300],
  ])("%s saves %d as %d", (row, typed, saved) => {
    expect(clampSetting(typed, row)).toBe(saved);
  });
});
