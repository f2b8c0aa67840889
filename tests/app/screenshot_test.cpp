#include "app/screenshot.h"

#include "app/endwatchdog.h"
#include "app/image.h"
#include "app/log.h"
#include "app/movieencoder.h"
#include "app/screenshotsource.h"
#include "app/screenshotwriter.h"
#include "platform/savefile.h"
#include "tests/platform/avi/mediaprobe.h"
#include "tests/sound/testlog.h"
#include "tests/support/diskroom.h"
#include "tests/support/folderentries.h"
#include "tests/support/fulldisk.h"
#include "tests/support/opendescriptors.h"
#include "tests/support/qtprint.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SColour {
    int r, g, b;
};

// A renderer stand-in: windows with a fill colour, a one-pixel top row in a marker
// colour (to see that pictures are right side up) and, for monitor windows, their
// monitor rectangle. ReadPixels shows the current render section in the picture it is
// asked for, as the real read-back does: top-left aligned, cut or on black (B, G, R,
// rows bottom-up, padded to 4 bytes).
class CFakeRender : public CScreenshotSource {
public:
    struct SWindow {
        SScreenRect section; // the current render section while this window is current
        bool hasMonitor;
        SColour fill;
    };

    SScreenRect GetVirtualScreen() const override { return m_VirtualScreen; }
    SScreenRect GetCurrentRenderSection() const override
    {
        return m_Current < int(m_Windows.size()) ? m_Windows[size_t(m_Current)].section
                                                 : SScreenRect();
    }
    int GetRenderWindowCount() const override { return int(m_Windows.size()); }
    bool GetRenderWindowMonitor(int index, SScreenRect* monitor) const override
    {
        if (!m_Windows[size_t(index)].hasMonitor)
            return false;
        *monitor = m_Windows[size_t(index)].section;
        return true;
    }
    bool SwitchToRenderWindow(int index) override
    {
        if (index >= int(m_Windows.size()))
            return false;
        m_Current = index;
        return true;
    }
    SScreenRect GetCurrentPictureSize() const override
    {
        const auto drawn = m_Drawn.find(m_Current);
        return drawn != m_Drawn.end() ? drawn->second : CScreenshotSource::GetCurrentPictureSize();
    }
    bool ReadPixels(void* destination, int width, int height) override
    {
        ++m_Reads;
        const SScreenRect picture = GetCurrentPictureSize();
        if (m_Unreadable.count(m_Current) || picture.Width() <= 0 || picture.Height() <= 0)
            return false;
        const SWindow& w = m_Windows[size_t(m_Current)];
        const int pitch = (width * 24 + 31) / 32 * 4;
        unsigned char* bits = static_cast<unsigned char*>(destination);
        for (int fromTop = 0; fromTop < height; ++fromTop) {
            const SColour c = fromTop == 0 ? kMarker : w.fill;
            const bool inWindow = fromTop < picture.Height();
            for (int x = 0; x < width; ++x) {
                const bool shown = inWindow && x < picture.Width();
                unsigned char* p =
                    bits + size_t(height - 1 - fromTop) * size_t(pitch) + size_t(x) * 3;
                p[0] = shown ? uint8_t(c.b) : 0;
                p[1] = shown ? uint8_t(c.g) : 0;
                p[2] = shown ? uint8_t(c.r) : 0;
            }
        }
        return true;
    }

    bool IsRenderWindowDrawn(int index) const override { return !m_LeftBlack.count(index); }

    static constexpr SColour kMarker = {255, 255, 0};
    std::set<int> m_LeftBlack; // windows that are never drawn into
    // The size a window's last frame was drawn at where it is not its section's (the
    // window was resized since); 0x0: no frame drawn.
    std::map<int, SScreenRect> m_Drawn;
    std::set<int> m_Unreadable; // windows whose read fails (gone, say)
    SScreenRect m_VirtualScreen;
    std::vector<SWindow> m_Windows;
    int m_Current = 0;
    int m_Reads = 0;
};

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        ResetLog();
        m_OldCurrent = QDir::currentPath();
        QDir::setCurrent(m_Dir.path());
        CScreenshot::SetMovieToMake(QString()); // left named by other tests' record runs
    }
    void TearDown() override
    {
        QDir::setCurrent(m_OldCurrent);
        ResetLog();
    }
    static void ResetLog()
    {
        CLog::Close();
        CLog::m_FirstError[0] = 0;
        CLog::m_FileName[0] = 0;
        CLog::m_LineCount = 0;
    }
    QString Path(const QString& name) const { return m_Dir.filePath(name); }
    void Touch(const QString& name)
    {
        QDir().mkpath(QFileInfo(Path(name)).path());
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // One window without monitor, as in windowed and record mode.
    void SingleWindow(int width, int height, SColour fill = {10, 120, 200})
    {
        m_Render.m_VirtualScreen = {0, 0, width, height};
        m_Render.m_Windows = {{{0, 0, width, height}, false, fill}};
        m_Shot.SetOwner(&m_Render);
    }

    QTemporaryDir m_Dir;
    QString m_OldCurrent;
    CFakeRender m_Render;
    CScreenshot m_Shot;
};

void ExpectColour(const CImage& image, int x, int y, SColour c)
{
    const unsigned char* p = image.GetBits() +
                             size_t(image.GetHeight() - 1 - y) * size_t(image.GetPitch()) +
                             size_t(x) * 3;
    EXPECT_EQ(p[2], c.r) << "red at " << x << "," << y;
    EXPECT_EQ(p[1], c.g) << "green at " << x << "," << y;
    EXPECT_EQ(p[0], c.b) << "blue at " << x << "," << y;
}

// Picture names: "<date>-<base name>-NN.png" beside a requested file, "<date>_NN.png"
// inside a requested folder; NN is the first free number.
TEST_F(ScreenshotTest, NextNameFollowsTheNamingRules)
{
    const QDateTime now(QDate(2026, 12, 13), QTime(19, 7, 45));
    const QDateTime early(QDate(2027, 1, 5), QTime(3, 4, 0));
    struct SCase {
        const char* requested;
        std::vector<const char*> existing;
        QDateTime when;
        const char* expected;
    };
    const SCase cases[] = {
        {"shots/Scene.png", {}, now, "shots/2026-12-13_19-07-Scene-01.png"},
        {"shots/Scene.png",
         {"shots/2026-12-13_19-07-Scene-01.png"},
         now,
         "shots/2026-12-13_19-07-Scene-02.png"},
        {"shots/Scene.png",
         {"shots/2026-12-13_19-07-Other-01.png", "shots/2026-12-13_19-06-Scene-01.png"},
         now,
         "shots/2026-12-13_19-07-Scene-01.png"},
        {"shots", {}, now, "shots/2026-12-13_19-07_01.png"},
        {"shots",
         {"shots/2026-12-13_19-07_01.png", "shots/2026-12-13_19-07_02.png"},
         now,
         "shots/2026-12-13_19-07_03.png"},
        {"shots/", {}, early, "shots/2027-01-05_03-04_01.png"},
        {"shots\\Scene.v2.png", {}, now, "shots/2026-12-13_19-07-Scene.v2-01.png"},
        // A '.' in a folder name does not make the path a file.
        {"my.pictures/shots", {}, now, "my.pictures/shots/2026-12-13_19-07_01.png"},
        {"shots/.png", {}, now, "shots/2026-12-13_19-07_01.png"},
    };
    for (const SCase& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        for (const char* e : c.existing) {
            QDir(dir.path()).mkpath(QFileInfo(dir.filePath(e)).path());
            QFile file(dir.filePath(e));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QString requested = dir.path() + "/" + c.requested;
        EXPECT_EQ(CScreenshot::GetNextScreenshotName(requested, c.when),
                  dir.path() + "/" + c.expected)
            << c.requested;
    }
}

// A scene's screenshot name joins the folder by its file name only, so no scene name
// moves the picture elsewhere.
TEST_F(ScreenshotTest, SceneNameCannotCarryFolderParts)
{
    const CPath folder("/home/u/Pictures/Glimra Screenshots");
    struct SCase {
        const char* name;
        const char* expected;
    };
    const SCase cases[] = {
        {"Scene.png", "/home/u/Pictures/Glimra Screenshots/Scene.png"},
        {"Special/Scene.png", "/home/u/Pictures/Glimra Screenshots/Scene.png"},
        {"../../../etc/Scene.png", "/home/u/Pictures/Glimra Screenshots/Scene.png"},
        {"..\\..\\Scene.png", "/home/u/Pictures/Glimra Screenshots/Scene.png"},
        {"/tmp/Scene.png", "/home/u/Pictures/Glimra Screenshots/Scene.png"},
        {"..", "/home/u/Pictures/Glimra Screenshots"},
        {"", "/home/u/Pictures/Glimra Screenshots"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CScreenshot::MakeScreenshotPath(folder, c.name), QString(c.expected)) << c.name;
    EXPECT_TRUE(CScreenshot::GetScreenshotFolder().endsWith("/Glimra Screenshots"));
}

// A path without an extension is a folder: it is created and the pictures inside it
// count up. The picture is the window's, right side up.
TEST_F(ScreenshotTest, FolderPathIsCreatedAndPicturesCountUp)
{
    SingleWindow(40, 30);
    const QString folder = Path("new/shots");
    const QString first = m_Shot.TakeScreenshot(folder, false);
    const QString second = m_Shot.TakeScreenshot(folder, true);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.startsWith(folder + "/"));
    EXPECT_TRUE(first.endsWith("_01.png")) << first.toStdString();
    EXPECT_EQ(second.left(second.size() - 6), first.left(first.size() - 6))
        << "same minute, only the counter differs (unless the minute turned)";
    EXPECT_TRUE(second.endsWith("_02.png") || second.endsWith("_01.png"));
    EXPECT_FALSE(m_Shot.IsBusy());

    CImage picture;
    ASSERT_TRUE(picture.Load(first));
    EXPECT_EQ(picture.GetWidth(), 40);
    EXPECT_EQ(picture.GetHeight(), 30);
    ExpectColour(picture, 5, 0, CFakeRender::kMarker);
    ExpectColour(picture, 5, 1, {10, 120, 200});
    ExpectColour(picture, 39, 29, {10, 120, 200});
}

// Full screen on several monitors: every window is pasted at its monitor's place in
// the bounding rectangle, which may start left of or above the primary monitor.
TEST_F(ScreenshotTest, MonitorWindowsArePastedAtTheirPlaces)
{
    m_Render.m_VirtualScreen = {-30, -10, 50, 20};
    m_Render.m_Windows = {{{0, 0, 50, 20}, true, {200, 0, 0}},
                          {{-30, -10, 0, 20}, true, {0, 200, 0}},
                          // outside the picture (a monitor left black): clipped away
                          {{50, 0, 70, 20}, true, {0, 0, 200}}};
    m_Shot.SetOwner(&m_Render);
    const QString written = m_Shot.TakeScreenshot(Path("multi/Scene.png"), false);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_TRUE(QFileInfo(written).fileName().endsWith("-Scene-01.png"));
    EXPECT_EQ(m_Render.m_Reads, 3);

    CImage picture;
    ASSERT_TRUE(picture.Load(written));
    ASSERT_EQ(picture.GetWidth(), 80);
    ASSERT_EQ(picture.GetHeight(), 30);
    ExpectColour(picture, 0, 0, CFakeRender::kMarker);
    ExpectColour(picture, 29, 29, {0, 200, 0});
    ExpectColour(picture, 30, 10, CFakeRender::kMarker); // top of the primary monitor
    ExpectColour(picture, 79, 29, {200, 0, 0});
    ExpectColour(picture, 40, 5, {0, 0, 0}); // above the primary monitor: nothing
}

// A monitor left black is never drawn into: it is not read, and its part of the
// picture is black.
TEST_F(ScreenshotTest, AMonitorLeftBlackIsNotRead)
{
    m_Render.m_VirtualScreen = {0, 0, 40, 10};
    m_Render.m_Windows = {{{0, 0, 20, 10}, true, {200, 0, 0}},
                          {{20, 0, 40, 10}, true, {0, 200, 0}}};
    m_Render.m_LeftBlack = {1};
    m_Shot.SetOwner(&m_Render);
    const QString written = m_Shot.TakeScreenshot(Path("two.png"), false);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(m_Render.m_Reads, 1) << "a window left black is not read";
    CImage picture;
    ASSERT_TRUE(picture.Load(written));
    ExpectColour(picture, 5, 5, {200, 0, 0});
    ExpectColour(picture, 30, 5, {0, 0, 0});
}

// A single window's picture is its last frame's, at the size that frame was drawn at,
// whatever size the window has by the time it is read; before a first frame there is
// nothing to read and no picture is written.
TEST_F(ScreenshotTest, ASingleWindowsPictureHasTheSizeItsFrameWasDrawnAt)
{
    struct SCase {
        const char* name;
        SScreenRect window; // its size now
        SScreenRect drawn;  // the size of its last frame
    };
    const SCase cases[] = {{"held still", {0, 0, 40, 30}, {0, 0, 40, 30}},
                           {"grown since", {0, 0, 64, 48}, {0, 0, 40, 30}},
                           {"shrunk since", {0, 0, 20, 10}, {0, 0, 40, 30}},
                           {"odd width", {0, 0, 20, 10}, {0, 0, 33, 7}},
                           {"no frame drawn", {0, 0, 40, 30}, {}}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLog();
        SingleWindow(c.window.Width(), c.window.Height());
        m_Render.m_Drawn = {{0, c.drawn}};
        const QString folder = Path(c.name);
        const QString written = m_Shot.TakeScreenshot(folder, false);
        if (c.drawn.Width() == 0) {
            EXPECT_EQ(written, QString());
            EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
            EXPECT_STREQ(CLog::GetFirstError(),
                         "Unable to read the render window for a screenshot");
            continue;
        }
        CImage picture;
        ASSERT_TRUE(picture.Load(written));
        ASSERT_EQ(picture.GetWidth(), c.drawn.Width());
        ASSERT_EQ(picture.GetHeight(), c.drawn.Height());
        ExpectColour(picture, 0, 0, CFakeRender::kMarker);
        ExpectColour(picture, c.drawn.Width() - 1, 0, CFakeRender::kMarker);
        ExpectColour(picture, c.drawn.Width() - 1, c.drawn.Height() - 1, {10, 120, 200});
    }
}

TEST_F(ScreenshotTest, FailuresReturnNoPath)
{
    // No renderer or an empty picture.
    EXPECT_EQ(m_Shot.TakeScreenshot(Path("a.png"), false), QString());
    EXPECT_STREQ(CLog::GetFirstError(), "Create image failed");

    // A save that fails is not reported as written: the folder is a file here.
    SingleWindow(8, 8);
    Touch("blocked");
    EXPECT_EQ(m_Shot.TakeScreenshot(Path("blocked/Scene.png"), false), QString());
    EXPECT_FALSE(m_Shot.IsBusy());
}

// A window that cannot be read leaves no picture at all, whichever window it is: a
// black part in its place would pass for what the window showed.
TEST_F(ScreenshotTest, AWindowThatCannotBeReadLeavesNoPicture)
{
    struct SCase {
        const char* name;
        bool monitors;
        int unreadable;
    };
    const SCase cases[] = {{"the only window", false, 0},
                           {"the first monitor's", true, 0},
                           {"the last monitor's", true, 1}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLog();
        if (c.monitors) {
            m_Render.m_VirtualScreen = {0, 0, 40, 10};
            m_Render.m_Windows = {{{0, 0, 20, 10}, true, {200, 0, 0}},
                                  {{20, 0, 40, 10}, true, {0, 200, 0}}};
            m_Shot.SetOwner(&m_Render);
        } else {
            SingleWindow(16, 8);
        }
        m_Render.m_Unreadable = {c.unreadable};
        const QString folder = Path(c.name);
        EXPECT_EQ(m_Shot.TakeScreenshot(folder, false), QString());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
        EXPECT_STREQ(CLog::GetFirstError(), "Unable to read the render window for a screenshot");
        EXPECT_FALSE(m_Shot.IsBusy());

        m_Render.m_Unreadable.clear();
        EXPECT_FALSE(m_Shot.TakeScreenshot(folder, false).isEmpty()) << "readable again";
    }
}

// Every file below dir, folders left out.
QStringList FilesBelow(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Lines of the test log that contain text.
int CountLines(const CTestLog& log, const std::string& text)
{
    int count = 0;
    for (const std::string& line : log.Lines())
        count += line.find(text) != std::string::npos;
    return count;
}

// Queued pictures are written by the writer thread while the caller goes on; until
// they are, their names stay theirs: a picture read meanwhile, queued or taken at once,
// gets the next name, never one of a picture still waiting. The writer holds at most
// kMaxWaiting pictures.
TEST_F(ScreenshotTest, QueuedPicturesKeepTheirNamesUntilWritten)
{
    SingleWindow(40, 30);
    const QString folder = Path("queued");
    QDir().mkpath(folder);
    const QDateTime now = QDateTime::currentDateTime();
    CScreenshotWriter::HoldForTesting(true);
    std::vector<QString> names;
    while (m_Shot.CanQueueScreenshot() && names.size() < 10) {
        ASSERT_TRUE(m_Shot.QueueScreenshot(folder));
        names.push_back(CScreenshot::GetNextScreenshotName(folder, now));
    }
    EXPECT_EQ(names.size(), size_t(CScreenshotWriter::kMaxWaiting));
    EXPECT_EQ(FilesBelow(folder), QStringList()) << "nothing written while the writer is held";
    EXPECT_TRUE(m_Shot.HasScreenshotsToReport());
    // Taken at once beside the waiting ones.
    const QString direct = m_Shot.TakeScreenshot(folder, false);
    CScreenshotWriter::HoldForTesting(false);
    m_Shot.FinishScreenshots();
    EXPECT_FALSE(m_Shot.HasScreenshotsToReport());
    EXPECT_TRUE(m_Shot.CanQueueScreenshot());

    // The name free after each queued picture was the next one's, not its own.
    const QStringList written = FilesBelow(folder);
    ASSERT_EQ(written.size(), CScreenshotWriter::kMaxWaiting + 1)
        << written.join(", ").toStdString();
    EXPECT_NE(names[0], names[1]);
    for (const QString& file : written) {
        CImage picture;
        EXPECT_TRUE(picture.Load(QDir(folder).filePath(file))) << file.toStdString();
        EXPECT_EQ(picture.GetWidth(), 40);
    }
    EXPECT_TRUE(written.contains(QFileInfo(direct).fileName()));
    EXPECT_FALSE(CScreenshotWriter::IsReserved(names[0])) << "released once written";
}

// A picture that cannot be written, by the writer thread or at once, leaves no file
// (nor a temporary one) and is not reported as written. A stretch of such failures says
// one line; after a picture was written, the next failure is said again.
TEST_F(ScreenshotTest, AFailedWriteLeavesNoFileAndSaysOneLineAStretch)
{
    CTestLog log;
    SingleWindow(64, 48);
    struct SCase {
        const char* name;
        // Spoils the folder once the picture was read (a drive gone, the disk taken).
        std::function<void(const QString& folder)> spoil;
        bool spoiledForGood; // a picture taken at once (which makes its folder) fails too
    };
    const SCase cases[] = {
        {"a folder removed", [](const QString& folder) { QDir(folder).removeRecursively(); },
         false},
        {"a file in the folder's place",
         [](const QString& folder) {
             QDir(folder).removeRecursively();
             QFile file(folder);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         true},
        {"a read-only folder",
         [](const QString& folder) {
             QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
         },
         true},
    };
    int said = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path("shots");
        const QString picture = folder + "/Scene.png";
        QDir().mkpath(folder);
        c.spoil(folder);
        const bool canSpoil = !QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable();
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        if (!canSpoil)
            continue; // root writes into a read-only folder

        for (int i = 0; i < 3; ++i) {
            CScreenshotWriter::HoldForTesting(true);
            ASSERT_TRUE(m_Shot.QueueScreenshot(picture));
            c.spoil(folder);
            CScreenshotWriter::HoldForTesting(false);
            m_Shot.FinishScreenshots();
        }
        if (c.spoiledForGood) {
            EXPECT_EQ(m_Shot.TakeScreenshot(picture, false), QString());
        }
        ++said;
        EXPECT_EQ(CountLines(log, "Unable to write the screenshot"), said)
            << "one line for the stretch";

        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        QStringList left = FilesBelow(m_Dir.path());
        left.removeAll(QStringLiteral("shots")); // the file put in the folder's place
        EXPECT_EQ(left, QStringList()) << "no picture, no temporary file";

        // Written again: the stretch ends, and the next failure is said.
        QFile::remove(folder);
        ASSERT_FALSE(m_Shot.TakeScreenshot(picture, false).isEmpty());
        QDir(folder).removeRecursively();
    }
    EXPECT_GE(said, 2);
}

// A full disk (here the file-size limit): the picture's bytes cannot all be written, so
// no file is made under its name and no part of it is left.
TEST_F(ScreenshotTest, APictureCutShortByAFullDiskLeavesNothing)
{
    CTestLog log;
    SingleWindow(400, 300, {30, 160, 90});
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_TRUE(m_Shot.QueueScreenshot(Path("full")));
    m_Shot.FinishScreenshots();
    const QString direct = m_Shot.TakeScreenshot(Path("full"), false);
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_EQ(direct, QString());
    EXPECT_EQ(FilesBelow(Path("")), QStringList());
    EXPECT_EQ(CountLines(log, "Unable to write the screenshot"), 1);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What may hold a picture's name before the picture is written: another program's
// picture, a folder, a link to a picture outside the folder, a link whose target is
// gone (outside the folder too).
struct SNameHolder {
    const char* what;
    std::function<void(const QString& name, const QString& outside)> hold;
};
const SNameHolder kNameHolders[] = {
    {"another program's picture",
     [](const QString& name, const QString&) {
         QFile file(name);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("other");
     }},
    {"a folder", [](const QString& name, const QString&) { ASSERT_TRUE(QDir().mkdir(name)); }},
    {"a link to a picture outside",
     [](const QString& name, const QString& outside) {
         QFile file(outside + "/target.png");
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("target");
         ASSERT_TRUE(QFile::link(outside + "/target.png", name));
     }},
    {"a link whose target is gone",
     [](const QString& name, const QString& outside) {
         ASSERT_TRUE(QFile::link(outside + "/gone.png", name));
     }},
};

// The next name passes over whatever holds a name, a link whether its target is there
// or not.
TEST_F(ScreenshotTest, NextNamePassesOverFoldersAndLinks)
{
    const QDateTime now(QDate(2026, 12, 13), QTime(19, 7, 45));
    for (const SNameHolder& holder : kNameHolders) {
        SCOPED_TRACE(holder.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.filePath("shots")));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("outside")));
        holder.hold(dir.filePath("shots/2026-12-13_19-07-Scene-01.png"), dir.filePath("outside"));
        const QString next =
            CScreenshot::GetNextScreenshotName(dir.filePath("shots/Scene.png"), now);
        EXPECT_EQ(next, dir.filePath("shots/2026-12-13_19-07-Scene-02.png")) << next.toStdString();
    }
}

// Another writer takes a picture's name after it was chosen and before the picture is
// written (another player sharing the folder, a link put there): the picture takes the
// next number, the other's file stays as it was, and nothing is written through the
// link, outside the folder. The picture is reported written, under its own name.
TEST_F(ScreenshotTest, APictureWhoseNameIsTakenMeanwhileTakesTheNextNumber)
{
    CTestLog log;
    SingleWindow(40, 30);
    for (const SNameHolder& holder : kNameHolders) {
        SCOPED_TRACE(holder.what);
        const QString folder = Path(QStringLiteral("shots %1").arg(&holder - kNameHolders));
        const QString outside = Path(QStringLiteral("outside %1").arg(&holder - kNameHolders));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(outside));
        const QString requested = folder + "/Scene.png";
        // The name the picture reserved when it was read: the first of the minute then.
        CScreenshotWriter::HoldForTesting(true);
        const QDateTime readFrom = QDateTime::currentDateTime();
        ASSERT_TRUE(m_Shot.QueueScreenshot(requested));
        const QDateTime readTo = QDateTime::currentDateTime();
        QString chosen;
        for (const QDateTime& when : {readFrom, readTo}) {
            const QString name = folder + "/" + when.toString("yyyy-MM-dd_hh-mm") + "-Scene-01.png";
            if (CScreenshotWriter::IsReserved(name))
                chosen = name;
        }
        ASSERT_TRUE(chosen.endsWith("-01.png")) << chosen.toStdString();
        holder.hold(chosen, outside);
        const QStringList outsideBefore = testsupport::FolderEntries(outside);
        const QStringList before = testsupport::FolderEntries(folder);
        CScreenshotWriter::HoldForTesting(false);
        m_Shot.FinishScreenshots();

        const QString next = chosen.left(chosen.size() - 7) + "-02.png";
        QStringList after = before;
        after << QFileInfo(next).fileName();
        after.sort();
        EXPECT_EQ(testsupport::FolderEntries(folder), after)
            << "the holder as it was, the picture beside it: "
            << testsupport::FolderEntries(folder).join(", ").toStdString();
        EXPECT_EQ(testsupport::FolderEntries(outside), outsideBefore)
            << "nothing written outside the folder: "
            << testsupport::FolderEntries(outside).join(", ").toStdString();
        if (QFileInfo(chosen).isFile()) {
            EXPECT_EQ(ReadAll(chosen),
                      QByteArray(QFileInfo(chosen).isSymLink() ? "target" : "other"));
        }
        CImage picture;
        ASSERT_TRUE(picture.Load(next));
        EXPECT_EQ(picture.GetWidth(), 40);
        EXPECT_EQ(CountLines(log, "Unable to write the screenshot"), 0);
    }
}

// A picture the disk refuses (a full file system, the file-size limit), written by the
// writer thread or at once, small or large, says the system's reason in its line.
TEST_F(ScreenshotTest, ARefusedPictureSaysTheSystemsReason)
{
    struct SCase {
        const char* disk;
        testsupport::CDiskRoom::EKind kind;
    };
    const SCase disks[] = {{"a full file system", testsupport::CDiskRoom::kFullFileSystem},
                           {"the file-size limit", testsupport::CDiskRoom::kFileSizeLimit}};
    for (const SCase& d : disks) {
        for (const int width : {16, 600}) {
            for (const bool queued : {true, false}) {
                SCOPED_TRACE(testing::Message() << d.disk << ", " << width << " wide, "
                                                << (queued ? "queued" : "at once"));
                ResetLog();
                SingleWindow(width, width / 2 + 1);
                CScreenshot shot; // no failure said yet
                shot.SetOwner(&m_Render);
                const QString folder = Path(QStringLiteral("full"));
                QString reason;
                QStringList left;
                {
                    testsupport::CDiskRoom disk(d.kind, folder);
                    if (!disk.IsFull()) {
                        std::cout << "[          ] " << d.disk << " cannot be had here: left out\n";
                        continue;
                    }
                    reason = qt_error_string(disk.Refusal());
                    if (queued) {
                        ASSERT_TRUE(shot.QueueScreenshot(folder + "/Scene.png"));
                        shot.FinishScreenshots();
                    } else {
                        EXPECT_EQ(shot.TakeScreenshot(folder + "/Scene.png", false), QString());
                    }
                    disk.Lift();
                    left = disk.Files();
                }
                const QString line = QString::fromUtf8(CLog::GetFirstError());
                EXPECT_TRUE(line.startsWith("Unable to write the screenshot \"" + folder + "/"))
                    << line.toStdString();
                EXPECT_TRUE(line.endsWith(".png\": " + reason)) << line.toStdString();
                EXPECT_EQ(left, QStringList()) << left.join(", ").toStdString();
                QDir(folder).removeRecursively();
            }
        }
    }
}

// Within a stretch of refused pictures a line is said for each change of cause (the
// system's reason), one while the cause stays; after a picture was written the same
// cause is said again. Causes that hold for root too: a name longer than the folder
// takes, a file in the folder's place, the folder removed while the writer thread had
// the picture.
TEST_F(ScreenshotTest, ARefusedPictureSaysALineForEachChangeOfCause)
{
    CTestLog log;
    SingleWindow(64, 48);
    enum EStep { kWritten, kNameTooLong, kFileInTheFoldersPlace, kFolderRemoved };
    struct SStep {
        EStep step;
        bool said; // a new line
    };
    const SStep steps[] = {
        {kNameTooLong, true},
        {kNameTooLong, false},
        {kFileInTheFoldersPlace, true},
        {kFileInTheFoldersPlace, false},
        {kFolderRemoved, true},
        {kNameTooLong, true},
        {kWritten, false},
        {kNameTooLong, true},
        {kWritten, false},
        {kFolderRemoved, true},
        {kFolderRemoved, false},
    };
    Touch("blocked");
    int lines = 0;
    for (const SStep& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << &s - steps);
        QString written;
        int reason = 0;
        switch (s.step) {
        case kWritten:
            written = m_Shot.TakeScreenshot(Path("shots/Scene.png"), false);
            break;
        case kNameTooLong:
            written = m_Shot.TakeScreenshot(Path("shots/" + QString(240, 'n') + ".png"), false);
            reason = ENAMETOOLONG;
            break;
        case kFileInTheFoldersPlace:
            written = m_Shot.TakeScreenshot(Path("blocked/Scene.png"), false);
            reason = ENOTDIR;
            break;
        case kFolderRemoved:
            CScreenshotWriter::HoldForTesting(true);
            ASSERT_TRUE(m_Shot.QueueScreenshot(Path("gone/Scene.png")));
            ASSERT_TRUE(QDir(Path("gone")).removeRecursively());
            CScreenshotWriter::HoldForTesting(false);
            m_Shot.FinishScreenshots();
            reason = ENOENT;
            break;
        }
        EXPECT_EQ(written.isEmpty(), s.step != kWritten);
        lines += s.said;
        ASSERT_EQ(CountLines(log, "Unable to write the screenshot"), lines);
        if (s.said) {
            std::string last;
            for (const std::string& line : log.Lines())
                if (line.find("Unable to write the screenshot") != std::string::npos)
                    last = line;
            const std::string ending = "\": " + qt_error_string(reason).toStdString();
            EXPECT_EQ(last.substr(last.size() - std::min(last.size(), ending.size())), ending)
                << last;
        }
    }
    EXPECT_EQ(FilesBelow(Path("shots")).size(), 2) << "the two pictures written, nothing else";
}

// A scene whose picture's name is as long as the folder takes (a 226-character scene
// name makes a 250-byte name) has its picture made, written at once or by the writer
// thread, whichever way the file is written.
TEST_F(ScreenshotTest, APictureNamedAsLongAsTheFolderTakesIsMade)
{
    CTestLog log;
    SingleWindow(40, 30);
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "through a named temporary file" : "unnamed until whole");
        platform::SetNamedTemporaryFilesForTesting(named);
        const QString folder = Path(QStringLiteral("shots %1").arg(named));
        const QString requested = folder + "/" + QString(226, 's') + ".png";
        const QString direct = m_Shot.TakeScreenshot(requested, false);
        ASSERT_TRUE(m_Shot.QueueScreenshot(requested));
        m_Shot.FinishScreenshots();
        platform::SetNamedTemporaryFilesForTesting(false);
        EXPECT_EQ(QFileInfo(direct).fileName().toUtf8().size(), 250) << direct.toStdString();
        const QStringList files = FilesBelow(folder);
        ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
        for (const QString& file : files) {
            CImage picture;
            EXPECT_TRUE(picture.Load(folder + "/" + file));
            EXPECT_EQ(picture.GetWidth(), 40);
        }
    }
    EXPECT_EQ(CountLines(log, "Unable to write the screenshot"), 0);
}

// The movie path loses its extension; only a '.' in the file name counts.
TEST_F(ScreenshotTest, MovieBasePath)
{
    struct SCase {
        const char* path;
        const char* base;
    };
    const SCase cases[] = {
        {"movie.avi", "movie"},
        {"clip.mp4", "clip"},
        {"a/b/clip.v2.avi", "a/b/clip.v2"},
        {"dir.v2/movie", "dir.v2/movie"},
        {"dir\\movie.avi", "dir/movie"},
        {".avi", ".avi"},
        {"dir/.hidden", "dir/.hidden"},
        {"noextension", "noextension"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CScreenshot::GetMovieBasePath(c.path), QString(c.base)) << c.path;
}

class MovieTest : public ScreenshotTest {
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        if (!mediaprobe::Available())
            GTEST_SKIP() << "ffprobe/ffmpeg not installed (scripts/setup.sh installs them)";
    }
};

// Record mode: clip.mp4 records into clip_1.avi, a Motion-JPEG movie of the render
// section's size at the given rate that plays back with the window's picture.
// Asking for the compressor changes nothing: there is one, Motion-JPEG.
TEST_F(MovieTest, RecordsAPlayableMovie)
{
    for (const bool ask : {false, true}) {
        SCOPED_TRACE(ask ? "asked" : "not asked");
        SingleWindow(64, 36, {30, 160, 90});
        ASSERT_TRUE(m_Shot.StartMovie("clip.mp4", ask));
        EXPECT_TRUE(m_Shot.IsRecording());
        for (int i = 0; i < 4; ++i)
            m_Shot.AddMovieFrame(30);
        EXPECT_EQ(m_Shot.GetFramesInFile(), 4);
        m_Shot.StopMovie(true);
        EXPECT_FALSE(m_Shot.IsRecording());
        EXPECT_EQ(m_Shot.GetFramesInFile(), 0);
        m_Shot.AddMovieFrame(30); // not recording: nothing
        EXPECT_FALSE(QFile::exists(Path("clip.mp4")));

        const QMap<QString, QString> probe = mediaprobe::Probe(Path("clip_1.avi"));
        EXPECT_EQ(probe["error"], "");
        EXPECT_EQ(probe["codec_name"], "mjpeg");
        EXPECT_EQ(probe["codec_tag_string"], "MJPG");
        EXPECT_EQ(probe["width"], "64");
        EXPECT_EQ(probe["height"], "36");
        EXPECT_EQ(probe["r_frame_rate"], "30/1");
        EXPECT_EQ(probe["nb_read_frames"], "4");

        const std::vector<QByteArray> frames = mediaprobe::DecodeFrames(Path("clip_1.avi"), 64, 36);
        ASSERT_EQ(frames.size(), 4u);
        const auto at = [&](int x, int y, int i) {
            return uint8_t(frames[0][(y * 64 + x) * 3 + i]);
        };
        EXPECT_NEAR(at(32, 20, 0), 30, 12);
        EXPECT_NEAR(at(32, 20, 1), 160, 12);
        EXPECT_NEAR(at(32, 20, 2), 90, 12);
        EXPECT_GT(at(32, 0, 0), 150) << "marker row on top"; // one JPEG-blurred row
    }
}

// Once a file's frame data reaches the split size it is closed and recording goes on
// in <base>_2.avi, and so on; every file plays on its own.
TEST_F(MovieTest, SplitsIntoNumberedFiles)
{
    SingleWindow(32, 16);
    ASSERT_TRUE(m_Shot.StartMovie(Path("clip.mp4"), false));
    m_Shot.AddMovieFrame(30);
    const uint64_t frameBytes = m_Shot.GetBytesInFile();
    ASSERT_GT(frameBytes, 0u);
    m_Shot.SetSplitBytes(2 * frameBytes); // identical frames: two per file
    for (int i = 0; i < 4; ++i)
        m_Shot.AddMovieFrame(30);
    EXPECT_EQ(m_Shot.GetFileNumber(), 3);
    EXPECT_TRUE(m_Shot.IsRecording());
    EXPECT_EQ(m_Shot.GetMovieFile(), Path("clip_3.avi")) << "the file being written";
    m_Shot.StopMovie(true);
    EXPECT_EQ(m_Shot.GetMovieFile(), Path("clip_3.avi")) << "the last file, after the stop";

    const char* expected[][2] = {{"clip_1.avi", "2"}, {"clip_2.avi", "2"}, {"clip_3.avi", "1"}};
    for (const auto& e : expected) {
        const QMap<QString, QString> probe = mediaprobe::Probe(Path(e[0]));
        EXPECT_EQ(probe["error"], "") << e[0];
        EXPECT_EQ(probe["nb_read_frames"], e[1]) << e[0];
        EXPECT_EQ(probe["width"], "32") << e[0];
    }
    EXPECT_FALSE(QFile::exists(Path("clip_4.avi")));
}

// The movie keeps the size it started with when the window's section changes: frames
// are cut or padded, never read past the frame buffer.
TEST_F(MovieTest, FrameSizeStaysWhenTheWindowChanges)
{
    SingleWindow(40, 20, {200, 40, 40});
    ASSERT_TRUE(m_Shot.StartMovie("sized.avi", false));
    m_Shot.AddMovieFrame(25);
    m_Render.m_Windows[0].section = {0, 0, 64, 48}; // larger
    m_Render.m_VirtualScreen = {0, 0, 64, 48};
    m_Shot.AddMovieFrame(25);
    m_Render.m_Windows[0].section = {0, 0, 16, 8}; // smaller
    m_Shot.AddMovieFrame(25);
    EXPECT_TRUE(m_Shot.IsRecording());
    m_Shot.StopMovie(true);

    const std::vector<QByteArray> frames = mediaprobe::DecodeFrames(Path("sized_1.avi"), 40, 20);
    ASSERT_EQ(frames.size(), 3u);
    const auto red = [&](size_t frame, int x, int y) {
        return int(uint8_t(frames[frame][(y * 40 + x) * 3]));
    };
    EXPECT_GT(red(1, 36, 16), 150) << "cut from the larger window";
    EXPECT_GT(red(2, 4, 6), 150) << "the smaller window, top left";
    EXPECT_LT(red(2, 36, 16), 40) << "black beyond the smaller window";

    const QMap<QString, QString> probe = mediaprobe::Probe(Path("sized_1.avi"));
    EXPECT_EQ(probe["error"], "");
    EXPECT_EQ(probe["width"], "40");
    EXPECT_EQ(probe["height"], "20");
    EXPECT_EQ(probe["r_frame_rate"], "25/1");
    EXPECT_EQ(probe["nb_read_frames"], "3");
}

// A window whose picture changes with every read: stripes and a gradient that move, so
// that the pictures and their encoded sizes differ from frame to frame.
class CMovingPicture : public CScreenshotSource {
public:
    CMovingPicture(int width, int height) : m_Width(width), m_Height(height) {}
    SScreenRect GetVirtualScreen() const override { return {0, 0, m_Width, m_Height}; }
    SScreenRect GetCurrentRenderSection() const override { return {0, 0, m_Width, m_Height}; }
    int GetRenderWindowCount() const override { return 1; }
    bool GetRenderWindowMonitor(int, SScreenRect*) const override { return false; }
    bool SwitchToRenderWindow(int index) override { return index == 0; }
    bool ReadPixels(void* destination, int width, int height) override
    {
        if (width != m_Width || height != m_Height)
            return false;
        const int pitch = (m_Width * 24 + 31) / 32 * 4;
        unsigned char* bits = static_cast<unsigned char*>(destination);
        for (int y = 0; y < m_Height; ++y)
            for (int x = 0; x < m_Width; ++x) {
                unsigned char* p = bits + size_t(y) * size_t(pitch) + size_t(x) * 3;
                p[0] = uint8_t((x * 7 + m_Frame * 13) ^ (y * 3));
                p[1] = uint8_t(((x + m_Frame) / (1 + m_Frame % 5)) * 40);
                p[2] = uint8_t(y * 255 / m_Height + (x * y + m_Frame) % 17);
            }
        ++m_Frame;
        return true;
    }

private:
    int m_Width, m_Height;
    int m_Frame = 0;
};

// Encoding beside the drawing changes nothing in the files: the same frames recorded
// with encoder threads give the same bytes as encoded one by one, across file splits
// and a change of rate.
TEST_F(MovieTest, EncoderThreadsWriteTheSameFiles)
{
    const auto record = [this](const QString& base, int threads) {
        CMovingPicture picture(96, 54);
        CScreenshot shot;
        shot.SetOwner(&picture);
        shot.SetEncoderThreads(threads);
        EXPECT_TRUE(shot.StartMovie(Path(base + ".avi"), false));
        shot.SetSplitBytes(40000); // a few frames a file
        for (int i = 0; i < 40; ++i)
            shot.AddMovieFrame(i < 25 ? 30 : 25);
        EXPECT_TRUE(shot.IsRecording());
        shot.StopMovie(true);
        return shot.GetFileNumber();
    };
    const int files = record("single", 0);
    ASSERT_GT(files, 2) << "the movie was meant to split";
    EXPECT_EQ(record("threaded", 3), files);
    for (int n = 1; n <= files; ++n) {
        const QByteArray single = ReadAll(Path(QString("single_%1.avi").arg(n)));
        ASSERT_FALSE(single.isEmpty()) << n;
        EXPECT_TRUE(single == ReadAll(Path(QString("threaded_%1.avi").arg(n)))) << "file " << n;
    }
    EXPECT_FALSE(QFile::exists(Path(QString("threaded_%1.avi").arg(files + 1))));
    const QMap<QString, QString> probe =
        mediaprobe::Probe(Path(QString("threaded_%1.avi").arg(files)));
    EXPECT_EQ(probe["error"], "");
    EXPECT_EQ(probe["r_frame_rate"], "25/1");
}

// With encoder threads the frames in flight reach the file when the movie stops.
TEST_F(MovieTest, EncoderThreadsWriteEveryFrameByTheStop)
{
    CMovingPicture picture(64, 36);
    m_Shot.SetOwner(&picture);
    m_Shot.SetEncoderThreads(2);
    ASSERT_TRUE(m_Shot.StartMovie(Path("clip.avi"), false));
    for (int i = 0; i < 9; ++i)
        m_Shot.AddMovieFrame(30);
    EXPECT_LE(m_Shot.GetFramesInFile(), 9);
    EXPECT_GE(m_Shot.GetFramesInFile(), 9 - 4) << "at most the threads + 2 in flight";
    m_Shot.StopMovie(true);
    const QMap<QString, QString> probe = mediaprobe::Probe(Path("clip_1.avi"));
    EXPECT_EQ(probe["error"], "");
    EXPECT_EQ(probe["nb_read_frames"], "9");
}

// With encoder threads a movie file is made with its first frame at once, as without
// them: the next frame may come only after a long step. The frames after it are written
// as the threads finish them.
TEST_F(MovieTest, WithEncoderThreadsAFilesFirstFrameIsWrittenAtOnce)
{
    CMovingPicture picture(1920, 1080);
    m_Shot.SetOwner(&picture);
    m_Shot.SetEncoderThreads(2);
    ASSERT_TRUE(m_Shot.StartMovie(Path("clip.avi"), false));
    m_Shot.AddMovieFrame(30);
    EXPECT_EQ(m_Shot.GetFramesInFile(), 1);
    EXPECT_TRUE(QFile::exists(Path("clip_1.avi")));
    m_Shot.AddMovieFrame(30);
    m_Shot.StopMovie(true);
    EXPECT_EQ(mediaprobe::Probe(Path("clip_1.avi"))["nb_read_frames"], "2");
}

// With encoder threads a frame after a file's first is handed to the threads and the
// drawing goes on: AddMovieFrame returns while that frame's encode has not even begun,
// for as many frames as may be in flight (the threads + 2), and none is written before
// its encode. Released, every frame is written in order, the file byte for byte the one
// encoded without threads.
TEST_F(ScreenshotTest, WithEncoderThreadsFramesAfterAFilesFirstDoNotWaitForTheirEncode)
{
    constexpr int kThreads = 2, kInFlight = kThreads + 2;
    struct SHold {
        SHold() { CMovieEncoder::HoldEncodesForTesting(true); }
        ~SHold() { CMovieEncoder::HoldEncodesForTesting(false); }
    };
    CMovingPicture picture(96, 54);
    CScreenshot threaded;
    threaded.SetOwner(&picture);
    threaded.SetEncoderThreads(kThreads);
    ASSERT_TRUE(threaded.StartMovie(Path("threaded.avi"), false));
    threaded.AddMovieFrame(30);
    ASSERT_EQ(threaded.GetFramesInFile(), 1) << "a file's first frame is written at once";
    int waits = 0, written = 0;
    {
        const SHold hold;
        for (int i = 0; i < kInFlight; ++i)
            threaded.AddMovieFrame(30);
        waits = CMovieEncoder::WaitsThatReleasedTheHoldForTesting();
        written = threaded.GetFramesInFile();
    }
    EXPECT_EQ(waits, 0) << "AddMovieFrame waited for an encode";
    EXPECT_EQ(written, 1) << "a frame was written before its encode ran";
    EXPECT_TRUE(threaded.StopMovie(true));

    CMovingPicture again(96, 54);
    CScreenshot single;
    single.SetOwner(&again);
    ASSERT_TRUE(single.StartMovie(Path("single.avi"), false));
    for (int i = 0; i < 1 + kInFlight; ++i)
        single.AddMovieFrame(30);
    EXPECT_TRUE(single.StopMovie(true));
    const QByteArray expected = ReadAll(Path("single_1.avi"));
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(ReadAll(Path("threaded_1.avi")) == expected);
}

// A recording that reaches the file-size limit (or fills the disk) stops, and its movie
// is finished at once as far as it got: it plays, with every whole frame.
TEST_F(MovieTest, ARecordingStoppedByTheFileSizeLimitIsFinishedAtOnce)
{
    SingleWindow(64, 36, {30, 160, 90});
    ASSERT_TRUE(m_Shot.StartMovie(Path("cut.avi"), false));
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int frames = 0;
    while (m_Shot.IsRecording() && frames < 1000) {
        m_Shot.AddMovieFrame(30);
        ++frames;
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_FALSE(m_Shot.IsRecording());
    EXPECT_GT(frames, 2);

    // Before the recorder is stopped: the file is already complete.
    const QMap<QString, QString> probe = mediaprobe::Probe(Path("cut_1.avi"));
    EXPECT_EQ(probe["error"], "");
    EXPECT_GE(probe["nb_read_frames"].toInt(), 1);
    EXPECT_EQ(probe["nb_frames"], probe["nb_read_frames"]) << "the header counts them all";
    m_Shot.StopMovie(true);
}

// The stop says whether the movie was written whole: with the disk full at the first
// frame (no room even for the headers), with frames refused on the way, or with frames
// still being encoded when the disk fills, the movie is not the one asked for.
TEST_F(ScreenshotTest, TheStopSaysWhetherTheMovieWasWrittenWhole)
{
    struct SCase {
        const char* name;
        int threads;
        int framesBefore; // frames added before the file-size limit is set
        rlim_t limit;     // 0: none
        int framesAfter;  // frames added under the limit
        bool whole;
    };
    const SCase cases[] = {
        {"frames on a disk with room", 0, 3, 0, 0, true},
        {"encoded beside the drawing on a disk with room", 2, 3, 0, 0, true},
        {"full at the first frame", 0, 0, 100, 1, false},
        {"full at the first frame, encoded beside the drawing", 2, 0, 100, 1, false},
        {"frames refused on the way", 0, 1, 100, 2, false},
        {"full with frames still being encoded", 2, 3, 100, 0, false},
    };
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMovingPicture picture(64, 36);
        CScreenshot shot;
        shot.SetOwner(&picture);
        shot.SetEncoderThreads(c.threads);
        ASSERT_TRUE(shot.StartMovie(Path("whole.avi"), false));
        for (int i = 0; i < c.framesBefore; ++i)
            shot.AddMovieFrame(30);
        if (c.limit) {
            struct rlimit small = previous;
            small.rlim_cur = c.limit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        for (int i = 0; i < c.framesAfter; ++i)
            shot.AddMovieFrame(30);
        const bool whole = shot.StopMovie(true);
        setrlimit(RLIMIT_FSIZE, &previous);
        EXPECT_EQ(whole, c.whole);
        EXPECT_TRUE(shot.StopMovie(true)) << "said once: no movie is left to stop";
    }
}

// The end watchdog's finish of the movies says, in one sentence for its forced-end
// line, what became of each movie being recorded, by its file: the frames it keeps, no
// frame at all, or a movie that could not be written whole. Nothing without a movie.
TEST_F(ScreenshotTest, FinishingForAnExitNamesEachMovieAndWhatBecameOfIt)
{
    const auto finishOnAnotherThread = [] {
        std::string said;
        std::thread([&said] { said = CScreenshot::FinishMoviesForExit(5.0); }).join();
        return said;
    };
    EXPECT_EQ(finishOnAnotherThread(), "") << "no movie";

    // A record run held before its movie's file is created (in its scene's load, its
    // first step) names the movie it was to make; and so does one whose file could
    // not be created.
    CScreenshot::SetMovieToMake(Path("clip.avi"));
    const std::string clip = QFile::encodeName(Path("clip_1.avi")).toStdString();
    EXPECT_EQ(finishOnAnotherThread(), "The movie \"" + clip + "\" was not made");
    CScreenshot::SetMovieToMake(Path("missing/folder/clip.avi"));
    SingleWindow(32, 16);
    ASSERT_FALSE(m_Shot.StartMovie(Path("missing/folder/clip.avi"), false));
    EXPECT_EQ(finishOnAnotherThread(),
              "The movie \"" + QFile::encodeName(Path("missing/folder/clip_1.avi")).toStdString() +
                  "\" was not made");
    m_Shot.StopMovie(true);

    // The file comes with the first frame: a movie started, and one stopped, before it
    // was not made.
    CScreenshot::SetMovieToMake(Path("clip.avi"));
    ASSERT_TRUE(m_Shot.StartMovie(Path("clip.avi"), false));
    EXPECT_EQ(finishOnAnotherThread(), "The movie \"" + clip + "\" was not made");
    m_Shot.StopMovie(true);
    EXPECT_EQ(finishOnAnotherThread(), "The movie \"" + clip + "\" was not made");
    EXPECT_FALSE(QFileInfo::exists(Path("clip_1.avi")));

    ASSERT_TRUE(m_Shot.StartMovie(Path("clip.avi"), false));
    for (int i = 0; i < 3; ++i)
        m_Shot.AddMovieFrame(30);
    EXPECT_EQ(finishOnAnotherThread(),
              "The movie \"" + clip + "\" was finished with its 3 frames written whole");
    m_Shot.StopMovie(true);

    // A movie whose file was removed while it was recorded is no movie.
    const std::string gone = QFile::encodeName(Path("gone_1.avi")).toStdString();
    ASSERT_TRUE(m_Shot.StartMovie(Path("gone.avi"), false));
    m_Shot.AddMovieFrame(30);
    ASSERT_TRUE(QFile::remove(Path("gone_1.avi")));
    EXPECT_EQ(finishOnAnotherThread(), CScreenshot::MovieLostItsNameLine(gone));
    EXPECT_EQ(CScreenshot::MovieLostItsNameLine(gone),
              "The movie file \"" + gone +
                  "\" lost its name while it was recorded: it was removed, or another file "
                  "took its name");
    m_Shot.StopMovie(true);

    using namespace platform;
    PAVIFILE full = nullptr;
    ASSERT_EQ(AVIFileOpen(&full, "/dev/full", OF_WRITE | OF_CREATE), AVIERR_OK);
    EXPECT_EQ(finishOnAnotherThread(),
              "The movie being recorded could not be written whole: \"/dev/full\"");
    AVIFileRelease(full);

    CScreenshot::SetMovieToMake(QString());
    EXPECT_EQ(finishOnAnotherThread(), "") << "no movie asked for any more";
}

// A run whose movie the program closed and reported itself, and which is then held in
// its teardown past the grace time, is ended by force with a line that names the movie
// as the program closed it: its frames, none, or not written whole.
TEST_F(ScreenshotTest, FinishingForAnExitAfterTheStopNamesTheMovieAsTheStopLeftIt)
{
    struct SCase {
        const char* name;
        int framesBefore;     // frames added before the file-size limit is set
        rlim_t limit;         // 0: none
        int framesAfter;      // frames added under the limit
        const char* said;     // after the movie file's name; "": not whole
        bool removed = false; // the file removed before the stop
    };
    const SCase cases[] = {
        {"stopped before its first frame", 0, 0, 0, " was not made"},
        {"stopped with its frames", 3, 0, 0, " was finished with its 3 frames written whole"},
        {"full at the first frame", 0, 100, 1, " was not made"},
        {"frames refused on the way", 1, 100, 2, ""},
        {"removed before the stop", 2, 0, 0, "", true},
    };
    const std::string file = QFile::encodeName(Path("stopped_1.avi")).toStdString();
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CMovingPicture picture(64, 36);
            CScreenshot shot;
            shot.SetOwner(&picture);
            CScreenshot::SetMovieToMake(Path("stopped.avi"));
            ASSERT_TRUE(shot.StartMovie(Path("stopped.avi"), false));
            for (int i = 0; i < c.framesBefore; ++i)
                shot.AddMovieFrame(30);
            if (c.limit) {
                struct rlimit small = previous;
                small.rlim_cur = c.limit;
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            }
            for (int i = 0; i < c.framesAfter; ++i)
                shot.AddMovieFrame(30);
            if (c.removed) {
                ASSERT_TRUE(QFile::remove(Path("stopped_1.avi")));
            }
            shot.StopMovie(true);
            setrlimit(RLIMIT_FSIZE, &previous);
        }
        std::string said;
        std::thread([&said] { said = CScreenshot::FinishMoviesForExit(5.0); }).join();
        if (c.removed)
            EXPECT_EQ(said, CScreenshot::MovieLostItsNameLine(file));
        else
            EXPECT_EQ(said, *c.said ? "The movie \"" + file + "\"" + c.said
                                    : "The movie being recorded could not be written whole: \"" +
                                          file + "\"");
    }
}

// The end watchdog's last words in the player: the movies finished, waiting a moment
// for a frame being written.
std::string FinishMoviesForTheWatchdog()
{
    return CScreenshot::FinishMoviesForExit(0.2);
}

// A frame write that never returns (a disk that does not answer), where an end
// request comes while the frame is being written.
int RequestEndAndHoldForGood(FILE*)
{
    EndWatchdog::Arm();
    for (;;)
        pause();
}

// A recorder whose frame write never returns holds the program for good: the end
// watchdog ends it as a failure, with a line naming the movie that could not be
// written whole. However long the watchdog waits, the write does not end.
TEST_F(ScreenshotTest, AForcedEndNamesTheMovieWhoseFrameWriteNeverReturns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SingleWindow(32, 16);
    // The run's own temporary folder goes inside this test's: it ends without removing it.
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_Dir.path()));
    EXPECT_EXIT(
        {
            EndWatchdog::Start(0.0, FinishMoviesForTheWatchdog);
            if (!m_Shot.StartMovie(Path("stuck.avi"), false))
                _exit(2);
            platform::AVISetFlushForTesting(RequestEndAndHoldForGood);
            m_Shot.AddMovieFrame(30);
            _exit(3); // the frame was written after all
        },
        testing::ExitedWithCode(EndWatchdog::kForcedEndStatus),
        "The program was ended by force. The movie being recorded could not be written "
        "whole: \"[^\"]*/stuck_1\\.avi\"\n");
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
}

// A file takes the rate of its first frame. The frames in flight when the rate changes
// were drawn at the old rate: they reach their files with it.
TEST_F(MovieTest, EncoderThreadsKeepEachFramesRate)
{
    CMovingPicture picture(64, 36);
    m_Shot.SetOwner(&picture);
    m_Shot.SetEncoderThreads(2);
    ASSERT_TRUE(m_Shot.StartMovie(Path("rates.avi"), false));
    m_Shot.SetSplitBytes(1); // a file per frame
    const int rates[] = {30, 30, 30, 25, 25};
    for (const int rate : rates)
        m_Shot.AddMovieFrame(rate);
    m_Shot.StopMovie(true);
    for (int n = 1; n <= 5; ++n) {
        const QMap<QString, QString> probe =
            mediaprobe::Probe(Path(QString("rates_%1.avi").arg(n)));
        EXPECT_EQ(probe["error"], "") << n;
        EXPECT_EQ(probe["r_frame_rate"], QString("%1/1").arg(rates[n - 1])) << n;
    }
}

// A movie file that cannot be created ends record mode and says so.
TEST_F(ScreenshotTest, MovieThatCannotBeCreatedStopsRecording)
{
    SingleWindow(16, 16);
    EXPECT_FALSE(m_Shot.StartMovie(Path("missing/folder/movie.avi"), false));
    EXPECT_FALSE(m_Shot.IsRecording());
    const QString expected = QString("Failed to create movie file \"%1\": %2")
                                 .arg(Path("missing/folder/movie_1.avi"), std::strerror(ENOENT));
    EXPECT_EQ(QString::fromUtf8(CLog::GetFirstError()), expected);
    EXPECT_EQ(m_Shot.GetMovieFile(), Path("missing/folder/movie_1.avi")) << "the file tried";
    m_Shot.AddMovieFrame(30);
    EXPECT_EQ(m_Render.m_Reads, 0);
    m_Shot.StopMovie(true);

    // A rate of 0 cannot make a stream: the recording stops at the first frame.
    ASSERT_TRUE(m_Shot.StartMovie("zero.avi", false));
    m_Shot.AddMovieFrame(0);
    EXPECT_FALSE(m_Shot.IsRecording());
    m_Shot.StopMovie(true);

    // Without a render section there is no frame to record.
    m_Render.m_Windows[0].section = {0, 0, 0, 0};
    ResetLog();
    ASSERT_TRUE(m_Shot.StartMovie("empty.avi", false));
    m_Shot.AddMovieFrame(30);
    EXPECT_FALSE(m_Shot.IsRecording());
    EXPECT_STREQ(CLog::GetFirstError(), "Create video failed");
    m_Shot.StopMovie(true);
}

// The earlier movie of a name is replaced only by a movie file with a frame: a movie
// stopped before its first frame, or before the first frame of its next file, or whose
// first frame the disk refused, leaves the earlier file byte for byte; the first frame
// written replaces it. With encoder threads the first frame is written a few frames
// late, at the latest by the stop.
TEST_F(ScreenshotTest, AnEarlierMovieStaysUntilTheFirstFrameReplacesIt)
{
    struct SCase {
        const char* name;
        int threads;
        int frames;          // frames added before the stop
        uint64_t splitBytes; // 1: a file for each frame
        const char* earlier; // the earlier file of the name
        bool replaced;
        rlim_t limit = 0; // the file-size limit while the frames are added and stopped
    };
    const SCase cases[] = {
        {"first frame refused by a full disk", 0, 1, CScreenshot::kDefaultSplitBytes, "keep_1.avi",
         false, 100},
        {"first frame refused by a full disk, encoded beside the drawing", 2, 1,
         CScreenshot::kDefaultSplitBytes, "keep_1.avi", false, 100},
        {"no frame", 0, 0, CScreenshot::kDefaultSplitBytes, "keep_1.avi", false},
        {"no frame, encoded beside the drawing", 2, 0, CScreenshot::kDefaultSplitBytes,
         "keep_1.avi", false},
        {"one frame", 0, 1, CScreenshot::kDefaultSplitBytes, "keep_1.avi", true},
        {"one frame, encoded beside the drawing", 2, 1, CScreenshot::kDefaultSplitBytes,
         "keep_1.avi", true},
        {"the next file before its first frame", 0, 1, 1, "keep_2.avi", false},
        {"the next file before its first frame, encoded beside the drawing", 2, 1, 1, "keep_2.avi",
         false},
        {"the next file with its first frame", 0, 2, 1, "keep_2.avi", true},
        {"the next file with its first frame, encoded beside the drawing", 2, 2, 1, "keep_2.avi",
         true},
    };
    const QByteArray earlier = QByteArray("an earlier movie, kept byte for byte\n").repeated(40);
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir(m_Dir.filePath("run-XXXXXX"));
        ASSERT_TRUE(dir.isValid());
        {
            QFile file(dir.filePath(c.earlier));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(earlier), earlier.size());
        }
        CMovingPicture picture(48, 32);
        CScreenshot shot;
        shot.SetOwner(&picture);
        shot.SetEncoderThreads(c.threads);
        ASSERT_TRUE(shot.StartMovie(dir.filePath("keep.avi"), false));
        shot.SetSplitBytes(c.splitBytes);
        EXPECT_EQ(ReadAll(dir.filePath(c.earlier)), earlier) << "touched at the start";
        if (c.limit) {
            struct rlimit small = previous;
            small.rlim_cur = c.limit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        for (int i = 0; i < c.frames; ++i)
            shot.AddMovieFrame(30);
        const bool whole = shot.StopMovie(true);
        setrlimit(RLIMIT_FSIZE, &previous);
        EXPECT_EQ(whole, c.limit == 0);
        EXPECT_EQ(shot.WasMovieMade(), c.limit == 0 && c.frames > 0);

        const QByteArray after = ReadAll(dir.filePath(c.earlier));
        if (!c.replaced) {
            EXPECT_EQ(after, earlier);
        } else {
            EXPECT_TRUE(after.startsWith("RIFF")) << "not replaced by the movie";
            if (mediaprobe::Available()) {
                EXPECT_EQ(mediaprobe::Probe(dir.filePath(c.earlier))["nb_read_frames"], "1");
            }
        }
        // The files there: the earlier one and one for each frame (a file per frame when
        // split at each), nothing else (no trace of the check at the start).
        QStringList expected;
        const int made = c.limit ? 0 : c.splitBytes == 1 ? c.frames : std::min(c.frames, 1);
        for (int n = 1; n <= made; ++n)
            expected << QString("keep_%1.avi").arg(n);
        if (!expected.contains(c.earlier))
            expected << c.earlier;
        expected.sort();
        EXPECT_EQ(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            expected);
    }
}

// A folder that takes no new file, for one test: read-only (a file system mounted
// read-only for root, whom permissions do not stop; permissions for anyone else). Its
// files are written before it is locked.
class CLockedFolder {
public:
    CLockedFolder(const QString& path, const QString& file, const QByteArray& bytes) : m_Path(path)
    {
        QDir().mkpath(path);
        const QByteArray name = QFile::encodeName(path);
        if (geteuid() == 0) {
            if (::mount("tmpfs", name.constData(), "tmpfs", 0, "size=64k,mode=0755") != 0)
                return;
            m_Mounted = true;
        }
        QFile out(path + "/" + file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return;
        out.close();
        m_Locked = m_Mounted ? ::mount(nullptr, name.constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                                       nullptr) == 0
                             : ::chmod(name.constData(), 0555) == 0;
    }
    ~CLockedFolder()
    {
        if (m_Mounted)
            ::umount2(QFile::encodeName(m_Path).constData(), MNT_DETACH);
        else
            ::chmod(QFile::encodeName(m_Path).constData(), 0755);
    }
    CLockedFolder(const CLockedFolder&) = delete;
    CLockedFolder& operator=(const CLockedFolder&) = delete;
    bool Locked() const { return m_Locked; }

private:
    QString m_Path;
    bool m_Mounted = false;
    bool m_Locked = false;
};

// A movie that could never be made fails at its start, before any frame, with the file
// it would make named and the system's reason: a missing folder, a file in the folder's
// place, a folder in the file's place, a first file whose name (numbered) is longer than
// the folder takes though the name asked for fits, a folder that takes no new file.
// Nothing is made, removed or changed. The start's check says the same before the movie
// is begun.
TEST_F(ScreenshotTest, AMovieThatCannotBeMadeFailsAtTheStartWithoutTouchingAFile)
{
    const QByteArray earlier("an earlier movie\n");
    Touch("plain.txt");
    ASSERT_TRUE(QDir().mkpath(Path("taken/clip_1.avi")));
    CLockedFolder locked(Path("locked"), "clip_1.avi", earlier);
    // "<base>_1.avi" of 256 bytes.
    const std::string tooLong(256 - 6, 'm');
    struct SCase {
        std::string movie;
        std::string file; // the file it would make
        int why;
    };
    std::vector<SCase> cases = {
        {"missing/folder/clip.avi", "missing/folder/clip_1.avi", ENOENT},
        {"plain.txt/clip.avi", "plain.txt/clip_1.avi", ENOTDIR},
        {"taken/clip.avi", "taken/clip_1.avi", EISDIR},
        {tooLong + ".avi", tooLong + "_1.avi", ENAMETOOLONG},
    };
    // Root in a container that may not mount has no folder that refuses it a file.
    if (locked.Locked())
        cases.push_back({"locked/clip.avi", "locked/clip_1.avi", geteuid() == 0 ? EROFS : EACCES});
    else
        std::cout << "[          ] no read-only folder here: its case is left out\n";
    const auto everything = [this] {
        QStringList all;
        for (const QString& sub :
             {QString(), QString("taken"), QString("taken/clip_1.avi"), QString("locked")})
            for (const QFileInfo& info : QDir(Path(sub)).entryInfoList(
                     QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                     QDir::Name))
                all << info.filePath() + " " + QString::number(info.size());
        return all;
    };
    const QStringList before = everything();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.movie);
        const QString movie = Path(QString::fromStdString(c.movie));
        const QString file = Path(QString::fromStdString(c.file));
        QString named;
        EXPECT_EQ(CScreenshot::WhyMovieCannotBeMade(movie, &named), c.why);
        EXPECT_EQ(named, file);
        ResetLog();
        SingleWindow(16, 16);
        EXPECT_FALSE(m_Shot.StartMovie(movie, false));
        EXPECT_FALSE(m_Shot.IsRecording());
        EXPECT_EQ(
            QString::fromUtf8(CLog::GetFirstError()),
            QString("Failed to create movie file \"%1\": %2").arg(file, std::strerror(c.why)));
        EXPECT_EQ(m_Shot.GetMovieFile(), file);
        m_Shot.AddMovieFrame(30);
        EXPECT_EQ(m_Render.m_Reads, 0);
        EXPECT_TRUE(m_Shot.StopMovie(true));
        EXPECT_EQ(everything(), before);
    }
    if (locked.Locked()) {
        EXPECT_EQ(ReadAll(Path("locked/clip_1.avi")), earlier);
    }
    EXPECT_FALSE(QFileInfo::exists(Path("missing")));

    // One byte shorter, the first file's name is as long as the folder takes: made.
    const QString longest(255 - 6, QLatin1Char('m'));
    EXPECT_EQ(CScreenshot::WhyMovieCannotBeMade(Path(longest + ".avi"), nullptr), 0);
    ASSERT_TRUE(m_Shot.StartMovie(Path(longest + ".avi"), false));
    m_Shot.AddMovieFrame(30);
    EXPECT_TRUE(m_Shot.StopMovie(true));
    EXPECT_GT(QFileInfo(Path(longest + "_1.avi")).size(), 0);
    EXPECT_EQ(QDir(Path("")).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());
}

// A movie whose folder went between its start and its first frame stops there, and the
// line names the file with the system's reason.
TEST_F(ScreenshotTest, AMovieWhoseFileCannotBeMadeAtItsFirstFrameSaysWhy)
{
    SingleWindow(16, 16);
    ASSERT_TRUE(QDir().mkpath(Path("gone")));
    ASSERT_TRUE(m_Shot.StartMovie(Path("gone/clip.avi"), false));
    ASSERT_TRUE(QDir(Path("gone")).removeRecursively());
    ResetLog();
    m_Shot.AddMovieFrame(30);
    EXPECT_FALSE(m_Shot.IsRecording());
    EXPECT_EQ(QString::fromUtf8(CLog::GetFirstError()),
              QString("Failed to create movie file \"%1\": %2")
                  .arg(Path("gone/clip_1.avi"), std::strerror(ENOENT)));
    EXPECT_EQ(m_Shot.GetMovieRefusal(), ENOENT) << "the reason for the record's line";
    EXPECT_FALSE(m_Shot.StopMovie(true));
    EXPECT_FALSE(m_Shot.WasMovieMade());
}

// A movie file that is no longer at its name when it is closed fails the movie, and the
// recorder says which file: removed before the stop, its folder removed, or the first of
// its files removed before the split closes it, which stops the recording there. A
// later movie starts afresh.
TEST_F(ScreenshotTest, AMovieFileThatLostItsNameFailsTheMovie)
{
    enum ELoss { kKept, kRemoved, kFolderRemoved, kRemovedBeforeTheSplit };
    struct SCase {
        const char* name;
        ELoss loss;
    };
    const SCase cases[] = {
        {"kept its name", kKept},
        {"removed before the stop", kRemoved},
        {"its folder removed before the stop", kFolderRemoved},
        {"the first file removed before the split", kRemovedBeforeTheSplit},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        SingleWindow(32, 16);
        ASSERT_TRUE(m_Shot.StartMovie(folder + "/lost.avi", false));
        m_Shot.AddMovieFrame(30);
        // Identical frames: the split comes with the second frame.
        m_Shot.SetSplitBytes(2 * m_Shot.GetBytesInFile());
        if (c.loss == kRemovedBeforeTheSplit) {
            ASSERT_TRUE(QFile::remove(folder + "/lost_1.avi"));
        }
        m_Shot.AddMovieFrame(30);
        EXPECT_EQ(m_Shot.IsRecording(), c.loss != kRemovedBeforeTheSplit);
        m_Shot.AddMovieFrame(30); // the second file's first frame
        if (c.loss == kRemoved) {
            ASSERT_TRUE(QFile::remove(folder + "/lost_2.avi"));
        }
        if (c.loss == kFolderRemoved) {
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }
        const bool lost = c.loss != kKept;
        EXPECT_EQ(m_Shot.StopMovie(true), !lost);
        EXPECT_EQ(m_Shot.HasMovieLostItsName(), lost);
        EXPECT_EQ(m_Shot.GetMovieFile(),
                  folder + (c.loss == kRemovedBeforeTheSplit ? "/lost_1.avi" : "/lost_2.avi"))
            << "the file that lost its name";
        if (c.loss == kRemovedBeforeTheSplit) {
            EXPECT_FALSE(QFileInfo::exists(folder + "/lost_2.avi")) << "recorded on";
        }

        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(m_Shot.StartMovie(folder + "/again.avi", false));
        EXPECT_FALSE(m_Shot.HasMovieLostItsName()) << "a new movie";
        m_Shot.AddMovieFrame(30);
        EXPECT_TRUE(m_Shot.StopMovie(true));
        EXPECT_FALSE(m_Shot.HasMovieLostItsName());
    }
}

// A movie frame that a full disk refuses, the movie's first or a later one, of its first
// file or of a later one (the movie split), with or without encoder threads, stops the
// recording with the system's reason, and names the file refused. The reason stays
// through the stop; a new movie starts without one.
TEST_F(ScreenshotTest, AMovieFrameTheDiskRefusesKeepsTheSystemsReason)
{
    struct SCase {
        const char* name;
        int threads;
        int framesBefore; // frames written before the disk fills
        bool split;       // the first frame alone in the first file, the rest in the second
        const char* file; // the file refused
    };
    const SCase cases[] = {
        {"the first frame", 0, 0, false, "clip_1.avi"},
        {"the first frame, encoded beside the drawing", 2, 0, false, "clip_1.avi"},
        {"a later frame", 0, 3, false, "clip_1.avi"},
        {"a later frame, encoded beside the drawing", 2, 3, false, "clip_1.avi"},
        {"a split file's first frame", 0, 1, true, "clip_2.avi"},
        {"a split file's later frame", 0, 3, true, "clip_2.avi"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CFullDisk disk;
        if (!disk.Mounted())
            GTEST_SKIP() << "a disk of its own needs root";
        SingleWindow(32, 16);
        CScreenshot shot;
        shot.SetOwner(&m_Render);
        shot.SetEncoderThreads(c.threads);
        ASSERT_TRUE(shot.StartMovie(disk.Path("clip.avi"), false));
        for (int i = 0; i < c.framesBefore; ++i) {
            shot.SetSplitBytes(c.split && i == 0 ? 1 : CScreenshot::kDefaultSplitBytes);
            shot.AddMovieFrame(30);
        }
        ASSERT_TRUE(shot.IsRecording());
        ASSERT_TRUE(disk.Fill());
        for (int i = 0; i < 50 && shot.IsRecording(); ++i)
            shot.AddMovieFrame(30);
        EXPECT_FALSE(shot.IsRecording()) << "the full disk took the frames";
        EXPECT_EQ(shot.GetMovieRefusal(), ENOSPC) << std::strerror(shot.GetMovieRefusal());
        EXPECT_EQ(shot.GetMovieFile(), disk.Path(c.file));
        EXPECT_EQ(shot.WasMovieMade(), c.framesBefore > 0);
        EXPECT_FALSE(shot.StopMovie(true));
        EXPECT_EQ(shot.GetMovieRefusal(), ENOSPC) << "lost at the stop";

        ASSERT_TRUE(shot.StartMovie(Path("again.avi"), false));
        EXPECT_EQ(shot.GetMovieRefusal(), 0) << "kept into a new movie";
        shot.AddMovieFrame(30);
        EXPECT_TRUE(shot.StopMovie(true));
        EXPECT_EQ(shot.GetMovieRefusal(), 0);
    }
}

// A record refused at its start (its first file could not be made), or started and then
// refused by a full disk at its first frame or a later one, leaves the process's
// descriptors as they were, as does one recorded whole: the start's check closes the
// file it probes the folder with, and every movie file is closed.
TEST_F(ScreenshotTest, ARecordStartedOrRefusedLeavesTheOpenDescriptorsAsTheyWere)
{
    enum EEnd { kRefusedAtTheStart, kFirstFrameRefused, kLaterFrameRefused, kWhole };
    struct SCase {
        const char* name;
        QString movie; // relative to the test's folder; a full disk's name for a refused frame
        EEnd end;
        int threads;
    };
    ASSERT_TRUE(QDir().mkpath(Path("taken/clip_1.avi")));
    ASSERT_TRUE(QDir().mkpath(Path("whole")));
    const QString tooLong(256 - 6, QLatin1Char('m')); // "<base>_1.avi" of 256 bytes
    const SCase cases[] = {
        {"a missing folder", "missing/clip.avi", kRefusedAtTheStart, 0},
        {"a name longer than the folder takes", tooLong + ".avi", kRefusedAtTheStart, 0},
        {"a folder in the file's place", "taken/clip.avi", kRefusedAtTheStart, 0},
        {"the first frame refused", "clip.avi", kFirstFrameRefused, 0},
        {"a later frame refused", "clip.avi", kLaterFrameRefused, 0},
        {"a later frame refused, encoded beside the drawing", "clip.avi", kLaterFrameRefused, 2},
        {"recorded whole", "whole/clip.avi", kWhole, 0},
        {"recorded whole, encoded beside the drawing", "whole/clip.avi", kWhole, 2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<testsupport::CFullDisk> disk;
        QString movie = Path(c.movie);
        if (c.end == kFirstFrameRefused || c.end == kLaterFrameRefused) {
            disk = std::make_unique<testsupport::CFullDisk>();
            if (!disk->Mounted()) {
                std::cout << "[          ] no disk of its own without root: " << c.name
                          << " is left out\n";
                continue;
            }
            movie = disk->Path(c.movie);
        }
        SingleWindow(32, 16);
        const std::vector<std::string> before = testsupport::OpenDescriptors();
        ASSERT_FALSE(before.empty());
        {
            CScreenshot shot;
            shot.SetOwner(&m_Render);
            shot.SetEncoderThreads(c.threads);
            EXPECT_EQ(shot.StartMovie(movie, false), c.end != kRefusedAtTheStart);
            if (c.end == kLaterFrameRefused) {
                shot.AddMovieFrame(30);
                shot.AddMovieFrame(30);
            }
            if (disk) {
                ASSERT_TRUE(disk->Fill());
            }
            for (int i = 0; i < 50 && shot.IsRecording(); ++i)
                shot.AddMovieFrame(30);
            EXPECT_EQ(shot.IsRecording(), c.end == kWhole);
            EXPECT_EQ(shot.StopMovie(true), c.end == kRefusedAtTheStart || c.end == kWhole);
            EXPECT_EQ(testsupport::OpenDescriptors(), before) << "after the stop";
        }
        EXPECT_EQ(testsupport::OpenDescriptors(), before) << "after the recorder went";
    }
}

} // namespace
