import { cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { entry, mainStore, mountWith, settle } from "../test/kit";
import { SettingsPanel } from "./SettingsPanel";

afterEach(cleanup);

async function openTab(
  entries = [entry({ id: "a", title: "Bank", username: "ann", password: "b4nk", url: "https://bank.example.com" })],
) {
  const env = mainStore(entries, { showSettings: true });
  mountWith(env.store, <SettingsPanel />);
  fireEvent.click(screen.getByText("数据与安全"));
  await settle();
  return env;
}

const input = (id: string) => document.getElementById(id) as HTMLInputElement;
const type = (id: string, value: string) => fireEvent.input(input(id), { target: { value } });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const sent = (env: Awaited<ReturnType<typeof openTab>>, command: string) =>
  env.bridge.calls.filter((c) => c.command === command);

describe("data and security tab", () => {
  it("stands between the general and the about tab", async () => {
    await openTab();
    const tabs = [...document.querySelectorAll("nav button")].map((b) => b.textContent);
    expect(tabs.indexOf("数据与安全")).toBe(tabs.indexOf("通用设置") + 1);
    expect(tabs.indexOf("关于")).toBe(tabs.indexOf("数据与安全") + 1);
    expect([...document.querySelectorAll("h2")].map((h) => h.textContent)).toEqual(["设置", "数据与安全"]);
  });

  it.each([
    // old, new, confirm, enabled
    ["", "abcdef", "abcdef", false],
    ["secret1", "abcde", "abcde", false],
    ["secret1", "abcdef", "abcdeg", false],
    ["secret1", "abcdef", "", false],
    ["secret1", "abcdef", "abcdef", true],
  ])("change of master password: old %j, new %j, confirm %j → enabled %s", async (oldPw, newPw, confirm, enabled) => {
    await openTab();
    type("change-old", oldPw);
    type("change-new", newPw);
    type("change-confirm", confirm);
    await settle();
    expect(button("修改主密码").disabled).toBe(!enabled);
    expect(screen.queryByText("两次密码不一致") !== null).toBe(confirm !== "" && confirm !== newPw);
  });

  it("rates the new password and changes it, sent exactly as typed", async () => {
    const env = await openTab();
    type("change-old", "secret1");
    type("change-new", " Abcdef12! ");
    await settle();
    expect(screen.getByTestId("change-strength").textContent).toContain("强");
    type("change-confirm", " Abcdef12! ");
    await settle();
    fireEvent.click(button("修改主密码"));
    await settle();
    expect(sent(env, "change_master_password").map((c) => c.args)).toEqual([
      { old_password: "secret1", new_password: " Abcdef12! " },
    ]);
    expect(env.bridge.vault.masterPassword).toBe(" Abcdef12! ");
    expect(screen.getByRole("status").textContent).toBe("主密码已修改，下次解锁请使用新密码");
    expect(input("change-old").value).toBe("");
  });

  it("shows the core message when the old password is wrong", async () => {
    const env = await openTab();
    type("change-old", "nope-nope");
    type("change-new", "abcdefg");
    type("change-confirm", "abcdefg");
    await settle();
    fireEvent.click(button("修改主密码"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("主密码错误");
    expect(env.bridge.vault.masterPassword).toBe("secret1");
  });

  it("imports a chosen file after showing the dry run, and the list shows the new entries", async () => {
    const env = await openTab();
    env.bridge.vault.pickedFile = {
      name: "Chrome 密码.csv",
      content:
        "name,url,username,password\nMail,https://mail.example.com,ann,m41l\nBank,https://bank.example.com,ann,b4nk\nbroken\n",
    };
    fireEvent.click(button("选择文件…"));
    await settle();
    expect(sent(env, "import_entries").map((c) => c.args.dry_run)).toEqual([true]);
    const summary = screen.getByTestId("import-summary").textContent;
    expect(summary).toContain("Chrome / Edge 浏览器 CSV：共 3 项，将导入 1 项");
    expect(summary).toContain("网站登录：1 项");
    expect(summary).toContain("重复 1 项（与已有条目或文件中前面的项相同），将跳过");
    expect(summary).toContain("第 3 项：列数不足");
    expect(env.bridge.vault.entries).toHaveLength(1); // nothing written yet

    fireEvent.click(button("确认导入"));
    await settle();
    expect(sent(env, "import_entries").map((c) => c.args.dry_run)).toEqual([true, false]);
    expect(
      env.store
        .getState()
        .entries.map((e) => e.title)
        .sort(),
    ).toEqual(["Bank", "Mail"]);
    expect(screen.getByTestId("import-summary").textContent).toContain("已导入 1 项");
  });

  it("cancel after the dry run writes nothing; a cancelled dialog does nothing at all", async () => {
    const env = await openTab();
    fireEvent.click(button("选择文件…")); // pickedFile null: the dialog was cancelled
    await settle();
    expect(sent(env, "import_entries")).toEqual([]);
    expect(screen.queryByRole("alert")).toBeNull();

    env.bridge.vault.pickedFile = { name: "a.csv", content: "name,url,username,password\nX,,u,p\n" };
    fireEvent.click(button("选择文件…"));
    await settle();
    fireEvent.click(button("取消"));
    await settle();
    expect(sent(env, "import_entries")).toHaveLength(1);
    expect(env.bridge.vault.entries).toHaveLength(1);
    expect(button("选择文件…")).toBeTruthy();
  });

  it("a retried import that succeeds shows its result without the first try's failure", async () => {
    const env = await openTab();
    env.bridge.vault.pickedFile = {
      name: "a.csv",
      content: "name,url,username,password\nMail,https://m.example,ann,m41l\n",
    };
    fireEvent.click(button("选择文件…"));
    await settle();
    env.bridge.fail("import_entries", "数据库错误: disk I/O error");
    fireEvent.click(button("确认导入"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("数据库错误: disk I/O error");
    env.bridge.succeed("import_entries");
    fireEvent.click(button("确认导入"));
    await settle();
    expect(screen.getByTestId("import-summary").textContent).toContain("已导入 1 项");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows why a file cannot be imported", async () => {
    const env = await openTab();
    env.bridge.vault.pickedFile = { name: "x.txt", content: "hello" };
    fireEvent.click(button("选择文件…"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("无法识别的导入文件格式");
  });

  it("backs up, then restores with the backup password and reloads the list", async () => {
    const env = await openTab();
    fireEvent.click(button("备份保险库…"));
    await settle();
    expect(screen.getByRole("status").textContent).toMatch(/^已备份到 arkvale-backup-\d{8}\.arkvale$/);

    env.bridge.vault.entries = [];
    const restore = button("选择备份文件…");
    expect(restore.disabled).toBe(true); // the backup's password comes first
    fireEvent.input(screen.getByLabelText("备份的主密码"), { target: { value: "wrong-pw" } });
    await settle();
    fireEvent.click(button("选择备份文件…"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("备份的主密码错误");

    fireEvent.input(screen.getByLabelText("备份的主密码"), { target: { value: "secret1" } });
    await settle();
    fireEvent.click(button("选择备份文件…"));
    await settle();
    expect(sent(env, "restore_vault").map((c) => c.args)).toEqual([{ password: "wrong-pw" }, { password: "secret1" }]);
    expect(env.store.getState().entries.map((e) => e.title)).toEqual(["Bank"]);
    expect(screen.getByTestId("import-summary").textContent).toContain("Arkvale 备份：共 1 项，已导入 1 项");
  });

  it("exports clear text only after the warning is confirmed", async () => {
    const env = await openTab();
    fireEvent.click(button("导出明文…"));
    await settle();
    expect(screen.getByRole("alertdialog").textContent).toContain("明文保存所有密码");
    fireEvent.click(button("取消"));
    await settle();
    expect(sent(env, "export_plain")).toEqual([]);

    fireEvent.click(button("导出明文…"));
    await settle();
    fireEvent.click(button("继续导出"));
    await settle();
    expect(sent(env, "export_plain")).toHaveLength(1);
    expect(env.bridge.vault.exported).toContain("b4nk");
    expect(screen.getByRole("status").textContent).toBe("已导出到 arkvale-export.json");
  });

  it("a cancelled save dialog shows nothing", async () => {
    const env = await openTab();
    env.bridge.vault.cancelDialogs = true;
    fireEvent.click(button("备份保险库…"));
    await settle();
    fireEvent.click(button("导出明文…"));
    await settle();
    fireEvent.click(button("继续导出"));
    await settle();
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
