// End-to-end harness: the real arkvale binary in its real window, driven by
// WebKitWebDriver under a private Xvfb display.
//
//   import { startDriver } from "./lib/app.mjs";
//   const driver = await startDriver();          // Xvfb
//   const app = await driver.launch();           // fresh data dir, page loaded
//   await app.invoke("check_has_master_password"); // { ok: true, value: false }
//   await app.click(await app.find("button"));
//   await app.restart();                         // same data dir, new process
//   await driver.stop();                         // always: kills apps, drivers, Xvfb
//
// Driver: launch({ dataHome, env, waitForPage }), readClipboard(target, selection),
//   xinput(steps) and pressKeys(...) (real X input: window dragging, shortcuts),
//   runBinary({ dataHome, env }) (the binary without WebDriver: exit status and
//   stderr), stop().
// App: invoke(command, args) -> { ok, value } | { ok: false, error }, execute,
//   executeAsync, find/findAll/waitForElement, click, sendKeys, clear, text,
//   attribute, property, alertText/acceptAlert/dismissAlert (confirm dialogs),
//   screenshot(file), url, navigate, restartedBy(action), waitForNewPage(before),
//   webProcesses(), log.text (the app's output), restart(), close(), cmd() for
//   anything else.
// Helpers: makeDataHome, vaultDir, writeVaultFile, installUrlRecorder (a fake
//   default browser that records what the app opens, and .environments() the
//   script engine's and GDK's settings it was started with), waitFor, sleep.
//
// Every lock starts the app's page over in a new web process, and WebKit ends a
// WebDriver session whose page's process ends. So the harness starts the app
// itself, with WebKit's remote inspector on a free port, and one WebKitWebDriver
// per app that drives it there (--target): a new session attaches to the same
// window whenever the old one has ended. A command that finds its session ended
// attaches a new one and runs once more (it never reached a page). An action that
// locks the vault goes through restartedBy(), which waits for the new page;
// invoke() does so by itself for `lock` and `wipe_all_data`.
//
// The binary comes from ARKVALE_BINARY (an absolute path to a build made with
// -DARKVALE_WEBDRIVER=ON). Every launch gets XDG_DATA_HOME in a temporary
// folder, so the vault lives at <dataHome>/com.arkvale.Arkvale/passwords.db.
// Nothing here retries a failed check: waits poll for a condition with a
// deadline and fail loudly when it is not met.

import { spawn, execFile } from "node:child_process";
import { mkdtemp, rm, writeFile, mkdir, readdir, readFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { promisify } from "node:util";
import { processTree } from "./memscan.mjs";

const execFileAsync = promisify(execFile);

export const APP_ID = "com.arkvale.Arkvale";

/** The binary under test; fails early with a clear message when it is not set. */
export function binaryPath() {
  const binary = process.env.ARKVALE_BINARY;
  if (!binary) throw new Error("ARKVALE_BINARY is not set (absolute path to a -DARKVALE_WEBDRIVER=ON build of arkvale)");
  return binary;
}

/** A new empty folder to use as XDG_DATA_HOME. */
export async function makeDataHome() {
  return mkdtemp(join(tmpdir(), "arkvale-e2e-"));
}

/** The vault folder inside a data home. */
export function vaultDir(dataHome) {
  return join(dataHome, APP_ID);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls fn until it returns a truthy value; throws with `what` after timeoutMs. */
export async function waitFor(fn, { timeoutMs = 15000, intervalMs = 50, what = "condition" } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await fn();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${lastError ? `: ${lastError.message}` : ""}`);
    }
    await sleep(intervalMs);
  }
}

// Ports no one listens on, distinct from each other: every server is open
// until all are chosen, so the app's inspector and its driver never share one.
async function freePorts(count) {
  const servers = [];
  try {
    for (let i = 0; i < count; i++) {
      const server = createServer();
      servers.push(server);
      await new Promise((resolve, reject) => {
        server.on("error", reject);
        server.listen(0, "127.0.0.1", resolve);
      });
    }
    return servers.map((server) => server.address().port);
  } finally {
    await Promise.all(servers.map((server) => new Promise((resolve) => server.close(() => resolve()))));
  }
}

/** Each thread of a process and of its descendants: name, state and where it waits in the kernel. */
async function describeProcesses(pid) {
  const lines = [];
  for (const id of await processTree(pid)) {
    const tasks = await readdir(`/proc/${id}/task`).catch(() => []);
    for (const task of tasks) {
      const read = (name) => readFile(`/proc/${id}/task/${task}/${name}`, "utf8").catch(() => "?");
      const stat = await read("stat");
      const state = stat.slice(stat.lastIndexOf(")") + 2).split(" ")[0];
      lines.push(`${id}/${task} ${(await read("comm")).trim()} ${state} ${(await read("wchan")).trim()}`);
    }
  }
  return `threads (pid/tid name state wchan):\n${lines.join("\n")}`;
}

// Every process group the harness started, so that nothing outlives the test
// process even when it is interrupted or a test forgets driver.stop().
const liveGroups = new Set();
function track(child) {
  liveGroups.add(child.pid);
  child.once("exit", () => liveGroups.delete(child.pid));
  return child;
}
function killAllGroups() {
  for (const pgid of liveGroups) {
    try {
      process.kill(-pgid, "SIGKILL");
    } catch {
      /* already gone */
    }
  }
  liveGroups.clear();
}
process.once("exit", killAllGroups);
for (const [signal, code] of [["SIGINT", 130], ["SIGTERM", 143]]) {
  process.once(signal, () => {
    killAllGroups();
    process.exit(code);
  });
}

function killTree(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        /* already gone */
      }
    }, 3000);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve();
    });
    try {
      process.kill(-child.pid, "SIGTERM"); // the whole process group (detached)
    } catch {
      clearTimeout(timer);
      resolve();
    }
  });
}

/** Starts Xvfb on a free display; resolves with { display, process }. */
async function startXvfb() {
  const xvfb = track(spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
    detached: true,
  }));
  let stderr = "";
  xvfb.stderr.on("data", (chunk) => {
    stderr += chunk;
  });
  const display = await new Promise((resolve, reject) => {
    let out = "";
    xvfb.stdio[3].on("data", (chunk) => {
      out += chunk;
      if (out.includes("\n")) resolve(`:${out.trim()}`);
    });
    xvfb.once("exit", (code) => reject(new Error(`Xvfb exited with ${code}: ${stderr}`)));
    xvfb.once("error", reject);
  });
  return { display, process: xvfb };
}

/**
 * Pids of running processes named like `binary`. The name comes from
 * /proc/<pid>/stat, which stays readable although arkvale makes itself
 * non-dumpable (its /proc/<pid>/exe is not).
 */
export async function pidsOf(binary) {
  const comm = basename(binary).slice(0, 15);
  const pids = [];
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = await readFile(`/proc/${name}/stat`, "utf8");
      const state = stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3);
      if (stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) === comm && state !== "Z") pids.push(Number(name));
    } catch {
      /* gone meanwhile */
    }
  }
  return pids;
}

/** Process start time of a pid in epoch milliseconds (10 ms resolution). */
export async function processStartEpochMs(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const startTicks = Number(fields[19]); // field 22 of stat: start time in clock ticks since boot
  const bootSeconds = Number((await readFile("/proc/stat", "utf8")).match(/^btime (\d+)$/m)[1]);
  const { stdout } = await execFileAsync("getconf", ["CLK_TCK"]);
  return bootSeconds * 1000 + (startTicks * 1000) / Number(stdout.trim());
}

/** Calls the WebDriver HTTP API; throws on a WebDriver error with its message. */
async function request(base, method, path, body, timeoutMs = 60000) {
  const response = await fetch(`${base}${path}`, {
    method,
    signal: AbortSignal.timeout(timeoutMs),
    headers: body === undefined ? undefined : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new Error(`${method} ${path}: HTTP ${response.status}: ${text}`);
  }
  if (!response.ok) {
    const error = new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    error.webdriver = json.value;
    throw error;
  }
  return json.value;
}

/**
 * Starts Xvfb and WebKitWebDriver. Options: env (extra environment for the app,
 * e.g. { GTK_THEME: "Adwaita:dark" }). Resolves with a Driver.
 */
export async function startDriver({ env = {} } = {}) {
  const driver = new Driver(env);
  try {
    await driver.start();
  } catch (error) {
    await driver.stop();
    throw error;
  }
  return driver;
}

export class Driver {
  constructor(env) {
    this.extraEnv = env;
    this.xvfb = null;
    this.display = null;
    this.apps = new Set();
    this.dataHomes = new Set();
  }

  async start() {
    const { display, process: xvfb } = await startXvfb();
    this.xvfb = xvfb;
    this.display = display;
  }

  /** Environment for a process on this display with the given data home. */
  env(dataHome, extra = {}) {
    return {
      ...process.env,
      DISPLAY: this.display,
      XDG_DATA_HOME: dataHome,
      // Default handlers (mimeapps.list) come from the data home too, never from the machine's settings.
      XDG_CONFIG_HOME: join(dataHome, "config"),
      // Keep the app off any session bus of the machine running the tests.
      DBUS_SESSION_BUS_ADDRESS: "disabled:",
      NO_AT_BRIDGE: "1",
      ...this.extraEnv,
      ...extra,
    };
  }

  /**
   * Starts the app with a WebDriver session on its window and waits for its page.
   * Options: dataHome (reuse a folder; default a fresh one), env (extra app
   * environment), waitForPage (default true: the bridge exists and the
   * document has loaded).
   */
  async launch({ dataHome, env = {}, waitForPage = true } = {}) {
    const home = dataHome ?? (await makeDataHome());
    this.dataHomes.add(home);
    const [inspectorPort, port] = await freePorts(2);
    const inspector = `127.0.0.1:${inspectorPort}`;
    const log = { text: "" };
    const keep = (chunk) => {
      log.text += chunk;
    };
    // The same variables WebKitWebDriver sets when it starts a browser itself.
    const child = track(
      spawn(binaryPath(), [], {
        env: { GTK_OVERLAY_SCROLLING: "1", ...this.env(home, env), WEBKIT_INSPECTOR_SERVER: inspector },
        stdio: ["ignore", "pipe", "pipe"],
        detached: true,
      }),
    );
    child.stdout.on("data", keep);
    child.stderr.on("data", keep);
    const webdriver = track(
      // The driver only connects to the app: it never gets the app's extra environment.
      spawn("WebKitWebDriver", [`--port=${port}`, `--target=${inspector}`], {
        env: this.env(home),
        stdio: ["ignore", "pipe", "pipe"],
        detached: true,
      }),
    );
    webdriver.stdout.on("data", keep);
    webdriver.stderr.on("data", keep);
    const app = new App(this, { dataHome: home, env, child, webdriver, base: `http://127.0.0.1:${port}`, log });
    this.apps.add(app);
    try {
      await waitFor(
        async () => {
          if (webdriver.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${log.text}`);
          const value = await request(app.base, "GET", "/status");
          return value && value.ready;
        },
        { what: "WebKitWebDriver to listen" },
      );
      await app.attach();
      if (waitForPage) await app.waitForPage();
    } catch (error) {
      await app.close();
      throw error;
    }
    return app;
  }

  /**
   * Real X input on this display (XTest), for what must pass through the
   * native window: window dragging, the window's key shortcuts. Steps:
   * ["move", x, y] in root pixels, ["down", button], ["up", button],
   * ["keydown", keysym], ["keyup", keysym], ["sleep", ms].
   */
  async xinput(steps) {
    const script = new URL("./xinput.py", import.meta.url).pathname;
    const args = steps.map(([verb, ...values]) => `${verb}:${values.join(",")}`);
    await execFileAsync("python3", [script, ...args], { env: this.env(tmpdir()), timeout: 20000 });
  }

  /** Presses a key combination on this display, e.g. pressKeys("Control_L", "w"). */
  pressKeys(...keysyms) {
    return this.xinput([
      ...keysyms.map((k) => ["keydown", k]),
      ...keysyms.reverse().map((k) => ["keyup", k]),
      ["sleep", 100],
    ]);
  }

  /** Reads an X selection of this display with xclip: CLIPBOARD unless `selection` says "primary". */
  async readClipboard(target, selection = "clipboard") {
    const args = ["-o", "-selection", selection];
    if (target) args.push("-t", target);
    const { stdout } = await execFileAsync("xclip", args, { env: this.env(tmpdir()), timeout: 5000, encoding: "buffer" });
    return stdout.toString("utf8");
  }

  /**
   * Runs the binary directly (no WebDriver) on this display and resolves with
   * { code, signal, stdout, stderr } when it exits, or rejects after timeoutMs.
   */
  async runBinary({ dataHome, env = {}, timeoutMs = 20000 } = {}) {
    const child = track(
      spawn(binaryPath(), [], { env: this.env(dataHome, env), stdio: ["ignore", "pipe", "pipe"], detached: true }),
    );
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (c) => {
      stdout += c;
    });
    child.stderr.on("data", (c) => {
      stderr += c;
    });
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        killTree(child).then(() => reject(new Error(`arkvale did not exit within ${timeoutMs} ms; stderr: ${stderr}`)));
      }, timeoutMs);
      child.once("error", reject);
      child.once("exit", (code, signal) => {
        clearTimeout(timer);
        resolve({ code, signal, stdout, stderr });
      });
    });
  }

  /** Ends every app, the driver and Xvfb, and removes the data homes. Safe to call twice. */
  async stop({ keepData = false } = {}) {
    for (const app of [...this.apps]) await app.close().catch(() => {});
    if (this.xvfb) {
      await killTree(this.xvfb);
      this.xvfb = null;
    }
    if (!keepData) {
      for (const home of this.dataHomes) await rm(home, { recursive: true, force: true });
      this.dataHomes.clear();
    }
  }
}

/** One running app, the WebDriver session on its window, and helpers to drive its page. */
export class App {
  constructor(driver, { dataHome, env, child, webdriver, base, log }) {
    this.driver = driver;
    this.dataHome = dataHome;
    this.env = env;
    this.child = child;
    this.webdriver = webdriver;
    this.base = base;
    this.log = log;
    this.pid = child.pid;
    this.sessionId = null;
  }

  /** Starts a WebDriver session on the app's window (again, after the last one ended). */
  async attach() {
    // The app's inspector takes a moment to listen; until then the driver refuses the session.
    const session = await waitFor(
      async () => {
        if (this.child.exitCode !== null || this.child.signalCode !== null) {
          throw new Error(`arkvale exited (${this.child.exitCode ?? this.child.signalCode}): ${this.log.text}`);
        }
        return request(this.base, "POST", "/session", { capabilities: { alwaysMatch: { unhandledPromptBehavior: "ignore" } } }, 30000);
      },
      { timeoutMs: 30000, intervalMs: 200, what: "a WebDriver session (is ARKVALE_BINARY a -DARKVALE_WEBDRIVER=ON build?)" },
    ).catch(async (error) => {
      // A start that never gets this far is a fault of its own: say where the app stood.
      error.message += `\n${await describeProcesses(this.pid)}\nlog: ${this.log.text.slice(-4000)}`;
      throw error;
    });
    this.sessionId = session.sessionId;
  }

  /**
   * Raw WebDriver call on this session: cmd("POST", "/url", {...}). When the
   * session has ended (its page's process ended: every lock starts the page
   * over), a new session is attached and the call made once more.
   */
  async cmd(method, path, body) {
    try {
      return await request(this.base, method, `/session/${this.sessionId}${path}`, body);
    } catch (error) {
      if (error.webdriver?.error !== "invalid session id" || path === "") throw error;
      await this.attach();
      return request(this.base, method, `/session/${this.sessionId}${path}`, body);
    }
  }

  /**
   * Pids of the app's web processes (its page's process, at most one but while it
   * starts over). In WebKit's sandbox a web process is a grandchild of the app,
   * under bubblewrap: every descendant counts.
   */
  async webProcesses() {
    const processes = [];
    for (const name of await readdir("/proc")) {
      if (!/^\d+$/.test(name)) continue;
      try {
        const stat = await readFile(`/proc/${name}/stat`, "utf8");
        const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        if (fields[0] !== "Z") processes.push({ pid: Number(name), ppid: Number(fields[1]), comm });
      } catch {
        /* gone meanwhile */
      }
    }
    const descendants = new Set([this.pid]);
    for (let grown = true; grown; ) {
      grown = false;
      for (const p of processes) {
        if (!descendants.has(p.pid) && descendants.has(p.ppid)) {
          descendants.add(p.pid);
          grown = true;
        }
      }
    }
    return processes.filter((p) => p.comm === "WebKitWebProces" && p.pid !== this.pid && descendants.has(p.pid)).map((p) => p.pid);
  }

  /**
   * Runs `action`, which locks the vault, and waits until the page has started
   * over: the page's process before the action is gone, a new one shows the page,
   * and a session is attached to it. Resolves with what `action` resolved with.
   * An action that fails because the page's process ended under it (a click on
   * the lock button may not see its own end) counts once the page has started over.
   */
  async restartedBy(action, { timeoutMs = 20000 } = {}) {
    const before = await this.webProcesses();
    let result;
    let failure = null;
    try {
      result = await action();
    } catch (error) {
      failure = error;
    }
    try {
      await this.waitForNewPage(before, { timeoutMs });
    } catch (error) {
      throw failure ?? error;
    }
    return result;
  }

  /**
   * Waits until the page has started over since `before` (what webProcesses()
   * answered earlier): those processes are gone, a new one shows the page, and a
   * session is attached to it. For locks that no step of the test starts.
   */
  async waitForNewPage(before, { timeoutMs = 20000 } = {}) {
    await waitFor(
      async () => {
        const now = await this.webProcesses();
        return now.length > 0 && now.every((pid) => !before.includes(pid));
      },
      { timeoutMs, what: "the page to start over in a new process" },
    );
    await this.waitForPage({ timeoutMs });
  }

  /** Runs a synchronous script (a function body) in the page; resolves with its return value. */
  execute(script, ...args) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  /** Runs a script whose last argument is the completion callback. */
  executeAsync(script, ...args) {
    return this.cmd("POST", "/execute/async", { script, args });
  }

  /**
   * Calls window.__ARKVALE__.invoke in the page. Resolves with { ok: true, value }
   * or { ok: false, error } (the rejection as the page saw it: error is its text
   * and errorType its typeof). `lock` and `wipe_all_data` start the page over:
   * the call resolves once the new page has loaded.
   */
  invoke(command, args) {
    const call = () =>
      this.executeAsync(
        `const [command, args, done] = arguments;
       const call = args === null ? window.__ARKVALE__.invoke(command) : window.__ARKVALE__.invoke(command, args);
       call.then((value) => done({ ok: true, value: value === undefined ? "<undefined>" : value }),
                 (error) => done({ ok: false, error: typeof error === "string" ? error : String(error), errorType: typeof error }));`,
        command,
        args === undefined ? null : args,
      );
    return command === "lock" || command === "wipe_all_data" ? this.restartedBy(call) : call();
  }

  /** Waits until the document has loaded and the bridge exists. */
  async waitForPage({ timeoutMs = 20000 } = {}) {
    await waitFor(() => this.execute("return document.readyState === 'complete' && typeof window.__ARKVALE__ === 'object';"), {
      timeoutMs,
      what: "the page to load",
    });
  }

  /** The page's current address. */
  url() {
    return this.cmd("GET", "/url");
  }

  /** Loads an address in the window (WebDriver navigation; subject to the app's navigation policy). */
  navigate(url) {
    return this.cmd("POST", "/url", { url });
  }

  /** The element id of the first match of a CSS selector; throws when there is none. */
  async find(css) {
    const value = await this.cmd("POST", "/element", { using: "css selector", value: css });
    return Object.values(value)[0];
  }

  /** Element ids of every match (possibly none). */
  async findAll(css) {
    const value = await this.cmd("POST", "/elements", { using: "css selector", value: css });
    return value.map((v) => Object.values(v)[0]);
  }

  /** Waits for a CSS selector to match and returns the element id. */
  waitForElement(css, options = {}) {
    return waitFor(async () => (await this.findAll(css))[0], { what: `element ${css}`, ...options });
  }

  click(elementId) {
    return this.cmd("POST", `/element/${elementId}/click`, {});
  }

  sendKeys(elementId, text) {
    return this.cmd("POST", `/element/${elementId}/value`, { text });
  }

  clear(elementId) {
    return this.cmd("POST", `/element/${elementId}/clear`, {});
  }

  text(elementId) {
    return this.cmd("GET", `/element/${elementId}/text`);
  }

  attribute(elementId, name) {
    return this.cmd("GET", `/element/${elementId}/attribute/${encodeURIComponent(name)}`);
  }

  property(elementId, name) {
    return this.cmd("GET", `/element/${elementId}/property/${encodeURIComponent(name)}`);
  }

  /** The text of an open confirm/alert prompt (WebDriver user prompt), or throws when none. */
  alertText() {
    return this.cmd("GET", "/alert/text");
  }

  acceptAlert() {
    return this.cmd("POST", "/alert/accept", {});
  }

  dismissAlert() {
    return this.cmd("POST", "/alert/dismiss", {});
  }

  /** The window as a PNG Buffer; written to `file` too when given. */
  /**
   * The window's last painted frame as a PNG. WebDriver answers once the web
   * process has drawn its next frame; the app paints without compositing, and
   * then WebKit draws a frame only where something changed, so on a page at
   * rest the screenshot would wait forever. While it waits, one invisible
   * pixel (fully transparent either way) changes colour every 30 ms.
   */
  async screenshot(file) {
    await this.execute(
      `const dot = document.createElement("div");
       dot.setAttribute("aria-hidden", "true");
       dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647;background:rgba(0,0,0,0)";
       document.documentElement.appendChild(dot);
       let n = 0;
       const timer = setInterval(() => { dot.style.background = n++ % 2 ? "rgba(0,0,0,0)" : "rgba(1,0,0,0)"; }, 30);
       window.__arkvaleScreenshotTick = () => { clearInterval(timer); dot.remove(); };`,
    );
    let png;
    try {
      png = Buffer.from(await this.cmd("GET", "/screenshot"), "base64");
    } finally {
      await this.execute("window.__arkvaleScreenshotTick?.(); delete window.__arkvaleScreenshotTick;").catch(() => {});
    }
    if (file) await writeFile(file, png);
    return png;
  }

  /** Ends this app and starts it again on the same data folder; resolves with the new App. */
  async restart(options = {}) {
    await this.close();
    return this.driver.launch({ dataHome: this.dataHome, env: this.env, ...options });
  }

  /** Ends the session and the app, and waits until the app is gone (the vault's lock with it). */
  async close() {
    if (!this.driver.apps.has(this)) return;
    this.driver.apps.delete(this);
    if (this.sessionId) await request(this.base, "DELETE", `/session/${this.sessionId}`).catch(() => {});
    await killTree(this.webdriver);
    await killTree(this.child);
  }
}

/**
 * Installs, in a data home, a fake default handler for http, https, mailto and
 * tel addresses that only records them. Resolves with a function that reads
 * the addresses handed to it so far, in order. Install before launching.
 */
export async function installUrlRecorder(dataHome) {
  const apps = join(dataHome, "applications");
  const log = join(dataHome, "opened-urls.txt");
  const script = join(dataHome, "record-url.sh");
  await mkdir(apps, { recursive: true });
  await writeFile(log, "");
  // Beside each address, the script engine's and GDK's settings the handler was started with.
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n` +
    `printf '%s\\n' "$(env | grep -E '^(JSC_|GDK_GL=)' | sort | tr '\\n' ' ')" >> '${log}.env'\n`, { mode: 0o755 });
  const schemes = ["http", "https", "mailto", "tel"];
  await writeFile(
    join(apps, "arkvale-e2e-url-recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=URL recorder\nNoDisplay=true\nExec=${script} %u\n` +
      `MimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join("")}\n`,
  );
  const defaults = `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=arkvale-e2e-url-recorder.desktop\n`).join("")}`;
  await mkdir(join(dataHome, "config"), { recursive: true });
  await writeFile(join(dataHome, "config", "mimeapps.list"), defaults);
  const opened = async () => (await readFile(log, "utf8")).split("\n").filter(Boolean);
  // Per address opened, its handler's JSC_ and GDK_GL variables as "NAME=value" strings.
  opened.environments = async () =>
    (await readFile(`${log}.env`, "utf8").catch(() => "")).split("\n").slice(0, -1).map((line) => line.split(" ").filter(Boolean));
  return opened;
}

/** Puts a file into the vault folder of a data home (e.g. a broken passwords.db). */
export async function writeVaultFile(dataHome, name, content) {
  await mkdir(vaultDir(dataHome), { recursive: true });
  await writeFile(join(vaultDir(dataHome), name), content);
}
