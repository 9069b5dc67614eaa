// Pinyin keys of Chinese text for the list's search, so that "支付宝" is found by its full pinyin
// without tones ("zhifubao", also spaced "zhi fu bao"), by its initials ("zfb") or by a mix of the
// two ("zhifb"). A polyphonic character reads as any of its readings: "银行" is "yinhang" and
// "yinxing". The readings come from pinyin-pro's dictionary of single characters.
//
// A key keeps, for each character of a field, its readings rather than one joined string: with
// polyphonic characters a joined string per combination of readings would multiply, and matching
// unit by unit lets a match start only where a syllable starts ("an" does not find "银行").
//
// The dictionary is loaded on its own, after the page has started (loadPinyin): until it is there
// the search finds plain text only, and whoever shows a list learns through onPinyinReady when to
// filter it again.
import type { polyphonic as Polyphonic } from "pinyin-pro";

let polyphonic: typeof Polyphonic | null = null;
let loading: Promise<void> | null = null;
const readyListeners = new Set<() => void>();

/** Loads the dictionary once; later calls return the same promise. */
export function loadPinyin(): Promise<void> {
  loading ??= import("./pinyinDictionary").then((m) => {
    polyphonic = m.polyphonic;
    for (const listener of [...readyListeners]) listener();
    readyListeners.clear();
  });
  return loading;
}

/** True once the dictionary is loaded: pinyin takes part in the search from then on. */
export function pinyinReady(): boolean {
  return polyphonic !== null;
}

/** Calls `listener` once when the dictionary has loaded (at once when it already has). */
export function onPinyinReady(listener: () => void): () => void {
  if (polyphonic !== null) {
    listener();
    return () => undefined;
  }
  readyListeners.add(listener);
  return () => {
    readyListeners.delete(listener);
  };
}

const HAN = /\p{Script=Han}/u;
const WHITE_SPACE = /\s/u;

/** One field's characters: each as itself (lower-cased) and, for a Chinese one, its readings. */
export interface PinyinKey {
  chars: readonly string[];
  /** Toneless readings of each character; null for anything that is not a Chinese character. */
  readings: readonly (readonly string[] | null)[];
  /** Every letter a match may start with, for a quick rejection. */
  starts: string;
  /** Bit i set when the letter a + i occurs in a reading or in the text: a needle needs all of its own. */
  letters: number;
}

/** The letters a to z of a text as a bit set. */
export function letterBits(text: string): number {
  let bits = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i) - 97;
    if (c >= 0 && c < 26) bits |= 1 << c;
  }
  return bits;
}

// The readings of a character never change: looked up once for the life of the page, so that a new
// list after every change of the vault costs only map look-ups.
const readingsCache = new Map<string, readonly string[]>();

/** Toneless, lower-case readings of one Chinese character; ü is written v and u, as people type it. */
export function readingsOf(char: string): readonly string[] {
  let readings = readingsCache.get(char);
  if (readings === undefined) {
    if (polyphonic === null) return []; // not loaded yet: pinyinReady() keeps the search from asking
    const found = new Set<string>();
    for (const reading of polyphonic(char, { toneType: "none", type: "array" })[0] ?? []) {
      const r = reading.toLowerCase();
      if (!/^[a-zü]+$/.test(r)) continue; // no reading known: the character itself comes back
      found.add(r.replace(/ü/g, "v"));
      if (r.includes("ü")) found.add(r.replace(/ü/g, "u"));
    }
    readings = [...found];
    readingsCache.set(char, readings);
  }
  return readings;
}

/** The key of a text, or null when it holds no Chinese character (plain search covers it whole). */
export function pinyinKey(text: string): PinyinKey | null {
  if (!HAN.test(text)) return null;
  const chars: string[] = [];
  const readings: (readonly string[] | null)[] = [];
  let starts = "";
  let letters = 0;
  for (const char of text) {
    // spaces between words are not typed in a pinyin search
    if (WHITE_SPACE.test(char)) continue;
    if (HAN.test(char)) {
      const r = readingsOf(char);
      chars.push(char);
      readings.push(r.length > 0 ? r : null);
      for (const reading of r) {
        starts += reading[0];
        letters |= letterBits(reading);
      }
      starts += char;
    } else {
      const lowered = char.toLowerCase();
      chars.push(lowered);
      readings.push(null);
      starts += lowered[0];
      letters |= letterBits(lowered);
    }
  }
  return { chars, readings, starts, letters };
}

/**
 * The needle of a pinyin search: the search text lower-cased, without any white space. Null when it
 * has no letter a to z, since then no reading can be typed in it.
 */
export function pinyinNeedle(loweredQuery: string): string | null {
  const needle = loweredQuery.replace(/\s+/gu, "");
  return /[a-z]/.test(needle) ? needle : null;
}

/**
 * Whether the needle reads somewhere in the key: from the start of one character on, each character
 * is typed as itself, as one of its readings, or as a reading's first letter, and the needle may end
 * inside the last reading. At least one Chinese character must be typed in pinyin: what matches as
 * plain text is for the plain search to decide (" git" keeps not finding "github 账号").
 */
export function matchesPinyin(key: PinyinKey, needle: string, needleLetters = letterBits(needle)): boolean {
  // most keys lack a letter of the needle or its first one: rejected without a walk
  if (needle === "" || (needleLetters & ~key.letters) !== 0 || !key.starts.includes(needle[0])) return false;
  for (let start = 0; start < key.chars.length; start++) {
    if (matchFrom(key, start, needle, 0, false)) return true;
  }
  return false;
}

function matchFrom(key: PinyinKey, unit: number, needle: string, at: number, inPinyin: boolean): boolean {
  if (at === needle.length) return inPinyin;
  if (unit === key.chars.length) return false;
  const char = key.chars[unit];
  if (needle.startsWith(char, at) && matchFrom(key, unit + 1, needle, at + char.length, inPinyin)) return true;
  const readings = key.readings[unit];
  if (readings === null) return false;
  for (const reading of readings) {
    if (reading[0] !== needle[at]) continue;
    // the needle ends inside this reading (the user is still typing it)
    if (endsInside(needle, at, reading)) return true;
    if (needle.startsWith(reading, at) && matchFrom(key, unit + 1, needle, at + reading.length, true)) return true;
    // the reading's first letter only
    if (reading.length > 1 && matchFrom(key, unit + 1, needle, at + 1, true)) return true;
  }
  return false;
}

/** True when what is left of the needle from `at` is a beginning of the reading. */
function endsInside(needle: string, at: number, reading: string): boolean {
  const rest = needle.length - at;
  if (rest > reading.length) return false;
  for (let i = 0; i < rest; i++) if (needle.charCodeAt(at + i) !== reading.charCodeAt(i)) return false;
  return true;
}
