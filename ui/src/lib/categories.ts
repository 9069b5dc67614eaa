// The sidebar's filter values, the entry list's row texts and its empty and count lines.
import type { EntryCategory } from "../api";
import type { CategoryFilter } from "../store";

export type { CategoryFilter, EntryCategory };

export type IconName = "folder-open" | "star" | "globe" | "card" | "wifi" | "note" | "key";

export interface SidebarCategory {
  id: CategoryFilter;
  label: string;
  icon: IconName;
}

/** How each entry category is named, in the sidebar and in the editor's category choice alike. */
export const CATEGORY_LABELS: Readonly<Record<EntryCategory, string>> = {
  login: "网站登录",
  card: "银行卡",
  wifi: "WiFi",
  note: "安全笔记",
  license: "软件许可证",
};

export const SIDEBAR_CATEGORIES: readonly SidebarCategory[] = [
  { id: "all", label: "所有密码", icon: "folder-open" },
  { id: "favorites", label: "收藏", icon: "star" },
  { id: "login", label: CATEGORY_LABELS.login, icon: "globe" },
  { id: "card", label: CATEGORY_LABELS.card, icon: "card" },
  { id: "wifi", label: CATEGORY_LABELS.wifi, icon: "wifi" },
  { id: "note", label: CATEGORY_LABELS.note, icon: "note" },
  { id: "license", label: CATEGORY_LABELS.license, icon: "key" },
];

/** The fields of an entry that the list and the sidebar read. */
export interface ListedEntry {
  id: string;
  category: string;
  title: string;
  username: string;
  url: string;
  favorite: boolean;
}

/** Icon of an entry row: its own category's, the globe for anything unknown. */
export function categoryIcon(category: string): IconName {
  switch (category) {
    case "login":
      return "globe";
    case "card":
      return "card";
    case "wifi":
      return "wifi";
    case "note":
      return "note";
    case "license":
      return "key";
    default:
      return "globe";
  }
}

export type CategoryCounts = Record<CategoryFilter, number>;

/** Counts over the whole vault, never narrowed by the search text. One pass. */
export function categoryCounts(entries: readonly Pick<ListedEntry, "category" | "favorite">[]): CategoryCounts {
  const counts: CategoryCounts = { all: 0, favorites: 0, login: 0, card: 0, wifi: 0, note: 0, license: 0 };
  for (const e of entries) {
    counts.all++;
    if (e.favorite) counts.favorites++;
    switch (e.category) {
      case "login":
      case "card":
      case "wifi":
      case "note":
      case "license":
        counts[e.category]++;
        break;
      default:
        break;
    }
  }
  return counts;
}

/** Second line of a row: user name, else address, else the stored category identifier. */
export function rowSubtitle(entry: Pick<ListedEntry, "username" | "url" | "category">): string {
  if (entry.username !== "") return entry.username;
  if (entry.url !== "") return entry.url;
  return entry.category;
}

export const EMPTY_SEARCH_TEXT = "未找到匹配的密码";
export const EMPTY_VAULT_TEXT = "还没有密码记录\n点击「新建密码」开始";

/** Any search text counts as a search here, even one of only white space. */
export function emptyListText(searchQuery: string): string {
  return searchQuery !== "" ? EMPTY_SEARCH_TEXT : EMPTY_VAULT_TEXT;
}

export function countLine(n: number): string {
  return `共 ${n} 条记录`;
}
