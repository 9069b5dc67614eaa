// The page's side of the bridge (the shell's injected script, bridge.js), run in
// a stand-in window: the start-up answers that the shell's world sends ahead
// must stand for the page's own first calls of those questions, and for no other.
import { describe, expect, it } from "vitest";
import source from "../../src/shell/inject/bridge.js?raw";

type Invoke = (command: string, args?: unknown) => Promise<unknown>;
type Message = Record<string, unknown>;

function loadBridge() {
  let listener: ((event: unknown) => void) | undefined;
  const win: Record<string, unknown> = {
    addEventListener: (type: string, fn: (event: unknown) => void) => {
      if (type === "message") listener = fn;
    },
    setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
  };
  win.top = win;
  // as the shell fills it in (kStartupQuestions)
  new Function("window", source.replaceAll("%STARTUP_QUESTIONS%", "view_state_take,check_has_master_password"))(win);
  const sent: Message[] = [];
  const port: { postMessage: (m: Message) => void; onmessage: ((e: { data: Message }) => void) | null } = {
    postMessage: (m) => sent.push(m),
    onmessage: null,
  };
  listener!({ source: win, data: "arkvale-bridge", ports: [port], stopImmediatePropagation() {} });
  const invoke = (win.__ARKVALE__ as { invoke: Invoke }).invoke;
  const answer = (data: Message) => port.onmessage!({ data });
  // the shell's world sends all start-up answers in one message
  const early = (...answers: [question: string, result: string][]) =>
    answer({ early: answers.map(([question, result]) => ({ question, ok: true, result })) });
  return { invoke, sent, answer, early };
}

describe("start-up answers sent ahead by the shell", () => {
  it("stand for the page's first calls, whichever comes first", async () => {
    // [what, the early answers before the page's calls?]
    for (const [what, answersFirst] of [
      ["answers before the calls", true],
      ["calls before the answers", false],
    ] as const) {
      const bridge = loadBridge();
      const sendAnswers = () =>
        bridge.early(["view_state_take", '{"category":"login"}'], ["check_has_master_password", "true"]);
      if (answersFirst) sendAnswers();
      const kept = bridge.invoke("view_state_take", {});
      const has = bridge.invoke("check_has_master_password", {});
      if (!answersFirst) sendAnswers();
      expect(await kept, what).toEqual({ category: "login" });
      expect(await has, what).toBe(true);
      expect(bridge.sent, what).toEqual([]);
    }
  });

  it("are dropped once the page asks anything else, and used once only", async () => {
    const bridge = loadBridge();
    bridge.early(["view_state_take", "null"]);
    void bridge.invoke("view_state_take");
    const settings = bridge.invoke("get_settings");
    bridge.early(["check_has_master_password", "false"]);
    void bridge.invoke("check_has_master_password");
    void bridge.invoke("view_state_take");
    // get_settings could have been anything, such as a setup: both later questions go to the shell.
    expect(bridge.sent.map((m) => m.command)).toEqual(["get_settings", "check_has_master_password", "view_state_take"]);
    bridge.answer({ id: bridge.sent[0].id, ok: true, result: "{}" });
    expect(await settings).toEqual({});
  });

  it("pass an error on as the call's error text", async () => {
    const bridge = loadBridge();
    const has = bridge.invoke("check_has_master_password");
    bridge.answer({ early: [{ question: "check_has_master_password", ok: false, error: "数据库错误: x" }] });
    await expect(has).rejects.toBe("数据库错误: x");
  });
});
