#pragma once
// CFrameCopyOGL: the off-screen framebuffer that one render window's frame is drawn into
// and kept in: a colour and a depth-and-stencil renderbuffer of the size that frame was
// drawn at. While the frame is drawn it stands in for the window; the picture is then
// copied to the window's back buffer to be presented. Unlike the window's own buffer it
// keeps the frame's picture and size when the window is resized, or when the one context
// moves on to another window, so the picture can be read back afterwards.
//
// Every call needs the renderer's GL context current. Main thread only.

// Reads the sourceWidth x sourceHeight picture at the bottom-left of the framebuffer bound
// for reading into a width x height 24-bit picture at destination (B, G, R, rows
// bottom-up, each padded to 4 bytes), the source's top-left corner at the picture's: a
// larger picture gets black beyond the source, a smaller one is cut.
void ReadFramebufferPicture(void* destination, int width, int height, int sourceWidth,
                            int sourceHeight);

class CFrameCopyOGL {
public:
    CFrameCopyOGL() = default;
    CFrameCopyOGL(const CFrameCopyOGL&) = delete;
    CFrameCopyOGL& operator=(const CFrameCopyOGL&) = delete;

    // Buffers for a frame of width x height pixels, made anew only when the size changed;
    // withAlpha: the colour keeps an alpha channel (as the window's pixel format does).
    // Forgets the frame held. False, with nothing made, when the driver refuses them (a
    // GL error, out of memory, a size it cannot draw).
    bool Prepare(int width, int height, bool withAlpha);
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
    // A refusal to make it was logged, in the stretch of refusals going on.
    bool m_RefusalLogged = false;

private:
    unsigned int m_Framebuffer = 0;
    unsigned int m_Color = 0;
    unsigned int m_DepthStencil = 0;
    int m_Width = 0;
    int m_Height = 0;
    bool m_Alpha = false;
    bool m_Drawn = false;
};
