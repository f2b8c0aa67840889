// Playlists: the file format both ways, path macros, show times, the layered flag, and
// the failures (a malformed document reads as one).
#include "scene/playlist.h"

#include "app/apptypewin.h"
#include "scene/scene.h"
#include "tests/scene/scenetestnodes.h"
#include "tests/support/filenamebytes.h"
#include "tests/support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace scenetest;

namespace {

// Fixture for the playlist tests. Each test gets an application object whose m_AppPath is the
// folder that "[apppath]" stands for when playlists are written and read, and a log captured from
// the start.
class PlaylistTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // The application is built after the base fixture is set up. RoundTrip and ReadingRules
        // take m_AppPath from it to predict both the macro that is written and the full path it
        // expands back to on reading.
        m_App = std::make_unique<CAppTypeWin>(0, &m_UserApp);
        // Capturing from here means lines written during Load, such as RoundTrip's "ActiveScene"
        // line, can be looked up. Cases that must see only their own lines call CaptureLog again.
        CaptureLog();
    }
    void TearDown() override
    {
        // The application is released before the base fixture tears down, which is the reverse of
        // the order SetUp built them in.
        m_App.reset();
        SceneTest::TearDown();
    }
    // Builds one playlist entry holding only the three fields the format stores. As entry B of
    // RoundTrip shows, a show time of 0 writes no ShowTimeMax attribute and an empty id writes no
    // Id attribute.
    static CScene* Entry(const QString& file, float showTime = 0, const QString& id = {})
    {
        auto* entry = new CScene;
        entry->m_File = file;
        entry->m_ShowTime = showTime;
        entry->m_Id = id;
        return entry;
    }

    // Handed to m_App by address. It is declared before m_App, so it is destroyed after it.
    CNamedUserApp m_UserApp;
    std::unique_ptr<CAppTypeWin> m_App;
};

} // namespace

TEST_F(PlaylistTest, RoundTrip)
{
    const QString app = m_App->m_AppPath;
    CPlaylist list;
    // The active scene is given with backslashes under the application folder. The file is
    // expected to hold "[apppath]scenes/Active.zqc": the prefix becomes the macro and the
    // separators become "/".
    list.m_ActiveSceneFile = app + "\\scenes\\Active.zqc";
    // 12.9 is expected to be written as "12", so the fraction is dropped rather than rounded. B
    // lies outside the application folder and keeps its path as given.
    list.m_Scenes << Entry(app + "/scenes/A.zqc", 12.9f, "id1") << Entry("/elsewhere/B.zqc", 0);
    list.m_Transitions << Entry(app + "/scenes/T.zqc", 3.0f);
    list.m_BackgroundScenes << Entry("bg.zqc");
    const QString path = m_Root + "/list.zqp";
    ASSERT_TRUE(list.Save(path));
    const QByteArray text = ReadFile(path);
    EXPECT_TRUE(text.startsWith("<?xml"));
    // Attributes are written in the order File, Id, ShowTimeMax. The whole element is printed on
    // failure to show what was written instead.
    EXPECT_TRUE(
        text.contains("<Scene File=\"[apppath]scenes/A.zqc\" Id=\"id1\" ShowTimeMax=\"12\"/>"))
        << text.constData();
    EXPECT_TRUE(text.contains("<Scene File=\"/elsewhere/B.zqc\"/>"));
    EXPECT_TRUE(text.contains("ActiveSceneFile=\"[apppath]scenes/Active.zqc\""));
    // The five list elements follow a fixed order: Transitions, Scenes, BackgroundScenes,
    // ForegroundScenes, PostprocessingScenes. These four checks compare neighbours pairwise.
    EXPECT_LT(text.indexOf("<Transitions"), text.indexOf("<Scenes"));
    EXPECT_LT(text.indexOf("<Scenes"), text.indexOf("<BackgroundScenes"));
    EXPECT_LT(text.indexOf("<BackgroundScenes"), text.indexOf("<ForegroundScenes"));
    EXPECT_LT(text.indexOf("<ForegroundScenes"), text.indexOf("<PostprocessingScenes"));

    CPlaylist read;
    ASSERT_TRUE(read.Load(path));
    ASSERT_EQ(read.m_Scenes.size(), 2);
    // On reading, the macro expands back to m_AppPath followed by a "/" path.
    EXPECT_EQ(read.m_Scenes[0]->GetFile(), app + "/scenes/A.zqc");
    EXPECT_EQ(read.m_Scenes[0]->GetId(), "id1");
    // The written 12 comes back; the 0.9 lost on writing stays lost.
    EXPECT_EQ(read.m_Scenes[0]->m_ShowTime, 12.0f);
    EXPECT_EQ(read.m_Scenes[1]->m_ShowTime, 0.0f);
    EXPECT_EQ(read.m_Scenes[1]->GetId(), "");
    ASSERT_EQ(read.m_Transitions.size(), 1);
    EXPECT_EQ(read.m_Transitions[0]->m_ShowTime, 3.0f);
    EXPECT_EQ(read.m_BackgroundScenes.size(), 1);
    EXPECT_TRUE(read.m_ForegroundScenes.isEmpty());
    // Unlike entry files, the active scene path is kept exactly as read, macro included.
    EXPECT_EQ(read.m_ActiveSceneFile, "[apppath]scenes/Active.zqc") << "read as written";
    EXPECT_FALSE(read.m_Layered);
    // The log line names the active scene in its stored, unexpanded form.
    EXPECT_TRUE(LogContains("ActiveScene: '[apppath]scenes/Active.zqc'"));
}

// Even with nothing in it, the playlist writes its Playlist element, with an empty
// ActiveSceneFile, and all five lists as empty elements.
TEST_F(PlaylistTest, EmptyPlaylistWritesEveryList)
{
    CPlaylist list;
    const QString path = m_Root + "/empty.zqp";
    ASSERT_TRUE(list.Save(path));
    const QByteArray text = ReadFile(path);
    for (const char* element :
         {"<Playlist ActiveSceneFile=\"\"/>", "<Transitions/>", "<Scenes/>", "<BackgroundScenes/>",
          "<ForegroundScenes/>", "<PostprocessingScenes/>"})
        EXPECT_TRUE(text.contains(element)) << element << "\n" << text.constData();
}

TEST_F(PlaylistTest, ReadingRules)
{
    // The document mixes an unknown top-level element, an unknown attribute, an unknown child of a
    // list, bad and fractional show times, an entry without File, and a Scenes list that appears
    // twice.
    const QByteArray text =
        "<?xml version=\"1.0\"?>\n"
        "<Glimra>\n"
        " <Unknown><Scene File=\"x.zqc\"/></Unknown>\n"
        " <Scenes>\n"
        "  <Scene File=\"[apppath]scenes\\one.zqc\" ShowTimeMax=\"12.5\" Extra=\"1\"/>\n"
        "  <Other File=\"skipped.zqc\"/>\n"
        "  <Scene File=\"a.zqc;b.zqc;c.zqc\" ShowTimeMax=\"abc\"/>\n"
        "  <Scene/>\n"
        " </Scenes>\n"
        " <Scenes><Scene File=\"two.zqc\" ShowTimeMax=\"30\"/></Scenes>\n"
        " <PostprocessingScenes><Scene File=\"pp.zqc\"/></PostprocessingScenes>\n"
        "</Glimra>\n";
    const QString path = m_Root + "/rules.zqp";
    WriteFile(path, text);
    CPlaylist list;
    // None of these oddities makes Load fail.
    ASSERT_TRUE(list.Load(path));
    // The four entries are one, "a.zqc;b.zqc;c.zqc", the bare Scene, and two from the second
    // Scenes element. Other is skipped, and so is the Scene inside Unknown.
    ASSERT_EQ(list.m_Scenes.size(), 4) << "a list element that occurs twice adds to the list";
    // "[apppath]scenes\one.zqc" expands to m_AppPath + "/scenes/one.zqc": the macro is replaced
    // and the backslash becomes "/".
    EXPECT_EQ(list.m_Scenes[0]->GetFile(), m_App->m_AppPath + "/scenes/one.zqc");
    EXPECT_EQ(list.m_Scenes[0]->m_ShowTime, 0.0f) << "12.5 is no integer";
    // A File value with semicolons is one entry; it is not split. Its "abc" show time reads as 0.
    EXPECT_EQ(list.m_Scenes[1]->GetFile(), "a.zqc;b.zqc;c.zqc");
    EXPECT_EQ(list.m_Scenes[1]->m_ShowTime, 0.0f);
    // A Scene element with no File still adds an entry, whose file is empty.
    EXPECT_EQ(list.m_Scenes[2]->GetFile(), "");
    EXPECT_EQ(list.m_Scenes[3]->m_ShowTime, 30.0f);
    // The flag is expected to be set for this document. RoundTrip's playlist, which has no
    // postprocessing entries, reads it unset.
    EXPECT_TRUE(list.m_Layered);
    EXPECT_EQ(list.m_PostprocessingScenes.size(), 1);
    EXPECT_TRUE(list.m_Transitions.isEmpty());
}

// Each failing load is checked for its result, for how many Scenes entries survive, and for a log
// line that starts with the expected text.
TEST_F(PlaylistTest, Failures)
{
    struct {
        const char* name;
        QByteArray text; // null: no file
        bool result;
        int entries; // in Scenes afterwards
        // This is a prefix; the log line only has to start with it.
        const char* line;
    } cases[] = {
        {"missing file", QByteArray(), false, 0, "Failed to open playlist file for reading \""},
        {"wrong root", "<?xml version=\"1.0\"?><Playlist/>", false, 0,
         "Failed to read playlist file \"{file}\" at 1, 32"},
        {"malformed before the root", "<<<", false, 0, "Failed to read playlist file \""},
        {"malformed inside the root",
         "<?xml version=\"1.0\"?><Glimra><Scenes><Scene File=\"a.zqc\"/><Scene File=\"b.zqc\"/>"
         "<Scene File=",
         false, 2, "Failed to read playlist file \""},
        {"cut short after the first list",
         "<?xml version=\"1.0\"?><Glimra><Scenes><Scene File=\"a.zqc\"/></Scenes>", false, 1,
         "Failed to read playlist file \""},
    };
    for (const auto& c : cases) {
        CaptureLog();
        const QString path = m_Root + "/fail.zqp";
        // Each case starts with no file left by the case before, so the null-text case really
        // finds no file.
        QFile::remove(path);
        if (!c.text.isNull())
            WriteFile(path, c.text);
        CPlaylist list;
        // Every case returns false. Entries read before the error stay in the list: two for the
        // document broken inside its root, one for the document cut short after its first list.
        EXPECT_EQ(list.Load(path), c.result) << c.name;
        EXPECT_EQ(list.m_Scenes.size(), c.entries) << c.name;
        // "{file}" stands for the file's path: the line names the file it read.
        std::string prefix = c.line;
        // 6 is the length of "{file}".
        const size_t at = prefix.find("{file}");
        if (at != std::string::npos)
            prefix.replace(at, 6, path.toStdString());
        bool found = false;
        for (const std::string& line : LogLines())
            found |= line.rfind(prefix, 0) == 0;
        EXPECT_TRUE(found) << c.name << ": " << (LogLines().empty() ? "" : LogLines()[0]);
    }
}

// A playlist's lines name the file by the bytes it was given, a name that is no UTF-8
// too, and say the reader's error only when there is one: each line is compared whole.
TEST_F(PlaylistTest, FailureLinesNameTheFileByItsBytes)
{
    testsupport::CFileNameBytes bytes;
    // The folder's bytes in the local file-name encoding. The case's raw bytes are appended to
    // them, and decodeName turns the result back into a QString path.
    const QByteArray folder = QFile::encodeName(m_Root) + "/";
    const testsupport::SFileLineCase cases[] = {
        {"missing file", "l\xe9st\xff.zqp", QByteArray(),
         "Failed to open playlist file for reading \"{file}\""},
        {"no XML", "n\xe9xml\xff.zqp", "no playlist",
         "Failed to read playlist file \"{file}\" at 1, 1: Start tag expected."},
        // A document of another root is no reader error: nothing follows the place.
        {"another root", "r\xe9root\xff.zqp", "<?xml version=\"1.0\"?><Playlist/>",
         "Failed to read playlist file \"{file}\" at 1, 32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureLog();
        const QString path = QFile::decodeName(folder + c.file);
        if (!c.text.isNull())
            WriteFile(path, c.text);
        CPlaylist list;
        // Every case fails to load. Only the log line differs between cases.
        EXPECT_FALSE(list.Load(path));
        EXPECT_TRUE(LogContains(testsupport::ExpectedLine(c, folder)))
            << (LogLines().empty() ? std::string() : LogLines().back());
    }
    // A list written to a folder of such a name that does not exist names it too.
    CaptureLog();
    // A folder that does not exist, with a name given as raw bytes.
    const QByteArray gone = folder + "g\xe9ne\xff/list.zqp";
    // The save fails at the open. The expected line quotes gone.toStdString(), which holds the raw
    // bytes rather than a UTF-8 rewrite of them.
    EXPECT_FALSE(CPlaylist().Save(QFile::decodeName(gone)));
    EXPECT_TRUE(
        LogContains("Failed to open playlist file for writing \"" + gone.toStdString() + "\""));
}

TEST_F(PlaylistTest, SavingFailsWithoutTouchingTheOldFile)
{
    CPlaylist list;
    list.m_Scenes << Entry("a.zqc");
    // The folder is missing, so opening for writing fails and the line names the full path.
    EXPECT_FALSE(list.Save(m_Root + "/missing-folder/list.zqp"));
    EXPECT_TRUE(LogContains("Failed to open playlist file for writing \"" +
                            (m_Root + "/missing-folder/list.zqp").toStdString() + "\""));

    // An old list whose new text cannot be written beside it: its name (252 bytes)
    // leaves no room for a temporary file's suffix, and so the save fails.
    const QString old = m_Root + "/" + QString(248, 'p') + ".zqp";
    WriteFile(old, "the old list");
    EXPECT_FALSE(list.Save(old));
    // The old file's bytes are unchanged, so no part of the new text reached it.
    EXPECT_EQ(ReadFile(old), "the old list");
}

TEST_F(PlaylistTest, EachListKeepsAtMostItsEntryBound)
{
    // One list past the bound, another just at it, and a second element of the first
    // list name that must not add more.
    QByteArray text = "<Glimra><Scenes>";
    // Scenes gets kMaxEntries + 5 entries with distinct names, so it can be checked which ones
    // were kept and in what order.
    for (int i = 0; i < CPlaylist::kMaxEntries + 5; ++i)
        text += "<Scene File=\"/s/" + QByteArray::number(i) + ".zqc\"/>";
    text += "</Scenes><BackgroundScenes>";
    for (int i = 0; i < CPlaylist::kMaxEntries; ++i)
        text += "<Scene File=\"/b.zqc\"/>";
    text += "</BackgroundScenes><Scenes><Scene File=\"/late.zqc\"/></Scenes>"
            "<Transitions><Scene File=\"/t.zqc\"/></Transitions></Glimra>";
    // Deserialize reads from memory, so no file is opened. The document has neither an XML
    // declaration nor a Playlist element.
    QXmlStreamReader reader(text);
    CPlaylist list;
    EXPECT_TRUE(list.Deserialize(&reader));
    // Scenes keeps its first kMaxEntries entries, so the last one shown is number kMaxEntries - 1.
    ASSERT_EQ(list.m_Scenes.size(), CPlaylist::kMaxEntries);
    EXPECT_EQ(list.m_Scenes.last()->GetFile(),
              QString("/s/%1.zqc").arg(CPlaylist::kMaxEntries - 1));
    EXPECT_EQ(list.m_BackgroundScenes.size(), CPlaylist::kMaxEntries);
    // The Transitions list after the cut and after the late Scenes element is still read.
    EXPECT_EQ(list.m_Transitions.size(), 1); // read on after the cut
    const std::string line = "!ERROR! : Playlist list \"Scenes\" holds more than " +
                             std::to_string(CPlaylist::kMaxEntries) +
                             " entries; the rest are kept in the file but not shown";
    // Only Scenes goes past the bound, and it is warned about once, even though the late Scenes
    // element also adds past it.
    EXPECT_EQ(CountLines("holds more than"), 1);
    EXPECT_TRUE(LogContains(line));

    // The entries past the bound are kept as records, in order, and written back after
    // their list's entries: a save loses none of them.
    ASSERT_EQ(list.m_Kept[1].size(), 6);
    EXPECT_EQ(list.m_Kept[1][0].m_File, QString("/s/%1.zqc").arg(CPlaylist::kMaxEntries));
    EXPECT_EQ(list.m_Kept[1][5].m_File, QString("/late.zqc"));
    // BackgroundScenes holds exactly kMaxEntries entries, so nothing is kept aside for it.
    EXPECT_TRUE(list.m_Kept[2].isEmpty());
    const QString path = m_Root + "/long.zqp";
    // The save writes the kept records after the shown entries, so the file again holds
    // kMaxEntries + 6 scenes.
    ASSERT_TRUE(list.Save(path));
    CPlaylist reread;
    ASSERT_TRUE(reread.Load(path));
    EXPECT_EQ(reread.m_Scenes.size(), CPlaylist::kMaxEntries);
    // After reading back, the same six land in m_Kept again, in the same order, because the list
    // in the file is still past the bound.
    ASSERT_EQ(reread.m_Kept[1].size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reread.m_Kept[1][i].m_File, QString("/s/%1.zqc").arg(CPlaylist::kMaxEntries + i));
    EXPECT_EQ(reread.m_Kept[1][5].m_File, QString("/late.zqc"));
    EXPECT_EQ(reread.m_BackgroundScenes.size(), CPlaylist::kMaxEntries);
    // Clear empties the kept records as well as the shown lists.
    reread.Clear();
    EXPECT_TRUE(reread.m_Kept[1].isEmpty());
}

TEST_F(PlaylistTest, APipeOrAFolderIsNoPlaylist)
{
    // Nobody writes into the FIFO: a reader that opened it would wait here for ever.
    const QString fifo = m_Root + "/pipe.zqp";
    // mode 0600 gives the owner read and write. Nothing ever writes to the pipe, so a reader that
    // opened it would wait for ever.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Three things that are not ordinary files: the FIFO, the root folder itself, and /dev/zero, a
    // device that never ends.
    for (const QString& path : {fifo, m_Root, QString("/dev/zero")}) {
        CaptureLog();
        CPlaylist list;
        EXPECT_FALSE(list.Load(path)) << path.toStdString();
        EXPECT_TRUE(
            LogContains("Failed to open playlist file for reading \"" + path.toStdString() + "\""));
    }
}

TEST_F(PlaylistTest, ASaveOnAFullDiskFailsAndKeepsTheOldFile)
{
    testsupport::CFullDisk disk;
    // CFullDisk reports whether its small disk could be mounted. Without it, the test is skipped
    // instead of failing.
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const QString path = disk.Path("p.zqp");
    CPlaylist old;
    old.m_Scenes << Entry("a.zqc") << Entry("b.zqc");
    // The old two-entry playlist is written while there is still room on the disk.
    ASSERT_TRUE(old.Save(path));
    const QByteArray before = ReadFile(path);
    ASSERT_TRUE(disk.Fill());

    CPlaylist list;
    // The new list has three entries with show times, so its text is longer than the old one's.
    list.m_Scenes << Entry("c.zqc", 20) << Entry("d.zqc", 30) << Entry("e.zqc", 40);
    CaptureLog();
    EXPECT_FALSE(list.Save(path));
    // The expected line says "write", not "open": opening succeeded, and the failure came while
    // writing the text.
    EXPECT_TRUE(LogContains("Failed to write playlist file \"" + path.toStdString() + "\""));
    EXPECT_EQ(ReadFile(path), before);
    // The folder holds only the filler and the playlist. The comparison relies on QDir's default
    // order, sorted by name.
    EXPECT_EQ(QDir(disk.Path("")).entryList(QDir::Files), (QStringList{"filler", "p.zqp"}))
        << "no temporary file is left";
    CPlaylist reread;
    ASSERT_TRUE(reread.Load(path));
    // The old file still loads as the two-entry list.
    EXPECT_EQ(reread.m_Scenes.size(), 2);
}

TEST_F(PlaylistTest, ASaveOverTheFileSizeLimitFailsAndKeepsTheOldFile)
{
    const QString path = m_Root + "/p.zqp";
    WriteFile(path, "old list");
    CPlaylist list;
    list.m_Scenes << Entry("c.zqc", 20) << Entry("d.zqc", 30) << Entry("e.zqc", 40);
    struct rlimit previous;
    // The current limits are kept so they can be restored after the save.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    // Only the soft limit is lowered, to 100 bytes. A process may raise its soft limit back up to
    // the hard limit without privilege.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = list.Save(path); // the program is not ended by the limit's signal
    // The limit is restored before any check, so later writes in this process are no longer capped
    // at 100 bytes.
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_FALSE(saved);
    // "old list" is 8 bytes, well under the limit, and stays as it was.
    EXPECT_EQ(ReadFile(path), QByteArray("old list"));
}
