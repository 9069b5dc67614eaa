// The main view with its real areas: where the keyboard focus goes around the modal editor.
import { act, cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { entry, mainStore, mountWith, settle } from "../test/kit";
import { Frame } from "./Frame";
import { mainView as mainViewScript } from "./mainViewScript";

// The page loads the main view's script as the vault opens; here it is there from the start.
beforeAll(() => mainViewScript.load());

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mainView(
  entries = [entry({ title: "GitHub", password: "pw" })],
  selectedId: string | null = entries[0]?.id ?? null,
) {
  const env = mainStore(entries, { selectedId });
  // the start-up check never answers, so the frame stays on the main view
  env.bridge.hold("check_has_master_password");
  mountWith(env.store, <Frame />);
  return env;
}

/** Presses a control as a keyboard or pointer user does: it takes the focus, then the click. */
function press(el: HTMLElement) {
  el.focus();
  fireEvent.click(el);
}

describe("the editor is modal for the keyboard", () => {
  it("makes everything behind it inert while it is open, and only then", async () => {
    const { store } = mainView();
    const controls = () => [
      screen.getByText("新建密码", { selector: "button" }),
      screen.getByText("所有密码"),
      document.querySelector("[data-entry-id]") as HTMLElement,
      screen.getByPlaceholderText("搜索密码..."),
      screen.getByLabelText("锁定"),
      screen.getByLabelText("编辑"),
    ];
    const inert = () => controls().map((el) => el.closest("[inert]") !== null);
    expect(inert()).toEqual([false, false, false, false, false, false]);
    await act(() => store.openEditor());
    expect(inert()).toEqual([true, true, true, true, true, true]);
    expect(screen.getByRole("dialog").closest("[inert]")).toBeNull();
    await act(() => store.closeEditor());
    expect(inert()).toEqual([false, false, false, false, false, false]);
  });

  it("wraps Tab and Shift+Tab around the dialog", async () => {
    const { store } = mainView();
    await act(() => store.openEditor());
    const dialog = screen.getByRole("dialog");
    const [before, after] = [...document.querySelectorAll<HTMLElement>("[data-focus-guard]")];
    // Tab past the last control lands on the guard after the dialog and comes back to its first control
    act(() => after.focus());
    expect(document.activeElement).toBe(screen.getByLabelText("关闭"));
    // Shift+Tab before the first lands on the guard before it and goes to the last enabled control
    act(() => before.focus());
    expect(document.activeElement).toBe(screen.getByText("取消"));
    fireEvent.input(screen.getByLabelText("标题 *"), { target: { value: "x" } });
    await settle();
    act(() => before.focus());
    expect(document.activeElement).toBe(screen.getByText("创建"));
    for (const guard of [before, after]) expect(dialog.contains(guard)).toBe(false);
  });

  it.each([
    ["新建密码", () => screen.getByText("新建密码", { selector: "button" }), "取消"],
    ["编辑", () => screen.getByLabelText("编辑"), "取消"],
    ["编辑, closed by the cross", () => screen.getByLabelText("编辑"), "关闭"],
  ])("gives the focus back to %s when the editor closes", async (_n, opener, close) => {
    mainView();
    press(opener());
    await settle();
    expect(document.activeElement).toBe(screen.getByLabelText(/标题 \*/));
    press(close === "关闭" ? screen.getByLabelText("关闭") : screen.getByText(close));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener());
  });

  it("gives the focus back to the edit button after a save", async () => {
    mainView();
    press(screen.getByLabelText("编辑"));
    await settle();
    fireEvent.input(screen.getByLabelText("标题 *"), { target: { value: "GitLab" } });
    press(screen.getByText("保存修改"));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByLabelText("编辑"));
  });

  it("puts the focus on the list after a delete", async () => {
    const entries = [entry({ title: "one" }), entry({ title: "two" })];
    mainView(entries);
    vi.spyOn(window, "confirm").mockReturnValue(true);
    press(screen.getByLabelText("删除"));
    await settle();
    expect(screen.getByText("选择一条记录查看详情")).toBeTruthy();
    expect(document.activeElement?.getAttribute("data-testid")).toBe("entry-list");
  });
});

describe("a delete that answers after the user moved on", () => {
  it.each([
    ["the search box", () => screen.getByPlaceholderText("搜索密码...")],
    ["a category of the sidebar", () => screen.getByText("收藏").closest("button") as HTMLElement],
  ])("leaves the focus in %s, where the user put it while the delete ran", async (_n, elsewhere) => {
    const entries = [entry({ title: "one" }), entry({ title: "two" })];
    const { bridge } = mainView(entries);
    vi.spyOn(window, "confirm").mockReturnValue(true);
    const answer = bridge.hold("delete_entry");
    press(screen.getByLabelText("删除"));
    await settle();
    const target = elsewhere();
    target.focus();
    answer();
    await settle();
    expect(bridge.vault.entries.map((e) => e.title)).toEqual(["two"]);
    expect(document.activeElement).toBe(target);
  });
});
