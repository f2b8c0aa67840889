#pragma once
// CStats: anonymous usage statistics per user, kept in stats.dat in the user folder.
//
// Counts how often and how long each host of the engine ran and at what frame rate,
// and a few facts about the machine; gathered only while enabled (the settings'
// SendAnonymousUsageInfo). About once a week Init posts the file to the statistics
// service on a worker thread. The service address is the settings' StatsUploadUrl;
// with none set nothing is sent.
//
// Main thread only, except the upload job, whose worker reads its own copy of the
// request and reports back through the job's result.
#include "util/datetime.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TiXmlElement;

// The statistics of one host of the engine.
struct CStatsProduct {
    int32_t runcount = 0; // number of runs
    int32_t runtime = 0;  // total seconds
    double avgfps = 0.0;  // smoothed frame rate (stored as a whole number)
    QString lastrun;      // date of the latest run, "YYYY-MM-DD" (UTC)
};

// The one upload of a process. The main thread fills the request and starts the
// worker; after that only the worker touches the request, and the main thread only
// reads the result. The worker holds its own reference, so the record outlives it
// whatever happens to the statistics object.
class CStatsUploadJob {
public:
    enum EResult { R_None = 0, R_Running, R_Succeeded, R_Failed };

    std::string Host; // the service address
    std::string Path; // the request path below it
    std::string Body; // the statistics file, as stored
    std::thread::id ThreadId;

    EResult GetResult() const { return m_Result.load(); }
    // Waits at most timeoutMs for the worker to finish; true when it has.
    bool WaitFinished(int timeoutMs);
    // Called by the worker when the post is done (success or not).
    void Finish(bool succeeded);
    void SetRunning() { m_Result.store(R_Running); }

private:
    std::atomic<EResult> m_Result{R_None};
    std::mutex m_Mutex;
    std::condition_variable m_Finished;
};

// Stores the request in the job and starts the worker on it. False when the address
// is no http address or no network can reach it (no worker is started then). The
// worker is never joined and nothing waits for it; it posts the body as text/xml to
// host + "/" + path and records the outcome in the job.
bool StartStatsUpload(const std::shared_ptr<CStatsUploadJob>& job, const QString& host,
                      const QString& path, const QByteArray& body);

// The worker's body: one POST of the job's request; 1 when the service took it, else 0.
int StatsUploadThread(std::shared_ptr<CStatsUploadJob> job);

// The standard reflected CRC-32 (polynomial 0xEDB88320), as zip and zlib compute it.
uint32_t StatsCrc32(const QByteArray& bytes);

class CStats {
public:
    // The process's statistics, created on the first call and never deleted.
    static CStats* Get();

    // Objects of their own are for tests; the program uses Get().
    CStats();
    ~CStats();
    CStats(const CStats&) = delete;
    CStats& operator=(const CStats&) = delete;

    // Opens a run: reads stats.dat (a missing or unreadable file makes a fresh
    // install with a new date and id), then starts the weekly upload when due.
    void Init();
    // Once per drawn frame.
    void OnFrame();
    // Remembers the running scene (nothing is recorded per scene).
    void SceneStart(const QString& name);
    void SceneEnd();
    // Closes the run: logs its length and rate and, while enabled, adds it to the
    // product of the app kind and saves stats.dat. False when the file could not be
    // written (the old one is then left as it was). Does nothing without an open run.
    bool Exit();

    bool IsEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }

    // The clock Init and Exit read; the system's UTC time unless a test sets one.
    void SetClock(std::function<CDateTime()> now);
    // How an upload is started; StartStatsUpload unless a test sets another.
    using FStartUpload =
        std::function<bool(const std::shared_ptr<CStatsUploadJob>& job, const QString& host,
                           const QString& path, const QByteArray& body)>;
    void SetUploadStarter(FStartUpload start);

    // Where the statistics live: stats.dat in the user folder (empty without an
    // application object).
    static QString GetFilePath();

    // The document Exit saves, as text, for the current values.
    QByteArray BuildDocument() const;
    // Reads the install facts, the last upload and the products from a document.
    // False (nothing changed) when the text is not a statistics document; the
    // reason goes to *pError.
    bool ReadDocument(const QByteArray& text, QString* pError);
    // The checksum "c" of the current values.
    uint32_t GetChecksum() const;

    // The installation id for a GUID: its 32 hex digits and the CRC-32 of those.
    static QString MakeInstallId();
    static QString FormatDate(const CDateTime& time);

    const std::shared_ptr<CStatsUploadJob>& GetUploadJob() const { return m_pUploadJob; }
    // The product of an app kind, null for kinds that have none.
    CStatsProduct* GetProduct(int appKind);

    QString installdate;
    QString installid;
    QString opengl;      // "vendor, renderer, version", set by the renderer
    QString desktopsize; // "WxHxBPP" of the primary desktop, set by the window set-up
    QString virtualsize; // "WxH" of the virtual desktop
    int32_t nummonitors = 0;
    CStatsProduct screensaver; // app kind 1
    CStatsProduct winampvis;   // 7
    CStatsProduct wmpvis;      // 8
    CStatsProduct editor;      // 5
    CStatsProduct config;      // 6
    CDateTime lastupload{0, 0, 0,
                         0, 0, 0}; // start of the last upload the service took; not set: never

    CDateTime m_RunStart{0, 0, 0, 0, 0, 0}; // set by Init, cleared when the run is closed
    int32_t m_FrameCount = 0;
    QString m_SceneName;
    CDateTime m_SceneStart{0, 0, 0, 0, 0, 0};
    bool m_Enabled = true;
    bool m_FreshInstall = false;

private:
    CDateTime Now() const;
    void ReadProduct(const TiXmlElement* root, const char* name, CStatsProduct& product);
    void StartUploadIfDue(const CDateTime& now, const QByteArray& text);
    void TakeFinishedUpload();
    bool Save(QString* pError);

    std::function<CDateTime()> m_Now;
    FStartUpload m_StartUpload;
    std::shared_ptr<CStatsUploadJob> m_pUploadJob;
    bool m_UploadStarted = false; // at most one upload per object (and so per process)
    CDateTime m_UploadStart{0, 0, 0, 0, 0, 0};
};
