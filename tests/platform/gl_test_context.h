#pragma once
// A GL context for the GL tests: an unmapped X window with a legacy GLX context
// (Mesa gives the 4.5 compatibility profile) and a float RGBA framebuffer object
// to draw into and read back exactly. One per test process.
#include <GL/glew.h>

#include <array>
#include <string>

namespace glimra::test {

class GlTestContext {
public:
    static constexpr int kSize = 16; // framebuffer width and height in pixels

    // Creates the context on first use; false (with Error()) without an X display.
    static bool Ensure();
    static const std::string& Error();

    // Binds the test framebuffer, sets the viewport and clears it to `clear`.
    static void BeginFrame(float r = 0, float g = 0, float b = 0, float a = 0);
    // Draws the quad (-1,-1)..(1,1) as two triangles: position at attribute 0
    // (z = 0), colour (1,1,1,1) at 3, texture coordinate (0,0)..(1,1) at 8.
    static void DrawQuad();
    // RGBA of pixel (x, y), y from the bottom.
    static std::array<float, 4> Pixel(int x, int y);

    // A w x h RGBA8 2D texture from bytes (R, G, B, A per texel).
    static GLuint MakeTexture2D(int w, int h, const unsigned char* rgba);
};

} // namespace glimra::test
