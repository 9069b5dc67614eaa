#!/usr/bin/env python3
"""Start-up time of Arkvale against the smallest program on the same platform.

From the moment the benchmark starts the process to
  (a) its top-level window mapped (the X server's MapNotify), and
  (b) its first real screen painted: the centre column of the window shows the
      mark's indigo, which Arkvale's setup card has and its loading screen
      ("加载中...") has not; the floor program's one-line page shows the same
      indigo square.
Both programs run on one private Xvfb display, interleaved (the order swapped
every pair), each run on a fresh home (HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
XDG_CACHE_HOME in a new folder, so shader and font caches start empty as on a
first start). Prints figures and medians and the ratio Arkvale / floor; checks
nothing. Besides, for each program: in how many runs the loading screen
("加载中...", grey text alone in the window's centre) was on screen before the
first screen, and which colours the window's corner showed before the first
screen (the page's background, or a white flash before it).

  python3 bench/startup/startup.py [--runs 9] [--arkvale build/release/arkvale]
      [--floor build/release/bench/startup/arkvale_startup_floor] [--floor-arg ARG]
      [--session-bus] [--warm] [--dark]

--floor-arg=--page=FILE has the floor show FILE instead of its one-line page:
with a still copy of Arkvale's first screen (tests/e2e/bench/first-screen.mjs)
the ratio is what Arkvale's program adds to the cost of the screen itself.
--session-bus gives both programs a private D-Bus session bus (a desktop has
one); by default there is none, as on a bare Xvfb. --warm keeps each program's
caches from one unmeasured start to all its runs (a later start rather than the
first one). --dark starts both with GTK_THEME=Adwaita:dark (the page follows).

Build the release program and the floor program first:
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DARKVALE_BUILD_TESTS=OFF -DARKVALE_BUILD_BENCH=ON
  cmake --build build/release -j2 --target arkvale arkvale_startup_floor
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "package"))
import xscreen  # noqa: E402

POLL_S = 0.005


def start_session_bus(env):
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                           stdout=subprocess.PIPE, text=True, start_new_session=True)
    address = bus.stdout.readline().strip()
    if not address:
        raise RuntimeError("dbus-daemon did not start")
    return bus, address


def fresh_home(parent):
    home = tempfile.mkdtemp(prefix="home-", dir=parent)
    for sub in ("data", "config", "cache"):
        os.mkdir(os.path.join(home, sub))
    return home


def home_env(base, home):
    # A runtime folder of its own too: through the user's, GLib would find the
    # desktop's session bus (its socket "bus" there) even in a run without one,
    # and a running Arkvale of the user's would take the start over.
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return {**base, "HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_RUNTIME_DIR": runtime}


def loading_screen_shown(display, geometry):
    """Grey text in a small box at the window's centre and no mark colour in the
    centre column: the loading screen's "加载中..." (the cards have the mark)."""
    x, y, width, height = geometry
    box = display.pixels(x + width // 2 - 40, y + height // 2 - 10, 80, 20)
    if not box:
        return False
    background = box[0][0]
    text = sum(1 for row in box for px in row if sum(abs(a - b) for a, b in zip(px, background)) > 60)
    # The column is read again after the box: a first screen that arrived
    # between the caller's look at the column and this box (its text in the
    # box, as on the floor's one-line page) shows there now. Screens only move
    # on, so no mark now means none when the box was read.
    return text >= 10 and not xscreen.first_screen_shown(display, geometry)


def corner_colour(display, geometry):
    x, y, _, _ = geometry
    px = display.pixels(x + 4, y + 4, 1, 1)
    return px[0][0] if px else None


def one_start(display, command, env, timeout_s, failure_shot=None, seen=None):
    """Seconds from the start to the window mapped and to the first screen painted.
    On a failure the screen is saved to failure_shot (when given). When `seen` is
    a dict, it gets "loading" (seconds when the loading screen was first seen, or
    None) and "corner" (the corner's colours before the first screen, in order)."""
    display.drain()
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True)
    deadline = started + timeout_s
    try:
        mapped = display.next_mapped(deadline)
        if mapped is None:
            raise RuntimeError(f"no window within {timeout_s} s")
        window, mapped_at = mapped
        loading_at, corner = None, []
        while True:
            geometry = display.geometry(window)
            if geometry and xscreen.first_screen_shown(display, geometry):
                painted_at = time.monotonic()
                break
            if geometry:
                colour = corner_colour(display, geometry)
                if colour is not None and (not corner or corner[-1][0] != colour):
                    corner.append((colour, time.monotonic() - started))
                if loading_at is None and loading_screen_shown(display, geometry):
                    loading_at = time.monotonic() - started
            if process.poll() is not None:
                raise RuntimeError(f"exited with {process.returncode}: {process.stderr.read().decode()[-500:]}")
            if time.monotonic() > deadline:
                message = f"first screen not painted within {timeout_s} s"
                if failure_shot:
                    xscreen.screenshot(display, failure_shot)
                    message += f" (screen saved to {failure_shot})"
                raise RuntimeError(message)
            time.sleep(POLL_S)
        if seen is not None:
            final = corner_colour(display, geometry)
            # when the corner first showed the colour it has on the first screen
            background_at = next((t for colour, t in corner if colour == final), painted_at - started)
            seen.update(loading=loading_at, corner=[colour for colour, _ in corner], background=background_at)
        return mapped_at - started, painted_at - started
    finally:
        xscreen.end_group(process)


def describe(values):
    ms = sorted(v * 1000 for v in values)
    return f"median {statistics.median(ms):6.0f} ms   min {ms[0]:6.0f}   max {ms[-1]:6.0f}"


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--arkvale", default=os.path.join(root, "build/release/arkvale"))
    parser.add_argument("--floor", default=os.path.join(root, "build/release/bench/startup/arkvale_startup_floor"))
    parser.add_argument("--floor-arg", action="append", default=[], help="passed to the floor program")
    parser.add_argument("--session-bus", action="store_true")
    parser.add_argument("--warm", action="store_true")
    parser.add_argument("--dark", action="store_true")
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    programs = [("arkvale", [os.path.abspath(args.arkvale)]),
                ("floor", [os.path.abspath(args.floor), *args.floor_arg])]
    for _, command in programs:
        if not os.access(command[0], os.X_OK):
            sys.exit(f"no program at {command[0]} (build both first: see the top of this file)")

    scratch = tempfile.mkdtemp(prefix="arkvale-startup-")
    xvfb, display_name = xscreen.start_xvfb()
    bus = None
    base = {k: v for k, v in os.environ.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY")}
    base.update(DISPLAY=display_name, NO_AT_BRIDGE="1")
    if args.dark:
        base["GTK_THEME"] = "Adwaita:dark"
    display = None
    try:
        if args.session_bus:
            bus, address = start_session_bus(base)
            base["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DISPLAY"] = display_name  # for this process's own X connection
        display = xscreen.Display()
        warm_homes = {}
        if args.warm:
            for name, command in programs:
                warm_homes[name] = fresh_home(scratch)
                one_start(display, command, home_env(base, warm_homes[name]), args.timeout)
        results = {name: [] for name, _ in programs}
        failures = {name: 0 for name, _ in programs}
        loading = {name: [] for name, _ in programs}
        background = {name: [] for name, _ in programs}
        corners = {name: {} for name, _ in programs}
        for run in range(args.runs):
            latest = {}
            order = programs if run % 2 == 0 else programs[::-1]
            for name, command in order:
                home = warm_homes.get(name) or fresh_home(scratch)
                shot = os.path.join(tempfile.gettempdir(), f"arkvale-startup-failed-{name}-{run + 1}.png")
                seen = {}
                try:
                    results[name].append(one_start(display, command, home_env(base, home), args.timeout, shot, seen))
                    if seen["loading"] is not None:
                        loading[name].append(results[name][-1][1] - seen["loading"])
                    background[name].append(seen["background"])
                    for colour in seen["corner"]:
                        corners[name][colour] = corners[name].get(colour, 0) + 1
                    latest[name] = "{:.0f}/{:.0f} ms".format(*(v * 1000 for v in results[name][-1]))
                except RuntimeError as error:
                    failures[name] += 1
                    latest[name] = "failed"
                    print(f"run {run + 1} {name}: {error}", file=sys.stderr)
                finally:
                    if name not in warm_homes:
                        shutil.rmtree(home, ignore_errors=True)
                time.sleep(0.5)
            print(f"run {run + 1}/{args.runs} (mapped/painted): "
                  + "   ".join(f"{name} {latest[name]}" for name, _ in programs), flush=True)
    finally:
        if display:
            display.close()
        for process in (bus, xvfb):
            if process:
                xscreen.end_group(process)
        shutil.rmtree(scratch, ignore_errors=True)

    print()
    print(f"start-up, {args.runs} interleaved runs each, {'warm caches' if args.warm else 'fresh home per run'}, "
          f"{'private session bus' if args.session_bus else 'no session bus'}")
    print(f"  arkvale: {programs[0][1][0]}")
    print(f"  floor:   {' '.join(programs[1][1])}")
    medians = {}
    for name, _ in programs:
        samples = results[name]
        if not samples:
            print(f"{name}: no successful run")
            continue
        medians[name] = [statistics.median(s[i] for s in samples) for i in (0, 1)]
        print(f"{name:8} (a) window mapped:         {describe([s[0] for s in samples])}")
        print(f"{'':8} (b) first screen painted:  {describe([s[1] for s in samples])}"
              + (f"   ({failures[name]} failed)" if failures[name] else ""))
    for name, _ in programs:
        if not results[name]:
            continue
        shown = loading[name]
        print(f"{name:8} page background in the corner from: {describe(background[name])}")
        print(f"{'':8} loading screen on screen in {len(shown)} of {len(results[name])} runs"
              + (f", for a median {statistics.median(shown) * 1000:.0f} ms before the first screen" if shown else ""))
        print(f"{'':8} window corner before the first screen (colour: runs): "
              + ", ".join(f"#{r:02x}{g:02x}{b:02x}: {n}" for (r, g, b), n in corners[name].items()))
    if len(medians) == 2:
        a, f = medians["arkvale"], medians["floor"]
        print(f"ratio arkvale/floor (medians): window mapped {a[0] / f[0]:.2f}, first screen painted {a[1] / f[1]:.2f}")
    return 0 if all(results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
