// The main view's script is not part of the page's first script: the frame asks
// for it once the vault opens and keeps its loading screen until it has come.
// (Its own test file: the other frame tests load that script beforehand.)
import { cleanup, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { createApi, type Invoke } from "../api";
import { createFakeBridge } from "../dev/fakeBridge";
import { createStore, initialState } from "../store";
import { mountWith } from "../test/kit";
import { Frame } from "./Frame";

afterEach(cleanup);

describe("frame: the main view's script", () => {
  it("is asked for when the frame comes to the main view, with the loading screen until it is there", async () => {
    const bridge = createFakeBridge({ masterPassword: "secret1" });
    bridge.vault.unlocked = true;
    bridge.hold("check_has_master_password");
    const store = createStore(createApi(bridge.invoke.bind(bridge) as Invoke), {
      ...initialState(),
      loading: false,
      view: "main",
    });
    mountWith(store, <Frame />);
    expect(screen.getByText("加载中...")).toBeTruthy();
    expect(await screen.findByLabelText("锁定", {}, { timeout: 5000 })).toBeTruthy();
  });
});
