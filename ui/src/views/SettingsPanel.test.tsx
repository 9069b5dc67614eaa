import { cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mainStore, mountWith, settle } from "../test/kit";
import { SettingsPanel } from "./SettingsPanel";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const field = (title: string) => screen.getByLabelText(title) as HTMLInputElement;
const stored = { auto_lock_minutes: 7, clipboard_clear_seconds: 20, password_visible_seconds: 40 };

function open() {
  const env = mainStore([], { showSettings: true, settings: { ...stored } });
  mountWith(env.store, <SettingsPanel />);
  return env;
}

describe("settings panel", () => {
  it("starts on the general tab with the stored values and their ranges", () => {
    open();
    expect(
      ["自动锁定", "剪贴板自动清除", "密码显示时长"].map((t) => [field(t).value, field(t).min, field(t).max]),
    ).toEqual([
      ["7", "1", "120"],
      ["20", "5", "300"],
      ["40", "5", "300"],
    ]);
  });

  it.each([
    ["自动锁定", "", "5"],
    ["自动锁定", "0", "5"],
    ["剪贴板自动清除", "0", "30"],
    ["剪贴板自动清除", "", "30"],
    ["密码显示时长", "0", "30"],
    ["密码显示时长", "45", "45"],
  ])("%s typed as %j shows %s at once", async (title, typed, shown) => {
    open();
    fireEvent.input(field(title), { target: { value: typed } });
    await settle();
    expect(field(title).value).toBe(shown);
  });

  it("selects the fallback that replaced the typed text, so the next digits replace it", async () => {
    open();
    const select = vi.spyOn(HTMLInputElement.prototype, "select");
    const selected = () => select.mock.contexts.filter((el) => el === field("剪贴板自动清除")).length;
    // "20" backspaced to "2": kept as typed, nothing selected
    fireEvent.input(field("剪贴板自动清除"), { target: { value: "2" } });
    await settle();
    expect([field("剪贴板自动清除").value, selected()]).toEqual(["2", 0]);
    // and backspaced again: the fallback shows, selected, so typing "10" gives 10 and not 3010
    fireEvent.input(field("剪贴板自动清除"), { target: { value: "" } });
    await settle();
    expect([field("剪贴板自动清除").value, selected()]).toEqual(["30", 1]);
    fireEvent.input(field("剪贴板自动清除"), { target: { value: "0" } });
    await settle();
    expect([field("剪贴板自动清除").value, selected()]).toEqual(["30", 2]);
    fireEvent.input(field("剪贴板自动清除"), { target: { value: "10" } });
    await settle();
    expect([field("剪贴板自动清除").value, selected()]).toEqual(["10", 2]);
  });

  it("keeps unsaved values across the tabs and saves the whole form", async () => {
    const { bridge, store } = open();
    fireEvent.input(field("剪贴板自动清除"), { target: { value: "10" } });
    fireEvent.click(screen.getByText("关于"));
    await settle();
    expect(screen.getByText("版本 1.0.0")).toBeTruthy();
    fireEvent.click(screen.getByText("通用设置"));
    await settle();
    expect(field("剪贴板自动清除").value).toBe("10");
    expect(store.getState().settings.clipboard_clear_seconds).toBe(20);
    fireEvent.click(screen.getByText("保存设置"));
    await settle();
    expect(bridge.vault.settings).toEqual({ ...stored, clipboard_clear_seconds: 10 });
    expect(store.getState().settings).toEqual({ ...stored, clipboard_clear_seconds: 10 });
  });

  it("brings typed values outside the range or fractional to what the core can hold", async () => {
    const { bridge } = open();
    fireEvent.input(field("自动锁定"), { target: { value: "999" } });
    fireEvent.input(field("剪贴板自动清除"), { target: { value: "2.4" } });
    fireEvent.input(field("密码显示时长"), { target: { value: "-8" } });
    fireEvent.click(screen.getByText("保存设置"));
    await settle();
    expect(bridge.vault.settings).toEqual({
      auto_lock_minutes: 120,
      clipboard_clear_seconds: 5,
      password_visible_seconds: 5,
    });
  });

  it("leaves the stored settings and the form alone when the save fails", async () => {
    const { bridge, store } = open();
    bridge.fail("save_settings", "数据库错误: disk I/O error");
    fireEvent.input(field("自动锁定"), { target: { value: "9" } });
    fireEvent.click(screen.getByText("保存设置"));
    await settle();
    expect(store.getState().settings).toEqual(stored);
    expect(store.getState().error).toBe("数据库错误: disk I/O error");
    expect(field("自动锁定").value).toBe("9");
  });

  it("shows the about tab with the features and what the program is built with", async () => {
    open();
    fireEvent.click(screen.getByText("关于"));
    await settle();
    expect(document.querySelectorAll("li")).toHaveLength(6);
    const tech = Object.fromEntries(
      [...document.querySelectorAll("[data-tech]")].map((r) => [
        r.getAttribute("data-tech"),
        r.lastElementChild?.textContent,
      ]),
    );
    expect(tech).toEqual({
      框架: "GTK 3 + WebKitGTK 4.1",
      语言: "C++20 / TypeScript",
      加密: "AES-256-GCM",
      存储: "SQLite (本地)",
      UI: "Preact + CSS 变量 + 线条图标",
    });
  });

  it("closes through its close button", () => {
    const { store } = open();
    fireEvent.click(screen.getByLabelText("关闭"));
    expect(store.getState().showSettings).toBe(false);
  });
});
