// How the bridge carries a request's arguments: as numbers, six bytes of their
// UTF-8 text each after the byte count, made in the shell's own script world and
// cleared by the shell once read. Text of every length and script arrives whole.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startDriver } from "./lib/app.mjs";

describe("the bridge's arguments", () => {
  let driver;
  let app;
  before(async () => {
    driver = await startDriver();
    app = await driver.launch();
  });
  after(async () => {
    await driver?.stop();
  });

  test("the page's own world has no way to the handler but the bridge", async () => {
    // The numbers are made in the shell's own script world; what else could reach
    // the handler is refused by the shell (tests/shell/page_args_test.cpp).
    assert.deepEqual(
      await app.execute("return [typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.arkvale), typeof window.__ARKVALE__.invoke];"),
      ["undefined", "function"],
    );
  });

  test("text of every length and script arrives whole", async () => {
    const password = "主密码 🔑 pass";
    assert.deepEqual(await app.invoke("setup_master_password", { password }), { ok: true, value: null });
    // lengths around the six-byte steps, in one-, two-, three- and four-byte characters
    const notes = [];
    for (const unit of ["a", "é", "中", "🔑"]) for (let n = 0; n <= 13; n++) notes.push(unit.repeat(n));
    notes.push("长".repeat(40_000) + "\n\"\\\u0000end");
    for (const [i, text] of notes.entries()) {
      const entry = { category: "note", title: `n${i}`, username: "", password: "", url: "", notes: text, tags: "", favorite: false };
      assert.equal((await app.invoke("create_entry", { entry })).ok, true, `note ${i}`);
    }
    const stored = (await app.invoke("get_entries")).value;
    for (const [i, text] of notes.entries()) assert.equal(stored.find((e) => e.title === `n${i}`)?.notes, text, `note ${i}`);
    assert.deepEqual(await app.invoke("lock"), { ok: true, value: null });
    assert.deepEqual(await app.invoke("unlock", { password }), { ok: true, value: null });
  });
});
