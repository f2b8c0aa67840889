#pragma once
// CAppTypeMusicVis: the app type that runs the engine inside a music player's
// visualization window. The render window is a child of the host's window (run
// mode 4) and can be switched to full screen (run mode 2) and back; the window
// procedure turns keys, menu commands and system messages into the user
// application's preset, menu and configuration operations. A player that hands in
// its visualization module record (the module loader's interface) also gets keys
// forwarded, its embedded window used and its visualization messages; the
// media-player plug-in has none. Main thread only.
#include "app/apptypewin.h"
#include "platform/types.h"
#include "platform/window/wintypes.h"
#include "shims/vis_glimra/winampvis.h"

#include <cstdint>

// The player's embedded-window record: the window, flags, its rectangle, a user
// pointer and room for the player's own values.
struct SEmbedWindowState {
    HWND me;
    int32_t flags;
    int32_t left, top, right, bottom;
    void* user;
    int32_t extra[64];
};

// The module handle of the plug-in library, kept when it is loaded (the instance of
// the render windows' class).
extern HINSTANCE g_hPluginInstance;

class CAppTypeMusicVis : public CAppTypeWin {
public:
    // Messages to the player's main window: WM_USER with the code in lParam.
    enum : LPARAM {
        kIpcIsPlaying = 104,
        kIpcIsVideoFullscreen = 501,
        kIpcGetEmbedFunction = 505,
        kIpcSetVisWindow = 611,
        kIpcRandomFlag = 628,
        kIpcFullscreenFlag = 631,
    };
    // Menu commands.
    enum : int {
        kCmdToggleFullscreen = 38001,
        kCmdExit = 38002,
        kCmdShowConfig = 38003,
        kCmdWebPage = 38004,
        kCmdNextPreset = 40382,
        kCmdPreviousPreset = 40383,
        kCmdRandomPresets = 40384,
        kCmdGoFullscreen = 40389,
        kCmdShowConfigClicked = 40390,
        kCmdOpenMenu = 40391,
    };
    using EmbedFunction = HWND (*)(SEmbedWindowState* state);

    // The user application is borrowed (the engine host owns it).
    explicit CAppTypeMusicVis(CUserApp3d* pUserApp);
    // Deletes the renderer the shell made.
    ~CAppTypeMusicVis() override;

    bool Init() override;
    void ShutdownApp() override;
    LRESULT WinProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void ToggleFullscreen();

    // The embedded-window rectangle made the outer frame of the render window's parent,
    // its width a multiple of 25 and its height a multiple of 29. child and parent are
    // screen rectangles. Nothing changes while any value of the state is -1.
    static void SnapEmbedRect(SEmbedWindowState& state, const RECT& child, const RECT& parent);

    winampVisModule* m_pWinampModule; // the player's module record; null for the media player
    SEmbedWindowState m_EmbedState;
    bool m_Randomize;

protected:
    // The window services of the procedure and the toggle, on the window layer; tests
    // put their own in.
    // Screen rectangles of the first render window and its parent; false without them.
    virtual bool GetSnapRects(RECT* child, RECT* parent);
    // Shows the parent window without activating it and gives it the keyboard focus.
    virtual void ShowParent();
    // Opens the maker's web page for the host kind.
    virtual void OpenWebPage(const QString& url);
    // The player's module record kept in a render window's user data (null: none).
    virtual winampVisModule* GetWindowRecord(HWND hWnd);
    virtual void SetWindowRecord(HWND hWnd, winampVisModule* record);
    virtual void BringToFront(HWND hWnd);
    virtual void SetTitle(HWND hWnd, const char* title);
    // The pointer's position in screen coordinates; false when unknown.
    virtual bool GetCursorPos(int* x, int* y);

private:
    LRESULT SendToPlayer(WPARAM wParam, LPARAM code);
    void OnKeyUp(HWND hWnd, WPARAM key);
    void OnCommand(HWND hWnd, WPARAM wParam, winampVisModule* record);
    LRESULT OnSysCommand(HWND hWnd, WPARAM wParam, LPARAM lParam, bool* handled);
    // The context menu at the pointer.
    void OpenMenu(HWND hWnd);
};
