/*
 * Builds a fresh application environment for each configuration test on top of AppEnvironment.
 * SetUp makes the application folders, writes the application folder into the registry and only
 * then constructs the CAppTypeWin, whose user path becomes the fixture's user folder. TearDown
 * destroys that application before the base environment is torn down. The static writers need no
 * fixture state. Each creates the parent folder of its target before writing, so tests can name
 * files in folders that do not yet exist.
 */
#pragma once
// Test support for the configuration program: a private application folder (found
// through the registry's install folder) and user folder, an application object on
// them, and writers for scene archives, plain zips and playlists.
#include "app/apptypewin.h"
#include "app/cfg.h"
#include "platform/registry.h"
#include "scene/playlist.h"
#include "scene/scene.h"
#include "tests/app/appenvironment.h"
#include "tests/support/nameduserapp.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <memory>
#include <utility>
#include <vector>

// Every member has its initialiser, so that a spec names only the ones it sets.
struct SSceneSpec {
    // The parent folder need not exist; WriteScene creates it.
    QString path; // absolute
    int sceneType = 0;
    QStringList tags{};
    bool relicensing = true;
    QString id{};
    QString license = QStringLiteral("CC BY-NC-SA 4.0");
};

// Tests inherit from this and call the protected folder helpers only after SetUp has filled
// m_AppDir and m_UserDir.
class ConfigFixture : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        m_AppDir = MakeDir("app");
        MakeDir("app/scenes");
        MakeDir("app/playlists");
        // If the registry write fails, ASSERT_TRUE returns from SetUp at once, leaving m_pApp null
        // and the user folder unset.
        ASSERT_TRUE(platform::CRegistry::WriteString(
            platform::ERegistryHive::LocalMachine,
            "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/Glimra.exe", "Path", m_AppDir));
        // The application keeps the address of m_UserApp. That member is declared before m_pApp,
        // so it is destroyed after the application.
        m_pApp = std::make_unique<CAppTypeWin>(0, &m_UserApp);
        // The user folder is taken from the application object instead of being built here, so the
        // tests use whatever path the application chose.
        m_UserDir = m_pApp->m_UserPath;
        QDir().mkpath(UserPlaylists());
        CaptureLog();
    }

    void TearDown() override
    {
        // Resetting first destroys the application while the environment it was built on is still
        // in place.
        m_pApp.reset();
        AppEnvironment::TearDown();
    }

    QString UserScenes() const { return m_UserDir + "/scenes"; }
    QString AppScenes() const { return m_AppDir + "/scenes"; }
    QString UserPlaylists() const { return m_UserDir + "/playlists"; }

public:
    // A scene archive without nodes, written by the engine's own scene writer.
    static bool WriteScene(const SSceneSpec& spec)
    {
        QDir().mkpath(QFileInfo(spec.path).absolutePath());
        CScene scene;
        scene.m_SceneType = spec.sceneType;
        scene.m_Tags = spec.tags;
        scene.m_RelicensingPossible = spec.relicensing;
        scene.m_LicenseType = spec.license;
        scene.m_Id = spec.id;
        scene.m_Author = QStringLiteral("Tester");
        // The author is always "Tester"; the result is whatever Save reports.
        return scene.Save(spec.path, false);
    }

    static QByteArray Jpeg(int width, int height, QColor color = Qt::red)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        return bytes;
    }

    // A zip archive with the given entries (name, data), stored or deflated.
    static bool WriteZip(const QString& path,
                         const std::vector<std::pair<QString, QByteArray>>& entries)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QuaZip zip(path);
        // A failed create or a failed entry open returns false at once, and later entries are not
        // written.
        if (!zip.open(QuaZip::mdCreate))
            return false;
        for (const auto& entry : entries) {
            QuaZipFile file(&zip);
            if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first)))
                return false;
            file.write(entry.second);
            file.close();
        }
        zip.close();
        // Success is judged by the archive's error state after closing, which also covers failures
        // during the writes.
        return zip.getZipError() == ZIP_OK;
    }

    static bool WritePlaylist(const QString& path,
                              const std::vector<std::pair<QString, QString>>& scenes,
                              const QString& listName = QStringLiteral("Scenes"))
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        CPlaylist playlist;
        // Any name other than the four listed, including "Scenes" and misspellings, selects
        // m_Scenes.
        QList<CScene*>* list = listName == "Transitions"        ? &playlist.m_Transitions
                               : listName == "BackgroundScenes" ? &playlist.m_BackgroundScenes
                               : listName == "ForegroundScenes" ? &playlist.m_ForegroundScenes
                               : listName == "PostprocessingScenes"
                                   ? &playlist.m_PostprocessingScenes
                                   : &playlist.m_Scenes;
        for (const auto& scene : scenes) {
            // Each entry carries only a file and an id; every other scene field keeps its default.
            auto* entry = new CScene;
            entry->m_File = scene.first;
            entry->m_Id = scene.second;
            list->append(entry);
        }
        return playlist.Save(path);
    }

    // The File attributes of a playlist's list, as read back.
    static QStringList PlaylistFiles(const QString& path, const QString& listName = "Scenes")
    {
        CPlaylist playlist;
        playlist.Load(path);
        // The name selects the list exactly as in WritePlaylist, so a file written with one list
        // name reads back with the same name.
        const QList<CScene*>& list = listName == "Transitions"        ? playlist.m_Transitions
                                     : listName == "BackgroundScenes" ? playlist.m_BackgroundScenes
                                     : listName == "ForegroundScenes" ? playlist.m_ForegroundScenes
                                     : listName == "PostprocessingScenes"
                                         ? playlist.m_PostprocessingScenes
                                         : playlist.m_Scenes;
        QStringList files;
        for (CScene* entry : list)
            files.append(entry->m_File);
        return files;
    }

protected:
    // Filled by SetUp and valid only after it has run.
    QString m_AppDir;
    QString m_UserDir;
    CNamedUserApp m_UserApp;
    std::unique_ptr<CAppTypeWin> m_pApp;
};
