// What has to run for as long as the main view is up: the inactivity lock, and emptying the
// clipboard at once when the vault locks while a copy's clearing timer is still pending.
import { useContext, useEffect } from "preact/hooks";
import { StoreContext, type Store } from "../store";
import { clearPendingNow } from "./clipboard";
import { startInactivityLock } from "./inactivity";

export function installMainViewGuards(store: Store, target: EventTarget = window): () => void {
  const isMain = () => store.getState().view === "main";
  const inactivity = startInactivityLock({
    target,
    now: () => Date.now(),
    minutes: () => store.getState().settings.auto_lock_minutes,
    mainShown: isMain,
    // exactly what the top bar's lock button does
    lock: () => store.lock(),
  });
  let wasMain = isMain();
  const unsubscribe = store.subscribe(() => {
    const nowMain = isMain();
    if (wasMain && !nowMain) clearPendingNow();
    wasMain = nowMain;
    inactivity.check();
  });
  return () => {
    unsubscribe();
    inactivity.stop();
  };
}

/** Installs the guards while the calling component is mounted. */
export function useMainViewGuards(): void {
  const store = useContext(StoreContext);
  useEffect(() => (store ? installMainViewGuards(store) : undefined), [store]);
}
