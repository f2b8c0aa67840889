// The start-up steps of the configuration program: scene and playlist scans, tag
// statistics and the scene-package import with its checks.
#include "config/configapp.h"
#include "config/configviewmodel.h"
#include "config/objectlistmodel.h"
#include "config/playlistviewmodel.h"
#include "config/sceneviewmodel.h"
#include "config/tagviewmodel.h"
#include "platform/messagebox.h"
#include "platform/window/foreignwindow.h"
#include "platform/window/window.h"
#include "tests/config/configfixture.h"

#include <QDirIterator>
#include <QProcess>
#include <X11/Xlib.h>

#include <algorithm>
#include <map>

namespace {

// Where a top-level window stands in the display's stacking order (0 the bottom);
// -1 when it is not a top-level window.
int StackingPlace(HWND window)
{
    // Opens a connection of its own to the display named by the DISPLAY variable, apart from the
    // platform layer's, so the query sees the server's current state; with no display it answers
    // -1 at once.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    // XQueryTree fills children with the root's child windows from bottom to top of the stacking
    // order, so a window's index in that list is its place, e.g. 0 for the lowest.
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int place = -1;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        // Compares each child with the handle taken as an X window id; when no child matches,
        // place keeps its -1.
        for (unsigned int i = 0; i < count; ++i)
            if (children[i] == Window(window))
                place = int(i);
    }
    // The list is freed only when the server returned one; with no children it may stay null.
    if (children)
        XFree(children);
    // The connection is closed on each path that opened it, found or not, before the place is
    // returned.
    XCloseDisplay(display);
    return place;
}

using StartupTest = ConfigFixture;

// Collects the display names in list order, so one expectation can check both which scenes were
// listed and their order.
QStringList Names(const QList<CSceneViewModel*>& scenes)
{
    QStringList names;
    for (const CSceneViewModel* scene : scenes)
        names.append(scene->GetName());
    return names;
}

// Type bits in the specs: 0 Standalone, 1 Background, 2 Foreground, 4 Postprocessing, 8
// Transition, and 0x800 marks a scene hidden.
TEST_F(StartupTest, SceneScanListsUserAndVisibleOfficialScenesInTypeOrder)
{
    // A scene archive to write: where it lies and the type bits stored in it.
    struct Spec {
        QString path;
        int type;
    };
    const Spec specs[] = {
        {AppScenes() + "/Zeta.zqc", 0},
        {AppScenes() + "/sub/deeper/Alpha.zqc", 0},
        {AppScenes() + "/Dusk.zqc", 1},
        {AppScenes() + "/Hidden.zqc", 0x800 | 1},
        {AppScenes() + "/Fade.zqc", 8},
        {AppScenes() + "/Glow.zqc", 4},
        {UserScenes() + "/Hidden.zqc", 0x800 | 1}, // hidden counts only for official ones
        {UserScenes() + "/Imported/beta.zqc", 0},
        {UserScenes() + "/Fore.zqc", 2 | 8},
    };
    // Each archive must be written before the scan, or the expected list would say nothing about
    // the scanner.
    for (const Spec& spec : specs)
        ASSERT_TRUE(WriteScene({spec.path, spec.type}));
    // Not scene archives: plain XML scenes and other suffixes.
    QFile plain(UserScenes() + "/Plain.zqs");
    // A plain XML document under another suffix; the scan must pass it by even though its content
    // is a scene.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("<?xml version=\"1.0\"?><Glimra><Scene/></Glimra>");
    plain.close();
    // Copies of a valid archive whose suffix is upper-case or followed by more text; neither name
    // is in the expected list, so the suffix match is exact.
    QFile::copy(AppScenes() + "/Zeta.zqc", AppScenes() + "/Upper.ZQC");
    QFile::copy(AppScenes() + "/Zeta.zqc", AppScenes() + "/note.zqc.txt");

    // The scan creates the view models and the caller deletes them.
    const QList<CSceneViewModel*> scenes = ScanScenes();
    // Standalone first, then Background, Foreground, Postprocessing and Transition; the official
    // Hidden is left out while the user's Hidden is listed as Background, and Fore with bits 2|8
    // sorts as Foreground.
    EXPECT_EQ(Names(scenes),
              QStringList({"Alpha", "Zeta", "beta", "Dusk", "Hidden", "Fore", "Glow", "Fade"}));
    // A scene counts as official exactly when its file lies under the application's scene folder.
    for (const CSceneViewModel* scene : scenes)
        EXPECT_EQ(scene->IsOfficial(), scene->GetFilepath().startsWith(AppScenes()));
    qDeleteAll(scenes);
}

// Type decides before name: b (Standalone) sorts before a (Postprocessing) although "a" < "b" as
// text.
TEST_F(StartupTest, SceneLessThanOrdersByTypeThenName)
{
    ASSERT_TRUE(WriteScene({UserScenes() + "/b.zqc", 0}));
    ASSERT_TRUE(WriteScene({UserScenes() + "/a.zqc", 4}));
    ASSERT_TRUE(WriteScene({UserScenes() + "/C.zqc", 1}));
    // The second argument is false: these are user scenes, not official ones.
    CSceneViewModel standalone(UserScenes() + "/b.zqc", false);
    CSceneViewModel post(UserScenes() + "/a.zqc", false);
    CSceneViewModel background(UserScenes() + "/C.zqc", false);
    EXPECT_TRUE(SceneLessThan(&standalone, &post));
    EXPECT_FALSE(SceneLessThan(&post, &standalone));
    EXPECT_TRUE(SceneLessThan(&background, &post));
    // A scene is never less than itself, as a strict ordering for sorting requires.
    EXPECT_FALSE(SceneLessThan(&standalone, &standalone));
    // A second view model over the same file compares equal in both directions to the first.
    CSceneViewModel upper(UserScenes() + "/C.zqc", false);
    EXPECT_FALSE(SceneLessThan(&upper, &background));
}

TEST_F(StartupTest, FirstRunCopiesTheApplicationPlaylistsAndSkipsLayeredOnes)
{
    // Entries name their files with the [apppath] prefix, as shipped playlists do.
    ASSERT_TRUE(
        WritePlaylist(m_AppDir + "/playlists/Default.zqp", {{"[apppath]scenes/A.zqc", ""}}));
    ASSERT_TRUE(WritePlaylist(m_AppDir + "/playlists/chill.zqp", {}));
    // One entry joins two scenes with ";;", a layered combination that the scan does not offer as
    // a playlist.
    ASSERT_TRUE(WritePlaylist(m_AppDir + "/playlists/Layered.zqp",
                              {{"[apppath]scenes/A.zqc;;[apppath]scenes/B.zqc", ""}}));
    // Whether a file or a folder stands where the user's playlist folder belongs, it is removed,
    // so the scan meets a first start.
    QFile::remove(UserPlaylists());
    QDir(UserPlaylists()).removeRecursively();

    // chill comes before Default, so the list is not sorted in plain code-point order, where "D"
    // would lead.
    const QList<CPlaylistViewModel*> playlists = ScanPlaylists();
    ASSERT_EQ(playlists.size(), 2);
    EXPECT_EQ(playlists[0]->GetName(), QString("chill"));
    EXPECT_EQ(playlists[1]->GetName(), QString("Default"));
    // The offered playlist is the copy in the user folder, not the application's file.
    EXPECT_EQ(playlists[1]->GetFilepath(), UserPlaylists() + "/Default.zqp");
    EXPECT_EQ(playlists[1]->GetScenesSelected(), 1);
    EXPECT_TRUE(QFile::exists(UserPlaylists() + "/Layered.zqp")); // copied, not offered
    qDeleteAll(playlists);

    // With playlists of their own the user's folder is listed as it is.
    QFile::remove(UserPlaylists() + "/chill.zqp");
    // The user folder now holds Default and Layered, so nothing is copied again: chill stays gone
    // and Layered is still not offered.
    const QList<CPlaylistViewModel*> again = ScanPlaylists();
    EXPECT_EQ(again.size(), 1);
    EXPECT_FALSE(QFile::exists(UserPlaylists() + "/chill.zqp"));
    qDeleteAll(again);
}

TEST_F(StartupTest, TagStatisticsCountTagsTypesUserAndNoRelicensing)
{
    // Spec fields: path, type bits, tags in order, and whether relicensing is possible.
    ASSERT_TRUE(WriteScene({AppScenes() + "/a.zqc", 0, {"Calm", "Official", "Calm"}, true}));
    ASSERT_TRUE(WriteScene({AppScenes() + "/b.zqc", 1, {"Calm", "Background"}, false}));
    ASSERT_TRUE(WriteScene({UserScenes() + "/c.zqc", 1, {"User", "Wild"}, true}));
    const QList<CSceneViewModel*> scenes = ScanScenes();
    // The tags are built from the scanned scenes; each score counts occurrences, e.g. Calm 3 from
    // two entries on a and one on b.
    const QList<CTagViewModel*> tags = BuildTagList(scenes);
    std::map<std::string, float> scores;
    for (const CTagViewModel* tag : tags) {
        scores[tag->GetName().toStdString()] = tag->GetScore();
        EXPECT_FALSE(tag->IsSelected());
    }
    // "Official", written as a tag on a, is absent here; the map comparison also fails on any tag
    // not listed.
    const std::map<std::string, float> expected = {
        {"Calm", 3}, {"Background", 2}, {"Standalone", 1},
        {"User", 1}, {"Wild", 1},       {"norelicensing", 1},
    };
    EXPECT_EQ(scores, expected);
    // Tags come back sorted by score from highest to lowest.
    for (int i = 1; i < tags.size(); ++i)
        EXPECT_GE(tags[i - 1]->GetScore(), tags[i]->GetScore());
    // Tags and scenes are both deleted by the caller.
    qDeleteAll(tags);
    qDeleteAll(scenes);
}

TEST_F(StartupTest, LosingFocusWritesPlaylistAndSettingsOnlyWhileTheAppExists)
{
    const QString path = UserScenes() + "/A.zqc";
    ASSERT_TRUE(WriteScene({path, 0}));
    CSceneViewModel scene(path, false);
    QObjectListModel model;
    model.SetObjects({&scene});
    CConfigViewModel vm(m_pApp->m_pCfg);
    vm.SetAllScenes(&model);
    const QString file = UserPlaylists() + "/P.zqp";
    CPlaylistViewModel playlist(file, "P");
    vm.SetPlaylists({&playlist});
    vm.setActivePlaylist(&playlist);
    // OnApplicationStateChanged reaches the view model only through this global, so it is set once
    // the view model is fully built.
    g_pConfigViewModel = &vm;
    // The path is kept now because the application object is reset below.
    const QString settings = m_pApp->m_SettingsFile;

    // The selection is a pending change of the active playlist until something commits it.
    scene.setSelected(true);
    // Becoming active writes neither the playlist nor the settings.
    OnApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(settings));
    // Settings are removed before each state, so each of the three states must write them anew.
    for (Qt::ApplicationState state :
         {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationSuspended}) {
        QFile::remove(settings);
        OnApplicationStateChanged(state);
        EXPECT_TRUE(QFile::exists(settings)) << state;
    }
    // The pending selection reached the playlist file in the same pass.
    EXPECT_EQ(PlaylistFiles(file), QStringList({path}));

    // The application object is gone (as after quit): nothing is reached or written.
    m_pApp.reset();
    // Resetting the application object also clears this global.
    ASSERT_EQ(g_pAppType, nullptr);
    // A pending change exists again, yet with the application gone nothing is written.
    scene.setSelected(false);
    QFile::remove(settings);
    OnApplicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(QFile::exists(settings));
    // With both globals null the handler must return without reaching either.
    g_pConfigViewModel = nullptr;
    OnApplicationStateChanged(Qt::ApplicationInactive);
}

// The settings cannot be written (their folder is gone): the line reaches standard error
// as well as the log, which may lie in the same full folder.
TEST_F(StartupTest, ASettingsSaveThatFailsIsReportedOnStandardErrorToo)
{
    CConfigViewModel vm(m_pApp->m_pCfg);
    g_pConfigViewModel = &vm;
    // The folder "gone" is never created, so the settings file cannot be opened for writing.
    m_pApp->m_SettingsFile = m_Root + "/gone/config.xml";
    const std::string line =
        "Failed to write config file \"" + m_pApp->m_SettingsFile.toStdString() + "\"";
    // Starts recording log lines for LogContains.
    CaptureLog();
    // Standard error is captured around the call only, so the text checked is what the handler
    // wrote.
    testing::internal::CaptureStderr();
    OnApplicationStateChanged(Qt::ApplicationInactive);
    const std::string written = testing::internal::GetCapturedStderr();
    // The global is cleared before the checks, so it never outlives the local view model.
    g_pConfigViewModel = nullptr;
    EXPECT_NE(written.find(line), std::string::npos) << written;
    EXPECT_TRUE(LogContains(line));
    EXPECT_FALSE(QFile::exists(m_pApp->m_SettingsFile));
}

class ImportTest : public ConfigFixture {
protected:
    void SetUp() override
    {
        ConfigFixture::SetUp();
        // Message boxes are recorded as "caption: text" instead of shown or echoed, so a test
        // compares one string per box.
        platform::CMessageBox::SetEchoToStderr(false);
        platform::CMessageBox::SetHandler([this](HWND, const QString& text, const QString& caption,
                                                 UINT) { m_Boxes.append(caption + ": " + text); });
        // Packages lie outside the user and application folders, so any file under the imported
        // folder came from an import.
        m_Outside = MakeDir("outside");
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it is removed before the fixture goes away.
        platform::CMessageBox::SetHandler(nullptr);
        platform::CMessageBox::SetEchoToStderr(true);
        ConfigFixture::TearDown();
    }
    QString Imported() const { return UserScenes() + "/Imported"; }
    // Every file below the temporary root that is not where a test put it.
    QStringList FilesBelow(const QString& folder)
    {
        // Hidden and system files are listed too, so a dot-file written by an import would be
        // seen.
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        return files;
    }
    QString ValidPackage(const QString& name)
    {
        // A package with a scene document and an 8 x 8 JPEG preview; a failed write is reported
        // but the path is still returned.
        const QString path = m_Outside + "/" + name;
        EXPECT_TRUE(WriteZip(
            path, {{"scene.xml", "<Glimra><Scene/></Glimra>"}, {"preview.jpg", Jpeg(8, 8)}}));
        return path;
    }

    // A shown 64 x 64 top-level window of a class of its own, as a program's window is;
    // 0 when it cannot be made.
    static HWND ShowProgramWindow(const char* className, const char* title)
    {
        // Registration fails, for example, when the class name is taken; the caller checks for 0.
        if (!platform::RegisterWindowClass(className, &platform::DefWindowProc))
            return 0;
        platform::SWindowDesc desc;
        desc.className = className;
        desc.title = title;
        desc.width = 64;
        desc.height = 64;
        desc.style = WS_OVERLAPPEDWINDOW;
        // The window is shown and the display flushed, so the server knows it before another
        // connection asks for the stacking order.
        const HWND window = platform::CreateWindowEx(desc);
        if (window) {
            platform::ShowWindow(window, true);
            platform::FlushDisplay();
        }
        return window;
    }

    QStringList m_Boxes;
    QString m_Outside;
};

TEST_F(ImportTest, PackageIsCopiedAsSceneArchiveAndNeverOverwrites)
{
    // Only the last suffix is replaced: winter.night.zqd becomes winter.night.zqc.
    const QString package = ValidPackage("winter.night.zqd");
    EXPECT_EQ(ImportScenePackage(package), EImportResult::Continue);
    const QString target = Imported() + "/winter.night.zqc";
    ASSERT_TRUE(QFile::exists(target));
    // The archive is copied byte for byte, not rewritten.
    EXPECT_EQ(QFileInfo(target).size(), QFileInfo(package).size());

    // The same package again: the first copy stays, and the refusal is in the log.
    QFile::remove(package);
    // A different package under the same name, so a second copy would change the target's size.
    ASSERT_TRUE(WriteZip(package, {{"scene.xml", "<Glimra><Scene Name=\"other\"/></Glimra>"}}));
    const qint64 firstSize = QFileInfo(target).size();
    // A refused overwrite still answers Continue, and no box appears.
    EXPECT_EQ(ImportScenePackage(package), EImportResult::Continue);
    EXPECT_EQ(QFileInfo(target).size(), firstSize);
    EXPECT_TRUE(LogContains("Scene package not imported: \"" + target.toStdString() + "\" exists"));
    EXPECT_TRUE(m_Boxes.isEmpty());
}

TEST_F(ImportTest, MissingPackageShowsABoxAndFails)
{
    // A missing file is the one case here that shows a box and answers Failed.
    EXPECT_EQ(ImportScenePackage(m_Outside + "/none.zqd"), EImportResult::Failed);
    ASSERT_EQ(m_Boxes.size(), 1);
    EXPECT_EQ(m_Boxes[0],
              "Glimra: Unable to find the \"" + m_Outside + "/none.zqd\" file to import");
}

TEST_F(ImportTest, FailedCopyIsLogged)
{
    // A file where the imported folder belongs: no folder can be made, no copy written
    // (permissions would not stop a test run as root).
    const QString package = ValidPackage("locked.zqd");
    // The scene folder exists, so only the file in the imported folder's place can stop the copy.
    ASSERT_TRUE(QDir().mkpath(UserScenes()));
    QFile blocker(Imported());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The failed copy answers Continue; it is logged, not shown.
    EXPECT_EQ(ImportScenePackage(package), EImportResult::Continue);
    // The blocking file is neither replaced nor removed.
    EXPECT_TRUE(QFileInfo(Imported()).isFile());
    EXPECT_TRUE(LogContains("Unable to copy scene package \"" + package.toStdString() + "\" to \"" +
                            (Imported() + "/locked.zqc").toStdString() + "\""));
}

TEST_F(ImportTest, HostilePackagesAreRefusedWithoutWritingAnything)
{
    const QByteArray document = "<Glimra><Scene/></Glimra>";
    // One byte over the entry limit; zeros compress to little, so the package stays small while
    // the entry is too large.
    QByteArray bomb(kMaxPackageEntryBytes + 1, '\0');
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> entries;
        const char* reason;
    };
    // Each case but nodocument holds a valid scene document, so the named entry alone causes the
    // refusal: parent steps, parent steps after a folder, an absolute path, a backslash, a drive
    // letter, no document, an oversized entry.
    const Case cases[] = {
        {"slip", {{"scene.xml", document}, {"../../evil.txt", "x"}}, "leaves its folder"},
        {"inner", {{"scene.xml", document}, {"a/../../evil.txt", "x"}}, "leaves its folder"},
        {"absolute", {{"scene.xml", document}, {"/tmp/evil.txt", "x"}}, "leaves its folder"},
        {"backslash", {{"scene.xml", document}, {"..\\evil.txt", "x"}}, "leaves its folder"},
        {"drive", {{"scene.xml", document}, {"C:/evil.txt", "x"}}, "leaves its folder"},
        {"nodocument", {{"preview.jpg", Jpeg(4, 4)}}, "no scene.xml"},
        {"huge", {{"scene.xml", document}, {"preview.jpg", bomb}}, "is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = m_Outside + "/" + c.name + ".zqd";
        ASSERT_TRUE(WriteZip(package, c.entries));
        QString reason;
        // The check refuses with a reason, and the import logs that same reason and still answers
        // Continue.
        EXPECT_FALSE(CheckScenePackage(package, &reason));
        EXPECT_TRUE(reason.contains(c.reason)) << reason.toStdString();
        EXPECT_EQ(ImportScenePackage(package), EImportResult::Continue);
        EXPECT_TRUE(LogContains("Scene package \"" + package.toStdString() +
                                "\" refused: " + reason.toStdString()));
    }
    // Not a zip at all, and a zip whose data was damaged after writing.
    const QString text = m_Outside + "/text.zqd";
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just text");
    file.close();
    // A valid package whose picture data is altered below, its headers left as written.
    const QString damaged = ValidPackage("damaged.zqd");
    QFile zip(damaged);
    ASSERT_TRUE(zip.open(QIODevice::ReadWrite));
    QByteArray bytes = zip.readAll();
    // The name's first occurrence is in the local header, which comes before the data; 11 skips
    // the name itself and 40 more reaches into the picture.
    const int at = bytes.indexOf("preview.jpg") + 11 + 40; // inside the picture's data
    // Sixteen bytes are flipped with XOR so they differ from what was stored.
    for (int i = at; i < at + 16; ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    zip.seek(0);
    zip.write(bytes);
    zip.close();
    for (const QString& package : {text, damaged}) {
        SCOPED_TRACE(package.toStdString());
        QString reason;
        EXPECT_FALSE(CheckScenePackage(package, &reason));
        EXPECT_EQ(ImportScenePackage(package), EImportResult::Continue);
    }
    // Nothing reached the imported folder, and nothing outside the packages' folder.
    EXPECT_TRUE(FilesBelow(Imported()).isEmpty());
    EXPECT_FALSE(QFile::exists(m_Root + "/evil.txt"));
    EXPECT_FALSE(QFile::exists(UserScenes() + "/evil.txt"));
    EXPECT_FALSE(QFile::exists(m_UserDir + "/evil.txt"));
    // A good package written now still passes, so the refusals above do not come from a check that
    // refuses everything.
    EXPECT_TRUE(ValidPackage("fine.zqd").size() > 0);
    EXPECT_TRUE(CheckScenePackage(m_Outside + "/fine.zqd", nullptr));
}

// The first directory record claims an extra field past the end of the file: refused
// before the zip reader walks it.
TEST_F(ImportTest, PackagesWhoseDirectoryRunsPastItsEndAreRefused)
{
    const QString package = ValidPackage("past.zqd");
    QFile file(package);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The zip format's central directory record begins with this signature; local headers come
    // first, so it is found after offset 0.
    const int record = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(record, 0);
    // Bytes 30 and 31 of a central directory record hold the extra field's length, low byte first:
    // 0x00, 0xfd gives 0xfd00.
    bytes[record + 30] = char(0x00);
    bytes[record + 31] = char(0xfd); // 64 768 bytes
    // The 46-byte fixed record plus that length ends past the file, so the claim truly overruns.
    ASSERT_LT(bytes.size(), record + 46 + 64768);
    file.seek(0);
    file.write(bytes);
    file.close();
    QString reason;
    EXPECT_FALSE(CheckScenePackage(package, &reason));
    // The reason is short while the log names the record by number, counting from one.
    EXPECT_EQ(reason, "a directory record runs past the zip directory");
    const std::vector<std::string> lines = LogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("directory record 1 runs past the central directory") != std::string::npos;
    }));
}

TEST_F(ImportTest, LinkEntriesAreRefused)
{
    const QString package = m_Outside + "/link.zqd";
    // The archive is built directly with QuaZip, since one entry needs attributes that WriteZip
    // does not set.
    QuaZip zip(package);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const char* name : {"scene.xml", "preview.jpg"}) {
        QuaZipNewInfo info(name);
        if (QString(name) == "preview.jpg")
            info.externalAttr = (0120777u << 16); // a symbolic link to the target below
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, info));
        // A link entry's data is the path it points to.
        file.write(QString(name) == "preview.jpg" ? "/etc/passwd" : "<Glimra/>");
        file.close();
    }
    zip.close();
    QString reason;
    EXPECT_FALSE(CheckScenePackage(package, &reason));
    EXPECT_TRUE(reason.contains("leaves its folder"));
}

TEST_F(ImportTest, RunningPlayerIsBroughtToTheFrontAndTheProgramEnds)
{
    if (!platform::HasDisplay())
        GTEST_SKIP() << "no X display";
    // The import looks for the player by window class, so the class name is what matters here.
    const HWND player = ShowProgramWindow("ZQClass", "player");
    ASSERT_NE(player, 0u);
    // The lookup finds the registered class and answers 0 for an unknown one.
    EXPECT_NE(platform::FindTopLevelWindowByClass("ZQClass"), 0u);
    EXPECT_EQ(platform::FindTopLevelWindowByClass("NoSuchClass"), 0u);
    // Another program's window covers the player.
    const HWND cover = ShowProgramWindow("CoverClass", "cover");
    ASSERT_NE(cover, 0u);
    // Before the import the cover stands above the player.
    ASSERT_GE(StackingPlace(player), 0);
    ASSERT_GT(StackingPlace(cover), StackingPlace(player));

    const QString package = ValidPackage("shown.zqd");
    // With a player window present the import answers EndProgram, and the package is still
    // imported.
    EXPECT_EQ(ImportScenePackage(package), EImportResult::EndProgram);
    EXPECT_TRUE(QFile::exists(Imported() + "/shown.zqc"));
    EXPECT_GT(StackingPlace(player), StackingPlace(cover)) << "the player came to the front";
    // Each window is destroyed before its class is unregistered.
    platform::DestroyWindow(cover);
    platform::UnregisterWindowClass("CoverClass");
    platform::DestroyWindow(player);
    platform::UnregisterWindowClass("ZQClass");
}

// With a player running the program ends after the import, and its exit status says
// whether the package was taken in: a refused package is no success. The built program
// is run as the file manager runs it, with the player's window on its display.
TEST_F(ImportTest, AnImportWithAPlayerRunningEndsWithItsOutcome)
{
    if (!platform::HasDisplay())
        GTEST_SKIP() << "no X display";
    // The class name the built program looks for, so it finds this window as a running player.
    const HWND player = ShowProgramWindow(CAppTypeWin::kWindowClassName, "player");
    ASSERT_NE(player, 0u);

    // With a player running, a refused package answers Failed, while without one the hostile
    // packages above answered Continue.
    const QString refused = m_Outside + "/refused.zqd";
    ASSERT_TRUE(WriteZip(refused, {{"preview.jpg", Jpeg(4, 4)}})); // no scene.xml
    EXPECT_EQ(ImportScenePackage(refused), EImportResult::Failed);

    struct Case {
        QString package;
        int status;
    };
    // Exit status 0 for a package taken in, 1 for a refused one.
    const Case cases[] = {{ValidPackage("taken.zqd"), 0}, {refused, 1}};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "minimal"); // nothing of its own is shown
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package.toStdString());
        QProcess process;
        process.setProcessEnvironment(env);
        // The program is started with -i and the package path, as the file manager starts it.
        process.start(QStringLiteral(GLIMRA_CONFIG_PATH), {"-i", c.package});
        // Sixty seconds at most; a program that never ends fails here instead of hanging the run.
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        // The program's standard error is shown when the status differs.
        EXPECT_EQ(process.exitCode(), c.status) << process.readAllStandardError().toStdString();
    }
    EXPECT_TRUE(QFile::exists(Imported() + "/taken.zqc"));
    EXPECT_FALSE(QFile::exists(Imported() + "/refused.zqc"));
    platform::DestroyWindow(player);
    platform::UnregisterWindowClass(CAppTypeWin::kWindowClassName);
}

} // namespace
