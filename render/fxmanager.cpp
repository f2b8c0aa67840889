#include "render/fxmanager.h"

#include "app/log.h"
#include "app/path.h"
#include "platform/fx/shader_compiler.h"
#include "util/workclock.h"

#include <ctime>
#include <sys/stat.h>

SCgErrorHandlerState g_CgErrorHandlerState;

namespace {
constexpr int kLoggedBeforeQuiet = 101;
constexpr long long kQuietSeconds = 30;

long long Now()
{
    if (g_CgErrorHandlerState.m_pClock)
        return g_CgErrorHandlerState.m_pClock();
    return static_cast<long long>(std::time(nullptr));
}
} // namespace

void CgErrorHandler(CGcontext context, CGerror error, void*)
{
    SCgErrorHandlerState& s = g_CgErrorHandlerState;
    if (s.m_Count >= kLoggedBeforeQuiet) {
        const long long now = Now();
        if (s.m_QuietStart == 0) {
            s.m_QuietStart = now;
            return;
        }
        // A clock that went back keeps the quiet period going.
        if (now < s.m_QuietStart || now - s.m_QuietStart < kQuietSeconds)
            return;
        s.m_QuietStart = 0;
        s.m_Count = 0;
    }
    ++s.m_Count;
    // Once the program is asked to end, the shader compiler's wait ends too, and the
    // compile it cut short is no error of the text.
    const bool ending = WorkClock::IsEndRequested();
    if (ending)
        CLog::Log("CGError: %s (%ld)", cgGetErrorString(error), static_cast<long>(error));
    else
        CLog::LogError("CGError: %s (%ld)", cgGetErrorString(error), static_cast<long>(error));
    // The listing belongs to a context; errors of calls without one have none.
    const char* listing = context ? cgGetLastListing(context) : nullptr;
    if (listing && ending)
        CLog::Log("LastListing:\n%s\n-------", listing);
    else if (listing)
        CLog::LogError("LastListing:\n%s\n-------", listing);
}

CFxManager::~CFxManager()
{
    CFxManager::Free();
}

bool CFxManager::Init()
{
    cgSetErrorHandler(CgErrorHandler, nullptr);
    // What the compiles say of their helper outside any program's messages (a helper
    // started again, no helper at all).
    platform::fx::SetShaderCompilerLog(
        [](const std::string& line) { CLog::Log("%s", line.c_str()); });
    if (!m_Context)
        m_Context = cgCreateContext();
    cgSetContextBehavior(m_Context, 3000);
    // The layer reads the header from an absolute path, so the current folder never matters.
    const CPath header = CPath::Combine(CPath(GetAppPath()), CPath("nodedata/shader.cgh"));
    cgSetCompilerIncludeFile(m_Context, "shader.cgh", header.toLocal8Bit().constData());
    return true;
}

unsigned long long CFxManager::RetryableFailures()
{
    return platform::fx::RetryableFailureCount();
}

void CFxManager::EngineStarted()
{
    platform::fx::EngineStarted();
}

void CFxManager::FrameShown()
{
    platform::fx::FrameShown();
}

CFx* CFxManager::LoadFrameEffect(const QString& name)
{
    const platform::fx::FrameOwnCompiles frameOwn;
    return LoadEffect(name, false);
}

CFxManager::SFileStamp CFxManager::StampOf(const QString& path)
{
    SFileStamp stamp;
    struct stat st;
    if (stat(path.toLocal8Bit().constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = static_cast<unsigned long long>(st.st_dev);
    stamp.inode = static_cast<unsigned long long>(st.st_ino);
    stamp.size = static_cast<long long>(st.st_size);
    stamp.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return stamp;
}

bool CFxManager::KnownToFail(const QString& path) const
{
    const auto failed = m_Failed.constFind(path);
    return failed != m_Failed.constEnd() &&
           failed->retryable == platform::fx::RetryableFailureCount() &&
           failed->stamp == StampOf(path);
}

void CFxManager::NoteFailedLoad(const QString& path, unsigned long long retryable)
{
    m_Failed.insert(path, SFailedLoad{StampOf(path), retryable});
}

void CFxManager::Free()
{
    if (m_Context)
        cgDestroyContext(m_Context);
    m_Context = nullptr;
    m_Failed.clear();
}
