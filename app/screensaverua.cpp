#include "app/screensaverua.h"

#include "app/log.h"
#include "platform/messagebox.h"

CScreensaverUA::CScreensaverUA() = default;

CScreensaverUA::~CScreensaverUA()
{
    CCallTrace trace("CScreensaverUA::~CScreensaverUA");
    Free();
}

bool CScreensaverUA::Init()
{
    return true;
}

void CScreensaverUA::Free() {}

void CScreensaverUA::Configure()
{
    platform::CMessageBox::Show(
        0, QStringLiteral("Use the stand alone config application to configure the screensaver"),
        QStringLiteral("Information"), platform::MB_OK);
}

bool CScreensaverUA::Render(CRender* pRender)
{
    (void)pRender;
    return true;
}

bool CScreensaverUA::Update(float seconds)
{
    (void)seconds;
    return true;
}

bool CScreensaverUA::RestoreDeviceObjects()
{
    return true;
}

bool CScreensaverUA::InvalidateDeviceObjects()
{
    return true;
}

QString CScreensaverUA::GetAppName()
{
    return QStringLiteral("Glimra");
}

bool CScreensaverUA::FrameFinished()
{
    return true;
}

QString CScreensaverUA::GetVersion()
{
    return QStringLiteral("2.0");
}
