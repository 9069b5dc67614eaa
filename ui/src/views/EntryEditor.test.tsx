import { cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { entry, mainStore, mountWith, settle } from "../test/kit";
import { EntryDetail } from "./EntryDetail";
import { EntryEditor } from "./EntryEditor";

afterEach(cleanup);

const byCaption = (caption: string) => screen.getByLabelText(caption) as HTMLInputElement | HTMLTextAreaElement;
const type = (caption: string, value: string) => fireEvent.input(byCaption(caption), { target: { value } });
const captions = () => [...document.querySelectorAll("label")].map((l) => l.textContent);
const saveButton = (label: string) => screen.getByText(label) as HTMLButtonElement;
const chooseCategory = (value: string) => fireEvent.change(screen.getByLabelText("分类"), { target: { value } });
const sent = (bridge: ReturnType<typeof mainStore>["bridge"], command: string) =>
  bridge.calls.filter((c) => c.command === command).map((c) => c.args.entry);

function openNew() {
  const env = mainStore([]);
  env.store.openEditor();
  mountWith(env.store, <EntryEditor />);
  return env;
}

describe("editor", () => {
  it("opens on the blank template with the focus in the title", () => {
    openNew();
    expect(screen.getByText("新建密码")).toBeTruthy();
    expect(captions()).toEqual(["分类", "标题 *", "用户名", "密码", "网址", "备注", "标签（逗号分隔）"]);
    expect(document.activeElement).toBe(byCaption("标题 *"));
    expect((byCaption("密码") as HTMLInputElement).type).toBe("password");
  });

  it("keeps every typed field across category switches and saves the hidden ones", async () => {
    const { bridge, store } = openNew();
    type("标题 *", "Mail");
    type("用户名", "ann");
    type("密码", "pw1");
    type("网址", "mail.example");
    type("标签（逗号分隔）", "a,b");
    chooseCategory("card");
    await settle();
    expect(captions()).toEqual(["分类", "银行/卡名称 *", "卡号", "持卡人", "有效期 / CVV", "备注"]);
    expect(byCaption("卡号").value).toBe("pw1");
    expect(byCaption("有效期 / CVV").value).toBe("mail.example");
    chooseCategory("note");
    await settle();
    expect(captions()).toEqual(["分类", "标题 *", "内容", "标签（逗号分隔）"]);
    expect((byCaption("内容") as HTMLTextAreaElement).rows).toBe(8);
    fireEvent.click(saveButton("创建"));
    await settle();
    expect(sent(bridge, "create_entry")).toEqual([
      {
        category: "note",
        title: "Mail",
        username: "ann",
        password: "pw1",
        url: "mail.example",
        notes: "",
        tags: "a,b",
        favorite: false,
      },
    ]);
    expect(store.getState().showEditor).toBe(false);
  });

  it.each([
    ["", true],
    ["   ", true],
    ["  Mail  ", false],
  ])("title %j: save disabled %s; a saved title keeps its spaces", async (title, disabled) => {
    const { bridge } = openNew();
    type("标题 *", title);
    await settle();
    const button = saveButton("创建");
    expect(button.disabled).toBe(disabled);
    expect(button.style.opacity).toBe(disabled ? "0.5" : "1");
    fireEvent.click(button);
    await settle();
    expect(sent(bridge, "create_entry").map((e) => (e as { title: string }).title)).toEqual(disabled ? [] : [title]);
  });

  it("edits an existing entry under its own heading and sends its id", async () => {
    const e = entry({ title: "Old", category: "license", password: "K-1", favorite: true });
    const { bridge, store } = mainStore([e], { selectedId: e.id });
    store.openEditor(e);
    mountWith(store, <EntryEditor />);
    expect(screen.getByText("编辑密码")).toBeTruthy();
    expect(byCaption("许可证密钥 / 序列号").value).toBe("K-1");
    type("软件名称 *", "New");
    fireEvent.click(saveButton("保存修改"));
    await settle();
    expect(sent(bridge, "update_entry")).toEqual([
      {
        id: e.id,
        category: "license",
        title: "New",
        username: "",
        password: "K-1",
        url: "",
        notes: "",
        tags: "",
        favorite: true,
      },
    ]);
    expect(store.getState().selectedId).toBe(e.id);
  });

  it("keeps the form open with its values when the save fails", async () => {
    const { bridge, store } = openNew();
    bridge.fail("create_entry", "应用已锁定");
    type("标题 *", "Kept");
    fireEvent.click(saveButton("创建"));
    await settle();
    expect(store.getState()).toMatchObject({ showEditor: true, error: "应用已锁定" });
    expect(byCaption("标题 *").value).toBe("Kept");
  });

  it.each([
    ["创建", "create_entry"],
    ["保存修改", "update_entry"],
  ] as const)(
    "a double press on %s saves once; after a failed save the next press saves again",
    async (label, command) => {
      const e = entry({ title: "Old" });
      const { bridge, store } = mainStore([e]);
      store.openEditor(label === "创建" ? null : e);
      mountWith(store, <EntryEditor />);
      type("标题 *", "Twice");
      const release = bridge.hold(command);
      fireEvent.click(saveButton(label));
      fireEvent.click(saveButton(label));
      await settle();
      release();
      await settle();
      expect(sent(bridge, command)).toHaveLength(1);
      expect(store.getState().showEditor).toBe(false);
      expect(bridge.vault.entries.filter((x) => x.title === "Twice")).toHaveLength(1);

      // a failed save leaves the editor open, and the button takes the next press
      store.openEditor(label === "创建" ? null : e);
      await settle();
      type("标题 *", "Again");
      bridge.fail(command, "应用已锁定");
      fireEvent.click(saveButton(label));
      fireEvent.click(saveButton(label));
      await settle();
      expect(sent(bridge, command)).toHaveLength(2);
      expect(store.getState().showEditor).toBe(true);
      bridge.succeed(command);
      fireEvent.click(saveButton(label));
      await settle();
      expect(sent(bridge, command)).toHaveLength(3);
      expect(store.getState().showEditor).toBe(false);
    },
  );

  it("opens an unknown category with the login set and keeps the category on save", async () => {
    const e = entry({ title: "X", category: "ftp" });
    const { bridge, store } = mainStore([e]);
    store.openEditor(e);
    mountWith(store, <EntryEditor />);
    expect(captions()).toEqual(["分类", "标题 *", "用户名", "密码", "网址", "备注", "标签（逗号分隔）"]);
    fireEvent.click(saveButton("保存修改"));
    await settle();
    expect((sent(bridge, "update_entry")[0] as { category: string }).category).toBe("ftp");
  });

  it("generates with the fixed options, shows the result, and changes nothing on failure", async () => {
    const { bridge } = openNew();
    type("密码", "typed");
    fireEvent.click(screen.getByTitle("生成随机密码"));
    await settle();
    expect(bridge.calls.find((c) => c.command === "generate_password")?.args).toEqual({
      config: { length: 16, uppercase: true, lowercase: true, numbers: true, symbols: true },
    });
    const pw = byCaption("密码") as HTMLInputElement;
    expect(pw.value).toHaveLength(16);
    expect(pw.value).not.toBe("typed");
    expect(pw.type).toBe("text");
    const first = pw.value;
    fireEvent.click(screen.getByTitle("生成随机密码"));
    await settle();
    expect(pw.value).not.toBe(first);
    bridge.fail("generate_password", "加密错误: 至少需要选择一种字符类型");
    const before = pw.value;
    fireEvent.click(screen.getByTitle("生成随机密码"));
    await settle();
    expect(pw.value).toBe(before);
  });

  it.each([
    ["typing a password", () => type("密码", "my-own-choice"), "密码", "my-own-choice"],
    ["a switch to 银行卡", () => chooseCategory("card"), "卡号", ""],
  ])("drops a generated password that arrives after %s", async (_, meanwhile, caption, value) => {
    const { bridge } = openNew();
    const release = bridge.hold("generate_password");
    fireEvent.click(screen.getByTitle("生成随机密码"));
    await settle();
    meanwhile();
    await settle();
    release();
    await settle();
    expect(byCaption(caption).value).toBe(value);
    expect((byCaption(caption) as HTMLInputElement).type).toBe("password");
  });

  it.each([
    ["login", true],
    ["wifi", true],
    ["card", false],
    ["license", false],
    ["note", false],
  ])("%s has a generate button: %s", async (category, has) => {
    openNew();
    chooseCategory(category);
    await settle();
    expect(screen.queryByTitle("生成随机密码") !== null).toBe(has);
  });

  it.each([
    ["login", "密码"],
    ["card", "卡号"],
    ["license", "许可证密钥 / 序列号"],
  ])("names the eye of the %s secret field with its caption; the tooltip stays", async (category, caption) => {
    openNew();
    chooseCategory(category);
    await settle();
    const eye = screen.getByLabelText(`显示${caption}`);
    expect(eye.title).toBe("显示");
    fireEvent.click(eye);
    expect(screen.getByLabelText(`隐藏${caption}`).title).toBe("隐藏");
  });

  it("cancels by either button, dropping the form and the shown flag", async () => {
    const { store, bridge } = openNew();
    fireEvent.click(screen.getByTitle("显示"));
    type("标题 *", "dropped");
    fireEvent.click(screen.getByText("取消"));
    await settle();
    expect(store.getState().showEditor).toBe(false);
    store.openEditor();
    await settle();
    expect(byCaption("标题 *").value).toBe("");
    expect((byCaption("密码") as HTMLInputElement).type).toBe("password");
    fireEvent.click(screen.getByLabelText("关闭"));
    await settle();
    expect(store.getState().showEditor).toBe(false);
    expect(bridge.calls.filter((c) => c.command.endsWith("_entry"))).toEqual([]);
  });
});

describe("editor and the favourite star", () => {
  it("a star pressed just before 编辑, whose reload arrives while the editor is open, survives the save", async () => {
    const e = entry({ title: "Mail", favorite: false });
    const { bridge, store } = mainStore([e], { selectedId: e.id });
    mountWith(
      store,
      <>
        <EntryDetail />
        <EntryEditor />
      </>,
    );
    const release = bridge.hold("get_entries");
    fireEvent.click(screen.getByLabelText("收藏"));
    await settle();
    fireEvent.click(screen.getByLabelText("编辑"));
    await settle();
    release();
    await settle();
    type("标题 *", "Mail 2");
    fireEvent.click(saveButton("保存修改"));
    await settle();
    expect(bridge.vault.entries.map((x) => [x.title, x.favorite])).toEqual([["Mail 2", true]]);
  });
});
