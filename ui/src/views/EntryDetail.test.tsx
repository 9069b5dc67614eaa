import { act, cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { entry, mainStore, mountWith, settle } from "../test/kit";
import { installMainViewGuards } from "../lib/guards";
import { EntryDetail } from "./EntryDetail";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function show(
  e: ReturnType<typeof entry>,
  settings = { auto_lock_minutes: 5, clipboard_clear_seconds: 10, password_visible_seconds: 20 },
) {
  const env = mainStore([e], { selectedId: e.id, settings });
  mountWith(env.store, <EntryDetail />);
  return env;
}

const field = (caption: string) => document.querySelector(`[data-field="${caption}"]`) as HTMLElement;
const valueOf = (caption: string) => field(caption).querySelector('[data-testid="field-value"]')?.textContent;
// by tooltip: the accessible names also say the field
const press = (caption: string, tooltip: string) =>
  fireEvent.click(field(caption).querySelector(`[title="${tooltip}"]`) as Element);
const advance = async (ms: number) => {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
};

describe("detail view", () => {
  it("shows its empty text without a selection, or when the selected entry is gone", () => {
    const { store } = mainStore([entry()], { selectedId: "missing" });
    mountWith(store, <EntryDetail />);
    expect(screen.getByText("选择一条记录查看详情")).toBeTruthy();
  });

  it.each([
    ["license", ["授权邮箱/用户名", "许可证密钥", "官方网站"]],
    ["card", ["用户名", "密码", "网址"]],
    ["wifi", ["用户名", "密码", "网址"]],
    ["login", ["用户名", "密码", "网址"]],
  ])("%s rows carry the captions %j", (category, captions) => {
    show(entry({ category, username: "u", password: "p", url: "x.org" }));
    const shown = [...document.querySelectorAll("[data-field]")].map((f) => f.getAttribute("data-field"));
    expect(shown).toEqual(captions);
  });

  it("shows the empty password row of a note, its notes, chips and the three times as delivered", () => {
    show(entry({ category: "note", notes: "line 1\n  line 2", tags: "a,,b,", created_at: "2026-01-02 03:04:05" }));
    expect([...document.querySelectorAll("[data-field]")].map((f) => f.getAttribute("data-field"))).toEqual(["密码"]);
    expect(valueOf("密码")).toBe("");
    expect(field("密码").querySelectorAll("button").length).toBe(2);
    expect(screen.getByTestId("notes").textContent).toBe("line 1\n  line 2");
    expect(screen.getAllByTestId("tag-chip").map((c) => c.textContent)).toEqual(["a", "", "b", ""]);
    expect(screen.getByText("创建时间").nextElementSibling?.textContent).toBe("2026-01-02 03:04:05");
    expect(screen.getByText("最近使用")).toBeTruthy();
  });

  it("masks with at most 16 dots, reveals for the set time, and the first timer hides early", async () => {
    show(entry({ password: "p".repeat(30) }));
    expect(valueOf("密码")).toBe("•".repeat(16));
    press("密码", "显示"); // t=0, timer at 20 s
    expect(valueOf("密码")).toBe("p".repeat(30));
    await advance(5000);
    press("密码", "隐藏");
    expect(valueOf("密码")).toBe("•".repeat(16));
    press("密码", "显示"); // t=5, its own timer at 25 s
    await advance(14_999);
    expect(valueOf("密码")).toBe("p".repeat(30));
    await advance(1);
    expect(valueOf("密码")).toBe("•".repeat(16));
  });

  it("copies the real value through the shell, ticks for 2 s and clears after the set time", async () => {
    const { bridge } = show(entry({ password: "hunter22" }));
    press("密码", "复制");
    await settle();
    expect(bridge.vault.clipboard).toBe("hunter22");
    expect(field("密码").querySelector('[title="复制"] svg')?.getAttribute("style")).toContain("var(--success)");
    await advance(2000);
    expect(field("密码").querySelector('[title="复制"] svg')?.getAttribute("style") ?? "").not.toContain(
      "var(--success)",
    );
    bridge.vault.clipboard = "something copied elsewhere";
    await advance(8000);
    await settle();
    expect(bridge.vault.clipboard).toBe("");
  });

  it("falls back to the web clipboard when the shell refuses", async () => {
    const web = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText: web }, configurable: true });
    const { bridge } = show(entry({ username: "ann" }));
    bridge.fail("clipboard_write_text", "命令未授权");
    press("用户名", "复制");
    await settle();
    expect(web).toHaveBeenCalledWith("ann");
    expect(field("用户名").querySelector('[title="复制"] svg')?.getAttribute("style")).toContain("var(--success)");
  });

  it("empties the clipboard at once when the vault locks with a clearing pending", async () => {
    const { bridge, store } = show(entry({ password: "pw" }));
    const stop = installMainViewGuards(store);
    press("密码", "复制");
    await settle();
    expect(bridge.vault.clipboard).toBe("pw");
    await act(() => store.lock());
    expect(store.getState().view).toBe("unlock");
    await settle();
    expect(bridge.vault.clipboard).toBe("");
    stop();
  });

  it("opens an address through a new-window link without referrer", () => {
    show(entry({ url: "example.com/login" }));
    const link = field("网址").querySelector("a") as HTMLAnchorElement;
    expect(link.getAttribute("href")).toBe("https://example.com/login");
    expect(link.target).toBe("_blank");
    expect(link.rel.split(" ").sort()).toEqual(["noopener", "noreferrer"]);
    expect(link.getAttribute("aria-label")).toBe(link.title);
  });

  it("deletes only after the confirmation", async () => {
    const e = entry({ title: "to go" });
    const { bridge, store } = show(e);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    fireEvent.click(screen.getByLabelText("删除"));
    await settle();
    expect(confirm).toHaveBeenCalledWith("确定删除这条记录吗？此操作不可恢复。");
    expect(bridge.calls.some((c) => c.command === "delete_entry")).toBe(false);
    expect(store.getState().selectedId).toBe(e.id);
    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByLabelText("删除"));
    await settle();
    expect(bridge.vault.entries).toEqual([]);
    expect(screen.getByText("选择一条记录查看详情")).toBeTruthy();
  });

  it("toggles the favourite mark with its tooltip and names every icon button", async () => {
    show(entry({ favorite: false }));
    fireEvent.click(screen.getByLabelText("收藏"));
    await settle();
    expect(screen.getByLabelText("取消收藏")).toBeTruthy();
    // every icon button is named by its tooltip, followed by its field's caption in the field rows
    for (const b of document.querySelectorAll("button")) {
      const field = b.closest("[data-field]")?.getAttribute("data-field") ?? "";
      expect(b.getAttribute("aria-label")).toBe(`${b.getAttribute("title")}${field}`);
    }
  });

  it("lets a revealed secret wrap and be selected in part; masked it stays one line, selected whole", () => {
    show(entry({ password: "x".repeat(80) }));
    const value = () => field("密码").querySelector('[data-testid="field-value"]') as HTMLElement;
    expect([value().style.whiteSpace, value().style.userSelect]).toEqual(["nowrap", "all"]);
    press("密码", "显示");
    expect(value().style.whiteSpace).not.toBe("nowrap");
    expect(value().style.overflowWrap).toBe("anywhere");
    expect(value().style.userSelect).toBe("text");
    // the row grows with the wrapped lines instead of cutting them
    expect((value().parentElement as HTMLElement).style.height).toBe("");
    expect((value().parentElement as HTMLElement).style.minHeight).toBe("40px");
  });

  it("shows a cut title or value whole as its tooltip, and never a masked secret", () => {
    const long = "A title far too long to fit in the header of the detail view at the smallest window size";
    show(entry({ title: long, username: "someone.with.a.very.long.name@example.com", password: "p".repeat(40) }));
    const cut = (el: HTMLElement, isCut: boolean) => {
      Object.defineProperty(el, "scrollWidth", { value: isCut ? 500 : 100, configurable: true });
      Object.defineProperty(el, "clientWidth", { value: 100, configurable: true });
      fireEvent.mouseEnter(el);
      return el.getAttribute("title");
    };
    const title = screen.getByTestId("detail-title");
    expect(cut(title, false)).toBeNull();
    expect(cut(title, true)).toBe(long);
    const user = field("用户名").querySelector('[data-testid="field-value"]') as HTMLElement;
    expect(cut(user, true)).toBe("someone.with.a.very.long.name@example.com");
    expect(cut(field("密码").querySelector('[data-testid="field-value"]') as HTMLElement, true)).toBeNull();
  });

  it("lets a long tag without spaces wrap inside its chip rather than widen the pane", () => {
    show(entry({ tags: "short," + "x".repeat(200) }));
    for (const chip of screen.getAllByTestId("tag-chip")) {
      expect(chip.style.maxWidth).toBe("100%");
      expect(chip.style.overflowWrap).toBe("anywhere");
    }
  });

  it.each([
    ["login", ["用户名", "密码", "网址"]],
    ["license", ["授权邮箱/用户名", "许可证密钥", "官方网站"]],
  ])(
    "names each %s row button with its field and keeps the tooltips; ties captions to their values",
    (category, [user, secret, address]) => {
      show(entry({ category, username: "ann", password: "pw", url: "x.org", notes: "n", tags: "t" }));
      const buttons = () => [...document.querySelectorAll<HTMLElement>("[data-field] button, [data-field] a")];
      expect(buttons().map((b) => [b.getAttribute("aria-label"), b.title])).toEqual([
        [`复制${user}`, "复制"],
        [`显示${secret}`, "显示"],
        [`复制${secret}`, "复制"],
        [`复制${address}`, "复制"],
        ["打开链接", "打开链接"],
      ]);
      fireEvent.click(screen.getByLabelText(`显示${secret}`));
      expect(screen.getByLabelText(`隐藏${secret}`).title).toBe("隐藏");
      // each caption names the group that holds its value
      for (const [caption, value] of [
        [user, "ann"],
        [secret, "pw"],
        [address, "x.org"],
        ["备注", "n"],
        ["标签", "t"],
      ]) {
        expect(screen.getByRole("group", { name: caption }).textContent).toContain(value);
      }
    },
  );

  it("starts masked again when another entry is shown", async () => {
    const a = entry({ password: "aaa" });
    const b = entry({ password: "bbb" });
    const { store } = mainStore([a, b], { selectedId: a.id });
    mountWith(store, <EntryDetail />);
    press("密码", "显示");
    expect(valueOf("密码")).toBe("aaa");
    store.selectEntry(b.id);
    await settle();
    expect(valueOf("密码")).toBe("•••");
  });
});
