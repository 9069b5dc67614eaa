// Moving passwords in and out in the real window: a browser's CSV imported
// through the settings tab 数据与安全, the file chosen in the system's own open
// dialog (typed into its location field by real X key presses), the dry run's
// preview confirmed and the entries in the list; then the master password
// changed there, the vault locked, and only the new password opening it.
//
// Screenshots go to ARKVALE_SCREENSHOTS (a folder) when it is set.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { sleep, startDriver, waitFor } from "./lib/app.mjs";
import { button, ENTER, LOCK_BUTTON, pageText, setup, SETUP_FIELD, UNLOCK_FIELD } from "./lib/ui.mjs";

const MASTER = "Abcdef1!";
const NEW_MASTER = "Newpass2?";

// A Chromium export: a quoted comma, a quoted line break and Chinese text.
const CHROME_CSV =
  "name,url,username,password,note\r\n" +
  'example.com,https://example.com/login,alice,"pa,ss",\r\n' +
  '工商银行,https://icbc.example.cn/,张三,"multi\nline",网银\r\n' +
  "mail.example.org,https://mail.example.org/,bob,mail-pw-3,\r\n";

const rowTitles = (app) =>
  app.execute(
    "return [...document.querySelectorAll('[data-entry-id]')].map((r) => r.querySelector('div + div > div').textContent).sort();",
  );

// X keysym names for the characters a test path may hold.
const KEYSYMS = { "/": "slash", "-": "minus", ".": "period" };

/** Types a path into the GTK file chooser and accepts it, as a user would. */
async function typeIntoFileChooser(driver, path) {
  assert.match(path, /^[a-z0-9/.-]+$/, "only characters typed without Shift");
  // Without a window manager the dialog gets the keyboard only once clicked:
  // the middle of the screen is its file list, over the app's window.
  const steps = [["move", 640, 450], ["down", 1], ["up", 1], ["sleep", 300]];
  // Ctrl+L: the location field, as a user would type a path.
  steps.push(["keydown", "Control_L"], ["keydown", "l"], ["keyup", "l"], ["keyup", "Control_L"], ["sleep", 300]);
  for (const ch of path) {
    const keysym = KEYSYMS[ch] ?? ch;
    steps.push(["keydown", keysym], ["keyup", keysym]);
  }
  steps.push(["sleep", 1000], ["keydown", "Return"], ["keyup", "Return"], ["sleep", 1000]);
  await driver.xinput(steps);
}

async function openDataTab(app) {
  await app.click(await app.waitForElement("[data-drag-region] button[aria-label='设置']"));
  await app.click(await button(app, "数据与安全"));
  await app.waitForElement("#change-old");
}

describe("import, and a change of master password, in the real window", () => {
  let driver;
  let fileDir;
  before(async () => {
    driver = await startDriver();
    // Typed key by key, so a short path of plain characters.
    fileDir = `/tmp/arkvale-import-${process.pid}`;
    await mkdir(fileDir, { recursive: true });
  });
  after(async () => {
    await driver?.stop();
    if (fileDir) await rm(fileDir, { recursive: true, force: true });
  });

  test("a browser CSV chosen in the open dialog is previewed, imported and listed", async () => {
    const shots = process.env.ARKVALE_SCREENSHOTS;
    if (shots) await mkdir(shots, { recursive: true });
    const file = join(fileDir, "chrome.csv");
    await writeFile(file, CHROME_CSV);

    const app = await driver.launch();
    await setup(app, MASTER);
    await openDataTab(app);

    // The page asks; the shell opens the system's dialog, where the user picks the file.
    await app.click(await button(app, "选择文件…"));
    // The dialog is a window of its own, out of WebDriver's sight: give it time to map.
    await sleep(3000);
    await typeIntoFileChooser(driver, file);

    // The dry run's preview: what would be written, nothing written yet.
    await waitFor(async () => /共 3 项，将导入 3 项/.test(await pageText(app)), { what: "the import preview" });
    assert.equal((await app.invoke("get_entries")).value.length, 0);
    if (shots) await app.screenshot(join(shots, "import-preview.png"));
    await app.click(await button(app, "确认导入"));
    await waitFor(async () => /已导入 3 项/.test(await pageText(app)), { what: "the import's result" });

    // The list shows the new entries with what the file held.
    await app.click(await app.waitForElement("[data-drag-region] button[aria-label='设置']"));
    await waitFor(async () => (await rowTitles(app)).length === 3, { what: "three rows" });
    assert.deepEqual(await rowTitles(app), ["example.com", "mail.example.org", "工商银行"].sort());
    const entries = (await app.invoke("get_entries")).value;
    const bank = entries.find((e) => e.title === "工商银行");
    assert.equal(bank.password, "multi\nline");
    assert.equal(bank.notes, "网银");
    assert.equal(entries.find((e) => e.title === "example.com").password, "pa,ss");

    // The same file again adds nothing: every item is a duplicate.
    const again = await app.invoke("import_entries", { content: CHROME_CSV, format: "auto", dry_run: true });
    assert.equal(again.ok, true);
    assert.equal(again.value.duplicates, 3);
    await app.close();
  });

  test("after a change of master password only the new one unlocks", async () => {
    const app = await driver.launch();
    await setup(app, MASTER);
    const made = await app.invoke("create_entry", { entry: { category: "login", title: "kept", username: "u", password: "kept-pw", url: "", notes: "", tags: "", favorite: false } });
    assert.equal(made.ok, true, JSON.stringify(made));
    await openDataTab(app);

    await app.sendKeys(await app.find("#change-old"), MASTER);
    await app.sendKeys(await app.find(SETUP_FIELD), NEW_MASTER);
    await app.sendKeys(await app.find("input[placeholder='再次输入新主密码']"), NEW_MASTER);
    await app.click(await button(app, "修改主密码"));
    await waitFor(async () => /主密码已修改，下次解锁请使用新密码/.test(await pageText(app)), { what: "the change's notice" });

    await app.restartedBy(async () => app.click(await app.waitForElement(LOCK_BUTTON)));
    await app.sendKeys(await app.waitForElement(UNLOCK_FIELD), MASTER + ENTER);
    await waitFor(async () => /密码错误，请重试/.test(await pageText(app)), { what: "the old password refused" });
    assert.equal((await app.invoke("is_unlocked")).value, false);

    const field = await app.find(UNLOCK_FIELD);
    await app.sendKeys(field, "\uE009a\uE009\uE017" + NEW_MASTER + ENTER);
    await app.waitForElement(LOCK_BUTTON);
    const entries = (await app.invoke("get_entries")).value;
    assert.deepEqual(entries.map((e) => [e.title, e.password]), [["kept", "kept-pw"]]);
    await app.close();
  });
});
