#pragma once
// CGlimraApp: the visualizer's user application. It owns the scene manager (CGlimra),
// holds a reference on the node factory, chooses at start-up which playlist, scene or
// layered scene runs, and forwards every frame, device, preset and menu call to the
// scene manager. Created and deleted by its host (the player's main or a plug-in);
// main thread only.
#include "app/path.h"
#include "app/userapp3d.h"

class CGlimra;
class CNodeFactory;

class CGlimraApp : public CUserApp3d {
public:
    CGlimraApp();
    // Free, then the playlist path.
    ~CGlimraApp() override;

    // Creates and initialises the scene manager and loads the start file, the chosen
    // playlist or the default one ("[apppath]playlists/default.zqp", then
    // "playlists/default.zqp" beside the current folder). False when the manager
    // cannot start or no playlist can be opened. In record mode also false, before any
    // of that, when the movie named for the run could not be made
    // (CScreenshot::WhyMovieCannotBeMade), the line naming its first file and the
    // system's reason; and, with a line naming the file in the log, when the start file
    // gives no scene that reads (HoldsReadableScene), or when a layer of a layered start
    // does not read (the line names that layer; other runs draw the layers that read); a
    // playlist named as the start file is then not replaced by the default one. Likewise
    // when the song named for the record run does not open and decode (an empty name is
    // a run without a song); a song that does is handed to the sound analyser, which
    // plays it from its start. The line reaches standard error here only when it is not
    // the run's first error, which the player shows. A start playlist that does not read
    // as one is an error line naming the file, where the reader stopped and why.
    bool Init() override;
    // Releases the node factory and deletes the scene manager; harmless twice.
    void Free() override;
    void Configure() override;
    bool Render(CRender* pRender) override;
    bool Update(float seconds) override;
    bool RestoreDeviceObjects() override;
    bool InvalidateDeviceObjects() override;
    QString GetAppName() override;
    bool FrameFinished() override;

    void GetPresetTitle(int index, char* title) override;
    int GetPresetCount() override;
    void SetCurrentPreset(int index) override;
    int GetCurrentPreset() override;
    void NextPreset() override;
    void PreviousPreset() override;
    void SetRandomPresets(bool random, bool jumpNow) override;
    void ShowContextMenu(HWND hWnd, int x, int y) override;
    void OnMenuCommand(int commandId) override;
    void InvalidateScene() override;
    void ShowConfiguration() override;
    QString GetSceneName() override;
    QString GetVersion() override;
    QString GetScreenshotName() override;

    CGlimra* GetGlimra() const { return m_pGlimra; }

    CPath m_PlaylistFile;
    CGlimra* m_pGlimra = nullptr;           // owned
    CNodeFactory* m_pNodeFactory = nullptr; // a counted reference

private:
    // Init's scene part: the manager, then the start file, playlist or default playlist.
    bool LoadStart();
    // A zero-size virtual screen skips the frame.
    static bool HasScreen();
};
