import { useMemo } from "preact/hooks";
import { api as bridgeApi, type Api } from "./api";
import { createStore, StoreContext, type Store } from "./store";
import { Frame } from "./views/Frame";

/** The page: one store for its whole life, handed to every view through context. */
export function App(props: { api?: Api; store?: Store }) {
  const store = useMemo(() => props.store ?? createStore(props.api ?? bridgeApi), []);
  return (
    <StoreContext.Provider value={store}>
      <Frame />
    </StoreContext.Provider>
  );
}
