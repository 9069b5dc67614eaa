import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearPendingNow, copyWithClear, pendingClearCount, type ClipboardWriters } from "./clipboard";
import { pressReveal } from "./reveal";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
});

/** A fake system clipboard behind the shell service and the web fallback. */
function fakeClipboard(shellWorks = true) {
  const state = { board: "before", shellWrites: [] as string[], webWrites: [] as string[] };
  const writers: ClipboardWriters = {
    shell: vi.fn(async (text: string) => {
      if (!shellWorks) throw "命令未授权";
      state.shellWrites.push(text);
      state.board = text;
    }),
    web: vi.fn(async (text: string) => {
      state.webWrites.push(text);
      state.board = text;
    }),
  };
  return { state, writers };
}

function copiedLog() {
  const log: boolean[] = [];
  return { log, set: (on: boolean) => log.push(on) };
}

describe("reveal", () => {
  it("hides after the reveal time; hiding and revealing again keeps the first timer", () => {
    let revealed = false;
    const set = (on: boolean) => (revealed = on);
    pressReveal(revealed, 30, set); // t=0 reveal
    expect(revealed).toBe(true);
    vi.advanceTimersByTime(10_000);
    pressReveal(revealed, 30, set); // t=10 hide
    expect(revealed).toBe(false);
    pressReveal(revealed, 30, set); // t=10 reveal again, second timer due at t=40
    vi.advanceTimersByTime(19_999);
    expect(revealed).toBe(true);
    vi.advanceTimersByTime(1); // t=30: the first timer, never cancelled, hides early
    expect(revealed).toBe(false);
  });
});

describe("copy", () => {
  it("writes the value, shows the tick for 2000 ms and empties the clipboard after the clearing time", async () => {
    const { state, writers } = fakeClipboard();
    const copied = copiedLog();
    await copyWithClear(writers, "secret", 10, copied.set);
    expect(state.board).toBe("secret");
    expect(copied.log).toEqual([true]);
    vi.advanceTimersByTime(2000);
    expect(copied.log).toEqual([true, false]);
    vi.advanceTimersByTime(7999);
    expect(state.board).toBe("secret");
    vi.advanceTimersByTime(1);
    expect(state.board).toBe("");
    expect(writers.web).not.toHaveBeenCalled();
  });

  it("two copies inside the clearing time: the first timer clears and the first tick timer ends the tick", async () => {
    const { state, writers } = fakeClipboard();
    const copied = copiedLog();
    await copyWithClear(writers, "one", 10, copied.set); // t=0
    vi.advanceTimersByTime(1000);
    await copyWithClear(writers, "two", 10, copied.set); // t=1
    expect(copied.log).toEqual([true, true]);
    vi.advanceTimersByTime(1000); // t=2: the first copy's tick timer
    expect(copied.log).toEqual([true, true, false]);
    vi.advanceTimersByTime(8000); // t=10: the first clearing timer empties whatever is there
    expect(state.board).toBe("");
    state.board = "copied elsewhere";
    vi.advanceTimersByTime(1000); // t=11: the second one runs too
    expect(state.board).toBe("");
    expect(state.shellWrites).toEqual(["one", "two", "", ""]);
  });

  it("ignores a failing clearing write", async () => {
    const { writers } = fakeClipboard();
    await copyWithClear(writers, "v", 5, () => undefined);
    vi.mocked(writers.shell).mockRejectedValue("剪贴板不可用");
    vi.advanceTimersByTime(5000);
    await vi.runAllTimersAsync();
    expect(writers.shell).toHaveBeenLastCalledWith("");
    expect(pendingClearCount()).toBe(0);
  });

  it("falls back to the web clipboard when the shell refuses, and clears that way too", async () => {
    const { state, writers } = fakeClipboard(false);
    const copied = copiedLog();
    await copyWithClear(writers, "pw", 5, copied.set);
    expect(writers.web).toHaveBeenCalledWith("pw");
    expect(state.board).toBe("pw");
    expect(copied.log).toEqual([true]);
    vi.advanceTimersByTime(2000);
    expect(copied.log).toEqual([true, false]);
    vi.advanceTimersByTime(3000);
    expect(state.webWrites).toEqual(["pw", ""]);
    expect(state.board).toBe("");
  });

  it("does not wait for the web fallback, and survives it throwing", async () => {
    const copied = copiedLog();
    const writers: ClipboardWriters = {
      shell: () => Promise.reject(new Error("no")),
      web: () => {
        throw new Error("no clipboard either");
      },
    };
    await copyWithClear(writers, "pw", 5, copied.set);
    expect(copied.log).toEqual([true]);
  });
});

describe("lock while a clearing is pending", () => {
  it("empties the clipboard at once; the timers still run out later", async () => {
    const { state, writers } = fakeClipboard();
    await copyWithClear(writers, "pw", 30, () => undefined);
    await copyWithClear(writers, "pw2", 30, () => undefined);
    vi.advanceTimersByTime(1000);
    clearPendingNow();
    expect(state.board).toBe("");
    expect(state.shellWrites).toEqual(["pw", "pw2", ""]); // one write for both
    expect(pendingClearCount()).toBe(2);
    vi.advanceTimersByTime(29_000);
    expect(pendingClearCount()).toBe(0);
    expect(state.shellWrites).toEqual(["pw", "pw2", "", "", ""]);
  });

  it("writes nothing when no clearing is pending", async () => {
    const { state, writers } = fakeClipboard();
    await copyWithClear(writers, "pw", 1, () => undefined);
    vi.advanceTimersByTime(1000);
    state.board = "user text";
    clearPendingNow();
    expect(state.board).toBe("user text");
  });
});
