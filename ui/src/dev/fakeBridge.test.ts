// The shared command steps (tests/fixtures/command-steps.json) through the
// fake bridge. The core's tests run the same table through its dispatcher, so
// the fake the page is tested against cannot drift from the core.
import { describe, expect, it } from "vitest";
import table from "../../../tests/fixtures/command-steps.json";
import { createFakeBridge } from "./fakeBridge";

interface Step {
  command: string;
  args?: Record<string, unknown>;
  ok?: unknown;
  error?: string;
}

const TIME = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/;

class Bindings {
  private readonly values = new Map<string, string>();

  /** $name in argument strings and error texts stands for the bound value. */
  substitute<T>(value: T): T {
    if (typeof value === "string") {
      let text: string = value;
      for (const [name, bound] of this.values) text = text.split(name).join(bound);
      return text as T;
    }
    if (Array.isArray(value)) return value.map((v) => this.substitute(v)) as T;
    if (value !== null && typeof value === "object") {
      return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, this.substitute(v)])) as T;
    }
    return value;
  }

  /** What differs between the expected and the actual answer; "" when they match. */
  match(expected: unknown, actual: unknown, where: string): string {
    if (typeof expected === "string" && expected.startsWith("$")) {
      if (typeof actual !== "string") return `${where}: expected a text, got ${JSON.stringify(actual)}`;
      if (expected === "$time") return TIME.test(actual) ? "" : `${where}: not a time stamp: ${actual}`;
      if (expected.startsWith("$re:"))
        return new RegExp(expected.slice(4)).test(actual) ? "" : `${where}: ${actual} does not match ${expected}`;
      const bound = this.values.get(expected);
      if (bound === undefined) this.values.set(expected, actual);
      return bound === undefined || bound === actual ? "" : `${where}: ${expected} was ${bound}, now ${actual}`;
    }
    if (Array.isArray(expected)) {
      if (!Array.isArray(actual) || actual.length !== expected.length)
        return `${where}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`;
      for (let i = 0; i < expected.length; i++) {
        const d = this.match(expected[i], actual[i], `${where}[${i}]`);
        if (d) return d;
      }
      return "";
    }
    if (expected !== null && typeof expected === "object") {
      if (actual === null || typeof actual !== "object" || Array.isArray(actual))
        return `${where}: expected an object, got ${JSON.stringify(actual)}`;
      const a = actual as Record<string, unknown>;
      if (Object.keys(a).length !== Object.keys(expected).length)
        return `${where}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`;
      for (const [key, value] of Object.entries(expected)) {
        if (!(key in a)) return `${where}: missing ${key}`;
        const d = this.match(value, a[key], `${where}.${key}`);
        if (d) return d;
      }
      return "";
    }
    return Object.is(expected, actual)
      ? ""
      : `${where}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`;
  }
}

describe("the fake bridge answers the shared command steps as the core does", () => {
  it.each(table.scenarios.map((s) => [s.name, s.steps as Step[]] as const))("%s", async (_name, steps) => {
    const bridge = createFakeBridge();
    const bindings = new Bindings();
    for (const [i, step] of steps.entries()) {
      const where = `step ${i + 1} (${step.command})`;
      const answer = bridge.invoke(step.command, bindings.substitute(step.args ?? {}));
      if (step.error !== undefined) {
        await expect(answer, where).rejects.toBe(bindings.substitute(step.error));
      } else {
        const result = await answer;
        expect(bindings.match(step.ok, result, where)).toBe("");
      }
    }
  });
});
