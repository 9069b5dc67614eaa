// Lock-to-unlock-screen time in the real window: from a press on the lock
// button to the new page's first paint (its own clock) and to its unlock screen
// as the test sees it (after attaching a new WebDriver session, so an upper
// bound). Prints figures; checks nothing. Goal: under a second on a quiet machine.
//
//   ARKVALE_BINARY=$PWD/build/test/arkvale node tests/e2e/bench/lock.mjs [runs]
import { sleep, startDriver } from "../lib/app.mjs";
import { LOCK_BUTTON, setup, unlock, UNLOCK_FIELD } from "../lib/ui.mjs";

const RUNS = Number(process.argv[2] ?? 7);
const MASTER = "Abcdef1!";

const driver = await startDriver();
const painted = [];
const seen = [];
try {
  const app = await driver.launch();
  await setup(app, MASTER);
  for (let i = 0; i < RUNS; i++) {
    await sleep(500);
    const clickedAt = Date.now();
    await app.restartedBy(async () => app.click(await app.find(LOCK_BUTTON)));
    await app.waitForElement(UNLOCK_FIELD, { intervalMs: 10 });
    seen.push(Date.now() - clickedAt);
    const paint = await app.execute("const p = performance.getEntriesByType('paint')[0]; return p ? performance.timeOrigin + p.startTime : null;");
    if (paint !== null) painted.push(paint - clickedAt);
    await unlock(app, MASTER);
  }
} finally {
  await driver.stop();
}
const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  if (!sorted.length) return "no samples";
  return `median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms, min ${sorted[0].toFixed(0)} ms, max ${sorted.at(-1).toFixed(0)} ms`;
};
console.log(`runs: ${RUNS}`);
console.log(`lock press -> new page's first paint:        ${stats(painted)}`);
console.log(`lock press -> unlock screen seen by the test: ${stats(seen)}`);
