#pragma once
// CPDRender: output data of Render ports: something that draws directly with the
// renderer (render nodes, the maze and rolling-ball games). Lives inside its node
// and is never deleted through this interface.
#include "app/log.h"

class CRender;

class CPDRender {
public:
    virtual void Render(CRender* render) { (void)render; }

    // Render, unless this delegate's Render is already running further up the same draw
    // (a chain of Render connections that leads back to itself): the repeated link draws
    // nothing, and the first one met writes one log line. Every draw of a delegate, by
    // the render queue or by the link it feeds, goes through here.
    void RenderGuarded(CRender* render)
    {
        if (m_Rendering) {
            if (!m_CycleLogged)
                CLog::LogError("A render chain leads back to itself: the repeated link is "
                               "not drawn");
            m_CycleLogged = true;
            return;
        }
        m_Rendering = true;
        Render(render);
        m_Rendering = false;
    }

protected:
    ~CPDRender() = default;

private:
    bool m_Rendering = false;   // inside this delegate's Render
    bool m_CycleLogged = false; // the cycle line was written
};
