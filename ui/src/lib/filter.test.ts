// The list filter: category first, then the search text over title, user name, address and tags.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { filterEntries } from './filter';
import { entry } from '../test/kit';

describe('filtering', () => {
  const list = [
    entry({ id: '1', title: 'my github', favorite: true }),
    entry({ id: '2', title: 'GitHub', category: 'login' }),
    entry({ id: '3', title: 'Bank', category: 'card', tags: 'finance,git' }),
    entry({ id: '4', title: 'Router', category: 'wifi', url: 'http://GITLAB.local' }),
    entry({ id: '5', title: 'Secret', category: 'note', notes: 'git notes', password: 'github' }),
    entry({ id: '6', title: 'Key', category: 'license', username: 'Gitte', favorite: true }),
    entry({ id: '7', title: 'ÄRGER ΣΟΦΙΑ', category: 'login' }),
  ];
  const ids = (category: string, q: string) => filterEntries(list, category, q).map((e) => e.id);

  it.each([
    ['all, no search', 'all', '', ['1', '2', '3', '4', '5', '6', '7']],
    ['only spaces filter nothing', 'all', '   ', ['1', '2', '3', '4', '5', '6', '7']],
    ['category exactly', 'card', '', ['3']],
    ['favorites', 'favorites', '', ['1', '6']],
    ['unknown category keeps nothing', 'Login', '', []],
    ['needle is lower-cased', 'all', 'GIT', ['1', '2', '3', '4', '6']],
    ['untrimmed needle keeps its space', 'all', ' git', ['1']],
    ['title, user name, address and tags match; notes and password do not', 'all', 'git', ['1', '2', '3', '4', '6']],
    ['category text is not searched', 'all', 'wifi', []],
    ['favorites and search both apply', 'favorites', 'gitte', ['6']],
    ['non-ASCII lower-casing', 'all', 'ärger σοφια', ['7']],
  ])('%s', (_n, category, q, expected) => {
    expect(ids(category, q)).toEqual(expected);
  });

  afterEach(() => vi.restoreAllMocks());

  it("does not depend on the user's locale", () => {
    // A Turkish locale lower-cases "I" to a dotless i; the search must not follow it.
    vi.spyOn(String.prototype, 'toLocaleLowerCase').mockImplementation(function (this: string) {
      return this.replace(/I/g, 'ı').toLowerCase();
    });
    expect(ids('all', 'GIT')).toEqual(['1', '2', '3', '4', '6']);
  });
});

// The search index must give exactly what a field-by-field search gives.
describe('search over the joined index', () => {
  const a = entry({ title: 'GitHub', username: 'octocat', url: 'github.com', tags: 'work' });
  const b = entry({ title: 'ΟΔΟΣ', username: 'line\nbreak', category: 'note' });
  const list = [a, b];

  it.each([
    ['huboct', []], // never across two fields
    ['hub\nocto', []], // a line break in the needle takes the field-by-field path
    ['line\nbreak', [b]],
    ['\u03bf\u03b4\u03bf\u03c3', []], // a field ending in Σ lower-cases to final ς, also in the joined text
    ['\u03bf\u03b4\u03bf\u03c2', [b]],
    ['WORK', [a]],
    ['k', [a, b]],
  ])('%j finds %j', (needle, found) => {
    expect(filterEntries(list, 'all', needle)).toEqual(found);
    // the same as searching each field on its own
    const f = needle.toLowerCase();
    const plain = list.filter((e) => [e.title, e.username, e.url, e.tags].some((t) => t.toLowerCase().includes(f)));
    expect(filterEntries(list, 'all', needle)).toEqual(plain);
  });

  it('follows a new list at once and applies the category first', () => {
    expect(filterEntries(list, 'all', 'git')).toEqual([a]);
    const changed = [{ ...a, title: 'Gitea', url: '' }, b];
    expect(filterEntries(changed, 'all', 'hub')).toEqual([]);
    expect(filterEntries(list, 'note', 'git')).toEqual([]);
    expect(filterEntries(list, 'favorites', 'git')).toEqual([]);
  });
});
