// Locks the vault after a stretch without pointer, keyboard or wheel activity while the main view
// is shown. Time is read from the wall clock on every check, never counted in ticks, so a machine
// that slept past the deadline locks at the first check after it wakes.

export const ACTIVITY_EVENTS = [
  "pointerdown",
  "pointermove",
  "mousedown",
  "mousemove",
  "keydown",
  "wheel",
  "touchstart",
] as const;

/** Events after which a check runs at once (the page coming back after a sleep or from the background). */
export const WAKE_EVENTS = ["visibilitychange", "focus", "pageshow"] as const;

export interface InactivityOptions {
  /** Where activity and wake events are heard; normally the window. */
  target: Pick<EventTarget, "addEventListener" | "removeEventListener">;
  /** Wall clock in milliseconds. */
  now: () => number;
  /** The current `auto_lock_minutes`; 0 (or anything not positive) means never. */
  minutes: () => number;
  /** True while the main view is shown. */
  mainShown: () => boolean;
  /** The store's lock action. */
  lock: () => Promise<unknown>;
  /** How often the clock is looked at. */
  checkEveryMs?: number;
}

export interface InactivityLock {
  /** Look at the clock now (also called on every store change). */
  check(): void;
  stop(): void;
}

export function startInactivityLock(opts: InactivityOptions): InactivityLock {
  let last = opts.now();
  let shown = opts.mainShown();
  let locking = false;

  const onActivity = (): void => {
    last = opts.now();
  };

  const check = (): void => {
    const isShown = opts.mainShown();
    const t = opts.now();
    if (!isShown) {
      shown = false;
      return;
    }
    if (!shown) {
      // the main view has just come up: the time counts from here
      shown = true;
      last = t;
      return;
    }
    if (t < last) last = t; // the clock was set back
    const minutes = opts.minutes();
    if (!(minutes > 0) || locking) return;
    if (t - last >= minutes * 60_000) {
      locking = true;
      opts.lock().then(
        () => {
          locking = false;
        },
        () => {
          // a failed lock leaves the main view; the next check tries again
          locking = false;
        },
      );
    }
  };

  const listen = { capture: true, passive: true } as const;
  for (const ev of ACTIVITY_EVENTS) opts.target.addEventListener(ev, onActivity, listen);
  for (const ev of WAKE_EVENTS) opts.target.addEventListener(ev, check, listen);
  const timer = setInterval(check, opts.checkEveryMs ?? 1000);

  return {
    check,
    stop(): void {
      clearInterval(timer);
      for (const ev of ACTIVITY_EVENTS) opts.target.removeEventListener(ev, onActivity, listen);
      for (const ev of WAKE_EVENTS) opts.target.removeEventListener(ev, check, listen);
    },
  };
}
