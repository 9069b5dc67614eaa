// Steps through the page as a user takes them, for tests that need a vault with
// entries in the real window: set up, create, search, select, reveal, copy.

import { waitFor } from "./app.mjs";

export const ENTER = "\uE007";
export const SETUP_FIELD = "input[placeholder='至少 6 个字符']";
export const CONFIRM_FIELD = "input[placeholder='再次输入主密码']";
export const UNLOCK_FIELD = "input[placeholder='主密码']";
export const LOCK_BUTTON = "button[aria-label='锁定']";
export const SEARCH = "input[placeholder='搜索密码...']";
// Emptied by keys as a user would (select all, delete): WebDriver's own clear sends no input event.
export const SELECT_ALL_DELETE = "\uE009a\uE009\uE017";

export async function byXpath(app, xpath, what) {
  return waitFor(
    async () => {
      const found = await app.cmd("POST", "/elements", { using: "xpath", value: xpath });
      return found.length ? Object.values(found[0])[0] : null;
    },
    { what },
  );
}

export const button = (app, label) => byXpath(app, `//button[normalize-space()='${label}']`, `button ${label}`);
export const labelled = (app, label) => app.waitForElement(`[aria-label='${label}']`);
export const pageText = (app) => app.execute("return document.body.innerText;");
/** The titles of the list's rows, top to bottom. */
export const rowTitles = (app) =>
  app.execute(
    "return [...document.querySelectorAll('[data-entry-id]')].sort((a, b) => a.offsetTop - b.offsetTop).map((r) => r.querySelector('div + div > div').textContent);",
  );
export const detailTitle = (app) =>
  app.execute("const t = document.querySelector('[data-testid=detail-title]'); return t && t.textContent;");
export const fieldValue = (app, caption) =>
  app.execute(`return document.querySelector('[data-field="${caption}"] [data-testid=field-value]').textContent;`);
// by tooltip: the accessible names also say the field ("复制密码")
export const inField = (app, caption, tooltip) => app.waitForElement(`[data-field='${caption}'] [title='${tooltip}']`);

/** The clipboard's text, or null while it has no owner or no text. */
export async function clipboardText(driver) {
  try {
    return await driver.readClipboard();
  } catch {
    return null;
  }
}

export async function typeInto(app, css, text) {
  await app.sendKeys(await app.waitForElement(css), SELECT_ALL_DELETE + text);
}

export async function search(app, text) {
  await typeInto(app, SEARCH, text);
  await waitFor(async () => (await app.execute("return document.querySelector(arguments[0]).value;", SEARCH)) === text, {
    what: `search text ${JSON.stringify(text)}`,
  });
}

export async function setup(app, master) {
  await app.sendKeys(await app.waitForElement(SETUP_FIELD), master);
  await app.sendKeys(await app.waitForElement(CONFIRM_FIELD), master + ENTER);
  await app.waitForElement(LOCK_BUTTON);
}

export async function unlock(app, master) {
  await app.sendKeys(await app.waitForElement(UNLOCK_FIELD), master + ENTER);
  await app.waitForElement(LOCK_BUTTON);
}

/** Creates an entry through the editor: { category, title, username, password, url, notes, tags }. */
export async function createEntry(app, e) {
  await app.click(await button(app, "新建密码"));
  await app.waitForElement("#editor-category");
  await app.click(await app.find(`#editor-category option[value='${e.category}']`));
  await waitFor(() => app.execute("return document.querySelector('#editor-category').value === arguments[0];", e.category), {
    what: `category ${e.category}`,
  });
  for (const field of ["title", "username", "password", "url", "notes", "tags"]) {
    if (e[field] !== undefined) await app.sendKeys(await app.find(`#editor-${field}`), e[field]);
  }
  await app.click(await button(app, "创建"));
  await waitFor(async () => (await app.findAll("#editor-category")).length === 0, { what: "the editor to close" });
}

/** Selects the list row whose title is `title` and waits for its detail. */
export async function selectRow(app, title) {
  const id = await waitFor(
    () =>
      app.execute(
        "const r = [...document.querySelectorAll('[data-entry-id]')].find((r) => r.querySelector('div + div > div').textContent === arguments[0]); return r && r.getAttribute('data-entry-id');",
        title,
      ),
    { what: `row ${title}` },
  );
  await app.click(await app.find(`[data-entry-id='${id}']`));
  await waitFor(async () => (await detailTitle(app)) === title, { what: `detail of ${title}` });
}

/** Reveals the shown entry's password and waits until it reads `password`. */
export async function reveal(app, password) {
  await app.click(await inField(app, "密码", "显示"));
  await waitFor(async () => (await fieldValue(app, "密码")) === password, { what: "the revealed password" });
}
