// Every lock starts the page over in a new web process: what the page keeps
// across a lock comes back after the next unlock, a page whose process dies
// leaves the vault locked on a fresh unlock screen, and a file dialog the page
// opened closes.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readdir } from "node:fs/promises";
import { tmpdir } from "node:os";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { startDriver, vaultDir, waitFor } from "./lib/app.mjs";
import {
  button, createEntry, inField, LOCK_BUTTON, reveal, search, SEARCH, selectRow, setup, SETUP_FIELD, unlock, UNLOCK_FIELD,
} from "./lib/ui.mjs";

const MASTER = "Abcdef1!";
const LOCKED = { ok: false, error: "应用已锁定", errorType: "string" };
/** The text in PRIMARY, "" when nobody holds it. */
async function primary(driver) {
  try {
    return await driver.readClipboard(undefined, "primary");
  } catch (error) {
    if (/not available/.test(String(error.stderr))) return "";
    throw error;
  }
}

// Three presses on an element through WebDriver's pointer actions: a revealed
// password is selected in part by a click or a drag, and whole by a triple click.
async function tripleClick(app, element) {
  const press = [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
  await app.cmd("POST", "/actions", {
    actions: [{
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pointerMove", origin: { "element-6066-11e4-a52e-4f735466cecf": element }, x: 0, y: 0 },
        ...press, ...press, ...press,
      ],
    }],
  });
  await app.cmd("DELETE", "/actions");
}

/** The names of the windows on the test's display. */
async function windowNames(driver) {
  const { stdout } = await promisify(execFile)("xwininfo", ["-root", "-tree"], { env: driver.env(tmpdir()), timeout: 5000 });
  return [...stdout.matchAll(/^\s*0x[0-9a-f]+ "(.*?)":/gm)].map((m) => m[1]);
}

const pressedCategory = (app) =>
  app.execute("const b = document.querySelector('[data-category][aria-pressed=true]'); return b && b.getAttribute('data-category');");

describe("every lock starts the page over", () => {
  let driver;
  before(async () => {
    driver = await startDriver();
  });
  after(async () => {
    await driver?.stop();
  });

  test("the lock button: a new page on the unlock screen; the filter, search text and settings panel come back", async () => {
    const app = await driver.launch();
    await setup(app, MASTER);
    await createEntry(app, { category: "wifi", title: "家里的 WiFi", password: "wifi-pass-1" });
    await app.click(await app.find("[data-category=wifi]"));
    await search(app, "家里");
    await app.click(await app.waitForElement("button[aria-label='设置']"));
    await app.waitForElement("input[aria-label='自动锁定']");

    const page = await app.webProcesses();
    await app.restartedBy(async () => app.click(await app.find(LOCK_BUTTON)));
    assert.ok((await app.webProcesses()).every((pid) => !page.includes(pid)), "the page runs in a new process");
    await app.waitForElement(UNLOCK_FIELD);
    assert.deepEqual(await app.invoke("get_entries"), LOCKED);

    await unlock(app, MASTER);
    await app.waitForElement("input[aria-label='自动锁定']");
    assert.equal(await pressedCategory(app), "wifi");
    await app.click(await app.find("button[aria-label='设置']"));
    const field = await app.waitForElement(SEARCH);
    assert.equal(await app.property(field, "value"), "家里");
    await waitFor(async () => (await app.execute("return document.body.innerText;")).includes("家里的 WiFi"), {
      what: "the entry in the filtered list",
    });
  });

  test("a page whose process is killed: the vault locks and a fresh unlock screen shows", async () => {
    const app = await driver.launch();
    await setup(app, MASTER);
    assert.deepEqual(await app.invoke("is_unlocked"), { ok: true, value: true });
    const [web] = await app.webProcesses();
    await app.restartedBy(async () => process.kill(web, "SIGKILL"));
    await app.waitForElement(UNLOCK_FIELD);
    assert.deepEqual(await app.invoke("get_entries"), LOCKED);
    assert.deepEqual(await app.invoke("is_unlocked"), { ok: true, value: false });
    // and the new page works
    await unlock(app, MASTER);
    assert.deepEqual(await app.invoke("get_entries"), { ok: true, value: [] });
  });

  test("wipe_all_data: a new page on the setup screen, nothing of the old view kept", async () => {
    const app = await driver.launch();
    await setup(app, MASTER);
    await app.click(await app.find("[data-category=card]"));
    assert.deepEqual(await app.invoke("wipe_all_data", {}), { ok: true, value: null });
    await app.waitForElement(SETUP_FIELD);
    await setup(app, MASTER);
    assert.equal(await pressedCategory(app), "all");
    await button(app, "新建密码");
  });

  test("a revealed password selected in the window leaves PRIMARY with the lock and with the clipboard's clearing", async () => {
    const secret = "sel-Pw-7Hq2";
    const app = await driver.launch();
    await setup(app, MASTER);
    await createEntry(app, { category: "login", title: "GitHub", password: secret });
    const selectPassword = async () => {
      await selectRow(app, "GitHub");
      await reveal(app, secret);
      // a triple click on a revealed value selects it whole (with the line end), which puts it into PRIMARY
      await tripleClick(app, await app.find("[data-field='密码'] [data-testid=field-value]"));
      await waitFor(async () => (await primary(driver)).includes(secret), { what: "the password in PRIMARY" });
    };

    await selectPassword();
    await app.restartedBy(async () => app.click(await app.find(LOCK_BUTTON)));
    assert.equal(await primary(driver), "");

    assert.deepEqual(await app.invoke("save_settings", { settings: { auto_lock_minutes: 5, clipboard_clear_seconds: 5, password_visible_seconds: 60 } }), {
      ok: true,
      value: null,
    });
    await unlock(app, MASTER);
    await selectPassword();
    await app.click(await inField(app, "密码", "复制"));
    await waitFor(async () => (await driver.readClipboard()) === secret, { what: "the password on the clipboard" });
    await tripleClick(app, await app.find("[data-field='密码'] [data-testid=field-value]"));
    await waitFor(async () => (await primary(driver)).includes(secret), { what: "the password in PRIMARY again" });
    // the page empties the clipboard after 5 s, and PRIMARY goes with it
    await waitFor(async () => (await driver.readClipboard()) === "", { what: "the clipboard emptied", timeoutMs: 15_000 });
    assert.equal(await primary(driver), "");
  });

  test("a file dialog the page opened closes with the lock, and the file it would have chosen is not written", async () => {
    const app = await driver.launch();
    await setup(app, MASTER);
    // [service, the dialog's title]
    const dialogs = [["backup_vault", "备份保险库"], ["import_file_pick", "选择要导入的文件"]];
    for (const [service, title] of dialogs) {
      await app.execute("window.__ARKVALE__.invoke(arguments[0]); return null;", service);
      await waitFor(async () => (await windowNames(driver)).includes(title), { what: `the dialog ${title}` });
      await app.invoke("lock");
      await waitFor(async () => !(await windowNames(driver)).includes(title), { what: `the dialog ${title} to close` });
      await unlock(app, MASTER);
    }
    assert.deepEqual((await readdir(vaultDir(app.dataHome))).filter((name) => !name.startsWith("passwords.db")), []);
  });
});
