// Copying a value with its copied mark and its clearing timer.
//
// Every copy starts its own timers and no timer is ever cancelled: after two copies inside the
// clearing time the first copy's timer empties the clipboard, and the tick goes back 2000 ms after
// the first copy. Clearing timers run on after their row is gone (another entry, the settings
// panel, a lock). Clearings still pending when the vault locks are done at once, since a locked
// vault should not leave a password on the clipboard; their timers still run out as usual.

export const COPIED_MS = 2000;

export interface ClipboardWriters {
  /** The shell's clipboard service; rejects when the write failed. */
  shell: (text: string) => Promise<unknown>;
  /** The web view's own clipboard; its outcome is never waited for. */
  web: (text: string) => Promise<unknown> | void;
}

type Path = "shell" | "web";

/** Clearing timers that have not run out yet, by the path their copy took. */
const pending = new Map<symbol, { writers: ClipboardWriters; path: Path }>();

function swallow(p: Promise<unknown> | void): void {
  if (p && typeof p.catch === "function") p.catch(() => undefined);
}

/** Writes the empty text; a failure is ignored. */
function clearVia(writers: ClipboardWriters, path: Path): void {
  try {
    swallow(path === "shell" ? writers.shell("") : writers.web(""));
  } catch {
    // a failed clearing write is ignored
  }
}

/**
 * Writes the full value and reports the copied mark through setCopied (on at once, off after
 * 2000 ms). On success through the shell, a clearing timer writes the empty text through the shell
 * after clearSeconds. When the shell refuses, the value goes through the web clipboard instead
 * (not waited for) and the clearing later goes the same way.
 */
export async function copyWithClear(
  writers: ClipboardWriters,
  value: string,
  clearSeconds: number,
  setCopied: (on: boolean) => void,
): Promise<void> {
  let path: Path = "shell";
  try {
    await writers.shell(value);
  } catch {
    path = "web";
    try {
      swallow(writers.web(value));
    } catch {
      // nothing more to try; the mark still shows, as for the shell path
    }
  }
  setCopied(true);
  setTimeout(() => setCopied(false), COPIED_MS);
  const token = Symbol("clear");
  pending.set(token, { writers, path });
  setTimeout(() => {
    pending.delete(token);
    clearVia(writers, path);
  }, clearSeconds * 1000);
}

/** Empties the clipboard now if a clearing is still due; the pending timers run on as they are. */
export function clearPendingNow(): void {
  const done = new Set<string>();
  for (const { writers, path } of pending.values()) {
    if (done.has(path)) continue; // one empty write per path is enough
    done.add(path);
    clearVia(writers, path);
  }
}

/** Number of clearing timers still running. */
export function pendingClearCount(): number {
  return pending.size;
}
