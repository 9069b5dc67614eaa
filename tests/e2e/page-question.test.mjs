// A question of the page (the delete's confirm()) stops the page's script until it is answered,
// and with it every timer of the page: the clipboard's clearing, the shown password's hiding, the
// inactivity lock. The shell's own dialog, the one a user sees, declines the question once it has
// waited as long as the shortest of them. A view under automation keeps WebKit's own dialogs, so
// the window here runs without WebDriver, driven by real X input at the places a WebDriver run of
// the same window found.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { tmpdir } from "node:os";
import { promisify } from "node:util";
import { binaryPath, makeDataHome, sleep, startDriver, waitFor } from "./lib/app.mjs";
import { clipboardText, inField, selectRow, setup, unlock } from "./lib/ui.mjs";

const MASTER = "question1"; // typed as X keys: letters and digits only
const PASSWORD = "q-pass-1";
const CLEAR_SECONDS = 5;

/** The app's visible windows on the display, tooltips left out: [{ x, y, width, height }]. */
async function appWindows(driver) {
  const { stdout } = await promisify(execFile)("xwininfo", ["-root", "-children"], { env: driver.env(tmpdir()), timeout: 5000 });
  const windows = [];
  for (const [, id] of stdout.matchAll(/^\s*(0x[0-9a-f]+) "Arkvale":/gm)) {
    const info = await promisify(execFile)("xwininfo", ["-id", id], { env: driver.env(tmpdir()), timeout: 5000 }).catch(() => null);
    if (!info || !/Map State: IsViewable/.test(info.stdout)) continue;
    const field = (name) => Number(info.stdout.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
    const window = { x: field("Absolute upper-left X"), y: field("Absolute upper-left Y"), width: field("Width"), height: field("Height") };
    if (window.width >= 150 && window.height >= 60) windows.push(window); // a tooltip is a word in a box
  }
  return windows;
}

describe("a question of the page", () => {
  let driver;
  let dataHome;
  before(async () => {
    driver = await startDriver();
    dataHome = await makeDataHome();
  });
  after(async () => {
    await driver?.stop();
  });

  test("is declined once it has waited as long as the page's shortest timer, which then runs", async () => {
    // A vault with one entry and a short clearing time; where its rows and buttons are.
    let app = await driver.launch({ dataHome });
    const places = await (async () => {
      await setup(app, MASTER);
      const created = await app.invoke("create_entry", {
        entry: { category: "login", title: "Question", username: "q", password: PASSWORD, url: "", notes: "", tags: "", favorite: false },
      });
      assert.equal(created.ok, true, JSON.stringify(created));
      const settings = { auto_lock_minutes: 5, clipboard_clear_seconds: CLEAR_SECONDS, password_visible_seconds: 30 };
      assert.equal((await app.invoke("save_settings", { settings })).ok, true);
      await app.invoke("lock");
      await unlock(app, MASTER);
      await selectRow(app, "Question");
      const centre = (css) =>
        app.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];", css);
      await inField(app, "密码", "复制");
      return { row: await centre("[data-entry-id]"), copy: await centre("[data-field='密码'] [title='复制']"), remove: await centre("[aria-label='删除']") };
    })();
    await app.close();

    const child = spawn(binaryPath(), [], { env: driver.env(dataHome), stdio: "ignore", detached: true });
    try {
      const [window] = await waitFor(async () => {
        const shown = await appWindows(driver);
        return shown.length === 1 ? shown : null;
      }, { what: "the window" });
      const at = ([x, y]) => [window.x + x, window.y + y];
      const click = (place) => driver.xinput([["move", ...at(place)], ["down", 1], ["up", 1], ["sleep", 300]]);
      // Without a window manager the keyboard follows the pointer; the unlock field has the focus.
      await sleep(1500);
      await driver.xinput([["move", window.x + window.width / 2, window.y + 40]]);
      await driver.xinput([...MASTER].flatMap((key) => [["keydown", key], ["keyup", key]]));
      await driver.pressKeys("Return");
      await sleep(2500);
      await click(places.row);
      await waitFor(async () => {
        await click(places.copy);
        return (await clipboardText(driver)) === PASSWORD;
      }, { what: "the password copied", timeoutMs: 10_000 });
      await click(places.remove);
      await waitFor(async () => (await appWindows(driver)).length === 2, { what: "the question's dialog" });
      const askedAt = Date.now();

      await waitFor(async () => (await appWindows(driver)).length === 1, { what: "the question declined", timeoutMs: 20_000 });
      const declinedAfter = Date.now() - askedAt;
      assert.ok(declinedAfter >= (CLEAR_SECONDS - 1) * 1000, `declined after ${declinedAfter} ms`);
      await waitFor(async () => (await clipboardText(driver)) === "", { what: "the clipboard emptied", timeoutMs: 5000 });
    } finally {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // already gone
      }
    }

    // Declined: the entry is still there.
    app = await driver.launch({ dataHome });
    await unlock(app, MASTER);
    const listed = await app.invoke("get_entries");
    assert.deepEqual(listed.value.map((e) => e.title), ["Question"]);
    await app.close();
  });
});
