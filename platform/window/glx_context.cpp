// Pixel formats, the shared context and buffer swaps through GLX.
#include "platform/window/glcontext.h"
#include "platform/window/x11_display.h"

#include <cstring>

namespace platform {

using namespace platform::x11;

namespace {
// Puts the window layer's GL calls onto GLX. Most calls first use GLWindow to check that the
// handle is a window of this layer made with the shared framebuffer config, then work on the
// connection from GetDisplay. GLX reports failures asynchronously, so context creation and
// MakeCurrent run inside an X error trap. Their result lands in g_LastError, which GetLastGLError
// returns: 0 for success, -1 for a bad window or argument, the X error code, or ~0 when GLX
// returned nothing without an error.
unsigned long g_LastError = 0;

// Matches name only as a whole space-separated word, so "GLX_EXT_swap_control" is not found inside
// a longer name that begins with it. Each hit needs the list's start or a space before it and a
// space or the end after it, and the search resumes n bytes further on.
bool HasExtension(const char* list, const char* name)
{
    if (!list)
        return false;
    size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        bool startOk = p == list || p[-1] == ' ';
        bool endOk = p[n] == ' ' || p[n] == '\0';
        if (startOk && endOk)
            return true;
    }
    return false;
}

// GL windows only: foreign windows and windows without the GLX visual have no format.
SWindow* GLWindow(HWND hwnd)
{
    SWindow* w = FindWindow(hwnd);
    return (w && w->hasGL && State().fbConfig) ? w : nullptr;
}
} // namespace

bool GetWindowPixelFormat(HWND hwnd, SPixelFormat* format)
{
    if (!GLWindow(hwnd) || !format) {
        g_LastError = static_cast<unsigned long>(-1);
        return false;
    }
    Display* d = GetDisplay();
    GLXFBConfig config = State().fbConfig;
    auto attrib = [&](int name) {
        // Starts at 0, so an attribute the call leaves unwritten counts as 0 bits or false.
        int value = 0;
        glXGetFBConfigAttrib(d, config, name, &value);
        return value;
    };
    format->id = static_cast<int>(State().visual->visualid);
    format->colorBits = attrib(GLX_RED_SIZE) + attrib(GLX_GREEN_SIZE) + attrib(GLX_BLUE_SIZE);
    format->alphaBits = attrib(GLX_ALPHA_SIZE);
    format->depthBits = attrib(GLX_DEPTH_SIZE);
    format->stencilBits = attrib(GLX_STENCIL_SIZE);
    format->doubleBuffer = attrib(GLX_DOUBLEBUFFER) != 0;
    format->software = attrib(GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG;
    g_LastError = 0;
    return true;
}

GLContext CreateGLContext(HWND hwnd)
{
    if (!GLWindow(hwnd)) {
        g_LastError = static_cast<unsigned long>(-1);
        return nullptr;
    }
    Display* d = GetDisplay();
    BeginErrorTrap();
    GLXContext context = glXCreateNewContext(d, State().fbConfig, GLX_RGBA_TYPE, nullptr, True);
    int error = EndErrorTrap();
    // A trapped X error takes precedence over the returned context; no error with a null context
    // gives ~0ul, the same bits as -1 in unsigned long.
    g_LastError = error ? static_cast<unsigned long>(error) : (context ? 0 : ~0ul);
    // A context GLX made despite a trapped error is destroyed, so a caller gets either a usable
    // context or null.
    if (error && context) {
        glXDestroyContext(d, context);
        return nullptr;
    }
    return context;
}

void DeleteGLContext(GLContext context)
{
    Display* d = GetDisplay();
    if (!d || !context)
        return;
    // Unbinds first so that this thread is not left current on a destroyed context.
    if (glXGetCurrentContext() == static_cast<GLXContext>(context))
        glXMakeCurrent(d, None, nullptr);
    glXDestroyContext(d, static_cast<GLXContext>(context));
}

bool MakeCurrent(HWND hwnd, GLContext context)
{
    Display* d = GetDisplay();
    if (!d)
        return false;
    // Both 0 and null is the only way to release the current context; passing just one of them
    // fails below.
    if (hwnd == 0 && !context) {
        glXMakeCurrent(d, None, nullptr);
        g_LastError = 0;
        return true;
    }
    if (!GLWindow(hwnd) || !context) {
        g_LastError = static_cast<unsigned long>(-1);
        return false;
    }
    BeginErrorTrap();
    Bool ok = glXMakeCurrent(d, hwnd, static_cast<GLXContext>(context));
    int error = EndErrorTrap();
    g_LastError = error ? static_cast<unsigned long>(error) : (ok ? 0 : ~0ul);
    return ok && !error;
}

GLContext GetCurrentContext()
{
    return glXGetCurrentContext();
}

bool SwapBuffers(HWND hwnd)
{
    if (!GLWindow(hwnd))
        return false;
    glXSwapBuffers(GetDisplay(), hwnd);
    return true;
}

bool SetSwapInterval(HWND hwnd, int interval)
{
    Display* d = GetDisplay();
    if (!d || !GLWindow(hwnd))
        return false;
    const char* extensions = glXQueryExtensionsString(d, State().screen);
    if (HasExtension(extensions, "GLX_EXT_swap_control")) {
        auto fn = reinterpret_cast<void (*)(Display*, GLXDrawable, int)>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
        if (fn) {
            // glXSwapIntervalEXT returns nothing, so success is assumed once it is found.
            // glXSwapIntervalMESA takes no drawable and acts on the current one rather than hwnd;
            // it reports failure with a nonzero result.
            fn(d, hwnd, interval);
            return true;
        }
    }
    if (HasExtension(extensions, "GLX_MESA_swap_control")) {
        auto fn = reinterpret_cast<int (*)(unsigned)>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
        if (fn)
            return fn(static_cast<unsigned>(interval)) == 0;
    }
    return false;
}

unsigned long GetLastGLError()
{
    return g_LastError;
}

} // namespace platform
