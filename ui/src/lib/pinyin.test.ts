// Pinyin search: which typed texts find which Chinese texts.
import { beforeAll, describe, expect, it } from "vitest";
import { loadPinyin, matchesPinyin, pinyinKey, pinyinNeedle, readingsOf } from "./pinyin";

beforeAll(() => loadPinyin());

/** What the search box does with a typed text: lower-case it, then take it as a pinyin needle. */
function finds(text: string, typed: string): boolean {
  const key = pinyinKey(text);
  const needle = pinyinNeedle(typed.toLowerCase());
  return key !== null && needle !== null && matchesPinyin(key, needle);
}

describe("pinyin matches", () => {
  it.each([
    // full pinyin without tones, with or without spaces, any case
    ["支付宝", "zhifubao"],
    ["支付宝", "zhi fu bao"],
    ["支付宝", "ZhiFuBao"],
    ["支付宝", "fubao"], // from any character on
    ["支付宝", "zhif"], // still typing the last syllable
    // initials, and initials mixed with full syllables
    ["支付宝", "zfb"],
    ["支付宝", "ZFB"],
    ["支付宝", "zf"],
    ["支付宝", "zhifb"],
    ["支付宝", "zfbao"],
    // polyphonic characters read as any of their readings
    ["招商银行", "yinhang"],
    ["招商银行", "yinxing"],
    ["招商银行", "zsyh"],
    ["长城宽带", "changcheng"],
    ["长城宽带", "zhangcheng"],
    ["重庆", "chongqing"],
    ["重庆", "zhongqing"],
    ["音乐", "yinyue"],
    ["音乐", "yinle"],
    // ü typed as v or u
    ["绿色", "lvse"],
    ["绿色", "luse"],
    ["女士", "nvshi"],
    // mixed with Latin text, spaces in the text skipped
    ["GitHub 账号", "githubzh"],
    ["GitHub 账号", "github zhanghao"],
    ["QQ邮箱", "qqyx"],
    ["QQ邮箱", "qqyouxiang"],
    ["支付宝 钱包", "zfbqb"],
    // a Chinese character typed as itself among pinyin
    ["支付宝", "支fb"],
  ])("%s is found by %j", (text, typed) => {
    expect(finds(text, typed)).toBe(true);
  });
});

describe("pinyin non-matches", () => {
  it.each([
    ["支付宝", "hifubao"], // a match starts where a syllable starts
    ["招商银行", "an"], // not inside "hang" or "shang"
    ["支付宝", "zfbb"],
    ["支付宝", "zhifubaoo"],
    ["支付宝", "zfx"],
    ["支付宝", "zhfb"], // a syllable is typed whole or by its first letter only
    ["支付宝", "zb"], // characters in a row, none skipped
    ["银行", "yinhangxing"],
    // plain text stays plain: a match needs at least one Chinese character typed in pinyin
    ["GitHub 账号", "github"],
    ["GitHub 账号", "hub"],
    // non-Chinese text has no pinyin key at all
    ["GitHub", "github"],
    ["Ärger", "arger"],
  ])("%s is not found by %j", (text, typed) => {
    expect(finds(text, typed)).toBe(false);
  });

  it("takes no needle without a letter a to z, and no key from text without Chinese characters", () => {
    expect(pinyinNeedle("支付")).toBeNull();
    expect(pinyinNeedle("  123 ")).toBeNull();
    expect(pinyinNeedle(" zhi fu ")).toBe("zhifu");
    expect(pinyinKey("GitHub work")).toBeNull();
  });

  it("knows every reading of a polyphonic character, without tones", () => {
    expect(readingsOf("行")).toEqual(expect.arrayContaining(["xing", "hang"]));
    expect(readingsOf("重")).toEqual(expect.arrayContaining(["zhong", "chong"]));
    expect(readingsOf("绿")).toEqual(expect.arrayContaining(["lv", "lu"]));
  });
});
