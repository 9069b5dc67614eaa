// The command client: one typed function per command the page uses, over the
// bridge that the shell injects as window.__ARKVALE__. No other module touches
// the bridge. Calls add no validation, retry, time-out or conversion: the
// bridge's pending result is handed back as it is, and a refusal rejects with
// the core's (or the shell's) message text.

/** The category identifiers the interface writes into entries. */
export type EntryCategory = "login" | "card" | "wifi" | "note" | "license";

export const ENTRY_CATEGORIES: readonly EntryCategory[] = ["login", "card", "wifi", "note", "license"];

/** The eight editable fields of an entry: what the editor works on and what create_entry takes. */
export interface CreateEntryRequest {
  /** Any text as far as the core is concerned; the interface writes an EntryCategory. */
  category: string;
  title: string;
  username: string;
  password: string;
  url: string;
  notes: string;
  tags: string;
  favorite: boolean;
}

/** One vault entry as the core returns it, all fields in clear text. */
export interface PasswordEntry extends CreateEntryRequest {
  id: string;
  created_at: string;
  updated_at: string;
  last_used_at: string;
}

export interface UpdateEntryRequest extends CreateEntryRequest {
  id: string;
}

export interface AppSettings {
  auto_lock_minutes: number;
  clipboard_clear_seconds: number;
  password_visible_seconds: number;
}

export interface PasswordGeneratorConfig {
  length: number;
  uppercase: boolean;
  lowercase: boolean;
  numbers: boolean;
  symbols: boolean;
}

/** The file formats import_entries reads; "auto" recognises them from the content. */
export type ImportFormat = "auto" | "chrome_csv" | "firefox_csv" | "bitwarden_json" | "keepass_xml" | "arkvale_json";

/** What an import (or a restore from a backup) found and wrote. */
export interface ImportResult {
  /** The format read (a backup reads as "arkvale_backup"). */
  format: string;
  /** Items found in the file. */
  total: number;
  /** Entries written; 0 on a dry run. */
  imported: number;
  /** Items equal to an entry already in the vault or earlier in the file: never written. */
  duplicates: number;
  /** Items that could not be read, by 1-based position, with the reason. */
  skipped: { item: number; reason: string }[];
  /** What is (or would be) written, counted by category. */
  by_category: Record<string, number>;
}

/** A file the user chose in the system's open dialog, read by the shell for an import. */
export interface PickedFile {
  name: string;
  content: string;
}

/** Where a backup or export went: the chosen file's name only. */
export interface WrittenFile {
  file: string;
}

/** Every name the page sends over the bridge, with its argument object and result. */
export interface CommandMap {
  check_has_master_password: { args: Record<string, never>; result: boolean };
  setup_master_password: { args: { password: string }; result: null };
  unlock: { args: { password: string }; result: null };
  lock: { args: Record<string, never>; result: null };
  get_entries: { args: Record<string, never>; result: PasswordEntry[] };
  create_entry: { args: { entry: CreateEntryRequest }; result: unknown };
  update_entry: { args: { entry: UpdateEntryRequest }; result: unknown };
  delete_entry: { args: { id: string }; result: unknown };
  toggle_favorite: { args: { id: string }; result: unknown };
  generate_password: { args: { config: PasswordGeneratorConfig }; result: string };
  get_settings: { args: Record<string, never>; result: AppSettings };
  save_settings: { args: { settings: AppSettings }; result: null };
  import_entries: { args: { content: string; format: ImportFormat; dry_run: boolean }; result: ImportResult };
  change_master_password: { args: { old_password: string; new_password: string }; result: null };
  // Shell services, answered by the shell itself rather than the core.
  // The four file services open the system's file dialog; null means the user cancelled it.
  import_file_pick: { args: Record<string, never>; result: PickedFile | null };
  backup_vault: { args: Record<string, never>; result: WrittenFile | null };
  restore_vault: { args: { password: string }; result: ImportResult | null };
  export_plain: { args: Record<string, never>; result: WrittenFile | null };
  clipboard_write_text: { args: { text: string; label?: string }; result: null };
  open_url: { args: { url: string }; result: null };
  view_state_keep: { args: KeptView; result: null };
  view_state_take: { args: Record<string, never>; result: KeptView | null };
}

/**
 * What the page keeps across a lock. A lock starts the page over in a new process; the shell holds
 * these four values (and nothing else) for the new page, which takes them once.
 */
export type KeptView = {
  category: string;
  searchQuery: string;
  showSettings: boolean;
  settings: AppSettings;
};

export type CommandName = keyof CommandMap;

/** The shape of the injected bridge. */
export interface ArkvaleBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __ARKVALE__?: ArkvaleBridge;
  }
}

export type Invoke = <C extends CommandName>(
  command: C,
  args: CommandMap[C]["args"],
) => Promise<CommandMap[C]["result"]>;

/** Invokes through window.__ARKVALE__, looked up on every call so that a bridge installed later is used. */
export const bridgeInvoke: Invoke = (command, args) => {
  const bridge = typeof window !== "undefined" ? window.__ARKVALE__ : undefined;
  if (!bridge) return Promise.reject("command bridge unavailable");
  return bridge.invoke(command, args) as Promise<never>;
};

export interface Api {
  checkHasMasterPassword(): Promise<boolean>;
  setupMasterPassword(password: string): Promise<null>;
  unlock(password: string): Promise<null>;
  lock(): Promise<null>;
  getEntries(): Promise<PasswordEntry[]>;
  createEntry(entry: CreateEntryRequest): Promise<unknown>;
  updateEntry(entry: UpdateEntryRequest): Promise<unknown>;
  deleteEntry(id: string): Promise<unknown>;
  toggleFavorite(id: string): Promise<unknown>;
  generatePassword(config: PasswordGeneratorConfig): Promise<string>;
  getSettings(): Promise<AppSettings>;
  saveSettings(settings: AppSettings): Promise<null>;
  /** Reads content in format; a dry run only counts what would be written. */
  importEntries(content: string, format: ImportFormat, dryRun: boolean): Promise<ImportResult>;
  changeMasterPassword(oldPassword: string, newPassword: string): Promise<null>;
  /** Shell: the open dialog, then the chosen file's text; null when cancelled. */
  pickImportFile(): Promise<PickedFile | null>;
  /** Shell: the save dialog, then an encrypted copy of the vault; null when cancelled. */
  backupVault(): Promise<WrittenFile | null>;
  /** Shell: the open dialog, then the backup's entries merged in; null when cancelled. */
  restoreVault(backupPassword: string): Promise<ImportResult | null>;
  /** Shell: the save dialog, then export_data's clear text; null when cancelled. */
  exportPlain(): Promise<WrittenFile | null>;
  /** Shell clipboard service: plain text only; clearing is writing "". */
  clipboardWriteText(text: string, label?: string): Promise<null>;
  /** Shell URL opener: http, https, mailto and tel only. */
  openUrl(url: string): Promise<null>;
  /** Hands the shell what the page keeps across a lock, replacing what it held. */
  keepView(view: KeptView): Promise<null>;
  /** What the page before this one kept, once: null afterwards, and at the first start. */
  takeView(): Promise<KeptView | null>;
}

export function createApi(invoke: Invoke = bridgeInvoke): Api {
  return {
    checkHasMasterPassword: () => invoke("check_has_master_password", {}),
    setupMasterPassword: (password) => invoke("setup_master_password", { password }),
    unlock: (password) => invoke("unlock", { password }),
    lock: () => invoke("lock", {}),
    getEntries: () => invoke("get_entries", {}),
    createEntry: (entry) => invoke("create_entry", { entry }),
    updateEntry: (entry) => invoke("update_entry", { entry }),
    deleteEntry: (id) => invoke("delete_entry", { id }),
    toggleFavorite: (id) => invoke("toggle_favorite", { id }),
    generatePassword: (config) => invoke("generate_password", { config }),
    getSettings: () => invoke("get_settings", {}),
    saveSettings: (settings) => invoke("save_settings", { settings }),
    importEntries: (content, format, dryRun) => invoke("import_entries", { content, format, dry_run: dryRun }),
    changeMasterPassword: (oldPassword, newPassword) =>
      invoke("change_master_password", { old_password: oldPassword, new_password: newPassword }),
    pickImportFile: () => invoke("import_file_pick", {}),
    backupVault: () => invoke("backup_vault", {}),
    restoreVault: (password) => invoke("restore_vault", { password }),
    exportPlain: () => invoke("export_plain", {}),
    clipboardWriteText: (text, label) =>
      invoke("clipboard_write_text", label === undefined ? { text } : { text, label }),
    openUrl: (url) => invoke("open_url", { url }),
    keepView: (view) => invoke("view_state_keep", view),
    takeView: () => invoke("view_state_take", {}),
  };
}

/** The client over the real bridge. */
export const api: Api = createApi();

/** The text form of whatever a failed call reported: the bridge rejects with the message string. */
export function failureText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}
