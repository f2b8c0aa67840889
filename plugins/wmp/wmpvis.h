#pragma once
// CWmpvis: the media player's visualization object. It answers the player's effect
// interfaces, sinks the player's events (ignored), carries one property of its own
// (foregroundColor), forwards window creation, destruction and every windowed render
// call to the per-process engine host, and maps the player's presets onto the engine's
// selectable scenes. Apartment-threaded: every call of one object comes on one thread.
#include "plugins/wmp/com.h"
#include "plugins/wmp/wmpvisapp.h"

#include <atomic>

// The visualization interfaces between the media player and its effects.
struct IWMPCore : IUnknown {
protected:
    ~IWMPCore() = default;
};

// Player events, all 45 of them. The object sinks them and ignores every one.
struct IWMPEvents : IUnknown {
    virtual void OpenStateChange(long state) = 0;
    virtual void PlayStateChange(long state) = 0;
    virtual void AudioLanguageChange(long language) = 0;
    virtual void StatusChange() = 0;
    virtual void ScriptCommand(BSTR type, BSTR param) = 0;
    virtual void NewStream() = 0;
    virtual void Disconnect(long result) = 0;
    virtual void Buffering(BOOL start) = 0;
    virtual void Error() = 0;
    virtual void Warning(long type, long param, BSTR description) = 0;
    virtual void EndOfStream(long result) = 0;
    virtual void PositionChange(double oldPosition, double newPosition) = 0;
    virtual void MarkerHit(long marker) = 0;
    virtual void DurationUnitChange(long unit) = 0;
    virtual void CdromMediaChange(long cdrom) = 0;
    virtual void PlaylistChange(IUnknown* playlist, long change) = 0;
    virtual void CurrentPlaylistChange(long change) = 0;
    virtual void CurrentPlaylistItemAvailable(BSTR item) = 0;
    virtual void MediaChange(IUnknown* item) = 0;
    virtual void CurrentMediaItemAvailable(BSTR item) = 0;
    virtual void CurrentItemChange(IUnknown* media) = 0;
    virtual void MediaCollectionChange() = 0;
    virtual void MediaCollectionAttributeStringAdded(BSTR name, BSTR value) = 0;
    virtual void MediaCollectionAttributeStringRemoved(BSTR name, BSTR value) = 0;
    virtual void MediaCollectionAttributeStringChanged(BSTR name, BSTR oldValue, BSTR newValue) = 0;
    virtual void PlaylistCollectionChange() = 0;
    virtual void PlaylistCollectionPlaylistAdded(BSTR name) = 0;
    virtual void PlaylistCollectionPlaylistRemoved(BSTR name) = 0;
    virtual void PlaylistCollectionPlaylistSetAsDeleted(BSTR name, BOOL deleted) = 0;
    virtual void ModeChange(BSTR mode, BOOL value) = 0;
    virtual void MediaError(IUnknown* media) = 0;
    virtual void OpenPlaylistSwitch(IUnknown* item) = 0;
    virtual void DomainChange(BSTR domain) = 0;
    virtual void SwitchedToPlayerApplication() = 0;
    virtual void SwitchedToControl() = 0;
    virtual void PlayerDockedStateChange() = 0;
    virtual void PlayerReconnect() = 0;
    virtual void Click(short button, short shift, long x, long y) = 0;
    virtual void DoubleClick(short button, short shift, long x, long y) = 0;
    virtual void KeyDown(short key, short shift) = 0;
    virtual void KeyPress(short key) = 0;
    virtual void KeyUp(short key, short shift) = 0;
    virtual void MouseDown(short button, short shift, long x, long y) = 0;
    virtual void MouseMove(short button, short shift, long x, long y) = 0;
    virtual void MouseUp(short button, short shift, long x, long y) = 0;

protected:
    ~IWMPEvents() = default;
};

struct IWMPEffects : IUnknown {
    virtual HRESULT Render(TimedLevel* levels, uintptr_t deviceContext, RECT* rect) = 0;
    virtual HRESULT MediaInfo(long channelCount, long sampleRate, BSTR title) = 0;
    virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
    virtual HRESULT GetTitle(BSTR* title) = 0;
    virtual HRESULT GetPresetTitle(long index, BSTR* title) = 0;
    virtual HRESULT GetPresetCount(long* count) = 0;
    virtual HRESULT SetCurrentPreset(long index) = 0;
    virtual HRESULT GetCurrentPreset(long* index) = 0;
    virtual HRESULT DisplayPropertyPage(HWND owner) = 0;
    virtual HRESULT GoFullscreen(BOOL fullScreen) = 0;
    virtual HRESULT RenderFullScreen(TimedLevel* levels) = 0;

protected:
    ~IWMPEffects() = default;
};

struct IWMPEffects2 : IWMPEffects {
    virtual HRESULT SetCore(IWMPCore* core) = 0;
    virtual HRESULT Create(HWND parent) = 0;
    virtual HRESULT Destroy() = 0;
    virtual HRESULT NotifyNewMedia(IUnknown* media) = 0;
    virtual HRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                    LRESULT* result) = 0;
    virtual HRESULT RenderWindowed(TimedLevel* levels, BOOL renderRequired) = 0;

protected:
    ~IWMPEffects2() = default;
};

// The object's own dual interface: the property foregroundColor (DISPID 1).
struct IWmpvis : IDispatch {
    virtual HRESULT get_foregroundColor(BSTR* color) = 0;
    virtual HRESULT put_foregroundColor(BSTR color) = 0;

protected:
    ~IWmpvis() = default;
};

// Identities of this product's class, interfaces and type library.
inline constexpr CLSID CLSID_Wmpvis = {
    0xF773F872, 0xAD78, 0x4DF8, {0xA0, 0x09, 0xDD, 0x66, 0x53, 0xD8, 0x21, 0x46}};
inline constexpr IID IID_IWmpvis = {
    0xE6731D70, 0xD33B, 0x448E, {0x9F, 0xD0, 0xE7, 0x11, 0x9B, 0xC5, 0xAE, 0x43}};
inline constexpr GUID LIBID_WMPVISLib = {
    0x674F4016, 0x4AB0, 0x48D6, {0xA7, 0xE0, 0xF5, 0x19, 0xE4, 0x6F, 0x9D, 0x0E}};
inline constexpr IID IID_IWMPEvents = {
    0xD0A82710, 0xB69B, 0x4C2A, {0x8E, 0x94, 0x1B, 0x71, 0x97, 0x1E, 0x93, 0xB2}};
inline constexpr IID IID_IWMPEffects = {
    0x4FA33682, 0xD99E, 0x45F3, {0xAF, 0xC5, 0x6C, 0x2E, 0x2C, 0xB4, 0x2D, 0x88}};
inline constexpr IID IID_IWMPEffects2 = {
    0x159FF016, 0xD322, 0x486F, {0x9D, 0xA3, 0x66, 0x2C, 0x87, 0x42, 0x3F, 0xE3}};
inline constexpr IID IID_IWMPCore = {
    0x2CB9D7C4, 0x17FC, 0x4D73, {0xAD, 0x47, 0x68, 0xFA, 0x59, 0xE2, 0xC7, 0x32}};

using COLORREF = uint32_t; // red in the low byte, then green, then blue

class CWmpvis : public IWmpvis, public IWMPEvents, public IWMPEffects2 {
public:
    static constexpr DISPID kDispIdForegroundColor = 1;

    CWmpvis();
    virtual ~CWmpvis();
    HRESULT FinalConstruct();
    void FinalRelease();

    // IUnknown of every interface face: the object's own, or, when aggregated, the
    // outer object's.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // The object's own IUnknown: its reference count and its interfaces. An outer object
    // that aggregates this one holds it; otherwise the interface faces use it.
    HRESULT InternalQueryInterface(REFIID iid, void** object);
    ULONG InternalAddRef();
    ULONG InternalRelease();
    // Makes the object part of outer (before it is handed out); outer is not counted.
    void SetOuter(IUnknown* outer) { m_pOuter = outer; }
    // The IUnknown an aggregating outer object holds.
    IUnknown* GetInnerUnknown() { return &m_Inner; }

    // IDispatch
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT Invoke(DISPID id, uint16_t flags, BSTR* value) override;

    // IWmpvis
    HRESULT get_foregroundColor(BSTR* color) override;
    HRESULT put_foregroundColor(BSTR color) override;

    // IWMPEvents: nothing to do for any of them.
    void OpenStateChange(long) override {}
    void PlayStateChange(long) override {}
    void AudioLanguageChange(long) override {}
    void StatusChange() override {}
    void ScriptCommand(BSTR, BSTR) override {}
    void NewStream() override {}
    void Disconnect(long) override {}
    void Buffering(BOOL) override {}
    void Error() override {}
    void Warning(long, long, BSTR) override {}
    void EndOfStream(long) override {}
    void PositionChange(double, double) override {}
    void MarkerHit(long) override {}
    void DurationUnitChange(long) override {}
    void CdromMediaChange(long) override {}
    void PlaylistChange(IUnknown*, long) override {}
    void CurrentPlaylistChange(long) override {}
    void CurrentPlaylistItemAvailable(BSTR) override {}
    void MediaChange(IUnknown*) override {}
    void CurrentMediaItemAvailable(BSTR) override {}
    void CurrentItemChange(IUnknown*) override {}
    void MediaCollectionChange() override {}
    void MediaCollectionAttributeStringAdded(BSTR, BSTR) override {}
    void MediaCollectionAttributeStringRemoved(BSTR, BSTR) override {}
    void MediaCollectionAttributeStringChanged(BSTR, BSTR, BSTR) override {}
    void PlaylistCollectionChange() override {}
    void PlaylistCollectionPlaylistAdded(BSTR) override {}
    void PlaylistCollectionPlaylistRemoved(BSTR) override {}
    void PlaylistCollectionPlaylistSetAsDeleted(BSTR, BOOL) override {}
    void ModeChange(BSTR, BOOL) override {}
    void MediaError(IUnknown*) override {}
    void OpenPlaylistSwitch(IUnknown*) override {}
    void DomainChange(BSTR) override {}
    void SwitchedToPlayerApplication() override {}
    void SwitchedToControl() override {}
    void PlayerDockedStateChange() override {}
    void PlayerReconnect() override {}
    void Click(short, short, long, long) override {}
    void DoubleClick(short, short, long, long) override {}
    void KeyDown(short, short) override {}
    void KeyPress(short) override {}
    void KeyUp(short, short) override {}
    void MouseDown(short, short, long, long) override {}
    void MouseMove(short, short, long, long) override {}
    void MouseUp(short, short, long, long) override {}

    // IWMPEffects
    HRESULT Render(TimedLevel* levels, uintptr_t deviceContext, RECT* rect) override;
    HRESULT MediaInfo(long channelCount, long sampleRate, BSTR title) override;
    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT GetTitle(BSTR* title) override;
    HRESULT GetPresetTitle(long index, BSTR* title) override;
    HRESULT GetPresetCount(long* count) override;
    HRESULT SetCurrentPreset(long index) override;
    HRESULT GetCurrentPreset(long* index) override;
    HRESULT DisplayPropertyPage(HWND owner) override;
    HRESULT GoFullscreen(BOOL fullScreen) override;
    HRESULT RenderFullScreen(TimedLevel* levels) override;

    // IWMPEffects2
    HRESULT SetCore(IWMPCore* core) override;
    HRESULT Create(HWND parent) override;
    HRESULT Destroy() override;
    HRESULT NotifyNewMedia(IUnknown* media) override;
    HRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    HRESULT RenderWindowed(TimedLevel* levels, BOOL renderRequired) override;

    IUnknown* GetUnknown() { return static_cast<IWmpvis*>(this); }

    ULONG m_RefCount;
    IUnknown* m_pOuter; // the aggregating object; null when the object stands alone
    COLORREF m_ForegroundColor;
    CWMPVisAppSingelton* m_pHost; // non-null exactly while a use count is held
    IWMPCore* m_pCore;
    IConnectionPoint* m_pConnectionPoint;
    DWORD m_AdviseCookie;

private:
    // The non-delegating IUnknown that an aggregating outer object holds.
    class CInnerUnknown : public IUnknown {
    public:
        explicit CInnerUnknown(CWmpvis* owner) : m_pOwner(owner) {}
        HRESULT QueryInterface(REFIID iid, void** object) override;
        ULONG AddRef() override { return m_pOwner->InternalAddRef(); }
        ULONG Release() override { return m_pOwner->InternalRelease(); }

    private:
        CWmpvis* m_pOwner;
    };

    void Disconnect();

    CInnerUnknown m_Inner;
};

// The plug-in's string table: 100 "wmpvis", 101 the title, 105 the description; empty
// for any other id.
QString LoadPluginString(int id);

// Objects and server locks alive in the process; the library may be unloaded at 0.
std::atomic<long>& PluginLockCount();

// The class factory of Wmpvis (a static object).
IClassFactory* GetWmpvisClassFactory();

// The registration of the class and of the media player's effect entry in the
// registry store. libraryPath: the full path of the plug-in library. Unregistering
// removes exactly what registering wrote and keeps the parent keys.
HRESULT RegisterWmpvis(const QString& libraryPath);
HRESULT UnregisterWmpvis();
