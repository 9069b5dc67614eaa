import { describe, expect, it, vi } from "vitest";
import { createApi, type CommandName, type Invoke, type PasswordEntry } from "./api";
import { createFakeBridge, type FakeBridgeOptions } from "./dev/fakeBridge";
import { createStore, editableFields, initialState, type Store, type StoreState } from "./store";

function entry(id: string, over: Partial<PasswordEntry> = {}): PasswordEntry {
  return {
    id,
    category: "login",
    title: id,
    username: "",
    password: "",
    url: "",
    notes: "",
    tags: "",
    favorite: false,
    created_at: "2026-01-01 00:00:00",
    updated_at: `2026-01-01 00:00:0${id.length}`,
    last_used_at: "2026-01-01 00:00:00",
    ...over,
  };
}

const A = entry("a", { title: "GitHub", favorite: true });
const B = entry("bb", { category: "card", title: "Bank" });
const NEW = {
  category: "note",
  title: "new",
  username: "",
  password: "",
  url: "",
  notes: "",
  tags: "",
  favorite: false,
};
const VAULT_SETTINGS = { auto_lock_minutes: 1, clipboard_clear_seconds: 2, password_visible_seconds: 3 };

function setUp(vault: FakeBridgeOptions & { unlocked?: boolean }, start: Partial<StoreState> = {}) {
  const bridge = createFakeBridge(vault);
  bridge.vault.unlocked = vault.unlocked ?? false;
  const store = createStore(createApi(bridge.invoke.bind(bridge) as Invoke), { ...initialState(), ...start });
  return { bridge, store };
}

/** The state with entries shown by id, so expectations stay short. */
function shape(s: StoreState) {
  return { ...s, entries: s.entries.map((e) => e.id) };
}

interface ActionCase {
  name: string;
  vault?: FakeBridgeOptions & { unlocked?: boolean };
  start?: Partial<StoreState>;
  fail?: [CommandName, string];
  act: (s: Store) => unknown;
  /** Commands sent, in order. */
  sent: string[];
  /** Fields that change; every other field must keep its start value. */
  changes: Partial<Omit<StoreState, "entries">> & { entries?: string[] };
}

const unlockedVault = { masterPassword: "secret1", entries: [A, B], settings: VAULT_SETTINGS, unlocked: true };
const mainStart: Partial<StoreState> = { view: "main", loading: false, entries: [A], selectedId: "a" };
const editorOpen: Partial<StoreState> = { ...mainStart, showEditor: true, editingEntry: { ...NEW }, editingId: null };

const actionCases: ActionCase[] = [
  // init
  {
    name: "init, master password set",
    vault: { masterPassword: "secret1" },
    act: (s) => s.init(),
    sent: ["check_has_master_password"],
    changes: { view: "unlock", loading: false },
  },
  {
    name: "init, first start",
    act: (s) => s.init(),
    sent: ["check_has_master_password"],
    changes: { view: "setup", loading: false },
  },
  {
    name: "init, check fails",
    fail: ["check_has_master_password", "数据库错误: x"],
    act: (s) => s.init(),
    sent: ["check_has_master_password"],
    changes: { view: "setup", loading: false, error: "数据库错误: x" },
  },
  // setupMasterPassword: no settings fetch
  {
    name: "setup succeeds",
    vault: { settings: VAULT_SETTINGS },
    start: { view: "setup", loading: false, error: "old" },
    act: (s) => s.setupMasterPassword(" 123456 "),
    sent: ["setup_master_password", "get_entries"],
    changes: { view: "main", error: null },
  },
  {
    name: "setup refused",
    start: { view: "setup", loading: false },
    act: (s) => s.setupMasterPassword("12345"),
    sent: ["setup_master_password"],
    changes: { error: "加密错误: 主密码至少需要 6 个字符" },
  },
  {
    name: "setup, entry fetch fails",
    start: { view: "setup", loading: false },
    fail: ["get_entries", "数据库错误: y"],
    act: (s) => s.setupMasterPassword("123456"),
    sent: ["setup_master_password", "get_entries"],
    changes: { error: "数据库错误: y" },
  },
  // unlock
  {
    name: "unlock succeeds",
    vault: { masterPassword: "secret1", entries: [A, B], settings: VAULT_SETTINGS },
    start: { loading: false, error: "old" },
    act: (s) => s.unlock("secret1"),
    sent: ["unlock", "get_entries", "get_settings"],
    changes: { view: "main", entries: ["bb", "a"], settings: VAULT_SETTINGS, error: null },
  },
  {
    name: "unlock, wrong password",
    vault: { masterPassword: "secret1" },
    start: { loading: false },
    act: (s) => s.unlock("secret2"),
    sent: ["unlock"],
    changes: { error: "主密码错误" },
  },
  {
    name: "unlock, empty password",
    vault: { masterPassword: "secret1" },
    start: { loading: false },
    act: (s) => s.unlock(""),
    sent: ["unlock"],
    changes: { error: "主密码错误" },
  },
  {
    name: "unlock, entry fetch fails",
    vault: { masterPassword: "secret1" },
    start: { loading: false },
    fail: ["get_entries", "加密错误: 解密失败: z"],
    act: (s) => s.unlock("secret1"),
    sent: ["unlock", "get_entries"],
    changes: { error: "加密错误: 解密失败: z" },
  },
  {
    name: "unlock, settings fetch fails",
    vault: { masterPassword: "secret1", entries: [A] },
    start: { loading: false },
    fail: ["get_settings", "序列化错误: s"],
    act: (s) => s.unlock("secret1"),
    sent: ["unlock", "get_entries", "get_settings"],
    changes: { view: "main", entries: ["a"] },
  },
  // lock keeps category, search, settings panel and settings
  {
    name: "lock",
    vault: unlockedVault,
    start: {
      ...editorOpen,
      editingId: "a",
      category: "card",
      searchQuery: " x",
      showSettings: true,
      error: "e",
      settings: VAULT_SETTINGS,
    },
    act: (s) => s.lock(),
    sent: ["lock"],
    changes: { view: "unlock", entries: [], selectedId: null, editingEntry: null, showEditor: false, error: null },
  },
  {
    name: "lock fails",
    vault: unlockedVault,
    start: { ...editorOpen, error: "e" },
    fail: ["lock", "boom"],
    act: (s) => s.lock(),
    sent: ["lock"],
    changes: {},
  },
  // settings
  {
    name: "saveSettings",
    vault: unlockedVault,
    start: mainStart,
    act: (s) => s.saveSettings(VAULT_SETTINGS),
    sent: ["save_settings"],
    changes: { settings: VAULT_SETTINGS },
  },
  {
    name: "saveSettings fails",
    vault: unlockedVault,
    start: mainStart,
    fail: ["save_settings", "数据库错误: w"],
    act: (s) => s.saveSettings(VAULT_SETTINGS),
    sent: ["save_settings"],
    changes: { error: "数据库错误: w" },
  },
  {
    name: "loadSettings fails quietly",
    vault: unlockedVault,
    start: mainStart,
    fail: ["get_settings", "x"],
    act: (s) => s.loadSettings(),
    sent: ["get_settings"],
    changes: {},
  },
  // local actions
  { name: "selectEntry", start: mainStart, act: (s) => s.selectEntry("zz"), sent: [], changes: { selectedId: "zz" } },
  {
    name: "setCategory clears the selection",
    start: mainStart,
    act: (s) => s.setCategory("favorites"),
    sent: [],
    changes: { category: "favorites", selectedId: null },
  },
  {
    name: "setSearchQuery keeps the selection",
    start: mainStart,
    act: (s) => s.setSearchQuery("  "),
    sent: [],
    changes: { searchQuery: "  " },
  },
  {
    name: "openSettings clears the selection",
    start: mainStart,
    act: (s) => s.openSettings(),
    sent: [],
    changes: { showSettings: true, selectedId: null },
  },
  {
    name: "closeSettings",
    start: { ...mainStart, showSettings: true },
    act: (s) => s.closeSettings(),
    sent: [],
    changes: { showSettings: false },
  },
  {
    name: "clearError",
    start: { ...mainStart, error: "e" },
    act: (s) => s.clearError(),
    sent: [],
    changes: { error: null },
  },
  {
    name: "openEditor with an entry",
    start: mainStart,
    act: (s) => s.openEditor(B),
    sent: [],
    changes: {
      showEditor: true,
      editingId: "bb",
      editingEntry: {
        category: "card",
        title: "Bank",
        username: "",
        password: "",
        url: "",
        notes: "",
        tags: "",
        favorite: false,
      },
    },
  },
  {
    name: "openEditor without an entry starts from login whatever the filter",
    start: { ...mainStart, category: "wifi" },
    act: (s) => s.openEditor(),
    sent: [],
    changes: {
      showEditor: true,
      editingId: null,
      editingEntry: {
        category: "login",
        title: "",
        username: "",
        password: "",
        url: "",
        notes: "",
        tags: "",
        favorite: false,
      },
    },
  },
  {
    name: "closeEditor",
    start: { ...editorOpen, editingId: "a" },
    act: (s) => s.closeEditor(),
    sent: [],
    changes: { showEditor: false, editingEntry: null, editingId: null },
  },
  // entry changes: a full reload follows each
  {
    name: "createEntry does not select the new entry",
    vault: unlockedVault,
    start: editorOpen,
    act: (s) => s.createEntry(NEW),
    sent: ["create_entry", "get_entries"],
    changes: { entries: ["NEW", "bb", "a"], showEditor: false, editingEntry: null },
  },
  {
    name: "createEntry refused keeps the editor",
    vault: { ...unlockedVault, unlocked: false },
    start: editorOpen,
    act: (s) => s.createEntry(NEW),
    sent: ["create_entry"],
    changes: { error: "应用已锁定" },
  },
  {
    name: "createEntry, reload fails",
    vault: unlockedVault,
    start: editorOpen,
    fail: ["get_entries", "r"],
    act: (s) => s.createEntry(NEW),
    sent: ["create_entry", "get_entries"],
    changes: { error: "r" },
  },
  {
    name: "updateEntry keeps the selection",
    vault: unlockedVault,
    start: { ...editorOpen, editingId: "a" },
    act: (s) => s.updateEntry({ ...NEW, id: "a" }),
    sent: ["update_entry", "get_entries"],
    changes: { entries: ["a", "bb"], showEditor: false, editingEntry: null, editingId: null },
  },
  {
    name: "updateEntry of a missing id",
    vault: unlockedVault,
    start: editorOpen,
    act: (s) => s.updateEntry({ ...NEW, id: "gone" }),
    sent: ["update_entry"],
    changes: { error: "未找到记录: gone" },
  },
  {
    name: "deleteEntry of the selected entry",
    vault: unlockedVault,
    start: mainStart,
    act: (s) => s.deleteEntry("a"),
    sent: ["delete_entry", "get_entries"],
    changes: { entries: ["bb"], selectedId: null },
  },
  {
    name: "deleteEntry of another entry",
    vault: unlockedVault,
    start: mainStart,
    act: (s) => s.deleteEntry("bb"),
    sent: ["delete_entry", "get_entries"],
    changes: { entries: ["a"] },
  },
  {
    name: "deleteEntry refused",
    vault: unlockedVault,
    start: mainStart,
    fail: ["delete_entry", "d"],
    act: (s) => s.deleteEntry("a"),
    sent: ["delete_entry"],
    changes: { error: "d" },
  },
  {
    name: "deleteEntry, reload fails: stale list, selection kept",
    vault: unlockedVault,
    start: mainStart,
    fail: ["get_entries", "r"],
    act: (s) => s.deleteEntry("a"),
    sent: ["delete_entry", "get_entries"],
    changes: { error: "r" },
  },
  {
    name: "toggleFavorite",
    vault: unlockedVault,
    start: mainStart,
    act: (s) => s.toggleFavorite("bb"),
    sent: ["toggle_favorite", "get_entries"],
    changes: { entries: ["bb", "a"] },
  },
  {
    name: "toggleFavorite refused",
    vault: unlockedVault,
    start: mainStart,
    fail: ["toggle_favorite", "f"],
    act: (s) => s.toggleFavorite("bb"),
    sent: ["toggle_favorite"],
    changes: { error: "f" },
  },
];

describe("store actions", () => {
  it.each(actionCases)("$name", async ({ vault = {}, start = {}, fail, act, sent, changes }) => {
    const { bridge, store } = setUp(vault, start);
    if (fail) bridge.fail(fail[0], fail[1]);
    const before = shape(store.getState());
    await act(store);
    expect(bridge.calls.map((c) => c.command)).toEqual(sent);
    const after = shape(store.getState());
    // Ids made by the fake are random: name the created entry by its title.
    after.entries = store
      .getState()
      .entries.map((e) => (e.title === "new" && e.category === "note" && !["a", "bb"].includes(e.id) ? "NEW" : e.id));
    expect(after).toEqual({ ...before, ...changes });
  });

  it("shows loading while setup and unlock run, and clears the old error at once", async () => {
    const runs = [
      { vault: {}, run: (s: Store) => s.setupMasterPassword("123456") },
      { vault: { masterPassword: "secret1" }, run: (s: Store) => s.unlock("secret1") },
    ];
    for (const { vault, run } of runs) {
      const { bridge, store } = setUp(vault, { view: "setup", loading: false, error: "old" });
      const release = bridge.hold("get_entries");
      const done = run(store);
      await vi.waitFor(() => expect(bridge.calls.at(-1)?.command).toBe("get_entries"));
      expect(store.getState()).toMatchObject({ loading: true, error: null, view: "setup" });
      release();
      await done;
      expect(store.getState()).toMatchObject({ loading: false, view: "main" });
    }
  });

  it("sends the password exactly as typed", async () => {
    const { bridge, store } = setUp({});
    await store.setupMasterPassword("  pass word  ");
    expect(bridge.calls[0].args).toEqual({ password: "  pass word  " });
  });

  it("hands out copies of the blank template", () => {
    const { store } = setUp({});
    store.openEditor();
    store.getState().editingEntry!.title = "changed";
    store.openEditor();
    expect(store.getState().editingEntry!.title).toBe("");
  });

  it("tells subscribers after every update and stops after unsubscribe", () => {
    const { store } = setUp({});
    const seen: string[] = [];
    const off = store.subscribe(() => seen.push(store.getState().searchQuery));
    store.setSearchQuery("a");
    store.setSearchQuery("ab");
    off();
    store.setSearchQuery("abc");
    expect(seen).toEqual(["a", "ab"]);
  });

  it("applies a reload that answers late", async () => {
    const { bridge, store } = setUp(unlockedVault, mainStart);
    const release = bridge.hold("get_entries");
    const first = store.toggleFavorite("bb");
    await vi.waitFor(() => expect(bridge.calls.length).toBe(2));
    release();
    await first;
    expect(store.getState().entries.find((e) => e.id === "bb")?.favorite).toBe(true);
  });
});

/**
 * The shell runs commands on two workers, so an answer made earlier can arrive later. `late(command)`
 * lets the next call of the command be answered at once, as the core would, but delivered only when
 * the returned function is called.
 */
function setUpLate(start: Partial<StoreState>) {
  const bridge = createFakeBridge(unlockedVault);
  bridge.vault.unlocked = true;
  const gates = new Map<string, Promise<void>>();
  const invoke = ((command: CommandName, args: Record<string, unknown>) => {
    const answer = bridge.invoke(command, args);
    const gate = gates.get(command);
    if (!gate) return answer;
    gates.delete(command);
    return gate.then(() => answer);
  }) as Invoke;
  const late = (command: CommandName) => {
    let deliver!: () => void;
    gates.set(command, new Promise<void>((resolve) => (deliver = resolve)));
    return () => deliver();
  };
  const store = createStore(createApi(invoke), { ...initialState(), ...start });
  return { bridge, store, late };
}

describe("answers that arrive after the user moved on", () => {
  const reloadSent = (bridge: { calls: { command: string }[] }) =>
    vi.waitFor(() => expect(bridge.calls.map((c) => c.command)).toContain("get_entries"));

  it("an older list arriving after a newer one is not shown", async () => {
    const { bridge, store, late } = setUpLate(mainStart);
    const deliver = late("get_entries");
    const first = store.toggleFavorite("a");
    await reloadSent(bridge);
    await store.toggleFavorite("bb");
    deliver();
    await first;
    const favourites = (list: PasswordEntry[]) => Object.fromEntries(list.map((e) => [e.id, e.favorite]));
    expect(favourites(store.getState().entries)).toEqual({ a: false, bb: true });
    expect(favourites(bridge.vault.entries)).toEqual({ a: false, bb: true });
  });

  it("a list arriving after a lock stays out", async () => {
    const { bridge, store, late } = setUpLate(mainStart);
    const deliver = late("get_entries");
    const reload = store.loadEntries();
    await store.lock();
    deliver();
    await reload;
    expect(bridge.vault.unlocked).toBe(false);
    expect(store.getState().entries).toEqual([]);
  });

  it("a delete keeps the entry the user chose while its reload ran", async () => {
    const { bridge, store } = setUp(unlockedVault, { ...mainStart, entries: [A, B] });
    const release = bridge.hold("get_entries");
    const deleting = store.deleteEntry("a");
    await reloadSent(bridge);
    store.selectEntry("bb");
    release();
    await deleting;
    expect(store.getState().selectedId).toBe("bb");
  });

  it("a save leaves open the editor the user opened after cancelling it", async () => {
    const { bridge, store } = setUp(unlockedVault, { ...mainStart, entries: [A, B] });
    const release = bridge.hold("update_entry");
    store.openEditor(A);
    const saving = store.updateEntry({ ...editableFields(A), id: "a", title: "GitHub 2" });
    store.closeEditor();
    store.openEditor(B);
    release();
    await saving;
    expect(store.getState()).toMatchObject({ showEditor: true, editingId: "bb", editingEntry: editableFields(B) });
  });

  it("two saves of the settings end with the later one, in the store and in the core", async () => {
    const { bridge, store, late } = setUpLate(mainStart);
    const deliver = late("save_settings");
    const first = store.saveSettings({ ...VAULT_SETTINGS, auto_lock_minutes: 1 });
    const second = store.saveSettings({ ...VAULT_SETTINGS, auto_lock_minutes: 30 });
    deliver();
    await Promise.all([first, second]);
    expect(store.getState().settings.auto_lock_minutes).toBe(30);
    expect(bridge.vault.settings?.auto_lock_minutes).toBe(30);
  });

  it("a change refused because the vault locked meanwhile leaves no error for the unlock screen", async () => {
    const { bridge, store } = setUp(unlockedVault, mainStart);
    const release = bridge.hold("toggle_favorite");
    const toggling = store.toggleFavorite("a");
    await store.lock();
    release();
    await toggling;
    expect(store.getState()).toMatchObject({ view: "unlock", error: null });
  });
});

describe("what survives a lock", () => {
  it("brings back category, search text and settings panel after the next unlock, with an empty list and no error in between", async () => {
    const { store } = setUp({ masterPassword: "secret1", entries: [A, B], settings: VAULT_SETTINGS });
    await store.unlock("secret1");
    store.setCategory("card");
    store.setSearchQuery("ban");
    store.selectEntry("bb");
    store.openEditor(B);
    await store.lock();
    expect(store.getState()).toMatchObject({
      view: "unlock",
      entries: [],
      selectedId: null,
      editingEntry: null,
      showEditor: false,
      error: null,
    });
    expect(store.filteredEntries()).toEqual([]);
    store.openSettings();
    await store.lock();
    await store.unlock("wrong!");
    expect(store.getState().error).toBe("主密码错误");
    await store.unlock("secret1");
    expect(store.getState()).toMatchObject({
      view: "main",
      category: "card",
      searchQuery: "ban",
      showSettings: true,
      settings: VAULT_SETTINGS,
      error: null,
    });
    expect(store.filteredEntries().map((e) => e.id)).toEqual(["bb"]);
  });
});

describe("filtering through the store", () => {
  it("is computed afresh from the store on every read, and selectedEntry follows the list", async () => {
    const { store } = setUp(unlockedVault, { ...mainStart, entries: [A, B] });
    store.setSearchQuery("bank");
    expect(store.filteredEntries().map((e) => e.id)).toEqual(["bb"]);
    // The detail view may keep showing an entry the list no longer contains.
    expect(store.selectedEntry()?.id).toBe("a");
    await store.deleteEntry("bb");
    expect(store.filteredEntries()).toEqual([]);
    store.selectEntry("missing");
    expect(store.selectedEntry()).toBeNull();
  });
});
