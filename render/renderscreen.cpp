/*
 * Hands out a render window's drawable, which is the window handle itself, and tells whether its
 * monitor is left black. While the window is invalid nothing is cached, and every call logs again.
 */
#include "render/renderscreen.h"

#include "app/log.h"
#include "platform/window/window.h"
#include "render/monitorinfo.h"

HWND CRenderScreen::GetDC()
{
    if (!m_hDC) {
        if (platform::IsWindow(m_hWnd))
            m_hDC = m_hWnd;
        else
            CLog::LogError("GetDC failed");
    }
    return m_hDC;
}

void CRenderScreen::Release()
{
    m_hDC = 0;
    m_hWnd = 0;
}

bool CRenderScreen::IsLeaveBlack() const
{
    return m_pMonitor && m_pMonitor->m_LeaveBlack;
}
