#!/usr/bin/env python3
"""The window's look from the moment it maps until the page's first screen.

Before the web process paints, the window shows the colour the shell gave it;
it must be the background the page will paint, light or dark as the page's
prefers-color-scheme decides, or the window flashes the other look. WebKitGTK
decides by names (the settings' dark preference, GTK_THEME, the theme's
name), not by the theme's colours: a dark theme whose name does not say so
(HighContrastInverse, built into GTK) gives a light page.

  python3 window_look_test.py PATH/TO/arkvale

Starts its own Xvfb; each case on a fresh home, without a session bus.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "package"))
import xscreen  # noqa: E402

BLACK = (0, 0, 0)  # the window as mapped, before anything is drawn in it
LIGHT = (0xF8, 0xFA, 0xFC)  # --bg-secondary in the light look
DARK = (0x1E, 0x29, 0x3B)  # --bg-secondary in the dark look

CASES = [
    ("the default theme", None, LIGHT),
    ("a theme's dark variant", "Adwaita:dark", DARK),
    ("a dark theme whose name does not say so", "HighContrastInverse", LIGHT),
]


def corner_colours(display, program, theme, scratch, timeout_s=60):
    """The colours the window's corner showed from its mapping to the first screen, in order."""
    home = tempfile.mkdtemp(dir=scratch)
    env = {k: v for k, v in os.environ.items() if k not in ("GTK_THEME", "WAYLAND_DISPLAY")}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=os.path.join(home, "run"),
               DBUS_SESSION_BUS_ADDRESS="disabled:", NO_AT_BRIDGE="1")
    os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
    if theme:
        env["GTK_THEME"] = theme
    display.drain()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    deadline = time.monotonic() + timeout_s
    try:
        mapped = display.next_mapped(deadline)
        if mapped is None:
            raise RuntimeError(f"no window within {timeout_s} s")
        window, _ = mapped
        colours = []
        while time.monotonic() < deadline:
            geometry = display.geometry(window)
            if geometry:
                # The corner first: on the first screen it shows the page's own background.
                corner = display.pixels(geometry[0] + 4, geometry[1] + 4, 1, 1)
                if corner and (not colours or colours[-1] != corner[0][0]):
                    colours.append(corner[0][0])
                if xscreen.first_screen_shown(display, geometry):
                    return colours
            if process.poll() is not None:
                raise RuntimeError(f"the program exited with {process.returncode}")
            time.sleep(0.005)
        raise RuntimeError(f"no first screen within {timeout_s} s")
    finally:
        xscreen.end_group(process)


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    program = os.path.abspath(argv[1])
    xvfb, name = xscreen.start_xvfb()
    os.environ["DISPLAY"] = name
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        display = xscreen.Display()
        try:
            for what, theme, page in CASES:
                seen = corner_colours(display, program, theme, scratch)
                shown = ", ".join("#%02x%02x%02x" % c for c in seen)
                print(f"{what} (GTK_THEME={theme or 'unset'}): {shown}")
                if page not in seen or any(c not in (BLACK, page) for c in seen):
                    failures.append(f"{what}: the window showed {shown} before a page of #%02x%02x%02x" % page)
        finally:
            display.close()
            xscreen.end_group(xvfb)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
