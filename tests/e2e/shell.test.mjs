// The shell seen from its own page: the command bridge, the embedded files and
// their policy, the navigation rules, the clipboard service and start-up.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { access, mkdir, readFile, readdir, readlink, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { binaryPath, installUrlRecorder, makeDataHome, pidsOf, sleep, startDriver, vaultDir, waitFor, writeVaultFile } from "./lib/app.mjs";

const PASSWORD = "correct horse 电池";
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const TIME = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/;

let driver;
before(async () => {
  driver = await startDriver();
});
after(async () => {
  await driver?.stop();
});

describe("command bridge", () => {
  let app;
  before(async () => {
    app = await driver.launch();
  });
  after(async () => {
    await app?.close();
  });

  it("carries a session of core commands with their exact results and errors", async () => {
    const note = {
      category: "login",
      title: "邮箱",
      username: "li@example.com",
      password: "p@ss \"quoted\" \\ 密码",
      url: "https://mail.example.com",
      notes: "line 1\nline 2",
      tags: "工作,mail",
      favorite: false,
    };
    // [command, args (undefined: invoke without the argument), expected outcome]
    const steps = [
      ["check_has_master_password", undefined, { ok: true, value: false }],
      ["is_unlocked", {}, { ok: true, value: false }],
      ["get_entries", {}, { ok: false, error: "应用已锁定" }],
      ["get_entry_count", {}, { ok: true, value: 0 }],
      ["setup_master_password", { password: PASSWORD }, { ok: true, value: null }],
      ["check_has_master_password", {}, { ok: true, value: true }],
      ["is_unlocked", {}, { ok: true, value: true }],
      ["get_entries", {}, { ok: true, value: [] }],
      ["lock", { unrelated: 1, other: "x" }, { ok: true, value: null }],
      ["is_unlocked", {}, { ok: true, value: false }],
      ["unlock", { password: "wrong password" }, { ok: false, error: "主密码错误" }],
      ["is_unlocked", {}, { ok: true, value: false }],
      ["unlock", { password: PASSWORD }, { ok: true, value: null }],
      ["update_entry", { entry: { id: "00000000-0000-4000-8000-000000000000", ...note } },
        { ok: false, error: "未找到记录: 00000000-0000-4000-8000-000000000000" }],
    ];
    for (const [command, args, expected] of steps) {
      const outcome = await app.invoke(command, args);
      if (!expected.ok) assert.equal(outcome.errorType, "string", `${command} rejects with a plain string`);
      delete outcome.errorType;
      assert.deepEqual(outcome, expected, `${command} ${JSON.stringify(args)}`);
    }

    // Key order is checked in the page: WebDriver's answer does not keep it.
    const created = await app.executeAsync(
      `const [entry, done] = arguments;
       window.__ARKVALE__.invoke("create_entry", { entry }).then(
         (value) => done({ ok: true, value, keys: Object.keys(value) }), (error) => done({ ok: false, error }));`,
      note,
    );
    assert.equal(created.ok, true, JSON.stringify(created));
    const entry = created.value;
    assert.deepEqual(created.keys, [
      "id", "category", "title", "username", "password", "url", "notes", "tags", "favorite",
      "created_at", "updated_at", "last_used_at",
    ]);
    assert.match(entry.id, UUID_V4);
    assert.match(entry.created_at, TIME);
    assert.deepEqual({ ...entry, id: undefined, created_at: undefined, updated_at: undefined, last_used_at: undefined },
      { ...note, id: undefined, created_at: undefined, updated_at: undefined, last_used_at: undefined });

    const listed = await app.invoke("get_entries");
    assert.equal(listed.ok, true);
    assert.equal(listed.value.length, 1);
    assert.equal(listed.value[0].password, note.password, "secrets survive the round trip byte for byte");
    assert.deepEqual(await app.invoke("toggle_favorite", { id: entry.id }), { ok: true, value: true });
    assert.deepEqual(await app.invoke("get_entry_count"), { ok: true, value: 1 });
    assert.deepEqual(await app.invoke("delete_entry", { id: entry.id }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("get_entry_count"), { ok: true, value: 0 });

    const generated = await app.invoke("generate_password", {
      config: { length: 24, uppercase: true, lowercase: true, numbers: true, symbols: false },
    });
    assert.equal(generated.ok, true);
    assert.match(generated.value, /^[A-Za-z0-9]{24}$/);
  });

  it("answers many overlapping calls, each with its own result", async () => {
    const results = await app.executeAsync(`
      const done = arguments[0];
      const invoke = window.__ARKVALE__.invoke;
      const calls = [];
      for (let i = 0; i < 60; i++) {
        const length = 8 + (i % 20);
        calls.push(i % 3 === 0
          ? invoke("generate_password", { config: { length, uppercase: false, lowercase: false, numbers: true, symbols: false } })
              .then((v) => typeof v === "string" && v.length === length && /^[0-9]+$/.test(v))
          : i % 3 === 1
            ? invoke("no_such_command_" + i, {}).then(() => false, (e) => e === "未知命令: no_such_command_" + i)
            : invoke("clipboard_write_text", { text: "t" + i }).then((v) => v === null));
      }
      Promise.all(calls).then(done, (e) => done(String(e)));`);
    assert.ok(Array.isArray(results), String(results));
    assert.deepEqual(results.map((ok, i) => (ok ? "ok" : `call ${i} wrong`)).filter((r) => r !== "ok"), []);
  });

  it("refuses a request whose arguments are missing, without running the command", async () => {
    const before = await app.invoke("is_unlocked");
    const outcome = await app.invoke("unlock", {});
    assert.equal(outcome.ok, false);
    assert.equal(outcome.errorType, "string");
    assert.ok(outcome.error.length > 0);
    assert.deepEqual(await app.invoke("is_unlocked"), before);
  });

  it("refuses unknown and ungranted names with the bridge's own text", async () => {
    for (const name of ["nope", "Unlock", "unlock ", "clipboard_read_text", "clipboard_clear",
      "plugin:clipboard-manager|read_text", "reveal_item_in_dir", ""]) {
      assert.deepEqual(await app.invoke(name, {}), { ok: false, error: `未知命令: ${name}`, errorType: "string" }, name);
    }
  });

  it("matches names byte for byte: a name with a NUL byte is refused, not cut short", async () => {
    for (const name of ["is_unlocked\u0000x", "get_entry_count\u0000", "check_has_master_password\u0000\u0000", "\u0000",
      "clipboard_write_text\u0000x"]) {
      assert.deepEqual(await app.invoke(name, { text: "nul" }), { ok: false, error: "无效的请求", errorType: "string" },
        JSON.stringify(name));
    }
  });

  it("refuses URLs the opener must never see", async () => {
    for (const url of ["file:///etc/passwd", "javascript:alert(1)", "arkvale://localhost/index.html", "ftp://example.com/",
      "data:text/html,hi", "no scheme at all"]) {
      const outcome = await app.invoke("open_url", { url });
      assert.equal(outcome.ok, false, url);
      assert.equal(outcome.error, `不允许打开的链接: ${url}`);
    }
    const missing = await app.invoke("open_url", {});
    assert.equal(missing.ok, false);
  });

  it("answers only the app's main frame: no frame inside the page reaches the bridge", async () => {
    // What a script in a frame can reach: the message handler of its own
    // world, the injected invoke, and the main frame's invoke.
    const probe = `
      const done = arguments[0];
      const outcome = (call) => call.then((value) => ({ answered: value }), (e) => ({ refused: typeof e === "string" ? e : e.message }));
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.arkvale;
      let parentBridge;
      try { parentBridge = parent.__ARKVALE__ ? "reachable" : "none"; } catch (e) { parentBridge = "blocked"; }
      Promise.all([
        handler ? outcome(handler.postMessage({ command: "is_unlocked", args: "{}" })) : "no handler",
        window.__ARKVALE__ ? outcome(window.__ARKVALE__.invoke("is_unlocked")) : "no bridge",
      ]).then(([own, injected]) => done({ top: window === top, own, injected, parentBridge }));`;
    const refused = { refused: "拒绝来自非应用页面的请求" };
    // [frame kind, attributes, whether the frame shares the page's origin]
    // The navigation policy refuses about:srcdoc, so srcdoc frames stay on
    // their first empty document (still sandboxed where asked). A frame that
    // shares the page's origin can always reach the page's own objects, so
    // parent.__ARKVALE__ is what the web's same-origin rule makes it there.
    const frames = [
      ["sandboxed iframe (origin null)", { sandbox: "allow-scripts", src: "/index.html" }, false],
      ["sandboxed srcdoc iframe", { sandbox: "allow-scripts", srcdoc: "<p>srcdoc</p>" }, false],
      ["srcdoc iframe", { srcdoc: "<p>srcdoc</p>" }, true],
      ["about:blank iframe", { src: "about:blank" }, true],
      ["same-origin iframe (the app's page)", { src: "/index.html" }, true],
      ["same-origin iframe (an image document)", { src: "/vite.svg" }, true],
    ];
    for (const [kind, attributes, sameOrigin] of frames) {
      await app.executeAsync(
        `const [attributes, done] = arguments;
         const frame = document.createElement("iframe");
         frame.id = "probe-frame";
         for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
         frame.addEventListener("load", () => setTimeout(done, 100), { once: true });
         setTimeout(done, 3000); // a frame whose load the policy refuses stays on its first empty document
         document.body.appendChild(frame);`,
        attributes,
      );
      try {
        await app.cmd("POST", "/frame", { id: { "element-6066-11e4-a52e-4f735466cecf": await app.find("#probe-frame") } });
        const seen = await app.executeAsync(probe);
        assert.equal(seen.top, false, `${kind}: the script ran inside the frame`);
        for (const channel of ["own", "injected"]) {
          const answer = seen[channel];
          assert.ok(answer === "no handler" || answer === "no bridge" || (answer.refused === refused.refused),
            `${kind}: ${channel} channel must not answer: ${JSON.stringify(answer)}`);
        }
        if (!sameOrigin) assert.equal(seen.parentBridge, "blocked", `${kind}: the page's invoke is out of reach`);
      } finally {
        await app.cmd("POST", "/frame", { id: null });
        await app.execute(`document.getElementById("probe-frame")?.remove();`);
      }
    }
    const main = await app.invoke("is_unlocked");
    assert.deepEqual([main.ok, typeof main.value], [true, "boolean"], "the main frame still works");
  });

  it("refuses arguments nested deeper than 64 levels and keeps answering", async () => {
    // [command, nesting depth of the whole argument object, expected outcome]
    const cases = [
      ["clipboard_write_text", 64, { ok: true, value: null }],
      ["clipboard_write_text", 65, { ok: false, error: "无效参数 args（命令 clipboard_write_text）" }],
      ["clipboard_write_text", 5000, { ok: false, error: "无效参数 args（命令 clipboard_write_text）" }],
      ["is_unlocked", 65, { ok: false, error: "无效参数 args（命令 is_unlocked）" }],
    ];
    for (const [command, depth, expected] of cases) {
      const outcome = await app.executeAsync(
        `const [command, depth, done] = arguments;
         let deep = [];
         for (let level = 2; level < depth; level++) deep = [deep];
         window.__ARKVALE__.invoke(command, { text: "nested", deep })
           .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
        command,
        depth,
      );
      assert.deepEqual(outcome, expected, `${command} at depth ${depth}`);
    }
    const after = await app.invoke("is_unlocked");
    assert.equal(after.ok, true, "the app still answers");
  });

  it("exposes a frozen bridge that the page cannot replace", async () => {
    const result = await app.execute(`
      const before = window.__ARKVALE__;
      try { window.__ARKVALE__ = { invoke: () => 1 }; } catch (e) {}
      try { window.__ARKVALE__.invoke = () => 2; } catch (e) {}
      return { same: window.__ARKVALE__ === before, frozen: Object.isFrozen(window.__ARKVALE__),
               invokeIsOriginal: window.__ARKVALE__.invoke === before.invoke };`);
    assert.deepEqual(result, { same: true, frozen: true, invokeIsOriginal: true });
  });
});

describe("start-up", () => {
  it("keeps the vault across restarts and always starts locked", async () => {
    let app = await driver.launch();
    try {
      assert.deepEqual(await app.invoke("setup_master_password", { password: PASSWORD }), { ok: true, value: null });
      assert.deepEqual(await app.invoke("is_unlocked"), { ok: true, value: true });
      app = await app.restart();
      assert.deepEqual(await app.invoke("check_has_master_password"), { ok: true, value: true });
      assert.deepEqual(await app.invoke("is_unlocked"), { ok: true, value: false });
      assert.deepEqual(await app.invoke("unlock", { password: PASSWORD }), { ok: true, value: null });
    } finally {
      await app.close();
    }
  });

  it("writes no core dumps: neither the app nor the web view's processes", async () => {
    const app = await driver.launch();
    try {
      const children = [];
      for (const name of await readdir("/proc")) {
        if (!/^\d+$/.test(name)) continue;
        const stat = await readFile(`/proc/${name}/stat`, "utf8").catch(() => "");
        if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === app.pid) children.push(Number(name));
      }
      assert.ok(children.length > 0, "the web view runs in child processes");
      for (const pid of [app.pid, ...children]) {
        const limits = await readFile(`/proc/${pid}/limits`, "utf8");
        assert.match(limits, /^Max core file size\s+0\s+0\s/m, `pid ${pid}`);
      }
    } finally {
      await app.close();
    }
  });

  it("runs the page's process in WebKit's sandbox, where the vault is out of sight", async (t) => {
    // The app goes without the sandbox where bubblewrap cannot build one: say so
    // instead of failing on such a machine.
    const probe = await new Promise((resolve) => {
      execFile("bwrap", ["--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "--", "true"], (error) => resolve(!error));
    });
    if (!probe) {
      t.skip("bubblewrap cannot build a sandbox on this machine");
      return;
    }
    const app = await driver.launch();
    try {
      const processes = [];
      for (const name of await readdir("/proc")) {
        if (!/^\d+$/.test(name)) continue;
        const stat = await readFile(`/proc/${name}/stat`, "utf8").catch(() => "");
        if (!stat) continue;
        processes.push({ pid: Number(name), ppid: Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]),
          name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) });
      }
      const descendants = (pid) => processes.filter((p) => p.ppid === pid).flatMap((p) => [p, ...descendants(p.pid)]);
      const web = descendants(app.pid).filter((p) => p.name.startsWith("WebKitWebProces"));
      assert.equal(web.length > 0, true, "the app runs a web process");
      const namespace = (pid, kind) => readlink(`/proc/${pid}/ns/${kind}`);
      const vault = join(vaultDir(app.dataHome), "passwords.db");
      await access(vault);
      for (const { pid } of web) {
        for (const kind of ["mnt", "net", "pid"]) {
          assert.notEqual(await namespace(pid, kind), await namespace(app.pid, kind), `web process ${pid}: its own ${kind} namespace`);
        }
        await assert.rejects(access(`/proc/${pid}/root${vault}`), { code: "ENOENT" }, `web process ${pid} cannot see the vault`);
      }
      assert.deepEqual(await app.invoke("check_has_master_password"), { ok: true, value: false }, "the page works in it");
    } finally {
      await app.close();
    }
  });

  it("stops with a fixed message on stderr and a failure status when it cannot start", async () => {
    // [what, prepare the data home, extra environment, expected stderr]
    const cases = [
      ["passwords.db is not a database",
        (home) => writeVaultFile(home, "passwords.db", "this is a text file, not an SQLite database\n".repeat(200)),
        {}, /^数据库初始化失败: \S.*\n$/],
      ["passwords.db is a directory",
        (home) => mkdir(join(vaultDir(home), "passwords.db"), { recursive: true }), {}, /^数据库初始化失败: \S.*\n$/],
      ["no display to show the window on", async () => {}, { DISPLAY: "", WAYLAND_DISPLAY: "" },
        /^运行应用时出错: \S.*\n$/],
    ];
    for (const [what, prepare, env, expected] of cases) {
      const dataHome = await makeDataHome();
      driver.dataHomes.add(dataHome);
      await prepare(dataHome);
      const result = await driver.runBinary({ dataHome, env });
      assert.notEqual(result.code, 0, `${what}: exit status ${result.code}`);
      assert.match(result.stderr, expected, what);
    }
  });

  it("never opens a second connection to a vault that a running process holds", async () => {
    const app = await driver.launch();
    try {
      const second = await driver.runBinary({ dataHome: app.dataHome });
      assert.notEqual(second.code, 0);
      assert.match(second.stderr, /^数据库初始化失败: .*another Arkvale process/);
      assert.deepEqual(await app.invoke("check_has_master_password"), { ok: true, value: false }, "the first one still works");
    } finally {
      await app.close();
    }
  });
});

describe("embedded page", () => {
  let app;
  before(async () => {
    app = await driver.launch();
  });
  after(async () => {
    await app?.close();
  });

  const fetchInPage = (path) =>
    app.executeAsync(
      `const [path, done] = arguments;
       fetch(path).then(async (r) => done({ status: r.status, type: r.headers.get("content-type"),
         csp: r.headers.get("content-security-policy"), body: await r.text() }),
         (e) => done({ error: String(e) }));`,
      path,
    );

  it("serves the files with their media types and the policy on HTML only", async () => {
    const index = await fetchInPage("/index.html");
    assert.equal(index.status, 200);
    assert.equal(index.type, "text/html");
    assert.equal(index.csp,
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: https://asset.localhost");
    assert.match(index.body, /<div id="root"><\/div>/);

    const assets = await app.execute(`return [...document.querySelectorAll("script[src], link[rel=stylesheet]")]
      .map((e) => new URL(e.src || e.href).pathname);`);
    assert.ok(assets.some((p) => /^\/assets\/.+\.js$/.test(p)), JSON.stringify(assets));
    assert.ok(assets.some((p) => /^\/assets\/.+\.css$/.test(p)), JSON.stringify(assets));
    for (const path of assets) {
      const file = await fetchInPage(path);
      assert.equal(file.status, 200, path);
      assert.equal(file.type, path.endsWith(".js") ? "text/javascript" : "text/css", path);
      assert.equal(file.csp, null, path);
    }
    const svg = await fetchInPage("/vite.svg");
    assert.equal(svg.type, "image/svg+xml");
    assert.match(svg.body, /<svg/);
  });

  it("falls back to .html, then the index page, for paths that are not embedded", async () => {
    const index = (await fetchInPage("/index.html")).body;
    // [path, what must come back]
    const cases = [
      ["/", index],
      ["/index", index], // "index" + ".html"
      ["/settings", index],
      ["/settings/", index],
      ["/no/such/file.js", index],
      ["/%E8%AE%BE%E7%BD%AE", index],
      ["/%zz", index],
      ["/vite%2Esvg", (await fetchInPage("/vite.svg")).body], // percent-decoded before lookup
      ["/vite.svg/", (await fetchInPage("/vite.svg")).body], // one trailing slash dropped
      // Only one slash is dropped: no embedded file is named "index.html/".
      ["/index.html//", index],
      ["/vite.svg//", index],
      ["/index.html%2F", index],
    ];
    for (const [path, body] of cases) {
      const answer = await fetchInPage(path);
      assert.equal(answer.status, 200, path);
      assert.equal(answer.body, body, path);
      if (body === index) {
        assert.equal(answer.type, "text/html", path);
        assert.ok(answer.csp, `${path} is HTML and carries the policy`);
      }
    }
    await app.navigate("arkvale://localhost/settings");
    await app.waitForPage();
    assert.equal(await app.execute("return document.getElementById('root') !== null && !!document.querySelector('script[type=module]');"), true);
  });

  it("blocks inline script, eval and network fetches under the policy", async () => {
    const result = await app.executeAsync(`
      const done = arguments[0];
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.head.appendChild(script);
      let evalOutcome, functionOutcome;
      try { eval("1 + 1"); evalOutcome = "ran"; } catch (e) { evalOutcome = e.name; }
      try { new Function("return 1")(); functionOutcome = "ran"; } catch (e) { functionOutcome = e.name; }
      fetch("https://example.com/").then(() => "fetched", (e) => "blocked").then((fetchOutcome) =>
        setTimeout(() => done({ inline: window.__inlineRan === true, evalOutcome, functionOutcome, fetchOutcome,
          violations: violations.length > 0 }), 100));`);
    assert.deepEqual(result, {
      inline: false,
      evalOutcome: "EvalError",
      functionOutcome: "EvalError",
      fetchOutcome: "blocked",
      violations: true,
    });
  });

  it("stays on the app's page: navigation away and new windows are refused", async () => {
    const home = await app.url();
    assert.equal(home.startsWith("arkvale://localhost/"), true, home);
    const opened = await app.execute(`return [window.open("https://example.com/"), window.open("arkvale://localhost/index.html")];`);
    assert.deepEqual(opened, [null, null]);
    for (const target of ["https://example.com/", "file:///etc/passwd", "about:blank", "data:text/html,<p>x</p>"]) {
      await app.execute(`location.href = arguments[0];`, target);
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal(await app.url(), home, `after location.href = ${target}`);
    }
    await app.execute(`const a = document.createElement("a"); a.href = "https://example.com/"; a.textContent = "x";
      document.body.appendChild(a); a.click(); a.remove();`);
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await app.url(), home);
    assert.deepEqual(await app.invoke("check_has_master_password"), { ok: true, value: false }, "the bridge still answers");
  });

  it("turns confirm() into a dialog that answers true only for OK", async () => {
    for (const [answer, expected] of [["accept", true], ["dismiss", false]]) {
      await app.execute(`window.__answer = "pending"; setTimeout(() => { window.__answer = confirm("确定删除这条记录吗？此操作不可恢复。"); }, 0);`);
      const text = await (async () => {
        for (let i = 0; i < 100; i++) {
          try {
            return await app.alertText();
          } catch {
            await new Promise((resolve) => setTimeout(resolve, 50));
          }
        }
        throw new Error("no dialog appeared");
      })();
      assert.equal(text, "确定删除这条记录吗？此操作不可恢复。");
      await (answer === "accept" ? app.acceptAlert() : app.dismissAlert());
      assert.equal(await app.execute("return window.__answer;"), expected);
    }
  });
});

describe("page fonts", () => {
  // Two families of the page's list in the user's own font configuration: one
  // the web view takes (an installed family bound to it strongly), one it
  // passes over (bound weakly, and far wider if it were taken).
  const USER_FONTS = `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="strong"><family>Segoe UI</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias><family>PingFang SC</family><accept><family>DejaVu Sans Mono</family></accept></alias>
</fontconfig>
`;

  it("drops from the page's font lists only the families the system has no font for", async () => {
    const dataHome = await makeDataHome();
    await mkdir(join(dataHome, "config", "fontconfig"), { recursive: true });
    await writeFile(join(dataHome, "config", "fontconfig", "fonts.conf"), USER_FONTS);
    const app = await driver.launch({ dataHome });
    try {
      const fonts = await app.execute(`
        const declared = (name) => {
          for (const sheet of document.styleSheets) {
            for (const rule of sheet.cssRules) {
              const value = rule.selectorText === ":root" && rule.style.getPropertyValue(name).trim();
              if (value) return value;
            }
          }
          return null;
        };
        const inUse = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();
        // Text in Latin and Chinese at the page's weights: its width tells the fonts apart.
        const width = (family, weight) => {
          const span = document.createElement("span");
          span.textContent = "Arkvale 密码库 Wg 0123";
          span.style.cssText = "position:absolute;white-space:pre;font:" + weight + " 16px " + family;
          document.body.append(span);
          const result = span.getBoundingClientRect().width;
          span.remove();
          return result;
        };
        const lists = {};
        for (const name of ["--font-sans", "--font-mono"]) {
          const list = declared(name);
          lists[name] = {
            declared: list,
            inUse: inUse(name),
            widths: [400, 600, 700].map((weight) => [width(list, weight), width("var(" + name + ")", weight)]),
          };
        }
        lists.sansSerif = width("sans-serif", 400);
        return lists;
      `);
      const sans = fonts["--font-sans"];
      assert.equal(sans.declared,
        '-apple-system, BlinkMacSystemFont, "SF Pro Text", "PingFang SC", "Segoe UI", "Microsoft YaHei", sans-serif');
      assert.match(sans.inUse, /^"Segoe UI", (.+, )?sans-serif$/, "the served family stays, the missing ones go");
      assert.doesNotMatch(sans.inUse, /apple-system|BlinkMacSystemFont/);
      assert.notEqual(sans.widths[0][1], fonts.sansSerif, "the alias is in force in the page's process");
      for (const name of ["--font-sans", "--font-mono"]) {
        for (const [declaredWidth, inUseWidth] of fonts[name].widths) {
          assert.equal(inUseWidth, declaredWidth, `${name}: the same fonts as the whole list`);
        }
      }
    } finally {
      await app.close();
    }
  });
});

describe("clipboard service", () => {
  let app;
  before(async () => {
    app = await driver.launch();
  });
  after(async () => {
    await app?.close();
  });

  it("writes plain text that other programs read, marked as a password", async () => {
    const cases = [
      [{ text: "s3cret-密码 ✓", label: "password" }, "s3cret-密码 ✓"],
      [{ text: "  spaces and\nnew line  " }, "  spaces and\nnew line  "],
      [{ text: "" }, ""], // how the page clears the clipboard
    ];
    for (const [args, expected] of cases) {
      assert.deepEqual(await app.invoke("clipboard_write_text", args), { ok: true, value: null });
      assert.equal(await driver.readClipboard(), expected, JSON.stringify(args));
      assert.equal(await driver.readClipboard("x-kde-passwordManagerHint"), "secret");
    }
  });

  it("refuses malformed writes and offers no way to read", async () => {
    for (const args of [{}, { text: 5 }, { text: "x", label: 7 }]) {
      const outcome = await app.invoke("clipboard_write_text", args);
      assert.equal(outcome.ok, false, JSON.stringify(args));
    }
    const read = await app.executeAsync(`const done = arguments[0];
      navigator.clipboard ? navigator.clipboard.readText().then(() => done("read"), () => done("refused")) : done("refused");`);
    assert.equal(read, "refused");
  });
});

describe("URL opener and link handler", () => {
  let app;
  let openedUrls;
  before(async () => {
    const dataHome = await makeDataHome();
    openedUrls = await installUrlRecorder(dataHome);
    app = await driver.launch({ dataHome });
  });
  after(async () => {
    await app?.close();
  });

  it("hands http, https, mailto and tel addresses to the system's handler", async () => {
    const urls = ["https://example.com/direct?q=1", "http://example.org/", "mailto:li@example.com", "tel:+861012345678"];
    for (const url of urls) assert.deepEqual(await app.invoke("open_url", { url }), { ok: true, value: null }, url);
    await waitFor(async () => (await openedUrls()).length === urls.length, { what: "the handler to record every address" });
    assert.deepEqual(await openedUrls(), urls);
  });

  it("hands the system only plain addresses: no credentials, hidden characters, mail attachments or overlong URLs", async () => {
    const already = (await openedUrls()).length;
    const long = `https://example.com/${"a".repeat(200000)}`;
    // [url, the refusal's text]
    const cases = [
      ["https://user:pass@example.com/", "不允许打开的链接: https://user:pass@example.com/"],
      ["https://example.com@evil.example/", "不允许打开的链接: https://example.com@evil.example/"],
      ["https://example.com/\u202Egnp.exe", "不允许打开的链接: https://example.com/\uFFFDgnp.exe"],
      ["https://exa\u200Bmple.com/", "不允许打开的链接: https://exa\uFFFDmple.com/"],
      ["mailto:li@example.com?attach=/etc/passwd", "不允许打开的链接: mailto:li@example.com?attach=/etc/passwd"],
      [long, `不允许打开的链接: ${long.slice(0, 100)}…`],
    ];
    for (const [url, error] of cases) {
      assert.deepEqual(await app.invoke("open_url", { url }), { ok: false, error, errorType: "string" }, url.slice(0, 60));
    }
    assert.deepEqual(await app.invoke("open_url", { url: "https://example.com/plain" }), { ok: true, value: null });
    await waitFor(async () => (await openedUrls()).length > already, { what: "the handler to record the address" });
    await sleep(300);
    assert.deepEqual((await openedUrls()).slice(already), ["https://example.com/plain"]);
  });

  it("never takes a name cut at a NUL byte for the opener", async () => {
    const already = (await openedUrls()).length;
    assert.deepEqual(await app.invoke("open_url\u0000x", { url: "https://example.com/nul" }),
      { ok: false, error: "无效的请求", errorType: "string" });
    assert.deepEqual(await app.invoke("open_url", { url: "https://example.com/after-nul" }), { ok: true, value: null });
    await waitFor(async () => (await openedUrls()).length > already, { what: "the handler to record the address" });
    assert.deepEqual((await openedUrls()).slice(already), ["https://example.com/after-nul"]);
  });

  it("opens only new-window or Ctrl/Shift link clicks with an openable address, and never leaves the page", async () => {
    const home = await app.url();
    const already = (await openedUrls()).length;
    // [link attributes, click options, opened?]
    const cases = [
      [{ href: "https://example.com/blank", target: "_blank" }, {}, true],
      [{ href: "mailto:shift@example.com" }, { shiftKey: true }, true],
      [{ href: "https://example.com/ctrl" }, { ctrlKey: true }, true],
      [{ href: "https://example.com/nested", target: "_blank", nested: true }, {}, true],
      [{ href: "https://example.com/meta", target: "_blank" }, { metaKey: true }, false],
      [{ href: "https://example.com/alt", target: "_blank" }, { altKey: true }, false],
      [{ href: "https://example.com/middle", target: "_blank" }, { button: 1 }, false],
      [{ href: "https://example.com/prevented", target: "_blank", prevent: true }, {}, false],
      [{ href: "https://example.com/same-window" }, {}, false],
      [{ href: "file:///etc/passwd", target: "_blank" }, {}, false],
      [{ href: "ftp://example.com/file", target: "_blank" }, { ctrlKey: true }, false],
    ];
    for (const [link, click] of cases) {
      await app.execute(
        `const [link, click] = arguments;
         const a = document.createElement("a");
         a.href = link.href;
         if (link.target) a.target = link.target;
         a.textContent = "link";
         if (link.prevent) a.addEventListener("click", (e) => e.preventDefault());
         const inner = document.createElement("span");
         inner.textContent = "inner";
         if (link.nested) a.appendChild(inner);
         document.body.appendChild(a);
         (link.nested ? inner : a).dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ...click }));
         a.remove();`,
        link,
        click,
      );
    }
    const expected = cases.filter(([, , opened]) => opened).map(([link]) => link.href);
    await waitFor(async () => (await openedUrls()).length >= already + expected.length, { what: "the link clicks to arrive" });
    await sleep(500); // a wrongly opened address would show up by now
    assert.deepEqual((await openedUrls()).slice(already), expected);
    assert.equal(await app.url(), home);
  });
});

describe("the environment the app sets for itself and its web process", () => {
  it("starts the web process with the script engine's settings, keeps the user's own, leaves GL alone, and hands none to the programs it opens", async () => {
    const dataHome = await makeDataHome();
    const opened = await installUrlRecorder(dataHome);
    // The user's own value for one of the two settings the app makes.
    const app = await driver.launch({ dataHome, env: { JSC_thresholdForJITSoon: "777" } });
    try {
      const web = await app.webProcesses();
      assert.ok(web.length > 0, "the app runs a web process");
      for (const pid of web) {
        const environment = (await readFile(`/proc/${pid}/environ`, "utf8")).split("\0");
        const settings = environment.filter((v) => v.startsWith("JSC_")).sort();
        assert.deepEqual(settings, ["JSC_thresholdForJITAfterWarmUp=5000", "JSC_thresholdForJITSoon=777"], `web process ${pid}`);
      }
      // GDK set up no GLX for the window (GDK_GL=disable): no GL driver in the app's own process.
      const maps = await readFile(`/proc/${app.pid}/maps`, "utf8");
      assert.ok(!maps.includes("libGLX_mesa"), "the app's process loaded the GLX driver");
      assert.deepEqual(await app.invoke("open_url", { url: "https://example.com/settings" }), { ok: true, value: null });
      await waitFor(async () => (await opened.environments()).length === 1, { what: "the handler to record its settings" });
      assert.deepEqual(await opened.environments(), [["JSC_thresholdForJITSoon=777"]]);
    } finally {
      await app.close();
    }
  });
});

describe("window", () => {
  it("closes with Ctrl+W and quits with Ctrl+Q", async () => {
    for (const key of ["w", "q"]) {
      const app = await driver.launch();
      try {
        // Focus is in the page: the shortcut must still reach the window.
        await app.execute("document.body.focus();");
        await driver.pressKeys("Control_L", key);
        await waitFor(async () => !(await pidsOf(binaryPath())).includes(app.pid), { what: `exit after Ctrl+${key.toUpperCase()}` });
      } finally {
        await app.close();
      }
    }
  });

  it("opens at 960 x 680 in the middle of the screen and cannot shrink below 760 x 520", async () => {
    const app = await driver.launch();
    try {
      const [screenWidth, screenHeight] = await app.execute("return [screen.width, screen.height];");
      assert.deepEqual(await app.cmd("GET", "/window/rect"), {
        x: (screenWidth - 960) / 2, y: (screenHeight - 680) / 2, width: 960, height: 680,
      });
      assert.deepEqual(await app.execute("return [innerWidth, innerHeight];"), [960, 680], "the page fills the window");
      const shrunk = await app.cmd("POST", "/window/rect", { width: 500, height: 400 });
      assert.deepEqual([shrunk.width, shrunk.height], [760, 520]);
      const grown = await app.cmd("POST", "/window/rect", { width: 1100, height: 800 });
      assert.deepEqual([grown.width, grown.height], [1100, 800]);
    } finally {
      await app.close();
    }
  });

  it("moves with a drag on the surface of a drag region, not on what lies inside it", async () => {
    const app = await driver.launch();
    try {
      await app.execute(`
        const region = document.createElement("div");
        region.setAttribute("data-drag-region", "");
        region.style.cssText = "position:fixed;left:0;top:0;width:400px;height:44px;z-index:2147483647;background:#eee";
        const name = document.createElement("span");
        name.textContent = "Arkvale";
        name.style.cssText = "position:absolute;left:150px;top:10px;width:80px;height:24px";
        const button = document.createElement("button");
        button.textContent = "设置";
        button.style.cssText = "position:absolute;left:340px;top:0;width:60px;height:44px";
        region.append(name, button);
        document.body.appendChild(region);`);
      // Press at (x, y) in the page, move 100 px right and 60 px down in steps, release.
      const drag = async (x, y) => {
        const at = await app.cmd("GET", "/window/rect");
        const steps = [["move", at.x + x, at.y + y], ["sleep", 100], ["down", 1], ["sleep", 100]];
        for (let i = 1; i <= 10; i++) steps.push(["move", at.x + x + i * 10, at.y + y + i * 6], ["sleep", 30]);
        steps.push(["up", 1], ["sleep", 300]);
        await driver.xinput(steps);
        const after = await app.cmd("GET", "/window/rect");
        return [after.x - at.x, after.y - at.y];
      };
      // [where the press lands, how far the window must move]
      const cases = [
        ["the region's own surface", [20, 20], [100, 60]],
        ["text inside the region", [170, 20], [0, 0]],
        ["a button inside the region", [370, 20], [0, 0]],
        ["the page outside any region", [20, 300], [0, 0]],
      ];
      for (const [what, [x, y], moved] of cases) assert.deepEqual(await drag(x, y), moved, what);
    } finally {
      await app.close();
    }
  });
});
