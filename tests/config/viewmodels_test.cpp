// The scene, playlist, tag and configuration view models on temporary folders.
#include "config/configviewmodel.h"
#include "config/objectlistmodel.h"
#include "config/playlistviewmodel.h"
#include "config/scenesfilterviewmodel.h"
#include "config/sceneviewmodel.h"
#include "config/tagviewmodel.h"
#include "platform/ownpath.h"
#include "tests/config/configfixture.h"

#include <QSignalSpy>

#include <cerrno>
#include <cmath>

namespace {

using ViewModelTest = ConfigFixture;

// The type follows the lowest set type bit, so 2|8 is Foreground; 0x800 only marks hidden, and
// 0x800 alone is Standalone.
TEST_F(ViewModelTest, SceneTypeComesFromTheLowestTypeBit)
{
    struct Case {
        int sceneType;
        const char* text;
        int index;
        int flag;
        bool hidden;
    };
    // Standalone has flag 256 rather than its scene type 0, while the other types keep their bit
    // as flag.
    const Case cases[] = {
        {0, "Standalone", 0, 256, false},
        {1, "Background", 1, 1, false},
        {2, "Foreground", 2, 2, false},
        {4, "Postprocessing", 3, 4, false},
        {8, "Transition", 4, 8, false},
        {2 | 8, "Foreground", 2, 2, false},
        {0x800 | 4, "Postprocessing", 3, 4, true},
        {0x800, "Standalone", 0, 256, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sceneType);
        // The file name carries the type number, e.g. t10.zqc for 2|8.
        const QString path = UserScenes() + QString("/t%1.zqc").arg(c.sceneType);
        ASSERT_TRUE(WriteScene({path, c.sceneType}));
        CSceneViewModel scene(path, false);
        EXPECT_EQ(scene.GetType(), QString(c.text));
        EXPECT_EQ(scene.GetSceneTypeAsIndex(), c.index);
        EXPECT_EQ(scene.GetTypeFlag(), c.flag);
        EXPECT_EQ(scene.IsHidden(), c.hidden);
        // The name is the file's base name without suffix.
        EXPECT_EQ(scene.GetName(), QString("t%1").arg(c.sceneType));
        // The type is also readable by name through Qt's property system, with the same text.
        EXPECT_EQ(scene.property("type").toString(), QString(c.text));
    }
}

TEST_F(ViewModelTest, LicenceIconNamesTheLicenceWithoutVersion)
{
    // The icon name drops the version, lowers the case and joins words with hyphens: "CC BY-NC-SA
    // 4.0" gives icons/cc-by-nc-sa.png; an empty licence gives no icon.
    const std::pair<QString, QString> cases[] = {
        {"CC BY-NC-SA 4.0", "icons/cc-by-nc-sa.png"},
        {"CC BY 3.0", "icons/cc-by.png"},
        {"Public Domain", "icons/public-domain.png"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        // The same file is rewritten for each case.
        const QString path = UserScenes() + "/lic.zqc";
        SSceneSpec spec{path};
        spec.license = c.first;
        ASSERT_TRUE(WriteScene(spec));
        // A fresh view model reads what was just written.
        EXPECT_EQ(CSceneViewModel(path, false).GetLicenseImage(), c.second);
    }
}

TEST_F(ViewModelTest, TagEditsChangeTheViewModelAndRewriteTheFile)
{
    const QString path = UserScenes() + "/tagged.zqc";
    // A Background scene with one tag and relicensing possible.
    ASSERT_TRUE(WriteScene({path, 1, {"Calm"}, true}));
    CSceneViewModel scene(path, false);
    QSignalSpy tags(&scene, &CSceneViewModel::tagsChanged);
    QSignalSpy relicensing(&scene, &CSceneViewModel::relicensingPossibleChanged);

    scene.addTag("Blue");
    // Adding a tag it already has appends it again.
    scene.addTag("Blue");
    EXPECT_EQ(scene.GetTags(), QStringList({"Calm", "Blue", "Blue"}));
    // A new view model over the file shows that each edit was written at once.
    EXPECT_EQ(CSceneViewModel(path, false).GetTags(), QStringList({"Calm", "Blue", "Blue"}));
    // Removing a tag removes every copy of it.
    scene.removeTag("Blue");
    EXPECT_EQ(scene.GetTags(), QStringList({"Calm"}));
    EXPECT_EQ(CSceneViewModel(path, false).GetTags(), QStringList({"Calm"}));
    // Three signals: two adds and one remove.
    EXPECT_EQ(tags.count(), 3);

    // The same value still rewrites the file and signals.
    scene.setRelicensingPossible(true);
    EXPECT_EQ(relicensing.count(), 1);
    scene.setRelicensingPossible(false);
    EXPECT_EQ(relicensing.count(), 2);
    EXPECT_FALSE(CSceneViewModel(path, false).IsRelicensingPossible());
    // Metadata other than the edit is kept.
    EXPECT_EQ(CSceneViewModel(path, false).GetTypeFlag(), 1);
}

TEST_F(ViewModelTest, TagEditOfASceneThatCannotBeReadWholeLeavesTheFileAlone)
{
    const QString broken = UserScenes() + "/broken.zqc";
    // The scene document stops in mid-element, so the archive cannot be read whole.
    ASSERT_TRUE(WriteZip(broken, {{"scene.xml", "<Glimra><Scene Name=\"x\"><Nodes><Node"},
                                  {"preview.jpg", Jpeg(8, 8)}}));
    QFile in(broken);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray before = in.readAll();
    in.close();

    CSceneViewModel scene(broken, false);
    scene.addTag("New");
    scene.setRelicensingPossible(true);
    // Only the view model holds the new tag; the file keeps its bytes.
    EXPECT_EQ(scene.GetTags(), QStringList({"New"})); // the view model's change stands
    QFile after(broken);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_TRUE(LogContains("Scene \"" + broken.toStdString() +
                            "\" could not be read whole; the change is not written to it"));

    // A file that is gone is not created either.
    CSceneViewModel missing(UserScenes() + "/gone.zqc", false);
    // The edit does not create the missing file.
    missing.addTag("X");
    EXPECT_FALSE(QFile::exists(UserScenes() + "/gone.zqc"));
}

TEST_F(ViewModelTest, SceneSettersSignalOnlyOnChange)
{
    // A view model with no file, so setters touch only memory.
    CSceneViewModel scene;
    QSignalSpy selected(&scene, &CSceneViewModel::selectedChanged);
    QSignalSpy filepath(&scene, &CSceneViewModel::filepathChanged);
    scene.setSelected(false);
    scene.setSelected(true);
    scene.setSelected(true);
    // An empty path equals the default one: no signal.
    scene.setFilepath("");
    scene.setFilepath("/a.zqc");
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(filepath.count(), 1);
    // Setting a path does not give a name.
    EXPECT_TRUE(scene.GetName().isEmpty());
}

TEST_F(ViewModelTest, TagViewModelSignalsOnlyOnChange)
{
    // Setting a value equal to the current one must emit nothing.
    CTagViewModel tag("Calm", 2.0f);
    QSignalSpy name(&tag, &CTagViewModel::nameChanged);
    QSignalSpy score(&tag, &CTagViewModel::scoreChanged);
    QSignalSpy selected(&tag, &CTagViewModel::selectedChanged);
    tag.setName("Calm");
    tag.setScore(2.0f);
    tag.setSelected(false);
    EXPECT_EQ(name.count() + score.count() + selected.count(), 0);
    tag.setName("Wild");
    tag.setScore(2.5f);
    tag.setSelected(true);
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(score.count(), 1);
    EXPECT_EQ(selected.count(), 1);
}

// Scenes in the user folder and a model over them, as the program builds them.
class SceneSetTest : public ConfigFixture {
protected:
    void SetUp() override
    {
        ConfigFixture::SetUp();
        // Four user scenes with types 0, 1, 4 and 8; Wipe has no id.
        AddScene("Alpha", 0, {"Calm"}, true, "id-alpha");
        AddScene("Blue Lake", 1, {"Calm", "Water"}, false, "id-lake");
        AddScene("Glow", 4, {}, true, "id-glow");
        AddScene("Wipe", 8, {}, true, "");
        QList<QObject*> objects;
        for (CSceneViewModel* scene : m_Scenes)
            objects.append(scene);
        // The model lists the scenes while the fixture keeps them in m_Scenes and deletes them
        // itself.
        m_Model.SetObjects(objects);
        m_Cfg = m_pApp->m_pCfg;
        // The config starts without a playlist to run.
        m_Cfg->Playlist.clear();
    }

    void TearDown() override
    {
        // The model is emptied before the scenes are deleted, so it never lists freed objects.
        m_Model.SetObjects({});
        qDeleteAll(m_Scenes);
        ConfigFixture::TearDown();
    }

    CSceneViewModel* AddScene(const QString& name, int type, const QStringList& tags,
                              bool relicensing, const QString& id, bool official = false)
    {
        // The official flag picks the folder and is passed on to the view model.
        const QString path = (official ? AppScenes() : UserScenes()) + "/" + name + ".zqc";
        EXPECT_TRUE(WriteScene({path, type, tags, relicensing, id}));
        auto* scene = new CSceneViewModel(path, official);
        m_Scenes.append(scene);
        return scene;
    }

    // nullptr when no scene has that name.
    CSceneViewModel* Scene(const QString& name)
    {
        for (CSceneViewModel* scene : m_Scenes)
            if (scene->GetName() == name)
                return scene;
        return nullptr;
    }

    QList<CSceneViewModel*> m_Scenes;
    QObjectListModel m_Model;
    CCfg* m_Cfg = nullptr;
};

using PlaylistViewModelTest = SceneSetTest;

TEST_F(PlaylistViewModelTest, EntriesMatchByIdOrByFileIgnoringCase)
{
    const QString path = UserPlaylists() + "/Mix.zqp";
    const QString lake = Scene("Blue Lake")->GetFilepath();
    ASSERT_TRUE(WritePlaylist(path, {
                                        {"/elsewhere/Moved.zqc", "id-alpha"}, // found by id
                                        {lake.toUpper(), ""},                 // by file, any case
                                        {"/nowhere/Gone.zqc", "id-gone"},     // not installed
                                    }));
    CPlaylistViewModel playlist(path, "Mix");
    // The count comes from the file's entries, including the one not installed.
    EXPECT_EQ(playlist.GetScenesSelected(), 3);
    // Matching uses the model's scenes; the uninstalled entry has no scene and is left out.
    playlist.BuildSceneList(&m_Model);
    ASSERT_EQ(playlist.GetScenes().size(), 2);
    EXPECT_EQ(playlist.GetScenes().at(0), Scene("Alpha"));
    EXPECT_EQ(playlist.GetScenes().at(1), Scene("Blue Lake"));

    // Built once: a second call keeps the edits made since.
    playlist.GetScenes().removeFirst();
    playlist.BuildSceneList(&m_Model);
    EXPECT_EQ(playlist.GetScenes().size(), 1);
    playlist.GetScenes().prepend(Scene("Alpha"));

    // Saving drops the uninstalled entry and re-adds the moved one with its current
    // path at the end; the entry found by file gets its id.
    playlist.Save(false);
    EXPECT_EQ(PlaylistFiles(path), QStringList({Scene("Alpha")->GetFilepath()}));
    // Blue Lake is a Background scene: its entry sat in the wrong list and moves there,
    // with the scene's id.
    EXPECT_EQ(PlaylistFiles(path, "BackgroundScenes"), QStringList({lake}));
    // Reading the file back shows the ids written with each entry.
    CPlaylist reread;
    ASSERT_TRUE(reread.Load(path));
    ASSERT_EQ(reread.m_Scenes.size(), 1);
    EXPECT_EQ(reread.m_Scenes.at(0)->m_Id, QString("id-alpha"));
    ASSERT_EQ(reread.m_BackgroundScenes.size(), 1);
    EXPECT_EQ(reread.m_BackgroundScenes.at(0)->m_Id, QString("id-lake"));
}

TEST_F(PlaylistViewModelTest, SaveSortsScenesIntoTheListOfTheirType)
{
    const QString path = UserPlaylists() + "/Types.zqp";
    CPlaylistViewModel playlist(path, "Types");
    playlist.BuildSceneList(&m_Model);
    // One scene of each type in the main list; saving moves each to the list of its type.
    playlist.GetScenes() = {Scene("Alpha"), Scene("Blue Lake"), Scene("Glow"), Scene("Wipe")};
    ASSERT_TRUE(playlist.Save(false));
    EXPECT_EQ(PlaylistFiles(path), QStringList({Scene("Alpha")->GetFilepath()}));
    EXPECT_EQ(PlaylistFiles(path, "BackgroundScenes"),
              QStringList({Scene("Blue Lake")->GetFilepath()}));
    EXPECT_EQ(PlaylistFiles(path, "PostprocessingScenes"),
              QStringList({Scene("Glow")->GetFilepath()}));
    EXPECT_EQ(PlaylistFiles(path, "Transitions"), QStringList({Scene("Wipe")->GetFilepath()}));

    // Nothing changed: no write (the file's content stays byte for byte, even when
    // someone else changed it meanwhile).
    QFile::remove(path);
    ASSERT_TRUE(playlist.Save(false));
    EXPECT_FALSE(QFile::exists(path));
    // Force writes even with nothing changed.
    ASSERT_TRUE(playlist.Save(true));
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(PlaylistViewModelTest, RenameMovesTheFileAndFollowsThePlaylistToRun)
{
    const QString path = UserPlaylists() + "/Old.zqp";
    ASSERT_TRUE(WritePlaylist(path, {}));
    m_Cfg->Playlist = path;
    CPlaylistViewModel playlist(path, "Old");
    QSignalSpy name(&playlist, &CPlaylistViewModel::nameChanged);
    // The current name neither signals nor moves the file.
    playlist.setName("Old");
    EXPECT_EQ(name.count(), 0);
    playlist.setName("New");
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(playlist.GetName(), QString("New"));
    EXPECT_EQ(playlist.GetFilepath(), UserPlaylists() + "/New.zqp");
    EXPECT_TRUE(QFile::exists(UserPlaylists() + "/New.zqp"));
    EXPECT_FALSE(QFile::exists(path));
    // The playlist to run followed the file to its new name.
    EXPECT_EQ(m_Cfg->Playlist, UserPlaylists() + "/New.zqp");
}

TEST_F(PlaylistViewModelTest, FailedRenameKeepsNameAndFile)
{
    const QString mine = UserPlaylists() + "/Mine.zqp";
    const QString other = UserPlaylists() + "/Other.zqp";
    ASSERT_TRUE(WritePlaylist(mine, {{Scene("Alpha")->GetFilepath(), ""}}));
    // The other playlist keeps its scene in another list, so an overwrite would show.
    ASSERT_TRUE(WritePlaylist(other, {{Scene("Glow")->GetFilepath(), ""}}, "PostprocessingScenes"));
    m_Cfg->Playlist = mine;
    CPlaylistViewModel playlist(mine, "Mine");
    playlist.BuildSceneList(&m_Model);
    // The name is taken by another file, so the rename fails.
    playlist.setName("Other");
    EXPECT_EQ(playlist.GetName(), QString("Mine"));
    EXPECT_EQ(playlist.GetFilepath(), mine);
    EXPECT_EQ(m_Cfg->Playlist, mine);
    // A later save writes its own file, never the other playlist's.
    playlist.Save(true);
    EXPECT_EQ(PlaylistFiles(other, "PostprocessingScenes"),
              QStringList({Scene("Glow")->GetFilepath()}));
    EXPECT_EQ(PlaylistFiles(mine), QStringList({Scene("Alpha")->GetFilepath()}));

    // A playlist not yet written has no file to move: the name is still taken.
    const QString fresh = UserPlaylists() + "/Fresh.zqp";
    CPlaylistViewModel unsaved(fresh, "Fresh");
    // The name is refused though this playlist has no file yet.
    unsaved.setName("Other");
    EXPECT_EQ(unsaved.GetName(), QString("Fresh"));
    EXPECT_EQ(unsaved.GetFilepath(), fresh);
    unsaved.Save(true);
    EXPECT_EQ(PlaylistFiles(other, "PostprocessingScenes"),
              QStringList({Scene("Glow")->GetFilepath()}));
}

TEST_F(PlaylistViewModelTest, NamesThatLeaveThePlaylistFolderAreRefused)
{
    const QString path = UserPlaylists() + "/Safe.zqp";
    ASSERT_TRUE(WritePlaylist(path, {}));
    // Refused names: empty, parent steps, path separators of both kinds, an absolute path, and
    // control characters.
    const QString names[] = {"",
                             "..",
                             "../Escape",
                             "a/b",
                             "a\\b",
                             "/tmp/x",
                             "line\nbreak",
                             "tab\there",
                             QString(QChar(0x7f))};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(CPlaylistViewModel::IsSafeName(name));
        CPlaylistViewModel playlist(path, "Safe");
        // The refused name changes neither the name nor the file.
        playlist.setName(name);
        EXPECT_EQ(playlist.GetName(), QString("Safe"));
        EXPECT_TRUE(QFile::exists(path));
    }
    EXPECT_FALSE(QFile::exists(m_UserDir + "/Escape.zqp"));
    // Spaces, digits, non-ASCII letters and an inner dot are accepted.
    for (const QString& name :
         {QString("Party"), QString("Party 1"), QString("Ünïcode ♪"), QString("a.b")})
        EXPECT_TRUE(CPlaylistViewModel::IsSafeName(name)) << name.toStdString();
}

class ConfigViewModelTest : public SceneSetTest {
protected:
    void SetUp() override
    {
        SceneSetTest::SetUp();
        m_pVm = std::make_unique<CConfigViewModel>(m_Cfg);
        m_pVm->SetAllScenes(&m_Model);
        // Starting the player only records the program, arguments and folder, so no process runs.
        m_pVm->SetProcessStarter(
            [this](const QString& program, const QStringList& args, const QString& dir) {
                m_Started.push_back({program, args, dir});
                return true;
            });
    }
    void TearDown() override
    {
        // The view model is destroyed before the scenes and model it points to.
        m_pVm.reset();
        SceneSetTest::TearDown();
    }

    struct SStart {
        QString program;
        QStringList args;
        QString dir;
    };
    std::unique_ptr<CConfigViewModel> m_pVm;
    std::vector<SStart> m_Started;
};

TEST_F(ConfigViewModelTest, PercentPropertiesCompareWithinATolerance)
{
    // The config stores a fraction and the view model shows percent: 0.25 is 25.
    m_Cfg->PostProcessingProbability = 0.25f;
    QSignalSpy spy(m_pVm.get(), &CConfigViewModel::postProcessingProbabilityChanged);
    // 25 equals the stored value: no signal.
    m_pVm->setPostProcessingProbability(25.0f);
    EXPECT_EQ(spy.count(), 0);
    m_pVm->setPostProcessingProbability(25.1f);
    EXPECT_EQ(spy.count(), 1);
    // 25.1 percent is stored as 0.251.
    EXPECT_NEAR(m_Cfg->PostProcessingProbability, 0.251f, 1e-7);
    EXPECT_NEAR(m_pVm->GetPostProcessingProbability(), 25.1f, 1e-4);

    // Scales work the same way: 100 percent is 1.0, so only the 150 signals.
    m_Cfg->SceneFromScale = 1.0f;
    QSignalSpy from(m_pVm.get(), &CConfigViewModel::transitionFromScaleChanged);
    m_pVm->setTransitionFromScale(100.0f);
    m_pVm->setTransitionFromScale(150.0f);
    EXPECT_EQ(from.count(), 1);
    EXPECT_FLOAT_EQ(m_Cfg->SceneFromScale, 1.5f);
    QSignalSpy to(m_pVm.get(), &CConfigViewModel::transitionToScaleChanged);
    m_pVm->setTransitionToScale(80.0f);
    EXPECT_EQ(to.count(), 1);
    EXPECT_FLOAT_EQ(m_Cfg->SceneToScale, 0.8f);
}

TEST_F(ConfigViewModelTest, WholeSecondPropertiesTruncateAndCompareAsFloat)
{
    // Whole seconds are stored as integers, cut toward zero: 10.5 gives 10, -3.7 gives -3, 99.9
    // gives 99.
    m_Cfg->MinRunTime = 10;
    QSignalSpy spy(m_pVm.get(), &CConfigViewModel::minSceneTimeChanged);
    m_pVm->setMinSceneTime(10.0f);
    EXPECT_EQ(spy.count(), 0);
    // The comparison is made as float, so 10.5 differs from 10 and signals although the stored
    // value stays 10.
    m_pVm->setMinSceneTime(10.5f);
    EXPECT_EQ(m_Cfg->MinRunTime, 10);
    EXPECT_EQ(spy.count(), 1);
    m_pVm->setMinSceneTime(10.5f); // 10.5 still differs from the stored 10
    EXPECT_EQ(spy.count(), 2);
    QSignalSpy silence(m_pVm.get(), &CConfigViewModel::maxSoundCaptureSilenceChanged);
    m_pVm->setMaxSoundCaptureSilence(-3.7f);
    EXPECT_EQ(m_Cfg->MaxSilenceTime, -3);
    EXPECT_EQ(silence.count(), 1);
    m_pVm->setMaxSceneTime(99.9f);
    EXPECT_EQ(m_Cfg->MaxRunTime, 99);
    EXPECT_FLOAT_EQ(m_pVm->GetMaxSceneTime(), 99.0f);
}

TEST_F(ConfigViewModelTest, RenderTargetSizeSetsBothSidesAndOneSignal)
{
    m_Cfg->RenderTargetWidth = 1.0;
    m_Cfg->RenderTargetHeight = 1.0;
    QSignalSpy size(m_pVm.get(), &CConfigViewModel::renderTargetSizeChanged);
    QSignalSpy width(m_pVm.get(), &CConfigViewModel::renderTargetWidthChanged);
    QSignalSpy height(m_pVm.get(), &CConfigViewModel::renderTargetHeightChanged);
    const bool inPercent = m_Cfg->RenderTargetInPercent;
    // One size sets width and height, 50 percent giving 0.5, with only the size signal.
    m_pVm->setRenderTargetSize(50.0f);
    EXPECT_DOUBLE_EQ(m_Cfg->RenderTargetWidth, 0.5);
    EXPECT_DOUBLE_EQ(m_Cfg->RenderTargetHeight, 0.5);
    EXPECT_EQ(size.count(), 1);
    EXPECT_EQ(width.count() + height.count(), 0);
    // Equal widths signal once.
    m_pVm->setRenderTargetWidth(1280);
    m_pVm->setRenderTargetWidth(1280);
    m_pVm->setRenderTargetHeight(720);
    EXPECT_DOUBLE_EQ(m_Cfg->RenderTargetWidth, 1280.0);
    EXPECT_EQ(m_pVm->GetRenderTargetHeight(), 720);
    EXPECT_EQ(width.count(), 1);
    EXPECT_EQ(height.count(), 1);
    // The setters leave the percent mode as it was.
    EXPECT_EQ(m_Cfg->RenderTargetInPercent, inPercent);
}

TEST_F(ConfigViewModelTest, PlainPropertiesSignalOnlyOnChange)
{
    m_Cfg->CaptureSound = false;
    QSignalSpy capture(m_pVm.get(), &CConfigViewModel::captureSoundChanged);
    m_pVm->setCaptureSound(false);
    m_pVm->setCaptureSound(true);
    EXPECT_EQ(capture.count(), 1);
    EXPECT_TRUE(m_Cfg->CaptureSound);
    QSignalSpy run(m_pVm.get(), &CConfigViewModel::playlistToRunChanged);
    m_pVm->setPlaylistToRun("/x.zqp");
    m_pVm->setPlaylistToRun("/x.zqp");
    EXPECT_EQ(run.count(), 1);
    EXPECT_EQ(m_Cfg->Playlist, QString("/x.zqp"));
    QSignalSpy active(m_pVm.get(), &CConfigViewModel::activeSceneChanged);
    m_pVm->setActiveScene(Scene("Alpha"));
    m_pVm->setActiveScene(Scene("Alpha"));
    EXPECT_EQ(active.count(), 1);
    // The property system reaches the same fields.
    m_pVm->setProperty("transitionTime", 3.5f);
    EXPECT_FLOAT_EQ(m_Cfg->TransitionTime, 3.5f);
}

TEST_F(ConfigViewModelTest, ActivatingAPlaylistCommitsTheOldOneAndSelectsItsScenes)
{
    const QString a = UserPlaylists() + "/A.zqp";
    const QString b = UserPlaylists() + "/B.zqp";
    ASSERT_TRUE(WritePlaylist(a, {{Scene("Alpha")->GetFilepath(), ""}}));
    // B keeps Wipe in the Transitions list.
    ASSERT_TRUE(WritePlaylist(b, {{Scene("Wipe")->GetFilepath(), ""}}, "Transitions"));
    auto* pa = new CPlaylistViewModel(a, "A");
    auto* pb = new CPlaylistViewModel(b, "B");
    m_Cfg->Playlist = b;
    QSignalSpy changed(m_pVm.get(), &CConfigViewModel::activePlaylistChanged);
    // The playlist named by the config becomes active at once, with one signal, and its scenes
    // become selected.
    m_pVm->SetPlaylists({pa, pb});
    EXPECT_EQ(m_pVm->GetActivePlaylist(), pb);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(Scene("Wipe")->IsSelected());
    EXPECT_FALSE(Scene("Alpha")->IsSelected());

    // Glow is selected while B is active.
    Scene("Glow")->setSelected(true); // a Postprocessing scene joins B
    // Activating A first commits B, writing Glow into B's Postprocessing list, then selects A's
    // scenes only.
    m_pVm->setActivePlaylist(pa);
    EXPECT_EQ(PlaylistFiles(b, "PostprocessingScenes"),
              QStringList({Scene("Glow")->GetFilepath()}));
    EXPECT_EQ(PlaylistFiles(b), QStringList());
    EXPECT_TRUE(Scene("Alpha")->IsSelected());
    EXPECT_FALSE(Scene("Glow")->IsSelected());
    EXPECT_EQ(pa->GetScenesSelected(), 1);
    // Activating the active playlist again emits nothing.
    m_pVm->setActivePlaylist(pa);
    EXPECT_EQ(changed.count(), 2);
    qDeleteAll(QList<CPlaylistViewModel*>{pa, pb});
}

TEST_F(ConfigViewModelTest, ALongPlaylistLosesOnlyTheEntryTheUserRemoved)
{
    // More entries than the player takes from one list, each naming an installed scene
    // (the scenes are listed, not read: their files need not exist).
    const int count = CPlaylist::kMaxEntries + 500;
    QList<CSceneViewModel*> many;
    QList<QObject*> objects;
    std::vector<std::pair<QString, QString>> entries;
    for (int i = 0; i < count; ++i) {
        const QString path = UserScenes() + QString("/Many%1.zqc").arg(i);
        many.append(new CSceneViewModel(path, false));
        objects.append(many.last());
        entries.push_back({path, QString()});
    }
    m_Model.SetObjects(objects);
    const QString path = UserPlaylists() + "/Long.zqp";
    ASSERT_TRUE(WritePlaylist(path, entries));
    auto* playlist = new CPlaylistViewModel(path, "Long");
    // Every entry counts, past the bound too.
    EXPECT_EQ(playlist->GetScenesSelected(), count);
    m_pVm->SetPlaylists({playlist});
    m_pVm->setActivePlaylist(playlist);
    // Every entry shows as selected, those past the player's bound too.
    EXPECT_EQ(m_pVm->GetScenesSelected(), count);
    EXPECT_TRUE(many.last()->IsSelected());

    // Unchanged, the commit writes nothing; one entry removed, the rest stay in order.
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The unchanged commit leaves the file's bytes as they were.
    m_pVm->CommitPlaylist();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), before);
    written.close();
    // The eighth scene is deselected.
    many[7]->setSelected(false);
    m_pVm->CommitPlaylist();
    QStringList expected;
    for (int i = 0; i < count; ++i)
        if (i != 7)
            expected.append(many[i]->GetFilepath());
    CPlaylist reread;
    ASSERT_TRUE(reread.Load(path));
    QStringList files;
    // On reading, entries past the bound are held in m_Kept[1] after m_Scenes; together they give
    // the file's order.
    for (CScene* entry : reread.m_Scenes)
        files.append(entry->m_File);
    for (const CPlaylist::SKeptEntry& entry : reread.m_Kept[1])
        files.append(entry.m_File);
    EXPECT_EQ(files.size(), count - 1);
    EXPECT_EQ(files, expected);

    // A scene past the bound that the user deselects leaves the file as well.
    many.last()->setSelected(false);
    m_pVm->CommitPlaylist();
    expected.removeLast();
    CPlaylist again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(again.m_Scenes.size() + again.m_Kept[1].size(), count - 2);
    // The last entry kept is now the one before it.
    EXPECT_EQ(again.m_Kept[1].last().m_File, expected.last());

    // The playlist is deactivated and the model emptied before the scenes and playlist are
    // deleted.
    m_pVm->setActivePlaylist(nullptr);
    m_Model.SetObjects({});
    qDeleteAll(many);
    delete playlist;
}

TEST_F(ConfigViewModelTest, APlaylistSaveThatFailsIsReportedOnStandardErrorToo)
{
    // The user folder that holds the playlist went away (or is full): the log in it
    // gets nothing either, so the failure must reach standard error.
    const QString folder = UserPlaylists() + "/gone";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/Lost.zqp";
    ASSERT_TRUE(WritePlaylist(path, {{Scene("Alpha")->GetFilepath(), ""}}));
    auto* playlist = new CPlaylistViewModel(path, "Lost");
    m_pVm->SetPlaylists({playlist});
    m_pVm->setActivePlaylist(playlist);
    // The folder goes away after activation, so the commit has nowhere to write.
    ASSERT_TRUE(QDir(folder).removeRecursively());

    // A change, since an unchanged commit writes nothing.
    Scene("Glow")->setSelected(true);
    testing::internal::CaptureStderr();
    m_pVm->CommitPlaylist();
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("Failed to save playlist \"" + path.toStdString() + "\""),
              std::string::npos)
        << written;

    m_pVm->setActivePlaylist(nullptr);
    delete playlist;
}

TEST_F(ConfigViewModelTest, AddPlaylistPicksAFreeNameAndActivatesIt)
{
    // Party and Party 1 exist, so the next free name is Party 2.
    ASSERT_TRUE(WritePlaylist(UserPlaylists() + "/Party.zqp", {}));
    ASSERT_TRUE(WritePlaylist(UserPlaylists() + "/Party 1.zqp", {}));
    // A selection before the add; the new playlist starts with none.
    Scene("Alpha")->setSelected(true);
    QSignalSpy lists(m_pVm.get(), &CConfigViewModel::playlistsChanged);
    QSignalSpy run(m_pVm.get(), &CConfigViewModel::playlistToRunChanged);
    m_pVm->addPlaylist("Party");
    const QString created = UserPlaylists() + "/Party 2.zqp";
    EXPECT_TRUE(QFile::exists(created));
    // Only the new playlist is listed: the files were never given to the view model.
    ASSERT_EQ(m_pVm->GetPlaylists().size(), 1);
    CPlaylistViewModel* playlist = m_pVm->GetPlaylists().first();
    EXPECT_EQ(playlist->GetName(), QString("Party 2"));
    EXPECT_EQ(m_pVm->GetActivePlaylist(), playlist);
    EXPECT_EQ(m_Cfg->Playlist, created);
    // One list signal and one run signal.
    EXPECT_EQ(lists.count(), 1);
    EXPECT_EQ(run.count(), 1);
    for (CSceneViewModel* scene : m_Scenes)
        EXPECT_FALSE(scene->IsSelected());
    delete playlist;
}

TEST_F(ConfigViewModelTest, PlaylistNamesFromTheScreensCannotLeaveTheFolder)
{
    const QString outside = m_UserDir + "/Outside.zqp";
    ASSERT_TRUE(WritePlaylist(outside, {}));
    // Parent steps, a separator and a carriage return are each refused by add and delete.
    for (const QString& name : {QString("../Outside"), QString("sub/x"), QString("x\r")}) {
        m_pVm->addPlaylist(name);
        m_pVm->deletePlaylist(name);
    }
    EXPECT_TRUE(m_pVm->GetPlaylists().isEmpty());
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_FALSE(QDir(m_UserDir + "/playlists/sub").exists());
    // Neither add nor delete left any file in the user's playlist folder.
    EXPECT_TRUE(QDir(UserPlaylists()).entryList(QDir::Files).isEmpty());
}

TEST_F(ConfigViewModelTest, DeletingTheActivePlaylistActivatesTheFirstOther)
{
    const QString a = UserPlaylists() + "/A.zqp";
    const QString b = UserPlaylists() + "/B.zqp";
    ASSERT_TRUE(WritePlaylist(a, {{Scene("Alpha")->GetFilepath(), ""}}));
    ASSERT_TRUE(WritePlaylist(b, {}));
    auto* pa = new CPlaylistViewModel(a, "A");
    auto* pb = new CPlaylistViewModel(b, "B");
    m_Cfg->Playlist = b;
    m_pVm->SetPlaylists({pa, pb});
    // Wipe is selected for B.
    Scene("Wipe")->setSelected(true); // an edit that must not reach the deleted file
    QSignalSpy lists(m_pVm.get(), &CConfigViewModel::playlistsChanged);
    // B is deleted and A becomes active, the config follows it, and B's pending edit is dropped.
    m_pVm->deletePlaylist("B");
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_EQ(lists.count(), 1);
    EXPECT_EQ(m_pVm->GetActivePlaylist(), pa);
    EXPECT_EQ(m_Cfg->Playlist, a);
    EXPECT_TRUE(Scene("Alpha")->IsSelected());
    EXPECT_FALSE(Scene("Wipe")->IsSelected());
    // A commit after the delete does not recreate B.
    m_pVm->CommitPlaylist();
    EXPECT_FALSE(QFile::exists(b));

    // With no playlist left nothing is active and the config names none.
    m_pVm->deletePlaylist("A");
    EXPECT_EQ(m_pVm->GetActivePlaylist(), nullptr);
    EXPECT_TRUE(m_Cfg->Playlist.isEmpty());
    // A name with no file does nothing.
    m_pVm->deletePlaylist("Missing"); // no file: nothing happens
    qDeleteAll(QList<CPlaylistViewModel*>{pa, pb});
}

TEST_F(ConfigViewModelTest, SelectTagIsExclusiveAndFilters)
{
    // Calm is on Alpha and Blue Lake, Water only on Blue Lake.
    auto* calm = new CTagViewModel("Calm", 2);
    auto* water = new CTagViewModel("Water", 1);
    m_pVm->SetTags({calm, water});
    m_pVm->selectTag("Water", true);
    EXPECT_TRUE(water->IsSelected());
    EXPECT_EQ(m_pVm->GetFilteredScenes()->rowCount(), 1);
    // Selecting Calm deselects Water: one tag at a time.
    m_pVm->selectTag("Calm", true);
    EXPECT_TRUE(calm->IsSelected());
    EXPECT_FALSE(water->IsSelected());
    EXPECT_EQ(m_pVm->GetFilteredScenes()->rowCount(), 2);
    // The search ignores case: LAKE finds Blue Lake.
    m_pVm->searchScenes("LAKE");
    EXPECT_EQ(m_pVm->GetFilteredScenes()->rowCount(), 1);
    m_pVm->selectTag("Calm", false);
    EXPECT_FALSE(calm->IsSelected());
    EXPECT_EQ(m_pVm->GetFilteredScenes()->rowCount(), 1); // only the search text is left
    m_pVm->searchScenes("");
    // With no tag and no search all four scenes show.
    EXPECT_EQ(m_pVm->GetFilteredScenes()->rowCount(), 4);
    qDeleteAll(QList<CTagViewModel*>{calm, water});
}

TEST_F(ConfigViewModelTest, SelectionOperationsWorkOnTheVisibleScenesOfAnActivePlaylist)
{
    // Without an active playlist, selection changes nothing.
    m_pVm->selectAllScenes(); // no active playlist: nothing
    for (CSceneViewModel* scene : m_Scenes)
        EXPECT_FALSE(scene->IsSelected());

    auto* playlist = new CPlaylistViewModel(UserPlaylists() + "/S.zqp", "S");
    m_pVm->SetPlaylists({playlist});
    m_pVm->setActivePlaylist(playlist);
    m_pVm->searchScenes("l"); // Alpha, Blue Lake, Glow
    m_pVm->selectAllScenes();
    EXPECT_TRUE(Scene("Alpha")->IsSelected());
    EXPECT_TRUE(Scene("Glow")->IsSelected());
    EXPECT_FALSE(Scene("Wipe")->IsSelected());
    // The playlist counts the three selected scenes.
    EXPECT_EQ(playlist->GetScenesSelected(), 3);
    m_pVm->searchScenes("");
    // Toggling flips each visible scene: three deselected, Wipe selected.
    m_pVm->toggleAllScenes();
    EXPECT_FALSE(Scene("Alpha")->IsSelected());
    EXPECT_TRUE(Scene("Wipe")->IsSelected());
    EXPECT_EQ(m_pVm->GetScenesSelected(), 1);
    m_pVm->deselectAllScenes();
    EXPECT_EQ(m_pVm->GetScenesSelected(), 0);
    EXPECT_EQ(playlist->GetScenesSelected(), 0);
    delete playlist;
}

TEST_F(ConfigViewModelTest, TagAndLicenceEditsReachTheSelectedScenes)
{
    // With no scene selected, the tag goes nowhere.
    m_pVm->addTag("Nothing selected");
    for (CSceneViewModel* scene : m_Scenes)
        EXPECT_FALSE(scene->GetTags().contains("Nothing selected"));
    Scene("Alpha")->setSelected(true);
    Scene("Glow")->setSelected(true);
    m_pVm->addTag("Party");
    // Tag and licence changes reach each selected scene's file.
    m_pVm->relicensingPossible(false);
    EXPECT_TRUE(CSceneViewModel(Scene("Glow")->GetFilepath(), false).GetTags().contains("Party"));
    EXPECT_FALSE(CSceneViewModel(Scene("Alpha")->GetFilepath(), false).IsRelicensingPossible());
    // Wipe is not selected and gets nothing.
    EXPECT_FALSE(Scene("Wipe")->GetTags().contains("Party"));
    m_pVm->removeTag("Party");
    EXPECT_FALSE(CSceneViewModel(Scene("Glow")->GetFilepath(), false).GetTags().contains("Party"));
}

// The player is started from beside this program, never from the application folder,
// which may be the working folder (a source checkout): a file called Glimra there would
// run.
TEST_F(ConfigViewModelTest, PreviewStartsThePlayerBesideThisProgram)
{
    // No active scene: nothing is started.
    m_pVm->previewSelectedScene();
    EXPECT_TRUE(m_Started.empty());

    m_pVm->setActiveScene(Scene("Alpha"));
    m_pVm->previewSelectedScene();
    m_pVm->setActiveScene(Scene("Glow"));
    m_pVm->previewSelectedScene();
    ASSERT_EQ(m_Started.size(), 2u);
    // The program's folder comes from /proc/self/exe.
    EXPECT_EQ(m_Started[0].program,
              QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath() + "/Glimra");
    // The player runs in the application folder.
    EXPECT_EQ(m_Started[0].dir, m_AppDir);
    EXPECT_EQ(m_Started[0].args, QStringList({"-f", Scene("Alpha")->GetFilepath()}));
    // A Postprocessing scene is previewed over a shipped backdrop, the two joined with ";;".
    EXPECT_EQ(m_Started[1].args,
              QStringList({"-f", "[apppath]scenes/Special/PostprocessingBackground.zqc;;" +
                                     Scene("Glow")->GetFilepath()}));
    // The player starts with the settings on screen.
    EXPECT_TRUE(QFile::exists(m_pApp->m_SettingsFile));
}

// Where neither /proc/self/exe nor an absolute argv[0] tells this program's folder, the
// preview starts no player (by a bare name, or from the working folder, any file of that
// name would run) and one log line says why.
TEST_F(ConfigViewModelTest, WithoutItsOwnFolderThePreviewStartsNothingAndSaysWhy)
{
    // glibc's argv[0] is set to a bare name and the own path made unreadable, so neither source
    // gives a folder.
    char* const argv0 = program_invocation_name;
    program_invocation_name = const_cast<char*>("Glimra.Config");
    platform::SetOwnPathUnreadableForTesting(true);
    m_pVm->setActiveScene(Scene("Alpha"));
    m_pVm->previewSelectedScene();
    // Both are restored before any check.
    program_invocation_name = argv0;
    platform::SetOwnPathUnreadableForTesting(false);
    EXPECT_TRUE(m_Started.empty());
    EXPECT_TRUE(LogContains("Unable to start the player: it is started only from this "
                            "program's folder, which neither /proc/self/exe nor an absolute "
                            "argv[0] tells"));
}

// The preview saves the settings first; when that fails (their folder is gone, or full, as
// the log beside them may be) the failure reaches standard error, and the player starts all
// the same.
TEST_F(ConfigViewModelTest, APreviewWhoseSettingsSaveFailsReportsItOnStandardError)
{
    // The folder is never created, so the settings write fails.
    m_pApp->m_SettingsFile = m_Root + "/gone/config.xml";
    const std::string line =
        "Failed to write config file \"" + m_pApp->m_SettingsFile.toStdString() + "\"";
    m_pVm->setActiveScene(Scene("Alpha"));
    testing::internal::CaptureStderr();
    m_pVm->previewSelectedScene();
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find(line), std::string::npos) << written;
    EXPECT_TRUE(LogContains(line));
    EXPECT_FALSE(QFile::exists(m_pApp->m_SettingsFile));
    // The player is started once despite the failed save.
    EXPECT_EQ(m_Started.size(), 1u);
}

TEST_F(ConfigViewModelTest, ListPropertiesAnswerCountAndAt)
{
    auto* tag = new CTagViewModel("Calm", 1);
    m_pVm->SetTags({tag});
    QQmlListProperty<CTagViewModel> tags = m_pVm->GetTagsProperty();
    // The list property counts the one tag.
    EXPECT_EQ(tags.count(&tags), 1);
    EXPECT_EQ(tags.at(&tags, 0), tag);
    // An index out of range gives nullptr.
    EXPECT_EQ(tags.at(&tags, 1), nullptr);
    tags.append(&tags, tag); // appending from the screens does nothing
    EXPECT_EQ(tags.count(&tags), 1);
    // Clearing empties the view model's list.
    tags.clear(&tags);
    EXPECT_TRUE(m_pVm->GetTags().isEmpty());
    delete tag;
}

} // namespace
