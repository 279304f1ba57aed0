#!/usr/bin/python3
"""Looks at or acts on another program's X window, as a window manager or a tool would.

    xwindow.py outer ID     the window's outer geometry, its frame included: "X Y WIDTH HEIGHT"
    xwindow.py centred ID   the same, once the window manager has framed the window and the
                            frame stands in the middle of the screen; as it is after minutes
                            (only a hung window manager or program takes that long)
    xwindow.py icons ID     the sizes of the images of its _NET_WM_ICON: "16x16 24x24 ..."
    xwindow.py destroy ID   destroys it (XDestroyWindow), as some session managers do
    xwindow.py close ID     asks the window manager to close it (_NET_CLOSE_WINDOW), as its
                            close button, a taskbar or a pager does
"""
import sys
import time

from Xlib import X, display, error
from Xlib.protocol import event

# How long a wait lasts before it gives up: only a hang takes that long, however loaded the
# machine.
NOT_HUNG_SECONDS = 300


def frame_of(d, window):
    """The window itself, or the window manager's frame around it: the top-level ancestor."""
    root = d.screen().root
    while True:
        parent = window.query_tree().parent
        if parent.id == root.id:
            return window
        window = parent


def outer(d, window):
    frame = frame_of(d, window)
    geometry = frame.get_geometry()
    at = d.screen().root.translate_coords(frame, 0, 0)
    return frame.id != window.id, (at.x, at.y, geometry.width, geometry.height)


def centred(d, window):
    """Waits for the frame to be centred: the program places its window once the window manager
    has said how wide the frame is, which comes some time after the window was mapped."""
    screen = d.screen()
    deadline = time.monotonic() + NOT_HUNG_SECONDS
    while True:
        try:
            framed, (x, y, width, height) = outer(d, window)
        except error.BadWindow as failure:
            # A frame the window manager replaced between two looks: look again. The window
            # itself gone is a failure.
            if failure.resource_id == window.id:
                raise
            continue
        if framed and abs(2 * x + width - screen.width_in_pixels) <= 1 and \
                abs(2 * y + height - screen.height_in_pixels) <= 1:
            break
        if time.monotonic() > deadline:
            break
        time.sleep(0.02)
    return x, y, width, height


def main():
    command, wid = sys.argv[1], int(sys.argv[2], 0)
    d = display.Display()
    window = d.create_resource_object("window", wid)
    if command == "outer":
        print(*outer(d, window)[1])
    elif command == "centred":
        print(*centred(d, window))
    elif command == "icons":
        prop = window.get_full_property(d.intern_atom("_NET_WM_ICON"), 0, sizehint=1 << 22)
        values = list(prop.value) if prop else []
        sizes, i = [], 0
        while i + 2 <= len(values):
            sizes.append("%dx%d" % (values[i], values[i + 1]))
            i += 2 + values[i] * values[i + 1]
        print(" ".join(sizes))
    elif command == "destroy":
        window.destroy()
        d.sync()
    elif command == "close":
        root = d.screen().root
        # Source 2: a pager or taskbar, which the window manager obeys at once.
        request = event.ClientMessage(
            window=window,
            client_type=d.intern_atom("_NET_CLOSE_WINDOW"),
            data=(32, [X.CurrentTime, 2, 0, 0, 0]),
        )
        root.send_event(request, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        d.sync()
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    try:
        main()
    except error.XError as failure:
        # One line that names the failed request and the resource, where a traceback would be
        # cut off in a test's failure message before it says what failed.
        sys.exit("X error: %s (request %d, resource 0x%x)" % (
            type(failure).__name__, failure.major_opcode, failure.resource_id))
