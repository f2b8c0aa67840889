#pragma once
// How the application object runs (m_RunMode) and which host it runs in
// (m_AppKind). The numbers are part of the command-line and host contracts.

enum ERunMode {
    RM_Configure = 0,  // only the configuration message box
    RM_Preview = 1,    // inside the window the command line names
    RM_FullScreen = 2, // full screen on all monitors (the default)
    RM_Windowed = 3,   // one ordinary, resizable window
    RM_Child = 4,      // child window of a host (refused by the player)
    RM_Record = 5,     // records a movie of a scene or playlist
    RM_Screenshot = 6, // a window with a fixed client size for screenshots
};

enum EAppKind {
    AK_Window = 0,
    AK_Screensaver = 1, // the player and screensaver
    AK_Editor = 5,
    AK_Config = 6, // the configuration program
    AK_Winamp = 7,
    AK_WMP = 8,
    AK_iTunes = 9,
};
