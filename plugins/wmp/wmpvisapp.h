#pragma once
// The engine host of the media-player plug-in: at most one engine per process, made
// for the media player's window and torn down again. Every visualization object holds
// a use count on the host; the last release deletes it with its engine. The host has
// no loop or timer of its own: each render call of the media player sizes the render
// window to the player's, hands the waveform to the sound analyser and runs exactly
// one engine frame. Main thread only, except the use count.
#include "app/glimraapp.h"
#include "platform/types.h"
#include "platform/window/wintypes.h"
#include "plugins/wmp/com.h"

#include <QString>

#include <atomic>
#include <cstdint>

class CAppTypeMusicVis;

// The media player's levels of one frame: two channels of spectrum and of waveform
// (unsigned 8-bit, 128 is silence), a state and a time stamp.
struct TimedLevel {
    unsigned char frequency[2][1024];
    unsigned char waveform[2][1024];
    int state;
    int64_t timeStamp;
};

// A process-wide instance with a use count: GetInstance takes a count (and makes the
// instance with the first), Release gives it back (and deletes it with the last).
template <class T> class CSingleton {
public:
    static T* GetInstance()
    {
        if (s_UseCount.fetch_add(1) + 1 == 1)
            s_pInstance = new T();
        return s_pInstance;
    }
    // The instance while one exists, without taking a count.
    static T* PeekInstance() { return s_pInstance; }
    static int32_t UseCount() { return s_UseCount.load(); }

    virtual ~CSingleton() = default;
    virtual void Release()
    {
        if (s_UseCount.fetch_sub(1) - 1 == 0 && s_pInstance) {
            T* instance = s_pInstance;
            s_pInstance = nullptr;
            delete instance;
        }
    }

private:
    static inline T* s_pInstance = nullptr;
    static inline std::atomic<int32_t> s_UseCount{0};
};

// The user application of the plug-in: the visualizer's own, with a class of its own.
class CWMPVisApp : public CGlimraApp {
public:
    ~CWMPVisApp() override = default;
};

// "yyyy-MM-dd hh:mm:ss" of the current UTC time.
QString GetUtcDateTimeText();

class CWMPVisAppSingelton : public CSingleton<CWMPVisAppSingelton> {
public:
    CWMPVisAppSingelton() = default;

    // Create sets the shell up with the display's window system and the OpenGL renderer,
    // as the player's own start does. Tests of the host's logic switch that off and
    // bring their own.
    static inline bool s_UseSystemShell = true;
    // Window messages handed out before each frame at most.
    static constexpr int kMessagesPerFrame = 64;
    ~CWMPVisAppSingelton() override;

    // Builds the engine for the window (tearing down one made for an earlier window).
    // E_FAIL for a null window; S_FALSE when the engine's initialisation failed (after
    // the failure box); S_OK otherwise.
    HRESULT Create(HWND hWnd);
    // Tears the engine down, also one whose initialisation failed. S_OK.
    HRESULT Destroy();
    // One engine frame for the player's levels. E_UNEXPECTED without a host window,
    // E_POINTER without levels; S_OK otherwise, also when no frame was drawn (hidden
    // window, or an engine whose initialisation failed).
    HRESULT Render(const TimedLevel* pLevels);

    CWMPVisApp* m_pUserApp = nullptr;       // owned
    CAppTypeMusicVis* m_pAppType = nullptr; // owned
    bool m_Initialised = false;
    RECT m_LastClientRect{};
    HWND m_hHostWnd = 0;
};
