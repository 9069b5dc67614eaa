import { cleanup, fireEvent, screen, within } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { entry, mainStore, mountWith, settle } from "../test/kit";
import { EntryList, ROW_HEIGHT } from "./EntryList";
import { Sidebar } from "./Sidebar";

afterEach(cleanup);

const categoryButton = (label: string) => screen.getByText(label).closest("button") as HTMLButtonElement;
const rowTitles = () =>
  [...document.querySelectorAll("[data-entry-id]")].map((r) => r.querySelector("div + div > div")?.textContent);
const countLine = () => screen.getByTestId("count-line").textContent;
const search = () => screen.getByPlaceholderText("搜索密码...") as HTMLInputElement;

function vault() {
  return [
    entry({ title: "my github", username: "ann", category: "login", favorite: true }),
    entry({ title: "github", url: "github.com", category: "login" }),
    entry({ title: "Bank", category: "card", tags: "money,work" }),
    entry({ title: "Home", category: "wifi", username: "WPA2" }),
    entry({ title: "Diary", category: "note", notes: "github secret", password: "github" }),
    entry({ title: "Odd", category: "ftp", url: "ftp://files.example" }),
  ];
}

describe("sidebar", () => {
  it("shows a count per category over the whole vault, none for an empty one, unchanged by search", async () => {
    const { store } = mainStore(vault());
    mountWith(store, <Sidebar />);
    const counts = () =>
      ["所有密码", "收藏", "网站登录", "银行卡", "WiFi", "安全笔记", "软件许可证"].map(
        (l) => categoryButton(l).textContent?.replace(l, "") ?? "",
      );
    expect(counts()).toEqual(["6", "1", "2", "1", "1", "1", ""]);
    store.setSearchQuery("github");
    await settle();
    expect(counts()).toEqual(["6", "1", "2", "1", "1", "1", ""]);
  });

  it("pressing a category closes the settings panel and clears the selection, also for the current one", async () => {
    const entries = vault();
    const { store } = mainStore(entries, { showSettings: true, selectedId: entries[0].id, category: "card" });
    mountWith(store, <Sidebar />);
    fireEvent.click(categoryButton("银行卡"));
    expect(store.getState()).toMatchObject({ showSettings: false, category: "card", selectedId: null });
    store.selectEntry(entries[2].id);
    fireEvent.click(categoryButton("银行卡"));
    expect(store.getState().selectedId).toBeNull();
  });

  it("marks only the current category", async () => {
    const { store } = mainStore(vault(), { category: "wifi" });
    mountWith(store, <Sidebar />);
    expect(categoryButton("WiFi").getAttribute("aria-pressed")).toBe("true");
    expect(categoryButton("所有密码").getAttribute("aria-pressed")).toBe("false");
  });

  it("opens the editor on the blank template from any category", () => {
    const { store } = mainStore(vault(), { category: "card" });
    mountWith(store, <Sidebar />);
    fireEvent.click(screen.getByText("新建密码"));
    expect(store.getState()).toMatchObject({
      showEditor: true,
      editingId: null,
      editingEntry: { category: "login", title: "" },
    });
  });
});

describe("entry list", () => {
  it("shows titles, subtitles, the favourite star and the globe for an unknown category", () => {
    const { store } = mainStore(vault());
    mountWith(store, <EntryList />);
    const rows = [...document.querySelectorAll("[data-entry-id]")] as HTMLElement[];
    expect(rows.map((r) => r.textContent)).toEqual([
      "my githubann★",
      "githubgithub.com",
      "Bankcard",
      "HomeWPA2",
      "Diarynote",
      "Oddftp://files.example",
    ]);
    expect(countLine()).toBe("共 6 条记录");
    // the globe of the login row and of the unknown category are the same drawing
    const icon = (i: number) => rows[i].querySelector("svg")?.innerHTML;
    expect(icon(5)).toBe(icon(0));
    expect(icon(2)).not.toBe(icon(0));
  });

  it.each([
    ["github", ["my github", "github"]],
    [" git", ["my github"]],
    ["GIT", ["my github", "github"]],
    ["   ", ["my github", "github", "Bank", "Home", "Diary", "Odd"]],
    ["work", ["Bank"]], // only in its tags
    ["files.example", ["Odd"]], // only in its address
    ["secret", []], // notes are not searched
  ])("search %j shows %j", async (text, titles) => {
    const { store } = mainStore(vault());
    mountWith(store, <EntryList />);
    fireEvent.input(search(), { target: { value: text } });
    await settle();
    expect(store.getState().searchQuery).toBe(text);
    expect(rowTitles()).toEqual(titles);
    expect(countLine()).toBe(`共 ${titles.length} 条记录`);
  });

  it.each([
    ["an empty vault", [], "all", "", "还没有密码记录 点击「新建密码」开始"],
    ["an empty category, no search", vault(), "license", "", "还没有密码记录 点击「新建密码」开始"],
    ["an empty category with a search of spaces", vault(), "license", "  ", "未找到匹配的密码"],
    ["no match", vault(), "all", "zzz", "未找到匹配的密码"],
  ])("%s shows its empty text", async (_n, entries, category, searchQuery, text) => {
    const { store } = mainStore(entries, { category: category as "all", searchQuery });
    mountWith(store, <EntryList />);
    const empty = screen.getByTestId("list-empty");
    // the line break inside the text shows as a space
    expect(
      within(empty)
        .getByText((_, el) => el?.tagName === "P")
        .textContent?.replace(/\n/g, " "),
    ).toBe(text);
    expect(countLine()).toBe("共 0 条记录");
  });

  it("shows a cut title or subtitle whole as its tooltip", () => {
    const long = "A title far too long for the 280 px column of the entry list";
    const { store } = mainStore([entry({ title: long, username: "short" })]);
    mountWith(store, <EntryList />);
    const [title, subtitle] = [
      ...(document.querySelector("[data-entry-id] div + div") as HTMLElement).children,
    ] as HTMLElement[];
    const hover = (el: HTMLElement, isCut: boolean) => {
      Object.defineProperty(el, "scrollWidth", { value: isCut ? 500 : 100, configurable: true });
      Object.defineProperty(el, "clientWidth", { value: 100, configurable: true });
      fireEvent.mouseEnter(el);
      return el.getAttribute("title");
    };
    expect(hover(title, true)).toBe(long);
    expect(hover(subtitle, false)).toBeNull();
    expect(hover(title, false)).toBeNull();
  });

  it("is a list of options for a screen reader, with the selected one marked", async () => {
    const entries = vault();
    const { store } = mainStore(entries, { selectedId: entries[1].id });
    mountWith(store, <EntryList />);
    const options = within(screen.getByRole("listbox", { name: "密码列表" })).getAllByRole("option");
    expect(options).toHaveLength(6);
    expect(options.map((o) => o.getAttribute("aria-selected"))).toEqual([
      "false",
      "true",
      "false",
      "false",
      "false",
      "false",
    ]);
    // the whole list's length and each row's place, although only the rows in view are drawn
    expect(options.map((o) => [o.getAttribute("aria-posinset"), o.getAttribute("aria-setsize")])[5]).toEqual([
      "6",
      "6",
    ]);
    store.setSearchQuery("zzz");
    await settle();
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("selects a row on press and marks it", async () => {
    const entries = vault();
    const { store } = mainStore(entries);
    mountWith(store, <EntryList />);
    fireEvent.click(document.querySelector(`[data-entry-id="${entries[3].id}"]`) as Element);
    await settle();
    expect(store.getState().selectedId).toBe(entries[3].id);
    expect(document.querySelector('[aria-selected="true"]')?.getAttribute("data-entry-id")).toBe(entries[3].id);
  });

  it("draws only the rows in view of a 10,000-entry vault, and the right ones after a scroll", async () => {
    const many = Array.from({ length: 10_000 }, (_, i) => entry({ title: `site ${i}` }));
    const { store } = mainStore(many);
    mountWith(store, <EntryList />);
    expect(countLine()).toBe("共 10000 条记录");
    const drawn = () => document.querySelectorAll("[data-entry-id]").length;
    expect(drawn()).toBeLessThan(50);
    const scroller = screen.getByTestId("entry-list");
    expect((scroller.firstElementChild as HTMLElement).style.height).toBe(`${10_000 * ROW_HEIGHT}px`);
    scroller.scrollTop = 5000 * ROW_HEIGHT;
    fireEvent.scroll(scroller);
    await settle();
    expect(drawn()).toBeLessThan(50);
    expect(rowTitles()).toContain("site 5000");
    expect(rowTitles()).not.toContain("site 0");
    // a new search starts at the top of its list
    fireEvent.input(search(), { target: { value: "site 1" } });
    await settle();
    expect(rowTitles()[0]).toBe("site 1");
    expect(scroller.scrollTop).toBe(0);
  });
});
