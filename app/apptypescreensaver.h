#pragma once
// CAppTypeScreensaver: the player's application type. It turns the command line into
// a run mode, starts the render windows for it (waiting for the preview's timer in
// preview mode), runs the main loop and adds the screensaver's rules to the window
// procedure: which input ends the saver, pausing on monitor power-off and suspend,
// full-screen toggling and the screenshot keys. One per process; main thread only.
#include "app/apptypewin.h"

#include <cstdint>

class CAppTypeScreensaver : public CAppTypeWin {
public:
    // The user application is borrowed (main owns it).
    CAppTypeScreensaver(HINSTANCE hInstance, CUserApp3d* pUserApp);
    // Deletes the renderer, then the base frees the settings and the analyser.
    ~CAppTypeScreensaver() override;

    // Parses the process's command line (GetProcessCommandLine), loads the settings,
    // creates the renderer and, for the modes that show scenes, initialises the user
    // application and creates the render windows. False: the start-up failed (the
    // first error line of the log says why).
    bool Init() override;
    // Runs the mode. Returns the exit code: 0, or 1 when the mode could not run (no
    // usable OpenGL, no movie file, an unknown mode).
    int Run();
    // The main loop of the modes that show scenes; false when the 3D set-up or the
    // movie file failed.
    bool RunSaver();

    // Reads the run mode from the 8-bit command line (JoinCommandLine's form), program
    // name included; also sets m_hParentWnd and the settings' CommandLine, StartFile,
    // MovieFile, SongFile and RandomizeScene as the switch asks. Names are decoded with
    // the locale's codec, which keeps every byte in the player.
    ERunMode ParseCommandLine(const char* text);
    // Makes the movie, start and song files of the command line absolute against the
    // folder the program was started in (the current folder changes before parsing):
    // each layer's name of a start file that lists layers (IsLayeredStartFile), the
    // whole name otherwise. Empty names and names that begin with a folder macro ('[')
    // stay as they are.
    void ResolveCommandLineFiles();

    void ShutdownApp() override;
    // Ends the program for input in the modes that end on input (full screen, and
    // windowed, record and screenshot when asked by the loop); nothing otherwise.
    void InterruptSaver();
    // Full screen <-> framed window, for the first render window.
    void ToggleFullscreen();
    LRESULT WinProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;

    // The file a screenshot key writes: the Pictures folder's "Glimra Screenshots",
    // joined with the user application's screenshot name (folder parts dropped).
    QString GetScreenshotPath();

    // The last mouse position that counted (-1, -1 at process start).
    static int s_LastMouseX;
    static int s_LastMouseY;

    uint32_t m_MouseMoveCount;  // mouse moves above the threshold since RunSaver began
    bool m_InSizeMove;          // between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE
    bool m_WaitForPreviewTimer; // the preview start-up waits for its 500 ms timer

private:
    bool IsQuietMode() const;
    void Stop(const char* line);
    void ResetDeviceObjectsAfterSize();
};
