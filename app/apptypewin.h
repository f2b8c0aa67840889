#pragma once
// CAppTypeWin: the window application shell every host of the engine builds on.
//
// It owns the settings record and the sound analyser, holds the folders, the
// renderer and the user application, registers the render windows' class, runs
// the message pump with fixed 1/30 s update steps and paces the frames. The one
// instance is reachable through g_pAppType from the end of its constructor until
// its destructor. Main thread only.
#include "app/runmode.h"
#include "platform/types.h"
#include "util/timer.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>

class CCfg;
class CRender;
class CSoundAnalyzer;
class CUserApp3d;

class CAppTypeWin {
public:
    // Sets up the settings defaults, the folders, the log file and g_pAppType, and
    // routes Qt's messages and message boxes into the log. The user application is
    // borrowed; its creator frees it (it must outlive this object).
    CAppTypeWin(HINSTANCE hInstance, CUserApp3d* pUserApp);
    // Frees the settings record and the sound analyser; the renderer belongs to the
    // derived app type, the user application to its creator.
    virtual ~CAppTypeWin();

    // Loads the settings, creates and initialises the renderer, applies the monitor
    // settings.
    virtual bool Init();
    // Asks the first render window to close; its WM_DESTROY then ends the loop.
    virtual void ShutdownApp();
    virtual LRESULT WinProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Registers the window class "ZQClass" of the render windows.
    bool CreateWindowsClass();
    // The main loop; returns (true) when WM_QUIT arrives.
    bool RunApp();
    void RunFrame();
    void EstimateFps();
    void LimitFrameRate();
    // fps > 0 also becomes the estimate m_Fps; 0 or less switches the limiter off.
    // Restarts the estimator's ring and the limiter.
    void SetMaxFps(float fps);

    // Finds the application and user folders, the settings file and the log file.
    // The process's current folder becomes the application folder.
    void InitPaths();

    static constexpr int kFrameClockSize = 128;

    EAppKind m_AppKind;
    ERunMode m_RunMode;
    HINSTANCE m_hInstance;
    CUserApp3d* m_pUserApp; // borrowed
    HWND m_hParentWnd;      // from the command line (preview, configure)
    QString m_SettingsFile;
    float m_MaxFps;                   // frames a second; 0 or less: no limit
    float m_StepAccumulator;          // seconds not yet handed to Update
    float m_StepTime;                 // seconds of one update step (1/30)
    bool m_PostQuitOnDestroy;         // WM_DESTROY of a render window ends the loop
    bool m_SystemSaverNoted;          // the pause for a running system screensaver is logged
    bool m_Paused;                    // monitor power-off or suspend
    QString m_AppPath;                // application folder: absolute, '/', no trailing '/'
    QString m_UserPath;               // per-user data folder: absolute, '/', no trailing '/'
    CRender* m_pRender;               // null until Init; deleted by the derived app type
    CSoundAnalyzer* m_pSoundAnalyzer; // owned
    CCfg* m_pCfg;                     // owned
    CTimer m_Timer;
    float m_Fps;                         // estimated frames a second
    float m_FrameWorkMs;                 // milliseconds of the last frame's updates and rendering
    int m_FrameCount;                    // normal and record frames run since construction
    float m_FrameClock[kFrameClockSize]; // cumulative frame times (seconds), a ring
    int m_FrameClockIndex;               // next write position in m_FrameClock
    int64_t m_LimiterLastTick;           // counter at the end of the last wait; 0 = none
};

// The one application object; null before its constructor has set up the folders
// and the log, and again after its destructor.
extern CAppTypeWin* g_pAppType;

// The window procedure of "ZQClass": forwards to g_pAppType->WinProc.
LRESULT StaticWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Qt's message handler while an application object exists: Qt's debug, warning,
// critical and fatal messages become log lines; a fatal one then aborts.
void QtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& text);
