/*
 * Tears down what the render windows share; the destructor releases the managers before the
 * monitor records.
 */
#include "render/rendercontext.h"

#include "render/monitorinfo.h"
#include "render/renderstates.h"
#include "render/texturemanager.h"

CRenderContext::~CRenderContext()
{
    ReleaseManagers();
    FreeMonitors();
}

void CRenderContext::ReleaseManagers()
{
    delete m_pRenderStateManager;
    m_pRenderStateManager = nullptr;
    // The noise textures and the effect manager are deleted only through the deleter their creator
    // set; without one, the pointer is just dropped.
    if (m_pNoiseTextures && m_pDeleteNoiseTextures)
        m_pDeleteNoiseTextures(m_pNoiseTextures);
    m_pNoiseTextures = nullptr;
    if (m_pFxManager && m_pDeleteFxManager)
        m_pDeleteFxManager(m_pFxManager);
    m_pFxManager = nullptr;
    if (m_pTextureManager) {
        m_pTextureManager->Free();
        delete m_pTextureManager;
        m_pTextureManager = nullptr;
    }
}

void CRenderContext::FreeMonitors()
{
    // Deletes each owned monitor, then empties the list of the dangling pointers.
    qDeleteAll(m_Monitors);
    m_Monitors.clear();
}
