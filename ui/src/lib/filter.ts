// The entry list's filter: the sidebar's category, then the search text over the lower-cased
// title, user name, address and tags, and over their pinyin. Notes, password and category are
// never searched.
import type { PasswordEntry } from "../api";
import { letterBits, matchesPinyin, pinyinKey, pinyinNeedle, pinyinReady, type PinyinKey } from "./pinyin";

// Locale-independent Unicode lower-casing: toLowerCase ignores the user's locale
// (unlike toLocaleLowerCase, which lower-cases "I" to a dotless i under Turkish).
function lower(text: string): string {
  return text.toLowerCase();
}

/** The entries the list shows, in the order of `entries`. */
export function filterEntries(
  entries: readonly PasswordEntry[],
  category: string,
  searchQuery: string,
): PasswordEntry[] {
  const inCategory =
    category === "favorites"
      ? (e: PasswordEntry) => e.favorite
      : category === "all"
        ? () => true
        : (e: PasswordEntry) => e.category === category;

  if (searchQuery.trim() === "") return entries.filter(inCategory);
  // The needle is the text as typed, spaces included: " git" finds "my github" but not "github".
  const needle = lower(searchQuery);
  const index = searchIndex(entries);
  const plain: (i: number) => boolean = needle.includes(FIELD_BREAK)
    ? (i) => SEARCHED.some((field) => lower(entries[i][field]).includes(needle))
    : (i) => index.haystacks[i].includes(needle);
  // Besides, once its dictionary is loaded: the pinyin of the Chinese characters in the same fields
  // ("zfb" finds "支付宝").
  const spelled = pinyinReady() ? pinyinNeedle(needle) : null;
  const keys = spelled === null ? null : pinyinKeys(entries, index);
  const spelledLetters = spelled === null ? 0 : letterBits(spelled);
  const inPinyin = (i: number): boolean => {
    const entryKeys = keys?.[i];
    if (!entryKeys || spelled === null) return false;
    for (const key of entryKeys) if (matchesPinyin(key, spelled, spelledLetters)) return true;
    return false;
  };

  const result: PasswordEntry[] = [];
  for (let i = 0; i < entries.length; i++) {
    const e = entries[i];
    if (inCategory(e) && (plain(i) || inPinyin(i))) result.push(e);
  }
  return result;
}

const SEARCHED = ["title", "username", "url", "tags"] as const;

// For each list the core delivered, the lower-cased searched fields of every entry joined by a line
// break, built on the first search and kept as long as the list itself, so that a keystroke in a
// large vault only compares. A needle without a line break can only match inside one field;
// lower-casing the joined text equals joining the lower-cased fields, since a line break neither
// has case nor is ignored by case mapping. Beside them, once the first search that can be pinyin
// comes, the pinyin keys of the searched fields that hold Chinese characters (null for an entry with
// none). The store never edits a list in place: every change replaces it, and with it this index.
const FIELD_BREAK = "\n";

interface SearchIndex {
  haystacks: string[];
  pinyin?: (PinyinKey[] | null)[];
}

const searchIndexes = new WeakMap<readonly PasswordEntry[], SearchIndex>();

function searchIndex(entries: readonly PasswordEntry[]): SearchIndex {
  let index = searchIndexes.get(entries);
  if (index === undefined) {
    index = {
      haystacks: entries.map((e) =>
        lower(`${e.title}${FIELD_BREAK}${e.username}${FIELD_BREAK}${e.url}${FIELD_BREAK}${e.tags}`),
      ),
    };
    searchIndexes.set(entries, index);
  }
  return index;
}

function pinyinKeys(entries: readonly PasswordEntry[], index: SearchIndex): (PinyinKey[] | null)[] {
  if (index.pinyin === undefined) {
    index.pinyin = entries.map((e) => {
      let keys: PinyinKey[] | null = null;
      for (const field of SEARCHED) {
        const key = pinyinKey(e[field]);
        if (key !== null) (keys ??= []).push(key);
      }
      return keys;
    });
  }
  return index.pinyin;
}
