// The interface's one state object. Views pick the fields they read with
// useStore(selector) and call its actions; every update names the fields that
// change, subscribers are told after each one, and a view draws again only when
// what it picked has changed. The store never edits `entries` itself: every change the core
// makes is followed by a full reload.
import { createContext } from "preact";
import { useContext, useLayoutEffect, useReducer, useRef } from "preact/hooks";
import {
  failureText,
  type Api,
  type AppSettings,
  type CreateEntryRequest,
  type EntryCategory,
  type PasswordEntry,
  type UpdateEntryRequest,
} from "./api";
import { filterEntries } from "./lib/filter";

export type View = "setup" | "unlock" | "main";
export type CategoryFilter = "all" | "favorites" | EntryCategory;

/** The eight editable fields with which the editor opens. */
export type WorkingCopy = CreateEntryRequest;

export interface StoreState {
  view: View;
  loading: boolean;
  entries: PasswordEntry[];
  selectedId: string | null;
  category: CategoryFilter;
  searchQuery: string;
  settings: AppSettings;
  editingEntry: WorkingCopy | null;
  editingId: string | null;
  showEditor: boolean;
  showSettings: boolean;
  error: string | null;
}

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  auto_lock_minutes: 5,
  clipboard_clear_seconds: 30,
  password_visible_seconds: 30,
});

const BLANK_ENTRY: Readonly<WorkingCopy> = Object.freeze({
  category: "login",
  title: "",
  username: "",
  password: "",
  url: "",
  notes: "",
  tags: "",
  favorite: false,
});

/** A fresh copy of the blank entry template; the template itself is never handed out. */
export function blankEntry(): WorkingCopy {
  return { ...BLANK_ENTRY };
}

export function initialState(): StoreState {
  return {
    view: "unlock",
    loading: true,
    entries: [],
    selectedId: null,
    category: "all",
    searchQuery: "",
    settings: { ...DEFAULT_SETTINGS },
    editingEntry: null,
    editingId: null,
    showEditor: false,
    showSettings: false,
    error: null,
  };
}

export interface StoreActions {
  init(): Promise<void>;
  setupMasterPassword(password: string): Promise<void>;
  unlock(password: string): Promise<void>;
  lock(): Promise<void>;
  /** Rejects with the failure for the calling action to handle. */
  loadEntries(): Promise<void>;
  loadSettings(): Promise<void>;
  saveSettings(settings: AppSettings): Promise<void>;
  selectEntry(id: string): void;
  setCategory(category: CategoryFilter): void;
  setSearchQuery(text: string): void;
  createEntry(entry: WorkingCopy): Promise<void>;
  updateEntry(entry: UpdateEntryRequest): Promise<void>;
  deleteEntry(id: string): Promise<void>;
  toggleFavorite(id: string): Promise<void>;
  openEditor(entry?: PasswordEntry | null): void;
  closeEditor(): void;
  openSettings(): void;
  closeSettings(): void;
  clearError(): void;
  /** The entries the list shows: category filter, then search; computed afresh on every call. */
  filteredEntries(): PasswordEntry[];
  /** The entry whose id is selectedId, or null. */
  selectedEntry(): PasswordEntry | null;
}

export interface Store extends StoreActions {
  getState(): StoreState;
  subscribe(listener: () => void): () => void;
  /** The command client, for the two calls that bypass the store (generate, clipboard). */
  readonly api: Api;
}

/** Exactly the eight editable fields of an entry or a form: nothing else travels to the core. */
export function editableFields(e: WorkingCopy): WorkingCopy {
  return {
    category: e.category,
    title: e.title,
    username: e.username,
    password: e.password,
    url: e.url,
    notes: e.notes,
    tags: e.tags,
    favorite: e.favorite,
  };
}

export function createStore(api: Api, initial: StoreState = initialState()): Store {
  let state: StoreState = initial;
  const listeners = new Set<() => void>();

  const getState = () => state;
  const set = (patch: Partial<StoreState>): void => {
    state = { ...state, ...patch };
    for (const l of [...listeners]) l();
  };

  // Commands run on more than one worker, so a reload asked for earlier can answer later, with a
  // list older than the one shown. Each reload takes a number and only a newer one replaces the
  // list; a lock takes one too, so no reload still under way brings the entries back.
  let reloadsAsked = 0;
  let reloadShown = 0;
  const loadEntries = async (): Promise<void> => {
    const mine = ++reloadsAsked;
    const entries = await api.getEntries();
    if (mine <= reloadShown) return;
    reloadShown = mine;
    set({ entries });
  };

  // A failure of a main-view action. One that answers after a lock (the core refuses it as locked)
  // is not the unlock screen's, which would show it as a wrong password.
  const failed = (e: unknown): void => {
    if (state.view === "main") set({ error: failureText(e) });
  };

  let settingsSaved: Promise<void> = Promise.resolve();

  const loadSettings = async (): Promise<void> => {
    try {
      const settings = await api.getSettings();
      set({ settings });
    } catch {
      // The previous settings stay in force.
    }
  };

  const closedEditor: Partial<StoreState> = { showEditor: false, editingEntry: null, editingId: null };

  // The editor's save: the core's change, the full reload, then the editor closes: only the one that
  // saved, as the user may have cancelled it meanwhile and opened another. A failure of either call
  // is recorded and leaves the editor open with the user's values.
  const saveAndClose = async (change: () => Promise<unknown>): Promise<void> => {
    const session = state.editingEntry;
    try {
      await change();
      await loadEntries();
      if (state.editingEntry === session) set(closedEditor);
    } catch (e) {
      failed(e);
    }
  };

  const store: Store = {
    api,
    getState,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },

    async init() {
      try {
        const has = await api.checkHasMasterPassword();
        set({ view: has ? "unlock" : "setup", loading: false });
      } catch (e) {
        set({ error: failureText(e), loading: false, view: "setup" });
      }
    },

    async setupMasterPassword(password) {
      set({ loading: true, error: null });
      try {
        await api.setupMasterPassword(password);
        await loadEntries();
        set({ view: "main", loading: false });
      } catch (e) {
        set({ error: failureText(e), loading: false });
      }
    },

    async unlock(password) {
      set({ loading: true, error: null });
      try {
        await api.unlock(password);
        await loadEntries();
        await loadSettings();
        set({ view: "main", loading: false });
      } catch (e) {
        set({ error: failureText(e), loading: false });
      }
    },

    async lock() {
      try {
        await api.lock();
      } catch {
        // A failed lock leaves everything as it was and records nothing.
        return;
      }
      reloadShown = ++reloadsAsked;
      set({ view: "unlock", entries: [], selectedId: null, editingEntry: null, showEditor: false, error: null });
    },

    loadEntries,
    loadSettings,

    saveSettings(settings) {
      // One at a time: two saves on two workers could land in the core in either order, and their
      // answers in the store in another, leaving the lock timer on a value the form no longer shows.
      const saving = settingsSaved.then(async () => {
        try {
          await api.saveSettings(settings);
          set({ settings: { ...settings } });
        } catch (e) {
          failed(e);
        }
      });
      settingsSaved = saving;
      return saving;
    },

    selectEntry(id) {
      set({ selectedId: id });
    },

    setCategory(category) {
      set({ category, selectedId: null });
    },

    setSearchQuery(text) {
      set({ searchQuery: text });
    },

    createEntry(entry) {
      return saveAndClose(() => api.createEntry(entry));
    },

    updateEntry(entry) {
      return saveAndClose(() => api.updateEntry(entry));
    },

    async deleteEntry(id) {
      try {
        await api.deleteEntry(id);
        await loadEntries();
        // Read after the reload: the user may have chosen another entry while it ran.
        if (state.selectedId === id) set({ selectedId: null });
      } catch (e) {
        failed(e);
      }
    },

    async toggleFavorite(id) {
      try {
        await api.toggleFavorite(id);
        await loadEntries();
      } catch (e) {
        failed(e);
      }
    },

    openEditor(entry) {
      if (entry) set({ editingEntry: editableFields(entry), editingId: entry.id, showEditor: true });
      else set({ editingEntry: blankEntry(), editingId: null, showEditor: true });
    },

    closeEditor() {
      set(closedEditor);
    },

    openSettings() {
      set({ showSettings: true, selectedId: null });
    },

    closeSettings() {
      set({ showSettings: false });
    },

    clearError() {
      set({ error: null });
    },

    filteredEntries() {
      return filterEntries(state.entries, state.category, state.searchQuery);
    },

    selectedEntry() {
      return selectedEntryOf(state);
    },
  };
  return store;
}

export const StoreContext = createContext<Store | null>(null);

/** The store itself: actions, derived readers and the command client. Reading it never redraws the caller. */
export function useActions(): Store {
  const store = useContext(StoreContext);
  if (!store) throw new Error("useActions outside StoreContext");
  return store;
}

/** The selected entry of a state: the first entry with `selectedId`, or null. */
export function selectedEntryOf(state: StoreState): PasswordEntry | null {
  return state.entries.find((e) => e.id === state.selectedId) ?? null;
}

// A selection is the same when it is the same value, or a plain object whose own fields are each
// the same value: so a selector may pick several fields at once as `{ a: s.a, b: s.b }`.
function sameSelection(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (!isPlainObject(a) || !isPlainObject(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => Object.prototype.hasOwnProperty.call(b, k) && Object.is(a[k], b[k]));
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  if (typeof v !== "object" || v === null) return false;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
}

/**
 * What the calling component reads from the store's state. The component draws itself again
 * after an update only when what the selector picks has changed, so a keystroke in the search box
 * redraws the list but not the detail view or the sidebar.
 */
export function useStore<T>(selector: (state: StoreState) => T): T {
  const store = useActions();
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const selected = selector(store.getState());
  // The latest selector and what this render drew, for the subscription to compare against.
  const drawn = useRef({ selector, selected });
  drawn.current = { selector, selected };
  useLayoutEffect(() => {
    const check = () => {
      if (!sameSelection(drawn.current.selected, drawn.current.selector(store.getState()))) rerender(0);
    };
    const unsubscribe = store.subscribe(check);
    // An update between this render and the subscription would otherwise be missed.
    check();
    return unsubscribe;
  }, [store]);
  return selected;
}
