#include "app/glimraapp.h"

#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/commandline.h"
#include "app/log.h"
#include "app/screenshot.h"
#include "nodes/nodefactory.h"
#include "platform/audio/songdecoder.h"
#include "platform/messagebox.h"
#include "platform/regularfile.h"
#include "render/render.h"
#include "scene/glimra.h"
#include "scene/readfailure.h"
#include "scene/scenelayered.h"
#include "sound/soundanalyzer.h"
#include "util/matrix.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char* const kDefaultPlaylist = "default.zqp";

// A record run makes a movie of the files it was given: without a scene from its start
// file, or without the song it names, a movie of the empty scene or of no sound would
// look like a result. Said in the log and once on standard error; the movie file is
// never created (the start-up fails before it).
bool StopRecordStart(const QString& why)
{
    const QByteArray line =
        (why + QLatin1String(". Stopping record mode; no movie was made")).toLocal8Bit();
    CLog::LogError("%s", line.constData());
    // The failed start shows the run's first error (the player's message box, which
    // writes it on standard error too): the line goes there from here only when it is
    // not that error, so the user reads the cause once.
    if (line != CLog::GetFirstError())
        std::fprintf(stderr, "%s\n", line.constData());
    return false;
}

bool NoSceneToRecord(const QString& file)
{
    return StopRecordStart(QStringLiteral("Unable to load a scene from \"%1\"").arg(file));
}

bool NoSongToRecord(const QString& file)
{
    return StopRecordStart(QStringLiteral("Unable to play the song \"%1\"").arg(file));
}

// A movie whose file could never be made (a name longer than its folder takes, a folder
// missing or not writable) is refused before the scene is loaded and its effects are
// compiled, which for a playlist may take long: the run could only fail at its first
// frame. An empty name: the host has not named the movie.
bool CanMakeMovieToRecord(const QString& movie)
{
    if (movie.isEmpty())
        return true;
    QString file;
    const int why = CScreenshot::WhyMovieCannotBeMade(movie, &file);
    if (why == 0)
        return true;
    return StopRecordStart(QStringLiteral("Unable to create the movie file \"%1\": %2")
                               .arg(file, QString::fromLocal8Bit(std::strerror(why))));
}

} // namespace

CGlimraApp::CGlimraApp() = default;

CGlimraApp::~CGlimraApp()
{
    CCallTrace trace("CGlimraApp::~CGlimraApp");
    Free();
    m_PlaylistFile.clear();
}

bool CGlimraApp::HasScreen()
{
    const CRender* render = g_pAppType ? g_pAppType->m_pRender : nullptr;
    if (!render)
        return false;
    const RECT& screen = render->m_VirtualScreen;
    return screen.right - screen.left != 0 || screen.bottom - screen.top != 0;
}

bool CGlimraApp::Init()
{
    CCallTrace trace("CGlimraApp::Init");
    if (CGlimra::GetRunMode() == RM_Record && !CanMakeMovieToRecord(CGlimra::GetCfg()->MovieFile))
        return false;
    if (!LoadStart())
        return false;
    // After the scene, as the command line names them. An empty song argument is a run
    // without a song.
    const QString& song = CGlimra::GetCfg()->SongFile;
    if (CGlimra::GetRunMode() != RM_Record || song.isEmpty())
        return true;
    std::unique_ptr<platform::ISongDecoder> decoder =
        platform::OpenDecodingSong(QFile::encodeName(song).constData());
    if (!decoder)
        return NoSongToRecord(song);
    // The analyser plays the song seen to decode here: the file is not opened a second
    // time, so one replaced or gone since cannot take its place.
    if (CSoundAnalyzer* analyzer = g_pAppType ? g_pAppType->m_pSoundAnalyzer : nullptr)
        analyzer->SetSong(std::move(decoder));
    return true;
}

bool CGlimraApp::LoadStart()
{
    if (!m_pNodeFactory)
        m_pNodeFactory = CNodeFactory::GetInstance();
    QDir().mkpath(CPath::Combine(CPath(GetUserPath()), CPath("playlists")));

    if (!m_pGlimra) {
        m_pGlimra = new CGlimra();
        CGlimra::SetAppManager(m_pGlimra);
    }
    if (!m_pGlimra->Init())
        return false;

    CCfg* cfg = CGlimra::GetCfg();
    const int mode = CGlimra::GetRunMode();
    const bool recording = mode == RM_Record;
    if (recording)
        cfg->AutoGotoNextScene = true;

    const QString& start = cfg->StartFile;
    if (IsLayeredStartFile(start, mode)) {
        QStringList unread;
        m_pGlimra->m_pActiveScene = m_pGlimra->PrepareLayeredScenes(start, &unread);
        // Each layer named is part of the movie asked for: drawn without one, the movie
        // would look like a result. A window run draws the layers that read.
        if (recording && !unread.isEmpty())
            return NoSceneToRecord(unread.first());
        if (recording && (!m_pGlimra->m_pActiveScene || !m_pGlimra->HoldsReadableScene()))
            return NoSceneToRecord(start);
        m_pGlimra->ResetSceneTimer();
        m_pGlimra->m_ShowTime = 10000.0f;
        return true;
    }

    m_PlaylistFile = CPath(cfg->Playlist);
    if (!start.isEmpty())
        m_PlaylistFile = CPath(ExpandPath(CPath(start)));

    QString file = ExpandPath(m_PlaylistFile);
    if (file.isEmpty()) {
        file = ExpandPath(QStringLiteral("[apppath]playlists/")) + QLatin1String(kDefaultPlaylist);
        CLog::Log("Playlist file is empty. Using \"%s\" instead", file.toLocal8Bit().constData());
    }

    if (!file.contains(QLatin1String(".zqp"))) {
        CLog::Log("Using the \"%s\" scene", file.toLocal8Bit().constData());
        m_pGlimra->LoadScene(file);
        m_pGlimra->m_SceneIndex = 0;
        m_pGlimra->m_TransitionIndex = 0;
        m_pGlimra->m_pActiveScene = m_pGlimra->ActivateAnotherScene(SC_Index, 0, false);
        if (recording && (!m_pGlimra->m_pActiveScene || !m_pGlimra->HoldsReadableScene()))
            return NoSceneToRecord(file);
        return true;
    }

    CLog::Log("Using the \"%s\" playlist", file.toLocal8Bit().constData());
    // Only ordinary files: a FIFO named like a playlist would block the start for ever.
    QFile playlist;
    if (!platform::OpenRegularFile(playlist, file)) {
        // A playlist named for a record run is the one its movie is to show: the default
        // playlist in its place would make a movie the user did not ask for. The file
        // itself could not be opened (missing, unreadable, no regular file): said as the
        // scene reader says it of a scene file, with the reason (missing, not readable, no
        // ordinary file), before the stop line, so that the failed start shows that cause.
        if (recording && !start.isEmpty()) {
            const int why = errno;
            CLog::LogError("Unable to load playlist file \"%s\": %s.",
                           QFile::encodeName(file).constData(),
                           why == EINVAL ? "it is not an ordinary file" : std::strerror(why));
            return NoSceneToRecord(file);
        }
        CLog::Log("Unable to load \"%s\" falling back to default playlist file",
                  file.toLocal8Bit().constData());
        m_PlaylistFile = CPath(QStringLiteral("playlists/") + QLatin1String(kDefaultPlaylist));
        if (!platform::OpenRegularFile(playlist, m_PlaylistFile)) {
            CLog::LogError("Unable to load \"%s\"", m_PlaylistFile.toLocal8Bit().constData());
            return recording ? NoSceneToRecord(m_PlaylistFile) : false;
        }
        file = m_PlaylistFile;
    }
    QXmlStreamReader reader(&playlist);
    // An error: a start that fails (no scene to record) shows it as its cause.
    if (!m_pGlimra->DeserializeProject(&reader))
        CLog::LogError("%s", ReadFailureLine("playlist", file, reader).constData());
    if (recording && (!m_pGlimra->m_pActiveScene || !m_pGlimra->HoldsReadableScene()))
        return NoSceneToRecord(file);
    return true;
}

void CGlimraApp::Free()
{
    CCallTrace trace("CGlimraApp::Free");
    if (m_pNodeFactory) {
        m_pNodeFactory->Release();
        m_pNodeFactory = nullptr;
    }
    if (m_pGlimra) {
        if (CGlimra::GetAppManager() == m_pGlimra)
            CGlimra::SetAppManager(nullptr);
        delete m_pGlimra;
        m_pGlimra = nullptr;
    }
}

void CGlimraApp::Configure()
{
    platform::CMessageBox::Show(
        0, QStringLiteral("Use the stand alone config application to configure the screensaver"),
        QStringLiteral("Information"), platform::MB_OK);
}

bool CGlimraApp::Update(float seconds)
{
    CCallStackScope scope("CGlimraApp::Update");
    if (HasScreen() && m_pGlimra)
        m_pGlimra->Update(seconds);
    return true;
}

bool CGlimraApp::Render(CRender* pRender)
{
    CCallStackScope scope("CGlimraApp::Render");
    if (HasScreen() && m_pGlimra)
        m_pGlimra->Draw(pRender);
    return true;
}

bool CGlimraApp::FrameFinished()
{
    if (m_pGlimra)
        m_pGlimra->FrameFinished();
    return true;
}

bool CGlimraApp::RestoreDeviceObjects()
{
    CCallTrace trace("CGlimraApp::RestoreDeviceObjects");
    CRender* render = g_pAppType ? g_pAppType->m_pRender : nullptr;
    if (!render || !m_pGlimra)
        return true;
    for (int index = 0; render->SwitchToDevice(index); ++index) {
        float identity[16];
        MatrixIdentity(identity);
        render->SetTransform(TS_View, identity);
        if (!m_pGlimra->RestoreDevice(render))
            return false;
    }
    return true;
}

bool CGlimraApp::InvalidateDeviceObjects()
{
    CCallTrace trace("CGlimraApp::InvalidateDeviceObjects");
    CRender* render = g_pAppType ? g_pAppType->m_pRender : nullptr;
    if (!render || !m_pGlimra)
        return true;
    for (int index = 0; render->SwitchToDevice(index); ++index)
        m_pGlimra->InvalidateDevice(render);
    return true;
}

QString CGlimraApp::GetAppName()
{
    return QStringLiteral("Glimra");
}

QString CGlimraApp::GetVersion()
{
    return QStringLiteral("2.0");
}

QString CGlimraApp::GetSceneName()
{
    if (m_pGlimra && m_pGlimra->m_pActiveScene)
        return m_pGlimra->m_pActiveScene->GetName();
    return QString();
}

QString CGlimraApp::GetScreenshotName()
{
    if (!m_pGlimra || !m_pGlimra->m_pActiveScene)
        return QString();
    QString name = m_pGlimra->m_pActiveScene->GetName() + QStringLiteral(".png");
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name;
}

void CGlimraApp::GetPresetTitle(int index, char* title)
{
    if (m_pGlimra)
        m_pGlimra->GetPresetTitle(index, title, kPresetTitleSize);
}

int CGlimraApp::GetPresetCount()
{
    return m_pGlimra ? m_pGlimra->GetPresetCount() : 0;
}

void CGlimraApp::SetCurrentPreset(int index)
{
    if (m_pGlimra)
        m_pGlimra->SetCurrentPreset(index);
}

int CGlimraApp::GetCurrentPreset()
{
    return m_pGlimra ? m_pGlimra->GetCurrentPreset() : 0;
}

void CGlimraApp::NextPreset()
{
    if (m_pGlimra)
        m_pGlimra->NextPreset();
}

void CGlimraApp::PreviousPreset()
{
    if (m_pGlimra)
        m_pGlimra->PreviousPreset();
}

void CGlimraApp::SetRandomPresets(bool random, bool jumpNow)
{
    if (m_pGlimra)
        m_pGlimra->SetRandomPresets(random, jumpNow);
}

void CGlimraApp::ShowContextMenu(HWND hWnd, int x, int y)
{
    if (m_pGlimra)
        m_pGlimra->ShowContextMenu(hWnd, x, y);
}

void CGlimraApp::OnMenuCommand(int commandId)
{
    if (m_pGlimra)
        m_pGlimra->OnMenuCommand(commandId);
}

void CGlimraApp::InvalidateScene()
{
    if (m_pGlimra)
        m_pGlimra->InvalidateScene();
}

void CGlimraApp::ShowConfiguration()
{
    if (m_pGlimra)
        m_pGlimra->ShowConfiguration();
}
