// The page for keyboard and screen-reader users in the real window: the open editor keeps Tab
// inside and gives the focus back to what opened it, a delete leaves the focus on the list, a
// settings field emptied by Backspace takes the next digits in place of its fallback, pinyin finds
// Chinese titles, and an accessibility check (axe-core, run inside the page) finds no serious or
// critical fault on any screen, the colour contrast of the fixed colour tokens excepted.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { startDriver, waitFor } from "./lib/app.mjs";
import { CONFIRM_FIELD, ENTER, LOCK_BUTTON, rowTitles, search, setup, SETUP_FIELD, UNLOCK_FIELD } from "./lib/ui.mjs";

const MASTER = "Abcdef1!";
const AXE = new URL("../../ui/node_modules/axe-core/axe.min.js", import.meta.url);

const ENTRIES = [
  { category: "login", title: "支付宝", username: "ali@example.com", password: "pay-1", url: "alipay.com", notes: "", tags: "支付", favorite: false },
  { category: "card", title: "招商银行储蓄卡", username: "张三", password: "6225880000000000", url: "12/28", notes: "", tags: "", favorite: false },
  { category: "login", title: "GitHub", username: "octocat", password: "gh-pass", url: "github.com", notes: "", tags: "work", favorite: true },
];

/** Describes the focused element: its name, text or placeholder, and whether it lies in the dialog. */
const focused = (app) =>
  app.execute(`const el = document.activeElement;
    return { inDialog: !!el.closest("[role=dialog]"), guard: el.hasAttribute("data-focus-guard"), testid: el.getAttribute("data-testid"),
      label: el.getAttribute("aria-label") || el.getAttribute("placeholder") || el.textContent.trim() };`);

const focusAndPress = async (driver, app, css, text) => {
  await app.execute(
    `const [css, text] = arguments; [...document.querySelectorAll(css)].find((el) => !text || el.textContent.trim() === text).focus();`,
    css,
    text ?? null,
  );
  await driver.pressKeys("Return");
};

async function unlockedWithEntries(driver) {
  const app = await driver.launch();
  await setup(app, MASTER);
  for (const entry of ENTRIES) assert.equal((await app.invoke("create_entry", { entry })).ok, true);
  // a lock and an unlock load the list the core now holds
  await app.restartedBy(async () => app.click(await app.find(LOCK_BUTTON)));
  await app.sendKeys(await app.waitForElement(UNLOCK_FIELD), MASTER + ENTER);
  await waitFor(async () => (await rowTitles(app)).length === ENTRIES.length, { what: "the entries in the list" });
  return app;
}

describe("keyboard, screen readers and pinyin in the real window", () => {
  let driver;
  before(async () => {
    driver = await startDriver();
  });
  after(async () => {
    await driver?.stop();
  });

  test("Tab never leaves the open editor; the focus goes back to its opener, and to the list after a delete", async () => {
    const app = await unlockedWithEntries(driver);

    await focusAndPress(driver, app, "button", "新建密码");
    await waitFor(async () => (await focused(app)).label === "如：GitHub、Gmail", { what: "the title field focused" });
    const seen = new Set();
    for (const keys of [["Tab"], ["Shift_L", "Tab"]]) {
      for (let i = 0; i < 16; i++) {
        await driver.pressKeys(...keys);
        const f = await focused(app);
        assert.ok(f.inDialog && !f.guard, `${keys.join("+")} ${i + 1}: focus on ${JSON.stringify(f)}`);
        seen.add(f.label);
      }
    }
    // it went round: the first and the last control of the dialog were both reached
    assert.ok(seen.has("关闭") && seen.has("取消"), [...seen].join(", "));
    await focusAndPress(driver, app, "[role=dialog] button", "取消");
    await waitFor(async () => (await focused(app)).label === "新建密码", { what: "the focus back on 新建密码" });

    await app.click(await app.find("[data-entry-id]"));
    await focusAndPress(driver, app, "button[title='编辑']");
    await waitFor(async () => (await focused(app)).inDialog, { what: "the editor open" });
    await focusAndPress(driver, app, "[role=dialog] button", "取消");
    await waitFor(async () => (await focused(app)).label === "编辑", { what: "the focus back on 编辑" });

    await focusAndPress(driver, app, "button[title='删除']");
    await waitFor(() => app.alertText().then((t) => t === "确定删除这条记录吗？此操作不可恢复。", () => false), { what: "the confirmation" });
    await app.acceptAlert();
    await waitFor(async () => (await focused(app)).testid === "entry-list", { what: "the focus on the list" });
    assert.equal((await rowTitles(app)).length, ENTRIES.length - 1);
  });

  test("a settings field emptied by Backspace takes the digits typed next in place of its fallback", async () => {
    const app = await unlockedWithEntries(driver);
    await app.click(await app.find("button[aria-label='设置']"));
    const field = await app.waitForElement("input[aria-label='剪贴板自动清除']");
    await app.execute("document.querySelector(\"input[aria-label='剪贴板自动清除']\").focus();");
    await driver.pressKeys("End");
    await driver.pressKeys("BackSpace");
    await driver.pressKeys("BackSpace");
    assert.equal(await app.property(field, "value"), "30");
    await driver.pressKeys("1");
    await driver.pressKeys("0");
    assert.equal(await app.property(field, "value"), "10");
  });

  test("a fraction typed into a settings field stays as typed and is saved rounded", async () => {
    const app = await unlockedWithEntries(driver);
    await app.click(await app.find("button[aria-label='设置']"));
    const css = "input[aria-label='密码显示时长']";
    const field = await app.waitForElement(css);
    for (const [keys, typed, saved] of [
      [["7", "period", "5"], "7.5", 8],
      [["1", "0", "period", "4"], "10.4", 10],
    ]) {
      await app.execute("const f = document.querySelector(arguments[0]); f.focus(); f.select();", css);
      for (const key of keys) await driver.pressKeys(key);
      assert.equal(await app.property(field, "value"), typed);
      await app.execute("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '保存设置').click();");
      await waitFor(async () => (await app.invoke("get_settings")).value?.password_visible_seconds === saved, {
        what: `${saved} saved for ${typed}`,
      });
      assert.equal(await app.property(field, "value"), String(saved));
    }
  });

  test("pinyin finds Chinese titles: zfb, zhi fu bao, yinhang", async () => {
    const app = await unlockedWithEntries(driver);
    for (const [typed, titles] of [
      ["zfb", ["支付宝"]],
      ["zhi fu bao", ["支付宝"]],
      ["yinhang", ["招商银行储蓄卡"]],
      ["git", ["GitHub"]],
    ]) {
      await search(app, typed);
      await waitFor(async () => JSON.stringify(await rowTitles(app)) === JSON.stringify(titles), { what: `${typed} -> ${titles}` });
    }
  });

  test("no serious or critical accessibility fault on any screen, colour contrast of the fixed tokens excepted", async () => {
    const axeSource = await readFile(AXE, "utf8");
    const app = await driver.launch();
    const check = async (screen) => {
      if (!(await app.execute("return typeof window.axe;")).startsWith("object")) await app.execute(`${axeSource}\nreturn true;`);
      const violations = await app.executeAsync(
        `const done = arguments[0];
         axe.run(document, { resultTypes: ["violations"] }).then(
           (r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 4).map((n) => n.target.join(" ")) }))),
           (e) => done([{ id: "axe failed", impact: "critical", help: String(e), nodes: [] }]));`,
      );
      const serious = violations.filter((v) => (v.impact === "serious" || v.impact === "critical") && v.id !== "color-contrast");
      assert.deepEqual(serious, [], `${screen}: ${JSON.stringify(serious, null, 1)}`);
    };

    await app.waitForElement(SETUP_FIELD);
    await check("setup");
    await app.sendKeys(await app.find(SETUP_FIELD), MASTER);
    await app.sendKeys(await app.find(CONFIRM_FIELD), MASTER.slice(0, 3)); // strength and mismatch shown
    await check("setup, filled in");
    await app.sendKeys(await app.find(CONFIRM_FIELD), MASTER.slice(3) + ENTER);
    await app.waitForElement(LOCK_BUTTON);
    for (const entry of ENTRIES) assert.equal((await app.invoke("create_entry", { entry })).ok, true);
    await app.restartedBy(async () => app.click(await app.find(LOCK_BUTTON)));
    await app.waitForElement(UNLOCK_FIELD);
    await check("unlock");
    await app.sendKeys(await app.find(UNLOCK_FIELD), "wrong" + ENTER);
    await waitFor(async () => (await app.execute("return document.body.innerText;")).includes("密码错误，请重试"), { what: "the error line" });
    await check("unlock, refused");
    await app.sendKeys(await app.waitForElement(UNLOCK_FIELD), MASTER + ENTER);
    await waitFor(async () => (await rowTitles(app)).length === ENTRIES.length, { what: "the list" });
    await check("list");
    await app.click(await app.find("[data-entry-id]"));
    await app.waitForElement("[data-testid=detail-title]");
    await check("detail");
    await app.click(await app.find("button[title='编辑']"));
    await app.waitForElement("[role=dialog]");
    await check("editor");
    await focusAndPress(driver, app, "[role=dialog] button", "取消");
    await app.click(await app.find("button[aria-label='设置']"));
    await app.waitForElement("input[aria-label='自动锁定']");
    await check("settings, general");
    await app.execute("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '关于').click();");
    await app.waitForElement("[data-tech]");
    await check("settings, about");
  });
});
