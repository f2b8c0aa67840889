#include "config/configapp.h"

#include "app/apprenderogl.h"
#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/log.h"
#include "app/path.h"
#include "app/stats.h"
#include "config/configviewmodel.h"
#include "config/objectlistmodel.h"
#include "config/playlistviewmodel.h"
#include "config/qmlviewer.h"
#include "config/scenesfilterviewmodel.h"
#include "config/sceneviewmodel.h"
#include "config/tagviewmodel.h"
#include "nodes/nodefactory.h"
#include "platform/filenamecodec.h"
#include "platform/messagebox.h"
#include "platform/qtpluginpaths.h"
#include "platform/window/foreignwindow.h"
#include "scene/archivedevice.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QResource>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

CConfigViewModel* g_pConfigViewModel = nullptr;
CUserApp3d* g_pUserApp = nullptr;

namespace {

CConfigApp* s_pUserApp = nullptr;
CAppTypeWin* s_pApp = nullptr;
std::function<void(QQuickWindow*)> s_StartedHook;

const char* const kReservedTags[] = {"Official",       "User",       "Background", "Foreground",
                                     "Postprocessing", "Transition", "Standalone"};

QString Expand(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return ExpandPath(path);
}

void Walk(const QString& folder, bool official, QList<CSceneViewModel*>* scenes)
{
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileName().endsWith(QLatin1String(".zqc"), Qt::CaseSensitive))
            continue;
        auto* scene = new CSceneViewModel(path, official);
        if (official && scene->IsHidden()) {
            delete scene;
            continue;
        }
        scenes->append(scene);
    }
}

QFileInfoList ListPlaylists(const QString& folder)
{
    return QDir(folder).entryInfoList({QStringLiteral("*.zqp")}, QDir::Files,
                                      QDir::Name | QDir::IgnoreCase);
}

bool IsUnsafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1Char(':')))
        return true;
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return true;
    }
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

bool IsLink(const QuaZipFileInfo64& info)
{
    const quint32 mode = info.externalAttr >> 16;
    return (mode & 0170000) == 0120000;
}

// The screens lie in the program's own folder, and come from nowhere else: without that
// folder the program does not start, even where the application folder (the data) is
// known, as in a source checkout. False after the line that says why.
bool CheckOwnFolder()
{
    if (!platform::OwnFolder().isEmpty())
        return true;
    return CLog::LogError("Unable to find the application folder: neither /proc/self/exe nor "
                          "an absolute argv[0] tells this program's own folder, which holds "
                          "its screens");
}

QObject* ProvideConfigViewModel(QQmlEngine*, QJSEngine*)
{
    if (g_pConfigViewModel)
        QQmlEngine::setObjectOwnership(g_pConfigViewModel, QQmlEngine::CppOwnership);
    return g_pConfigViewModel;
}

} // namespace

bool SceneLessThan(const CSceneViewModel* a, const CSceneViewModel* b)
{
    const int ta = a->GetTypeFlag();
    const int tb = b->GetTypeFlag();
    if (ta == tb)
        return a->GetName() < b->GetName();
    if (ta == CSceneViewModel::kTypeStandalone)
        return true;
    if (tb == CSceneViewModel::kTypeStandalone)
        return false;
    return ta < tb;
}

QString DefaultPlaylistToRun()
{
    return Expand(QStringLiteral("[apppath]playlists/default.zqp"));
}

QList<CSceneViewModel*> ScanScenes()
{
    QList<CSceneViewModel*> scenes;
    Walk(Expand(QStringLiteral("[userpath]scenes")), false, &scenes);
    Walk(Expand(QStringLiteral("[apppath]scenes")), true, &scenes);
    std::sort(scenes.begin(), scenes.end(), SceneLessThan);
    return scenes;
}

QList<CPlaylistViewModel*> ScanPlaylists()
{
    const QString user = Expand(QStringLiteral("[userpath]playlists"));
    QDir().mkpath(user);
    QFileInfoList entries = ListPlaylists(user);
    if (entries.isEmpty()) {
        for (const QFileInfo& entry : ListPlaylists(Expand(QStringLiteral("[apppath]playlists")))) {
            const QString target = user + "/" + entry.fileName();
            if (!QFile::copy(entry.absoluteFilePath(), target))
                CLog::Log("Unable to copy playlist \"%s\" to \"%s\"",
                          entry.absoluteFilePath().toUtf8().constData(),
                          target.toUtf8().constData());
        }
        entries = ListPlaylists(user);
    }
    QList<CPlaylistViewModel*> playlists;
    for (const QFileInfo& entry : entries) {
        QString name = entry.fileName();
        name.chop(4);
        auto* playlist = new CPlaylistViewModel(entry.absoluteFilePath(), name);
        if (playlist->GetPlaylist().m_Layered) {
            delete playlist;
            continue;
        }
        playlists.append(playlist);
    }
    return playlists;
}

QList<CTagViewModel*> BuildTagList(const QList<CSceneViewModel*>& scenes)
{
    QHash<QString, int> counts;
    QStringList order; // first appearance, so that equal scores keep a stable order
    auto add = [&](const QString& tag) {
        if (!counts.contains(tag))
            order.append(tag);
        ++counts[tag];
    };
    for (const CSceneViewModel* scene : scenes) {
        for (const QString& tag : scene->GetTags()) {
            bool reserved = false;
            for (const char* word : kReservedTags)
                reserved = reserved || tag == QLatin1String(word);
            if (!reserved)
                add(tag);
        }
        add(scene->GetType());
        if (!scene->IsOfficial())
            add(QStringLiteral("User"));
        if (!scene->IsRelicensingPossible())
            add(QStringLiteral("norelicensing"));
    }
    QList<CTagViewModel*> tags;
    for (const QString& tag : order)
        tags.append(new CTagViewModel(tag, float(counts.value(tag))));
    std::stable_sort(tags.begin(), tags.end(), [](const CTagViewModel* a, const CTagViewModel* b) {
        return a->GetScore() > b->GetScore();
    });
    return tags;
}

bool CheckScenePackage(const QString& path, QString* reason)
{
    auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    CArchiveDevice archive;
    if (!archive.Open(path, CArchiveDevice::kAllEntries))
        return refuse(QFileInfo(path).isFile()
                          ? QStringLiteral("a directory record runs past the zip directory")
                          : QStringLiteral("not an ordinary file"));
    QuaZip zip(&archive);
    if (!zip.open(QuaZip::mdUnzip))
        return refuse(QStringLiteral("not a zip archive"));
    const QList<QuaZipFileInfo64> infos = zip.getFileInfoList64();
    if (infos.isEmpty() || zip.getZipError() != UNZ_OK) {
        zip.close();
        return refuse(QStringLiteral("no readable entries"));
    }
    bool hasDocument = false;
    qint64 total = 0;
    for (const QuaZipFileInfo64& info : infos) {
        if (IsUnsafeEntryName(info.name) || IsLink(info)) {
            zip.close();
            return refuse(QStringLiteral("entry \"%1\" leaves its folder").arg(info.name));
        }
        if (info.uncompressedSize > quint64(kMaxPackageEntryBytes) ||
            (total += qint64(info.uncompressedSize)) > kMaxPackageBytes) {
            zip.close();
            return refuse(QStringLiteral("entry \"%1\" is too large").arg(info.name));
        }
        if (info.name.compare(QLatin1String("scene.xml"), Qt::CaseInsensitive) == 0)
            hasDocument = true;
    }
    if (!hasDocument) {
        zip.close();
        return refuse(QStringLiteral("no scene.xml"));
    }
    // Every entry is read through once, so broken data (a failed checksum, a
    // truncated stream) is found before the package is taken in.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly)) {
            zip.close();
            return refuse(QStringLiteral("entry \"%1\" cannot be read").arg(info.name));
        }
        qint64 read = 0;
        char buffer[65536];
        for (;;) {
            const qint64 n = file.read(buffer, sizeof(buffer));
            if (n < 0 || read > qint64(info.uncompressedSize)) {
                read = -1;
                break;
            }
            if (n == 0)
                break;
            read += n;
        }
        file.close();
        if (read != qint64(info.uncompressedSize) || file.getZipError() != UNZ_OK) {
            zip.close();
            return refuse(QStringLiteral("entry \"%1\" is damaged").arg(info.name));
        }
    }
    zip.close();
    return true;
}

EImportResult ImportScenePackage(const QString& file)
{
    CCallTrace trace("ImportScenePackage");
    if (!QFileInfo::exists(file)) {
        platform::CMessageBox::Show(
            0, QStringLiteral("Unable to find the \"%1\" file to import").arg(file),
            QStringLiteral("Glimra"));
        return EImportResult::Failed;
    }
    const QString folder = Expand(QStringLiteral("[userpath]scenes/Imported"));
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    QString reason;
    bool imported = false;
    if (!CheckScenePackage(file, &reason)) {
        CLog::Log("Scene package \"%s\" refused: %s", file.toUtf8().constData(),
                  reason.toUtf8().constData());
    } else {
        const QString target = folder + "/" + QFileInfo(file).completeBaseName() + ".zqc";
        if (QFileInfo::exists(target))
            CLog::Log("Scene package not imported: \"%s\" exists", target.toUtf8().constData());
        else if (!QFile::copy(file, target))
            CLog::Log("Unable to copy scene package \"%s\" to \"%s\"", file.toUtf8().constData(),
                      target.toUtf8().constData());
        else
            imported = true;
    }
    const HWND player = platform::FindTopLevelWindowByClass(CAppTypeWin::kWindowClassName);
    if (player) {
        platform::BringWindowToFront(player);
        return imported ? EImportResult::EndProgram : EImportResult::Failed;
    }
    return EImportResult::Continue;
}

void ReportSaveFailure(const char* what, const QString& path)
{
    std::fprintf(stderr, "%s \"%s\"\n", what, path.toLocal8Bit().constData());
    std::fflush(stderr);
}

bool SaveSettings(CCfg* cfg, const QString& path)
{
    if (cfg->Save(path))
        return true;
    ReportSaveFailure("Failed to write config file", path);
    return false;
}

void RegisterConfigQmlTypes()
{
    const char* uri = "Glimra";
    qmlRegisterSingletonType<CConfigViewModel>(uri, 1, 0, "ConfigViewModel",
                                               &ProvideConfigViewModel);
    qmlRegisterType<CSceneViewModel>(uri, 1, 0, "SceneViewModel");
    qmlRegisterType<CPlaylistViewModel>(uri, 1, 0, "PlaylistViewModel");
    qmlRegisterType<CTagViewModel>(uri, 1, 0, "TagViewModel");
    qmlRegisterType<CScenesFilterViewModel>(uri, 1, 0, "ScenesFilterViewModel");
    qmlRegisterType<QObjectListModel>(uri, 1, 0, "ObjectListModel");
    qRegisterMetaType<CConfigViewModel*>("CConfigViewModel*");
    qRegisterMetaType<CSceneViewModel*>("CSceneViewModel*");
    qRegisterMetaType<CPlaylistViewModel*>("CPlaylistViewModel*");
    qRegisterMetaType<CTagViewModel*>("CTagViewModel*");
    qRegisterMetaType<CScenesFilterViewModel*>("CScenesFilterViewModel*");
    qRegisterMetaType<QQmlListProperty<CPlaylistViewModel>>("QQmlListProperty<CPlaylistViewModel>");
    qRegisterMetaType<QQmlListProperty<CTagViewModel>>("QQmlListProperty<CTagViewModel>");
    qRegisterMetaType<QQmlListProperty<CSceneViewModel>>("QQmlListProperty<CSceneViewModel>");
}

// Ends the engine objects without writing anything (an import that ends the program
// leaves the settings and statistics as they were).
void ReleaseEngineObjects()
{
    if (s_pApp) {
        // The plain app type leaves its renderer to the program that made it.
        delete s_pApp->m_pAppRender;
        s_pApp->m_pAppRender = nullptr;
        s_pApp->m_pRender = nullptr;
    }
    delete s_pUserApp;
    s_pUserApp = nullptr;
    g_pUserApp = nullptr;
    // The destructor clears g_pAppType, so the focus handler finds nothing to save into.
    delete s_pApp;
    s_pApp = nullptr;
}

void OnAboutToQuit()
{
    CCallTrace trace("aboutToQuit");
    if (g_pConfigViewModel)
        g_pConfigViewModel->CommitPlaylist();
    if (s_pApp && s_pApp->m_pCfg)
        SaveSettings(s_pApp->m_pCfg, s_pApp->m_SettingsFile);
    CStats::Get()->Exit();
    ReleaseEngineObjects();
}

void OnApplicationStateChanged(Qt::ApplicationState state)
{
    if (!g_pAppType || !g_pAppType->m_pCfg || !g_pConfigViewModel || state == Qt::ApplicationActive)
        return;
    g_pConfigViewModel->CommitPlaylist();
    SaveSettings(g_pAppType->m_pCfg, g_pAppType->m_SettingsFile);
}

void SetConfigStartedHook(std::function<void(QQuickWindow*)> hook)
{
    s_StartedHook = std::move(hook);
}

QGuiApplication* CreateConfigApplication(int argc, char** argv)
{
    // Before Qt turns any name into text: the program's folder may have a name of any
    // bytes.
    platform::KeepFileNameBytes();
    // Qt's application object loads plug-ins (the display's among them) from the folder
    // of its argv[0] while it is made, and reads a qt.conf there: it gets the program's
    // own file, never a relative name that would make that folder the working folder.
    // The display's plug-in folder the environment or the command line names counts
    // only when absolute. InitPaths then makes the plug-in list the program's own folder
    // and Qt's own folders alone. Qt keeps the argument count and list for the object's
    // life.
    platform::KeepAbsolutePluginFolders();
    static QList<QByteArray> s_Arguments;
    static std::vector<char*> s_Argv;
    static int s_Argc = 0;
    s_Arguments = platform::QtArguments(argc, argv);
    s_Argv.clear();
    for (QByteArray& argument : s_Arguments)
        s_Argv.push_back(argument.data());
    s_Argv.push_back(nullptr);
    s_Argc = int(s_Argv.size()) - 1;
    if (platform::OwnFolder().isEmpty())
        QCoreApplication::setApplicationName(QStringLiteral("Glimra.Config"));
    return new QGuiApplication(s_Argc, s_Argv.data());
}

int ConfigMain(int argc, char** argv)
{
    // The desktop look of Qt Quick Controls 2, unless the user chose another style.
    if (!qEnvironmentVariableIsSet("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    std::unique_ptr<QGuiApplication> application(CreateConfigApplication(argc, argv));
    QGuiApplication& app = *application;

    // The screens come from the program's own folder only, never from the folder the
    // program was started in.
    const QString own = platform::OwnFolder();
    const QString rcc = own + QStringLiteral("/Glimra.Config.rcc");
    if (!own.isEmpty() && QFileInfo::exists(rcc))
        QResource::registerResource(rcc, QString());

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption importOption(
        QStringLiteral("i"), QStringLiteral(".zqd file to import into the user scenes directory"),
        QStringLiteral("file"), QString());
    parser.addOption(importOption);
    parser.process(app);
    QString importFile = parser.value(importOption);
    // Relative to the folder the user started in, before the shell moves to the
    // application folder.
    const QString importPath =
        importFile.isEmpty() ? QString() : QFileInfo(importFile).absoluteFilePath();

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &OnAboutToQuit);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &OnApplicationStateChanged);

    s_pUserApp = new CConfigApp;
    g_pUserApp = s_pUserApp;
    s_pApp = new CAppTypeWin(0, s_pUserApp);
    if (!s_pApp->CheckAppFolder() || !CheckOwnFolder()) {
        platform::CMessageBox::Show(0, QString::fromLocal8Bit(CLog::GetFirstError()),
                                    QStringLiteral("Glimra"));
        ReleaseEngineObjects();
        return 1;
    }

    if (!importFile.isEmpty()) {
        // The message names the file as the user gave it. An import that failed and
        // ends the program is no success.
        if (!QFileInfo::exists(importPath)) {
            platform::CMessageBox::Show(
                0, QStringLiteral("Unable to find the \"%1\" file to import").arg(importFile),
                QStringLiteral("Glimra"));
            ReleaseEngineObjects();
            return 1;
        }
        const EImportResult imported = ImportScenePackage(importPath);
        if (imported != EImportResult::Continue) {
            ReleaseEngineObjects();
            return imported == EImportResult::Failed ? 1 : 0;
        }
    }

    // The renderer is made and initialised without windows, as the engine's start-up
    // expects; this program never draws with it.
    CAppTypeWin::SetRenderFactory(CreateAppRenderOGL);
    s_pApp->m_AppKind = AK_Config;
    s_pApp->Init();

    CStats::Get()->SetEnabled(s_pApp->m_pCfg->SendAnonymousUsageInfo);
    CStats::Get()->Init();
    CNodeFactory::GetInstance()->Init();

    CCfg* cfg = s_pApp->m_pCfg;
    if (cfg->Playlist.isEmpty())
        cfg->Playlist = DefaultPlaylistToRun();

    RegisterConfigQmlTypes();
    g_pConfigViewModel = new CConfigViewModel(cfg);

    const QList<CSceneViewModel*> scenes = ScanScenes();
    const QList<CPlaylistViewModel*> playlists = ScanPlaylists();
    const QList<CTagViewModel*> tags = BuildTagList(scenes);

    // The screens reach these objects through methods too (a model's data() or get());
    // the script engine must never take them for its own and delete them.
    for (QObject* object : scenes)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    for (QObject* object : playlists)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    for (QObject* object : tags)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);

    auto* allScenes = new QObjectListModel(nullptr);
    QQmlEngine::setObjectOwnership(allScenes, QQmlEngine::CppOwnership);
    QList<QObject*> objects;
    for (CSceneViewModel* scene : scenes)
        objects.append(scene);
    allScenes->SetObjects(objects);
    g_pConfigViewModel->SetAllScenes(allScenes);
    g_pConfigViewModel->SetPlaylists(playlists);
    g_pConfigViewModel->SetTags(tags);

    int result = 1;
    {
        QtQuick2ApplicationViewer viewer;
        if (viewer.setMainQmlFile(QStringLiteral("qrc:/qml/Main.qml"))) {
            viewer.window()->showMaximized();
            if (s_StartedHook)
                s_StartedHook(viewer.window());
            result = app.exec();
        } else {
            // A start-up failure is not success.
            OnAboutToQuit();
        }
    }

    // Objects the screens handed over for deletion go now, while Qt still runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The screens are gone: the models and view models go with them.
    delete g_pConfigViewModel;
    g_pConfigViewModel = nullptr;
    delete allScenes;
    qDeleteAll(scenes);
    qDeleteAll(playlists);
    qDeleteAll(tags);
    CAppTypeWin::SetRenderFactory(nullptr);
    return result;
}
