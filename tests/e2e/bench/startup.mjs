// Start-up time of the real window: from the process's start (as the kernel
// records it) to the page's load event (as the page records it), over several
// launches on a fresh data folder each. Prints figures; checks nothing.
//
//   ARKVALE_BINARY=$PWD/build/test/arkvale node tests/e2e/bench/startup.mjs [runs]
import { processStartEpochMs, startDriver } from "../lib/app.mjs";

const runs = Number(process.argv[2] ?? 7);
const driver = await startDriver();
const samples = [];
try {
  for (let i = 0; i < runs; i++) {
    const app = await driver.launch();
    const started = await processStartEpochMs(app.pid);
    const { loaded, domReady } = await app.execute(
      "const t = performance.timing; return { loaded: t.loadEventEnd, domReady: t.domContentLoadedEventEnd };",
    );
    samples.push({ loaded: loaded - started, domReady: domReady - started });
    await app.close();
  }
} finally {
  await driver.stop();
}
const stats = (key) => {
  const values = samples.map((s) => s[key]).sort((a, b) => a - b);
  const median = values[Math.floor(values.length / 2)];
  return `median ${median.toFixed(0)} ms, min ${values[0].toFixed(0)} ms, max ${values.at(-1).toFixed(0)} ms`;
};
console.log(`runs: ${runs}`);
console.log(`process start -> DOMContentLoaded: ${stats("domReady")}`);
console.log(`process start -> load event:       ${stats("loaded")}`);
console.log(`each (load event): ${samples.map((s) => s.loaded.toFixed(0)).join(", ")} ms`);
