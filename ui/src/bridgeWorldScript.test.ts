// The shell's world (the injected bridge_world.js), run in a stand-in window: it
// asks the page's start-up questions as the document starts and sends their
// answers to the page in one message, so that the page's first screen has them
// all; an answer that is slow to come follows on its own.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import source from "../../src/shell/inject/bridge_world.js?raw";

function loadWorld() {
  const asked: { command: string; resolve(result: string): void; reject(error: Error): void }[] = [];
  const sent: unknown[] = [];
  const handler = {
    postMessage: (m: { command: string }) =>
      new Promise<string>((resolve, reject) => asked.push({ command: m.command, resolve, reject })),
  };
  const win: Record<string, unknown> = { webkit: { messageHandlers: { arkvale: handler } }, postMessage: () => {} };
  win.top = win;
  class Channel {
    port1 = { postMessage: (m: unknown) => sent.push(m), onmessage: null };
    port2 = {};
  }
  // as the shell fills it in (kStartupQuestions, the app's origin)
  const filled = source
    .replaceAll("%APP_ORIGIN%", "arkvale://localhost")
    .replaceAll("%STARTUP_QUESTIONS%", "view_state_take,check_has_master_password");
  new Function("window", "location", "MessageChannel", "setTimeout", "clearTimeout", filled)(
    win,
    { protocol: "arkvale:", host: "localhost" },
    Channel,
    setTimeout,
    clearTimeout,
  );
  const answer = (command: string) => asked.find((a) => a.command === command)!;
  return { asked, sent, answer };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe("the start-up answers from the shell's world", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("go to the page in one message, errors as their text", async () => {
    const world = loadWorld();
    expect(world.asked.map((a) => a.command)).toEqual(["view_state_take", "check_has_master_password"]);
    world.answer("view_state_take").resolve("null");
    await settle();
    expect(world.sent).toEqual([]);
    world.answer("check_has_master_password").reject(new Error("数据库错误: x"));
    await settle();
    expect(world.sent).toEqual([
      {
        early: [
          { question: "view_state_take", ok: true, result: "null" },
          { question: "check_has_master_password", ok: false, error: "数据库错误: x" },
        ],
      },
    ]);
  });

  it("do not wait more than 50 ms for one that is slow to come, which follows on its own", async () => {
    const world = loadWorld();
    world.answer("view_state_take").resolve('{"category":"login"}');
    await vi.advanceTimersByTimeAsync(49);
    expect(world.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(world.sent).toEqual([
      { early: [{ question: "view_state_take", ok: true, result: '{"category":"login"}' }] },
    ]);
    world.answer("check_has_master_password").resolve("true");
    await settle();
    expect(world.sent).toEqual([
      { early: [{ question: "view_state_take", ok: true, result: '{"category":"login"}' }] },
      { early: [{ question: "check_has_master_password", ok: true, result: "true" }] },
    ]);
  });
});
