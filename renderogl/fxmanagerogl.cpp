#include "renderogl/fxmanagerogl.h"

#include "app/log.h"
#include "app/path.h"
#include "platform/fx/loop_budget.h"
#include "platform/fx/shader_compiler.h"
#include "render/rendercontext.h"
#include "renderogl/fxogl.h"
#include "renderogl/renderoglbase.h"
#include "util/workclock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace {

// Effect names come from scene files: only files inside the application's nodedata
// folder load. The name is relative, has no ".." part, starts with "nodedata/", and
// (when the file exists) does not lead out of the folder through a link.
bool IsInsideNodeData(const CPath& name, const CPath& path)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.contains(QLatin1Char(':')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.size() < 2 || parts.front() != QLatin1String("nodedata") ||
        parts.contains(QStringLiteral("..")))
        return false;
    const QFileInfo file(path);
    if (!file.exists())
        return true; // loading fails with its own message
    const QString root =
        QFileInfo(CPath::Combine(CPath(GetAppPath()), CPath("nodedata"))).canonicalFilePath();
    return !root.isEmpty() && file.canonicalFilePath().startsWith(root + QLatin1Char('/'));
}

// The layer keeps its last error until it is read; reading it before a step makes the
// line after the step name that step's error, not an older one.
void ClearLastError()
{
    cgGetError();
}

void LogLastError()
{
    const CGerror error = cgGetError();
    if (error == CG_NO_ERROR)
        return;
    // Past an end request a compile may have been cut short: no error of the text.
    if (WorkClock::IsEndRequested())
        CLog::Log("CG Error: %s", cgGetErrorString(error));
    else
        CLog::LogError("CG Error: %s", cgGetErrorString(error));
}

// A compile that succeeds lists a line for each loop of the program that has no constant
// trip count, which runs only until the program's work per pixel reaches its bound: such a
// loop may be cut, so the log says so.
void LogLoopNotes(CGcontext context)
{
    const char* listing = cgGetLastListing(context);
    if (listing == nullptr)
        return;
    const QStringList lines = QString::fromUtf8(listing).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.contains(QLatin1String(platform::fx::kUncountedLoopNote)))
            CLog::Log("Effect: %s", line.toUtf8().constData());
    }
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
    LogLoopNotes(m_Context);
    return fx;
}

CFx* CFxManagerOGL::LoadEffect(const QString& name, bool cache)
{
    // CPath turns every '\' into '/', so the key and the file name are the same text.
    const CPath relative(name);
    const CPath path = CPath::Combine(CPath(GetAppPath()), relative);
    if (!IsInsideNodeData(relative, path)) {
        CLog::LogError("Effect outside the nodedata folder refused: %s",
                       relative.toUtf8().constData());
        return nullptr;
    }
    if (cache) {
        CFx* cached = m_Cache.value(path, nullptr);
        if (cached)
            return cached;
    }
    // A failed file fails again at once, without lines, until it or the compiles change.
    if (KnownToFail(path))
        return nullptr;
    const unsigned long long retryable = platform::fx::RetryableFailureCount();
    CLog::Log("Loading effect: %s", QFile::encodeName(path).constData());
    ClearLastError();
    CFxOGL* fx = new CFxOGL(this);
    if (!fx->Load(path)) {
        // Nothing is cached: a later call loads the file again once that may pass.
        LogLastError();
        delete fx;
        NoteFailedLoad(path, retryable);
        return nullptr;
    }
    ForgetFailedLoad(path);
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
