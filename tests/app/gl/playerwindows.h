#pragma once
// The player's render windows on an X display, found by their window class.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>
#include <vector>

// The windows of class "ZQClass" below `window`: its children of that class, and those
// further down in the windows of other classes, where a window manager's frames hold
// them. A window of the class is not searched further.
inline void PlayerWindowsBelow(Display* display, Window window, std::vector<Window>& found)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        XClassHint hint = {};
        bool player = false;
        if (XGetClassHint(display, children[i], &hint)) {
            player = hint.res_class && std::strcmp(hint.res_class, "ZQClass") == 0;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (player)
            found.push_back(children[i]);
        else
            PlayerWindowsBelow(display, children[i], found);
    }
    if (children)
        XFree(children);
}

// The player's top-level windows: the root window's children of class "ZQClass", or,
// under a window manager, the ones in its frames (tests that look for them have a
// display of their own, so no other player's windows are among them).
inline std::vector<Window> PlayerWindows(Display* display)
{
    // A window that goes away while it is searched (a player ending, a frame taken down)
    // is no error of the test's: its queries fail and it is left out, where Xlib's own
    // handler would end the test's process. The queries are all round trips, so their
    // errors have come in before the handler is given back.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::vector<Window> found;
    PlayerWindowsBelow(display, DefaultRootWindow(display), found);
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

// The screenshot key (F8) pressed on the window, as the user presses it; the caller
// flushes the connection.
inline void PressScreenshotKey(Display* display, Window window)
{
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = display;
    key.xkey.window = window;
    key.xkey.root = DefaultRootWindow(display);
    key.xkey.keycode = XKeysymToKeycode(display, XK_F8);
    key.xkey.same_screen = True;
    XSendEvent(display, window, False, KeyPressMask, &key);
}
