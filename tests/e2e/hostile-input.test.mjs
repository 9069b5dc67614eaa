// The bridge under a hostile page: every command with arguments of the wrong
// types, huge texts, deep nesting, invalid UTF-16 and many overlapping calls,
// all through window.__ARKVALE__.invoke, the page's one way to the bridge.
// Every call must get an answer (a result, or an error text), the app must
// keep running, and the vault must still work afterwards.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { binaryPath, pidsOf, startDriver } from "./lib/app.mjs";

const PASSWORD = "hostile input 测试 password";

const CORE_COMMANDS = [
  "check_has_master_password", "setup_master_password", "unlock", "is_unlocked", "create_entry",
  "get_entries", "update_entry", "delete_entry", "toggle_favorite", "touch_entry", "get_entry_count",
  "generate_password", "get_settings", "save_settings", "export_data",
  // lock and wipe_all_data take no argument, so no argument is wrong for them: wipe_all_data would only
  // wipe the vault, and every lock starts the page over, which ends the script that made these calls.
];
// window_start_dragging is left out: it takes no argument and would start a real drag.
const SERVICES = ["clipboard_write_text", "open_url", "window_toggle_maximize"];

// Page-side helpers, put before each script: call(command, args) invokes and
// resolves with a summary of the answer ({ settled: false } when none came
// within the limit; a throw is an answer too).
const PRELUDE = `
  const summary = (ok, value) => ({
    settled: true, ok, type: typeof value,
    length: typeof value === "string" ? value.length : JSON.stringify(value ?? null).length,
    head: (typeof value === "string" ? value : JSON.stringify(value ?? null)).slice(0, 160),
  });
  const settle = (promise, ms) => new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ settled: false }), ms);
    promise.then((v) => { clearTimeout(timer); resolve(summary(true, v)); },
                 (e) => { clearTimeout(timer); resolve(summary(false, e)); });
  });
  const call = (command, args, ms = 45000) => {
    try { return settle(window.__ARKVALE__.invoke(command, args), ms); }
    catch (e) { return Promise.resolve({ settled: true, ok: false, thrown: true, type: typeof e, length: 1, head: String(e).slice(0, 160) }); }
  };
`;

let driver;
let app;
before(async () => {
  driver = await startDriver();
  app = await driver.launch();
  // Long page scripts (huge texts) need more than the default script timeout.
  await app.cmd("POST", "/timeouts", { script: 55000 });
  assert.deepEqual(await app.invoke("setup_master_password", { password: PASSWORD }), { ok: true, value: null });
});
after(async () => {
  await driver?.stop();
});

/** Runs `body` (which ends by calling done(result)) in the page with the helpers. */
function page(body, ...args) {
  return app.executeAsync(`const done = arguments[arguments.length - 1];\n${PRELUDE}\n${body}`, ...args);
}

/** The app still runs and answers; the vault is unlocked again for the next case. */
async function assertAlive(what) {
  assert.ok((await pidsOf(binaryPath())).includes(app.pid), `the app process ended after ${what}`);
  const unlocked = await app.invoke("is_unlocked");
  assert.equal(unlocked.ok, true, `no answer to is_unlocked after ${what}: ${JSON.stringify(unlocked)}`);
  if (!unlocked.value) assert.deepEqual(await app.invoke("unlock", { password: PASSWORD }), { ok: true, value: null });
  const listed = await app.invoke("get_entries");
  assert.equal(listed.ok, true, `get_entries failed after ${what}: ${JSON.stringify(listed).slice(0, 300)}`);
  return listed.value;
}

/** Every call settled: with a result, or with an error text that says something. */
function assertAnswered(results, what) {
  const unanswered = results.filter((r) => !r.settled);
  assert.equal(unanswered.length, 0, `${what}: ${unanswered.length} calls got no answer: ${JSON.stringify(unanswered[0])}`);
  const mute = results.filter((r) => !r.ok && (r.type !== "string" || r.length === 0));
  assert.equal(mute.length, 0, `${what}: errors that are not texts: ${JSON.stringify(mute.slice(0, 3))}`);
}

describe("hostile page input", () => {
  it("answers every command and service called with arguments of the wrong types", async () => {
    const results = await page(
      `const [names] = arguments;
       const config = { length: 16, uppercase: true, lowercase: true, numbers: true, symbols: true };
       const wrong = [
         5, "text", [1, 2], null, true, 1.5, -0, () => 1, Symbol.iterator, { toJSON: () => 7 }, { a: 1n === 1n },
         { password: 1 }, { password: {} }, { password: null }, { password: ["a"] },
         { entry: "x" }, { entry: [] }, { entry: { title: 5 } }, { entry: { id: 1, title: "t" } },
         { id: [] }, { id: 5 }, { id: { id: "x" } }, { id: -0.0 },
         { config: { ...config, length: -1 } }, { config: { ...config, length: 1e300 } },
         { config: { ...config, length: Number.MAX_SAFE_INTEGER * 4096 } }, { config: { ...config, uppercase: 1 } },
         { config: { ...config, length: NaN } }, { config: { ...config, length: Infinity } },
         { settings: { auto_lock_minutes: "5", clipboard_clear_seconds: 1, password_visible_seconds: 1 } },
         { settings: { auto_lock_minutes: 4294967296, clipboard_clear_seconds: 1, password_visible_seconds: 1 } },
         { text: 5 }, { text: "x", label: 5 }, { url: 5 }, { url: ["https://example.com"] }, { url: "javascript:alert(1)" },
         JSON.parse('{"__proto__":{"password":"x"}}'),
       ];
       const calls = [];
       for (const name of names) {
         wrong.forEach((args, i) => calls.push(call(name, args).then((r) => ({ name, args: i, ...r }))));
       }
       Promise.all(calls).then(done);`,
      [...CORE_COMMANDS, ...SERVICES],
    );
    assert.equal(results.length, (CORE_COMMANDS.length + SERVICES.length) * 37);
    assertAnswered(results, "wrong types");
    // Only a command that reads no argument can succeed; every other call is refused or fails.
    const noArgument = ["is_unlocked", "check_has_master_password", "get_entries", "get_entry_count",
      "get_settings", "export_data", "window_toggle_maximize"];
    const accepted = results.filter((r) => r.ok && !noArgument.includes(r.name));
    assert.deepEqual(accepted.map((r) => `${r.name} #${r.args}: ${r.head}`), []);
    await assertAlive("wrong types");
  });

  it("answers huge argument texts (tens of MB)", async () => {
    const MB = 1 << 20;
    // [what, the call in the page, expected: "ok", "error" or "any"]
    const cases = [
      ["unlock with a 24 MB password", `call("unlock", { password: "p".repeat(24 * ${MB}) })`, "error"],
      ["an unknown command named with 10 MB", `call("x".repeat(10 * ${MB}), {})`, "error"],
      ["an argument object of 72 MB", `call("get_entry_count", { pad: "z".repeat(72 * ${MB}) })`, "any"],
      ["clipboard text of 8 MB", `call("clipboard_write_text", { text: "c".repeat(8 * ${MB}) })`, "any"],
      ["a URL of 4 MB", `call("open_url", { url: "https://example.com/" + "u".repeat(4 * ${MB}) })`, "error"],
      ["a 16 MB note", `call("create_entry", { entry: { category: "note", title: "大", username: "", password: "",
          url: "", notes: "n".repeat(16 * ${MB}), tags: "", favorite: false } })`, "ok"],
    ];
    for (const [what, make, expected] of cases) {
      const result = await page(`${make}.then(done);`);
      assertAnswered([result], what);
      if (expected !== "any") assert.equal(result.ok, expected === "ok", `${what}: ${JSON.stringify(result)}`);
    }
    const entries = await assertAlive("huge texts");
    const big = entries.find((e) => e.title === "大");
    assert.equal(big?.notes.length, 16 * MB, "the 16 MB note comes back whole");
    assert.deepEqual(await app.invoke("delete_entry", { id: big.id }), { ok: true, value: null });
  });

  it("answers deeply nested arguments", async () => {
    // [command, the key the nesting goes under]
    const shapes = [
      ["clipboard_write_text", "label"], ["clipboard_write_text", "text"], ["open_url", "url"],
      ["window_toggle_maximize", "a"], ["unlock", "password"], ["create_entry", "entry"], ["get_entries", "a"],
      ["save_settings", "settings"], ["no_such_command", "a"],
    ];
    for (const depth of [65, 100000]) {
      for (const nest of ["array", "object"]) {
        const results = await page(
          `const [shapes, depth, nest] = arguments;
           let deep = "leaf";
           for (let level = 0; level < depth; level++) deep = nest === "array" ? [deep] : { a: deep };
           Promise.all(shapes.map(([command, key]) => call(command, { text: "x", [key]: deep })
             .then((r) => ({ command, ...r })))).then(done);`,
          shapes,
          depth,
          nest,
        );
        assertAnswered(results, `${nest} nesting ${depth} deep`);
        const accepted = results.filter((r) => r.ok && !["get_entries", "window_toggle_maximize"].includes(r.command));
        assert.deepEqual(accepted, [], `${nest} nesting ${depth} deep`);
        await assertAlive(`${nest} nesting ${depth} deep`);
      }
    }
  });

  it("answers texts with invalid UTF-16 and NUL characters, and the vault lists afterwards", async () => {
    const results = await page(
      `const entry = (title) => ({ category: "login", title, username: "u", password: "p", url: "", notes: title,
                                   tags: title, favorite: false });
       const texts = ["\\uD800", "a\\uDC00b", "\\uDBFF\\uDBFF", "\\uDFFF\\uD800", "x\\u0000y", "\\uFFFE\\uFFFF", "\\u202Eevil"];
       const calls = [];
       for (const t of texts) {
         calls.push(call("create_entry", { entry: entry(t) }));
         calls.push(call("unlock", { password: t }));
         calls.push(call("clipboard_write_text", { text: t, label: t }));
         calls.push(call("open_url", { url: "https://example.com/" + t }));
         calls.push(call("get_entries" + t, {}));
         calls.push(call(t, {}));
         calls.push(call("touch_entry", { id: t }));
         calls.push(call("delete_entry", { id: t }));
         calls.push(call("save_settings", { settings: { auto_lock_minutes: 5, clipboard_clear_seconds: 30,
                                                        password_visible_seconds: 30, [t]: t } }));
       }
       Promise.all(calls).then(done);`,
    );
    assertAnswered(results, "invalid UTF-16");
    const entries = await assertAlive("invalid UTF-16");
    for (const e of entries) {
      for (const [field, value] of Object.entries(e)) {
        if (typeof value === "string") assert.ok(!/\p{Cs}/u.test(value), `${field} of ${e.id} holds a lone surrogate`);
      }
    }
  });

  it("answers thousands of overlapping calls, and the vault holds what they wrote", async () => {
    const results = await page(
      `const calls = [];
       for (let i = 0; i < 300; i++) {
         calls.push(call("create_entry", { entry: { category: "login", title: "并发 " + i, username: "u" + i,
           password: "p" + i, url: "", notes: "", tags: "", favorite: false } }));
       }
       const reads = ["is_unlocked", "get_entries", "get_entry_count", "get_settings", "check_has_master_password", "export_data"];
       for (let i = 0; i < 2400; i++) calls.push(call(reads[i % reads.length], {}));
       for (let i = 0; i < 300; i++) {
         calls.push(call("generate_password", { config: { length: 8 + (i % 120), uppercase: true,
           lowercase: i % 2 === 0, numbers: true, symbols: i % 3 === 0 } }));
       }
       Promise.all(calls).then((all) => done(all.map(({ settled, ok, type, length, head }) =>
         ({ settled, ok, type, length, head: ok ? "" : head }))));`,
    );
    assertAnswered(results, "overlapping calls");
    assert.equal(results.length, 3000);
    assert.deepEqual(results.filter((r) => !r.ok), [], "no overlapping call failed");
    const entries = await assertAlive("overlapping calls");
    const titles = new Set(entries.map((e) => e.title));
    for (let i = 0; i < 300; i++) assert.ok(titles.has(`并发 ${i}`), `entry 并发 ${i} is in the vault`);
  });
});
