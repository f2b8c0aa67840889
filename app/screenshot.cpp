#include "app/screenshot.h"

#include "app/crashhandler.h"
#include "app/log.h"
#include "app/movieencoder.h"
#include "app/screenshotsource.h"
#include "platform/savefile.h"
#include "platform/temporaryfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

using namespace platform;

namespace {

// Copies source into target with source's top-left corner at (left, top) from the top,
// clipped to target. Both are 24-bit bitmaps whose rows run bottom-up.
void CopyClipped(const CImage& source, CImage& target, int left, int top)
{
    const int x0 = std::max(0, left);
    const int x1 = std::min(target.GetWidth(), left + source.GetWidth());
    const int y0 = std::max(0, top);
    const int y1 = std::min(target.GetHeight(), top + source.GetHeight());
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int y = y0; y < y1; ++y) {
        const int sourceRow = source.GetHeight() - 1 - (y - top);
        const int targetRow = target.GetHeight() - 1 - y;
        const unsigned char* from = source.GetBits() +
                                    size_t(sourceRow) * size_t(source.GetPitch()) +
                                    size_t(x0 - left) * 3;
        unsigned char* to =
            target.GetBits() + size_t(targetRow) * size_t(target.GetPitch()) + size_t(x0) * 3;
        std::memcpy(to, from, size_t(x1 - x0) * 3);
    }
}

// Reads the current render window's last frame into target at (left, top). The frame
// comes in the size it was drawn at: straight into the target when the two agree, else
// through a bitmap of its own that is pasted. Either way the read is told the size of
// the bitmap it fills, never the window's own, which may change at any moment while the
// window is resized.
bool ReadCurrentWindow(CScreenshotSource& render, CImage& target, int left, int top)
{
    const SScreenRect frame = render.GetCurrentPictureSize();
    if (left == 0 && top == 0 && frame.Width() == target.GetWidth() &&
        frame.Height() == target.GetHeight())
        return render.ReadPixels(target.GetBits(), target.GetWidth(), target.GetHeight());
    CImage window;
    if (!window.Allocate(frame.Width(), frame.Height()))
        return false;
    if (!render.ReadPixels(window.GetBits(), window.GetWidth(), window.GetHeight()))
        return false;
    CopyClipped(window, target, left, top);
    return true;
}

QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

// The format of a movie frame: the picture's 24-bit rows, each padded to 4 bytes.
BITMAPINFOHEADER MovieFrameFormat(int width, int height)
{
    BITMAPINFOHEADER format;
    format.biSize = 40;
    format.biWidth = width;
    format.biHeight = height;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biCompression = BI_RGB;
    format.biSizeImage = uint32_t((width * 3 + 3) & ~3) * uint32_t(height);
    return format;
}

// The suffix of the movie writer's hidden file until a movie's first frame: a probe named
// as that file is removed by a later run when this one is ended before removing it.
const char kMovieTemporarySuffix[] = ".part";

// The movie file number (from 1) of a movie recorded at base: "clip_1.avi".
QString NumberedMovieFile(const QString& base, int number)
{
    return base + QStringLiteral("_%1.avi").arg(number);
}

// Why no movie file can be made at path now (an errno), 0 when one can; found without
// touching path: an earlier file of the name stays as it is until the movie's first frame
// replaces it. A hidden file made and removed beside it, named as the movie writer names
// its file until the first frame, tells that the folder takes new files and takes path's
// name (ENAMETOOLONG: the name is longer than the folder's names may be); a folder of
// that name could not be replaced by a file (EISDIR).
int WhyNoMovieFile(const QString& path)
{
    const QFileInfo file(path);
    if (file.isDir() && !file.isSymLink())
        return EISDIR;
    std::string probe;
    errno = 0;
    const int fd = CreateTemporaryFileFor(QFile::encodeName(path).toStdString(),
                                          kMovieTemporarySuffix, &probe);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    // Removed while its lock is held, as the writer removes an unused file.
    ::unlink(probe.c_str());
    ::close(fd);
    return 0;
}

// The movie of the run, for the end watchdog's line: once one is asked for, the run
// knows it, whatever became of it, until the next one is asked for. Written by the main
// thread, read by the watchdog's.
struct SRunMovie {
    enum EStage {
        kNone,   // no movie asked for
        kToMake, // its file not created (yet)
        kOpen,   // its file created; the movie library holds it open
        kClosed  // its file closed by the program: file tells its frames and wholeness
    };
    EStage stage = kNone;
    AVIFinishedFile file; // path: the file it makes, or made
};
std::mutex s_RunMovieLock;
SRunMovie s_RunMovie;

void SetRunMovie(SRunMovie::EStage stage, const QString& path, uint32_t frames = 0,
                 bool whole = false, bool nameLost = false)
{
    SRunMovie movie;
    movie.stage = stage;
    movie.file.path = QFile::encodeName(path).toStdString();
    movie.file.frames = frames;
    movie.file.whole = whole;
    movie.file.nameLost = nameLost;
    std::lock_guard<std::mutex> lock(s_RunMovieLock);
    s_RunMovie = movie;
}

SRunMovie RunMovie()
{
    std::lock_guard<std::mutex> lock(s_RunMovieLock);
    return s_RunMovie;
}

// The run's movie once the program is no longer closing its file. The program closes
// a file through the movie library and then says how it closed: between the two, the
// file is neither open nor closed here. Waits up to seconds for that; after them, the
// file (open or being closed) is left as it stands.
SRunMovie SettledRunMovie(double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    SRunMovie movie = RunMovie();
    while (movie.stage == SRunMovie::kOpen && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        movie = RunMovie();
    }
    return movie;
}

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// The fixed compression, Motion-JPEG, when the user is not asked for one.
AVICOMPRESSOPTIONS MotionJpegOptions()
{
    AVICOMPRESSOPTIONS options;
    options.fccType = streamtypeVIDEO;
    options.fccHandler = fccMJPG;
    options.dwFlags = AVICOMPRESSF_VALID;
    return options;
}

} // namespace

CScreenshot::CScreenshot()
    : m_pRender(nullptr), m_Busy(false), m_pStream(nullptr), m_Recording(false),
      m_pAviFile(nullptr), m_Width(0), m_Height(0), m_FramesInFile(0), m_pCompressedStream(nullptr),
      m_AskForCompression(false), m_BytesInFile(0), m_FileNumber(1),
      m_SplitBytes(kDefaultSplitBytes), m_LibraryOpen(false), m_MovieFailed(false),
      m_EncoderThreads(0), m_EncoderRate(0)
{
}

CScreenshot::~CScreenshot()
{
    FinishScreenshots();
    StopMovie(true);
}

CPath CScreenshot::GetScreenshotFolder()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath();
    return CPath(pictures + QStringLiteral("/Glimra Screenshots"));
}

CPath CScreenshot::MakeScreenshotPath(const CPath& folder, const QString& name)
{
    const QString file = CPath(name).GetFileName();
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String(".."))
        return folder;
    return CPath::Combine(folder, CPath(file));
}

namespace {

constexpr int kLastScreenshotNumber = 9999;

// The names of the pictures asked for at a path at one minute (see GetNextScreenshotName):
// the folder they go into and the name with each number.
struct SScreenshotNames {
    QString folder;
    QString prefix; // "<date>-<base name>-" or "<date>_"

    SScreenshotNames(const QString& path, const QDateTime& now)
    {
        const CPath requested(path);
        const bool isFile = !requested.GetExtension().isEmpty();
        const QString baseName = isFile ? requested.GetBaseName() : QString();
        folder = isFile ? CPath(requested.GetDirectory()) : requested;
        const QDate date = now.date();
        const QTime time = now.time();
        const QString dateText =
            QString::asprintf("%4d-%02d-%02d_%02d-%02d", date.year(), date.month(), date.day(),
                              time.hour(), time.minute());
        prefix = baseName.isEmpty() ? dateText + QLatin1Char('_')
                                    : dateText + QLatin1Char('-') + baseName + QLatin1Char('-');
    }
    QString Name(int number) const
    {
        return CPath::Combine(CPath(folder), CPath(prefix + QString::asprintf("%02d.png", number)));
    }
    // The first number from `from` on whose name nothing has (a link counts, whether its
    // target is there or not) and no picture being written holds; 0 when none is left.
    int FreeNumber(int from) const
    {
        for (int number = from; number <= kLastScreenshotNumber; ++number) {
            const QString candidate = Name(number);
            if (!platform::IsNameTaken(candidate) && !CScreenshotWriter::IsReserved(candidate))
                return number;
        }
        return 0;
    }
};

} // namespace

// A path whose file name has an extension names a picture: the pictures go into its
// folder as "<date>-<base name>-NN.png". Without one the path is the folder and the
// pictures are "<date>_NN.png". The date is local time to the minute; NN counts from 01
// and the first name not yet taken (by a file, a folder or a link, or by a picture still
// being written) wins.
QString CScreenshot::GetNextScreenshotName(const QString& path, const QDateTime& now)
{
    const SScreenshotNames names(path, now);
    const int number = names.FreeNumber(1);
    return number > 0 ? names.Name(number) : names.folder;
}

QString CScreenshot::TakeScreenshot(const QString& path, bool hiRes)
{
    CCallTrace trace("CScreenshot::TakeScreenshot");
    (void)hiRes;
    const QString folder = CPath(path).GetDirectory();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    m_Busy = true;
    const QString written = TakeScreenshotInternal(path);
    m_Busy = false;
    return written;
}

QString CScreenshot::TakeScreenshotInternal(const QString& path)
{
    CCallTrace trace("CScreenshot::TakeScreenshotInternal");
    QString fileName;
    std::function<QString()> laterNames;
    const std::unique_ptr<CImage> image = ReadScreenshot(path, &fileName, &laterNames);
    if (!image)
        return QString();
    QString error;
    const QString written = image->SaveAsNew(fileName, laterNames, true, &error);
    CScreenshotWriter::ReleaseName(fileName);
    ReportWrite(written.isEmpty() ? fileName : written, !written.isEmpty(), error);
    return written;
}

bool CScreenshot::QueueScreenshot(const QString& path)
{
    CCallTrace trace("CScreenshot::QueueScreenshot");
    const QString folder = CPath(path).GetDirectory();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    m_Busy = true;
    QString fileName;
    std::function<QString()> laterNames;
    std::unique_ptr<CImage> image = ReadScreenshot(path, &fileName, &laterNames);
    m_Busy = false;
    if (!image)
        return false;
    m_Writer.Write(std::move(image), fileName, std::move(laterNames));
    return true;
}

bool CScreenshot::CanQueueScreenshot() const
{
    return m_Writer.HasRoom();
}

void CScreenshot::ReportWrittenScreenshots()
{
    for (const CScreenshotWriter::SResult& result : m_Writer.TakeResults())
        ReportWrite(result.file, result.written, result.error);
}

bool CScreenshot::HasScreenshotsToReport() const
{
    return m_Writer.Unreported() > 0;
}

void CScreenshot::FinishScreenshots()
{
    m_Writer.WaitUntilWritten();
    ReportWrittenScreenshots();
}

void CScreenshot::ReportWrite(const QString& file, bool written, const QString& error)
{
    if (written) {
        m_WriteFailureSaid.reset();
        return;
    }
    // A full disk fails every picture alike: one line until a picture is written again,
    // or until the pictures fail for another reason, which is said too.
    if (m_WriteFailureSaid == error)
        return;
    m_WriteFailureSaid = error;
    CLog::LogError("Unable to write the screenshot \"%s\": %s", QFile::encodeName(file).constData(),
                   Utf8(error).constData());
}

std::unique_ptr<CImage> CScreenshot::ReadScreenshot(const QString& path, QString* fileName,
                                                    std::function<QString()>* laterNames)
{
    CImage::InstallErrorHandler();
    auto image = std::make_unique<CImage>();
    SScreenRect bounds = m_pRender ? m_pRender->GetVirtualScreen() : SScreenRect();
    SScreenRect monitor;
    // A window without a monitor is the only one: the picture is its last frame's, at the
    // size that frame was drawn at, which the window may no longer have.
    if (m_pRender && m_pRender->GetRenderWindowCount() == 1 &&
        !m_pRender->GetRenderWindowMonitor(0, &monitor)) {
        bounds =
            m_pRender->SwitchToRenderWindow(0) ? m_pRender->GetCurrentPictureSize() : SScreenRect();
        if (bounds.Width() <= 0 || bounds.Height() <= 0) {
            CLog::LogError("Unable to read the render window for a screenshot");
            return nullptr;
        }
    }
    if (!image->Allocate(bounds.Width(), bounds.Height())) {
        CLog::LogError("Create image failed");
        return nullptr;
    }

    // A picture that could not be read is not written, nor reported as written: a window
    // missing from it would pass for one that showed black.
    if (!ReadScreenshotPicture(*image)) {
        CLog::LogError("Unable to read the render window for a screenshot");
        return nullptr;
    }
    // The name is the free one now; another program may take it before the picture is
    // written, which then takes the next free number of the same minute. With every
    // number taken the last one is tried, and its failure says so.
    const SScreenshotNames names(path, QDateTime::currentDateTime());
    const int number = names.FreeNumber(1);
    *fileName = names.Name(number > 0 ? number : kLastScreenshotNumber);
    *laterNames = [names, tried = number]() mutable {
        tried = tried > 0 ? names.FreeNumber(tried + 1) : 0;
        return tried > 0 ? names.Name(tried) : QString();
    };
    CScreenshotWriter::ReserveName(*fileName);
    return image;
}

bool CScreenshot::ReadScreenshotPicture(CImage& image)
{
    const SScreenRect bounds = m_pRender->GetVirtualScreen();
    const int count = m_pRender->GetRenderWindowCount();
    bool read = true;
    for (int i = 0; i < count && read; ++i) {
        if (!m_pRender->SwitchToRenderWindow(i))
            break;
        if (!m_pRender->IsRenderWindowDrawn(i))
            continue;
        SScreenRect monitor;
        if (!m_pRender->GetRenderWindowMonitor(i, &monitor)) {
            // A window without a monitor is the only one and covers the whole picture.
            read = ReadCurrentWindow(*m_pRender, image, 0, 0);
            break;
        }
        read = ReadCurrentWindow(*m_pRender, image, monitor.left - bounds.left,
                                 monitor.top - bounds.top);
    }
    return read;
}

QString CScreenshot::GetMovieBasePath(const QString& path)
{
    const CPath movie(path);
    const int fileStart = movie.lastIndexOf(QLatin1Char('/')) + 1;
    const int dot = movie.lastIndexOf(QLatin1Char('.'));
    if (dot > fileStart)
        return movie.left(dot);
    return movie;
}

bool CScreenshot::StartMovie(const QString& path, bool askForCompression)
{
    CCallTrace trace("CScreenshot::StartMovie");
    StopMovie(false);
    SetMovieToMake(path);
    if (!m_LibraryOpen) {
        AVIFileInit();
        m_LibraryOpen = true;
    }
    m_AskForCompression = askForCompression;
    m_Recording = true;
    m_MovieFailed = false;
    m_MovieMade = false;
    m_MovieNameLost = false;
    m_MovieRefusal = 0;
    const SScreenRect section = m_pRender ? m_pRender->GetCurrentRenderSection() : SScreenRect();
    m_Width = section.Width();
    m_Height = section.Height();
    m_FileNumber = 1;
    m_BytesInFile = 0;
    m_FramesInFile = 0;
    m_BasePath = GetMovieBasePath(path);
    m_MovieFile = NumberedMovieFile(m_BasePath, m_FileNumber);
    // The file itself is made with the first frame (WriteFrame): a run that ends before
    // it, in its lead-in or by a termination request, leaves an earlier movie of the
    // name as it was. A file that could never be made is told now, before the run.
    if (const int why = WhyNoMovieFile(m_MovieFile)) {
        CLog::LogError("Failed to create movie file \"%s\": %s",
                       m_MovieFile.toLocal8Bit().constData(), std::strerror(why));
        m_Recording = false;
        return false;
    }
    // The compressor dialog is asked per file: only the fixed choice can be encoded ahead.
    if (m_EncoderThreads > 0 && !askForCompression && m_Width > 0 && m_Height > 0) {
        AVICOMPRESSOPTIONS options = MotionJpegOptions();
        m_pEncoder = std::make_unique<CMovieEncoder>(MovieFrameFormat(m_Width, m_Height),
                                                     AVICompressedQuality(&options),
                                                     m_EncoderThreads, m_EncoderThreads + 2);
    }
    return true;
}

bool CScreenshot::CreateMovieFile(const QString& path)
{
    m_MovieFile = path;
    // The file takes its name, replacing an earlier file of it, once its first frame is
    // written whole: a first frame the disk refuses leaves the earlier movie as it was.
    errno = 0;
    if (AVIFileOpen(&m_pAviFile, QFile::encodeName(path).constData(),
                    OF_WRITE | OF_CREATE | OF_REPLACE_ON_FIRST_FRAME) != AVIERR_OK) {
        // The file could be made at the start: its folder went since, or filled up.
        const int why = errno;
        m_pAviFile = nullptr;
        m_MovieRefusal = why;
        if (why != 0)
            CLog::LogError("Failed to create movie file \"%s\": %s", path.toLocal8Bit().constData(),
                           std::strerror(why));
        else
            CLog::LogError("Failed to create movie file \"%s\"", path.toLocal8Bit().constData());
        m_Recording = false;
        return false;
    }
    SetRunMovie(SRunMovie::kOpen, path);
    return true;
}

int CScreenshot::WhyMovieCannotBeMade(const QString& path, QString* file)
{
    const QString first = NumberedMovieFile(GetMovieBasePath(path), 1);
    if (file)
        *file = first;
    return WhyNoMovieFile(first);
}

void CScreenshot::SetMovieToMake(const QString& path)
{
    if (path.isEmpty())
        SetRunMovie(SRunMovie::kNone, QString());
    else
        SetRunMovie(SRunMovie::kToMake, NumberedMovieFile(GetMovieBasePath(path), 1));
}

bool CScreenshot::CloseMovieFile()
{
    const AVIRESULT finished = m_pAviFile ? AVIFileFinish(m_pAviFile) : AVIERR_OK;
    const bool whole = finished == AVIERR_OK;
    m_MovieNameLost = m_MovieNameLost || finished == AVIERR_NAMELOST;
    // The disk's reason is the file's first refusal, a frame's when a frame was refused,
    // not what the finish met after it.
    if (m_pAviFile && m_MovieRefusal == 0)
        m_MovieRefusal = AVIFileRefusal(m_pAviFile);
    // A first file without a frame never took its name: the movie was not made.
    if (m_pAviFile && m_FileNumber == 1 && m_FramesInFile == 0)
        SetRunMovie(SRunMovie::kToMake, m_MovieFile);
    else if (m_pAviFile)
        SetRunMovie(SRunMovie::kClosed, m_MovieFile, uint32_t(std::max(m_FramesInFile, 0)),
                    whole && !m_MovieFailed, finished == AVIERR_NAMELOST);
    if (m_pCompressedStream)
        AVIStreamRelease(m_pCompressedStream);
    if (m_pStream)
        AVIStreamRelease(m_pStream);
    if (m_pAviFile)
        AVIFileRelease(m_pAviFile);
    m_pCompressedStream = nullptr;
    m_pStream = nullptr;
    m_pAviFile = nullptr;
    return whole;
}

bool CScreenshot::KeepFrameForCrashReport()
{
    if (!m_pRender || m_Busy)
        return false;
    const SScreenRect frame = m_pRender->GetCurrentPictureSize();
    if (frame.Width() <= 0 || frame.Height() <= 0)
        return false;
    if (m_CrashFrame.GetWidth() != frame.Width() || m_CrashFrame.GetHeight() != frame.Height()) {
        m_CrashFrame.Free();
        if (!m_CrashFrame.Allocate(frame.Width(), frame.Height()))
            return false;
    }
    return ReadCurrentWindow(*m_pRender, m_CrashFrame, 0, 0) &&
           CCrashHandler::KeepFrame(m_CrashFrame.GetWidth(), m_CrashFrame.GetHeight(),
                                    m_CrashFrame.GetPitch(), m_CrashFrame.GetBits());
}

bool CScreenshot::ReadFrame()
{
    if (!m_pRender || !m_pRender->SwitchToRenderWindow(0))
        return false;
    // The window's last frame; one drawn at another size than the movie's shows top-left
    // aligned, cut or on black: the read fills the frame as it is.
    return m_pRender->ReadPixels(m_FrameImage.GetBits(), m_FrameImage.GetWidth(),
                                 m_FrameImage.GetHeight());
}

bool CScreenshot::BeginStreams(int rate)
{
    m_StreamHeader = AVISTREAMINFO();
    m_StreamHeader.fccType = streamtypeVIDEO;
    m_StreamHeader.fccHandler = 0;
    m_StreamHeader.dwScale = 1;
    m_StreamHeader.dwRate = uint32_t(std::max(rate, 0));
    m_StreamHeader.dwSuggestedBufferSize = uint32_t(m_Width) * uint32_t(m_Height);
    m_StreamHeader.rcFrame = {0, 0, m_Width, m_Height};
    if (AVIFileCreateStream(m_pAviFile, &m_pStream, &m_StreamHeader) != AVIERR_OK)
        return false;

    AVICOMPRESSOPTIONS options;
    if (m_AskForCompression) {
        if (!AVISaveOptions(&options))
            return false;
    } else {
        options = MotionJpegOptions();
    }
    if (AVIMakeCompressedStream(&m_pCompressedStream, m_pStream, &options) != AVIERR_OK)
        return false;

    BITMAPINFOHEADER header = MovieFrameFormat(m_Width, m_Height);
    return AVIStreamSetFormat(m_pCompressedStream, 0, &header, int32_t(sizeof header)) == AVIERR_OK;
}

bool CScreenshot::WriteFrame(const void* data, int32_t size, bool encoded, int rate)
{
    if (!m_pAviFile && !CreateMovieFile(NumberedMovieFile(m_BasePath, m_FileNumber))) {
        m_MovieFailed = true;
        return false;
    }
    if (m_FramesInFile == 0 && !BeginStreams(rate)) {
        m_Recording = false;
        m_MovieFailed = true;
        return false;
    }
    int32_t bytesWritten = 0;
    const AVIRESULT result =
        encoded ? AVIStreamWriteEncoded(m_pCompressedStream, m_FramesInFile, data, size,
                                        AVIIF_KEYFRAME, nullptr, &bytesWritten)
                : AVIStreamWrite(m_pCompressedStream, m_FramesInFile, 1, data, size, AVIIF_KEYFRAME,
                                 nullptr, &bytesWritten);
    if (result != AVIERR_OK) {
        // A full disk or the file-size limit: the movie is finished at once as far as it
        // got, not only when the program ends.
        m_Recording = false;
        m_MovieFailed = true;
        CloseMovieFile();
        return false;
    }
    ++m_FramesInFile;
    m_MovieMade = true;

    m_BytesInFile += uint64_t(bytesWritten);
    if (m_BytesInFile >= m_SplitBytes) {
        const bool whole = CloseMovieFile();
        ++m_FileNumber;
        m_BytesInFile = 0;
        m_FramesInFile = 0;
        // The next file is made with its own first frame.
        if (!whole) {
            m_Recording = false;
            m_MovieFailed = true;
            return false;
        }
    }
    return true;
}

bool CScreenshot::WriteNextEncodedFrame(bool wait)
{
    AVIRESULT result = AVIERR_OK;
    if (!m_pEncoder->Take(&m_Encoded, &result, wait))
        return false;
    // After a failure the frames still in flight are dropped with the recording.
    if (!m_Recording)
        return true;
    if (result != AVIERR_OK) {
        m_Recording = false;
        m_MovieFailed = true;
    } else
        WriteFrame(m_Encoded.data(), int32_t(m_Encoded.size()), true, m_EncoderRate);
    return true;
}

void CScreenshot::WriteEncodedFrames(bool wait)
{
    if (m_pEncoder)
        while (WriteNextEncodedFrame(wait)) {
        }
}

void CScreenshot::AddMovieFrame(int rate)
{
    CCallStackScope scope("CScreenshot::AddMovieFrame");
    if (!m_Recording)
        return;
    if (m_pEncoder) {
        // The frames in flight share one rate: a change of rate waits for them.
        if (m_pEncoder->Pending() > 0 && rate != m_EncoderRate)
            WriteEncodedFrames(true);
        m_EncoderRate = rate;
        while (m_Recording && !m_pEncoder->HasRoom() && WriteNextEncodedFrame(true)) {
        }
        if (!m_Recording)
            return;
    }
    if (m_FrameImage.IsEmpty() && !m_FrameImage.Allocate(m_Width, m_Height)) {
        CLog::LogError("Create video failed");
        m_Recording = false;
        m_MovieFailed = true;
        return;
    }

    // Without a window to read the frame keeps its previous picture, so the movie's
    // timing stays whole.
    ReadFrame();

    const int32_t imageSize = int32_t(m_FrameImage.GetPitch()) * m_Height;
    if (m_pEncoder) {
        m_pEncoder->Submit(m_FrameImage.GetBits(), size_t(imageSize));
        // A file is made with its first frame at once: the next frame may come only after
        // a long step (effects compiling), and the file would show nothing until then.
        WriteEncodedFrames(m_FramesInFile == 0);
        return;
    }
    WriteFrame(m_FrameImage.GetBits(), imageSize, false, rate);
}

bool CScreenshot::StopMovie(bool shutDownLibrary)
{
    WriteEncodedFrames(true);
    m_pEncoder.reset();
    m_FrameImage.Free();
    const bool whole = CloseMovieFile() && !m_MovieFailed;
    if (shutDownLibrary && m_LibraryOpen) {
        AVIFileExit();
        m_LibraryOpen = false;
    }
    m_Recording = false;
    m_MovieFailed = false;
    m_FramesInFile = 0;
    return whole;
}

std::string CScreenshot::MovieLostItsNameLine(const std::string& path)
{
    return "The movie file " + Quoted(path) +
           " lost its name while it was recorded: it was removed, or another file took its name";
}

std::string CScreenshot::FinishMoviesForExit(double seconds)
{
    // Named first: a file whose frame write does not end is left open, unfinished.
    std::vector<std::string> open = AVIOpenFilePaths();
    std::vector<AVIFinishedFile> finished;
    bool whole = AVIFinishOpenFilesForExit(seconds, &finished);
    if (whole && finished.empty()) {
        // No file was open: the run's movie, as the program left it.
        const SRunMovie movie = SettledRunMovie(seconds);
        switch (movie.stage) {
        case SRunMovie::kNone:
            return std::string();
        case SRunMovie::kToMake:
            return "The movie " + Quoted(movie.file.path) + " was not made";
        case SRunMovie::kOpen: // left open, or being closed, unfinished
            if (std::find(open.begin(), open.end(), movie.file.path) == open.end())
                open.push_back(movie.file.path);
            whole = false;
            break;
        case SRunMovie::kClosed:
            finished.push_back(movie.file);
            whole = movie.file.whole;
            break;
        }
    }
    if (!whole) {
        // A file whose frames went where its name no longer leads is no movie at all.
        std::string lost;
        for (const AVIFinishedFile& file : finished)
            if (file.nameLost)
                lost += (lost.empty() ? "" : ". ") + MovieLostItsNameLine(file.path);
        if (!lost.empty())
            return lost;
        std::string files;
        for (const AVIFinishedFile& file : finished)
            if (!file.whole)
                files += (files.empty() ? "" : ", ") + Quoted(file.path);
        if (finished.empty()) // a frame write or a close did not end: named as open
            for (const std::string& path : open)
                files += (files.empty() ? "" : ", ") + Quoted(path);
        const std::string closing = RunMovie().file.path;
        if (files.empty() && !closing.empty()) // the program's own close did not end
            files = Quoted(closing);
        return "The movie being recorded could not be written whole: " + files;
    }
    std::string said;
    for (const AVIFinishedFile& file : finished) {
        said += said.empty() ? "" : ". ";
        if (file.frames == 0)
            said += "The movie " + Quoted(file.path) + " has no frame";
        else
            said += "The movie " + Quoted(file.path) + " was finished with its " +
                    std::to_string(file.frames) + " frames written whole";
    }
    return said;
}
