#pragma once
// CFxManager: the effect layer's context of one render context (one per GL context), its
// error policy and the cache of loaded effect files. The render context creates the
// back end's manager with the GL context and runs Init right away; deleting the manager
// frees the cached effects and the context.
//
// Ownership: an effect from LoadEffect with the cache flag belongs to the cache (never
// delete it); every other effect from LoadEffect or ParseEffect belongs to the caller,
// who deletes it before the manager is freed. Main thread only, GL context current.
#include "platform/fx/cg.h"

#include <QHash>
#include <QString>

class CFx;
class CRenderContext;

class CFxManager {
public:
    explicit CFxManager(CRenderContext* renderContext) : m_pRenderContext(renderContext) {}
    // Destroys the context when Free has not.
    virtual ~CFxManager();
    CFxManager(const CFxManager&) = delete;
    CFxManager& operator=(const CFxManager&) = delete;

    // Installs CgErrorHandler, creates the context (behaviour 3000) and makes
    // `#include "shader.cgh"` read the application's "nodedata/shader.cgh". True.
    virtual bool Init();
    // Destroys the context (and with it every effect still made in it).
    virtual void Free();
    // A new effect from text, owned by the caller; null (after "CG Error: %s") when the
    // text does not compile. Never cached.
    virtual CFx* ParseEffect(const QString& text) = 0;
    // The effect of a file named relative to the application folder; null (after
    // "CG Error: %s") when it does not load, and null at once, without a line, while a
    // file that failed would fail the same way (see KnownToFail). With `cache` the effect
    // is kept under its full path and handed out again by later calls.
    virtual CFx* LoadEffect(const QString& name, bool cache) = 0;
    // LoadEffect(name, false) for an effect the frame itself needs (the window's copy): a
    // spent compile budget compiles it all the same, as no frame shows without it.
    CFx* LoadFrameEffect(const QString& name);

    // A count that grows whenever a compile failed for a reason that a later ask may not
    // meet (programs put off by a spent compile budget or stopped by an end request, once a
    // frame was shown since; a compiler that failed to start): an effect whose compile
    // failed is made again once this differs from what it was before that compile; its
    // own failure never moves it. Process-wide.
    static unsigned long long RetryableFailures();
    // An engine that shows frames has started: every compile from now on counts toward the
    // compile budget of the next frame shown, its first scene's effects made at the device's
    // restore before the first update included. Main thread.
    static void EngineStarted();
    // The player showed a frame: a new compile budget begins, and the programs that a spent
    // one put off are compiled at their next ask (before it, they fail at once). Main
    // thread, once per frame, after its draw.
    static void FrameShown();

    CRenderContext* m_pRenderContext;
    CGcontext m_Context = nullptr;
    QHash<QString, CFx*> m_Cache; // full path -> effect; owned

protected:
    // Effect files are asked for again at every step or frame their node or pass goes
    // without them, so a file whose load failed is not compiled again while asking
    // again would fail the same way: the file is as it was, and no compile failed since
    // for a reason that a later ask may not meet (platform::fx::RetryableFailureCount).
    // Its lines are then logged once, for the stretch of asks, and again once it changed.
    //
    // Whether the load of the file at `path` failed and would fail the same way now.
    bool KnownToFail(const QString& path) const;
    // A load of `path` failed; `retryable` is RetryableFailureCount from before it.
    void NoteFailedLoad(const QString& path, unsigned long long retryable);
    void ForgetFailedLoad(const QString& path) { m_Failed.remove(path); }

private:
    // What a file was when its load failed: any change of it makes a new load.
    struct SFileStamp {
        bool exists = false;
        unsigned long long device = 0, inode = 0;
        long long size = 0, modified = 0, changed = 0; // times in nanoseconds
        bool operator==(const SFileStamp& o) const
        {
            return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
                   modified == o.modified && changed == o.changed;
        }
    };
    struct SFailedLoad {
        SFileStamp stamp;
        unsigned long long retryable = 0;
    };
    static SFileStamp StampOf(const QString& path);
    QHash<QString, SFailedLoad> m_Failed; // full path -> its last failed load
};

// The effect layer's error handler, installed by CFxManager::Init (process-wide). Logs
// "CGError: %s (%ld)" and, when the failing call had a context with a compiler listing,
// "LastListing:\n%s\n-------". Floods are cut: after 101 logged errors the following ones
// are dropped until 30 seconds have passed, then counting starts again.
void CgErrorHandler(CGcontext context, CGerror error, void* data);

// The handler's process-wide state.
struct SCgErrorHandlerState {
    int m_Count = 0;            // errors logged since the last quiet period
    long long m_QuietStart = 0; // seconds since the epoch when the quiet period began; 0: none
    // Seconds since the epoch; null reads the system clock (tests set their own).
    long long (*m_pClock)() = nullptr;
};
extern SCgErrorHandlerState g_CgErrorHandlerState;
