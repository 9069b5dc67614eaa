import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { copyWithClear } from "./clipboard";
import { installMainViewGuards } from "./guards";
import { entry, mainStore, settle } from "../test/kit";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-12-14T08:00:00Z"));
});
afterEach(() => {
  vi.useRealTimers();
});

describe("main view guards with the store", () => {
  it("lock through the store after the set minutes, also when the clock jumps past them at once", async () => {
    const { store, bridge } = mainStore([entry()], {
      settings: { auto_lock_minutes: 2, clipboard_clear_seconds: 30, password_visible_seconds: 30 },
    });
    const target = new EventTarget();
    const stop = installMainViewGuards(store, target);
    vi.advanceTimersByTime(60_000);
    target.dispatchEvent(new Event("keydown"));
    vi.advanceTimersByTime(119_000);
    expect(store.getState().view).toBe("main");
    // the machine sleeps: the wall clock moves on without any timer running
    vi.setSystemTime(Date.now() + 60 * 60_000);
    vi.advanceTimersByTime(1000);
    await settle();
    expect(store.getState()).toMatchObject({ view: "unlock", entries: [] });
    expect(bridge.calls.filter((c) => c.command === "lock")).toHaveLength(1);
    stop();
  });

  it("never locks with 0 minutes", async () => {
    const { store } = mainStore([], {
      settings: { auto_lock_minutes: 0, clipboard_clear_seconds: 30, password_visible_seconds: 30 },
    });
    const stop = installMainViewGuards(store, new EventTarget());
    vi.setSystemTime(Date.now() + 24 * 60 * 60_000);
    vi.advanceTimersByTime(5000);
    await settle();
    expect(store.getState().view).toBe("main");
    stop();
  });

  it("a failed lock leaves the pending clearing to its timer", async () => {
    const { store, bridge } = mainStore([]);
    const stop = installMainViewGuards(store, new EventTarget());
    await copyWithClear(
      { shell: (t) => store.api.clipboardWriteText(t), web: () => undefined },
      "pw",
      30,
      () => undefined,
    );
    await settle();
    bridge.fail("lock", "锁定失败");
    await store.lock();
    expect(store.getState().view).toBe("main");
    expect(bridge.vault.clipboard).toBe("pw");
    vi.advanceTimersByTime(30_000);
    await settle();
    expect(bridge.vault.clipboard).toBe("");
    stop();
  });
});
