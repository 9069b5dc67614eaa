import { afterEach, describe, expect, it } from "vitest";
import { api, createApi, failureText, type Api, type Invoke } from "./api";

const entry = {
  category: "login",
  title: "t",
  username: "u",
  password: "p",
  url: "",
  notes: "",
  tags: "",
  favorite: false,
};
const config = { length: 16, uppercase: true, lowercase: true, numbers: true, symbols: false };
const settings = { auto_lock_minutes: 5, clipboard_clear_seconds: 30, password_visible_seconds: 30 };
const kept = { category: "wifi", searchQuery: "家", showSettings: true, settings };

describe("command client", () => {
  // Each function sends exactly its command name and argument object, nothing else.
  const cases: Array<[string, (a: Api) => Promise<unknown>, string, Record<string, unknown>]> = [
    ["checkHasMasterPassword", (a) => a.checkHasMasterPassword(), "check_has_master_password", {}],
    ["setupMasterPassword", (a) => a.setupMasterPassword(" pw "), "setup_master_password", { password: " pw " }],
    ["unlock", (a) => a.unlock(""), "unlock", { password: "" }],
    ["lock", (a) => a.lock(), "lock", {}],
    ["getEntries", (a) => a.getEntries(), "get_entries", {}],
    ["createEntry", (a) => a.createEntry(entry), "create_entry", { entry }],
    ["updateEntry", (a) => a.updateEntry({ ...entry, id: "x" }), "update_entry", { entry: { ...entry, id: "x" } }],
    ["deleteEntry", (a) => a.deleteEntry("x"), "delete_entry", { id: "x" }],
    ["toggleFavorite", (a) => a.toggleFavorite("x"), "toggle_favorite", { id: "x" }],
    ["generatePassword", (a) => a.generatePassword(config), "generate_password", { config }],
    ["getSettings", (a) => a.getSettings(), "get_settings", {}],
    ["saveSettings", (a) => a.saveSettings(settings), "save_settings", { settings }],
    ["clipboardWriteText", (a) => a.clipboardWriteText("s"), "clipboard_write_text", { text: "s" }],
    [
      "clipboardWriteText with label",
      (a) => a.clipboardWriteText("s", "密码"),
      "clipboard_write_text",
      { text: "s", label: "密码" },
    ],
    ["openUrl", (a) => a.openUrl("https://example.com"), "open_url", { url: "https://example.com" }],
    ["keepView", (a) => a.keepView(kept), "view_state_keep", kept],
    ["takeView", (a) => a.takeView(), "view_state_take", {}],
    [
      "importEntries",
      (a) => a.importEntries("c", "auto", true),
      "import_entries",
      { content: "c", format: "auto", dry_run: true },
    ],
    [
      "changeMasterPassword",
      (a) => a.changeMasterPassword("o", "n"),
      "change_master_password",
      { old_password: "o", new_password: "n" },
    ],
    ["pickImportFile", (a) => a.pickImportFile(), "import_file_pick", {}],
    ["backupVault", (a) => a.backupVault(), "backup_vault", {}],
    ["restoreVault", (a) => a.restoreVault("pw"), "restore_vault", { password: "pw" }],
    ["exportPlain", (a) => a.exportPlain(), "export_plain", {}],
  ];
  it.each(cases)("%s", async (_name, call, command, args) => {
    const sent: Array<[string, unknown]> = [];
    const invoke = ((c: string, a: unknown) => {
      sent.push([c, a]);
      return Promise.resolve("answer");
    }) as Invoke;
    await expect(call(createApi(invoke))).resolves.toBe("answer");
    expect(sent).toEqual([[command, args]]);
  });

  afterEach(() => {
    delete window.__ARKVALE__;
  });

  it("goes through window.__ARKVALE__ and passes a refusal's text on unchanged", async () => {
    window.__ARKVALE__ = { invoke: (c) => (c === "unlock" ? Promise.reject("主密码错误") : Promise.resolve(true)) };
    await expect(api.checkHasMasterPassword()).resolves.toBe(true);
    await expect(api.unlock("x")).rejects.toBe("主密码错误");
  });

  it("rejects when there is no bridge", async () => {
    await expect(api.getEntries()).rejects.toBeTypeOf("string");
  });

  it.each([
    ["主密码错误", "主密码错误"],
    [new Error("boom"), "boom"],
    [42, "42"],
  ])("failureText(%s)", (reason, text) => {
    expect(failureText(reason)).toBe(text);
  });
});
