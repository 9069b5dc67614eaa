// The entry list's filter: the sidebar's category, then the search text over the lower-cased
// title, user name, address and tags. Notes, password and category are never searched.
import type { PasswordEntry } from '../api';

// Locale-independent Unicode lower-casing: toLowerCase ignores the user's locale
// (unlike toLocaleLowerCase, which lower-cases "I" to a dotless i under Turkish).
function lower(text: string): string {
  return text.toLowerCase();
}

/** The entries the list shows, in the order of `entries`. */
export function filterEntries(entries: readonly PasswordEntry[], category: string, searchQuery: string): PasswordEntry[] {
  const inCategory =
    category === 'favorites' ? (e: PasswordEntry) => e.favorite : category === 'all' ? () => true : (e: PasswordEntry) => e.category === category;

  if (searchQuery.trim() === '') return entries.filter(inCategory);
  // The needle is the text as typed, spaces included: " git" finds "my github" but not "github".
  const needle = lower(searchQuery);
  if (needle.includes(FIELD_BREAK)) {
    return entries.filter(
      (e) =>
        inCategory(e) &&
        (lower(e.title).includes(needle) || lower(e.username).includes(needle) || lower(e.url).includes(needle) || lower(e.tags).includes(needle)),
    );
  }
  const haystacks = searchIndex(entries);
  const result: PasswordEntry[] = [];
  for (let i = 0; i < entries.length; i++) {
    const e = entries[i];
    if (inCategory(e) && haystacks[i].includes(needle)) result.push(e);
  }
  return result;
}

// For each list the core delivered, the lower-cased searched fields of every entry joined by a line
// break, built on the first search and kept as long as the list itself, so that a keystroke in a
// large vault only compares. A needle without a line break can only match inside one field;
// lower-casing the joined text equals joining the lower-cased fields, since a line break neither
// has case nor is ignored by case mapping. The store never edits a list in place: every change
// replaces it, and with it this index.
const FIELD_BREAK = '\n';
const searchIndexes = new WeakMap<readonly PasswordEntry[], string[]>();

function searchIndex(entries: readonly PasswordEntry[]): string[] {
  let index = searchIndexes.get(entries);
  if (index === undefined) {
    index = entries.map((e) => lower(`${e.title}${FIELD_BREAK}${e.username}${FIELD_BREAK}${e.url}${FIELD_BREAK}${e.tags}`));
    searchIndexes.set(entries, index);
  }
  return index;
}
