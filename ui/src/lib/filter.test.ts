// The list filter's search index must give exactly what a field-by-field search gives.
import { describe, expect, it } from 'vitest';
import { filterEntries } from '../store';
import { entry } from './testkit';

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
