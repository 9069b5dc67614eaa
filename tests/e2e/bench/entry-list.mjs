// Entry list speed in the real window with a large vault, half of its titles Chinese: from a
// keystroke in the search box (plain text and pinyin) to the updated list painted, and from a press
// on a sidebar category to the list painted. Paint is
// taken as the first task after the next animation frame (rAF, then setTimeout 0), measured in
// the page with performance.now(). Then the whole list scrolled a few rows per frame: the time from
// frame to frame. Prints figures; checks nothing. Goal: median at most 16 ms.
//
//   ARKVALE_BINARY=$PWD/build/test/arkvale node tests/e2e/bench/entry-list.mjs [entries] [runs]
import { startDriver, waitFor } from "../lib/app.mjs";
import { ENTER, LOCK_BUTTON, SEARCH, setup, UNLOCK_FIELD } from "../lib/ui.mjs";

const COUNT = Number(process.argv[2] ?? 10000);
const RUNS = Number(process.argv[3] ?? 140);
const MASTER = "Abcdef1!";

const driver = await startDriver();
try {
  const app = await driver.launch();
  await setup(app, MASTER);

  // Seed through the bridge, a batch of calls at a time.
  const seedStart = Date.now();
  const seeded = await app.executeAsync(
    `const [count, done] = arguments;
     const cats = ["login", "card", "wifi", "note", "license"];
     const words = ["mail", "bank", "shop", "cloud", "game", "news", "work", "home", "travel", "video"];
     // every other title Chinese, so that pinyin keys are built and searched for half the vault
     const chinese = ["支付宝", "招商银行", "微信", "淘宝", "京东", "网易邮箱", "工商银行", "百度网盘", "腾讯视频", "哔哩哔哩"];
     (async () => {
       for (let i = 0; i < count; i += 100) {
         const batch = [];
         for (let j = i; j < Math.min(count, i + 100); j++) {
           const w = words[j % words.length];
           batch.push(window.__ARKVALE__.invoke("create_entry", { entry: {
             category: cats[j % cats.length], title: j % 2 ? chinese[(j >> 1) % chinese.length] + " 账号 " + j : w + " account " + j, username: "user" + j + "@example.com",
             password: "pw-" + j, url: w + j + ".example.com", notes: "", tags: j % 3 ? w + ",daily" : "",
             favorite: j % 11 === 0 } }));
         }
         await Promise.all(batch);
       }
       done(count);
     })().catch((e) => done("failed: " + e));`,
    COUNT,
  );
  if (seeded !== COUNT) throw new Error(`seeding: ${seeded}`);
  const seedMs = Date.now() - seedStart;

  // Lock and unlock so that the store loads the whole vault.
  // The lock starts the page over: wait for the new one before looking for its field.
  await app.restartedBy(async () => app.click(await app.find(LOCK_BUTTON)));
  const unlockStart = Date.now();
  await app.sendKeys(await app.waitForElement(UNLOCK_FIELD), MASTER + ENTER);
  await waitFor(
    () => app.execute("const c = document.querySelector('[data-testid=count-line]'); return c && c.textContent === arguments[0];", `共 ${COUNT} 条记录`),
    { what: "the whole vault in the list", timeoutMs: 120000 },
  );
  const unlockMs = Date.now() - unlockStart;

  // In-page measurement. Each sample waits for the previous frame to finish first.
  // A keystroke or a press comes at any moment within a frame, so each sample starts after a
  // random delay past the previous paint. Besides the total, each sample splits into the script
  // work (the event and the re-render it causes, through the microtasks that follow it) and the
  // rest (waiting for the frame, style, layout and paint).
  const measure = `
    const nextPaint = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const randomPhase = () => new Promise((r) => setTimeout(r, Math.random() * 16));
    const afterMicrotasks = async () => { for (let i = 0; i < 4; i++) await Promise.resolve(); };
    const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
    const pct = (a, p) => { const s = [...a].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(s.length * p))]; };
    const summary = (a, js) => ({ n: a.length, median: median(a), p90: pct(a, 0.9), max: Math.max(...a), min: Math.min(...a), jsMedian: median(js) });
  `;

  const keystroke = await app.executeAsync(
    `${measure}
     const [runs, done] = arguments;
     const input = document.querySelector("${SEARCH}");
     // typing cycles through growing texts and back to empty, as a user refines a search
     // and in pinyin: initials, full syllables, spaced
     const texts = ["m", "ma", "mai", "mail", "mail ", "mail a", "mail ac", "", "9", "99", "999", "", "s", "sh", "sho", "shop", "", "u", "us", "use", "user1", "user12", "user123", "",
       "z", "zf", "zfb", "", "y", "yi", "yin", "yinh", "yinhang", "", "w", "wa", "wang", "wang y", "wang yi", "wangyiyouxiang", "", "zhanghao 1", ""];
     (async () => {
       const samples = [];
       const js = [];
       const rows = [];
       for (let i = 0; i < runs; i++) {
         await nextPaint();
         await randomPhase();
         const text = texts[i % texts.length];
         const t0 = performance.now();
         input.value = text;
         input.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text.slice(-1) }));
         await afterMicrotasks();
         js.push(performance.now() - t0);
         await nextPaint();
         samples.push(performance.now() - t0);
         rows.push(document.querySelectorAll("[data-entry-id]").length);
       }
       input.value = "";
       input.dispatchEvent(new InputEvent("input", { bubbles: true }));
       await nextPaint();
       done({ ...summary(samples, js), maxRowsInDocument: Math.max(...rows) });
     })();`,
    RUNS,
  );

  const category = await app.executeAsync(
    `${measure}
     const [runs, done] = arguments;
     const ids = ["login", "card", "wifi", "note", "license", "favorites", "all"];
     (async () => {
       const samples = [];
       const js = [];
       for (let i = 0; i < runs; i++) {
         await nextPaint();
         await randomPhase();
         const button = document.querySelector("[data-category=" + ids[i % ids.length] + "]");
         const t0 = performance.now();
         button.click();
         await afterMicrotasks();
         js.push(performance.now() - t0);
         await nextPaint();
         samples.push(performance.now() - t0);
       }
       done(summary(samples, js));
     })();`,
    RUNS,
  );

  // Scrolling the whole list: the list scrolled by two and a half rows in every animation frame,
  // as a fast wheel or a dragged scroll bar does. Each sample is the time between two frames
  // (16.7 ms when none is missed); rows counted after each frame show that the windowed list kept
  // up (a frame with no row in view would show blank space).
  const scrolling = await app.executeAsync(
    `${measure}
     const [frames, done] = arguments;
     const list = document.querySelector("[data-testid=entry-list]");
     const frame = () => new Promise((r) => requestAnimationFrame(r));
     (async () => {
       list.scrollTop = 0;
       await nextPaint();
       const gaps = [];
       let blank = 0;
       let last = await frame();
       for (let i = 0; i < frames; i++) {
         list.scrollTop = (list.scrollTop + 157) % (list.scrollHeight - list.clientHeight);
         const now = await frame();
         gaps.push(now - last);
         last = now;
         const top = list.getBoundingClientRect().top + 1;
         const probe = document.elementFromPoint(list.getBoundingClientRect().left + 20, top + list.clientHeight / 2);
         if (!probe || !probe.closest("[data-entry-id]")) blank++;
       }
       list.scrollTop = 0;
       done({ ...summary(gaps, gaps), over33: gaps.filter((g) => g > 33.4).length, blank });
     })();`,
    RUNS * 2,
  );

  // Baseline of the method: the same measurement around a change of one small element's colour,
  // which costs nothing in script, so what it shows is the wait for the frame and its paint.
  const baseline = await app.executeAsync(
    `${measure}
     const [runs, done] = arguments;
     const dot = document.createElement("div");
     dot.style.cssText = "position:fixed;right:0;bottom:0;width:4px;height:4px;background:#000";
     document.body.appendChild(dot);
     (async () => {
       const samples = [];
       const js = [];
       for (let i = 0; i < runs; i++) {
         await nextPaint();
         await randomPhase();
         const t0 = performance.now();
         dot.style.background = i % 2 ? "#000" : "#fff";
         await afterMicrotasks();
         js.push(performance.now() - t0);
         await nextPaint();
         samples.push(performance.now() - t0);
       }
       dot.remove();
       done(summary(samples, js));
     })();`,
    RUNS,
  );

  // The same with real key presses sent by WebDriver: from the keydown handler to the paint.
  await app.executeAsync(
    `const done = arguments[0];
     const input = document.querySelector("${SEARCH}");
     window.__benchKeys = [];
     input.addEventListener("keydown", () => {
       const t0 = performance.now();
       const once = () => {
         input.removeEventListener("input", once);
         requestAnimationFrame(() => setTimeout(() => window.__benchKeys.push(performance.now() - t0), 0));
       };
       input.addEventListener("input", once);
     }, true);
     done();`,
  );
  const search = await app.find(SEARCH);
  await app.click(await app.find("[data-category=all]"));
  for (let i = 0; i < 4; i++) {
    for (const ch of i % 2 ? "zhifubao zh" : "mail account 12") await app.sendKeys(search, ch);
    await app.sendKeys(search, "\uE009a\uE009\uE017");
  }
  const realKeys = await app.execute(
    `const a = window.__benchKeys; const s = [...a].sort((x, y) => x - y);
     return { n: a.length, median: s[Math.floor(s.length / 2)], p90: s[Math.floor(s.length * 0.9)], max: s[s.length - 1], min: s[0] };`,
  );

  const f = (s) =>
    `median ${s.median.toFixed(1)} ms, p90 ${s.p90.toFixed(1)} ms, min ${s.min.toFixed(1)} ms, max ${s.max.toFixed(1)} ms (n=${s.n})` +
    (s.jsMedian === undefined ? "" : `; script work median ${s.jsMedian.toFixed(1)} ms`);
  console.log(`entries: ${COUNT} (seeded in ${(seedMs / 1000).toFixed(1)} s; unlock to full list ${unlockMs} ms)`);
  console.log(`search keystroke -> list painted:       ${f(keystroke)}; at most ${keystroke.maxRowsInDocument} rows in the document`);
  console.log(`category press -> list painted:         ${f(category)}`);
  console.log(`real key (WebDriver) -> list painted:   ${f(realKeys)}`);
  console.log(`baseline (one 4 px square recoloured):  ${f(baseline)}`);
  console.log(
    `scrolling, frame to frame:              median ${scrolling.median.toFixed(1)} ms, p90 ${scrolling.p90.toFixed(1)} ms, ` +
      `max ${scrolling.max.toFixed(1)} ms (n=${scrolling.n}); ${scrolling.over33} frames over 33 ms, ${scrolling.blank} with no row in view`,
  );
  console.log(`goal: median <= 16 ms for the first two`);
} finally {
  await driver.stop();
}
