import { describe, expect, it } from "vitest";
import { createApi, type Invoke } from "../api";
import { createFakeBridge, type FakeBridge } from "../dev/fakeBridge";
import { createStore } from "../store";
import { entry, settle } from "../test/kit";
import { keepViewInShell, startingState } from "./keptView";

const SETTINGS = { auto_lock_minutes: 2, clipboard_clear_seconds: 9, password_visible_seconds: 4 };

/** One page over the bridge: its store starts as main.tsx starts it. */
async function page(bridge: FakeBridge) {
  const api = createApi(bridge.invoke.bind(bridge) as Invoke);
  const store = createStore(api, await startingState(api));
  const stop = keepViewInShell(store);
  return { store, stop };
}

const keeps = (bridge: FakeBridge) => bridge.calls.filter((c) => c.command === "view_state_keep").length;

describe("what the page keeps across a lock", () => {
  it("survives the lock and unlock in a new page", async () => {
    const bridge = createFakeBridge({
      masterPassword: "secret1",
      entries: [entry({ title: "GitHub" })],
      settings: SETTINGS,
    });
    const first = await page(bridge);
    await first.store.unlock("secret1");
    first.store.setCategory("wifi");
    first.store.setSearchQuery(" 家 ");
    first.store.openSettings();
    await settle();
    await first.store.lock();
    first.stop();

    // the lock starts the page over: the new one shows the unlock screen with the old view waiting
    const second = await page(bridge);
    expect(second.store.getState()).toMatchObject({
      view: "unlock",
      entries: [],
      category: "wifi",
      searchQuery: " 家 ",
      showSettings: true,
      settings: SETTINGS,
    });
    await second.store.init();
    await second.store.unlock("secret1");
    expect(second.store.getState()).toMatchObject({
      view: "main",
      category: "wifi",
      searchQuery: " 家 ",
      showSettings: true,
    });
    second.stop();

    // the new page took the values and handed them back at once, so the next lock keeps them too
    const kept = { category: "wifi", searchQuery: " 家 ", showSettings: true, settings: SETTINGS };
    const taken = bridge.calls.map((c) => c.command).lastIndexOf("view_state_take");
    expect(bridge.calls[taken + 1]).toEqual({ command: "view_state_keep", args: kept });
    expect(bridge.vault.keptView).toEqual(kept);
  });

  it("hands over only a change of the kept values, never entries", async () => {
    const bridge = createFakeBridge({
      masterPassword: "secret1",
      entries: [entry({ title: "GitHub", password: "pw-1" })],
    });
    const { store } = await page(bridge);
    expect(keeps(bridge)).toBe(1);
    await store.unlock("secret1");
    store.selectEntry(store.getState().entries[0].id);
    store.openEditor(store.getState().entries[0]);
    expect(keeps(bridge)).toBe(1);
    store.setSearchQuery("git");
    expect(keeps(bridge)).toBe(2);
    for (const call of bridge.calls.filter((c) => c.command === "view_state_keep")) {
      expect(Object.keys(call.args).sort()).toEqual(["category", "searchQuery", "settings", "showSettings"]);
    }
  });

  it("starts as on the first start when the shell keeps nothing or refuses", async () => {
    const bridge = createFakeBridge({});
    bridge.fail("view_state_take", "未知命令: view_state_take");
    const { store } = await page(bridge);
    expect(store.getState()).toMatchObject({ category: "all", searchQuery: "", showSettings: false, loading: true });
  });
});
