#pragma once
// The configuration program: its user application, the start-up steps (scene-package
// import, scene and playlist scans, tag statistics, QML types) and the quit and focus
// handlers. ConfigMain runs the whole program.
#include "app/userapp3d.h"

#include <QList>
#include <QString>
#include <Qt>

#include <functional>

class CCfg;
class CConfigViewModel;
class CPlaylistViewModel;
class CSceneViewModel;
class CTagViewModel;
class QGuiApplication;
class QQuickWindow;

class CConfigApp : public CUserApp3d {
public:
    bool Init() override { return true; }
    void Free() override {}
    void Configure() override {}
    bool Render(CRender*) override { return true; }
    bool Update(float) override { return true; }
    bool RestoreDeviceObjects() override { return true; }
    bool InvalidateDeviceObjects() override { return true; }
    QString GetAppName() override { return QStringLiteral("Glimra"); }
    bool FrameFinished() override { return true; }

    void* m_pGlimra = nullptr; // the scene manager: never set in this program
    CRender* m_pRender = nullptr;
};

// The one view model of the running program (the QML singleton); null outside it.
extern CConfigViewModel* g_pConfigViewModel;
// The user application of the running program; null outside it.
extern CUserApp3d* g_pUserApp;

// Standalone first, then Background, Foreground, Postprocessing and Transition
// scenes, each group by name.
bool SceneLessThan(const CSceneViewModel* a, const CSceneViewModel* b);
// The playlist to run when the settings name none: the application's default
// playlist, the one the player falls back to as well.
QString DefaultPlaylistToRun();
// User scenes, then official ones that are not hidden, sorted by SceneLessThan.
QList<CSceneViewModel*> ScanScenes();
// The user's playlists (the application's copied there on first run), without
// layered ones.
QList<CPlaylistViewModel*> ScanPlaylists();
// How many scenes carry each tag, type, "User" and "norelicensing"; highest first.
QList<CTagViewModel*> BuildTagList(const QList<CSceneViewModel*>& scenes);

// A scene package from outside: a zip archive with "scene.xml", no entry leaving its
// folder (absolute names, "..", links), no entry or total above the size limits, and
// every entry's data sound. False with the reason otherwise.
bool CheckScenePackage(const QString& path, QString* reason);
static constexpr long long kMaxPackageEntryBytes = 256LL * 1024 * 1024;
static constexpr long long kMaxPackageBytes = 512LL * 1024 * 1024;

enum class EImportResult { Continue, EndProgram, Failed };
// Copies the package into the user's "scenes/Imported" folder as a ".zqc" file.
// EndProgram when a running player was brought to the front after the copy; Failed
// when the file is missing, or when the player was brought to the front but the
// package was refused or not copied.
EImportResult ImportScenePackage(const QString& file);

// Writes `what "path"` to standard error. Saves go to the user folder, and so does the
// log: when that folder is full, a failure written only to the log reaches nobody.
void ReportSaveFailure(const char* what, const QString& path);

// Saves the settings. A failure is written to standard error as well as to the log.
bool SaveSettings(CCfg* cfg, const QString& path);

void RegisterConfigQmlTypes();
void OnAboutToQuit();
void ReleaseEngineObjects();
void OnApplicationStateChanged(Qt::ApplicationState state);

// Called with the shown main window just before the event loop runs (tests drive the
// screens from here).
void SetConfigStartedHook(std::function<void(QQuickWindow*)> hook);

// The program's Qt application object, made so that it takes no plug-in from the
// working folder (argc and argv are copied; the caller frees the object).
QGuiApplication* CreateConfigApplication(int argc, char** argv);
int ConfigMain(int argc, char** argv);
