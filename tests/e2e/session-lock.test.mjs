// The locks the desktop asks for on D-Bus, on private buses with a fake login
// manager and screen savers: the session's Lock, PrepareForSleep(true) and the
// screen savers' ActiveChanged(true) each lock like the lock button; other
// signals do nothing; without any bus the app starts and works.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { mkdir, mkdtemp, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { sleep, startDriver, waitFor } from "./lib/app.mjs";
import { startBus, startFakeDesktop } from "./lib/dbus.mjs";
import { LOCK_BUTTON, setup, unlock, UNLOCK_FIELD } from "./lib/ui.mjs";

const MASTER = "Abcdef1!";
const LOCKED = { ok: false, error: "应用已锁定", errorType: "string" };
const OWN_SESSION = "/org/freedesktop/login1/session/c7";
const OTHER_SESSION = "/org/freedesktop/login1/session/c8";

const pressedCategory = (app) =>
  app.execute("const b = document.querySelector('[data-category][aria-pressed=true]'); return b && b.getAttribute('data-category');");

/** Sends `command` until the page starts over: the app subscribes after it starts, so a first signal may come too early. */
async function lockBy(app, desktop, command) {
  await app.restartedBy(async () => {
    const page = await app.webProcesses();
    for (let tries = 0; tries < 5; tries++) {
      await desktop.send(command);
      const restarted = await waitFor(async () => (await app.webProcesses()).every((pid) => !page.includes(pid)), {
        timeoutMs: 3000,
        what: "a restart",
      }).catch(() => false);
      if (restarted) return;
    }
  });
  await app.waitForElement(UNLOCK_FIELD);
  assert.deepEqual(await app.invoke("get_entries"), LOCKED, command);
}

/** Sends signals that must not lock, and checks that the page and the vault stay as they were. */
async function noLockBy(app, desktop, commands) {
  const page = await app.webProcesses();
  for (const command of commands) await desktop.send(command);
  await sleep(1500);
  assert.deepEqual(await app.webProcesses(), page, commands.join(", "));
  assert.deepEqual(await app.invoke("is_unlocked"), { ok: true, value: true }, commands.join(", "));
}

describe("locks the desktop asks for on D-Bus", () => {
  let driver;
  let system;
  let session;
  before(async () => {
    driver = await startDriver();
    system = await startBus();
    session = await startBus();
  });
  after(async () => {
    await driver?.stop();
    await session?.stop();
    await system?.stop();
  });

  test("the session's Lock, PrepareForSleep(true) and each screen saver's ActiveChanged(true) lock like the lock button", async () => {
    const desktop = await startFakeDesktop({ system: system.address, session: session.address, sessionPath: OWN_SESSION });
    try {
      const app = await driver.launch({ env: { DBUS_SYSTEM_BUS_ADDRESS: system.address, DBUS_SESSION_BUS_ADDRESS: session.address } });
      await setup(app, MASTER);
      await app.click(await app.find("[data-category=wifi]"));

      await lockBy(app, desktop, `lock ${OWN_SESSION}`);
      await desktop.waitFor(/^looked-up GetSessionByPID$/);
      await unlock(app, MASTER);
      assert.equal(await pressedCategory(app), "wifi", "the view is kept as by the lock button");
      await noLockBy(app, desktop, [`lock ${OTHER_SESSION}`, "sleep false"]);

      await lockBy(app, desktop, "sleep true");
      await unlock(app, MASTER);

      await lockBy(app, desktop, "saver org.freedesktop.ScreenSaver true");
      await unlock(app, MASTER);
      await noLockBy(app, desktop, ["saver org.freedesktop.ScreenSaver false", "saver org.gnome.ScreenSaver false"]);

      await lockBy(app, desktop, "saver org.gnome.ScreenSaver true");
      await unlock(app, MASTER);
      assert.equal(await pressedCategory(app), "wifi");
      await app.close();
    } finally {
      await desktop.stop();
    }
  });

  test("a process outside any login session finds its session through XDG_SESSION_ID", async () => {
    const desktop = await startFakeDesktop({ system: system.address, session: session.address, sessionPath: OWN_SESSION, pidSession: false });
    try {
      const app = await driver.launch({
        env: { DBUS_SYSTEM_BUS_ADDRESS: system.address, DBUS_SESSION_BUS_ADDRESS: session.address, XDG_SESSION_ID: "c7" },
      });
      await setup(app, MASTER);
      await lockBy(app, desktop, `lock ${OWN_SESSION}`);
      assert.ok(desktop.lines.includes("looked-up GetSession"));
      await app.close();
    } finally {
      await desktop.stop();
    }
  });

  test("with no bus at all the app starts, works, starts no bus and says nothing about it", async () => {
    const empty = await mkdtemp(join(tmpdir(), "arkvale-no-bus-"));
    // a dbus-launch that only records that someone asked it to start a bus
    const bin = join(empty, "bin");
    await mkdir(bin);
    await writeFile(join(bin, "dbus-launch"), `#!/bin/sh\necho "$PPID $(cat /proc/$PPID/comm) $@" >> '${join(empty, "autolaunched")}'\nexit 1\n`, { mode: 0o755 });
    const app = await driver.launch({
      env: {
        DBUS_SESSION_BUS_ADDRESS: undefined,
        DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(empty, "no-such-socket")}`,
        XDG_RUNTIME_DIR: empty,
        PATH: `${bin}:${process.env.PATH}`,
      },
    });
    await setup(app, MASTER);
    await app.restartedBy(async () => app.click(await app.find(LOCK_BUTTON)));
    await unlock(app, MASTER);
    assert.doesNotMatch(app.log.text, /d-?bus/i);
    assert.equal(existsSync(join(empty, "autolaunched")), false, existsSync(join(empty, "autolaunched")) && readFileSync(join(empty, "autolaunched"), "utf8"));
    await app.close();
  });
});
