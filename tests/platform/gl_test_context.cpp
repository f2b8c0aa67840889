/*
 * Ensure sets up, once per process, a GLX context on an X window, a framebuffer made of a float
 * RGBA colour texture and a depth-stencil renderbuffer, and a vertex buffer holding a full-screen
 * quad. All of these handles live in one shared State. BeginFrame binds and clears that
 * framebuffer, DrawQuad draws the quad, and Pixel reads one pixel back, so each of them needs
 * Ensure to have returned true first. Error gives the reason when Ensure fails.
 */
#include "tests/platform/gl_test_context.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace glimra::test {

namespace {

// tried makes Ensure do its setup at most once, ok records whether that setup finished, and error
// holds the reason when it did not.
struct State {
    bool tried = false;
    bool ok = false;
    std::string error;
    Display* display = nullptr;
    Window window = 0;
    GLXContext context = nullptr;
    GLuint fbo = 0;
    GLuint color = 0;
    GLuint depth = 0;
    GLuint quad = 0;
};

// The function-local static is built on the first call, so every method works on the same State.
State& S()
{
    static State s;
    return s;
}

} // namespace

bool GlTestContext::Ensure()
{
    State& s = S();
    // A failed first attempt is never retried: each later call returns false, and Error keeps the
    // first reason.
    if (s.tried)
        return s.ok;
    s.tried = true;
    // llvmpipe's rasteriser threads outlive the tests and can meet the leak
    // checker's stop-the-world at exit; one thread is enough for 16x16 pixels.
    setenv("LP_NUM_THREADS", "0", 0);
    s.display = XOpenDisplay(nullptr);
    if (s.display == nullptr) {
        s.error = "no X display (the gl tests run under Xvfb: scripts/services.sh)";
        return false;
    }
    int attribs[] = {GLX_RGBA, GLX_RED_SIZE,   8, GLX_GREEN_SIZE, 8,  GLX_BLUE_SIZE,
                     8,        GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24, GLX_DOUBLEBUFFER,
                     None};
    XVisualInfo* vi = glXChooseVisual(s.display, DefaultScreen(s.display), attribs);
    if (vi == nullptr) {
        s.error = "no GLX visual with RGBA8 and depth";
        return false;
    }
    XSetWindowAttributes swa{};
    swa.colormap =
        XCreateColormap(s.display, RootWindow(s.display, vi->screen), vi->visual, AllocNone);
    s.window = XCreateWindow(s.display, RootWindow(s.display, vi->screen), 0, 0, kSize, kSize, 0,
                             vi->depth, InputOutput, vi->visual, CWColormap, &swa);
    s.context = glXCreateContext(s.display, vi, nullptr, True);
    XFree(vi);
    if (s.context == nullptr || !glXMakeCurrent(s.display, s.window, s.context)) {
        s.error = "cannot create or bind a GLX context";
        return false;
    }
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        s.error = "glewInit failed";
        return false;
    }
    glGetError(); // GLEW may leave GL_INVALID_ENUM behind
    glGenTextures(1, &s.color);
    glBindTexture(GL_TEXTURE_2D, s.color);
    // A 32-bit float target stores shader output unclamped, so red can hold a count far above 1
    // and read back exactly.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kSize, kSize, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenRenderbuffers(1, &s.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, s.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSize, kSize);
    glGenFramebuffers(1, &s.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              s.depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        s.error = "float framebuffer incomplete";
        return false;
    }
    // Interleaved position (3), colour (4 floats), texcoord (2).
    const float v[] = {-1, -1, 0, 1, 1, 1, 1, 0, 0, 1,  -1, 0, 1, 1, 1, 1, 1, 0,
                       1,  1,  0, 1, 1, 1, 1, 1, 1, -1, -1, 0, 1, 1, 1, 1, 0, 0,
                       1,  1,  0, 1, 1, 1, 1, 1, 1, -1, 1,  0, 1, 1, 1, 1, 0, 1};
    // Six vertices of nine floats each make two triangles that cover clip space from -1 to 1, with
    // texcoords running from 0 to 1.
    glGenBuffers(1, &s.quad);
    glBindBuffer(GL_ARRAY_BUFFER, s.quad);
    glBufferData(GL_ARRAY_BUFFER, sizeof(v), v, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    s.ok = true;
    return true;
}

const std::string& GlTestContext::Error()
{
    return S().error;
}

void GlTestContext::BeginFrame(float r, float g, float b, float a)
{
    glBindFramebuffer(GL_FRAMEBUFFER, S().fbo);
    glViewport(0, 0, kSize, kSize);
    // Depth test, blending and culling are switched off so that each fragment's colour is written
    // unchanged, whatever state an earlier draw left behind.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GlTestContext::DrawQuad()
{
    // The nine-float stride matches the interleaved layout: position at offset 0, colour at 3
    // floats and texcoord at 7, fed to generic attributes 0, 3 and 8.
    const GLsizei stride = 9 * sizeof(float);
    glBindBuffer(GL_ARRAY_BUFFER, S().quad);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(3 * sizeof(float)));
    glVertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(7 * sizeof(float)));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(3);
    glEnableVertexAttribArray(8);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    // The arrays are disabled again so that no enabled attribute carries over to the next draw.
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(3);
    glDisableVertexAttribArray(8);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

std::array<float, 4> GlTestContext::Pixel(int x, int y)
{
    std::array<float, 4> p{};
    glBindFramebuffer(GL_FRAMEBUFFER, S().fbo);
    // The test framebuffer is bound again before the read, so the value comes from it as floats; y
    // counts up from the bottom row.
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, p.data());
    return p;
}

GLuint GlTestContext::MakeTexture2D(int w, int h, const unsigned char* rgba)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // The default minifying filter uses mipmaps, so without this the texture would be incomplete
    // when it is sampled.
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

} // namespace glimra::test
