#pragma once
// CFrameCopyOGL: the off-screen framebuffer that one render window's frame is drawn into
// and kept in when its picture is wanted: a colour and a depth/stencil renderbuffer of the
// size that frame was drawn at, in the formats of the window's pixel format, so that the
// frame draws into it exactly as it would into the window. While the frame is drawn it
// stands in for the window; the picture is then copied to the window's back buffer to be
// presented. Unlike the window's own buffer it keeps the frame's picture and size when
// the window is resized, or when the one context moves on to another window, so the
// picture can be read back afterwards.
//
// Every call needs the renderer's GL context current. Main thread only.

// Reads the sourceWidth x sourceHeight picture at the bottom-left of the framebuffer bound
// for reading into a width x height 24-bit picture at destination (B, G, R, rows
// bottom-up, each padded to 4 bytes), the source's top-left corner at the picture's: a
// larger picture gets black beyond the source, a smaller one is cut.
void ReadFramebufferPicture(void* destination, int width, int height, int sourceWidth,
                            int sourceHeight);

// The buffers of a window's pixel format that a frame draws into.
struct SFrameCopyFormat {
    bool alpha = false;  // the colour keeps an alpha channel
    int depthBits = 24;  // 0: no depth buffer
    int stencilBits = 8; // 0: no stencil buffer
    bool operator==(const SFrameCopyFormat& o) const
    {
        return alpha == o.alpha && depthBits == o.depthBits && stencilBits == o.stencilBits;
    }
};

class CFrameCopyOGL {
public:
    CFrameCopyOGL() = default;
    CFrameCopyOGL(const CFrameCopyOGL&) = delete;
    CFrameCopyOGL& operator=(const CFrameCopyOGL&) = delete;

    // Buffers for a frame of width x height pixels in format, made anew only when the
    // size or the format changed. Forgets the frame held. False, with nothing made, when
    // the driver refuses them (a GL error, out of memory, a size it cannot draw).
    bool Prepare(int width, int height, const SFrameCopyFormat& format);
    // Deletes the GL objects; nothing is held afterwards.
    void Free();
    // Forgets the GL objects without deleting them (their context is gone).
    void Forget();

    // Copies the picture to the bottom-left corner of the window's back buffer
    // (framebuffer 0), then binds framebuffer 0 for drawing and reading.
    void PresentToWindow() const;
    // Reads the picture into a width x height 24-bit picture (B, G, R, rows bottom-up,
    // each padded to 4 bytes), its top-left corner at the picture's: a larger picture
    // gets black beyond it, a smaller one is cut. False when no frame is held.
    bool Read(void* destination, int width, int height) const;

    bool HoldsFrame() const { return m_Drawn; }
    unsigned int GetFramebuffer() const { return m_Framebuffer; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }

    // The frame drawn into it is complete (set once the frame is drawn).
    void SetDrawn() { m_Drawn = m_Framebuffer != 0; }
    // A later frame of the window was drawn elsewhere: the picture held is no longer the
    // window's last frame and is not read.
    void SetStale() { m_Drawn = false; }
    // Frames in a row drawn since a reader that comes back (a screenshot, a movie frame)
    // last wanted it; its owner gives its memory back after a stretch of them.
    int m_FramesUnused = 0;
    // A refusal to make it was logged, in the stretch of refusals going on.
    bool m_RefusalLogged = false;

private:
    unsigned int m_Framebuffer = 0;
    unsigned int m_Color = 0;
    unsigned int m_DepthStencil = 0;
    int m_Width = 0;
    int m_Height = 0;
    SFrameCopyFormat m_Format;
    bool m_Drawn = false;
};
