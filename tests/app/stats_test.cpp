/*
 * Tests the statistics component: the usage file it keeps, its CRC-32 checksum and install id, its
 * per-product run counting and frame-rate smoothing, and its weekly upload. The StatsTest fixture
 * gives each CStats a test clock (m_Now) and, unless real uploads are asked for, a recording
 * upload starter, so tests can step time and count uploads without a network. Most tests seed a
 * file with WriteStatsFile, then call Init, which reads the file and may start an upload, and end
 * with Exit, which adds the run and writes the file. Separate tests cover failed saves, unreadable
 * files, the settings key and process exit during an upload.
 */
#include "app/stats.h"

#include "app/apptypewin.h"
#include "app/cfg.h"
#include "tests/app/appenvironment.h"
#include "tests/platform/http/localhttpserver.h"
#include "tests/support/fulldisk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <tinyxml.h>

#include <climits>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Fixture files sit under the test data folder given at build time by GLIMRA_TEST_DATA_DIR.
QString Fixture(const char* name)
{
    return QStringLiteral(GLIMRA_TEST_DATA_DIR "/app/stats/") + QLatin1String(name);
}

// Yields an empty array when the file can't be opened, so a missing file and an empty one read the
// same.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts as written only if every byte went out, so a short write under a file size cap or on a
// full disk reports false.
bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The base time of the tests, plus a number of seconds.
CDateTime At(qint64 seconds)
{
    // Works in UTC so the result does not depend on the machine's zone; At(-3600) is 2024-03-01
    // 11:00 and At(8 * 86400 + 125) is 2024-03-09 12:02:05.
    const QDateTime time = QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0), Qt::UTC).addSecs(seconds);
    return CDateTime(
        static_cast<uint16_t>(time.date().year()), static_cast<uint16_t>(time.date().month()),
        static_cast<uint16_t>(time.date().day()), static_cast<uint16_t>(time.time().hour()),
        static_cast<uint16_t>(time.time().minute()), static_cast<uint16_t>(time.time().second()));
}

// Lists attribute names in document order, so tests can check both which attributes are written
// and in what order.
std::vector<std::string> AttributeNames(const TiXmlElement* element)
{
    std::vector<std::string> names;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
        names.push_back(a->Name());
    return names;
}

// "<missing>" keeps an absent attribute or a null element apart from an attribute whose value is
// empty.
std::string Attribute(const TiXmlElement* element, const char* name)
{
    const char* value = element ? element->Attribute(name) : nullptr;
    return value ? value : "<missing>";
}

// An install id is 40 lowercase hex digits whose last 8 are the CRC-32 of the first 32, printed as
// "%08x"; uppercase digits or a wrong tail fail.
bool IsInstallId(const QString& id)
{
    static const QRegularExpression hex40(QStringLiteral("^[0-9a-f]{40}$"));
    return hex40.match(id).hasMatch() &&
           id.mid(32) ==
               QString::asprintf("%08x", static_cast<unsigned>(StatsCrc32(id.left(32).toLatin1())));
}

// Each test gets a fresh screensaver app in full-screen mode, a test clock at At(0), and counters
// for the uploads the recording starter receives.
class StatsTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        // The app is created before the log capture starts and is reset in TearDown before the
        // environment, so it never outlives the environment it was built in.
        m_pApp = std::make_unique<CAppTypeWin>(0, &m_UserApp);
        m_pApp->m_AppKind = AK_Screensaver;
        m_pApp->m_RunMode = RM_FullScreen;
        CaptureLog();
        m_Now = At(0);
    }

    void TearDown() override
    {
        m_pApp.reset();
        AppEnvironment::TearDown();
    }

    // A statistics object on the test clock. Unless realUploads, uploads are only
    // recorded and "start" with the result m_StartResult.
    std::unique_ptr<CStats> MakeStats(bool realUploads = false)
    {
        auto stats = std::make_unique<CStats>();
        // The lambda reads m_Now at every call, so a test that changes m_Now after Init moves the
        // clock of a CStats that already exists.
        stats->SetClock([this] { return m_Now; });
        if (!realUploads) {
            // Only the last upload's host, path and body are kept; tests reset m_Uploads
            // themselves before each case.
            stats->SetUploadStarter([this](const std::shared_ptr<CStatsUploadJob>&,
                                           const QString& host, const QString& path,
                                           const QByteArray& body) {
                ++m_Uploads;
                m_UploadHost = host;
                m_UploadPath = path;
                m_UploadBody = body;
                return m_StartResult;
            });
        }
        return stats;
    }

    // A statistics file as an earlier run left it, last uploaded at the given text.
    QByteArray WriteStatsFile(const char* lastupload)
    {
        // The attributes are written in the order the component writes them, and the returned text
        // lets upload tests check that the body matches the file byte for byte.
        const QByteArray text =
            QByteArray("<zqstats installdate=\"2023-06-01\" opengl=\"\" desktopsize=\"\" "
                       "virtualsize=\"\" nummonitors=\"1\" "
                       "installid=\"00112233445566778899aabbccddeeff0011223344\" lastupload=\"") +
            lastupload +
            "\" cores=\"4\" mem=\"100\" memfree=\"50\" c=\"7\">\n"
            "    <screensaver runcount=\"4\" runtime=\"400\" lastrun=\"2024-02-01\" "
            "avgfps=\"58\" />\n"
            "</zqstats>\n";
        // The EXPECT, not an ASSERT, lets the caller carry on and fail on its own checks.
        EXPECT_TRUE(WriteAll(CStats::GetFilePath(), text));
        return text;
    }

    // Yields "<missing>" when the file is gone or has no root.
    std::string SavedLastUpload()
    {
        TiXmlDocument document;
        document.Parse(ReadAll(CStats::GetFilePath()).constData());
        return Attribute(document.RootElement(), "lastupload");
    }

    CNamedUserApp m_UserApp;
    std::unique_ptr<CAppTypeWin> m_pApp;
    CDateTime m_Now;
    // Lets a test make the recorded upload fail to start, as with no connection.
    bool m_StartResult = true;
    int m_Uploads = 0;
    QString m_UploadHost;
    QString m_UploadPath;
    QByteArray m_UploadBody;
};

// "123456789" with 0xCBF43926 is the usual CRC-32 check value, and the empty input must give zero.
TEST(StatsCrc32Test, MatchesTheStandardCheckValues)
{
    const struct {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatsCrc32(QByteArray(c.text)), c.crc) << c.text;
}

TEST(StatsInstallIdTest, IsFortyHexDigitsEndingInTheCrcOfTheFirst32)
{
    // Two ids from one process must differ, so the id can't come from fixed input alone.
    const QString a = CStats::MakeInstallId();
    const QString b = CStats::MakeInstallId();
    EXPECT_TRUE(IsInstallId(a)) << a.toStdString();
    EXPECT_TRUE(IsInstallId(b)) << b.toStdString();
    EXPECT_NE(a, b);
}

TEST_F(StatsTest, FirstRunIsAFreshInstallAndExitWritesTheFile)
{
    // Port 9 on localhost only gives the upload a valid http address; a fresh install has nothing
    // to send, so nothing starts.
    m_pApp->m_pCfg->StatsUploadUrl = QStringLiteral("http://127.0.0.1:9/");
    auto stats = MakeStats();
    stats->Init();
    EXPECT_TRUE(stats->m_FreshInstall);
    EXPECT_EQ(stats->installdate, QStringLiteral("2024-03-01"));
    EXPECT_TRUE(IsInstallId(stats->installid)) << stats->installid.toStdString();
    EXPECT_EQ(m_Uploads, 0); // nothing to send yet

    // The "&" and "<" in the renderer text check that attribute values are escaped on write and
    // come back intact when parsed.
    stats->opengl = QStringLiteral("Mesa, llvmpipe, 4.5 & <more>");
    stats->desktopsize = QStringLiteral("1920x1080x32");
    stats->virtualsize = QStringLiteral("3840x1080");
    stats->nummonitors = 2;
    // 1200 frames over the 20 seconds to Exit gives 60 fps, which, as the run is longer than 10 s
    // and no rate was kept before, becomes avgfps.
    for (int i = 0; i < 1200; ++i)
        stats->OnFrame();
    m_Now = At(20);
    EXPECT_TRUE(stats->Exit());

    const QByteArray text = ReadAll(CStats::GetFilePath());
    // The file starts straight at the root element, with no XML declaration before it.
    EXPECT_TRUE(text.startsWith("<zqstats ")) << text.constData(); // no declaration
    TiXmlDocument document;
    document.Parse(text.constData());
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    const TiXmlElement* root = document.RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Value(), "zqstats");
    EXPECT_EQ(AttributeNames(root),
              (std::vector<std::string>{"installdate", "opengl", "desktopsize", "virtualsize",
                                        "nummonitors", "installid", "lastupload", "cores", "mem",
                                        "memfree", "c"}));
    EXPECT_EQ(Attribute(root, "installdate"), "2024-03-01");
    EXPECT_EQ(Attribute(root, "opengl"), "Mesa, llvmpipe, 4.5 & <more>");
    EXPECT_EQ(Attribute(root, "desktopsize"), "1920x1080x32");
    EXPECT_EQ(Attribute(root, "virtualsize"), "3840x1080");
    EXPECT_EQ(Attribute(root, "nummonitors"), "2");
    EXPECT_EQ(Attribute(root, "installid"), stats->installid.toStdString());
    // Never uploaded: the attribute is written empty, not left out.
    EXPECT_EQ(Attribute(root, "lastupload"), "");
    EXPECT_GT(std::stoi(Attribute(root, "cores")), 0);
    EXPECT_GT(std::stoll(Attribute(root, "mem")), 0);
    EXPECT_LE(std::stoll(Attribute(root, "memfree")), std::stoll(Attribute(root, "mem")));
    // The stored checksum must equal what GetChecksum gives for the values held after Exit.
    EXPECT_EQ(Attribute(root, "c"), std::to_string(stats->GetChecksum()));

    std::vector<std::string> children;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        children.push_back(e->Value());
        EXPECT_EQ(AttributeNames(e),
                  (std::vector<std::string>{"runcount", "runtime", "lastrun", "avgfps"}));
    }
    // All five products are written in this fixed order, even those never run, each with the same
    // four attributes.
    EXPECT_EQ(children,
              (std::vector<std::string>{"screensaver", "winampvis", "wmpvis", "editor", "config"}));
    const TiXmlElement* saver = root->FirstChildElement("screensaver");
    EXPECT_EQ(Attribute(saver, "runcount"), "1");
    EXPECT_EQ(Attribute(saver, "runtime"), "20");
    EXPECT_EQ(Attribute(saver, "lastrun"), "2024-03-01");
    EXPECT_EQ(Attribute(saver, "avgfps"), "60");
    EXPECT_EQ(Attribute(root->FirstChildElement("config"), "runcount"), "0");
    // The run line logs seconds, frames and the rate printed with six decimals.
    EXPECT_TRUE(LogContains("Runtime: 20 Frames: 1200 Fps: 60.000000"));
}

TEST_F(StatsTest, ChecksumCoversDateIdAndTheRunSumsOfEachProduct)
{
    auto stats = MakeStats();
    stats->installdate = QStringLiteral("2024-01-31");
    stats->installid = QStringLiteral("ab");
    stats->screensaver.runcount = 2;
    stats->screensaver.runtime = 30;
    stats->wmpvis.runcount = 1;
    stats->wmpvis.runtime = 1;
    stats->config.runcount = INT_MAX; // the sum wraps as a 32-bit count does
    stats->config.runtime = 1;
    // Date and id come first, then one number per product in file order, each the sum of runcount
    // and runtime: 2 + 30 = 32, 0, 1 + 1 = 2, 0, and INT_MAX + 1 wrapping to -2147483648, followed
    // by the trailing characters as given.
    const uint32_t expected = StatsCrc32("2024-01-31ab"
                                         "32"
                                         "0"
                                         "2"
                                         "0"
                                         "-2147483648"
                                         "00");
    EXPECT_EQ(stats->GetChecksum(), expected);
    // The checksum is written in decimal as the last attribute of the root, right before its
    // closing ">".
    EXPECT_TRUE(stats->BuildDocument().contains(QByteArray(" c=\"") + QByteArray::number(expected) +
                                                "\">"));
}

TEST_F(StatsTest, RoundTripKeepsEveryStoredValue)
{
    auto stats = MakeStats();
    stats->Init();
    // One hour before the clock: 2024-03-01 11:00, stored to the minute as "20240301 11:00".
    stats->lastupload = At(-3600);
    stats->screensaver = {7, 1234, 59.8, QStringLiteral("2024-01-02")};
    stats->winampvis = {1, 2, 0.0, QStringLiteral("2023-05-06")};
    stats->wmpvis = {3, 4, 24.0, QString()};
    stats->editor = {5, 6, 30.5, QStringLiteral("2022-12-31")};
    stats->config = {9, 10, 1.0, QStringLiteral("2024-02-29")};
    // Exit for a kind without a product writes no file at all, which the next line checks on a
    // fresh install.
    m_pApp->m_AppKind = AK_Window; // a kind without a product: this run adds nothing
    EXPECT_TRUE(stats->Exit());
    // Init starts a new run after the closed one, so the same object can record a second run.
    EXPECT_FALSE(QFile::exists(CStats::GetFilePath()));
    m_pApp->m_AppKind = AK_Screensaver;
    stats->Init();
    m_Now = At(5);
    // The 5 s run adds 1 to 7 and 5 to 1234; runs of 10 s or less leave avgfps alone.
    EXPECT_TRUE(stats->Exit()); // a short run: 8 runs, 1239 s, the rate stays

    auto reread = MakeStats();
    reread->Init();
    EXPECT_FALSE(reread->m_FreshInstall);
    EXPECT_EQ(reread->installdate, stats->installdate);
    EXPECT_EQ(reread->installid, stats->installid);
    EXPECT_EQ(reread->lastupload.ToString(), QStringLiteral("20240301 11:00"));
    // avgfps is stored as a whole number: 59.8 reads back as 59 and 30.5 as 30, while lastrun,
    // even an empty one, is kept as is.
    const struct {
        const CStatsProduct& read;
        CStatsProduct expected;
    } products[] = {
        {reread->screensaver, {8, 1239, 59.0, QStringLiteral("2024-03-01")}},
        {reread->winampvis, {1, 2, 0.0, QStringLiteral("2023-05-06")}},
        {reread->wmpvis, {3, 4, 24.0, QString()}},
        {reread->editor, {5, 6, 30.0, QStringLiteral("2022-12-31")}},
        {reread->config, {9, 10, 1.0, QStringLiteral("2024-02-29")}},
    };
    for (const auto& p : products) {
        EXPECT_EQ(p.read.runcount, p.expected.runcount);
        EXPECT_EQ(p.read.runtime, p.expected.runtime);
        EXPECT_EQ(p.read.lastrun, p.expected.lastrun);
        EXPECT_DOUBLE_EQ(p.read.avgfps, p.expected.avgfps);
    }
    // The facts the renderer fills in are not taken from the file.
    EXPECT_TRUE(reread->opengl.isEmpty());
    EXPECT_EQ(reread->nummonitors, 0);
}

TEST_F(StatsTest, ExitAddsTheRunAndSmoothsTheRateOfLongRuns)
{
    // Worked rates: 660 frames in 11 s is 60 fps; 600 in 20 s is 30 fps, and 0.75 × 30 + 0.25 × 40
    // = 32.5; 600 in 60 s is 10 fps, and an old 0.005 is ignored, so it stays 10.
    const struct {
        int seconds;
        int frames;
        double oldAvg;
        double expectedAvg;
    } cases[] = {
        {10, 300, 0.0, 0.0},    // 10 s or less: the rate is left
        {11, 660, 0.0, 60.0},   // the first longer run sets its own rate
        {20, 600, 40.0, 32.5},  // 0.75 of the new rate, 0.25 of the old
        {60, 600, 0.005, 10.0}, // a rate below 0.01 counts as none
        {20, 0, 40.0, 40.0},    // no frame drawn: the rate is left
    };
    for (const auto& c : cases) {
        // The clock goes back to At(0) before each Init, so the run starts at the base time and
        // lasts exactly c.seconds.
        m_Now = At(0);
        auto stats = MakeStats();
        stats->Init();
        stats->screensaver = {2, 100, c.oldAvg, QStringLiteral("2020-01-01")};
        for (int i = 0; i < c.frames; ++i)
            stats->OnFrame();
        m_Now = At(c.seconds);
        EXPECT_TRUE(stats->Exit());
        EXPECT_EQ(stats->screensaver.runcount, 3) << c.seconds;
        EXPECT_EQ(stats->screensaver.runtime, 100 + c.seconds);
        EXPECT_DOUBLE_EQ(stats->screensaver.avgfps, c.expectedAvg) << c.seconds << " " << c.frames;
        // lastrun takes the date at Init, not at Exit; every case here falls on one day, so the
        // two can't be told apart.
        EXPECT_EQ(stats->screensaver.lastrun, QStringLiteral("2024-03-01")); // the run's start
    }
}

TEST_F(StatsTest, EachAppKindCountsInItsOwnProduct)
{
    const struct {
        EAppKind kind;
        const char* product; // null: the kind has none and nothing is written
    } cases[] = {
        {AK_Screensaver, "screensaver"},
        {AK_Winamp, "winampvis"},
        {AK_WMP, "wmpvis"},
        {AK_Editor, "editor"},
        {AK_Config, "config"},
        {AK_Window, nullptr},
        {AK_iTunes, nullptr},
    };
    for (const auto& c : cases) {
        // The file is removed first, so a kind without a product is seen to write nothing rather
        // than leaving a file from an earlier case.
        QFile::remove(CStats::GetFilePath());
        m_pApp->m_AppKind = c.kind;
        auto stats = MakeStats();
        stats->Init();
        EXPECT_TRUE(stats->Exit());
        if (!c.product) {
            EXPECT_FALSE(QFile::exists(CStats::GetFilePath())) << c.kind;
            continue;
        }
        TiXmlDocument document;
        document.Parse(ReadAll(CStats::GetFilePath()).constData());
        ASSERT_NE(document.RootElement(), nullptr) << c.kind;
        for (const TiXmlElement* e = document.RootElement()->FirstChildElement(); e;
             e = e->NextSiblingElement())
            EXPECT_EQ(Attribute(e, "runcount"), std::string(e->Value()) == c.product ? "1" : "0")
                << c.kind << " " << e->Value();
    }
}

TEST_F(StatsTest, UploadsAtStartWhenTheLastOneIsMoreThanAWeekOld)
{
    m_pApp->m_pCfg->StatsUploadUrl = QStringLiteral("http://127.0.0.1:9/");
    // 604800 s is one week. An upload is due only when more than a week has passed since
    // lastupload, so exactly a week is not enough. With lastupload at 12:01, 604861 is one second
    // past its week. A lastupload later than the clock never counts as due.
    const struct {
        const char* lastupload;
        qint64 now; // seconds after 2024-03-01 12:00
        bool uploads;
    } cases[] = {
        {"", 0, true},                     // never uploaded
        {"20240301 12:00", 604800, false}, // exactly a week: not yet
        {"20240301 12:00", 604801, true},  // one second more
        {"20240301 12:00", 86400, false},  // a day
        {"20240301 12:01", 0, false},      // in the future (clock set back)
        {"20240301 12:01", 604800, false}, // ... until it is a week past
        {"20240301 12:01", 604861, true},
    };
    for (const auto& c : cases) {
        // The file is rewritten for each case, so each Init sees only its own lastupload.
        const QByteArray text = WriteStatsFile(c.lastupload);
        m_Uploads = 0;
        m_Now = At(c.now);
        auto stats = MakeStats();
        stats->Init();
        EXPECT_EQ(m_Uploads, c.uploads ? 1 : 0) << c.lastupload << " +" << c.now;
        if (c.uploads) {
            EXPECT_EQ(m_UploadHost, QStringLiteral("http://127.0.0.1:9/"));
            // The path is appended to the configured address as given, and the body is the file
            // exactly as read.
            EXPECT_EQ(m_UploadPath, QStringLiteral("zqstats"));
            EXPECT_EQ(m_UploadBody, text);
        }
    }
    EXPECT_TRUE(LogContains("Uploading anonymous usage statistics"));
}

TEST_F(StatsTest, NoUploadInPreviewEditorConfigFreshInstallOrWhenOff)
{
    m_pApp->m_pCfg->StatsUploadUrl = QStringLiteral("http://127.0.0.1:9/");
    const struct {
        const char* name;
        ERunMode mode;
        EAppKind kind;
        bool file;
        bool enabled;
    } cases[] = {
        {"preview", RM_Preview, AK_Screensaver, true, true},
        {"editor", RM_FullScreen, AK_Editor, true, true},
        {"config", RM_FullScreen, AK_Config, true, true},
        {"fresh install", RM_FullScreen, AK_Screensaver, false, true},
        {"off", RM_FullScreen, AK_Screensaver, true, false},
        {"due", RM_FullScreen, AK_Screensaver, true, true}, // the control case
    };
    for (const auto& c : cases) {
        // Removing the file first makes the "fresh install" case really have none; every other
        // case then writes a due file with an empty lastupload.
        QFile::remove(CStats::GetFilePath());
        if (c.file)
            WriteStatsFile("");
        m_pApp->m_RunMode = c.mode;
        m_pApp->m_AppKind = c.kind;
        m_Uploads = 0;
        auto stats = MakeStats();
        // SetEnabled is called before Init, so a disabled object doesn't upload even when a due
        // file is present.
        stats->SetEnabled(c.enabled);
        stats->Init();
        // Only the full-screen screensaver with a file and statistics on uploads; preview, editor,
        // config, a fresh install and "off" don't.
        EXPECT_EQ(m_Uploads, std::string(c.name) == "due" ? 1 : 0) << c.name;
    }
}

TEST_F(StatsTest, WithoutAnHttpAddressNothingIsSent)
{
    const struct {
        const char* url;
        const char* line;
    } cases[] = {
        {"", "No address set for the upload of anonymous usage statistics"},
        {"https://stats.example.org/",
         "The upload address of anonymous usage statistics is no http address"},
        {"stats.example.org",
         "The upload address of anonymous usage statistics is no http address"},
    };
    for (const auto& c : cases) {
        WriteStatsFile("");
        m_pApp->m_pCfg->StatsUploadUrl = QString::fromUtf8(c.url);
        m_Uploads = 0;
        auto stats = MakeStats();
        stats->Init();
        EXPECT_EQ(m_Uploads, 0) << c.url;
        EXPECT_TRUE(LogContains(c.line)) << c.url;
    }
}

TEST_F(StatsTest, AnUploadThatCannotStartKeepsLastUpload)
{
    m_pApp->m_pCfg->StatsUploadUrl = QStringLiteral("http://127.0.0.1:9/");
    WriteStatsFile("20240101 08:30");
    // Thirty days after the base time, lastupload is far over a week old, so Init tries the upload
    // and the starter returns false.
    m_Now = At(30 * 86400);
    m_StartResult = false;
    auto stats = MakeStats();
    stats->Init();
    EXPECT_EQ(m_Uploads, 1);
    EXPECT_TRUE(LogContains(
        "No internet connection found. Postponing upload of anonymous usage statistics."));
    EXPECT_TRUE(stats->Exit());
    // An upload that never started leaves lastupload as it was, so the next run tries again.
    EXPECT_EQ(SavedLastUpload(), "20240101 08:30");
}

TEST_F(StatsTest, OneUploadPerProcessEvenWhenTheFirstHasNotFinished)
{
    m_pApp->m_pCfg->StatsUploadUrl = QStringLiteral("http://127.0.0.1:9/");
    WriteStatsFile("");
    auto stats = MakeStats();
    stats->Init();
    EXPECT_EQ(m_Uploads, 1);
    // The recorded upload never reports success, so Exit writes the empty lastupload back.
    EXPECT_TRUE(stats->Exit()); // the recorded upload never finishes: lastupload stays
    EXPECT_EQ(SavedLastUpload(), "");
    // A second Init on the same object starts no further upload, even though the first has not
    // finished and the file still looks due.
    stats->Init(); // the next project of the same process
    EXPECT_EQ(m_Uploads, 1);
}

TEST_F(StatsTest, UploadPostsTheFileAndAdvancesLastUploadOnceTaken)
{
    CLocalHttpServer server(200);
    ASSERT_TRUE(server.IsListening());
    // The target is the configured address followed by "zqstats"; the trailing slash of the
    // address makes "/service/zqstats".
    m_pApp->m_pCfg->StatsUploadUrl = QString::fromStdString(server.Url() + "/service/");
    const QByteArray text = WriteStatsFile("20240101 08:30");
    // Eight days and 125 s after the base time: more than a week past "20240101 08:30", and
    // 2024-03-09 12:02:05 on the clock.
    m_Now = At(8 * 86400 + 125);

    auto stats = MakeStats(true);
    stats->Init();
    sHttpRequest request;
    ASSERT_TRUE(server.WaitForRequest(&request));
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Target, "/service/zqstats");
    EXPECT_EQ(request.Header("content-type"), "text/xml");
    EXPECT_EQ(request.Header("user-agent"), "Glimra 2.0");
    EXPECT_EQ(request.Body, text.toStdString());

    // The real job runs apart from Init; the test waits up to 20 s for it to end.
    ASSERT_TRUE(stats->GetUploadJob()->WaitFinished(20000));
    EXPECT_EQ(stats->GetUploadJob()->GetResult(), CStatsUploadJob::R_Succeeded);
    m_Now = At(8 * 86400 + 600);
    EXPECT_TRUE(stats->Exit());
    // lastupload takes the time the upload started, to the minute, not the later time of Exit
    // (12:10).
    EXPECT_EQ(SavedLastUpload(), "20240309 12:02"); // when the upload started
}

TEST_F(StatsTest, AFailedPostKeepsLastUpload)
{
    // The server is destroyed at the end of the block, so its port is left with nothing listening
    // and a connection to it fails.
    int closedPort = 0;
    {
        CLocalHttpServer closed;
        closedPort = closed.Port();
    }
    CLocalHttpServer failing(500);
    // One address answers with status 500 and one refuses the connection; both must count as
    // failed.
    const std::string urls[] = {failing.Url(), "http://127.0.0.1:" + std::to_string(closedPort)};
    for (const std::string& url : urls) {
        m_pApp->m_pCfg->StatsUploadUrl = QString::fromStdString(url);
        WriteStatsFile("20240101 08:30");
        m_Now = At(8 * 86400);
        auto stats = MakeStats(true);
        stats->Init();
        ASSERT_TRUE(stats->GetUploadJob()->WaitFinished(20000)) << url;
        EXPECT_EQ(stats->GetUploadJob()->GetResult(), CStatsUploadJob::R_Failed) << url;
        EXPECT_TRUE(stats->Exit());
        EXPECT_EQ(SavedLastUpload(), "20240101 08:30") << url;
    }
    // Only the server that listens got a request, and only one.
    EXPECT_EQ(failing.RequestCount(), 1u);
}

TEST_F(StatsTest, UnreadableFilesStartAFreshInstall)
{
    m_pApp->m_pCfg->StatsUploadUrl = QStringLiteral("http://127.0.0.1:9/");
    // 200000 "<a>" openers without closers.
    QByteArray deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    // Closers that are no closers to the parser: a "/>" inside an attribute value
    // (either quote), "</a>" inside comments and CDATA, and a stray "</a>" before the
    // root. Each file nests far deeper than the parser's stack allows.
    QByteArray slashInValues;
    QByteArray closersInComments;
    QByteArray closersInCdata;
    QByteArray strayClosers = QByteArray("</a>").repeated(40);
    // Names of DEL bytes, and closers that an entity hides inside a value.
    const QByteArray delNames =
        "<zqstats>" + QByteArray("<\x7f>").repeated(50000) + QByteArray("</\x7f>").repeated(50000);
    const QByteArray entityClosers =
        "<zqstats>" + QByteArray("<a x=\"&#x\"></a>x1;\">").repeated(50000);
    for (int i = 0; i < 60000; ++i) {
        slashInValues += i % 2 ? "<a x=\"/>\">" : "<a y = '/>/>'>";
        closersInComments += "<a><!--</a>-->";
        closersInCdata += "<a><![CDATA[</a>]]>";
        strayClosers += "<a>";
    }
    QByteArray huge = "<zqstats installdate=\"";
    // 2 << 20 is 2097152 'x' bytes, so the file is over a MiB.
    huge += QByteArray(2 << 20, 'x');
    huge += "\"/>";
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"empty.dat", ReadAll(Fixture("empty.dat"))},
        {"not_xml.dat", ReadAll(Fixture("not_xml.dat"))},
        {"truncated.xml", ReadAll(Fixture("truncated.xml"))},
        {"mismatched.xml", ReadAll(Fixture("mismatched.xml"))},
        {"wrong_root.xml", ReadAll(Fixture("wrong_root.xml"))},
        {"nul_after_space.dat", ReadAll(Fixture("nul_after_space.dat"))},
        {"deeply nested", deep},
        {"\"/>\" inside attribute values", slashInValues},
        {"closers inside comments", closersInComments},
        {"closers inside CDATA", closersInCdata},
        {"stray closers before the root", strayClosers},
        {"names of DEL bytes", delNames},
        {"closers hidden by entities", entityClosers},
        {"over a MiB", huge},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteAll(CStats::GetFilePath(), c.text)) << c.name;
        // The log is reset for each case so the "Statistics file" line is checked for this file
        // alone.
        ResetLog();
        CaptureLog();
        m_Uploads = 0;
        auto stats = MakeStats();
        // A file that can't be read must neither add a count nor leave one it partly read.
        stats->screensaver.runcount = 0;
        stats->Init();
        EXPECT_TRUE(stats->m_FreshInstall) << c.name;
        EXPECT_TRUE(IsInstallId(stats->installid)) << c.name;
        EXPECT_EQ(stats->screensaver.runcount, 0) << c.name;
        EXPECT_EQ(m_Uploads, 0) << c.name;
        bool logged = false;
        for (const std::string& line : LogLines())
            logged = logged || line.rfind("Statistics file \"", 0) == 0;
        EXPECT_TRUE(logged) << c.name;
        // The run still ends in a sound file.
        EXPECT_TRUE(stats->Exit()) << c.name;
        auto reread = MakeStats();
        reread->Init();
        // Exit replaces the unreadable file with a sound one, so the next Init reads it and keeps
        // the same install id.
        EXPECT_FALSE(reread->m_FreshInstall) << c.name;
        EXPECT_EQ(reread->installid, stats->installid) << c.name;
    }
}

TEST_F(StatsTest, OddValuesAreReadAsFarAsTheyAreSound)
{
    ASSERT_TRUE(WriteAll(CStats::GetFilePath(), ReadAll(Fixture("odd_values.xml"))));
    auto stats = MakeStats();
    // These preset values show what Init keeps: a missing installid replaces "kept?" with empty,
    // while a missing lastrun or a missing product element leaves the preset values as they were.
    stats->installid = QStringLiteral("kept?");
    stats->screensaver.lastrun = QStringLiteral("2001-01-01");
    stats->wmpvis = {5, 6, 7.0, QStringLiteral("2002-02-02")};
    stats->Init();
    EXPECT_FALSE(stats->m_FreshInstall);
    EXPECT_EQ(stats->installdate, QStringLiteral("2023-12-24"));
    EXPECT_TRUE(stats->installid.isEmpty()); // missing: empty
    EXPECT_FALSE(stats->lastupload.IsSet());

    const struct {
        const char* name;
        const CStatsProduct& read;
        CStatsProduct expected;
    } products[] = {
        // Out of range clamps, a missing lastrun stays, NaN reads as 0.
        {"screensaver", stats->screensaver, {INT_MAX, -5, 0.0, QStringLiteral("2001-01-01")}},
        {"winampvis", stats->winampvis, {0, INT_MIN, 0.0, QString()}},
        {"wmpvis", stats->wmpvis, {5, 6, 7.0, QStringLiteral("2002-02-02")}},   // no element
        {"editor", stats->editor, {1, 12, 59.8, QStringLiteral("2024-01-05")}}, // the first one
        {"config", stats->config, {0, 0, 0.0, QString()}},
    };
    for (const auto& p : products) {
        EXPECT_EQ(p.read.runcount, p.expected.runcount) << p.name;
        EXPECT_EQ(p.read.runtime, p.expected.runtime) << p.name;
        EXPECT_EQ(p.read.lastrun, p.expected.lastrun) << p.name;
        EXPECT_DOUBLE_EQ(p.read.avgfps, p.expected.avgfps) << p.name;
    }
    // The fixture is due for an upload, but no address is set, so the log tells why nothing was
    // sent.
    EXPECT_TRUE(LogContains("No address set for the upload of anonymous usage statistics"));
}

TEST_F(StatsTest, WhenOffOnlyTheRunLineIsWritten)
{
    auto stats = MakeStats();
    stats->SetEnabled(false);
    stats->Init();
    // With statistics off, SceneStart remembers no scene.
    stats->SceneStart(QStringLiteral("[apppath]scenes/a.zqc"));
    EXPECT_TRUE(stats->m_SceneName.isEmpty());
    stats->OnFrame();
    m_Now = At(30);
    EXPECT_TRUE(stats->Exit());
    // The second Exit finds the run already closed and neither logs nor writes again.
    EXPECT_TRUE(stats->Exit()); // the run is closed: nothing more
    EXPECT_FALSE(QFile::exists(CStats::GetFilePath()));
    int runLines = 0;
    for (const std::string& line : LogLines())
        runLines += line.rfind("Runtime: ", 0) == 0;
    EXPECT_EQ(runLines, 1);
    // One frame in 30 s is 1/30 = 0.033333 fps.
    EXPECT_TRUE(LogContains("Runtime: 30 Frames: 1 Fps: 0.033333"));
}

TEST_F(StatsTest, ExitWithoutARunDoesNothing)
{
    auto stats = MakeStats();
    // Exit before any Init has no run to close, so it returns true, writes no file and logs no run
    // line.
    EXPECT_TRUE(stats->Exit());
    EXPECT_FALSE(QFile::exists(CStats::GetFilePath()));
    for (const std::string& line : LogLines())
        EXPECT_NE(line.rfind("Runtime: ", 0), 0u) << line;
}

TEST_F(StatsTest, SceneStartRemembersTheSceneExceptInEditorAndConfig)
{
    const struct {
        EAppKind kind;
        bool remembered;
    } cases[] = {{AK_Screensaver, true}, {AK_WMP, true}, {AK_Editor, false}, {AK_Config, false}};
    // Each case makes its own object and never calls Init; SceneStart alone decides what is
    // remembered.
    for (const auto& c : cases) {
        m_pApp->m_AppKind = c.kind;
        auto stats = MakeStats();
        stats->SceneStart(QStringLiteral("[apppath]scenes/a.zqc"));
        EXPECT_EQ(stats->m_SceneName.isEmpty(), !c.remembered) << c.kind;
        EXPECT_EQ(stats->m_SceneStart.IsSet(), c.remembered) << c.kind;
        // SceneEnd clears both name and start time, also when nothing was remembered.
        stats->SceneEnd();
        EXPECT_TRUE(stats->m_SceneName.isEmpty());
        EXPECT_FALSE(stats->m_SceneStart.IsSet());
    }
}

TEST_F(StatsTest, AFailedSaveIsReportedAndSwitchesTheStatisticsOff)
{
    // A folder in the file's place makes the write fail and stays untouched afterwards.
    ASSERT_TRUE(QDir().mkpath(CStats::GetFilePath())); // a folder where the file belongs
    auto stats = MakeStats();
    stats->Init();
    m_Now = At(3);
    EXPECT_FALSE(stats->Exit());
    // A failed save reports false, disables statistics, and makes its log line the first error.
    EXPECT_FALSE(stats->IsEnabled());
    EXPECT_EQ(std::string(CLog::GetFirstError()).rfind("Stats failed during exit: cannot write", 0),
              0u)
        << CLog::GetFirstError();
    EXPECT_TRUE(QFileInfo(CStats::GetFilePath()).isDir());
}

TEST_F(StatsTest, AFailedSaveLeavesTheOldFile)
{
    // The disk fills up while writing: the old file keeps its content.
    const QByteArray old = WriteStatsFile("20240101 08:30");
    auto stats = MakeStats();
    stats->Init();
    stats->screensaver.runcount = 1000;
    struct rlimit previous;
    // The size cap of 100 bytes, smaller than the document of the old file, makes the save fail
    // partway, and the test checks that the old file stays whole.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = stats->Exit();
    // The old cap is restored before any check, so a failing check doesn't leave it on for later
    // tests.
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadAll(CStats::GetFilePath()), old);
    EXPECT_EQ(std::string(CLog::GetFirstError()).rfind("Stats failed during exit: cannot write", 0),
              0u)
        << CLog::GetFirstError();
}

TEST_F(StatsTest, ASaveOnAFullDiskFailsAndKeepsTheOldFile)
{
    const QString folder = QFileInfo(CStats::GetFilePath()).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    testsupport::CFullDisk disk(folder);
    // The tmpfs mount needs root, so without it the test is skipped, not failed.
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const QByteArray old = WriteStatsFile("20240101 08:30");
    auto stats = MakeStats();
    stats->Init();
    stats->screensaver.runcount = 1000;
    // The disk is filled only after Init has read the old file, so just the save at Exit meets the
    // full disk.
    ASSERT_TRUE(disk.Fill());
    EXPECT_FALSE(stats->Exit());
    EXPECT_EQ(ReadAll(CStats::GetFilePath()), old);
    EXPECT_EQ(std::string(CLog::GetFirstError()).rfind("Stats failed during exit: cannot write", 0),
              0u)
        << CLog::GetFirstError();
}

TEST_F(StatsTest, SettingsKeepTheUploadAddress)
{
    const QString path = m_Root + "/config.xml";
    CCfg cfg;
    EXPECT_TRUE(cfg.StatsUploadUrl.isEmpty()); // none is built in
    ASSERT_TRUE(cfg.Save(path));
    // An unset address adds no "StatsUploadUrl" entry to the saved settings.
    EXPECT_FALSE(ReadAll(path).contains("StatsUploadUrl")); // unset: the file is unchanged

    cfg.StatsUploadUrl = QStringLiteral("http://stats.example.org/service/");
    ASSERT_TRUE(cfg.Save(path));
    CCfg loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(loaded.StatsUploadUrl, cfg.StatsUploadUrl);
}

TEST(StatsUploadExitTest, TheProcessEndsCleanlyWhileAnUploadWaits)
{
    // The "threadsafe" style runs the block in a new run of the test binary, and the HTTP server
    // and the upload job start their work inside that child. The server never answers, so the
    // child must exit with code 0 while the upload still waits; codes 3 and 4 tell a failed start
    // from a request that never arrived.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A server that takes the request and never answers.
            CLocalHttpServer server(0);
            auto job = std::make_shared<CStatsUploadJob>();
            if (!StartStatsUpload(job, QString::fromStdString(server.Url()),
                                  QStringLiteral("zqstats"), QByteArray("<zqstats/>")))
                std::exit(3);
            sHttpRequest request;
            if (!server.WaitForRequest(&request))
                std::exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
