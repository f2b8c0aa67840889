// The visualization object and the engine host without a running engine: reference
// counting and interfaces, the class factory, presets, the colour property, the event
// connection, the use count on the host and an engine whose initialisation failed.
#include "plugins/wmp/wmpvis.h"

#include "platform/messagebox.h"
#include "platform/registry.h"
#include "platform/window/window.h"
#include "plugins/wmp/apptypemusicvis.h"
#include "sound/soundanalyzer.h"
#include "tests/app/appenvironment.h"
#include "tests/app/fakeshell.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Owns one BSTR and frees it with SysFreeString when the holder leaves scope, so a test can pass
// &value to a getter without leaking. Text() turns a null value into an empty QString, as the
// GuidsAndStrings test checks.
struct BstrHolder {
    BSTR value = nullptr;
    ~BstrHolder() { SysFreeString(value); }
    QString Text() const { return BstrToQString(value); }
};

// A COM object of the test: counts its references.
template <class Interface> class CCounted : public Interface {
public:
    // AddRef and Release only move m_Refs and never delete, because every fake lives on a test's
    // stack. The tests read m_Refs to check that the code under test balanced each AddRef with a
    // Release.
    ULONG AddRef() override { return ++m_Refs; }
    ULONG Release() override { return --m_Refs; }
    // Starts at 1 for the reference the test itself holds, so a balanced object ends at 1.
    ULONG m_Refs = 1;
};

class CFakeConnectionPoint : public CCounted<IConnectionPoint> {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Stores the sink and hands out m_Cookie even when m_AdviseResult is a failure, so each case
    // sets both fields before calling SetCore.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        m_Sink = sink;
        *cookie = m_Cookie;
        return m_AdviseResult;
    }
    // Records every cookie in call order, so a test can check which connection was broken and how
    // many times.
    HRESULT Unadvise(DWORD cookie) override
    {
        m_Unadvised.push_back(cookie);
        return S_OK;
    }
    HRESULT m_AdviseResult = S_OK;
    DWORD m_Cookie = 42;
    IUnknown* m_Sink = nullptr;
    std::vector<DWORD> m_Unadvised;
};

class CFakeContainer : public CCounted<IConnectionPointContainer> {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // A configured failure wins. Otherwise only IID_IWMPEvents yields the point, after an AddRef
    // that the caller must balance; any other iid gets E_NOINTERFACE.
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (m_FindResult != S_OK || iid != IID_IWMPEvents)
            return m_FindResult != S_OK ? m_FindResult : E_NOINTERFACE;
        m_Point->AddRef();
        *point = m_Point;
        return S_OK;
    }
    HRESULT m_FindResult = S_OK;
    CFakeConnectionPoint* m_Point = nullptr;
};

class CFakeCore : public CCounted<IWMPCore> {
public:
    // Offers the container only while m_HasContainer is set, which gives the "no container" case.
    // It nulls the out pointer on failure as COM requires.
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IConnectionPointContainer && m_HasContainer) {
            m_Container->AddRef();
            *object = static_cast<IConnectionPointContainer*>(m_Container);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    bool m_HasContainer = true;
    CFakeContainer* m_Container = nullptr;
};

class WmpvisTest : public AppEnvironment {
protected:
    // Every test starts with one object holding one reference. Message boxes are captured rather
    // than shown, so tests can assert on their owner window and text.
    void SetUp() override
    {
        AppEnvironment::SetUp();
        CaptureLog();
        CWMPVisAppSingelton::s_UseSystemShell = false;
        platform::CMessageBox::SetEchoToStderr(false);
        // Each box is stored as its owner and "caption: text". The failed-engine test matches that
        // text against its "Failed to init plugin: " prefix.
        platform::CMessageBox::SetHandler(
            [this](HWND owner, const QString& text, const QString& caption, UINT) {
                m_Boxes.push_back({owner, caption + ": " + text});
            });
        ASSERT_EQ(GetWmpvisClassFactory()->CreateInstance(nullptr, IID_IWMPEffects2,
                                                          reinterpret_cast<void**>(&m_Effects)),
                  S_OK);
        // The same object seen as its class, so tests can read fields such as m_RefCount and
        // m_ForegroundColor directly.
        m_Object = static_cast<CWmpvis*>(m_Effects);
    }
    void TearDown() override
    {
        // A test that releases the object itself sets m_Effects to null, so this release is
        // skipped and the object is not released twice.
        if (m_Effects)
            m_Effects->Release();
        // Every test must leave the host with no use count and no instance. Any Create must
        // therefore be matched by Destroy or by the object's last release.
        EXPECT_EQ(CWMPVisAppSingelton::UseCount(), 0);
        EXPECT_EQ(CWMPVisAppSingelton::PeekInstance(), nullptr);
        platform::CMessageBox::SetHandler(nullptr);
        platform::CMessageBox::SetEchoToStderr(true);
        AppEnvironment::TearDown();
    }

    IWMPEffects2* m_Effects = nullptr;
    CWmpvis* m_Object = nullptr;
    std::vector<std::pair<HWND, QString>> m_Boxes;
};

TEST_F(WmpvisTest, InterfacesAndReferenceCounting)
{
    // The reference from CreateInstance in SetUp.
    EXPECT_EQ(m_Object->m_RefCount, 1u);
    struct Case {
        const IID* iid;
        bool found;
    } const cases[] = {{&IID_IUnknown, true},       {&IID_IDispatch, true},
                       {&IID_IWmpvis, true},        {&IID_IWMPEvents, true},
                       {&IID_IWMPEffects, true},    {&IID_IWMPEffects2, true},
                       {&IID_IClassFactory, false}, {&CLSID_Wmpvis, false}};
    for (const Case& c : cases) {
        // Seeded with a non-null value, so the failing cases prove that QueryInterface writes null
        // into the out pointer.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(m_Effects->QueryInterface(*c.iid, &object), c.found ? S_OK : E_NOINTERFACE)
            << GuidToString(*c.iid).toStdString();
        if (c.found) {
            ASSERT_NE(object, nullptr);
            // Each found interface adds one reference to the same object (1 to 2), and it is
            // released at once so the next case starts at 1 again.
            EXPECT_EQ(m_Object->m_RefCount, 2u);
            static_cast<IUnknown*>(object)->Release();
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
    // A null out pointer is refused with E_POINTER and takes no reference.
    EXPECT_EQ(m_Effects->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(m_Object->m_RefCount, 1u);

    // The factory counts the objects alive.
    const long locks = PluginLockCount().load();
    void* other = nullptr;
    // Asking the factory for an interface the object lacks fails, and the plugin lock count is
    // unchanged afterwards, so no object stays counted for the failed request.
    EXPECT_EQ(GetWmpvisClassFactory()->CreateInstance(nullptr, IID_IClassFactory, &other),
              E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(PluginLockCount().load(), locks);
}

// An outer object of the test that aggregates the visualization: it answers IUnknown
// itself and hands every other interface on to its part.
class COuter : public IUnknown {
public:
    // Answers IUnknown with itself and forwards every other iid to the inner object. Release never
    // deletes, because the outer object lives on the test's stack.
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_pInner->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return ++m_Refs; }
    ULONG Release() override { return --m_Refs; }
    ULONG m_Refs = 1;
    // Set only after CreateInstance returns the inner IUnknown.
    IUnknown* m_pInner = nullptr;
};

TEST_F(WmpvisTest, AggregatedObjectCountsOnItsOuterObject)
{
    COuter outer;
    const long locks = PluginLockCount().load();
    void* inner = nullptr;
    // A part hands out only its own IUnknown at creation.
    EXPECT_EQ(GetWmpvisClassFactory()->CreateInstance(&outer, IID_IWMPEffects2, &inner),
              CLASS_E_NOAGGREGATION);
    // With an outer object, any iid other than IID_IUnknown is refused with CLASS_E_NOAGGREGATION.
    // Nothing is handed out and the lock count is unchanged.
    EXPECT_EQ(inner, nullptr);
    EXPECT_EQ(PluginLockCount().load(), locks);
    // Creating the part does not AddRef the outer object, which stays at 1, but the lock count
    // rises by one for the living part.
    ASSERT_EQ(GetWmpvisClassFactory()->CreateInstance(&outer, IID_IUnknown, &inner), S_OK);
    ASSERT_NE(inner, nullptr);
    outer.m_pInner = static_cast<IUnknown*>(inner);
    EXPECT_EQ(outer.m_Refs, 1u);
    EXPECT_EQ(PluginLockCount().load(), locks + 1);

    // Its interfaces count on the outer object and lead back to it.
    IWMPEffects2* effects = nullptr;
    // The outer object forwards the request to the part. The interface it gets back counts on the
    // outer object, so its reference count goes from 1 to 2.
    ASSERT_EQ(outer.QueryInterface(IID_IWMPEffects2, reinterpret_cast<void**>(&effects)), S_OK);
    EXPECT_EQ(outer.m_Refs, 2u);
    void* unknown = nullptr;
    // IUnknown asked through the part's interface leads back to the outer object and adds another
    // outer reference (2 to 3).
    ASSERT_EQ(effects->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<void*>(&outer));
    EXPECT_EQ(outer.m_Refs, 3u);
    BstrHolder title;
    EXPECT_EQ(effects->GetTitle(&title.value), S_OK);
    EXPECT_EQ(title.Text(), QString("Glimra"));
    // Both releases land on the outer object and take it from 3 back to 1.
    effects->Release();
    outer.Release();
    EXPECT_EQ(outer.m_Refs, 1u);

    // The part's own IUnknown answers for itself; releasing it ends the part.
    void* again = nullptr;
    // Only the part's own IUnknown counts on the part itself, so the outer object stays at 1.
    ASSERT_EQ(outer.m_pInner->QueryInterface(IID_IUnknown, &again), S_OK);
    EXPECT_EQ(again, inner);
    EXPECT_EQ(outer.m_Refs, 1u);
    // The first release is for `again`; the second is for the creation reference and ends the
    // part, returning the lock count to its start.
    outer.m_pInner->Release();
    outer.m_pInner->Release();
    EXPECT_EQ(PluginLockCount().load(), locks);
}

TEST_F(WmpvisTest, EveryPlayerEventIsTakenAndIgnored)
{
    IWMPEvents* events = nullptr;
    ASSERT_EQ(m_Effects->QueryInterface(IID_IWMPEvents, reinterpret_cast<void**>(&events)), S_OK);
    BstrHolder text;
    text.value = SysAllocString("x");
    int dummy = 0;
    IUnknown* item = reinterpret_cast<IUnknown*>(&dummy); // never touched
    events->OpenStateChange(1);
    events->PlayStateChange(3);
    events->AudioLanguageChange(9);
    events->StatusChange();
    events->ScriptCommand(text.value, text.value);
    events->NewStream();
    events->Disconnect(0);
    events->Buffering(1);
    events->Error();
    events->Warning(1, 2, text.value);
    events->EndOfStream(0);
    events->PositionChange(1.0, 2.0);
    events->MarkerHit(4);
    events->DurationUnitChange(1);
    events->CdromMediaChange(0);
    events->PlaylistChange(item, 2);
    events->CurrentPlaylistChange(5);
    events->CurrentPlaylistItemAvailable(text.value);
    events->MediaChange(item);
    events->CurrentMediaItemAvailable(text.value);
    events->CurrentItemChange(item);
    events->MediaCollectionChange();
    events->MediaCollectionAttributeStringAdded(text.value, text.value);
    events->MediaCollectionAttributeStringRemoved(text.value, text.value);
    events->MediaCollectionAttributeStringChanged(text.value, text.value, text.value);
    events->PlaylistCollectionChange();
    events->PlaylistCollectionPlaylistAdded(text.value);
    events->PlaylistCollectionPlaylistRemoved(text.value);
    events->PlaylistCollectionPlaylistSetAsDeleted(text.value, 1);
    events->ModeChange(text.value, 0);
    events->MediaError(item);
    events->OpenPlaylistSwitch(item);
    events->DomainChange(text.value);
    events->SwitchedToPlayerApplication();
    events->SwitchedToControl();
    events->PlayerDockedStateChange();
    events->PlayerReconnect();
    events->Click(1, 0, 10, 20);
    events->DoubleClick(1, 0, 10, 20);
    events->KeyDown(65, 0);
    events->KeyPress(65);
    events->KeyUp(65, 0);
    events->MouseDown(1, 0, 10, 20);
    events->MouseMove(0, 0, 11, 21);
    events->MouseUp(1, 0, 10, 20);
    // Nothing changed: the colour, the references, the host and the log.
    EXPECT_EQ(m_Object->m_ForegroundColor, 0x0000FFu);
    // One reference from SetUp and one from the QueryInterface above, which is released at the end
    // of the test.
    EXPECT_EQ(m_Object->m_RefCount, 2u);
    // No player event creates a host.
    EXPECT_EQ(m_Object->m_pHost, nullptr);
    EXPECT_FALSE(LogContains("Singelton"));
    events->Release();
}

TEST_F(WmpvisTest, FixedAnswers)
{
    BstrHolder title;
    EXPECT_EQ(m_Effects->GetTitle(&title.value), S_OK);
    EXPECT_EQ(title.Text(), QString("Glimra"));
    EXPECT_EQ(m_Effects->GetTitle(nullptr), E_POINTER);
    // Seeded with 99 so the check proves GetCapabilities writes 0.
    DWORD caps = 99;
    EXPECT_EQ(m_Effects->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(m_Effects->GetCapabilities(nullptr), E_POINTER);
    EXPECT_EQ(m_Effects->Render(nullptr, 0, nullptr), S_OK);
    EXPECT_EQ(m_Effects->MediaInfo(2, 44100, nullptr), S_OK);
    EXPECT_EQ(m_Effects->DisplayPropertyPage(0), S_OK);
    EXPECT_EQ(m_Effects->GoFullscreen(1), E_NOTIMPL);
    EXPECT_EQ(m_Effects->RenderFullScreen(nullptr), E_NOTIMPL);
    EXPECT_EQ(m_Effects->NotifyNewMedia(nullptr), S_OK);
    // A string id with no entry yields an empty QString.
    EXPECT_EQ(LoadPluginString(100), QString("wmpvis"));
    EXPECT_EQ(LoadPluginString(105), QString("Glimra WMP Visualization Plugin"));
    EXPECT_EQ(LoadPluginString(102), QString());

    LRESULT result = 1234;
    // Each message returns S_FALSE and leaves *result as it was, so the window message is not
    // taken as handled.
    for (UINT message : {0x0020u, 0x0200u, 0x0100u, 0x0005u}) {
        EXPECT_EQ(m_Effects->OnWindowMessage(message, 1, 2, &result), S_FALSE);
        EXPECT_EQ(result, 1234);
    }
    // Of these messages only 0x0100 is logged. The checks show the message printed in hex with
    // wParam and lParam after it.
    EXPECT_TRUE(LogContains("WMP WndProc: 100 1 2"));
    EXPECT_FALSE(LogContains("WMP WndProc: 20 1 2"));
    EXPECT_FALSE(LogContains("WMP WndProc: 200 1 2"));
}

TEST_F(WmpvisTest, PresetsWithoutAnEngine)
{
    long count = 0;
    EXPECT_EQ(m_Effects->GetPresetCount(&count), S_OK);
    // Without an engine there is exactly one preset, at index 0.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(m_Effects->GetPresetCount(nullptr), E_POINTER);

    struct Case {
        long index;
        HRESULT result;
    } const cases[] = {
        {0, S_OK}, {1, E_INVALIDARG}, {-1, E_INVALIDARG}, {0x7FFFFFFF, E_INVALIDARG}};
    // Only index 0 is valid. A negative index and the largest long are both refused, and each
    // failure leaves the title null, which reads back as empty.
    for (const Case& c : cases) {
        BstrHolder title;
        EXPECT_EQ(m_Effects->GetPresetTitle(c.index, &title.value), c.result) << c.index;
        EXPECT_EQ(title.Text(), c.result == S_OK ? QString("Random") : QString());
        EXPECT_EQ(m_Effects->SetCurrentPreset(c.index), c.result) << c.index;
    }
    EXPECT_EQ(m_Effects->GetPresetTitle(0, nullptr), E_POINTER);
    // Seeded with 5 so the check proves the current preset is written as 0.
    long current = 5;
    EXPECT_EQ(m_Effects->GetCurrentPreset(&current), S_OK);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(m_Effects->GetCurrentPreset(nullptr), E_POINTER);
}

TEST_F(WmpvisTest, ForegroundColor)
{
    IWmpvis* vis = nullptr;
    ASSERT_EQ(m_Effects->QueryInterface(IID_IWmpvis, reinterpret_cast<void**>(&vis)), S_OK);
    BstrHolder text;
    EXPECT_EQ(vis->get_foregroundColor(&text.value), S_OK);
    EXPECT_EQ(text.Text(), QString("#FF0000")); // red by default
    // COLORREF keeps red in the low byte, so "#FF0000" is stored as 0x0000FF.
    EXPECT_EQ(m_Object->m_ForegroundColor, 0x0000FFu);
    EXPECT_EQ(vis->get_foregroundColor(nullptr), E_POINTER);

    struct Case {
        const char* text; // null: a null string
        HRESULT result;
        COLORREF color; // after the call
        const char* readBack;
    } const cases[] = {
        {"#00ff7F", S_OK, 0x7FFF00, "#00FF7F"},
        {"#12345", E_INVALIDARG, 0x7FFF00, "#00FF7F"},
        {"#1234567", E_INVALIDARG, 0x7FFF00, "#00FF7F"},
        {"#12G456", E_INVALIDARG, 0x7FFF00, "#00FF7F"},
        {"#12 456", E_INVALIDARG, 0x7FFF00, "#00FF7F"},
        {"", E_INVALIDARG, 0x7FFF00, "#00FF7F"},
        {nullptr, E_POINTER, 0x7FFF00, "#00FF7F"},
        {"X123456", S_OK, 0x563412, "#123456"},
        {"#abcdef", S_OK, 0xEFCDAB, "#ABCDEF"},
        {"#000000", S_OK, 0x000000, "#000000"},
    };
    // Each case starts from the colour left by the one before. A failure must keep the earlier
    // colour and its read-back text, which is why the failures all expect 0x7FFF00.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // Example: "#00ff7F" gives R=00, G=FF, B=7F, stored as 0x7FFF00 and read back in upper
        // case as "#00FF7F". "X123456" is accepted, so only the length and the six hex digits are
        // checked, and it is stored as 0x563412.
        BSTR in = c.text ? SysAllocString(QString::fromLatin1(c.text)) : nullptr;
        EXPECT_EQ(vis->put_foregroundColor(in), c.result);
        SysFreeString(in);
        EXPECT_EQ(m_Object->m_ForegroundColor, c.color);
        BstrHolder out;
        EXPECT_EQ(vis->get_foregroundColor(&out.value), S_OK);
        EXPECT_EQ(out.Text(), QString(c.readBack));
    }
    // A string with a zero inside has seven characters but is no colour.
    BSTR zero = SysAllocString(QString::fromUtf16(u"#12\0"
                                                  u"456",
                                                  7));
    // The BSTR is seven characters long, but its fourth character is a zero, not a hex digit, so
    // it is refused.
    EXPECT_EQ(vis->put_foregroundColor(zero), E_INVALIDARG);
    SysFreeString(zero);

    // The same property through late binding.
    BstrHolder late;
    // Late binding reads the same field as get_foregroundColor, holding the last colour set,
    // "#000000".
    EXPECT_EQ(vis->Invoke(CWmpvis::kDispIdForegroundColor, IDispatch::kDispatchGet, &late.value),
              S_OK);
    EXPECT_EQ(late.Text(), QString("#000000"));
    // Any other dispatch id is DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(vis->Invoke(2, IDispatch::kDispatchGet, &late.value), DISP_E_MEMBERNOTFOUND);
    vis->Release();
}

TEST_F(WmpvisTest, SetCoreConnectsAndDisconnectsTheEvents)
{
    CFakeConnectionPoint point;
    CFakeContainer container;
    container.m_Point = &point;
    CFakeCore core;
    core.m_Container = &container;

    EXPECT_EQ(m_Effects->SetCore(&core), S_OK);
    // The object keeps one reference on the core and one on the connection point, so each fake
    // goes from 1 to 2.
    EXPECT_EQ(core.m_Refs, 2u);
    EXPECT_EQ(point.m_Refs, 2u);
    // The container is only a step towards the connection point. Its reference is released before
    // SetCore returns, so it stays at 1.
    EXPECT_EQ(container.m_Refs, 1u); // released on the way
    // The events are advised with the object's own IUnknown as the sink, and the cookie 42 is kept
    // for Unadvise.
    EXPECT_EQ(point.m_Sink, m_Object->GetUnknown());
    EXPECT_EQ(m_Object->m_AdviseCookie, 42u);

    // A second SetCore disconnects first; a null core only disconnects.
    EXPECT_EQ(m_Effects->SetCore(nullptr), S_OK);
    // Disconnecting unadvises with the stored cookie 42. It then releases both the core and the
    // point and clears the stored pointer.
    EXPECT_EQ(point.m_Unadvised, std::vector<DWORD>({42}));
    EXPECT_EQ(core.m_Refs, 1u);
    EXPECT_EQ(point.m_Refs, 1u);
    EXPECT_EQ(m_Object->m_pConnectionPoint, nullptr);

    // Failures: the HRESULT of the failing step, nothing left connected.
    struct Case {
        const char* name;
        bool container;
        HRESULT find, advise;
        DWORD cookie;
        HRESULT result;
    } const cases[] = {
        {"no container", false, S_OK, S_OK, 1, E_NOINTERFACE},
        {"no connection point", true, E_FAIL, S_OK, 1, E_FAIL},
        {"advise fails", true, S_OK, E_UNEXPECTED, 1, E_UNEXPECTED},
        {"cookie 0", true, S_OK, S_OK, 0, S_OK},
    };
    // Each failure returns the HRESULT of the step that failed and leaves no connection point, no
    // cookie and no extra reference on the point or the container.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.m_HasContainer = c.container;
        container.m_FindResult = c.find;
        point.m_AdviseResult = c.advise;
        point.m_Cookie = c.cookie;
        // In the "cookie 0" case Advise succeeds and SetCore returns S_OK, yet no connection point
        // is kept, so a zero cookie is treated as no connection.
        EXPECT_EQ(m_Effects->SetCore(&core), c.result);
        EXPECT_EQ(m_Object->m_pConnectionPoint, nullptr);
        EXPECT_EQ(m_Object->m_AdviseCookie, 0u);
        EXPECT_EQ(point.m_Refs, 1u);
        EXPECT_EQ(container.m_Refs, 1u);
    }
    // The last release lets the core go.
    m_Effects->Release();
    // Cleared so TearDown does not release the object a second time.
    m_Effects = nullptr;
    // The object's final release gave back its reference on the last core it was given.
    EXPECT_EQ(core.m_Refs, 1u);
}

TEST_F(WmpvisTest, HostUseCountAndAFailedEngine)
{
    // Destroy before any Create is S_OK and leaves the use count at 0.
    EXPECT_EQ(m_Effects->Destroy(), S_OK); // without Create: nothing to release
    EXPECT_EQ(CWMPVisAppSingelton::UseCount(), 0);
    TimedLevel levels{};
    // With no host, rendering is refused with E_UNEXPECTED.
    EXPECT_EQ(m_Effects->RenderWindowed(&levels, 1), E_UNEXPECTED);

    // A null window: E_FAIL, but the use count is held until Destroy.
    EXPECT_EQ(m_Effects->Create(0), E_FAIL);
    // A Create with a null window fails but keeps its use count, so the object still owes a
    // Destroy or its last release.
    EXPECT_EQ(CWMPVisAppSingelton::UseCount(), 1);
    EXPECT_EQ(m_Effects->RenderWindowed(&levels, 1), E_UNEXPECTED);

    // No scenes in this test's application folder: the engine cannot start.
    constexpr HWND kHost = 0x777;
    // An engine that cannot start is reported as S_FALSE, with one message box owned by the host
    // window.
    EXPECT_EQ(m_Effects->Create(kHost), S_FALSE);
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_EQ(m_Boxes[0].first, kHost);
    EXPECT_TRUE(m_Boxes[0].second.startsWith("Failed to init plugin: "));
    CWMPVisAppSingelton* host = CWMPVisAppSingelton::PeekInstance();
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->m_Initialised);
    EXPECT_EQ(host->m_hHostWnd, kHost);
    // A second Create without Destroy takes no second count and frees the first attempt
    // before it builds again.
    const size_t before = LogLines().size();
    // The Create counts only once per object: the use count stays 1 instead of rising to 2.
    EXPECT_EQ(m_Effects->Create(kHost), S_FALSE);
    EXPECT_EQ(CWMPVisAppSingelton::UseCount(), 1);
    const std::vector<std::string> lines = LogLines();
    // Only log lines written after `before` are searched. "Cleanup" must come before "Initializing
    // plugin at", so the first attempt is freed before the new one is built.
    const auto cleanup = std::find(lines.begin() + long(before), lines.end(), "Cleanup");
    const auto building =
        std::find_if(lines.begin() + long(before), lines.end(), [](const std::string& line) {
            return line.rfind("Initializing plugin at ", 0) == 0;
        });
    ASSERT_NE(cleanup, lines.end());
    ASSERT_NE(building, lines.end());
    EXPECT_LT(cleanup - lines.begin(), building - lines.begin());

    // Nothing is drawn by an engine that failed; a missing record is refused.
    EXPECT_EQ(m_Effects->RenderWindowed(&levels, 1), S_OK);
    // With a host present but not initialised, rendering returns S_OK. A null levels record is
    // still refused.
    EXPECT_EQ(m_Effects->RenderWindowed(nullptr, 1), E_POINTER);
    // The client rect stays zero, so the uninitialised engine drew nothing.
    EXPECT_EQ(host->m_LastClientRect.right, 0);

    // A second object shares the host; the host lives until the last release.
    IWMPEffects2* second = nullptr;
    // A second object from the same factory shares the one host instance.
    ASSERT_EQ(GetWmpvisClassFactory()->CreateInstance(nullptr, IID_IWMPEffects2,
                                                      reinterpret_cast<void**>(&second)),
              S_OK);
    // The second Create raises the use count to 2 and moves the host to the newer window, kHost +
    // 1.
    EXPECT_EQ(second->Create(kHost + 1), S_FALSE);
    EXPECT_EQ(CWMPVisAppSingelton::UseCount(), 2);
    EXPECT_EQ(host->m_hHostWnd, kHost + 1);
    // Destroy drops the use count to 1, and the host stays alive for the second object.
    EXPECT_EQ(m_Effects->Destroy(), S_OK);
    EXPECT_EQ(CWMPVisAppSingelton::PeekInstance(), host);
    // Once it is destroyed, the first object refuses to render again.
    EXPECT_EQ(m_Effects->RenderWindowed(&levels, 1), E_UNEXPECTED);
    // Released without Destroy: the object gives its count back itself.
    second->Release();
    // Releasing an object that still holds a use count gives the count back, and at 0 the host
    // instance is freed. TearDown's release of m_Effects then finds nothing left to give back.
    EXPECT_EQ(CWMPVisAppSingelton::UseCount(), 0);
    EXPECT_EQ(CWMPVisAppSingelton::PeekInstance(), nullptr);
}

// The media player's record holds 1024 samples a channel, channel after channel: the
// analyser gets both channels whole.
TEST_F(WmpvisTest, RenderHandsTheAnalyserBothChannelsOfTheWaveform)
{
    // A real window is needed, so the test is skipped where no X display is available.
    if (!platform::HasDisplay())
        GTEST_SKIP() << "no X display";
    ASSERT_TRUE(platform::RegisterWindowClass("WmpvisTestHost", &platform::DefWindowProc));
    platform::SWindowDesc desc;
    desc.className = "WmpvisTestHost";
    desc.width = 64;
    desc.height = 48;
    const HWND window = platform::CreateWindowEx(desc);
    ASSERT_NE(window, 0u);
    platform::ShowWindow(window, true);
    platform::FlushDisplay();

    // A running engine on stand-ins for the renderer, the user application and the system.
    CRecordingUserApp user;
    // The host's engine is built by hand and m_Initialised is set directly, so Render runs without
    // loading any scenes.
    CFakeAppSystem system;
    CWMPVisAppSingelton* host = CWMPVisAppSingelton::GetInstance();
    host->m_pAppType = new CAppTypeMusicVis(&user);
    host->m_pAppType->m_pSystem = &system;
    host->m_pAppType->m_pAppRender = new CFakeAppRender();
    host->m_hHostWnd = window;
    host->m_Initialised = true;

    // Silence on the left, the loudest sample on the right.
    TimedLevel levels{};
    // If Render handed the analyser only the first channel, it would see nothing but silence. A
    // maximum above 0.9 shows the right channel was read too.
    std::memset(levels.waveform[0], 128, sizeof(levels.waveform[0]));
    std::memset(levels.waveform[1], 255, sizeof(levels.waveform[1]));
    EXPECT_EQ(host->Render(&levels), S_OK);
    EXPECT_GT(host->m_pAppType->m_pSoundAnalyzer->m_WaveformMax, 0.9f);

    // The host is taken down by hand, Destroy then Release, so TearDown's checks for a zero use
    // count and no instance still hold.
    host->Destroy();
    host->Release();
    platform::DestroyWindow(window);
    platform::UnregisterWindowClass("WmpvisTestHost");
}

TEST(WmpvisText, UtcDateTimeHasNineteenCharacters)
{
    const QString text = GetUtcDateTimeText();
    // The pattern "YYYY-MM-DD hh:mm:ss" adds up to 4+1+2+1+2+1+2+1+2+1+2 = 19 characters.
    ASSERT_EQ(text.size(), 19);
    EXPECT_TRUE(
        QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(text).hasMatch());
}

TEST(WmpvisText, GuidsAndStrings)
{
    // The GUID is written inside braces, in upper-case hex and in the standard 8-4-4-4-12
    // grouping.
    EXPECT_EQ(GuidToString(IID_IDispatch), QString("{00020400-0000-0000-C000-000000000046}"));
    BSTR text = SysAllocString(QString::fromUtf8("Grüße"));
    // The length counts characters, not UTF-8 bytes. "Grüße" is 7 bytes in UTF-8 but 5 characters
    // here.
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(BstrToQString(text), QString::fromUtf8("Grüße"));
    SysFreeString(text);
    // A null BSTR has length 0 and converts to an empty QString.
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(BstrToQString(nullptr), QString());
}

class WmpvisRegistryTest : public AppEnvironment {};

TEST_F(WmpvisRegistryTest, RegisterWritesAndUnregisterRemovesTheKeys)
{
    using platform::CRegistry;
    const auto hive = platform::ERegistryHive::LocalMachine;
    const QString clsid = GuidToString(CLSID_Wmpvis);
    const QString classKey = "SOFTWARE/Classes/CLSID/" + clsid;
    const QString effects = "SOFTWARE/Microsoft/MediaPlayer/Objects/Effects";
    // Something else under the kept parents stays.
    ASSERT_TRUE(CRegistry::WriteString(hive, "SOFTWARE/Classes/CLSID/{other}", "", "Other"));
    // Keys written beside the plugin's own keys, so the test can check that unregistering removes
    // only the plugin's subtrees.
    ASSERT_TRUE(CRegistry::WriteString(hive, effects + "/Other/Properties", "name", "x"));
    // A stale value in the key is replaced with the key.
    ASSERT_TRUE(CRegistry::WriteString(hive, classKey + "/Stale", "", "old"));

    // An install path with a space is stored verbatim as the InprocServer32 default value.
    ASSERT_EQ(RegisterWmpvis("/opt/Glimra 2.0/wmp_zq.so"), S_OK);
    struct Value {
        QString key, name, value;
    } const values[] = {
        {classKey, "", "Wmpvis Class"},
        {classKey + "/InprocServer32", "", "/opt/Glimra 2.0/wmp_zq.so"},
        {classKey + "/InprocServer32", "ThreadingModel", "Apartment"},
        {classKey + "/TypeLib", "", GuidToString(LIBID_WMPVISLib)},
        {effects + "/Wmpvis/Properties", "classid", clsid},
        {effects + "/Wmpvis/Properties", "name", "res://wmpvis.dll/RT_STRING/#101"},
        {effects + "/Wmpvis/Properties", "description", "res://wmpvis.dll/RT_STRING/#105"},
    };
    for (const Value& v : values) {
        QString read;
        EXPECT_TRUE(CRegistry::ReadTextValue(hive, v.key, v.name, &read)) << v.key.toStdString();
        EXPECT_EQ(read, v.value);
    }
    // Registering rewrites the whole class key, so a subkey left there earlier is gone.
    EXPECT_FALSE(CRegistry::KeyExists(hive, classKey + "/Stale"));

    ASSERT_EQ(UnregisterWmpvis(), S_OK);
    EXPECT_FALSE(CRegistry::KeyExists(hive, classKey));
    EXPECT_FALSE(CRegistry::KeyExists(hive, effects + "/Wmpvis"));
    // The sibling keys written before registering are still there.
    EXPECT_TRUE(CRegistry::KeyExists(hive, "SOFTWARE/Classes/CLSID/{other}"));
    EXPECT_TRUE(CRegistry::KeyExists(hive, effects + "/Other"));
    EXPECT_EQ(UnregisterWmpvis(), S_OK); // twice is harmless
}

} // namespace
