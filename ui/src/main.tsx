import { render } from "preact";
import { App } from "./App";

function mount(): void {
  const root = document.getElementById("root");
  if (root) render(<App />, root);
}

// In development the page may run in a plain browser without the shell; a
// fake bridge stands in then. The branch is removed from production builds.
if (import.meta.env.DEV) {
  import("./dev/fakeBridge").then((m) => {
    m.installFakeBridgeIfMissing();
    mount();
  });
} else {
  mount();
}
