// What the page keeps across a lock. Every lock starts the page over in a new process, so that
// nothing the old page showed survives it; the filter, the search text, the settings panel's flag
// and the settings in force wait in the shell meanwhile. The page hands them over whenever they
// change and the new page takes them once, before its first render.
import type { Api, KeptView } from "../api";
import { initialState, type CategoryFilter, type Store, type StoreState } from "../store";

export function keptViewOf(state: StoreState): KeptView {
  return {
    category: state.category,
    searchQuery: state.searchQuery,
    showSettings: state.showSettings,
    settings: state.settings,
  };
}

/** The store's first state: the initial one, with what the page before this one kept. */
export async function startingState(api: Api): Promise<StoreState> {
  const state = initialState();
  let kept: KeptView | null = null;
  try {
    kept = await api.takeView();
  } catch {
    // nothing kept (an older shell, or none at all): the page starts as on the first start
  }
  if (!kept) return state;
  return {
    ...state,
    category: kept.category as CategoryFilter,
    searchQuery: kept.searchQuery,
    showSettings: kept.showSettings,
    settings: { ...kept.settings },
  };
}

/** Hands the kept values to the shell now and after every change of them; returns the stop. */
export function keepViewInShell(store: Store): () => void {
  let sent = "";
  const send = (): void => {
    const view = keptViewOf(store.getState());
    const text = JSON.stringify(view);
    if (text === sent) return;
    sent = text;
    store.api.keepView(view).catch(() => {
      // the next change tries again
      sent = "";
    });
  };
  send();
  return store.subscribe(send);
}
