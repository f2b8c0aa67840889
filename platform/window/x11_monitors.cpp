// Monitors from XRandR 1.5, else Xinerama, else the whole screen.
#include "platform/window/monitors.h"
#include "platform/window/x11_display.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>

namespace platform {

using namespace platform::x11;

namespace {
// When set, EnumerateMonitors returns a copy of this list instead of asking the server, and
// GetDesktop takes the virtual size from it alone.
std::unique_ptr<std::vector<SMonitor>> g_Override;

// Width and height become exclusive right and bottom edges. For example, MakeRect(1920, 0, 1280,
// 1024) gives left 1920, right 3200, top 0 and bottom 1024.
RECT MakeRect(int x, int y, int w, int h)
{
    RECT r;
    r.left = x;
    r.top = y;
    r.right = x + w;
    r.bottom = y + h;
    return r;
}

bool FromRandR(Display* d, std::vector<SMonitor>& out)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // XRRGetMonitors needs RandR 1.5. A 1.4 server returns false here, so Xinerama or the whole
    // screen is used instead.
    if (!XRRQueryExtension(d, &eventBase, &errorBase) || !XRRQueryVersion(d, &major, &minor) ||
        major < 1 || (major == 1 && minor < 5))
        return false;
    int count = 0;
    // True asks for active monitors only. Both the count and the array come from the server in one
    // request.
    XRRMonitorInfo* monitors = XRRGetMonitors(d, RootWindow(d, State().screen), True, &count);
    if (!monitors)
        return false;
    for (int i = 0; i < count; ++i) {
        SMonitor m;
        char* name = XGetAtomName(d, monitors[i].name);
        // The monitor's name is an atom; if it has no name, the monitor is called "DISPLAY".
        m.deviceName = name ? name : "DISPLAY";
        if (name)
            XFree(name);
        m.adapterDescription = "XRandR monitor";
        m.monitorDescription = m.deviceName + " (" + std::to_string(monitors[i].mwidth) + "x" +
                               std::to_string(monitors[i].mheight) + " mm)";
        m.rect = MakeRect(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
        m.primary = monitors[i].primary != 0;
        out.push_back(m);
    }
    XRRFreeMonitors(monitors);
    // An empty result counts as failure, so the caller falls through to the next source.
    return !out.empty();
}

bool FromXinerama(Display* d, std::vector<SMonitor>& out)
{
    int eventBase = 0, errorBase = 0;
    if (!XineramaQueryExtension(d, &eventBase, &errorBase) || !XineramaIsActive(d))
        return false;
    int count = 0;
    XineramaScreenInfo* screens = XineramaQueryScreens(d, &count);
    if (!screens)
        return false;
    for (int i = 0; i < count; ++i) {
        SMonitor m;
        m.deviceName = "DISPLAY" + std::to_string(i + 1);
        m.adapterDescription = "Xinerama screen";
        m.monitorDescription = "Xinerama screen " + std::to_string(screens[i].screen_number);
        m.rect = MakeRect(screens[i].x_org, screens[i].y_org, screens[i].width, screens[i].height);
        // Xinerama has no primary monitor, so its first screen is taken as the primary.
        m.primary = i == 0;
        out.push_back(m);
    }
    XFree(screens);
    return !out.empty();
}
} // namespace

std::vector<SMonitor> EnumerateMonitors()
{
    if (g_Override)
        return *g_Override;
    std::vector<SMonitor> out;
    Display* d = GetDisplay();
    if (!d)
        return out;
    // A server that joins several X screens with Xinerama reports only the default
    // screen's monitors through XRandR: the Xinerama list then is the whole desktop.
    std::vector<SMonitor> xinerama;
    bool haveRandR = FromRandR(d, out);
    // Xinerama wins only when RandR failed or Xinerama sees more monitors, for example two joined
    // X screens against the one RandR monitor of the default screen.
    if (FromXinerama(d, xinerama) && (!haveRandR || xinerama.size() > out.size())) {
        out = xinerama;
    } else if (!haveRandR) {
        // The whole default screen becomes the single monitor when neither extension gave a list.
        out.clear();
        SMonitor m;
        m.deviceName = "DISPLAY";
        m.adapterDescription = "DISPLAY";
        m.monitorDescription = "DISPLAY";
        int s = State().screen;
        m.rect = MakeRect(0, 0, DisplayWidth(d, s), DisplayHeight(d, s));
        m.primary = true;
        out.push_back(m);
    }
    // Primary monitors move to the front and keep their relative order, so index 0 is the primary
    // whenever one is marked.
    std::stable_partition(out.begin(), out.end(), [](const SMonitor& m) { return m.primary; });
    // A server that names no primary monitor (Xvfb) has its first one as the primary.
    out[0].primary = true;
    return out;
}

SDesktop GetDesktop()
{
    SDesktop desk;
    Display* d = GetDisplay();
    if (d) {
        int s = State().screen;
        // Starts from the default screen's size; the monitor rectangles below may enlarge it.
        desk.virtualWidth = DisplayWidth(d, s);
        desk.virtualHeight = DisplayHeight(d, s);
        int depth = DefaultDepth(d, s);
        desk.colorDepth = depth;
        int count = 0;
        // colorDepth becomes the bits per pixel of the pixmap format for the default depth. For
        // example, depth 24 stored in 32 bits gives 32. Without a matching format it stays the
        // depth.
        XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
        for (int i = 0; formats && i < count; ++i)
            if (formats[i].depth == depth)
                desk.colorDepth = formats[i].bits_per_pixel;
        if (formats)
            XFree(formats);
    }
    std::vector<SMonitor> monitors = EnumerateMonitors();
    // Joined X screens can reach beyond the default screen's size.
    for (const SMonitor& m : monitors) {
        desk.virtualWidth = std::max(desk.virtualWidth, m.rect.right);
        desk.virtualHeight = std::max(desk.virtualHeight, m.rect.bottom);
    }
    // With an override, the screen-based size is discarded and rebuilt from the override
    // rectangles' right and bottom edges alone, so a fake layout can also shrink the desktop. A
    // color depth of zero becomes 32.
    if (g_Override) {
        desk.virtualWidth = 0;
        desk.virtualHeight = 0;
        for (const SMonitor& m : monitors) {
            desk.virtualWidth = std::max(desk.virtualWidth, m.rect.right);
            desk.virtualHeight = std::max(desk.virtualHeight, m.rect.bottom);
        }
        if (desk.colorDepth == 0)
            desk.colorDepth = 32;
    }
    if (!monitors.empty()) {
        // monitors[0] is the primary after the partition in EnumerateMonitors, or the first
        // override entry.
        desk.primaryWidth = monitors[0].rect.right - monitors[0].rect.left;
        desk.primaryHeight = monitors[0].rect.bottom - monitors[0].rect.top;
    } else {
        desk.primaryWidth = desk.virtualWidth;
        desk.primaryHeight = desk.virtualHeight;
    }
    return desk;
}

void SetMonitorOverride(const std::vector<SMonitor>* monitors)
{
    // The list is copied, so the caller's vector need not outlive the call. Null returns to live
    // server queries.
    if (monitors)
        g_Override = std::make_unique<std::vector<SMonitor>>(*monitors);
    else
        g_Override.reset();
}

} // namespace platform
