/*
 * Finds, raises, focuses and locates windows of any client on the X display, including windows
 * this process did not create. The class search walks the root's children and one level below
 * them, which reaches clients placed inside window-manager frames. Raising combines XRaiseWindow
 * with the EWMH activation request. Showing with focus maps the window and focuses it only once it
 * is viewable, inside an error trap, so errors about a vanished foreign window become a false
 * return. Each function gets the shared display from x11::GetDisplay and returns a failure value
 * when there is none.
 */
#include "platform/window/foreignwindow.h"

#include "platform/window/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstring>

namespace platform {

namespace {

// Matches either the instance name (res_name) or the class (res_class) of WM_CLASS, exactly and
// case-sensitively. A window without the property fails XGetClassHint and does not match. Each
// string that was returned is freed before returning.
bool HasClass(Display* d, Window w, const char* className)
{
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint))
        return false;
    const bool match = (hint.res_class && std::strcmp(hint.res_class, className) == 0) ||
                       (hint.res_name && std::strcmp(hint.res_name, className) == 0);
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return match;
}

// The children of w; a window manager puts each top-level window into a frame of its
// own, so the search looks one level below the root's children too.
Window FindBelow(Display* d, Window w, const char* className, int depth)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A failed query makes this subtree count as no match; the walk over the remaining siblings
    // goes on.
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    // XQueryTree lists children bottom to top in stacking order, and the first match wins. A match
    // at this level stops the descent into that child.
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (HasClass(d, children[i], className))
            found = children[i];
        else if (depth > 0)
            found = FindBelow(d, children[i], className, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

HWND FindTopLevelWindowByClass(const char* className)
{
    Display* d = x11::GetDisplay();
    if (!d || !className)
        return 0;
    // Depth 1 covers the root's children and their children, for example a frame and the client
    // window inside it.
    return static_cast<HWND>(FindBelow(d, DefaultRootWindow(d), className, 1));
}

bool BringWindowToFront(HWND hwnd)
{
    Display* d = x11::GetDisplay();
    if (!d || !hwnd)
        return false;
    const Window w = static_cast<Window>(hwnd);
    // A window manager may redirect or ignore a plain raise, so the _NET_ACTIVE_WINDOW request
    // sent to the root asks it to activate the window.
    XRaiseWindow(d, w);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager: the user asked for it
    event.xclient.data.l[1] = CurrentTime;
    // EWMH requires this mask so that the window manager, which selects SubstructureRedirect on
    // the root, receives the request.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(d);
    return true;
}

bool ShowWindowWithFocus(HWND hwnd)
{
    Display* d = x11::GetDisplay();
    if (!d || !hwnd)
        return false;
    const Window w = static_cast<Window>(hwnd);
    // The trap turns X errors about a foreign or destroyed window into the return value. The XSync
    // calls make those errors arrive before EndErrorTrap reads them.
    x11::BeginErrorTrap();
    XMapWindow(d, w);
    XSync(d, False);
    // Only a viewable window can take the focus; a parent still hidden keeps it elsewhere.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable)
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    return x11::EndErrorTrap() == 0;
}

bool GetCursorPos(int* x, int* y)
{
    Display* d = x11::GetDisplay();
    if (!d || !x || !y)
        return false;
    Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    unsigned int mask = 0;
    // x and y are relative to the default root, so they are screen coordinates. For the root,
    // windowX and windowY would repeat them, so they are dropped.
    return XQueryPointer(d, DefaultRootWindow(d), &root, &child, x, y, &windowX, &windowY, &mask) !=
           0;
}

} // namespace platform
