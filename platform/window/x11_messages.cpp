// Messages known by name across the display, and their broadcast to top-level windows.
#include "platform/window/window.h"
#include "platform/window/x11_display.h"

#include <vector>

namespace platform::x11 {

// A registered message goes to the top-level windows of every client as a client
// message of its atom; other messages to the top-level windows of this process.
bool BroadcastMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    SState& s = State();
    if (msg < kFirstRegisteredMessage) {
        for (const auto& entry : s.windows)
            if (!(entry.second.style & WS_CHILD))
                Enqueue(entry.first, msg, wParam, lParam);
        return true;
    }
    Display* d = GetDisplay();
    const Atom atom = Atom(msg - kFirstRegisteredMessage);
    if (!d || !s.registeredMessages.count(atom))
        return false;
    auto send = [d, atom, wParam, lParam](Window target) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = atom;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(wParam);
        ev.xclient.data.l[1] = long(lParam);
        XSendEvent(d, target, False, NoEventMask, &ev);
    };
    auto children = [d](Window parent) {
        std::vector<Window> list;
        Window root = 0, up = 0;
        Window* kids = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, parent, &root, &up, &kids, &count)) {
            list.assign(kids, kids + count);
            if (kids)
                XFree(kids);
        }
        return list;
    };
    // Windows of other clients may go away meanwhile: their errors are ignored.
    BeginErrorTrap();
    for (Window top : children(DefaultRootWindow(d))) {
        send(top);
        for (Window inner : children(top))
            send(inner);
    }
    XSync(d, False);
    EndErrorTrap();
    return true;
}

} // namespace platform::x11

namespace platform {

UINT RegisterWindowMessage(const char* name)
{
    Display* d = x11::GetDisplay();
    if (!d || !name || !*name)
        return 0;
    // The display's atom for the name is the same for every client of the server.
    const Atom atom = XInternAtom(d, name, False);
    if (atom == None || atom > x11::kLastRegisteredMessage - x11::kFirstRegisteredMessage)
        return 0;
    x11::State().registeredMessages.insert(atom);
    return UINT(x11::kFirstRegisteredMessage + atom);
}

} // namespace platform
