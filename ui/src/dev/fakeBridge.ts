// An in-memory stand-in for the shell's bridge and the core behind it, so the
// page can be worked on in a plain browser (`npm run dev`) and tested without
// the shell. Never part of the production bundle: only main.tsx's development
// branch and the tests import it.
import type {
  AppSettings,
  ArkvaleBridge,
  CommandMap,
  CommandName,
  CreateEntryRequest,
  ImportResult,
  KeptView,
  PasswordEntry,
  PasswordGeneratorConfig,
  PickedFile,
} from "../api";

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
    /** What the next open dialog of an import gives: a file, or null for a cancelled dialog. */
    pickedFile: PickedFile | null;
    /** Whether the save and open dialogs of backup, restore and export are cancelled. */
    cancelDialogs: boolean;
    /** The last backup written: its master password and entries. */
    backup: { password: string; entries: PasswordEntry[] } | null;
    /** The text of the last plain export. */
    exported: string | null;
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

/** The fake reads two formats: a browser CSV without quoted fields, and Arkvale's own export. */
function readImport(content: string): {
  format: string;
  items: (CreateEntryRequest & { created_at?: string; updated_at?: string })[];
  skipped: ImportResult["skipped"];
} {
  const text = content.replace(/^\uFEFF/, "");
  if (text.trim() === "") throw "导入文件为空";
  if (text.trimStart().startsWith("[")) {
    const list = JSON.parse(text) as PasswordEntry[];
    return {
      format: "arkvale_json",
      items: list.map((e) => ({ ...fields(e), created_at: e.created_at, updated_at: e.updated_at })),
      skipped: [],
    };
  }
  const lines = text.split(/\r?\n/).filter((l) => l !== "");
  const header = lines[0].split(",");
  if (header[0] !== "name" || header[1] !== "url") throw "无法识别的导入文件格式";
  const items: CreateEntryRequest[] = [];
  const skipped: ImportResult["skipped"] = [];
  lines.slice(1).forEach((line, i) => {
    const [name, url, username, password, note] = line.split(",");
    if (password === undefined)
      skipped.push({ item: i + 1, reason: `列数不足: 应有 ${header.length} 列，实有 ${line.split(",").length} 列` });
    else
      items.push({
        category: "login",
        title: name,
        username,
        password,
        url,
        notes: note ?? "",
        tags: "",
        favorite: false,
      });
  });
  return { format: "chrome_csv", items, skipped };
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
    pickedFile: null,
    cancelDialogs: false,
    backup: null,
    exported: null,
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
  const sorted = () =>
    vault.entries
      .slice()
      .sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0))
      .map((e) => ({ ...e }));

  const key = (e: CreateEntryRequest) =>
    JSON.stringify([e.category, e.title, e.username, e.password, e.url, e.category === "note" ? e.notes : ""]);
  // Like the core: duplicates of the vault or of an earlier item are counted, never written.
  const merge = (
    format: string,
    items: (CreateEntryRequest & { created_at?: string; updated_at?: string })[],
    skipped: ImportResult["skipped"],
    dryRun: boolean,
  ): ImportResult => {
    const seen = new Set(vault.entries.map(key));
    const fresh = items.filter((e) => {
      const k = key(e);
      if (seen.has(k)) return false;
      seen.add(k);
      return true;
    });
    const by_category: Record<string, number> = {};
    for (const e of fresh) by_category[e.category] = (by_category[e.category] ?? 0) + 1;
    if (!dryRun) {
      for (const e of fresh) {
        const t = now();
        vault.entries.push({
          id: uuid(),
          ...fields(e),
          created_at: e.created_at ?? t,
          updated_at: e.updated_at ?? t,
          last_used_at: e.updated_at ?? t,
        });
      }
    }
    return {
      format,
      total: items.length + skipped.length,
      imported: dryRun ? 0 : fresh.length,
      duplicates: items.length - fresh.length,
      skipped,
      by_category,
    };
  };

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
    get_settings: () => ({
      ...(vault.settings ?? { auto_lock_minutes: 5, clipboard_clear_seconds: 30, password_visible_seconds: 30 }),
    }),
    save_settings: ({ settings }) => {
      vault.settings = { ...settings };
      return null;
    },
    import_entries: ({ content, dry_run }) => {
      needUnlocked();
      const read = readImport(content);
      return merge(read.format, read.items, read.skipped, dry_run);
    },
    change_master_password: ({ old_password, new_password }) => {
      needUnlocked();
      if (old_password !== vault.masterPassword) throw WRONG;
      if ([...new_password].length < 6) throw "加密错误: 主密码至少需要 6 个字符";
      vault.masterPassword = new_password;
      return null;
    },
    import_file_pick: () => (vault.pickedFile ? { ...vault.pickedFile } : null),
    backup_vault: () => {
      needUnlocked();
      if (vault.cancelDialogs) return null;
      vault.backup = { password: vault.masterPassword ?? "", entries: sorted() };
      return { file: `arkvale-backup-${now().slice(0, 10).replace(/-/g, "")}.arkvale` };
    },
    restore_vault: ({ password }) => {
      needUnlocked();
      if (vault.cancelDialogs) return null;
      if (!vault.backup) throw "所选文件不是 Arkvale 备份";
      if (password !== vault.backup.password) throw "备份的主密码错误";
      return merge("arkvale_backup", vault.backup.entries, [], false);
    },
    export_plain: () => {
      needUnlocked();
      if (vault.cancelDialogs) return null;
      vault.exported = JSON.stringify(sorted(), null, 2);
      return { file: "arkvale-export.json" };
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
      vault.keptView = {
        category: view.category,
        searchQuery: view.searchQuery,
        showSettings: view.showSettings,
        settings: { ...view.settings },
      };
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
      if (command === "clipboard_write_text")
        await navigator.clipboard?.writeText(String(args.text ?? "")).catch(() => undefined);
      if (command === "open_url") window.open(String(args.url), "_blank", "noopener");
      return result;
    },
  });
  console.info("Arkvale: development fake bridge installed (in-memory vault)");
}
