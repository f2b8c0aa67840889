#pragma once
// CAppTypeWin: the window application shell every host of the engine builds on.
//
// It owns the settings record and the sound analyser, holds the folders, the
// renderer and the user application, registers the render windows' class, runs
// the message pump with fixed 1/30 s update steps and paces the frames. The one
// instance is reachable through g_pAppType from the end of its constructor until
// its destructor. Main thread only.
#include "app/appsystem.h"
#include "app/runmode.h"
#include "platform/types.h"
#include "util/timer.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>

class CAppRender;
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
    // settings. False, after the line of CheckAppFolder, without an application folder.
    virtual bool Init();
    // Asks the first render window to close; its WM_DESTROY then ends the loop.
    virtual void ShutdownApp();
    virtual LRESULT WinProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Registers the window class "ZQClass" of the render windows.
    bool CreateWindowsClass();
    // The main loop; returns when WM_QUIT arrives: true, or false when record mode
    // could not create its movie file or play its song (the loop then does not run),
    // stopped because a frame could not be written or the song not be played, or could
    // not write its movie whole at the end.
    bool RunApp();
    // One frame of the normal loop: fixed 1/30 s update steps plus a remainder step,
    // rendering, the frame-rate estimate and the limiter.
    void RunFrame();
    // One movie frame of record mode: one 1/30 s step, rendered and, after the
    // lead-in, added to the movie; ends the program after the movie's length, or at
    // once, without the frame, when the step found that the song cannot be played. After
    // an end request (RequestClose, or the work clock's) it runs no frame, and a frame
    // stepped or drawn while one came is not added: the movie ends with the last frame
    // drawn before the request.
    void RunRecordFrame();
    // Ends the record-mode movie; one that could not be written whole, lost its name, or
    // has no frame, is said (log and standard error) and fails the run.
    void StopRecording();
    // Record mode: the sound analyser could not play the song named for the run (its
    // first update opened it). The run then stops: a movie must not lack its song.
    bool HasRecordSongFailed() const;
    // The movie file the record-mode lines name: the one being written or last tried,
    // else the path asked for.
    QString GetMovieFile() const;
    // The line for a movie whose file lost its name (HasMovieLostItsName), naming it.
    QString MovieLostItsName() const;
    // Record mode: the movie asked for (movie.avi when none was) becomes the movie to
    // make, which a forced end names even before its file is created.
    void NameRecordMovie();
    // Ticks m_Timer and updates m_Fps from the ring of frame times.
    void EstimateFps();
    // Waits so that frames come no faster than m_MaxFps allows (about 15.7 ms apart
    // at 60); never waits after a frame that already took that long.
    void LimitFrameRate();
    // fps > 0 also becomes the estimate m_Fps; 0 or less switches the limiter off.
    // Restarts the estimator's ring and the limiter.
    void SetMaxFps(float fps);

    // Finds the application and user folders, the settings file and the log file, and
    // sets Qt's plug-in search list. The application folder (the data) is the working
    // folder when its path holds "/git/" (a program run from a source checkout), else
    // the folder the registry's App Paths value names, else the folder of the program's
    // own file (of the plug-in library inside another program); the process's current
    // folder becomes it. Empty when none of them tells: the current folder stays, and
    // CheckAppFolder fails. Qt's plug-ins come only from the program's own folder and
    // Qt's own folders, whatever the application folder is.
    void InitPaths();
    // True when InitPaths found an application folder; else logs the error line that
    // says why there is none and returns false (the program does not start: data read
    // from wherever it was started would be taken for its own).
    bool CheckAppFolder() const;

    // Asks the running loop to close the program as if its window were closed (the
    // loop sends WM_CLOSE to the first render window on its next pass). Safe to call
    // from a signal handler: the program's SIGTERM and SIGINT use it.
    static void RequestClose();
    // Called when a render window is closed from outside (the window manager's close;
    // not the program's own ShutdownApp), before the window goes. Null: nothing. The
    // player uses it to make the end request reach long work and its watchdog.
    static void SetOutsideCloseHandler(void (*handler)());

    // Creates the renderer for Init (null: none can be made). The factory may also
    // set app.m_pRender to the renderer behind the returned object.
    using RenderFactory = CAppRender* (*)(CAppTypeWin& app);
    static void SetRenderFactory(RenderFactory factory);

    static constexpr int kFrameClockSize = 128;
    static constexpr const char* kWindowClassName = "ZQClass";
    // Record mode without a song: 15 s lead-in, then 60 s of movie. With a song the
    // movie starts at once and lasts 217 s.
    static constexpr float kRecordLeadIn = 15.0f;
    static constexpr float kRecordLength = 60.0f;
    static constexpr float kRecordSongLength = 217.0f;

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
    QString m_StartFolder;            // current folder at start-up, before InitPaths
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

    // The renderer as the shell drives it: created by Init, deleted by the derived app
    // type together with m_pRender. Null until Init.
    CAppRender* m_pAppRender;
    // Clock, sleep, message queue; borrowed, never null (DefaultAppSystem() unless a
    // test sets another before RunApp).
    CAppSystem* m_pSystem;
    // Record mode: frames run in this RunApp, and the movie time they make
    // (frames / fps, counted rather than summed so that it stays exact).
    int m_MovieFrameCount;
    double m_MovieTime;
    bool m_RecordFailed;    // the movie could not be created or written
    int m_MovieFramesAdded; // frames the movie took in this RunApp
    // Frames since the last copy for the crash report's screenshot (one every
    // kCrashFrameInterval frames, and the first one).
    int m_FramesSinceCrashFrame = -1;
    static constexpr int kCrashFrameInterval = 150;
};

// The one application object; null before its constructor has set up the folders
// and the log, and again after its destructor.
extern CAppTypeWin* g_pAppType;

// The window procedure of "ZQClass": forwards to g_pAppType->WinProc.
LRESULT StaticWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Qt's message handler while an application object exists: Qt's debug, warning,
// critical and fatal messages become log lines; a fatal one then aborts.
void QtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& text);
