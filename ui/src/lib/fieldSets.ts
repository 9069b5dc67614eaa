// The editor's field sets: which entry fields each category shows, under which captions.

import { ENTRY_CATEGORIES } from "../api";
import { CATEGORY_LABELS, type EntryCategory } from "./categories";

export type EditableTextField = "title" | "username" | "password" | "url" | "notes" | "tags";
export type FieldKind = "text" | "secret" | "multiline";

export interface FieldSpec {
  field: EditableTextField;
  caption: string;
  placeholder: string;
  kind: FieldKind;
  /** Only secret fields carry the generate button. */
  generate?: boolean;
  /** Visible text rows of a multi-line field. */
  rows?: number;
}

export const CATEGORY_CHOICES: readonly { value: EntryCategory; label: string }[] = ENTRY_CATEGORIES.map((value) => ({
  value,
  label: CATEGORY_LABELS[value],
}));

export const FIELD_SETS: Readonly<Record<EntryCategory, readonly FieldSpec[]>> = {
  login: [
    { field: "title", caption: "标题 *", placeholder: "如：GitHub、Gmail", kind: "text" },
    { field: "username", caption: "用户名", placeholder: "用户名/邮箱/手机号", kind: "text" },
    { field: "password", caption: "密码", placeholder: "密码", kind: "secret", generate: true },
    { field: "url", caption: "网址", placeholder: "https://...", kind: "text" },
    { field: "notes", caption: "备注", placeholder: "其他备注信息...", kind: "multiline", rows: 3 },
    { field: "tags", caption: "标签（逗号分隔）", placeholder: "如：工作,社交", kind: "text" },
  ],
  card: [
    { field: "title", caption: "银行/卡名称 *", placeholder: "如：工商银行储蓄卡", kind: "text" },
    { field: "password", caption: "卡号", placeholder: "银行卡号", kind: "secret" },
    { field: "username", caption: "持卡人", placeholder: "持卡人姓名", kind: "text" },
    { field: "url", caption: "有效期 / CVV", placeholder: "如：12/28  CVV: 123", kind: "text" },
    { field: "notes", caption: "备注", placeholder: "开户行、用途等...", kind: "multiline", rows: 3 },
  ],
  wifi: [
    { field: "title", caption: "网络名称 *", placeholder: "如：HomeWiFi-5G", kind: "text" },
    { field: "password", caption: "WiFi 密码", placeholder: "WiFi 连接密码", kind: "secret", generate: true },
    { field: "username", caption: "加密方式", placeholder: "如：WPA2、WPA3、WEP", kind: "text" },
    { field: "notes", caption: "备注", placeholder: "路由器位置、管理地址等...", kind: "multiline", rows: 3 },
  ],
  note: [
    { field: "title", caption: "标题 *", placeholder: "笔记标题", kind: "text" },
    { field: "notes", caption: "内容", placeholder: "在此输入安全笔记内容...", kind: "multiline", rows: 8 },
    { field: "tags", caption: "标签（逗号分隔）", placeholder: "如：重要,个人", kind: "text" },
  ],
  license: [
    { field: "title", caption: "软件名称 *", placeholder: "如：Photoshop、Office 365", kind: "text" },
    { field: "password", caption: "许可证密钥 / 序列号", placeholder: "XXXXX-XXXXX-XXXXX-XXXXX", kind: "secret" },
    { field: "username", caption: "授权邮箱/用户名", placeholder: "绑定的邮箱或用户名", kind: "text" },
    { field: "url", caption: "官方网站", placeholder: "软件官网地址", kind: "text" },
    {
      field: "notes",
      caption: "备注（有效期、授权类型等）",
      placeholder: "如：永久授权、有效期至 2025-12-31",
      kind: "multiline",
      rows: 3,
    },
    { field: "tags", caption: "标签", placeholder: "如：设计,订阅", kind: "text" },
  ],
};

/** The field set of a category; an unknown category edits with the login set. */
export function fieldSetFor(category: string): readonly FieldSpec[] {
  return Object.prototype.hasOwnProperty.call(FIELD_SETS, category)
    ? FIELD_SETS[category as EntryCategory]
    : FIELD_SETS.login;
}

/** Saving needs a title that is more than white space; the title itself is sent untrimmed. */
export function canSave(title: string): boolean {
  return title.trim() !== "";
}

/** The one set of options the editor's generate button uses. */
export const GENERATOR_CONFIG = {
  length: 16,
  uppercase: true,
  lowercase: true,
  numbers: true,
  symbols: true,
} as const;

export function editorHeading(editingId: string | null): string {
  return editingId !== null ? "编辑密码" : "新建密码";
}

export function saveLabel(editingId: string | null): string {
  return editingId !== null ? "保存修改" : "创建";
}
