/*
 * Forwards the scene manager's sound and frame-limit calls to the application shell's sound
 * analyser and renderer. Each call reaches the analyser through Analyzer(), which gives null when
 * there is no shell record. Every call does nothing when that pointer, or g_pAppType, is absent.
 */
#include "scene/glimrahost.h"

#include "app/apptypewin.h"
#include "platform/window/glcontext.h"
#include "render/renderwin.h"
#include "sound/soundanalyzer.h"

namespace {

// Null when g_pAppType is missing or holds no analyser.
CSoundAnalyzer* Analyzer()
{
    return g_pAppType ? g_pAppType->m_pSoundAnalyzer : nullptr;
}

} // namespace

void GlimraSoundApplySettings(bool captureSound, int maxSilenceTime)
{
    if (CSoundAnalyzer* analyzer = Analyzer()) {
        analyzer->SetEnabled(captureSound);
        analyzer->m_MaxSilenceTime = maxSilenceTime;
    }
}

void GlimraSoundUpdate(float dt)
{
    if (CSoundAnalyzer* analyzer = Analyzer())
        analyzer->Update(dt);
}

bool GlimraSoundGetCapture(bool* enabled)
{
    const CSoundAnalyzer* analyzer = Analyzer();
    *enabled = analyzer && analyzer->IsEnabled();
    return analyzer != nullptr;
}

void GlimraSoundSetCapture(bool enabled)
{
    if (CSoundAnalyzer* analyzer = Analyzer())
        analyzer->SetEnabled(enabled);
}

void GlimraSetFrameLimit(bool lock)
{
    if (!g_pAppType)
        return;
    // Locking caps at 60 frames and sets swap interval 1; unlocking passes 0 to both.
    g_pAppType->SetMaxFps(lock ? 60.0f : 0.0f);
    if (auto* win = dynamic_cast<CRenderWin*>(g_pAppType->m_pRender))
        if (win->GetMainWindow())
            platform::SetSwapInterval(win->GetMainWindow(), lock ? 1 : 0);
}
