#pragma once
// CScreenshotSource: what the screenshot and movie writer needs of the renderer whose
// windows it reads. The render-window class implements it (its SwitchToRenderWindow
// and ReadPixels are the same slots); tests implement it with a fake. Main thread only.

// A rectangle in virtual-desktop pixels; right and bottom are exclusive.
struct SScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class CScreenshotSource {
public:
    virtual ~CScreenshotSource() = default;

    // The bounding rectangle of all render windows (the virtual screen).
    virtual SScreenRect GetVirtualScreen() const = 0;
    // The rectangle of the window being drawn (the current render section). After
    // SwitchToRenderWindow(i) it is window i's.
    virtual SScreenRect GetCurrentRenderSection() const = 0;
    virtual int GetRenderWindowCount() const = 0;
    // The monitor rectangle of window index; false when the window has no monitor
    // record (every window that is not a full-screen monitor window).
    virtual bool GetRenderWindowMonitor(int index, SScreenRect* monitor) const = 0;
    // Makes window index current for drawing and reading; false when index is not
    // less than the window count.
    virtual bool SwitchToRenderWindow(int index) = 0;
    // Reads the current window's picture into a width x height picture at destination:
    // 3 bytes a pixel in B, G, R order, rows bottom-up, each row padded to a multiple of
    // 4 bytes (a 24-bit CImage's layout). Writes exactly that picture, whatever size the
    // window has by the time it is read (it may be being resized): a larger window is
    // cut, a smaller one is padded with black, its top-left corner at the picture's.
    virtual bool ReadPixels(void* destination, int width, int height) = 0;
    // Draws the current window's picture again without presenting it, so that
    // ReadPixels finds it. Asked only when there are several windows: they share one
    // context, and a window's back buffer does not survive the context moving on to
    // the next window (Mesa). False when the window is never drawn into (a monitor left
    // black); its part of the picture then stays black.
    virtual bool RedrawForReading() { return true; }
};
