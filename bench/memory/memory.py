#!/usr/bin/env python3
"""Anonymous memory of Arkvale against the bare window of the platform.

Pss_Anon (from /proc/PID/smaps_rollup) summed over the program and every
process it started (WebKit's web and network processes and their sandbox
helpers). Total PSS is no measure here: it moves with whatever else maps
WebKit's libraries at the time. Figures, each after the screen has settled:

  floor       the bare window (bench/startup's floor program) idle; with
              --floor-arg=--page=FILE it shows FILE, e.g. a still copy of
              Arkvale's first screen (tests/e2e/bench/first-screen.mjs)
  first       Arkvale's first screen, fresh home (the setup card)
  1 entry     a vault of one entry, unlocked, the list shown, the entry open
  10k         the same with 10,000 entries
  10k cycled  the 10k state again after N lock/unlock cycles (default 20)

--session-bus gives both programs a private D-Bus session bus, as a desktop
has. Without one, WebKit runs its D-Bus proxy (xdg-dbus-proxy under bwrap,
about 0.7 MiB) for Arkvale alone: Arkvale names an address that can't be
reached, so that no library tries to start a bus, and WebKit proxies any
address it is given.

All runs share one private Xvfb; the programs are driven with real X input
(XTest), so the release build needs no automation. Vaults are made by the
core's own commands (arkvale_bench_vault). Prints figures, medians over the
runs and the ratios against the goals; checks nothing. Needs root: Arkvale's
process is not dumpable, so no other user may read its smaps_rollup.

  python3 bench/memory/memory.py [--runs 3] [--cycles 20] [--settle 4] [--session-bus]
      [--arkvale build/release/arkvale]
      [--floor build/release/bench/startup/arkvale_startup_floor] [--floor-arg ARG]
      [--vault-maker build/release/bench/memory/arkvale_bench_vault]
      [--shots DIR]   (a screenshot of every measured state)

Build first:
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DARKVALE_BUILD_TESTS=OFF -DARKVALE_BUILD_BENCH=ON
  cmake --build build/release -j2 --target arkvale arkvale_startup_floor arkvale_bench_vault
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "package"))
sys.path.insert(0, os.path.join(ROOT, "bench", "startup"))
import xscreen  # noqa: E402
import startup  # noqa: E402  (fresh homes)

XINPUT = os.path.join(ROOT, "tests", "e2e", "lib", "xinput.py")
APP_ID = "com.arkvale.Arkvale"
PASSWORD = "benchpass123"
MIB = 1024.0

# Window-relative points of the main view (sizes from the page's views): the
# sidebar's new-entry button in its centre column, the first row of the entry
# list (below the 44 px top bar, the search header is 59 px high, a row 63 px),
# the top bar's lock button.
SIDEBAR_X = 100
FIRST_ROW = (215, 44 + 59 + 31)
LOCK_FROM_RIGHT = (31, 22)


# ---- processes ----------------------------------------------------------------

def children_map():
    kids = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        kids.setdefault(ppid, []).append(int(name))
    return kids


def process_tree(pid):
    kids = children_map()
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def pss_anon_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss_Anon:"):
                    return int(line.split()[1])
    except PermissionError:
        # Arkvale makes its own process non-dumpable: only root may read its
        # figures, and a sum without them would be too small.
        sys.exit(f"cannot read /proc/{pid}/smaps_rollup ({comm(pid)}): run the benchmark as root")
    except OSError:
        pass  # the process has ended meanwhile
    return 0


def measure(pid):
    """(total KiB, {process name: KiB}) over the tree."""
    parts = {}
    for p in process_tree(pid):
        kib = pss_anon_kib(p)
        if kib:
            name = comm(p)
            parts[name] = parts.get(name, 0) + kib
    return sum(parts.values()), parts


def settled_measure(pid, settle_s, samples=3):
    """The median of a few samples a second apart, after settle_s."""
    time.sleep(settle_s)
    taken = []
    for i in range(samples):
        if i:
            time.sleep(1)
        taken.append(measure(pid))
    taken.sort(key=lambda t: t[0])
    return taken[len(taken) // 2]


# ---- the screen -------------------------------------------------------------------

def wait_until(what, check, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.05)
    raise RuntimeError(f"{what}: not seen within {timeout_s} s")


def column_has_mark(display, geometry, x_offset, min_pixels):
    x, y, _, height = geometry
    column = display.pixels(x + x_offset, y, 1, height) or []
    return sum(1 for row in column if xscreen.is_mark_colour(row[0])) >= min_pixels


def card_shown(display, geometry):
    return xscreen.first_screen_shown(display, geometry) and not main_view_shown(display, geometry)


def main_view_shown(display, geometry):
    return column_has_mark(display, geometry, SIDEBAR_X, 20)


def first_row_selected(display, geometry):
    """The selected row has the accent-light background: white tinted blue."""
    x, y, _, _ = geometry
    px = display.pixels(x + FIRST_ROW[0], y + FIRST_ROW[1], 1, 1)
    if not px:
        return False
    r, g, b = px[0][0]
    return b >= 0xf0 and b - r >= 6


def xinput(env, *steps):
    subprocess.run([sys.executable, XINPUT, *steps], env=env, check=True, timeout=30)


def click(env, geometry, dx, dy):
    x, y, _, _ = geometry
    xinput(env, f"move:{x + dx},{y + dy}", "down:1", "up:1")


def type_text(env, text):
    steps = []
    for ch in text:
        steps += [f"keydown:{ch}", f"keyup:{ch}"]
    xinput(env, *steps)


class Running:
    """One program on the display, its window found."""

    def __init__(self, display, command, env, timeout_s):
        display.drain()
        self.display, self.env, self.timeout_s = display, env, timeout_s
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        mapped = display.next_mapped(time.monotonic() + timeout_s)
        if mapped is None:
            self.close()
            raise RuntimeError(f"{command[0]}: no window within {timeout_s} s")
        self.window = mapped[0]

    def geometry(self):
        return self.display.geometry(self.window)

    def wait(self, what, check):
        try:
            wait_until(what, lambda: (g := self.geometry()) is not None and check(self.display, g), self.timeout_s)
        except RuntimeError as error:
            shot = os.path.join(tempfile.gettempdir(), "arkvale-memory-failed.png")
            xscreen.screenshot(self.display, shot)
            raise RuntimeError(f"{error} (screen saved to {shot})") from None

    def unlock_and_open_first(self):
        self.wait("unlock card", card_shown)
        g = self.geometry()
        # Without a window manager the keyboard follows the pointer.
        xinput(self.env, f"move:{g[0] + g[2] // 2},{g[1] + 40}")
        type_text(self.env, PASSWORD)
        xinput(self.env, "keydown:Return", "keyup:Return")
        self.wait("main view", main_view_shown)
        click(self.env, self.geometry(), *FIRST_ROW)
        self.wait("first entry open", first_row_selected)

    def lock(self):
        g = self.geometry()
        click(self.env, g, g[2] - LOCK_FROM_RIGHT[0], LOCK_FROM_RIGHT[1])
        self.wait("unlock card after lock", card_shown)
        # Every lock starts the page over: the new page focuses its field just
        # after its first paint, and keys typed before that are lost.
        time.sleep(0.5)

    def shot(self, directory, name):
        if directory:
            xscreen.screenshot(self.display, os.path.join(directory, f"{name}.png"))

    def close(self):
        xscreen.end_group(self.process)


# ---- one series --------------------------------------------------------------------

def make_vault(maker, home, count):
    folder = os.path.join(home, "data", APP_ID)
    os.makedirs(folder, exist_ok=True)
    subprocess.run([maker, os.path.join(folder, "passwords.db"), str(count), PASSWORD], check=True,
                   stdout=subprocess.DEVNULL, timeout=300)


def series(args, display, base, scratch, run, log):
    results = {}

    def fresh():
        return startup.home_env(base, startup.fresh_home(scratch))

    def record(name, app):
        total, parts = settled_measure(app.process.pid, args.settle)
        results[name] = (total, parts)
        app.shot(args.shots, f"run{run}-{name.replace(' ', '-')}")
        log(f"run {run} {name:12} {total / MIB:7.1f} MiB   "
            + "  ".join(f"{k} {v / MIB:.1f}" for k, v in sorted(parts.items(), key=lambda kv: -kv[1])))

    floor_first = run % 2 == 0
    steps = ["floor", "arkvale"] if floor_first else ["arkvale", "floor"]
    for step in steps:
        if step == "floor":
            app = Running(display, [args.floor, *args.floor_arg], fresh(), args.timeout)
            try:
                app.wait("floor page", xscreen.first_screen_shown)
                record("floor", app)
            finally:
                app.close()
            continue
        app = Running(display, [args.arkvale], fresh(), args.timeout)
        try:
            app.wait("setup card", card_shown)
            record("first", app)
        finally:
            app.close()
        for count, name in ((1, "1 entry"), (10000, "10k")):
            env = fresh()
            make_vault(args.vault_maker, env["HOME"], count)
            app = Running(display, [args.arkvale], env, args.timeout)
            try:
                app.unlock_and_open_first()
                record(name, app)
                if count == 10000 and args.cycles:
                    for _ in range(args.cycles):
                        app.lock()
                        app.unlock_and_open_first()
                    record("10k cycled", app)
            finally:
                app.close()
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cycles", type=int, default=20)
    parser.add_argument("--settle", type=float, default=4)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--arkvale", default=os.path.join(ROOT, "build/release/arkvale"))
    parser.add_argument("--floor", default=os.path.join(ROOT, "build/release/bench/startup/arkvale_startup_floor"))
    parser.add_argument("--floor-arg", action="append", default=[], help="passed to the floor program")
    parser.add_argument("--vault-maker", default=os.path.join(ROOT, "build/release/bench/memory/arkvale_bench_vault"))
    parser.add_argument("--shots", help="folder for a screenshot of every measured state")
    parser.add_argument("--session-bus", action="store_true",
                        help="a private D-Bus session bus for both programs, as a desktop has")
    args = parser.parse_args()
    for path in (args.arkvale, args.floor, args.vault_maker):
        if not os.access(path, os.X_OK):
            sys.exit(f"no program at {path} (build first: see the top of this file)")
    args.arkvale, args.floor, args.vault_maker = (os.path.abspath(p) for p in (args.arkvale, args.floor, args.vault_maker))
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)

    scratch = tempfile.mkdtemp(prefix="arkvale-memory-")
    xvfb, display_name = xscreen.start_xvfb()
    base = {k: v for k, v in os.environ.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY")}
    base.update(DISPLAY=display_name, NO_AT_BRIDGE="1")
    os.environ["DISPLAY"] = display_name
    display = xscreen.Display()
    bus = None
    all_runs = []
    try:
        if args.session_bus:
            bus, base["DBUS_SESSION_BUS_ADDRESS"] = startup.start_session_bus(base)
        for run in range(1, args.runs + 1):
            all_runs.append(series(args, display, base, scratch, run, lambda line: print(line, flush=True)))
    finally:
        display.close()
        if bus is not None:
            xscreen.end_group(bus)
        xscreen.end_group(xvfb)
        shutil.rmtree(scratch, ignore_errors=True)

    names = ["floor", "first", "1 entry", "10k"] + (["10k cycled"] if args.cycles else [])
    med = {n: statistics.median(r[n][0] for r in all_runs) / MIB for n in names}
    print()
    print(f"anonymous memory (Pss_Anon, all processes), median of {args.runs} runs, "
          f"{args.cycles} lock cycles, {'private session bus' if args.session_bus else 'no session bus'}, "
          f"load average {os.getloadavg()[0]:.2f}")
    print(f"  arkvale: {args.arkvale}")
    print(f"  floor:   {' '.join([args.floor, *args.floor_arg])}")
    for n in names:
        print(f"  {n:12} {med[n]:7.1f} MiB   (runs: " + ", ".join(f"{r[n][0] / MIB:.1f}" for r in all_runs) + ")")
    print(f"first screen / bare window idle: {med['first'] / med['floor']:.2f}   (goal <= 1.10)")
    print(f"10k - 1 entry:                   {med['10k'] - med['1 entry']:+.1f} MiB (goal <= 25)")
    if args.cycles:
        print(f"growth over {args.cycles} lock cycles:     {med['10k cycled'] - med['10k']:+.1f} MiB (goal < 5)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
