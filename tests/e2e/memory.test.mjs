// What a lock leaves behind in memory. The vault's entries are shown, revealed,
// edited, copied and searched in the real window; after the lock button, and
// again after the inactivity lock, the memory of the app and of every process it
// started is read (/proc/PID/mem) and searched for each test string in UTF-8,
// Latin-1 and UTF-16LE. Nothing may be found within 2 s after the unlock screen
// shows. The copies each process held just before the lock are printed.
//
// Once setup_master_password, unlock and change_master_password have answered,
// the app's own process holds no copy of the master password (old or new), nor,
// once import_entries has answered, of an imported password.
//
// Reading another process's memory needs root: the app makes itself non-dumpable.
// A process that cannot be read fails the test.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { sleep, startDriver, waitFor } from "./lib/app.mjs";
import { describeReports, describeWhere, needlesFor, scanTree } from "./lib/memscan.mjs";
import {
  button, createEntry, inField, labelled, LOCK_BUTTON, reveal, search, selectRow, setup, typeInto, unlock, UNLOCK_FIELD,
} from "./lib/ui.mjs";

const MASTER = "Mstr-钥匙-7Xc1q";
const LATIN = {
  category: "login",
  title: "Rook-Title-8KwZ",
  username: "rook.ÜsÉr.5Jq2", // Latin-1 letters: an 8-bit JavaScript string holds them as Latin-1
  password: "Rook-Pw-3vX9m",
  url: "rook-site-4Hd.example.org",
  notes: "Rook-Note-7Yb2",
};
const CHINESE = {
  category: "login",
  title: "青鸾-标题-2Fk",
  username: "用户-玄武-6Tn",
  password: "密码-朱雀-9Lp",
  notes: "备注-白虎-4Qz",
};
const EDITED_NOTE = "Rook-Edit-5Gh8";
const NEW_MASTER = "Nw-主钥-4Rz8p";
// brought in by import_entries, as a browser's password file
const IMPORTED = { title: "Imp-Title-3Wq", url: "imp-site-2Lm.example.net", username: "imp.user.8Kd", password: "Imp-Pw-6Tz4", notes: "Imp-Note-9Vc" };
const SECRETS = [
  MASTER, ...Object.values(LATIN).slice(1), ...Object.values(CHINESE).slice(1), EDITED_NOTE, NEW_MASTER, ...Object.values(IMPORTED),
];
const SETTLE_MS = 2000;

/**
 * The copies left after a lock: a scan at once, and when it finds any, another
 * one SETTLE_MS after the unlock screen showed, which must find none. Each scan
 * sees one moment: the processes are stopped while it reads.
 */
async function scanAfterLock(pid, needles, shownAt) {
  let reports = await scanTree(pid, needles);
  let after = 0;
  const found = (r) => r.some((p) => p.counts.some((c) => c > 0));
  if (found(reports)) {
    await sleep(Math.max(0, shownAt + SETTLE_MS - Date.now()));
    after = Date.now() - shownAt;
    reports = await scanTree(pid, needles);
  }
  return { reports, found: found(reports), after };
}

function total(reports) {
  return reports.reduce((sum, r) => sum + r.counts.reduce((a, b) => a + b, 0), 0);
}

describe("what a lock leaves in memory", () => {
  let driver;
  before(async () => {
    driver = await startDriver();
  });
  after(async () => {
    await driver?.stop();
  });

  test("no test string in any process of the app after the lock button and after the inactivity lock", { timeout: 600_000 }, async (t) => {
    assert.equal(process.getuid(), 0, "reading the app's memory needs root");
    const needles = needlesFor(SECRETS);
    const app = await driver.launch();
    // once setup_master_password (and later unlock, change_master_password, import_entries) has answered, the
    // app's own process holds no copy of the passwords it was given
    const leftInApp = async (after, what, strings) => {
      const [own] = (await scanTree(app.pid, needlesFor(strings))).filter((r) => r.pid === app.pid);
      const copies = own.counts.reduce((a, b) => a + b, 0);
      t.diagnostic(`${what} in the app's process after ${after}: ${copies}`);
      assert.equal(copies, 0, `${what} after ${after}: ${own.where.join("; ")}`);
    };
    const masterLeft = (after) => leftInApp(after, "master password", [MASTER]);
    await setup(app, MASTER);
    await masterLeft("setup");
    await createEntry(app, LATIN);
    await createEntry(app, CHINESE);

    // search, show, reveal, copy, edit
    await search(app, "ook-Tit");
    await selectRow(app, LATIN.title);
    await reveal(app, LATIN.password);
    await app.click(await inField(app, "密码", "复制"));
    await waitFor(async () => (await driver.readClipboard().catch(() => "")) === LATIN.password, { what: "the password copied" });
    await search(app, "");
    await selectRow(app, CHINESE.title);
    await reveal(app, CHINESE.password);
    await app.click(await labelled(app, "编辑"));
    await typeInto(app, "#editor-notes", EDITED_NOTE);
    await app.click(await button(app, "保存修改"));
    await waitFor(async () => (await app.findAll("#editor-notes")).length === 0, { what: "the editor to close" });
    await search(app, "青鸾");

    // lock() returns once the page has started over
    const lockAndScan = async (label, lock) => {
      const before = await scanTree(app.pid, needles);
      t.diagnostic(`copies before the ${label} (${total(before)} in all):`);
      for (const line of describeReports(before, needles)) t.diagnostic(`  ${line}`);
      await lock();
      await app.waitForElement(UNLOCK_FIELD, { intervalMs: 10 });
      const shownAt = Date.now();
      const { reports, found, after } = await scanAfterLock(app.pid, needles, shownAt);
      t.diagnostic(`copies ${after ? `${after} ms after` : "when"} the unlock screen showed (${total(reports)} in all):`);
      for (const line of describeReports(reports, needles)) t.diagnostic(`  ${line}`);
      for (const r of reports) assert.deepEqual(r.unreadable, [], `unreadable memory in ${r.name} ${r.pid}`);
      assert.ok(!found, `copies left after the ${label}:\n${[...describeReports(reports, needles), ...describeWhere(reports)].join("\n")}`);
    };

    await lockAndScan("lock button", async () => {
      const clickedAt = Date.now();
      await app.restartedBy(async () => app.click(await app.find(LOCK_BUTTON)));
      await app.waitForElement(UNLOCK_FIELD, { intervalMs: 10 });
      const seen = Date.now() - clickedAt;
      const paint = await app.execute("const p = performance.getEntriesByType('paint')[0]; return p ? performance.timeOrigin + p.startTime : null;");
      const painted = paint === null ? "" : `the new page's first paint ${Math.round(paint - clickedAt)} ms after the click; `;
      t.diagnostic(`lock button: ${painted}its unlock screen seen by the test ${seen} ms after the click`);
    });

    // the second round ends with the inactivity lock
    await unlock(app, MASTER);
    await masterLeft("unlock");
    await app.click(await labelled(app, "设置"));
    const minutes = await app.waitForElement("input[aria-label='自动锁定']");
    await app.sendKeys(minutes, "\uE009a\uE009" + "1");
    await waitFor(async () => (await app.property(minutes, "value")) === "1", { what: "1 in the field" });
    await app.click(await button(app, "保存设置"));
    await waitFor(async () => (await app.invoke("get_settings")).value?.auto_lock_minutes === 1, { what: "the saved setting" });
    // the change of master password, in the settings' 数据与安全
    await app.click(await button(app, "数据与安全"));
    await typeInto(app, "#change-old", MASTER);
    await typeInto(app, "#change-new", NEW_MASTER);
    await typeInto(app, "#change-confirm", NEW_MASTER);
    await app.click(await button(app, "修改主密码"));
    await waitFor(() => app.execute("return document.body.textContent.includes('主密码已修改');"), { what: "the new master password" });
    await leftInApp("change_master_password", "old and new master password", [MASTER, NEW_MASTER]);
    await app.click(await labelled(app, "设置"));
    // The file's text is put together in the page: WebDriver's own messages, which pass through the app's
    // process, carry only halves of each string.
    const halves = [IMPORTED.title, `https://${IMPORTED.url}/`, IMPORTED.username, IMPORTED.password, IMPORTED.notes].map((f) => [
      f.slice(0, 4), f.slice(4),
    ]);
    const imported = await app.executeAsync(
      `const [halves, done] = arguments;
       const content = "name,url,username,password,note\\n" + halves.map(([a, b]) => a + b).join(",") + "\\n";
       window.__ARKVALE__.invoke("import_entries", { content, format: "chrome_csv", dry_run: false }).then((r) => done(r.imported), (e) => done(String(e)));`,
      halves,
    );
    assert.equal(imported, 1);
    await leftInApp("import_entries", "the imported password", [IMPORTED.password]);
    await search(app, "");
    await selectRow(app, LATIN.title);
    await reveal(app, LATIN.password);
    await app.click(await inField(app, "用户名", "复制"));
    await selectRow(app, CHINESE.title);
    await reveal(app, CHINESE.password);
    await lockAndScan("inactivity lock", async () => {
      const page = await app.webProcesses();
      await sleep(55_000);
      await app.waitForNewPage(page, { timeoutMs: 30_000 });
    });
  });
});
