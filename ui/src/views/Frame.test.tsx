import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { render as preactRender } from "preact";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { createApi, type Api, type Invoke } from "../api";
import { createFakeBridge } from "../dev/fakeBridge";
import { createStore, initialState, StoreContext, type Store, type StoreState } from "../store";
import { copyWithClear } from "../lib/clipboard";
import { Frame } from "./Frame";
import { mainView } from "./mainViewScript";

// The main view's areas are drawn by their own modules; here only their place in the frame matters.
vi.mock("./Sidebar", () => ({ Sidebar: () => <div data-testid="sidebar" /> }));
vi.mock("./EntryList", () => ({ EntryList: () => <div data-testid="list" /> }));
vi.mock("./EntryDetail", () => ({ EntryDetail: () => <div data-testid="detail" /> }));
vi.mock("./SettingsPanel", () => ({ SettingsPanel: () => <div data-testid="settings" /> }));
vi.mock("./EntryEditor", () => ({ EntryEditor: () => <div data-testid="editor" /> }));

// The page loads the main view's script as the vault opens; here it is there from the start.
beforeAll(() => mainView.load());

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mount(store: Store) {
  return render(
    <StoreContext.Provider value={store}>
      <Frame />
    </StoreContext.Provider>,
  );
}

function withBridge(options: Parameters<typeof createFakeBridge>[0] = {}, start: Partial<StoreState> = {}) {
  const bridge = createFakeBridge(options);
  const store = createStore(createApi(bridge.invoke.bind(bridge) as Invoke), { ...initialState(), ...start });
  return { bridge, store };
}

/** A store whose start-up check never answers, so a chosen state stays put. */
function frozen(start: Partial<StoreState>): Store {
  const api = new Proxy({} as Api, { get: () => () => new Promise(() => {}) });
  return createStore(api, { ...initialState(), ...start });
}

const password = () => screen.getAllByPlaceholderText(/主密码|至少 6 个字符/)[0] as HTMLInputElement;

describe("frame: what fills the window", () => {
  it.each<[string, Partial<StoreState>, string[], string[]]>([
    ["loading", { loading: true, view: "main" }, ["加载中..."], ["sidebar", "解锁", "创建主密码"]],
    ["setup", { loading: false, view: "setup" }, ["创建主密码"], ["加载中...", "sidebar"]],
    ["unlock", { loading: false, view: "unlock" }, ["解锁"], ["加载中...", "sidebar"]],
    [
      "main with list and detail",
      { loading: false, view: "main" },
      ["sidebar", "list", "detail", "设置", "锁定"],
      ["settings", "editor"],
    ],
    [
      "main with settings panel",
      { loading: false, view: "main", showSettings: true },
      ["sidebar", "settings", "设置", "锁定"],
      ["list", "detail", "editor"],
    ],
    [
      "main with the editor over it",
      { loading: false, view: "main", showEditor: true },
      ["sidebar", "list", "detail", "editor"],
      ["settings"],
    ],
    [
      "settings panel and editor",
      { loading: false, view: "main", showSettings: true, showEditor: true },
      ["settings", "editor"],
      ["list"],
    ],
  ])("%s", (_name, state, shown, absent) => {
    mount(frozen(state));
    const present = (what: string) =>
      screen.queryByTestId(what) ?? screen.queryByText(what) ?? screen.queryByLabelText(what);
    for (const what of shown) expect(present(what), what).not.toBeNull();
    for (const what of absent) expect(present(what), what).toBeNull();
  });

  it("shows the loading screen until the start-up check answers, calling it once", async () => {
    const { bridge, store } = withBridge({ masterPassword: "secret1" });
    const release = bridge.hold("check_has_master_password");
    mount(store);
    expect(screen.getByText("加载中...")).toBeTruthy();
    await waitFor(() => expect(bridge.calls.length).toBe(1));
    release();
    await screen.findByText("解锁");
    expect(bridge.calls.map((c) => c.command)).toEqual(["check_has_master_password"]);
  });

  // The shell asks the start-up question as the page starts; its answer is there when the page
  // first renders. The real screen must then be in the document by the end of the task that first
  // renders (microtasks only: no timer, no animation frame, so the browser never paints the loading
  // screen in between).
  it.each([
    ["no master password", false, "创建主密码"],
    ["master password set", true, "解锁"],
  ])("an answer already there (%s) replaces the loading screen before the first paint", async (_n, has, button) => {
    const api = new Proxy({} as Api, {
      get: (_t, name) => (name === "checkHasMasterPassword" ? () => Promise.resolve(has) : () => new Promise(() => {})),
    });
    const root = document.createElement("div");
    document.body.appendChild(root);
    // Preact's own render, outside act(), which would run every effect at once.
    preactRender(
      <StoreContext.Provider value={createStore(api)}>
        <Frame />
      </StoreContext.Provider>,
      root,
    );
    expect(root.textContent).toContain("加载中...");
    for (let i = 0; i < 10; i++) await Promise.resolve();
    expect(root.textContent).toContain(button);
    expect(root.textContent).not.toContain("加载中...");
    preactRender(null, root);
    root.remove();
  });

  it.each([
    ["first start", {}, "创建主密码"],
    ["master password set", { masterPassword: "secret1" }, "解锁"],
  ])("start-up on %s", async (_n, options, button) => {
    mount(withBridge(options).store);
    await screen.findByText(button);
  });

  it("top bar: a drag region whose icon buttons are named like their tooltips; settings toggles and clears the selection; lock locks", async () => {
    const { bridge, store } = withBridge({ masterPassword: "secret1" });
    bridge.vault.unlocked = true;
    const release = bridge.hold("check_has_master_password");
    mount(store);
    await act(() => store.unlock("secret1"));
    act(() => store.selectEntry("x"));
    const settings = screen.getByLabelText("设置");
    const lock = screen.getByLabelText("锁定");
    expect(settings.getAttribute("title")).toBe("设置");
    expect(lock.getAttribute("title")).toBe("锁定");
    expect(settings.closest("[data-drag-region]")).not.toBeNull();

    fireEvent.click(settings);
    expect(store.getState()).toMatchObject({ showSettings: true, selectedId: null });
    expect(screen.getByTestId("settings")).toBeTruthy();
    expect(screen.getByLabelText("设置").style.color).toBe("var(--accent)");
    fireEvent.click(screen.getByLabelText("设置"));
    expect(store.getState().showSettings).toBe(false);
    expect(screen.getByTestId("list")).toBeTruthy();
    expect(screen.getByLabelText("设置").style.color).toBe("var(--text-tertiary)");

    fireEvent.click(screen.getByLabelText("锁定"));
    await screen.findByText("解锁");
    expect(bridge.vault.unlocked).toBe(false);
    release();
  });

  it("the main view itself locks after the set minutes without activity and empties a pending clipboard on lock", async () => {
    // the sidebar is a stand-in here: the guards must not depend on it
    const { bridge, store } = withBridge(
      { masterPassword: "secret1" },
      {
        loading: false,
        view: "main",
        settings: { auto_lock_minutes: 1, clipboard_clear_seconds: 30, password_visible_seconds: 30 },
      },
    );
    bridge.vault.unlocked = true;
    const release = bridge.hold("check_has_master_password");
    mount(store);
    await copyWithClear(
      { shell: (t) => store.api.clipboardWriteText(t), web: () => undefined },
      "pw",
      30,
      () => undefined,
    );
    expect(bridge.vault.clipboard).toBe("pw");
    const start = Date.now();
    vi.spyOn(Date, "now").mockReturnValue(start + 61_000);
    // the page coming back to the front checks the clock at once
    window.dispatchEvent(new Event("focus"));
    await screen.findByText("解锁");
    expect(bridge.vault.unlocked).toBe(false);
    await waitFor(() => expect(bridge.vault.clipboard).toBe(""));
    release();
  });

  it("no drag region on the loading, setup and unlock screens", () => {
    for (const state of [
      { loading: true },
      { loading: false, view: "setup" as const },
      { loading: false, view: "unlock" as const },
    ]) {
      const { container, unmount } = mount(frozen(state));
      expect(container.querySelector("[data-drag-region]")).toBeNull();
      unmount();
    }
  });
});

describe("setup screen", () => {
  async function setupScreen(options = {}) {
    const env = withBridge(options);
    mount(env.store);
    await screen.findByText("创建主密码");
    const [pw, confirm] = [
      screen.getByPlaceholderText("至少 6 个字符"),
      screen.getByPlaceholderText("再次输入主密码"),
    ] as HTMLInputElement[];
    const button = screen.getByText("创建主密码") as HTMLButtonElement;
    const type = (el: HTMLInputElement, text: string) => fireEvent.input(el, { target: { value: text } });
    return { ...env, pw, confirm, button, type };
  }

  it.each([
    ["", "", false, false],
    ["12345", "12345", false, false],
    ["123456", "", false, false],
    ["123456", "12345", false, true],
    ["123456", "123456", true, false],
    [" 12345", " 12345", true, false],
  ])("password %j, confirmation %j: enabled %s, mismatch %s", async (p, c, enabled, mismatch) => {
    const { pw, confirm, button, type } = await setupScreen();
    type(pw, p);
    type(confirm, c);
    expect(button.disabled).toBe(!enabled);
    expect(screen.queryByText("两次密码不一致") !== null).toBe(mismatch);
    expect(confirm.style.borderColor).toBe(mismatch ? "var(--danger)" : "var(--border)");
  });

  it("meter only while the password is not empty, level in its colour", async () => {
    const { pw, type } = await setupScreen();
    expect(screen.queryByTestId("strength")).toBeNull();
    type(pw, "Abcdefg1");
    const meter = screen.getByTestId("strength");
    expect(screen.getByText("良好").style.color).toBe("rgb(34, 197, 94)");
    const bars = [...meter.querySelectorAll("[data-bar]")].map((b) => (b as HTMLElement).style.background);
    expect(bars).toEqual(["rgb(34, 197, 94)", "rgb(34, 197, 94)", "rgb(34, 197, 94)", "var(--border)"]);
    type(pw, "abc");
    expect(screen.getByText("弱")).toBeTruthy();
    type(pw, "");
    expect(screen.queryByTestId("strength")).toBeNull();
  });

  it("the eye shows and hides both fields and never submits", async () => {
    const { bridge, pw, confirm, type } = await setupScreen();
    type(pw, "123456");
    type(confirm, "123456");
    const eye = screen.getAllByLabelText("显示密码")[0];
    expect(eye.getAttribute("title")).toBe("显示密码");
    fireEvent.click(eye);
    expect([pw.type, confirm.type]).toEqual(["text", "text"]);
    fireEvent.click(screen.getAllByLabelText("隐藏密码")[1]);
    expect([pw.type, confirm.type]).toEqual(["password", "password"]);
    expect(bridge.calls.map((c) => c.command)).toEqual(["check_has_master_password"]);
  });

  it("describes each field with its strength rating and its mismatch line, announced as they change", async () => {
    const { pw, confirm, type } = await setupScreen();
    const description = (el: HTMLElement) =>
      (el.getAttribute("aria-describedby") ?? "")
        .split(" ")
        .filter(Boolean)
        .map((id) => document.getElementById(id)?.textContent ?? "")
        .join(" ");
    expect(description(pw)).toBe("");
    type(pw, "Abcdefg1");
    expect(description(pw)).toBe("密码强度：良好");
    expect(screen.getByText("良好").closest("[aria-live]")?.getAttribute("aria-live")).toBe("polite");
    type(confirm, "Abc");
    expect(description(confirm)).toBe("两次密码不一致");
    expect(screen.getByText("两次密码不一致").closest("[aria-live]")?.getAttribute("aria-live")).toBe("polite");
    type(confirm, "Abcdefg1");
    expect(description(confirm)).toBe("");
  });

  it("Enter submits only while the button is enabled, and sends the password untrimmed", async () => {
    const { bridge, pw, confirm, type } = await setupScreen();
    type(pw, " abcde");
    fireEvent.keyDown(pw, { key: "Enter" });
    type(confirm, " abcd");
    fireEvent.keyDown(confirm, { key: "Enter" });
    expect(bridge.calls.length).toBe(1);
    type(confirm, " abcde");
    fireEvent.keyDown(confirm, { key: "Enter" });
    await screen.findByLabelText("锁定");
    expect(bridge.calls[1]).toEqual({ command: "setup_master_password", args: { password: " abcde" } });
  });

  it("a refusal shows the core's text, with the fields built empty again; the next submission clears it", async () => {
    const { bridge, pw, confirm, button, type } = await setupScreen();
    bridge.fail("setup_master_password", "数据库错误: disk full");
    type(pw, "123456");
    type(confirm, "123456");
    fireEvent.click(button);
    await screen.findByText("数据库错误: disk full");
    const again = screen.getByPlaceholderText("至少 6 个字符") as HTMLInputElement;
    expect(again.value).toBe("");
    // typing keeps the box
    type(again, "abcdef");
    expect(screen.getByText("数据库错误: disk full")).toBeTruthy();
    bridge.succeed("setup_master_password");
    type(screen.getByPlaceholderText("再次输入主密码") as HTMLInputElement, "abcdef");
    fireEvent.click(screen.getByText("创建主密码"));
    expect(screen.queryByText("数据库错误: disk full")).toBeNull();
    await screen.findByLabelText("锁定");
  });
});

describe("unlock screen", () => {
  async function unlockScreen(store: Store) {
    mount(store);
    await screen.findByText("解锁");
    return { field: password(), button: screen.getByText("解锁") as HTMLButtonElement };
  }

  it("focuses the field; the button waits for text but Enter sends even an empty password", async () => {
    const { bridge, store } = withBridge({ masterPassword: "secret1" });
    const { field, button } = await unlockScreen(store);
    await waitFor(() => expect(document.activeElement).toBe(field));
    expect(button.disabled).toBe(true);
    fireEvent.keyDown(field, { key: "Enter" });
    await screen.findByText("密码错误，请重试");
    expect(bridge.calls.at(-1)).toEqual({ command: "unlock", args: { password: "" } });
  });

  it("a wrong password shows the fixed line with the field emptied, focused and bordered in danger; the right one reaches the main view", async () => {
    const { bridge, store } = withBridge({ masterPassword: "secret1" });
    bridge.fail("unlock", "加密错误: 哈希解析失败: x");
    const { field } = await unlockScreen(store);
    fireEvent.input(field, { target: { value: "secret1" } });
    fireEvent.click(screen.getByText("解锁"));
    await screen.findByText("密码错误，请重试");
    // whatever the failure text says, only the fixed line shows
    expect(screen.queryByText(/哈希/)).toBeNull();
    const fresh = password();
    expect(fresh.value).toBe("");
    await waitFor(() => expect(document.activeElement).toBe(fresh));
    expect(fresh.style.borderColor).toBe("var(--danger)");
    fireEvent.input(fresh, { target: { value: "secret1" } });
    expect(screen.getByText("密码错误，请重试")).toBeTruthy();

    bridge.succeed("unlock");
    fireEvent.keyDown(fresh, { key: "Enter" });
    await screen.findByLabelText("锁定");
    expect(store.getState().error).toBeNull();
  });

  it("an Enter that ends an input-method composition sends nothing", async () => {
    const { bridge, store } = withBridge({ masterPassword: "secret1" });
    const { field } = await unlockScreen(store);
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    expect(bridge.calls.map((c) => c.command)).toEqual(["check_has_master_password"]);
  });
});
