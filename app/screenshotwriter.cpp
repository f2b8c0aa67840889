/*
 * Queues pictures under m_Lock for one worker thread running Run. Write appends a picture and
 * wakes the worker. Run writes the front picture with the lock dropped, then pops it and appends
 * its outcome, which TakeResults hands back and subtracts from m_Unreported. The destructor sets
 * m_Ending and joins, and Run returns only once the queue is empty. The reserved names and the
 * test hold are shared by every writer in the process, each behind its own mutex.
 */
#include "app/screenshotwriter.h"

#include <set>

namespace {

std::mutex s_ReservedLock;
std::set<QString> s_Reserved;

std::mutex s_HoldLock;
std::condition_variable s_HoldChanged;
bool s_Held = false;

// Run calls this with m_Lock released, so a held writer still answers HasRoom, Write and
// TakeResults while its pictures wait.
void WaitWhileHeld()
{
    std::unique_lock<std::mutex> lock(s_HoldLock);
    s_HoldChanged.wait(lock, [] { return !s_Held; });
}

} // namespace

CScreenshotWriter::CScreenshotWriter() = default;

CScreenshotWriter::~CScreenshotWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Set under the lock so Run cannot test its wait predicate between this store and the
        // notify and then sleep through the notify.
        m_Ending = true;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
}

bool CScreenshotWriter::HasRoom() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return int(m_Waiting.size()) < kMaxWaiting;
}

void CScreenshotWriter::Write(std::unique_ptr<CImage> picture, const QString& file,
                              std::function<QString()> laterNames)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Waiting.push_back({std::move(picture), file, std::move(laterNames)});
        ++m_Unreported;
    }
    // The thread is created on the first picture. The joinable check runs outside m_Lock and
    // relies on Write being called from the owner's thread alone.
    if (!m_Thread.joinable())
        m_Thread = std::thread(&CScreenshotWriter::Run, this);
    m_Changed.notify_all();
}

std::vector<CScreenshotWriter::SResult> CScreenshotWriter::TakeResults()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<SResult> results;
    results.swap(m_Results);
    m_Unreported -= int(results.size());
    return results;
}

int CScreenshotWriter::Unreported() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Unreported;
}

void CScreenshotWriter::WaitUntilWritten()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Changed.wait(lock, [this] { return m_Waiting.empty(); });
}

void CScreenshotWriter::Run()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        m_Changed.wait(lock, [this] { return !m_Waiting.empty() || m_Ending; });
        if (m_Waiting.empty())
            return; // ending, with every picture written
        // The reference stays valid while unlocked: Write only pushes at the back of the deque,
        // which moves no existing element, and only this loop pops the front.
        const CImage& image = *m_Waiting.front().image;
        const QString file = m_Waiting.front().file;
        const std::function<QString()> laterNames = m_Waiting.front().laterNames;
        lock.unlock();
        WaitWhileHeld();
        SResult result{file, false, QString()};
        const QString taken = image.SaveAsNew(file, laterNames, true, &result.error);
        result.written = !taken.isEmpty();
        if (result.written)
            result.file = taken;
        // Released once the file is there: a name chosen meanwhile sees the file.
        ReleaseName(file);
        lock.lock();
        m_Waiting.pop_front();
        m_Results.push_back(result);
        m_Changed.notify_all();
    }
}

void CScreenshotWriter::ReserveName(const QString& file)
{
    std::lock_guard<std::mutex> lock(s_ReservedLock);
    s_Reserved.insert(file);
}

void CScreenshotWriter::ReleaseName(const QString& file)
{
    std::lock_guard<std::mutex> lock(s_ReservedLock);
    s_Reserved.erase(file);
}

bool CScreenshotWriter::IsReserved(const QString& file)
{
    std::lock_guard<std::mutex> lock(s_ReservedLock);
    return s_Reserved.count(file) > 0;
}

void CScreenshotWriter::HoldForTesting(bool held)
{
    {
        std::lock_guard<std::mutex> lock(s_HoldLock);
        s_Held = held;
    }
    s_HoldChanged.notify_all();
}
