// The page's first steps in the real window: setup on first start, unlock on
// every later start, and the light and dark looks of those screens and of the
// main frame.
//
// Screenshots go to ARKVALE_SCREENSHOTS (a folder) when it is set.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { inflateSync } from "node:zlib";
import { startDriver, waitFor } from "./lib/app.mjs";
import { button, CONFIRM_FIELD, ENTER, LOCK_BUTTON, pageText, SETUP_FIELD, UNLOCK_FIELD } from "./lib/ui.mjs";

const MASTER = "Abcdef1!";

async function createMasterPassword(app) {
  await app.sendKeys(await app.waitForElement(SETUP_FIELD), MASTER);
  await app.sendKeys(await app.waitForElement(CONFIRM_FIELD), MASTER);
  await app.click(await button(app, "创建主密码"));
  await app.waitForElement(LOCK_BUTTON);
}

describe("setup and unlock in the real window", () => {
  let driver;
  before(async () => {
    driver = await startDriver();
  });
  after(async () => {
    await driver?.stop();
  });

  test("first start sets up, a restart asks to unlock, a wrong password is refused, the right one opens", async () => {
    let app = await driver.launch();

    // First start: the setup screen, with the button disabled until both fields agree.
    await app.waitForElement(SETUP_FIELD);
    assert.match(await pageText(app), /设置主密码以保护您的数据/);
    const create = await button(app, "创建主密码");
    await app.sendKeys(await app.find(SETUP_FIELD), MASTER);
    assert.equal(await app.property(create, "disabled"), true);
    assert.match(await pageText(app), /强/);
    await app.sendKeys(await app.find(CONFIRM_FIELD), MASTER.slice(0, 3));
    assert.match(await pageText(app), /两次密码不一致/);
    await app.sendKeys(await app.find(CONFIRM_FIELD), MASTER.slice(3) + ENTER);

    // Creating the master password reaches the main view with its top bar.
    await app.waitForElement(LOCK_BUTTON);
    assert.equal(await app.attribute(await app.find(LOCK_BUTTON), "title"), "锁定");
    assert.ok(await app.find("[data-drag-region] button[aria-label='设置']"));
    const has = await app.invoke("check_has_master_password");
    assert.deepEqual(has, { ok: true, value: true });

    // After a restart the unlock screen shows, with the field focused.
    app = await app.restart();
    const field = await app.waitForElement(UNLOCK_FIELD);
    assert.match(await pageText(app), /输入主密码解锁/);
    assert.equal(await app.findAll(SETUP_FIELD).then((l) => l.length), 0);
    await waitFor(() => app.execute("return document.activeElement && document.activeElement.placeholder === '主密码';"), {
      what: "focus in the unlock field",
    });

    // A wrong password: the fixed line, the field emptied, focused and bordered in danger.
    await app.sendKeys(field, "wrong-password" + ENTER);
    await waitFor(async () => (await pageText(app)).includes("密码错误，请重试"), { what: "the error line" });
    const state = await app.execute(
      `const f = document.querySelector("input[placeholder='主密码']");
       return { value: f.value, focused: document.activeElement === f, border: f.style.borderColor };`,
    );
    assert.deepEqual(state, { value: "", focused: true, border: "var(--danger)" });
    assert.doesNotMatch(await pageText(app), /主密码错误/);

    // Enter in the empty field sends an empty password, which is refused too.
    await app.sendKeys(await app.find(UNLOCK_FIELD), ENTER);
    await waitFor(async () => (await pageText(app)).includes("密码错误，请重试"), { what: "the error line again" });

    // The right one reaches the main view.
    await app.sendKeys(await app.waitForElement(UNLOCK_FIELD), MASTER);
    await app.click(await button(app, "解锁"));
    await app.waitForElement(LOCK_BUTTON);
    assert.doesNotMatch(await pageText(app), /密码错误/);

    // The lock button returns to the unlock screen, in a page started over.
    await app.restartedBy(async () => app.click(await app.find(LOCK_BUTTON)));
    await app.waitForElement(UNLOCK_FIELD);
    assert.deepEqual(await app.invoke("get_entries"), { ok: false, error: "应用已锁定", errorType: "string" });
  });
});

// ---- looks ----

/** Decodes an 8-bit RGB or RGBA, non-interlaced PNG into { width, height, pixel(x, y) }. */
function decodePng(buffer) {
  let pos = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  while (pos < buffer.length) {
    const length = buffer.readUInt32BE(pos);
    const type = buffer.toString("latin1", pos + 4, pos + 8);
    const body = buffer.subarray(pos + 8, pos + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "8-bit PNG");
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, "RGB or RGBA PNG");
      assert.equal(body[12], 0, "not interlaced");
    } else if (type === "IDAT") {
      idat.push(body);
    }
    pos += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = [];
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? line[x - channels] : 0;
      const b = prev[x];
      const c = x >= channels ? prev[x - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[x] = (line[x] + add) & 0xff;
    }
    rows.push(line);
    prev = line;
  }
  return {
    width,
    height,
    pixel(x, y) {
      const i = Math.round(x) * channels;
      const row = rows[Math.round(y)];
      return "#" + [row[i], row[i + 1], row[i + 2]].map((v) => v.toString(16).padStart(2, "0")).join("");
    },
  };
}

function near(actual, expected, tolerance = 2) {
  const parse = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return parse(actual).every((v, i) => Math.abs(v - parse(expected)[i]) <= tolerance);
}

/** `over` laid at `alpha` (0..255) on `under`. */
function blend(over, alpha, under) {
  const parse = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  const [o, u] = [parse(over), parse(under)];
  return "#" + o.map((v, i) => Math.round(u[i] + ((v - u[i]) * alpha) / 255).toString(16).padStart(2, "0")).join("");
}

const TOKENS = {
  light: { bgPrimary: "#ffffff", bgSecondary: "#f8fafc", accent: "#6366f1", accentLightAlpha: 0x14 },
  dark: { bgPrimary: "#0f172a", bgSecondary: "#1e293b", accent: "#818cf8", accentLightAlpha: 0x1a },
};

/** A point a few pixels inside an element's box, in screenshot pixels. */
function inside(app, css, dx = 6, dy = 6) {
  return app.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     const k = window.devicePixelRatio || 1;
     return [(r.left + arguments[1]) * k, (r.top + arguments[2]) * k];`,
    css,
    dx,
    dy,
  );
}

for (const theme of ["light", "dark"]) {
  describe(`${theme} look of setup, unlock and the main frame`, () => {
    const env = theme === "dark" ? { GTK_THEME: "Adwaita:dark" } : {};
    const tokens = TOKENS[theme];
    let driver;
    before(async () => {
      driver = await startDriver({ env });
    });
    after(async () => {
      await driver?.stop();
    });

    test("colours follow the design tokens", async () => {
      const dir = process.env.ARKVALE_SCREENSHOTS;
      if (dir) await mkdir(dir, { recursive: true });
      const shot = async (app, name) => {
        // The screenshot is the last painted frame: let the page paint what the DOM now holds.
        await app.executeAsync("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 150)));");
        return decodePng(await app.screenshot(dir ? join(dir, `${name}-${theme}.png`) : undefined));
      };
      const check = (png, [x, y], expected, what) => {
        const actual = png.pixel(x, y);
        assert.ok(near(actual, expected), `${what}: ${actual}, expected ${expected}`);
      };

      let app = await driver.launch();
      await app.waitForElement(SETUP_FIELD);
      let png = await shot(app, "setup");
      check(png, [3, 3], tokens.bgSecondary, "setup window background");
      check(png, await inside(app, "form", 0, -4), tokens.bgPrimary, "setup card");
      check(png, await inside(app, SETUP_FIELD, 4, 4), tokens.bgSecondary, "setup field");

      await createMasterPassword(app);
      png = await shot(app, "main");
      check(png, await inside(app, "[data-drag-region]:has(button[aria-label='锁定'])", 8, 8), tokens.bgPrimary, "top bar");
      // The settings button takes the accent colour only while the panel is open.
      await app.click(await app.find("button[aria-label='设置']"));
      await waitFor(() => app.execute("return document.querySelector(\"button[aria-label='设置']\").getAttribute('aria-pressed') === 'true';"), {
        what: "the settings panel",
      });
      png = await shot(app, "main-settings");
      check(
        png,
        await inside(app, "button[aria-label='设置']", 4, 15),
        blend(tokens.accent, tokens.accentLightAlpha, tokens.bgPrimary),
        "settings button background (accent-light over the primary background)",
      );
      await app.click(await app.find("button[aria-label='设置']"));

      app = await app.restart();
      await app.sendKeys(await app.waitForElement(UNLOCK_FIELD), "wrong-password" + ENTER);
      await waitFor(async () => (await pageText(app)).includes("密码错误，请重试"), { what: "the error line" });
      png = await shot(app, "unlock");
      check(png, [3, 3], tokens.bgSecondary, "unlock window background");
      check(png, await inside(app, "form", 0, -4), tokens.bgPrimary, "unlock card");
      // The emptied field has the focus: its border takes the accent colour over the danger one.
      check(png, await inside(app, UNLOCK_FIELD, 0, 20), tokens.accent, "focused unlock field border");
    });
  });
}
