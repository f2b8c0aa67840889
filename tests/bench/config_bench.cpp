// The configuration program with 500 scenes: start-up to the first frame of its window
// (goal: under 1.5 s) and one filter pass by a tag or a search text (goal: under 16 ms).
#include "app/apptypewin.h"
#include "config/configapp.h"
#include "config/configviewmodel.h"
#include "config/objectlistmodel.h"
#include "config/scenesfilterviewmodel.h"
#include "config/sceneviewmodel.h"
#include "platform/registry.h"
#include "scene/scene.h"
#include "tests/support/nameduserapp.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kSceneCount = 500;

// A private application and user folder with kSceneCount user scenes, made once.
struct SWorld {
    QTemporaryDir dir;
    QString appDir;
    QString userScenes;

    // Points the data, config and registry locations into the temporary folder before anything
    // reads them, so the benchmarks see only these scenes. Without DISPLAY, Qt runs offscreen with
    // the software Quick backend.
    SWorld()
    {
        qputenv("XDG_DATA_HOME", (dir.path() + "/data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit());
        qputenv("GLIMRA_REGISTRY_DIR", (dir.path() + "/registry").toLocal8Bit());
        qputenv("QT_QUICK_BACKEND", "software");
        if (!qEnvironmentVariableIsSet("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        appDir = dir.path() + "/app";
        QDir().mkpath(appDir + "/scenes");
        QDir().mkpath(appDir + "/playlists");
        // Records appDir as the Path value of the program's App Paths key in the temporary
        // registry.
        platform::CRegistry::WriteString(
            platform::ERegistryHive::LocalMachine,
            "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/Glimra.exe", "Path", appDir);
        userScenes = dir.path() + "/data/Glimra/scenes";
        QDir().mkpath(userScenes);
        static const char* const kTags[] = {"Calm", "Wild", "Water", "Fire", "Space", "Retro"};
        for (int i = 0; i < kSceneCount; ++i) {
            CScene scene;
            // Every third scene has type 0, and the others get 1 << (i % 4). For example, i = 5
            // gives 2 and i = 4 gives 1.
            scene.m_SceneType = i % 3 == 0 ? 0 : (1 << (i % 4));
            // Each scene gets two tags, e.g. i = 13 gives kTags[1] "Wild" and kTags[2] "Water".
            scene.m_Tags = QStringList{kTags[i % 6], kTags[(i / 6) % 6]};
            scene.m_RelicensingPossible = i % 5 != 0;
            scene.m_Id = QString("id-%1").arg(i);
            // File names are zero-padded to three digits, e.g. "Scene 007.zqc" for i = 7.
            scene.Save(userScenes + QString("/Scene %1.zqc").arg(i, 3, 10, QChar('0')), false);
        }
    }
};

// The function-local static builds the world once, on the first call, and keeps it and its
// temporary folder for the rest of the process.
SWorld& World()
{
    static SWorld world;
    return world;
}

void BM_ConfigStartupToFirstFrame(benchmark::State& state)
{
    World();
    static char name[] = "Glimra.Config";
    static char* argv[] = {name, nullptr};
    int listed = 0;
    for (auto _ : state) {
        // The hook receives the window on each start. On the first swapped frame it records how
        // many scenes the model lists and queues a quit, so ConfigMain returns and the iteration
        // ends.
        SetConfigStartedHook([&listed](QQuickWindow* window) {
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [&listed] {
                listed = g_pConfigViewModel->GetAllScenes()->rowCount();
                QTimer::singleShot(0, [] { QCoreApplication::quit(); });
            });
        });
        ConfigMain(1, argv);
    }
    // Cleared so that a later start of the configuration program does not run this hook.
    SetConfigStartedHook(nullptr);
    state.counters["scenes"] = listed;
}
// Three iterations only, since each is a full start-up of the program.
BENCHMARK(BM_ConfigStartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

// The filter over the 500 scenes; argument 0: a tag, 1: a search text, 2: both.
void BM_ConfigFilterScenes(benchmark::State& state)
{
    World();
    CNamedUserApp user;
    CAppTypeWin app(0, &user);
    QList<CSceneViewModel*> scenes;
    QList<QObject*> objects;
    QDir folder(World().userScenes);
    for (const QString& file : folder.entryList({"*.zqc"}, QDir::Files)) {
        // Each scene file becomes a view model, and the scenes list keeps them so they can be
        // deleted after the filter drops its source.
        scenes.append(new CSceneViewModel(folder.filePath(file), false));
        objects.append(scenes.last());
    }
    QObjectListModel model;
    model.SetObjects(objects);
    CScenesFilterViewModel filter;
    filter.setSourceModel(&model);
    const int mode = int(state.range(0));
    int visible = 0;
    int round = 0;
    for (auto _ : state) {
        // Alternate between two settings so that every pass really filters anew.
        const bool odd = (++round & 1) != 0;
        // Mode 0 sets only a tag, mode 1 only a search text, and mode 2 both. The unused setting
        // is cleared on every pass.
        filter.SetSelectedTags(mode == 1 ? QStringList() : QStringList{odd ? "Water" : "Fire"});
        filter.SetSearchText(mode == 0 ? QString() : QString(odd ? "1" : "2"));
        filter.invalidate();
        visible = filter.rowCount();
    }
    state.counters["visible"] = visible;
    // The filter is detached from the model before the view models it lists are deleted.
    filter.setSourceModel(nullptr);
    qDeleteAll(scenes);
}
BENCHMARK(BM_ConfigFilterScenes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
