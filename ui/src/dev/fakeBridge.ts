// An in-memory stand-in for the shell's bridge and the core behind it, so the
// page can be worked on in a plain browser (`npm run dev`) and tested without
// the shell. Never part of the production bundle: only main.tsx's development
// branch and the tests import it.
import type { AppSettings, ArkvaleBridge, CommandMap, CommandName, CreateEntryRequest, KeptView, PasswordEntry, PasswordGeneratorConfig } from "../api";

export interface FakeBridgeOptions {
  /** Master password already set (the vault starts locked). */
  masterPassword?: string | null;
  entries?: PasswordEntry[];
  settings?: AppSettings;
  /** Delay of every answer in milliseconds; 0 answers on the next microtask. */
  latencyMs?: number;
}

export interface FakeCall {
  command: string;
  args: Record<string, unknown>;
}

export interface FakeBridge extends ArkvaleBridge {
  readonly calls: FakeCall[];
  /** Make every later call of `command` fail with `message` (until `succeed`). */
  fail(command: CommandName, message: string): void;
  succeed(command: CommandName): void;
  /** Answer `command` only when the returned function is called. */
  hold(command: CommandName): () => void;
  readonly vault: {
    masterPassword: string | null;
    unlocked: boolean;
    entries: PasswordEntry[];
    settings: AppSettings | null;
    clipboard: string;
    opened: string[];
    /** What the page keeps across a lock, as the shell holds it. */
    keptView: KeptView | null;
  };
}

const LOCKED = "应用已锁定";
const WRONG = "主密码错误";

function now(): string {
  return new Date().toISOString().slice(0, 19).replace("T", " ");
}

function uuid(): string {
  if (typeof crypto !== "undefined" && "randomUUID" in crypto) return crypto.randomUUID();
  return "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".replace(/[xy]/g, (c) => {
    const r = Math.floor(Math.random() * 16);
    return (c === "x" ? r : (r & 3) | 8).toString(16);
  });
}

function generate(config: PasswordGeneratorConfig): string {
  let pool = "";
  if (config.lowercase) pool += "abcdefghijklmnopqrstuvwxyz";
  if (config.uppercase) pool += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (config.numbers) pool += "0123456789";
  if (config.symbols) pool += "!@#$%^&*()-_=+[]{};:,.<>?";
  if (!pool) throw "加密错误: 至少需要选择一种字符类型";
  const length = Math.min(128, Math.max(4, config.length));
  let out = "";
  for (let i = 0; i < length; i++) out += pool[Math.floor(Math.random() * pool.length)];
  return out;
}

function fields(e: CreateEntryRequest): CreateEntryRequest {
  const { category, title, username, password, url, notes, tags, favorite } = e;
  return { category, title, username, password, url, notes, tags, favorite };
}

export function createFakeBridge(options: FakeBridgeOptions = {}): FakeBridge {
  const vault: FakeBridge["vault"] = {
    masterPassword: options.masterPassword ?? null,
    unlocked: false,
    entries: (options.entries ?? []).map((e) => ({ ...e })),
    settings: options.settings ? { ...options.settings } : null,
    clipboard: "",
    opened: [],
    keptView: null,
  };
  const failures = new Map<string, string>();
  const held = new Map<string, Array<() => void>>();
  const calls: FakeCall[] = [];

  const needUnlocked = () => {
    if (!vault.unlocked) throw LOCKED;
  };
  const find = (id: string): PasswordEntry => {
    const e = vault.entries.find((x) => x.id === id);
    if (!e) throw `未找到记录: ${id}`;
    return e;
  };
  // Newest change first, as the core lists them.
  const sorted = () => vault.entries.slice().sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0)).map((e) => ({ ...e }));

  const handlers: { [C in CommandName]: (args: CommandMap[C]["args"]) => CommandMap[C]["result"] } = {
    check_has_master_password: () => vault.masterPassword !== null,
    setup_master_password: ({ password }) => {
      if ([...password].length < 6) throw "加密错误: 主密码至少需要 6 个字符";
      if (vault.masterPassword !== null) throw "加密错误: 主密码已设置";
      vault.masterPassword = password;
      vault.unlocked = true;
      return null;
    },
    unlock: ({ password }) => {
      if (vault.masterPassword === null) throw "数据库错误: Query returned no rows";
      if (password !== vault.masterPassword) throw WRONG;
      vault.unlocked = true;
      return null;
    },
    lock: () => {
      vault.unlocked = false;
      return null;
    },
    get_entries: () => {
      needUnlocked();
      return sorted();
    },
    create_entry: ({ entry }) => {
      needUnlocked();
      const t = now();
      const created: PasswordEntry = { id: uuid(), ...fields(entry), created_at: t, updated_at: t, last_used_at: t };
      vault.entries.push(created);
      return { ...created };
    },
    update_entry: ({ entry }) => {
      needUnlocked();
      const e = find(entry.id);
      Object.assign(e, fields(entry), { updated_at: now() });
      return null;
    },
    delete_entry: ({ id }) => {
      needUnlocked();
      // Deleting what is not there is no failure for the core either.
      vault.entries = vault.entries.filter((e) => e.id !== id);
      return null;
    },
    toggle_favorite: ({ id }) => {
      needUnlocked();
      const e = vault.entries.find((x) => x.id === id);
      if (!e) throw "数据库错误: Query returned no rows";
      e.favorite = !e.favorite;
      return e.favorite;
    },
    generate_password: ({ config }) => generate(config),
    get_settings: () => ({ ...(vault.settings ?? { auto_lock_minutes: 5, clipboard_clear_seconds: 30, password_visible_seconds: 30 }) }),
    save_settings: ({ settings }) => {
      vault.settings = { ...settings };
      return null;
    },
    clipboard_write_text: ({ text }) => {
      vault.clipboard = text;
      return null;
    },
    open_url: ({ url }) => {
      if (!/^(https?|mailto|tel):/i.test(url)) throw `refused: ${url}`;
      vault.opened.push(url);
      return null;
    },
    view_state_keep: (view) => {
      vault.keptView = { category: view.category, searchQuery: view.searchQuery, showSettings: view.showSettings, settings: { ...view.settings } };
      return null;
    },
    view_state_take: () => {
      const kept = vault.keptView;
      vault.keptView = null;
      return kept;
    },
  };

  const answer = (command: string, args: Record<string, unknown>): unknown => {
    const failure = failures.get(command);
    if (failure !== undefined) throw failure;
    const handler = (handlers as Record<string, ((a: unknown) => unknown) | undefined>)[command];
    if (!handler) throw `未知命令: ${command}`;
    // Answers are JSON on the real bridge; round-trip so callers never share objects with the fake.
    const result = handler(JSON.parse(JSON.stringify(args)));
    return result === undefined ? null : JSON.parse(JSON.stringify(result));
  };

  const latency = options.latencyMs ?? 0;
  return {
    calls,
    vault,
    fail(command, message) {
      failures.set(command, message);
    },
    succeed(command) {
      failures.delete(command);
    },
    hold(command) {
      const queue: Array<() => void> = [];
      held.set(command, queue);
      return () => {
        held.delete(command);
        for (const release of queue.splice(0)) release();
      };
    },
    invoke(command, args = {}) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      return new Promise((resolve, reject) => {
        const run = () => {
          try {
            resolve(answer(command, args));
          } catch (e) {
            reject(e);
          }
        };
        const queue = held.get(command);
        if (queue) queue.push(run);
        else if (latency > 0) setTimeout(run, latency);
        else queueMicrotask(run);
      });
    },
  };
}

/** Development mode: put a fake in place unless the shell already injected the real bridge. */
export function installFakeBridgeIfMissing(): void {
  if (window.__ARKVALE__) return;
  const bridge = createFakeBridge({ latencyMs: 150 });
  const invoke = bridge.invoke.bind(bridge);
  window.__ARKVALE__ = Object.freeze({
    invoke: async (command: string, args: Record<string, unknown> = {}) => {
      const result = await invoke(command, args);
      // Let the browser's own facilities stand in for the shell's services.
      if (command === "clipboard_write_text") await navigator.clipboard?.writeText(String(args.text ?? "")).catch(() => undefined);
      if (command === "open_url") window.open(String(args.url), "_blank", "noopener");
      return result;
    },
  });
  console.info("Arkvale: development fake bridge installed (in-memory vault)");
}
