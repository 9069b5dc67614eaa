#!/usr/bin/env python3
"""What an X display shows, read through libX11 (ctypes; no extra packages).

Used by the package test, the window's look test and the start-up and memory
benchmarks, which all start a real program on a private Xvfb (start_xvfb, and
end_group to end it) and need to know when its window maps, what it is called
(WM_CLASS, title) and whether the first real screen is painted.

  python3 xscreen.py wait-setup TIMEOUT_S [SCREENSHOT.png]
      waits for a top-level window to map and the setup screen to paint; prints
      one JSON line {"wm_class": [...], "title": ..., "icon": bool, ...};
      exit status 1 (with a screenshot when a path is given) on timeout.
  python3 xscreen.py screenshot FILE.png
      the whole screen as a PNG.

The display comes from DISPLAY.
"""
import ctypes
import ctypes.util
import json
import os
import select
import signal
import subprocess
import struct
import sys
import time
import zlib

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XImage(ctypes.Structure):
    # Only the leading fields that this module reads; the image is always
    # created and freed by libX11 itself.
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
        ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ]


class XMapEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("event", Window), ("window", Window), ("override_redirect", ctypes.c_int),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p), ("root", Window),
        ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class XClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_void_p), ("res_class", ctypes.c_void_p)]


def _proto(name, restype, *argtypes):
    fn = getattr(_x11, name)
    fn.restype = restype
    fn.argtypes = list(argtypes)
    return fn


_open = _proto("XOpenDisplay", ctypes.c_void_p, ctypes.c_char_p)
_close = _proto("XCloseDisplay", ctypes.c_int, ctypes.c_void_p)
_default_root = _proto("XDefaultRootWindow", Window, ctypes.c_void_p)
_select_input = _proto("XSelectInput", ctypes.c_int, ctypes.c_void_p, Window, ctypes.c_long)
_pending = _proto("XPending", ctypes.c_int, ctypes.c_void_p)
_next_event = _proto("XNextEvent", ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XEvent))
_connection = _proto("XConnectionNumber", ctypes.c_int, ctypes.c_void_p)
_sync = _proto("XSync", ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
_get_image = _proto("XGetImage", ctypes.POINTER(XImage), ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int,
                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int)
_destroy_image = _proto("XDestroyImage", ctypes.c_int, ctypes.POINTER(XImage))
_get_attributes = _proto("XGetWindowAttributes", ctypes.c_int, ctypes.c_void_p, Window,
                         ctypes.POINTER(XWindowAttributes))
_translate = _proto("XTranslateCoordinates", ctypes.c_int, ctypes.c_void_p, Window, Window, ctypes.c_int,
                    ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                    ctypes.POINTER(Window))
_class_hint = _proto("XGetClassHint", ctypes.c_int, ctypes.c_void_p, Window, ctypes.POINTER(XClassHint))
_free = _proto("XFree", ctypes.c_int, ctypes.c_void_p)
_query_tree = _proto("XQueryTree", ctypes.c_int, ctypes.c_void_p, Window, ctypes.POINTER(Window),
                     ctypes.POINTER(Window), ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint))
_intern = _proto("XInternAtom", Atom, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int)
_get_property = _proto("XGetWindowProperty", ctypes.c_int, ctypes.c_void_p, Window, Atom, ctypes.c_long,
                       ctypes.c_long, ctypes.c_int, Atom, ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                       ctypes.POINTER(ctypes.c_void_p))

_MAP_NOTIFY = 19
_IS_VIEWABLE = 2
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
_Z_PIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF
_ANY_PROPERTY_TYPE = 0


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
        pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return xvfb, f":{number}"


def end_group(process):
    """Ends a program and every process it started (its own process group)."""
    for sig, wait_s in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=wait_s)
            break
        except subprocess.TimeoutExpired:
            continue
    # WebKit's helper processes leave when the program does; wait for them so
    # that one run does not overlap the next.
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            os.killpg(process.pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.02)
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class Display:
    """One connection, watching the root window for top-level windows that map."""

    def __init__(self):
        self.dpy = _open(None)
        if not self.dpy:
            raise RuntimeError(f"cannot open display {os.environ.get('DISPLAY')!r}")
        self.root = _default_root(self.dpy)
        _select_input(self.dpy, self.root, _SUBSTRUCTURE_NOTIFY_MASK)
        _sync(self.dpy, 0)
        self.fd = _connection(self.dpy)

    def close(self):
        if self.dpy:
            _close(self.dpy)
            self.dpy = None

    def shown_windows(self):
        """Top-level windows on screen now (mapped, not override-redirect)."""
        root, parent, children, count = Window(), Window(), ctypes.POINTER(Window)(), ctypes.c_uint()
        if not _query_tree(self.dpy, self.root, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                           ctypes.byref(count)):
            return []
        try:
            windows = [children[i] for i in range(count.value)]
        finally:
            if children:
                _free(children)
        shown = []
        for window in windows:
            attributes = XWindowAttributes()
            if (_get_attributes(self.dpy, window, ctypes.byref(attributes))
                    and attributes.map_state == _IS_VIEWABLE and not attributes.override_redirect):
                shown.append(window)
        return shown

    def next_mapped(self, deadline):
        """The next top-level (not override-redirect) window mapped before the
        deadline (time.monotonic()), with the moment it was seen; or None."""
        event = XEvent()
        while True:
            while _pending(self.dpy):
                seen = time.monotonic()
                _next_event(self.dpy, ctypes.byref(event))
                if event.type == _MAP_NOTIFY and not event.xmap.override_redirect:
                    return event.xmap.window, seen
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.fd], [], [], min(left, 0.05))

    def drain(self):
        event = XEvent()
        while _pending(self.dpy):
            _next_event(self.dpy, ctypes.byref(event))

    def geometry(self, window):
        """(x, y, width, height) of a window in root coordinates, or None once it is gone."""
        attributes = XWindowAttributes()
        if not _get_attributes(self.dpy, window, ctypes.byref(attributes)):
            return None
        x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
        _translate(self.dpy, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value, attributes.width, attributes.height

    def wm_class(self, window):
        hint = XClassHint()
        if not _class_hint(self.dpy, window, ctypes.byref(hint)):
            return None
        try:
            return [ctypes.string_at(hint.res_name).decode(), ctypes.string_at(hint.res_class).decode()]
        finally:
            _free(hint.res_name)
            _free(hint.res_class)

    def property_bytes(self, window, name):
        """The raw value of a window property (None when unset)."""
        atom = _intern(self.dpy, name.encode(), 0)
        kind, fmt, count, after, data = Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = _get_property(self.dpy, window, atom, 0, 1 << 24, 0, _ANY_PROPERTY_TYPE, ctypes.byref(kind),
                               ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        try:
            # Format 32 items are C longs in client memory, whatever their width on the wire.
            size = {8: 1, 16: ctypes.sizeof(ctypes.c_short), 32: ctypes.sizeof(ctypes.c_long)}[fmt.value]
            return ctypes.string_at(data.value, count.value * size)
        finally:
            _free(data.value)

    def pixels(self, x, y, width, height):
        """Screen pixels as rows of (r, g, b) tuples, or None when the area is off screen."""
        image = _get_image(self.dpy, self.root, x, y, width, height, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            return None
        try:
            img = image.contents
            if img.bits_per_pixel != 32 or img.byte_order != 0:
                raise RuntimeError(f"unexpected image layout: {img.bits_per_pixel} bpp, byte order {img.byte_order}")
            raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            rows = []
            for row in range(img.height):
                line = raw[row * img.bytes_per_line: row * img.bytes_per_line + 4 * img.width]
                rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, len(line), 4)])
            return rows
        finally:
            _destroy_image(image)

    def screen_size(self):
        _, _, width, height = self.geometry(self.root)
        return width, height


def is_mark_colour(rgb):
    """The indigo of the product mark and the accent (#6366f1 .. #4f46e5), with
    room for anti-aliasing; far from the greys and whites of the loading screen."""
    r, g, b = rgb
    return 0x40 <= r <= 0x78 and 0x38 <= g <= 0x78 and b >= 0xd0 and b - r >= 0x60


def first_screen_shown(display, geometry, min_pixels=30):
    """True when the window's centre column crosses the setup or unlock card:
    the mark and the submit button are drawn there in the accent indigo. The
    loading screen ("加载中...") has none of it."""
    x, y, width, height = geometry
    column = display.pixels(x + width // 2, y, 1, height)
    if column is None:
        return False
    return sum(1 for row in column if is_mark_colour(row[0])) >= min_pixels


def is_faded_accent(rgb):
    """The accent at half opacity on white: the disabled submit button."""
    r, g, b = rgb
    return 0xa0 <= r <= 0xc4 and 0xa0 <= g <= 0xc4 and b >= 0xf0


def card_span(display, geometry):
    """Rows from the top of the mark to the bottom of the submit button in the
    window's centre column, or None. About 360 px on the setup card (two
    labelled fields), about 245 px on the unlock card (one field)."""
    x, y, width, height = geometry
    column = [row[0] for row in (display.pixels(x + width // 2, y, 1, height) or [])]
    mark = [i for i, px in enumerate(column) if is_mark_colour(px)]
    if not mark:
        return None
    button = [i for i, px in enumerate(column) if is_mark_colour(px) or is_faded_accent(px)]
    return button[-1] - mark[0]


def write_png(path, rows):
    height, width = len(rows), len(rows[0]) if rows else 0
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def screenshot(display, path):
    width, height = display.screen_size()
    write_png(path, display.pixels(0, 0, width, height))


def wait_setup(timeout_s, shot=None):
    display = Display()
    deadline = time.monotonic() + timeout_s
    try:
        # The program may have mapped its window before this connection watched for it.
        shown = display.shown_windows()
        mapped = (shown[0], None) if shown else display.next_mapped(deadline)
        window = None if mapped is None else mapped[0]
        while window is not None and time.monotonic() < deadline:
            geometry = display.geometry(window)
            if geometry and first_screen_shown(display, geometry):
                title = display.property_bytes(window, "_NET_WM_NAME")
                icon = display.property_bytes(window, "_NET_WM_ICON")
                print(json.dumps({
                    "wm_class": display.wm_class(window),
                    "title": title.decode() if title else None,
                    "icon": bool(icon),
                    "geometry": geometry,
                    "card_span": card_span(display, geometry),
                }, ensure_ascii=False))
                return 0
            time.sleep(0.1)
        what = "no window mapped" if window is None else "the window never showed the setup screen"
        print(f"{what} within {timeout_s} s", file=sys.stderr)
        if shot:
            screenshot(display, shot)
            print(f"screen saved to {shot}", file=sys.stderr)
        return 1
    finally:
        display.close()


def main(argv):
    if len(argv) >= 3 and argv[1] == "wait-setup":
        return wait_setup(float(argv[2]), argv[3] if len(argv) > 3 else None)
    if len(argv) == 3 and argv[1] == "screenshot":
        display = Display()
        try:
            screenshot(display, argv[2])
        finally:
            display.close()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
