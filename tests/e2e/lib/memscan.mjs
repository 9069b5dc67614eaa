// Reads the memory of a process tree and counts where given strings occur.
//
//   import { processTree, scanTree, needlesFor } from "./lib/memscan.mjs";
//   const needles = needlesFor(["s3cret", "密码"]);  // UTF-8, Latin-1 and UTF-16LE forms
//   const report = await scanTree(appPid, needles);  // [{ pid, name, counts, unreadable }], the tree stopped meanwhile
//
// Every page of a readable mapping that holds data (resident or swapped, found
// through smaps and pagemap) is read through /proc/PID/mem; pages never touched
// read as zeros and are skipped. The app makes itself non-dumpable, so this needs
// root (CAP_SYS_PTRACE); a process whose memory cannot be opened throws, so that a
// scan never passes by reading nothing. Only [vvar]-like kernel pages, which no
// read can reach, are skipped.

import { closeSync, openSync, readSync } from "node:fs";
import { readFile, readdir } from "node:fs/promises";

const CHUNK = 8 << 20;
const KERNEL_PAGES = new Set(["[vvar]", "[vvar_vclock]", "[vsyscall]"]);

/** The encodings a string is looked for in: UTF-8, Latin-1 (when it has a Latin-1 form other than UTF-8) and UTF-16LE. */
export function needlesFor(strings) {
  const needles = [];
  for (const text of strings) {
    needles.push({ text, encoding: "utf8", bytes: Buffer.from(text, "utf8") });
    if ([...text].every((c) => c.codePointAt(0) <= 0xff) && /[^\x00-\x7f]/.test(text)) {
      needles.push({ text, encoding: "latin1", bytes: Buffer.from(text, "latin1") });
    }
    needles.push({ text, encoding: "utf16le", bytes: Buffer.from(text, "utf16le") });
  }
  return needles;
}

async function stat(pid) {
  const text = await readFile(`/proc/${pid}/stat`, "utf8");
  const name = text.slice(text.indexOf("(") + 1, text.lastIndexOf(")"));
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return { name, state: fields[0], ppid: Number(fields[1]) };
}

/** The pid and every living descendant of it, parents first. */
export async function processTree(rootPid) {
  const children = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const { ppid, state } = await stat(entry);
      if (state === "Z") continue;
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      /* exited meanwhile */
    }
  }
  const tree = [];
  const queue = [rootPid];
  while (queue.length) {
    const pid = queue.shift();
    tree.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

function countIn(buffer, needles, counts, sign, onFound = null) {
  for (const needle of needles) {
    let at = buffer.indexOf(needle.bytes, 0);
    while (at !== -1) {
      counts[needle.index] += sign;
      if (onFound) onFound(needle, at);
      at = buffer.indexOf(needle.bytes, at + 1);
    }
  }
}

/** The mappings of a process with their resident and swapped sizes in bytes (from smaps). */
async function mappings(pid) {
  const list = [];
  for (const line of (await readFile(`/proc/${pid}/smaps`, "utf8")).split("\n")) {
    const head = line.match(/^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/);
    if (head) {
      list.push({ start: parseInt(head[1], 16), end: parseInt(head[2], 16), perms: head[3], path: head[4], rss: 0, swap: 0 });
      continue;
    }
    const size = line.match(/^(Rss|Swap):\s+(\d+) kB/);
    if (size && list.length) list[list.length - 1][size[1].toLowerCase()] = Number(size[2]) * 1024;
  }
  return list;
}

const PAGE = 4096;
const PAGEMAP_BATCH = 1 << 18; // entries per pagemap read (2 MiB of entries, 1 GiB of address space)

/**
 * The runs [start, end) of pages of a mapping that hold data: present in memory or
 * swapped out. A page the process never touched reads as zeros and is skipped, so
 * that the large address ranges the JavaScript engine reserves cost nothing.
 */
function populatedRuns(pagemap, start, end) {
  const runs = [];
  const entries = Buffer.alloc(PAGEMAP_BATCH * 8);
  const words = new Uint32Array(entries.buffer, entries.byteOffset, PAGEMAP_BATCH * 2);
  let runStart = -1;
  for (let page = start; page < end; page += PAGEMAP_BATCH * PAGE) {
    const count = Math.min(PAGEMAP_BATCH, (end - page) / PAGE);
    const bytesRead = readSync(pagemap, entries, 0, count * 8, (page / PAGE) * 8);
    for (let i = 0; i < bytesRead / 8; i++) {
      const used = (words[i * 2 + 1] & 0xc0000000) !== 0; // bit 63 present, bit 62 swapped
      const at = page + i * PAGE;
      if (used && runStart < 0) runStart = at;
      if (!used && runStart >= 0) {
        runs.push([runStart, at]);
        runStart = -1;
      }
    }
  }
  if (runStart >= 0) runs.push([runStart, end]);
  return runs;
}

/**
 * Counts every needle in one process. Resolves with { pid, name, counts } where
 * counts[i] belongs to needles[i]; `where`, the first finds with their address
 * and mapping; and `unreadable`, the mappings that could not be read, which the
 * caller should treat as a failure.
 */
export async function scanProcess(pid, needles) {
  const { name } = await stat(pid);
  const indexed = needles.map((n, index) => ({ ...n, index }));
  const counts = new Array(needles.length).fill(0);
  const longest = Math.max(...needles.map((n) => n.bytes.length));
  const unreadable = [];
  const where = []; // "<needle> <encoding> at <address> in <mapping>", a few per process
  // both throw when the process cannot be read
  // (synchronous reads: a scan makes tens of thousands of small ones)
  const mem = openSync(`/proc/${pid}/mem`, "r");
  const pagemap = openSync(`/proc/${pid}/pagemap`, "r");
  try {
    const buffer = Buffer.alloc(CHUNK + longest);
    for (const map of await mappings(pid)) {
      if (map.perms[0] !== "r" || KERNEL_PAGES.has(map.path) || map.rss + map.swap === 0) continue;
      let carry = 0; // bytes kept from the end of the previous, adjacent run
      let previousEnd = -1;
      for (const [runStart, runEnd] of populatedRuns(pagemap, map.start, map.end)) {
        if (runStart !== previousEnd) carry = 0;
        previousEnd = runEnd;
        for (let at = runStart; at < runEnd; at += CHUNK) {
          const length = Math.min(CHUNK, runEnd - at);
          let read;
          try {
            read = readSync(mem, buffer, carry, length, at);
          } catch (error) {
            unreadable.push(`${at.toString(16)}+${length} ${map.perms} ${map.path} (${error.code})`);
            carry = 0;
            break;
          }
          const filled = carry + read;
          const base = at - carry;
          const mapping = `${map.perms} ${map.path || "[anonymous]"} ${map.start.toString(16)}-${map.end.toString(16)}`;
          countIn(buffer.subarray(0, filled), indexed, counts, 1, (needle, offset) => {
            if (offset + needle.bytes.length > carry && where.length < 20) {
              where.push(`${JSON.stringify(needle.text)} ${needle.encoding} at ${(base + offset).toString(16)} in ${mapping}`);
            }
          });
          // matches lying wholly in the carried bytes were counted with the previous chunk
          if (carry > 0) countIn(buffer.subarray(0, carry), indexed, counts, -1);
          const keep = Math.min(longest - 1, filled);
          buffer.copy(buffer, 0, filled - keep, filled);
          carry = keep;
          if (read < length) break;
        }
      }
    }
  } finally {
    closeSync(mem);
    closeSync(pagemap);
  }
  return { pid, name, counts, unreadable, where };
}

/**
 * scanProcess for the pid and each of its descendants. All of them are stopped
 * (SIGSTOP) while the scan reads, so that it sees one moment of the whole tree
 * however long the reading takes, and go on (SIGCONT) afterwards.
 */
export async function scanTree(rootPid, needles) {
  const tree = await processTree(rootPid);
  const stopped = [];
  try {
    for (const pid of tree) {
      try {
        process.kill(pid, "SIGSTOP");
        stopped.push(pid);
      } catch {
        /* ended meanwhile */
      }
    }
    const reports = [];
    for (const pid of stopped) {
      try {
        reports.push(await scanProcess(pid, needles));
      } catch (error) {
        // a process that ended before the stop has nothing left to find; any other failure counts
        if (error.code === "ENOENT" || error.code === "ESRCH") continue;
        throw new Error(`cannot read the memory of process ${pid}: ${error.message}`);
      }
    }
    return reports;
  } finally {
    for (const pid of stopped) {
      try {
        process.kill(pid, "SIGCONT");
      } catch {
        /* ended meanwhile */
      }
    }
  }
}

/** Where the first finds of each process lie, one line each. */
export function describeWhere(reports) {
  return reports.flatMap(({ pid, name, where }) => where.map((w) => `${name} ${pid}: ${w}`));
}

/** Lines like "arkvale 1234: 15 (title utf8 3, ...)" for a report. */
export function describeReports(reports, needles) {
  return reports.map(({ pid, name, counts }) => {
    const total = counts.reduce((a, b) => a + b, 0);
    const parts = counts
      .map((c, i) => (c ? `${JSON.stringify(needles[i].text)} ${needles[i].encoding} ${c}` : null))
      .filter(Boolean);
    return `${name} ${pid}: ${total}${parts.length ? ` (${parts.join(", ")})` : ""}`;
  });
}
