/*
 * Exercises CCfg, the settings record that Load reads from an XML document and Save writes back.
 * The load cases start from a prefilled record, so fields a file leaves alone can be told apart
 * from fields it resets, and each case states whether Load returns true. Other tests check the
 * exact log lines a load writes, the exact text Save produces, and that three save/load rounds
 * under a German locale keep every value. The rest check that a failed save keeps the old file,
 * that out-of-range values fall back to defaults with a log line, and that a file over 1048576
 * bytes is refused.
 */
#include "app/cfg.h"

#include "tests/app/appenvironment.h"
#include "tests/support/fulldisk.h"

#include <QFile>
#include <QLocale>

#include <functional>
#include <sys/resource.h>

namespace {

// Joins the data-directory macro and "/app/" into one literal, then appends the name;
// "cfg_pixels.xml" becomes cfg_pixels.xml in the app folder under that directory.
QString Fixture(const char* name)
{
    return QStringLiteral(GLIMRA_TEST_DATA_DIR "/app/") + QLatin1String(name);
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// content.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and every byte was written; a short write counts as a failure.
bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Covers the stored settings; the run-time file names are checked separately because the tests
// below expect loads to leave them alone.
void ExpectDefaults(const CCfg& cfg)
{
    EXPECT_TRUE(cfg.Playlist.isEmpty());
    EXPECT_TRUE(cfg.SendAnonymousUsageInfo);
    EXPECT_TRUE(cfg.CheckForNewVersion);
    EXPECT_TRUE(cfg.AutoGotoNextScene);
    EXPECT_TRUE(cfg.RandomizeScene);
    EXPECT_TRUE(cfg.CaptureSound);
    EXPECT_EQ(cfg.MaxSilenceTime, 10);
    EXPECT_EQ(cfg.MinRunTime, 9);
    EXPECT_EQ(cfg.MaxRunTime, 14);
    EXPECT_FLOAT_EQ(cfg.TransitionTime, 3.0f);
    EXPECT_FLOAT_EQ(cfg.SceneFromScale, 1.0f);
    EXPECT_FLOAT_EQ(cfg.SceneToScale, 0.5f);
    EXPECT_FLOAT_EQ(cfg.PostProcessingProbability, 0.3f);
    EXPECT_TRUE(cfg.RenderTargetInPercent);
    EXPECT_DOUBLE_EQ(cfg.RenderTargetWidth, 1.0);
    EXPECT_DOUBLE_EQ(cfg.RenderTargetHeight, 1.0);
    EXPECT_TRUE(cfg.Screens.isEmpty());
}

class CfgTest : public AppEnvironment {};

TEST_F(CfgTest, StartsWithTheDefaults)
{
    CCfg cfg;
    ExpectDefaults(cfg);
    EXPECT_TRUE(cfg.CommandLine.isEmpty());
    EXPECT_TRUE(cfg.SongFile.isEmpty());
    EXPECT_TRUE(cfg.StartFile.isEmpty());
    EXPECT_TRUE(cfg.MovieFile.isEmpty());
}

// Every file is loaded into a record that already holds one screen, pixel-mode
// render-target sizes and run-time file names, so that "left alone" can be seen.
struct LoadCase {
    // Fixture file name inside the app data folder.
    const char* file;
    // The value Load is expected to return.
    bool loads;
    // Null means the load must be refused and the record must stay exactly as prefilled.
    std::function<void(const CCfg&)> check;
};

// Every value set here differs from the default: pixel mode at 640x480, one screen named
// "previous", and a start file and command line that no load may change.
void Prefill(CCfg& cfg)
{
    CCfgScreen screen;
    screen.Id = "previous";
    screen.SectionWidth = 1.0;
    screen.SectionHeight = 1.0;
    cfg.Screens.append(screen);
    cfg.RenderTargetInPercent = false;
    cfg.RenderTargetWidth = 640.0;
    cfg.RenderTargetHeight = 480.0;
    cfg.StartFile = "start.zqc";
    cfg.CommandLine = "Glimra /f start.zqc";
}

// Passes only when the renderer kept the prefilled pixel size and its single screen.
void ExpectPrefilledRenderer(const CCfg& cfg)
{
    EXPECT_FALSE(cfg.RenderTargetInPercent);
    EXPECT_DOUBLE_EQ(cfg.RenderTargetWidth, 640.0);
    EXPECT_DOUBLE_EQ(cfg.RenderTargetHeight, 480.0);
    ASSERT_EQ(cfg.Screens.size(), 1);
    EXPECT_EQ(cfg.Screens[0].Id, QString("previous"));
}

// Besides the cases with their own checks, cfg_empty_height keeps the whole prefilled renderer and
// cfg_empty_renderogl empties the screen list. The last four files (wrong root, empty, garbage,
// missing) are refused.
const LoadCase kLoadCases[] = {
    {"cfg_missing_attribute.xml", true,
     [](const CCfg& cfg) {
         // A missing attribute of a present element reads as 0, not the default.
         EXPECT_EQ(cfg.MaxSilenceTime, 0);
         // The bracketed path prefix is stored as written; the load does not expand it.
         EXPECT_EQ(cfg.Playlist, QString("[userpath]playlists/mine.zqp"));
         EXPECT_TRUE(cfg.AutoGotoNextScene);
         EXPECT_FALSE(cfg.RandomizeScene);
         EXPECT_EQ(cfg.MinRunTime, 9); // no Scene element: left alone
         ExpectPrefilledRenderer(cfg);
     }},
    {"cfg_config_only.xml", true,
     [](const CCfg& cfg) {
         // Among the values checked, only CheckForNewVersion differs from its default.
         EXPECT_FALSE(cfg.CheckForNewVersion);
         EXPECT_TRUE(cfg.SendAnonymousUsageInfo);
         EXPECT_EQ(cfg.MaxSilenceTime, 10);
         EXPECT_TRUE(cfg.RandomizeScene);
         EXPECT_FLOAT_EQ(cfg.PostProcessingProbability, 0.3f);
     }},
    {"cfg_value_forms.xml", true,
     [](const CCfg& cfg) {
         EXPECT_FALSE(cfg.AutoGotoNextScene);
         EXPECT_TRUE(cfg.RandomizeScene); // "01" converts to 1
         EXPECT_FALSE(cfg.CaptureSound);  // "2" does not
         EXPECT_EQ(cfg.MaxSilenceTime, 25);
         EXPECT_EQ(cfg.MinRunTime, 5);
         EXPECT_EQ(cfg.MaxRunTime, 0);                          // not a number
         EXPECT_FLOAT_EQ(cfg.PostProcessingProbability, 0.33f); // whole percent
         EXPECT_FLOAT_EQ(cfg.TransitionTime, 2.5f);
         EXPECT_FLOAT_EQ(cfg.SceneFromScale, 0.337f); // not truncated
         EXPECT_FLOAT_EQ(cfg.SceneToScale, 0.5f);     // "%" is optional
         EXPECT_TRUE(cfg.RenderTargetInPercent);      // the width decides the mode
         EXPECT_DOUBLE_EQ(cfg.RenderTargetWidth, 0.8);
         EXPECT_DOUBLE_EQ(cfg.RenderTargetHeight, 7.2);
         EXPECT_FALSE(cfg.CheckForNewVersion); // only exactly "1" is true
         EXPECT_TRUE(cfg.SendAnonymousUsageInfo);
     }},
    {"cfg_pixels.xml", true,
     [](const CCfg& cfg) {
         // The file's size puts the record into pixel mode with those values.
         EXPECT_FALSE(cfg.RenderTargetInPercent);
         EXPECT_DOUBLE_EQ(cfg.RenderTargetWidth, 1280.0);
         EXPECT_DOUBLE_EQ(cfg.RenderTargetHeight, 720.0);
         ASSERT_EQ(cfg.Screens.size(), 1); // no RenderOGL: the list stays
         EXPECT_EQ(cfg.Screens[0].Id, QString("previous"));
     }},
    {"cfg_empty_height.xml", true, ExpectPrefilledRenderer},
    {"cfg_screens.xml", true,
     [](const CCfg& cfg) {
         EXPECT_EQ(cfg.MaxSilenceTime, 10); // the Screensaver inside Unknown is skipped
         EXPECT_TRUE(cfg.RenderTargetInPercent);
         EXPECT_DOUBLE_EQ(cfg.RenderTargetWidth, 1.0);
         ASSERT_EQ(cfg.Screens.size(), 2);
         EXPECT_EQ(cfg.Screens[0].Id, QString("DP-2")); // black: kept whatever its section
         EXPECT_TRUE(cfg.Screens[0].LeaveBlack);
         EXPECT_EQ(cfg.Screens[1].Id, QString("HDMI-1"));
         EXPECT_FALSE(cfg.Screens[1].LeaveBlack);
         // The second screen keeps its section exactly as written.
         EXPECT_DOUBLE_EQ(cfg.Screens[1].SectionX, 0.25);
         EXPECT_DOUBLE_EQ(cfg.Screens[1].SectionY, 0.5);
         EXPECT_DOUBLE_EQ(cfg.Screens[1].SectionWidth, 0.75);
         EXPECT_DOUBLE_EQ(cfg.Screens[1].SectionHeight, 0.5);
     }},
    {"cfg_empty_renderogl.xml", true, [](const CCfg& cfg) { EXPECT_TRUE(cfg.Screens.isEmpty()); }},
    {"cfg_truncated.xml", true,
     [](const CCfg& cfg) {
         // Read up to the fault; the rest keeps its current values.
         EXPECT_EQ(cfg.Playlist, QString("cut.zqp"));
         EXPECT_EQ(cfg.MaxSilenceTime, 7);
         EXPECT_EQ(cfg.MinRunTime, 20);
         EXPECT_EQ(cfg.MaxRunTime, 30);
         EXPECT_FLOAT_EQ(cfg.PostProcessingProbability, 0.5f);
         // The transition lies past the fault, so TransitionTime keeps its default of 3.
         EXPECT_FLOAT_EQ(cfg.TransitionTime, 3.0f);
         ExpectPrefilledRenderer(cfg);
     }},
    {"cfg_mismatched.xml", true,
     [](const CCfg& cfg) {
         // Mismatched tags do not make the load fail; what was read before them is kept.
         EXPECT_FALSE(cfg.CheckForNewVersion);
         EXPECT_FALSE(cfg.SendAnonymousUsageInfo);
         EXPECT_EQ(cfg.MaxSilenceTime, 4);
         EXPECT_EQ(cfg.MinRunTime, 3);
         EXPECT_FLOAT_EQ(cfg.PostProcessingProbability, 0.1f);
     }},
    {"cfg_wrong_root.xml", false, nullptr},
    {"cfg_empty.xml", false, nullptr},
    {"cfg_garbage.xml", false, nullptr},
    {"cfg_does_not_exist.xml", false, nullptr},
};

TEST_F(CfgTest, LoadsFixtureFiles)
{
    // Each case gets a fresh, prefilled record, so no case can leak values into the next.
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.file);
        CCfg cfg;
        Prefill(cfg);
        EXPECT_EQ(cfg.Load(Fixture(c.file)), c.loads);
        if (c.check) {
            c.check(cfg);
        } else {
            // Refused: nothing changed.
            CCfg fresh;
            Prefill(fresh);
            // Compares with a second prefilled record, so a refused load must leave
            // MaxSilenceTime, the playlist and RandomizeScene exactly as built.
            EXPECT_EQ(cfg.MaxSilenceTime, fresh.MaxSilenceTime);
            EXPECT_EQ(cfg.Playlist, fresh.Playlist);
            EXPECT_EQ(cfg.RandomizeScene, fresh.RandomizeScene);
            ExpectPrefilledRenderer(cfg);
        }
        // The command line's file names are never touched by a load.
        EXPECT_EQ(cfg.StartFile, QString("start.zqc"));
        EXPECT_EQ(cfg.CommandLine, QString("Glimra /f start.zqc"));
    }
}

TEST_F(CfgTest, LoadWritesSummaryOrFailureLines)
{
    // CaptureLog starts a fresh capture, so LogLines holds only what this load writes.
    CaptureLog();
    CCfg cfg;
    ASSERT_TRUE(cfg.Load(Fixture("cfg_screens.xml")));
    // The indentation shows Deserialize running inside Load. The summary prints
    // PostProcessingProbability as a percent with two decimals and percent-mode render targets as
    // "100.00%". The black screen's untouched section prints as 0,0,0,0.
    const std::vector<std::string> expected = {
        " >CCfg::Load",
        "  >CCfg::Deserialize",
        "  <CCfg::Deserialize",
        "Configuration. RandomizeScene:1 AutoGoto:1 RunTime:9-14 CaptureSound:1 MaxSilence:10 "
        "TransitionTime:3.00 ScaleFrom:1.00 ScaleTo:0.50 PostProcessingProbability: 30.00",
        "\tPlaylist requested \"a.zqp\"",
        "\tRender target size: 100.00% 100.00%",
        "\tScreen \"DP-2\" LeaveBlack: 1 SectionToRender:0,0,0,0",
        "\tScreen \"HDMI-1\" LeaveBlack: 0 SectionToRender:0.25,0.5,0.75,0.5",
        " <CCfg::Load",
    };
    EXPECT_EQ(LogLines(), expected);

    CaptureLog();
    CCfg pixels;
    pixels.Load(Fixture("cfg_pixels.xml"));
    // Pixel mode is reported in whole pixels with a "px" suffix.
    EXPECT_TRUE(LogContains("\tRender target size: 1280px 720px"));

    CaptureLog();
    CCfg wrong;
    EXPECT_FALSE(wrong.Load(Fixture("cfg_wrong_root.xml")));
    bool failureLine = false;
    for (const std::string& line : LogLines())
        failureLine = failureLine || line.rfind("Failed to read config file \"", 0) == 0;
    EXPECT_TRUE(failureLine);
    EXPECT_STREQ(CLog::GetFirstError(), ""); // an information line, not an error
}

TEST_F(CfgTest, SavesTheDocumentInItsExactForm)
{
    CCfg cfg;
    // The ampersand checks escaping; SongFile is set only to show that it is never written.
    cfg.Playlist = "[userpath]playlists/a&b.zqp";
    cfg.RandomizeScene = false;
    cfg.MaxSilenceTime = 12;
    cfg.SceneFromScale = 0.337f;
    cfg.PostProcessingProbability = 0.29f;
    cfg.TransitionTime = 2.5f;
    CCfgScreen screen;
    screen.Id = "DP-1";
    screen.SectionX = 0.125;
    screen.SectionWidth = 0.875;
    screen.SectionHeight = 1.0;
    cfg.Screens.append(screen);
    cfg.SongFile = "never stored.mp3";

    const QString path = m_Root + "/config.xml";
    ASSERT_TRUE(cfg.Save(path));
    // Fractions are written as percents without trailing zeros (0.29 gives "29%", 0.337 gives
    // "33.7%", 0.5 gives "50%"), and whole numbers are written without a decimal point. Each
    // nesting level is indented four spaces, and Config comes after Screensaver.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Glimra>\n"
        "    <Screensaver Playlist=\"[userpath]playlists/a&amp;b.zqp\" AutoGotoNextScene=\"1\" "
        "RandomizeScene=\"0\" CaptureSound=\"1\" MaxSilenceTime=\"12\">\n"
        "        <Scene MinRunTime=\"9\" MaxRunTime=\"14\" PostProcessingProbability=\"29%\"/>\n"
        "        <Transition Time=\"2.5\" SceneFromScale=\"33.7%\" SceneToScale=\"50%\"/>\n"
        "        <Renderer RenderTargetWidth=\"100%\" RenderTargetHeight=\"100%\">\n"
        "            <RenderOGL>\n"
        "                <Screen Id=\"DP-1\" LeaveBlack=\"0\" SectionX=\"0.125\" SectionY=\"0\" "
        "SectionWidth=\"0.875\" SectionHeight=\"1\"/>\n"
        "            </RenderOGL>\n"
        "        </Renderer>\n"
        "    </Screensaver>\n"
        "    <Config CheckForNewVersion=\"1\" SendAnonymousUsageInfo=\"1\"/>\n"
        "</Glimra>\n";
    EXPECT_EQ(ReadAll(path), expected);

    // Pixel mode writes plain numbers with no percent sign and keeps a fraction such as 1080.5.
    cfg.RenderTargetInPercent = false;
    cfg.RenderTargetWidth = 1920.0;
    cfg.RenderTargetHeight = 1080.5;
    ASSERT_TRUE(cfg.Save(path));
    EXPECT_TRUE(ReadAll(path).contains(
        "<Renderer RenderTargetWidth=\"1920\" RenderTargetHeight=\"1080.5\">"));
}

TEST_F(CfgTest, RoundTripKeepsEveryStoredValue)
{
    // Numbers are C-locale text whatever the user's locale.
    const QLocale previous;
    // German uses a comma as the decimal separator, so locale-dependent formatting would write
    // "1,25" instead of "1.25".
    QLocale::setDefault(QLocale(QLocale::German));

    CCfg cfg;
    cfg.Playlist = "[apppath]playlists/default.zqp";
    cfg.SendAnonymousUsageInfo = false;
    cfg.CheckForNewVersion = false;
    cfg.AutoGotoNextScene = false;
    cfg.CaptureSound = false;
    cfg.MinRunTime = 4;
    cfg.MaxRunTime = 40;
    cfg.TransitionTime = 1.25f;
    cfg.SceneFromScale = 0.75f;
    cfg.SceneToScale = 1.5f;
    cfg.PostProcessingProbability = 0.29f;
    cfg.RenderTargetWidth = 0.5;
    cfg.RenderTargetHeight = 0.625;
    CCfgScreen black;
    black.Id = "HDMI-2";
    black.LeaveBlack = true;
    cfg.Screens = {black};

    const QString path = m_Root + "/config.xml";
    CCfg loaded;
    // Round 0 saves cfg and each later round saves what was just loaded, so any drift a save/load
    // cycle adds would pile up over three rounds.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE((round == 0 ? cfg : loaded).Save(path));
        ASSERT_TRUE(loaded.Load(path));
    }
    QLocale::setDefault(previous);

    EXPECT_EQ(loaded.Playlist, cfg.Playlist);
    EXPECT_FALSE(loaded.SendAnonymousUsageInfo);
    EXPECT_FALSE(loaded.CheckForNewVersion);
    EXPECT_FALSE(loaded.AutoGotoNextScene);
    // RandomizeScene was never changed, so its default of true must survive the rounds.
    EXPECT_TRUE(loaded.RandomizeScene);
    EXPECT_FALSE(loaded.CaptureSound);
    EXPECT_EQ(loaded.MinRunTime, 4);
    EXPECT_EQ(loaded.MaxRunTime, 40);
    EXPECT_FLOAT_EQ(loaded.TransitionTime, 1.25f);
    EXPECT_FLOAT_EQ(loaded.SceneFromScale, 0.75f);
    EXPECT_FLOAT_EQ(loaded.SceneToScale, 1.5f);
    EXPECT_FLOAT_EQ(loaded.PostProcessingProbability, 0.29f); // stays 29 % over rounds
    EXPECT_TRUE(loaded.RenderTargetInPercent);
    EXPECT_DOUBLE_EQ(loaded.RenderTargetWidth, 0.5);
    EXPECT_DOUBLE_EQ(loaded.RenderTargetHeight, 0.625);
    ASSERT_EQ(loaded.Screens.size(), 1);
    EXPECT_EQ(loaded.Screens[0].Id, QString("HDMI-2"));
    EXPECT_TRUE(loaded.Screens[0].LeaveBlack);
    // After three rounds the file still holds the whole-percent text.
    EXPECT_TRUE(ReadAll(path).contains("PostProcessingProbability=\"29%\""));
}

TEST_F(CfgTest, FailedSaveReportsFailureAndKeepsTheOldFile)
{
    CCfg cfg;
    CaptureLog();
    // The target is a folder: nothing can replace it.
    const QString folder = MakeDir("config.xml");
    // Save returns false and the folder is left in place.
    EXPECT_FALSE(cfg.Save(folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // A folder that does not exist: the save file cannot even be opened.
    EXPECT_FALSE(cfg.Save(m_Root + "/missing/config.xml"));
    // Both failures log the same line with the quoted path.
    for (const QString& failed : {folder, m_Root + "/missing/config.xml"})
        EXPECT_TRUE(LogContains("Failed to write config file \"" + failed.toStdString() + "\""))
            << failed.toStdString();

    // The disk fills up while writing: the old file keeps its content.
    const QString path = m_Root + "/settings.xml";
    ASSERT_TRUE(WriteAll(path, "old settings"));
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // A soft file-size limit of 100 bytes is far below the length of the saved document, so the
    // write fails partway.
    struct rlimit small = previous;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = cfg.Save(path);
    // Restored before any assertion, so later writes, the log included, are not cut short.
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_FALSE(saved);
    // The failed save leaves the old content, and the listing below shows that no extra file was
    // left beside it.
    EXPECT_EQ(ReadAll(path), QByteArray("old settings"));
    // No leftovers beside the captured log.
    EXPECT_EQ(QDir(m_Root).entryList(QDir::Files), (QStringList{"settings.xml", "test-log.txt"}));
}

TEST_F(CfgTest, ASaveOnAFullDiskFailsAndKeepsTheOldFile)
{
    // Without a mount the test is skipped rather than failed.
    testsupport::CFullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const QString path = disk.Path("config.xml");
    ASSERT_TRUE(WriteAll(path, "old settings"));
    // Filling the disk leaves no room for the new document.
    ASSERT_TRUE(disk.Fill());
    CCfg cfg;
    EXPECT_FALSE(cfg.Save(path));
    EXPECT_EQ(ReadAll(path), QByteArray("old settings"));
    // Only the old file and the filler remain, so the failed save left nothing behind.
    EXPECT_EQ(QDir(disk.Path("")).entryList(QDir::Files), (QStringList{"config.xml", "filler"}));
}

} // namespace

namespace {

// Builds a settings document from five pieces of attribute text for Screensaver, Scene,
// Transition, Renderer and the first screen "M"; an empty piece leaves those attributes out. The
// second screen "B" is always black with no section. The five-argument arg replaces %1 to %5 in
// one pass, so a percent sign in an argument such as "200%" is not taken as a placeholder.
QByteArray SettingsText(const QString& screensaver, const QString& scene, const QString& transition,
                        const QString& renderer, const QString& screen)
{
    return QStringLiteral("<Glimra><Screensaver Playlist=\"a.zqp\" AutoGotoNextScene=\"1\" "
                          "RandomizeScene=\"1\" CaptureSound=\"1\" %1>"
                          "<Scene %2/><Transition %3/><Renderer %4><RenderOGL>"
                          "<Screen Id=\"M\" LeaveBlack=\"0\" %5/>"
                          "<Screen Id=\"B\" LeaveBlack=\"1\"/></RenderOGL></Renderer>"
                          "</Screensaver></Glimra>")
        .arg(screensaver, scene, transition, renderer, screen)
        .toUtf8();
}

} // namespace

TEST_F(CfgTest, ValuesThatTimeOrSizeSomethingStayInRange)
{
    // 0.25 + 0.75 = 1 and 0 + 1 = 1, so this section fits the monitor exactly.
    const QString good =
        "SectionX=\"0.25\" SectionY=\"0\" SectionWidth=\"0.75\" SectionHeight=\"1\"";
    struct Case {
        const char* what;
        QByteArray text;
        const char* logged; // "" when nothing is out of range
        std::function<void(const CCfg&)> check;
    };
    // A rejected value falls back to its default and logs "Setting <name> out of range (<value>);
    // using <default>". Numbers beyond an int, exponent forms, infinities and even 2000000000,
    // which fits an int, are caught the same way. The value is printed in short exponent form,
    // such as 1e+11.
    const Case cases[] = {
        {"sensible values are kept",
         SettingsText("MaxSilenceTime=\"60\"", "MinRunTime=\"1\" MaxRunTime=\"3600\"",
                      "Time=\"0.5\" SceneFromScale=\"200%\" SceneToScale=\"0%\"",
                      "RenderTargetWidth=\"640\" RenderTargetHeight=\"16384\"", good),
         "",
         [](const CCfg& c) {
             // The values checked pass unchanged, including a 200 % scale and a 16384 height in
             // pixel mode, and no out-of-range line is expected.
             EXPECT_EQ(c.MaxSilenceTime, 60);
             EXPECT_EQ(c.MaxRunTime, 3600);
             EXPECT_FLOAT_EQ(c.TransitionTime, 0.5f);
             EXPECT_FLOAT_EQ(c.SceneFromScale, 2.0f);
             EXPECT_FALSE(c.RenderTargetInPercent);
             EXPECT_DOUBLE_EQ(c.RenderTargetHeight, 16384.0);
             EXPECT_DOUBLE_EQ(c.Screens[0].SectionX, 0.25);
         }},
        {"negative times",
         SettingsText("MaxSilenceTime=\"-5\"", "MinRunTime=\"-1\" MaxRunTime=\"14\"", "Time=\"-2\"",
                      "", good),
         "Setting MaxSilenceTime out of range (-5); using 10",
         [](const CCfg& c) {
             // Only the first rejection's line is checked, but MinRunTime and TransitionTime also
             // fall back, to 9 and 3.
             EXPECT_EQ(c.MaxSilenceTime, 10);
             EXPECT_EQ(c.MinRunTime, 9);
             EXPECT_FLOAT_EQ(c.TransitionTime, 3.0f);
         }},
        {"not a number and infinite",
         SettingsText("", "PostProcessingProbability=\"250%\"",
                      "Time=\"nan\" SceneFromScale=\"inf%\" SceneToScale=\"1e300%\"", "", good),
         "Setting TransitionTime out of range (nan); using 3",
         [](const CCfg& c) {
             // 250 %, infinity and 1e300 % fall back to their defaults as well, though only the
             // TransitionTime line is checked.
             EXPECT_FLOAT_EQ(c.TransitionTime, 3.0f);
             EXPECT_FLOAT_EQ(c.SceneFromScale, 1.0f);
             EXPECT_FLOAT_EQ(c.SceneToScale, 0.5f);
             EXPECT_FLOAT_EQ(c.PostProcessingProbability, 0.3f);
         }},
        {"run time not a number",
         SettingsText("", "MinRunTime=\"nan\" MaxRunTime=\"14\"", "", "", good),
         "Setting MinRunTime out of range (nan); using 9",
         [](const CCfg& c) { EXPECT_EQ(c.MinRunTime, 9); }},
        {"run time beyond an int",
         SettingsText("", "MinRunTime=\"9\" MaxRunTime=\"99999999999\"", "", "", good),
         "Setting MaxRunTime out of range (1e+11); using 14",
         [](const CCfg& c) { EXPECT_EQ(c.MaxRunTime, 14); }},
        {"silence time in exponent form, beyond a day",
         SettingsText("MaxSilenceTime=\"1e99\"", "", "", "", good),
         "Setting MaxSilenceTime out of range (1e+99); using 10",
         [](const CCfg& c) { EXPECT_EQ(c.MaxSilenceTime, 10); }},
        {"silence time negative infinity",
         SettingsText("MaxSilenceTime=\"-inf\"", "", "", "", good),
         "Setting MaxSilenceTime out of range (-inf); using 10",
         [](const CCfg& c) { EXPECT_EQ(c.MaxSilenceTime, 10); }},
        {"absurd run time",
         SettingsText("", "MinRunTime=\"9\" MaxRunTime=\"2000000000\"", "", "", good),
         "Setting MaxRunTime out of range (2e+09); using 14",
         [](const CCfg& c) { EXPECT_EQ(c.MaxRunTime, 14); }},
        {"render target beyond any device",
         SettingsText("", "", "", "RenderTargetWidth=\"1e12\" RenderTargetHeight=\"720\"", good),
         "Setting RenderTargetWidth/Height out of range (1e+12, 720); using 100%",
         [](const CCfg& c) {
             // One bad dimension resets both of them and switches the record to percent mode at
             // 100 %.
             EXPECT_TRUE(c.RenderTargetInPercent);
             EXPECT_DOUBLE_EQ(c.RenderTargetWidth, 1.0);
             EXPECT_DOUBLE_EQ(c.RenderTargetHeight, 1.0);
         }},
        {"render target in percent, not a number",
         SettingsText("", "", "", "RenderTargetWidth=\"nan%\" RenderTargetHeight=\"50%\"", good),
         "Setting RenderTargetWidth/Height out of range (nan, 0.5); using 100%",
         [](const CCfg& c) { EXPECT_DOUBLE_EQ(c.RenderTargetHeight, 1.0); }},
        {"a section outside its monitor",
         SettingsText("", "", "", "",
                      "SectionX=\"0.5\" SectionY=\"0\" SectionWidth=\"0.75\" SectionHeight=\"1\""),
         "Screen \"M\" section out of range; rendering whole",
         [](const CCfg& c) {
             // 0.5 + 0.75 = 1.25 goes past the right edge, so the section becomes the whole
             // monitor, 0,0,1,1.
             ASSERT_EQ(c.Screens.size(), 2);
             EXPECT_DOUBLE_EQ(c.Screens[0].SectionX, 0.0);
             EXPECT_DOUBLE_EQ(c.Screens[0].SectionWidth, 1.0);
             EXPECT_TRUE(c.Screens[1].LeaveBlack); // a black monitor keeps its empty section
             EXPECT_DOUBLE_EQ(c.Screens[1].SectionWidth, 0.0);
         }},
    };
    const QString path = m_Root + "/config.xml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteAll(path, c.text));
        CaptureLog();
        CCfg cfg;
        // Every case still loads; only the offending values are replaced.
        ASSERT_TRUE(cfg.Load(path));
        c.check(cfg);
        bool outOfRange = false;
        for (const std::string& line : LogLines())
            outOfRange = outOfRange || line.find("out of range") != std::string::npos;
        // A non-empty expectation must appear in the log; an empty one means no line may mention
        // "out of range".
        if (*c.logged)
            EXPECT_TRUE(LogContains(c.logged));
        else
            EXPECT_FALSE(outOfRange);
    }
}

TEST_F(CfgTest, AnOversizedFileIsNotRead)
{
    QByteArray text = SettingsText("MaxSilenceTime=\"77\"", "", "", "", "");
    // 2 << 20 = 2097152 spaces before the Screensaver element keep the document well formed but
    // push it past 1048576 bytes, so only its size can cause the refusal.
    text.insert(text.indexOf("<Screensaver"), QByteArray(2 << 20, ' '));
    const QString path = m_Root + "/config.xml";
    ASSERT_TRUE(WriteAll(path, text));
    CaptureLog();
    CCfg cfg;
    EXPECT_FALSE(cfg.Load(path));
    // The 77 in the file is never read, so the default of 10 stays.
    EXPECT_EQ(cfg.MaxSilenceTime, 10);
    EXPECT_TRUE(
        LogContains(QStringLiteral("Config file \"%1\" is larger than 1048576 bytes; not read")
                        .arg(path)
                        .toStdString()));
}
