#pragma once
// CUserApp3d: the interface through which an application type drives the engine.
//
// The host creates and deletes the user application; the application type only
// borrows it. Everything is called on the main thread: Update with every fixed
// step, Render for every render window, FrameFinished once per frame, the device
// pair around window size changes. The preset and menu operations serve
// music-player hosts and do nothing unless an implementation overrides them.
#include "platform/types.h"

#include <QString>

class CRender;

class CUserApp3d {
public:
    virtual ~CUserApp3d() = default;

    virtual bool Init() = 0;
    virtual void Free() = 0;
    virtual void Configure() = 0;
    virtual bool Render(CRender* pRender) = 0;
    virtual bool Update(float seconds) = 0;
    virtual bool RestoreDeviceObjects() = 0;
    virtual bool InvalidateDeviceObjects() = 0;
    // Names the App Paths key, the user folder and the window titles.
    virtual QString GetAppName() = 0;
    virtual bool FrameFinished() = 0;

    // title: a buffer of kPresetTitleSize 8-bit characters, written zero-terminated.
    static constexpr int kPresetTitleSize = 260;
    virtual void GetPresetTitle(int index, char* title)
    {
        (void)index;
        (void)title;
    }
    virtual int GetPresetCount() { return 0; }
    virtual void SetCurrentPreset(int index) { (void)index; }
    virtual int GetCurrentPreset() { return 0; }
    virtual void NextPreset() {}
    virtual void PreviousPreset() {}
    virtual void SetRandomPresets(bool random, bool jumpNow)
    {
        (void)random;
        (void)jumpNow;
    }
    virtual void ShowContextMenu(HWND hWnd, int x, int y)
    {
        (void)hWnd;
        (void)x;
        (void)y;
    }
    virtual void OnMenuCommand(int commandId) { (void)commandId; }
    virtual void InvalidateScene() {}
    virtual void ShowConfiguration() {}
    virtual QString GetSceneName() { return QString(); }
    virtual QString GetVersion() { return QString(); }
    virtual QString GetScreenshotName() { return QString(); }
};
