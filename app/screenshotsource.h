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
    // Reads the current window's last drawn frame into a width x height picture at
    // destination: 3 bytes a pixel in B, G, R order, rows bottom-up, each row padded to a
    // multiple of 4 bytes (a 24-bit CImage's layout). The frame keeps the size it was
    // drawn at (GetCurrentPictureSize), whatever size the window has by the time it is
    // read: the picture gets its top-left corner at its own, cut when the picture is
    // smaller, black beyond it when larger. False when no frame of the window can be read
    // (none drawn yet, or its copy could not be made); the picture is then not written.
    virtual bool ReadPixels(void* destination, int width, int height) = 0;
    // The size of what ReadPixels reads of the current window (a rectangle at 0,0): the
    // size its last frame was drawn at; empty when it has none. A source whose windows
    // hold still gives the render section's.
    virtual SScreenRect GetCurrentPictureSize() const
    {
        const SScreenRect section = GetCurrentRenderSection();
        return {0, 0, section.Width(), section.Height()};
    }
    // False for a window that is never drawn into (a monitor left black): it is not
    // read, and its part of the picture stays black.
    virtual bool IsRenderWindowDrawn(int index) const
    {
        (void)index;
        return true;
    }
};
