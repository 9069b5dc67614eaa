// How the bridge carries a request's arguments: as numbers, six bytes of their
// UTF-8 text each after the byte count, which the shell clears once read. Text
// of every length and script arrives whole; any other shape is refused.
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

  test("a message of any other shape is refused", async () => {
    const post = (args) =>
      app.executeAsync(
        `const [args, done] = arguments;
         window.webkit.messageHandlers.arkvale.postMessage({ command: "check_has_master_password", args })
           .then((v) => done({ ok: true, value: String(v) }), (e) => done({ ok: false, error: String(e && e.message) }));`,
        args,
      );
    const refused = { ok: false, error: "无效的请求" };
    // [what, args]
    const cases = [
      ["the text itself", "{}"],
      ["an empty array", []],
      ["a count that does not match", [2, 0x7d7b, 1]],
      ["too few numbers", [7, 0x7d7b]],
      ["a number of more than six bytes", [2, 2 ** 48]],
      ["a negative number", [2, -1]],
      ["a fraction", [2, 0.5]],
      ["a string among the numbers", [2, "{}"]],
      ["an object", { 0: 2, 1: 0x7d7b, length: 2 }],
    ];
    for (const [what, args] of cases) assert.deepEqual(await post(args), refused, what);
    // "{}" (0x7b, 0x7d) in one number
    assert.equal((await post([2, 0x7d7b])).ok, true);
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
