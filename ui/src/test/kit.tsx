// Shared set-up of the page's tests (imported by tests only, never by the page): a store over the in-memory bridge, unlocked on the main view.
import { act, render } from "@testing-library/preact";
import type { ComponentChildren } from "preact";
import { createApi, type Invoke, type PasswordEntry } from "../api";
import { createFakeBridge, type FakeBridgeOptions } from "../dev/fakeBridge";
import { createStore, initialState, StoreContext, type StoreState } from "../store";

let seq = 0;

export function entry(over: Partial<PasswordEntry> = {}): PasswordEntry {
  seq++;
  const id = `00000000-0000-4000-8000-${String(seq).padStart(12, "0")}`;
  return {
    id,
    category: "login",
    title: `entry ${seq}`,
    username: "",
    password: "",
    url: "",
    notes: "",
    tags: "",
    favorite: false,
    created_at: "2026-01-02 03:04:05",
    updated_at: `2026-01-02 03:04:${String(seq % 60).padStart(2, "0")}`,
    last_used_at: "2026-01-03 00:00:00",
    ...over,
  };
}

/** A store already on the main view, holding `entries` in the given order, with the bridge unlocked. */
export function mainStore(
  entries: PasswordEntry[] = [],
  state: Partial<StoreState> = {},
  options: FakeBridgeOptions = {},
) {
  const bridge = createFakeBridge({ masterPassword: "secret1", entries, ...options });
  bridge.vault.unlocked = true;
  const store = createStore(createApi(bridge.invoke.bind(bridge) as Invoke), {
    ...initialState(),
    loading: false,
    view: "main",
    entries,
    ...state,
  });
  return { bridge, store };
}

export function mountWith(store: ReturnType<typeof mainStore>["store"], children: ComponentChildren) {
  return render(<StoreContext.Provider value={store}>{children}</StoreContext.Provider>);
}

/** Lets pending bridge answers and the renders they cause settle. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await act(async () => {
      await Promise.resolve();
    });
  }
}
