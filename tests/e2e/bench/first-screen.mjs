// A still copy of the app's first screen (the setup card, fresh data folder) as
// one HTML file: the markup the page's script drew and every rule of its style
// sheet, with the font lists in force (the shell drops from them the families
// this system has no font for), without any script. The start-up and memory
// benchmarks' floor program shows it with --page=FILE: the platform's cost of
// that screen itself, next to the cost of the app that draws it.
//
//   ARKVALE_BINARY=$PWD/build/test/arkvale node tests/e2e/bench/first-screen.mjs OUT.html
import { writeFile } from "node:fs/promises";
import { startDriver } from "../lib/app.mjs";
import { SETUP_FIELD } from "../lib/ui.mjs";

const out = process.argv[2];
if (!out) {
  console.error("usage: node tests/e2e/bench/first-screen.mjs OUT.html");
  process.exit(2);
}

const driver = await startDriver();
let html;
try {
  const app = await driver.launch();
  await app.waitForElement(SETUP_FIELD);
  html = await app.execute(`
    const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules].map((rule) => rule.cssText));
    const lists = new Set([...document.styleSheets].flatMap((sheet) =>
      [...sheet.cssRules].flatMap((rule) => [...(rule.style ?? [])].filter((name) => name.startsWith("--font-")))));
    const root = getComputedStyle(document.documentElement);
    rules.push(":root { " + [...lists].map((name) => name + ": " + root.getPropertyValue(name).trim() + ";").join(" ") + " }");
    const body = document.body.cloneNode(true);
    body.querySelectorAll("script").forEach((script) => script.remove());
    const lang = document.documentElement.getAttribute("lang") ?? "";
    return "<!doctype html>\\n<html lang=\\"" + lang + "\\"><head><meta charset=\\"UTF-8\\"><title>" + document.title +
      "</title><style>\\n" + rules.join("\\n") + "\\n</style></head>" + body.outerHTML + "</html>\\n";
  `);
  await app.close();
} finally {
  await driver.stop();
}
await writeFile(out, html);
console.log(`first screen written to ${out} (${html.length} characters)`);
