/*
 * Keeps the anonymous usage counters of CStats, reads and writes them as a small XML document in
 * stats.dat, and posts that file to the statistics service from a detached worker thread. Init
 * loads the file through ReadStatsFile and ReadDocument, falling back to a fresh install date and
 * id when either fails; StartUploadIfDue may then hand the file's bytes to the upload starter.
 * Exit folds the run into the product of the app kind, records a finished upload as lastupload,
 * and saves BuildDocument's text through a file that replaces stats.dat only on commit. The upload
 * job is shared between CStats and its worker, which reports back only through the job's result.
 */
#include "app/stats.h"

#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/log.h"
#include "app/path.h"
#include "app/xmlnesting.h"
#include "platform/guid.h"
#include "platform/http/http.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "util/safeint.h"

#include <QFile>
#include <QSaveFile>
#include <QTextCodec>
#include <QThread>

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

// stats.dat is written by this program but read back as outside input: sizes and
// nesting are checked before the parser sees it, numbers are clamped to their
// types, and a file that is no statistics document counts as a fresh install.

namespace {

constexpr int64_t kUploadInterval = 604800; // a week, in seconds
// Far above any real statistics file (about 600 bytes); keeps a damaged or hostile
// file from being read whole and posted.
constexpr qint64 kMaxFileBytes = 1 << 20;
// The document is two levels deep; the parser recurses once per level.
constexpr int kMaxNesting = 32;

const char* const kAgentName = "Glimra 2.0";
const char* const kUploadPath = "zqstats";

// Counters are 32-bit; sums wrap as the stored type does instead of overflowing.
int32_t Wrap32(int64_t value)
{
    // Going through unsigned types keeps the truncation modulo 2^32, e.g. INT32_MAX + 1 =
    // 2147483648 comes back as INT32_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// A missing attribute reads as 0. strtoll stops at the first non-digit, so "12abc" gives 12 and
// text without a number gives 0. Values beyond 32 bits are clamped, e.g. "5000000000" gives
// INT32_MAX.
int32_t ReadInt32(const char* text)
{
    if (!text)
        return 0;
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

double ReadDouble(const char* text)
{
    if (!text)
        return 0.0;
    bool ok = false;
    // Non-numeric text, NaN and infinities all become 0.0, so a damaged avgfps restarts the
    // smoothing in Exit (below 0.01) instead of carrying into every later average.
    const double value = QByteArray(text).trimmed().toDouble(&ok); // C locale
    return ok && std::isfinite(value) ? value : 0.0;
}

QString ReadString(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Whether the bytes are UTF-8 with every sequence complete and well formed.
bool IsCompleteUtf8(const QByteArray& text)
{
    // remainingChars catches a sequence cut off at the end and invalidChars a malformed one.
    // Without a UTF-8 codec, the text counts as not UTF-8.
    QTextCodec::ConverterState state;
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    if (!codec)
        return false;
    codec->toUnicode(text.constData(), text.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

bool ReadStatsFile(const QString& path, QByteArray* pText, QString* pError)
{
    QFile file;
    if (!platform::OpenRegularFile(file, path)) {
        *pError = QStringLiteral("not an ordinary file that can be read");
        return false;
    }
    *pText = file.read(kMaxFileBytes + 1);
    // The read asks for one byte past the limit, so a file of exactly kMaxFileBytes passes while a
    // longer one is told apart without reading the rest.
    if (pText->size() > kMaxFileBytes) {
        *pError = QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes);
        return false;
    }
    return true;
}

// Total and available physical memory in MiB, from the kernel's memory summary.
void ReadMemory(qint64* pTotal, qint64* pAvailable)
{
    *pTotal = 0;
    *pAvailable = 0;
    // Without /proc/meminfo, both values stay 0.
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2)
            continue;
        // Lines look like "MemTotal:   16318480 kB"; after simplified() the second word is the KiB
        // count, and shifting right by 10 gives MiB, e.g. 16318480 >> 10 = 15936. A word that is
        // no number gives 0.
        const qint64 kib = words[1].toLongLong();
        if (words[0] == "MemTotal:")
            *pTotal = kib >> 10;
        else if (words[0] == "MemAvailable:")
            *pAvailable = kib >> 10;
    }
}

std::string JoinUrl(std::string host, const std::string& path)
{
    // Trailing slashes are stripped so exactly one separator joins the parts, e.g. host "a//" and
    // path "b" give "a/b".
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host + "/" + path;
}

const char* Text(const QString& text, QByteArray& storage)
{
    // The pointer lasts only until storage is next assigned; TinyXML's SetAttribute copies the
    // value, so one storage can serve call after call.
    storage = text.toUtf8();
    return storage.constData();
}

} // namespace

// --- CRC-32 ---------------------------------------------------------------------

uint32_t StatsCrc32(const QByteArray& bytes)
{
    // Built once, on the first call, as a 256-entry table with one entry per byte value, each made
    // by eight shift-and-xor steps.
    static const auto table = [] {
        struct Table {
            uint32_t entries[256];
        } t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.entries[i] = c;
        }
        return t;
    }();
    // Starts from all ones and inverts at the end, so an empty array gives 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table.entries[(crc ^ static_cast<uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// --- The upload ------------------------------------------------------------------

bool CStatsUploadJob::WaitFinished(int timeoutMs)
{
    // False on timeout while the result is still R_None or R_Running. The mutex pairs with Finish
    // so that a result stored just before the wait is not missed.
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        const EResult result = m_Result.load();
        return result == R_Succeeded || result == R_Failed;
    });
}

void CStatsUploadJob::Finish(bool succeeded)
{
    {
        // Stored under the mutex although atomic, so a waiter cannot test the predicate, miss the
        // store and then sleep through the notify.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Result.store(succeeded ? R_Succeeded : R_Failed);
    }
    m_Finished.notify_all();
}

bool StartStatsUpload(const std::shared_ptr<CStatsUploadJob>& job, const QString& host,
                      const QString& path, const QByteArray& body)
{
    // A job carries one request; once its worker runs, the request is the worker's.
    if (!job || job->GetResult() != CStatsUploadJob::R_None)
        return false;
    // The request is copied into std::string fields before the worker starts, so the worker never
    // touches the caller's Qt objects.
    job->Host = host.toStdString();
    job->Path = path.toStdString();
    job->Body = body.toStdString();

    if (!HttpIsNetworkAvailable(job->Host))
        return false;

    HttpGlobalInit();
    // Marked running before the thread exists, so a second call on this job is refused by the
    // R_None check even after the worker has finished.
    job->SetRunning();
    // Detached with its own reference to the job: the worker needs nothing else, so
    // the process may end while it still waits on the network (its waits are bounded).
    std::thread worker(StatsUploadThread, job);
    // Read before detach, since a detached std::thread no longer reports its thread's id.
    job->ThreadId = worker.get_id();
    worker.detach();
    return true;
}

int StatsUploadThread(std::shared_ptr<CStatsUploadJob> job)
{
    // Uses only the job's own fields, so it can run on after the CStats object and the caller are
    // gone.
    sHttpPost post;
    post.Url = JoinUrl(job->Host, job->Path);
    post.UserAgent = kAgentName;
    post.ContentType = "text/xml";
    post.Body = job->Body;
    const bool sent = HttpPost(post);
    job->Finish(sent);
    return sent ? 1 : 0;
}

// --- CStats ----------------------------------------------------------------------

CStats* CStats::Get()
{
    static CStats* const s_pStats = new CStats;
    return s_pStats;
}

// The job record exists from construction, so GetUploadJob never returns null and StartUploadIfDue
// always has a job to pass.
CStats::CStats()
    : m_Now([] { return CDateTime(); }), m_StartUpload(StartStatsUpload),
      m_pUploadJob(std::make_shared<CStatsUploadJob>())
{
}

CStats::~CStats() = default;

void CStats::SetClock(std::function<CDateTime()> now)
{
    m_Now = std::move(now);
}

void CStats::SetUploadStarter(FStartUpload start)
{
    m_StartUpload = std::move(start);
}

CDateTime CStats::Now() const
{
    return m_Now();
}

QString CStats::GetFilePath()
{
    const QString user = GetUserPath();
    if (user.isEmpty())
        return QString();
    return CPath::Combine(CPath(user), CPath("stats.dat"));
}

QString CStats::FormatDate(const CDateTime& time)
{
    // Fields are zero-padded, e.g. month 3 and day 7 give "-03-07" after the four-digit year.
    return QString::asprintf("%04ld-%02ld-%02ld", static_cast<long>(time.m_Year),
                             static_cast<long>(time.m_Month), static_cast<long>(time.m_Day));
}

QString CStats::MakeInstallId()
{
    const sGuid guid = CreateGuid();
    char digits[33];
    // The GUID's 16 bytes become 32 lowercase hex digits (8 + 4 + 4 + 8 × 2). The CRC-32 of those
    // digits is appended as 8 more, giving a 40-character id.
    std::snprintf(digits, sizeof(digits), "%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                  static_cast<unsigned>(guid.Data3), static_cast<unsigned>(guid.Data4[0]),
                  static_cast<unsigned>(guid.Data4[1]), static_cast<unsigned>(guid.Data4[2]),
                  static_cast<unsigned>(guid.Data4[3]), static_cast<unsigned>(guid.Data4[4]),
                  static_cast<unsigned>(guid.Data4[5]), static_cast<unsigned>(guid.Data4[6]),
                  static_cast<unsigned>(guid.Data4[7]));
    const uint32_t crc = StatsCrc32(QByteArray(digits, 32));
    return QString::fromLatin1(digits, 32) + QString::asprintf("%08x", static_cast<unsigned>(crc));
}

CStatsProduct* CStats::GetProduct(int appKind)
{
    switch (appKind) {
    case AK_Screensaver:
        return &screensaver;
    case AK_Winamp:
        return &winampvis;
    case AK_WMP:
        return &wmpvis;
    case AK_Editor:
        return &editor;
    case AK_Config:
        return &config;
    default:
        return nullptr;
    }
}

uint32_t CStats::GetChecksum() const
{
    // The text is installdate and installid, then, for each product in this fixed order, the
    // wrapped sum runcount + runtime in decimal, then "00". For example, runcount 3 and runtime
    // 120 contribute "123". avgfps and lastrun do not enter it, and reordering the products
    // changes every checksum.
    QByteArray text = installdate.toUtf8() + installid.toUtf8();
    for (const CStatsProduct* product : {&screensaver, &winampvis, &wmpvis, &editor, &config})
        text +=
            QByteArray::number(Wrap32(static_cast<int64_t>(product->runcount) + product->runtime));
    text += "00";
    return StatsCrc32(text);
}

QByteArray CStats::BuildDocument() const
{
    // Memory and core count are read at each build, not kept in fields.
    qint64 memory = 0;
    qint64 memoryFree = 0;
    ReadMemory(&memory, &memoryFree);

    QByteArray storage;
    TiXmlDocument document;
    // LinkEndChild gives TinyXML ownership, so elements made with new here are freed with the
    // document.
    auto* root = new TiXmlElement("zqstats");
    document.LinkEndChild(root);
    root->SetAttribute("installdate", Text(installdate, storage));
    root->SetAttribute("opengl", Text(opengl, storage));
    root->SetAttribute("desktopsize", Text(desktopsize, storage));
    root->SetAttribute("virtualsize", Text(virtualsize, storage));
    root->SetAttribute("nummonitors", nummonitors);
    root->SetAttribute("installid", Text(installid, storage));
    root->SetAttribute("lastupload", Text(lastupload.ToString(), storage));
    root->SetAttribute("cores", QThread::idealThreadCount());
    root->SetAttribute("mem", QByteArray::number(memory).constData());
    root->SetAttribute("memfree", QByteArray::number(memoryFree).constData());

    const std::pair<const char*, const CStatsProduct*> products[] = {{"screensaver", &screensaver},
                                                                     {"winampvis", &winampvis},
                                                                     {"wmpvis", &wmpvis},
                                                                     {"editor", &editor},
                                                                     {"config", &config}};
    for (const auto& [name, product] : products) {
        auto* element = new TiXmlElement(name);
        element->SetAttribute("runcount", product->runcount);
        element->SetAttribute("runtime", product->runtime);
        element->SetAttribute("lastrun", Text(product->lastrun, storage));
        element->SetAttribute("avgfps", SafeFloatToInt(product->avgfps));
        root->LinkEndChild(element);
    }
    // Computed from the fields, not from the text built so far, so its position among the
    // attributes does not affect its value.
    root->SetAttribute("c", QByteArray::number(GetChecksum()).constData());

    TiXmlPrinter printer;
    document.Accept(&printer);
    // Size() is the printed length, so the array ends where the document does.
    return QByteArray(printer.CStr(), static_cast<int>(printer.Size()));
}

bool CStats::ReadDocument(const QByteArray& text, QString* pError)
{
    // Checked again because ReadDocument is public and may get text that did not come through
    // ReadStatsFile.
    if (text.size() > kMaxFileBytes) {
        *pError = QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes);
        return false;
    }
    // The parser reads a multi-byte UTF-8 sequence whole, also past the end of the
    // text: only complete UTF-8 without NUL bytes reaches it.
    if (text.contains('\0') || !IsCompleteUtf8(text)) {
        *pError = QStringLiteral("not UTF-8 text");
        return false;
    }
    if (NestsDeeperThan(text, kMaxNesting)) {
        *pError = QStringLiteral("elements nested too deeply");
        return false;
    }
    TiXmlDocument document;
    // Parsed as UTF-8 regardless of any declaration in the text, matching the check above.
    document.Parse(text.constData(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error()) {
        *pError = QStringLiteral("%1 at line %2, column %3")
                      .arg(QString::fromUtf8(document.ErrorDesc()))
                      .arg(document.ErrorRow())
                      .arg(document.ErrorCol());
        return false;
    }
    const TiXmlElement* root = document.RootElement();
    // Rejected before any field changes, keeping the rule that a false return leaves the object as
    // it was.
    if (!root || std::strcmp(root->Value(), "zqstats") != 0) {
        *pError = QStringLiteral("no zqstats element");
        return false;
    }

    // A missing installdate or installid becomes an empty string, whereas a missing product
    // element leaves that product as it was.
    installdate = ReadString(root->Attribute("installdate"));
    installid = ReadString(root->Attribute("installid"));
    lastupload.FromString(ReadString(root->Attribute("lastupload")));
    ReadProduct(root, "screensaver", screensaver);
    ReadProduct(root, "winampvis", winampvis);
    ReadProduct(root, "wmpvis", wmpvis);
    ReadProduct(root, "editor", editor);
    ReadProduct(root, "config", config);
    return true;
}

void CStats::ReadProduct(const TiXmlElement* root, const char* name, CStatsProduct& product)
{
    const TiXmlElement* element = root->FirstChildElement(name);
    if (!element)
        return;
    // Only the first element of each name counts. A missing number reads as 0, but a missing
    // lastrun keeps the old value.
    product.runcount = ReadInt32(element->Attribute("runcount"));
    product.runtime = ReadInt32(element->Attribute("runtime"));
    product.avgfps = ReadDouble(element->Attribute("avgfps"));
    if (const char* lastrun = element->Attribute("lastrun"))
        product.lastrun = QString::fromUtf8(lastrun);
}

void CStats::Init()
{
    CCallTrace trace("CStats::Init");
    const CDateTime now = Now();
    // Reset even when disabled, so Exit still logs the run's length and rate.
    m_RunStart = now;
    m_FrameCount = 0;
    if (!m_Enabled)
        return;

    try {
        const QString path = GetFilePath();
        QByteArray text;
        QString error;
        bool loaded = false;
        // A file that does not exist makes a fresh install without a log line; one that exists but
        // fails any check is logged and replaced.
        if (!path.isEmpty() && QFile::exists(path)) {
            loaded = ReadStatsFile(path, &text, &error) && ReadDocument(text, &error);
            if (!loaded)
                CLog::Log("Statistics file \"%s\" is unreadable (%s); starting a new one",
                          path.toLocal8Bit().constData(), error.toLocal8Bit().constData());
        }
        // A fresh install never uploads in this run, since there is no file text to send. Products
        // keep whatever values the object already had.
        m_FreshInstall = !loaded;
        if (m_FreshInstall) {
            installdate = FormatDate(now);
            installid = MakeInstallId();
            return;
        }
        // The upload posts the file exactly as read, not a rebuilt document.
        StartUploadIfDue(now, text);
    } catch (const std::exception& e) {
        // Any exception disables statistics for the rest of the process, so Exit then neither
        // counts nor saves.
        CLog::LogError("Failed to init stats: %s", e.what());
        m_Enabled = false;
    }
}

void CStats::StartUploadIfDue(const CDateTime& now, const QByteArray& text)
{
    // One upload per process: a second one would reuse the worker's job record.
    if (m_UploadStarted || !g_pAppType)
        return;
    const int kind = g_pAppType->m_AppKind;
    // Previews, the editor and the configuration app never upload, though Exit still counts their
    // runs.
    if (g_pAppType->m_RunMode == RM_Preview || kind == AK_Editor || kind == AK_Config)
        return;
    // Taken in 64 bits so the difference cannot overflow. A lastupload in the future (since < 0)
    // blocks uploads until the clock passes it. Exactly 604800 s since the last one is not yet
    // due; 604801 s is.
    const int64_t since =
        static_cast<int64_t>(now.ToSeconds()) - static_cast<int64_t>(lastupload.ToSeconds());
    if (since < 0 || since <= kUploadInterval)
        return;

    const QString url = g_pAppType->m_pCfg ? g_pAppType->m_pCfg->StatsUploadUrl : QString();
    if (url.isEmpty()) {
        CLog::Log("No address set for the upload of anonymous usage statistics");
        return;
    }
    if (!HttpIsValidUrl(url.toStdString())) {
        CLog::Log("The upload address of anonymous usage statistics is no http address");
        return;
    }
    if (!HttpIsNetworkAvailable(url.toStdString())) {
        CLog::Log("No internet connection found. Postponing upload of anonymous usage statistics");
        return;
    }
    CLog::Log("Uploading anonymous usage statistics");
    // m_UploadStarted is set only on success, so a refused start leaves a later Init in this
    // process free to try again.
    if (m_StartUpload(m_pUploadJob, url, QString::fromLatin1(kUploadPath), text)) {
        // lastupload moves only once the service has taken the file (see Exit).
        m_UploadStarted = true;
        m_UploadStart = now;
    } else {
        CLog::Log("No internet connection found. Postponing upload of anonymous usage statistics.");
    }
}

void CStats::TakeFinishedUpload()
{
    // Checked once, without waiting: an upload still running at Exit leaves lastupload unchanged,
    // so the next due run sends again.
    if (m_UploadStarted && m_pUploadJob->GetResult() == CStatsUploadJob::R_Succeeded)
        lastupload = m_UploadStart;
}

void CStats::OnFrame()
{
    // Wraps from INT32_MAX to INT32_MIN. Exit's m_FrameCount > 0 test then keeps such a count out
    // of avgfps.
    m_FrameCount = Wrap32(static_cast<int64_t>(m_FrameCount) + 1);
}

void CStats::SceneStart(const QString& name)
{
    if (!m_Enabled)
        return;
    // The editor and the configuration app never record a scene start.
    if (g_pAppType && (g_pAppType->m_AppKind == AK_Editor || g_pAppType->m_AppKind == AK_Config))
        return;
    m_SceneName = name;
    m_SceneStart = Now();
}

void CStats::SceneEnd()
{
    CCallTrace trace("CStats::SceneEnd");
    try {
        // Guarded by IsSet, so a SceneEnd without a SceneStart does nothing.
        if (m_SceneStart.IsSet() && m_Enabled) {
            m_SceneName.clear();
            m_SceneStart.Clear();
        }
    } catch (const std::exception& e) {
        CLog::LogError("Stats failed during scene end: %s", e.what());
        m_Enabled = false;
    }
}

bool CStats::Exit()
{
    CCallTrace trace("CStats::Exit");
    // Without Init, or after an earlier Exit, there is no run to close and nothing is saved; true
    // here means nothing failed.
    if (!m_RunStart.IsSet())
        return true;

    const CDateTime runStart = m_RunStart;
    const int64_t runTime =
        static_cast<int64_t>(Now().ToSeconds()) - static_cast<int64_t>(runStart.ToSeconds());
    // Frames over seconds, e.g. 3600 frames in 60 s give 60.0.
    const double fps = static_cast<double>(m_FrameCount) / static_cast<double>(runTime);
    CLog::Log("Runtime: %" PRId64 " Frames: %ld Fps: %f", runTime, static_cast<long>(m_FrameCount),
              fps);
    // The run is over whatever happens below, so a second Exit finds nothing to close.
    m_RunStart.Clear();

    if (!g_pAppType || !m_Enabled)
        return true;
    try {
        SceneEnd();
        CStatsProduct* product = GetProduct(g_pAppType->m_AppKind);
        if (!product)
            return true;
        product->runcount = Wrap32(static_cast<int64_t>(product->runcount) + 1);
        product->runtime = Wrap32(static_cast<int64_t>(product->runtime) + runTime);
        // Runs of 10 s or less, or without frames, leave avgfps alone. The first real rate (avgfps
        // below 0.01) is taken as is; later ones weigh 3/4 against 1/4 of the old value, e.g. old
        // 40 and new 60 give 0.75 × 60 + 0.25 × 40 = 55.
        if (m_FrameCount > 0 && runTime > 10)
            product->avgfps = product->avgfps < 0.01 ? fps : 0.75 * fps + 0.25 * product->avgfps;
        // The date is that of the run's start, not its end.
        product->lastrun = FormatDate(runStart);
        // Taken before Save so that a completed upload is written into this run's file.
        TakeFinishedUpload();

        QString error;
        if (!Save(&error)) {
            CLog::LogError("Stats failed during exit: %s", error.toLocal8Bit().constData());
            // A failed save disables statistics for the rest of the process, so later calls record
            // nothing.
            m_Enabled = false;
            return false;
        }
    } catch (const std::exception& e) {
        CLog::LogError("Stats failed during exit: %s", e.what());
        m_Enabled = false;
        return false;
    }
    return true;
}

bool CStats::Save(QString* pError)
{
    const QString path = GetFilePath();
    // Written beside the old file and renamed over it only when complete.
    QSaveFile file;
    // When the open fails, the existing stats.dat is left untouched.
    if (!platform::OpenSaveFile(file, path)) {
        *pError = QStringLiteral("cannot write \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray document = BuildDocument();
    // A short write or a failed commit cancels the pending file, so stats.dat keeps its previous
    // content.
    if (file.write(document) != document.size() || !platform::CommitSaveFile(file)) {
        *pError = QStringLiteral("cannot write \"%1\": %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}
