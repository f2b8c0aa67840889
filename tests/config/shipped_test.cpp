// The configuration program over the scenes and playlists that ship: what a new user
// meets on a fresh user folder.
#include "app/path.h"
#include "config/configapp.h"
#include "config/configviewmodel.h"
#include "config/objectlistmodel.h"
#include "config/playlistviewmodel.h"
#include "config/sceneviewmodel.h"
#include "nodes/nodefactory.h"
#include "scene/playlist.h"
#include "scene/scene.h"
#include "tests/config/configfixture.h"
#include "tests/support/qtprint.h"

#include <QDirIterator>

#include <map>

namespace {

// The application folder holds copies of the shipped scenes and playlists.
class ShippedDataTest : public ConfigFixture {
protected:
    void SetUp() override
    {
        ConfigFixture::SetUp();
        for (const char* folder : {"scenes", "playlists"})
            ASSERT_TRUE(
                CopyTree(QStringLiteral(GLIMRA_SOURCE_DIR "/") + folder, m_AppDir + "/" + folder));
        QDir(UserPlaylists()).removeRecursively(); // a first start
    }
    void TearDown() override
    {
        qDeleteAll(m_Scenes);
        ConfigFixture::TearDown();
    }

    static bool CopyTree(const QString& from, const QString& to)
    {
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        bool ok = it.hasNext();
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = to + file.mid(from.size());
            ok = QDir().mkpath(QFileInfo(target).absolutePath()) && QFile::copy(file, target) && ok;
        }
        return ok;
    }

    static QByteArray Contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    CSceneViewModel* Scene(const QString& relative) const
    {
        for (CSceneViewModel* scene : m_Scenes)
            if (scene->GetFilepath() == AppScenes() + "/" + relative)
                return scene;
        return nullptr;
    }

    QList<CSceneViewModel*> m_Scenes;
};

TEST_F(ShippedDataTest, ScenesAreListedUnderTheirTypesWithoutTheEngineOnes)
{
    m_Scenes = ScanScenes();
    std::map<QString, QString> types;
    for (const CSceneViewModel* scene : m_Scenes)
        types[scene->GetFilepath().mid(AppScenes().size() + 1)] = scene->GetType();
    for (const auto& entry : types) {
        SCOPED_TRACE(entry.first.toStdString());
        EXPECT_FALSE(entry.first.startsWith("Special/")); // examples the engine loads itself
        if (entry.first.startsWith("Glimra/")) {
            EXPECT_EQ(entry.second, QString("Standalone"));
        }
        if (entry.first.startsWith("Transitions/")) {
            EXPECT_EQ(entry.second, QString("Transition"));
        }
    }
    EXPECT_EQ(types["Layers/TextureGarden.zqc"], QString("Background"));
    EXPECT_EQ(types["Layers/Words.zqc"], QString("Foreground"));
    EXPECT_EQ(types["Layers/Glow.zqc"], QString("Postprocessing"));
    EXPECT_EQ(types.size(), 22u); // 16 standalone, 3 layers, 3 transitions
    // The engine still finds its examples where it looks for them.
    for (const char* name :
         {"PostprocessingBackground", "TransitionFromExample", "TransitionToExample"})
        EXPECT_TRUE(QFile::exists(AppScenes() + "/Special/" + name + ".zqc")) << name;
}

TEST_F(ShippedDataTest, FirstStartOffersTheShippedPlaylistHoldingEveryListedScene)
{
    m_Scenes = ScanScenes();
    const QList<CPlaylistViewModel*> playlists = ScanPlaylists();
    ASSERT_EQ(playlists.size(), 1);
    CPlaylistViewModel* playlist = playlists[0];
    EXPECT_EQ(playlist->GetName(), QString("default"));
    EXPECT_EQ(playlist->GetFilepath(), UserPlaylists() + "/default.zqp");

    // Activated, it selects every listed scene; committing it unchanged leaves the file
    // as it is, since each scene's entry is in the list of its type.
    QObjectListModel model;
    model.SetObjects(QList<QObject*>(m_Scenes.begin(), m_Scenes.end()));
    CConfigViewModel vm(m_pApp->m_pCfg);
    vm.SetAllScenes(&model);
    const QByteArray written = Contents(playlist->GetFilepath());
    vm.setActivePlaylist(playlist);
    for (const CSceneViewModel* scene : m_Scenes)
        EXPECT_TRUE(scene->IsSelected()) << scene->GetFilepath().toStdString();
    EXPECT_EQ(vm.GetScenesSelected(), m_Scenes.size());
    vm.CommitPlaylist();
    EXPECT_EQ(Contents(playlist->GetFilepath()), written);
    EXPECT_EQ(PlaylistFiles(playlist->GetFilepath(), "PostprocessingScenes"),
              QStringList({AppScenes() + "/Layers/Glow.zqc"}));
    vm.setActivePlaylist(nullptr);
    qDeleteAll(playlists);
}

TEST_F(ShippedDataTest, PostprocessingPreviewNamesABackdropThatShipsAndLoads)
{
    m_Scenes = ScanScenes();
    CSceneViewModel* glow = Scene("Layers/Glow.zqc");
    ASSERT_NE(glow, nullptr);
    ASSERT_EQ(glow->GetTypeFlag(), 4);
    CConfigViewModel vm(m_pApp->m_pCfg);
    QStringList args;
    vm.SetProcessStarter([&args](const QString&, const QStringList& given, const QString&) {
        args = given;
        return true;
    });
    vm.setActiveScene(glow);
    vm.previewSelectedScene();
    ASSERT_EQ(args.size(), 2);
    const QStringList layers = args[1].split(';');
    ASSERT_EQ(layers.size(), 3);
    EXPECT_EQ(layers[2], glow->GetFilepath());

    const QString backdrop = ExpandPath(layers[0]);
    ASSERT_TRUE(QFile::exists(backdrop)) << backdrop.toStdString();
    CNodeFactory* factory = CNodeFactory::GetInstance();
    factory->Init();
    CScene scene;
    EXPECT_TRUE(scene.Load(backdrop));
    EXPECT_FALSE(scene.m_PartialRead);
    EXPECT_FALSE(scene.GetNodes().isEmpty());
    factory->Release();
}

TEST_F(ShippedDataTest, PlaylistToRunWithoutSettingIsTheShippedDefault)
{
    CPlaylist loaded;
    EXPECT_TRUE(loaded.Load(DefaultPlaylistToRun())) << DefaultPlaylistToRun().toStdString();
    EXPECT_FALSE(loaded.m_Scenes.isEmpty());
    // The player builds its layer combinations at random and shows each for the run
    // time of the settings: a show time on a layer entry would promise what it does not do.
    for (const QList<CScene*>* list :
         {&loaded.m_BackgroundScenes, &loaded.m_ForegroundScenes, &loaded.m_PostprocessingScenes})
        for (const CScene* entry : *list)
            EXPECT_EQ(entry->m_ShowTime, 0.0f) << entry->GetFile().toStdString();
    EXPECT_FALSE(loaded.m_BackgroundScenes.isEmpty());
}

} // namespace
