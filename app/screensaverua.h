#pragma once
// CScreensaverUA: the player's user application, created and freed by main.
//
// Until the scene manager is linked in it shows no scenes: every frame operation
// succeeds without drawing, so the shell, its windows and its loop run on their own.
#include "app/userapp3d.h"

class CScreensaverUA : public CUserApp3d {
public:
    CScreensaverUA();
    ~CScreensaverUA() override;

    bool Init() override;
    void Free() override;
    // Points the user to the configuration program (a message box).
    void Configure() override;
    bool Render(CRender* pRender) override;
    bool Update(float seconds) override;
    bool RestoreDeviceObjects() override;
    bool InvalidateDeviceObjects() override;
    // "Glimra": the App Paths key, the user folder and the window titles.
    QString GetAppName() override;
    bool FrameFinished() override;
    QString GetVersion() override;
};
