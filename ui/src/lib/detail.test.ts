import { describe, expect, it } from "vitest";
import { detailCaptions, linkTarget, maskSecret, tagChips } from "./detail";

describe("maskSecret", () => {
  it.each([
    ["", ""],
    ["abcde", "•••••"],
    ["x".repeat(16), "•".repeat(16)],
    ["x".repeat(30), "•".repeat(16)],
    // UTF-16 code units: one astral character counts twice, a CJK character once
    ["😀", "••"],
    ["密码", "••"],
  ])("%j masks as %j", (value, mask) => {
    expect(maskSecret(value)).toBe(mask);
  });
});

describe("tagChips", () => {
  it.each([
    ["work", ["work"]],
    [" work , social ", ["work", "social"]],
    ["a,,b", ["a", "", "b"]],
    ["a,b,", ["a", "b", ""]],
    [" , ", ["", ""]],
    ["", []],
  ])("%j gives %j", (tags, chips) => {
    expect(tagChips(tags)).toEqual(chips);
  });
});

describe("detailCaptions", () => {
  it.each([
    ["license", ["授权邮箱/用户名", "许可证密钥", "官方网站"]],
    ["login", ["用户名", "密码", "网址"]],
    ["card", ["用户名", "密码", "网址"]],
    ["wifi", ["用户名", "密码", "网址"]],
    ["note", ["用户名", "密码", "网址"]],
    ["ftp", ["用户名", "密码", "网址"]],
  ])("%s", (category, [username, password, url]) => {
    expect(detailCaptions(category)).toEqual({ username, password, url });
  });
});

describe("linkTarget", () => {
  it.each([
    ["example.com", "https://example.com"],
    ["https://example.com/a", "https://example.com/a"],
    ["http://intranet", "http://intranet"],
    // the check is on the literal prefix, case-sensitive
    ["HTTPS://EXAMPLE.COM", "https://HTTPS://EXAMPLE.COM"],
    ["12/28  CVV: 123", "https://12/28  CVV: 123"],
  ])("%j opens %j", (value, href) => {
    expect(linkTarget(value)).toBe(href);
  });
});
