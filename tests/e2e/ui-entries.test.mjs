// Entries in the real window: one of each category, search, selection, reveal, copy with the
// clipboard read back and emptied again, edit, favourites, delete with its confirmation, lock and
// unlock; then the list, detail, editor and settings in the light and the dark look.
//
// Screenshots go to ARKVALE_SCREENSHOTS (a folder) when it is set.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { sleep, startDriver, waitFor } from "./lib/app.mjs";
import {
  button, byXpath, clipboardText, createEntry, detailTitle, fieldValue, inField, labelled, LOCK_BUTTON, pageText, rowTitles, search,
  SELECT_ALL_DELETE, selectRow, setup, unlock, UNLOCK_FIELD,
} from "./lib/ui.mjs";

const MASTER = "Abcdef1!";

const ENTRIES = [
  { category: "login", title: "GitHub", username: "octocat", password: "gh-pass-1", url: "github.com", tags: "work,code" },
  { category: "card", title: "工商银行储蓄卡", password: "6222020000000000", username: "张三", url: "12/28  CVV: 123" },
  { category: "wifi", title: "HomeWiFi-5G", password: "wifi-pass-2", username: "WPA3" },
  { category: "note", title: "日记", notes: "secret text only in notes\nsecond line", tags: "个人" },
  { category: "license", title: "Photoshop", password: "AAAAA-BBBBB-CCCCC", username: "me@example.com", url: "https://www.adobe.com", tags: "设计" },
];

const countLine = (app) => app.execute("return document.querySelector('[data-testid=count-line]').textContent;");

describe("entries in the real window", () => {
  let driver;
  before(async () => {
    driver = await startDriver();
  });
  after(async () => {
    await driver?.stop();
  });

  test("create, search, select, reveal, copy, edit, favourite, delete, lock and unlock", async () => {
    let app = await driver.launch();
    await setup(app, MASTER);
    assert.match(await pageText(app), /还没有密码记录/);
    assert.equal(await countLine(app), "共 0 条记录");

    for (const e of ENTRIES) await createEntry(app, e);
    await waitFor(async () => (await countLine(app)) === "共 5 条记录", { what: "five entries" });
    // (the core orders by update time in whole seconds, so entries made within one second may come in any order)
    assert.deepEqual((await rowTitles(app)).sort(), ENTRIES.map((e) => e.title).sort());
    const counts = await app.execute(
      "return Object.fromEntries([...document.querySelectorAll('[data-category]')].map((b) => [b.getAttribute('data-category'), b.lastElementChild.tagName === 'SPAN' && b.children.length === 3 ? b.lastElementChild.textContent : '']));",
    );
    assert.deepEqual(counts, { all: "5", favorites: "", login: "1", card: "1", wifi: "1", note: "1", license: "1" });
    // the editor stored the hidden fields' captions' values under the entry's own fields
    const stored = await app.invoke("get_entries");
    const card = stored.value.find((e) => e.category === "card");
    assert.deepEqual([card.username, card.password, card.url, card.tags], ["张三", "6222020000000000", "12/28  CVV: 123", ""]);

    // search: spaces filter nothing; tags and the address are searched, the notes are not
    await search(app, "   ");
    assert.equal((await rowTitles(app)).length, 5);
    await search(app, "code");
    assert.deepEqual(await rowTitles(app), ["GitHub"]);
    await search(app, "ADOBE");
    assert.deepEqual(await rowTitles(app), ["Photoshop"]);
    await search(app, "secret text");
    assert.match(await pageText(app), /未找到匹配的密码/);
    assert.equal(await countLine(app), "共 0 条记录");
    await search(app, "");
    await waitFor(async () => (await rowTitles(app)).length === 5, { what: "the whole list again" });

    // select and reveal
    await selectRow(app, "GitHub");
    assert.equal(await fieldValue(app, "密码"), "•".repeat("gh-pass-1".length));
    await app.click(await inField(app, "密码", "显示"));
    await waitFor(async () => (await fieldValue(app, "密码")) === "gh-pass-1", { what: "the revealed password" });
    await app.click(await inField(app, "密码", "隐藏"));
    await waitFor(async () => (await fieldValue(app, "密码")) === "•".repeat(9), { what: "the masked password" });
    const link = await app.execute(
      "const a = document.querySelector(\"[data-field='网址'] a\"); return [a.getAttribute('href'), a.target, a.rel];",
    );
    assert.deepEqual(link, ["https://github.com", "_blank", "noreferrer noopener"]);

    // a copy still waiting for its clearing is emptied at once by a lock (clearing time 30 s)
    await app.click(await inField(app, "用户名", "复制"));
    await waitFor(async () => (await clipboardText(driver)) === "octocat", { what: "the user name on the clipboard" });
    const locked = Date.now();
    await app.restartedBy(async () => app.click(await app.find(LOCK_BUTTON)));
    await app.waitForElement(UNLOCK_FIELD);
    await waitFor(async () => (await clipboardText(driver)) === "", { what: "the clipboard emptied by the lock", timeoutMs: 5000 });
    assert.ok(Date.now() - locked < 10_000);
    await unlock(app, MASTER);

    // a short clearing time saved in the settings
    await app.click(await labelled(app, "设置"));
    const clearField = await app.waitForElement("input[aria-label='剪贴板自动清除']");
    // emptying shows the fallback 30 at once; the 5 then replaces it
    await app.sendKeys(clearField, SELECT_ALL_DELETE);
    await waitFor(async () => (await app.property(clearField, "value")) === "30", { what: "the fallback in the emptied field" });
    await app.sendKeys(clearField, "\uE009a\uE009" + "5");
    await waitFor(async () => (await app.property(clearField, "value")) === "5", { what: "5 in the field" });
    await app.click(await button(app, "保存设置"));
    await waitFor(async () => (await app.invoke("get_settings")).value?.clipboard_clear_seconds === 5, { what: "the saved setting" });
    await app.click(await app.find("[data-category=all]"));

    // copy: the real password goes to the clipboard and is gone after 5 s
    await selectRow(app, "GitHub");
    await app.click(await inField(app, "密码", "复制"));
    const copiedAt = Date.now();
    await waitFor(async () => (await clipboardText(driver)) === "gh-pass-1", { what: "the password on the clipboard" });
    assert.ok(await app.find("[data-field='密码'] [title='复制'] svg[style*='success']"), "the tick");
    await waitFor(async () => (await clipboardText(driver)) === "", { what: "the clipboard emptied", timeoutMs: 15_000 });
    const emptiedAfter = Date.now() - copiedAt;
    assert.ok(emptiedAfter >= 4500 && emptiedAfter < 12_000, `emptied after ${emptiedAfter} ms`);

    // edit: the change is saved and the entry moves to the top
    await selectRow(app, "HomeWiFi-5G");
    await app.click(await labelled(app, "编辑"));
    await app.waitForElement("#editor-title");
    assert.equal(await app.property(await app.find("#editor-username"), "value"), "WPA3");
    await app.sendKeys(await app.find("#editor-title"), " Guest");
    await app.click(await button(app, "保存修改"));
    await waitFor(async () => (await detailTitle(app)) === "HomeWiFi-5G Guest", { what: "the edited title" });
    assert.equal((await rowTitles(app))[0], "HomeWiFi-5G Guest");

    // favourite, and the favourites filter
    await app.click(await labelled(app, "收藏"));
    await labelled(app, "取消收藏");
    await app.click(await app.find("[data-category=favorites]"));
    await waitFor(async () => (await countLine(app)) === "共 1 条记录", { what: "one favourite" });
    assert.deepEqual(await rowTitles(app), ["HomeWiFi-5G Guest"]);
    assert.equal(await detailTitle(app), null, "choosing a category clears the selection");

    // delete: declined, then accepted
    await app.click(await app.find("[data-category=all]"));
    await selectRow(app, "日记");
    assert.equal(await fieldValue(app, "密码"), "");
    await app.click(await labelled(app, "删除"));
    await waitFor(async () => (await app.alertText()) === "确定删除这条记录吗？此操作不可恢复。", { what: "the confirmation" });
    await app.dismissAlert();
    await sleep(300);
    assert.equal(await detailTitle(app), "日记");
    assert.equal(await countLine(app), "共 5 条记录");
    await app.click(await labelled(app, "删除"));
    await waitFor(async () => (await app.alertText()) === "确定删除这条记录吗？此操作不可恢复。", { what: "the confirmation" });
    await app.acceptAlert();
    await waitFor(async () => (await countLine(app)) === "共 4 条记录", { what: "four entries" });
    assert.match(await pageText(app), /选择一条记录查看详情/);
    assert.ok(!(await rowTitles(app)).includes("日记"));

    // lock and unlock: the filter survives, the entries come back
    await app.click(await app.find("[data-category=favorites]"));
    await app.restartedBy(async () => app.click(await app.find(LOCK_BUTTON)));
    await unlock(app, MASTER);
    await waitFor(async () => (await countLine(app)) === "共 1 条记录", { what: "the favourites after unlock" });
    await app.click(await app.find("[data-category=all]"));
    await waitFor(async () => (await countLine(app)) === "共 4 条记录", { what: "every entry after unlock" });
  });
});

describe("inactivity lock in the real window", () => {
  let driver;
  before(async () => {
    driver = await startDriver();
  });
  after(async () => {
    await driver?.stop();
  });

  test("after the saved minutes without input the unlock screen shows", async () => {
    const app = await driver.launch();
    await setup(app, MASTER);
    await app.click(await labelled(app, "设置"));
    const minutes = await app.waitForElement("input[aria-label='自动锁定']");
    await app.sendKeys(minutes, "\uE009a\uE009" + "1");
    await waitFor(async () => (await app.property(minutes, "value")) === "1", { what: "1 in the field" });
    await app.click(await button(app, "保存设置"));
    await waitFor(async () => (await app.invoke("get_settings")).value?.auto_lock_minutes === 1, { what: "the saved setting" });
    const idleFrom = Date.now();
    const page = await app.webProcesses();
    await sleep(50_000);
    assert.ok(await app.find(LOCK_BUTTON), "still open before the minute is up");
    await app.waitForNewPage(page, { timeoutMs: 20_000 });
    await app.waitForElement(UNLOCK_FIELD, { timeoutMs: 20_000 });
    const idle = Date.now() - idleFrom;
    assert.ok(idle >= 59_000 && idle < 70_000, `locked after ${idle} ms`);
    assert.deepEqual(await app.invoke("get_entries"), { ok: false, error: "应用已锁定", errorType: "string" });
  });
});

for (const theme of ["light", "dark"]) {
  describe(`${theme} look of the list, detail, editor and settings`, () => {
    const env = theme === "dark" ? { GTK_THEME: "Adwaita:dark" } : {};
    let driver;
    before(async () => {
      driver = await startDriver({ env });
    });
    after(async () => {
      await driver?.stop();
    });

    test("every view draws in the window", async () => {
      const dir = process.env.ARKVALE_SCREENSHOTS;
      if (dir) await mkdir(dir, { recursive: true });
      const shot = async (app, name) => {
        // let the last change reach the screen first
        await app.executeAsync("requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(arguments[0], 50)));");
        return app.screenshot(dir ? join(dir, `entries-${name}-${theme}.png`) : undefined);
      };
      const app = await driver.launch();
      await setup(app, MASTER);
      for (const e of ENTRIES) await createEntry(app, e);
      await waitFor(async () => (await countLine(app)) === "共 5 条记录", { what: "five entries" });
      const scheme = await app.execute("return matchMedia('(prefers-color-scheme: dark)').matches;");
      assert.equal(scheme, theme === "dark");
      await shot(app, "list");

      await selectRow(app, "Photoshop");
      await app.click(await labelled(app, "收藏"));
      await labelled(app, "取消收藏");
      await shot(app, "detail");

      await app.click(await labelled(app, "编辑"));
      await app.waitForElement("#editor-title");
      await shot(app, "editor");
      await app.click(await button(app, "取消"));

      await app.click(await labelled(app, "设置"));
      await app.waitForElement("input[aria-label='自动锁定']");
      await shot(app, "settings");
      await app.click(await button(app, "关于"));
      await byXpath(app, "//*[normalize-space()='版本 1.0.0']", "the about tab");
      await shot(app, "about");
    });
  });
}
