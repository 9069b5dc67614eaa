#!/usr/bin/env python3
"""Real pointer and keyboard input on an X display through XTest (libXtst).

WebDriver's input actions reach only the page; the window-drag handler and the
window's key shortcuts need real X events that GTK sees too. Reads commands
from argv, one per argument:
  move:X,Y   down:BUTTON   up:BUTTON   keydown:KEYSYM   keyup:KEYSYM   sleep:MS
Coordinates are root-window pixels; key names are X keysym names (Control_L,
F11, w). The display comes from DISPLAY.
"""
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open display")
for command in sys.argv[1:]:
    verb, _, arg = command.partition(":")
    if verb == "move":
        x, y = (int(v) for v in arg.split(","))
        xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    elif verb in ("down", "up"):
        xtst.XTestFakeButtonEvent(display, int(arg), 1 if verb == "down" else 0, 0)
    elif verb in ("keydown", "keyup"):
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(arg.encode()))
        if code == 0:
            sys.exit(f"no key for {arg}")
        xtst.XTestFakeKeyEvent(display, code, 1 if verb == "keydown" else 0, 0)
    elif verb == "sleep":
        x11.XSync(display, 0)
        time.sleep(int(arg) / 1000)
        continue
    else:
        sys.exit(f"unknown command {command}")
    x11.XSync(display, 0)
x11.XCloseDisplay(display)
