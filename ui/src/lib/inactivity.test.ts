import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startInactivityLock, type InactivityLock } from "./inactivity";

let clock = 0;
let target: EventTarget;
let lock: ReturnType<typeof vi.fn>;
let state: { main: boolean; minutes: number };
let handle: InactivityLock | null = null;

beforeEach(() => {
  vi.useFakeTimers();
  clock = 1_000_000;
  target = new EventTarget();
  state = { main: true, minutes: 5 };
  lock = vi.fn(async () => {
    state.main = false;
  });
});
afterEach(() => {
  handle?.stop();
  handle = null;
  vi.useRealTimers();
});

function start() {
  handle = startInactivityLock({
    target,
    now: () => clock,
    minutes: () => state.minutes,
    mainShown: () => state.main,
    lock,
    checkEveryMs: 1000,
  });
  return handle;
}

/** Let wall-clock time and the check timer run together, one second at a time. */
function pass(ms: number) {
  for (let t = 0; t < ms; t += 1000) {
    clock += 1000;
    vi.advanceTimersByTime(1000);
  }
}

describe("inactivity lock", () => {
  it("locks once after the set minutes without activity", () => {
    start();
    pass(5 * 60_000 - 1000);
    expect(lock).not.toHaveBeenCalled();
    pass(1000);
    expect(lock).toHaveBeenCalledTimes(1);
    pass(60_000);
    expect(lock).toHaveBeenCalledTimes(1);
  });

  it.each(["pointermove", "pointerdown", "keydown", "wheel"])("%s counts as activity", (ev) => {
    start();
    pass(4 * 60_000);
    target.dispatchEvent(new Event(ev));
    pass(4 * 60_000);
    expect(lock).not.toHaveBeenCalled();
    pass(60_000);
    expect(lock).toHaveBeenCalledTimes(1);
  });

  it("locks at the first check after the clock jumps past the deadline (a sleeping machine)", () => {
    start();
    pass(2000);
    clock += 6 * 60_000; // the machine slept; no timer ran meanwhile
    vi.advanceTimersByTime(1000);
    expect(lock).toHaveBeenCalledTimes(1);
  });

  it("checks at once when the page comes back, without waiting for the timer", () => {
    start();
    clock += 10 * 60_000;
    target.dispatchEvent(new Event("visibilitychange"));
    expect(lock).toHaveBeenCalledTimes(1);
  });

  it("does not lock after a clock set back, and counts from the new time", () => {
    start();
    clock -= 60 * 60_000;
    pass(4 * 60_000);
    expect(lock).not.toHaveBeenCalled();
  });

  it("never locks with 0 minutes, and a later setting applies from the last activity", () => {
    state.minutes = 0;
    start();
    pass(30 * 60_000);
    expect(lock).not.toHaveBeenCalled();
    state.minutes = 1;
    vi.advanceTimersByTime(1000);
    expect(lock).toHaveBeenCalledTimes(1);
  });

  it("does not count time outside the main view, and restarts the count when it shows", () => {
    state.main = false;
    const h = start();
    pass(10 * 60_000);
    state.main = true;
    h.check(); // the store reports the view change
    pass(5 * 60_000 - 1000);
    expect(lock).not.toHaveBeenCalled();
    pass(1000);
    expect(lock).toHaveBeenCalledTimes(1);
  });

  it("tries again after a failed lock, never two at a time", async () => {
    let reject: (e: unknown) => void = () => undefined;
    lock.mockImplementationOnce(() => new Promise((_, r) => (reject = r)));
    start();
    clock += 5 * 60_000;
    vi.advanceTimersByTime(1000);
    vi.advanceTimersByTime(1000);
    expect(lock).toHaveBeenCalledTimes(1); // the first is still under way
    reject("锁定失败");
    await Promise.resolve();
    await Promise.resolve();
    vi.advanceTimersByTime(1000);
    expect(lock).toHaveBeenCalledTimes(2);
  });

  it("stops listening and checking", () => {
    start().stop();
    handle = null;
    clock += 60 * 60_000;
    vi.advanceTimersByTime(5000);
    target.dispatchEvent(new Event("focus"));
    expect(lock).not.toHaveBeenCalled();
  });
});
