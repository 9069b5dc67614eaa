// Pure rules of the entry detail view.

export const MASK_DOT = "•";
export const MASK_MAX = 16;

/** One dot per UTF-16 code unit, 16 at most; nothing for an empty value. */
export function maskSecret(value: string): string {
  return MASK_DOT.repeat(Math.min(value.length, MASK_MAX));
}

/** Pieces of the tags text split at every comma and trimmed; empty pieces stay as empty chips. */
export function tagChips(tags: string): string[] {
  if (tags === "") return [];
  return tags.split(",").map((t) => t.trim());
}

export interface DetailCaptions {
  username: string;
  password: string;
  url: string;
}

const LICENSE_CAPTIONS: DetailCaptions = { username: "授权邮箱/用户名", password: "许可证密钥", url: "官方网站" };
const GENERAL_CAPTIONS: DetailCaptions = { username: "用户名", password: "密码", url: "网址" };

/** Only licences have captions of their own; every other category takes the general ones. */
export function detailCaptions(category: string): DetailCaptions {
  return category === "license" ? LICENSE_CAPTIONS : GENERAL_CAPTIONS;
}

/** The open-link target: the value itself when it starts with "http" (case-sensitive), else https:// in front. */
export function linkTarget(value: string): string {
  return value.startsWith("http") ? value : `https://${value}`;
}

export const DELETE_QUESTION = "确定删除这条记录吗？此操作不可恢复。";
export const NO_SELECTION_TEXT = "选择一条记录查看详情";
