#include "renderogl/fxmanagerogl.h"

#include "app/log.h"
#include "app/path.h"
#include "render/rendercontext.h"
#include "renderogl/fxogl.h"
#include "renderogl/renderoglbase.h"

#include <QString>

namespace {

// The layer keeps its last error until it is read; reading it before a step makes the
// line after the step name that step's error, not an older one.
void ClearLastError()
{
    cgGetError();
}

void LogLastError()
{
    const CGerror error = cgGetError();
    if (error != CG_NO_ERROR)
        CLog::LogError("CG Error: %s", cgGetErrorString(error));
}

void DeleteFxManager(CFxManager* manager)
{
    delete manager;
}

} // namespace

CFxManagerOGL::~CFxManagerOGL()
{
    CFxManagerOGL::Free();
}

bool CFxManagerOGL::Init()
{
    ClearLastError();
    CFxManager::Init();
    cgGLRegisterStates(m_Context);
    cgGLSetManageTextureParameters(m_Context, CG_TRUE);
    LogLastError();
    return true;
}

void CFxManagerOGL::Free()
{
    qDeleteAll(m_Cache);
    m_Cache.clear();
    CFxManager::Free();
}

CFx* CFxManagerOGL::ParseEffect(const QString& text)
{
    ClearLastError();
    CFxOGL* fx = new CFxOGL(this);
    if (!fx->Parse(text)) {
        LogLastError();
        delete fx;
        return nullptr;
    }
    return fx;
}

CFx* CFxManagerOGL::LoadEffect(const QString& name, bool cache)
{
    // CPath turns every '\' into '/', so the key and the file name are the same text.
    const CPath path = CPath::Combine(CPath(GetAppPath()), CPath(name));
    if (cache) {
        CFx* cached = m_Cache.value(path, nullptr);
        if (cached)
            return cached;
    }
    CLog::Log("Loading effect: %s", path.toUtf8().constData());
    ClearLastError();
    CFxOGL* fx = new CFxOGL(this);
    if (!fx->Load(path)) {
        // Nothing is cached, so the next call tries again.
        LogLastError();
        delete fx;
        return nullptr;
    }
    if (cache)
        m_Cache.insert(path, fx);
    return fx;
}

void CFxManagerOGL::Register()
{
    CRenderOGLBase::s_pCreateFxManager = &CFxManagerOGL::CreateInContext;
}

bool CFxManagerOGL::CreateInContext(CRenderContext* context)
{
    auto* manager = new CFxManagerOGL(context);
    context->m_pFxManager = manager;
    context->m_pDeleteFxManager = DeleteFxManager;
    return manager->Init();
}
