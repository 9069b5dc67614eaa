import { render } from "preact";
import { App } from "./App";
import { api } from "./api";
import { keepViewInShell, startingState } from "./lib/keptView";
import { createStore } from "./store";

async function mount(): Promise<void> {
  const root = document.getElementById("root");
  if (!root) return;
  // After a lock this is a new page: it starts with what the one before kept.
  const store = createStore(api, await startingState(api));
  // Rendered first: the frame's first question then still finds the answer the
  // shell asked for as the page started (any other call before it drops that).
  render(<App store={store} />, root);
  document.body.classList.remove("starting");
  keepViewInShell(store);
}

// In development the page may run in a plain browser without the shell; a
// fake bridge stands in then. The branch is removed from production builds.
if (import.meta.env.DEV) {
  import("./dev/fakeBridge").then((m) => {
    m.installFakeBridgeIfMissing();
    void mount();
  });
} else {
  void mount();
}
