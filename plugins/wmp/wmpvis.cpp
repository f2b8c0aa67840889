/*
 * Implements the visualization object, its class factory and its registration. Every object, every
 * factory reference and every server lock counts in one process-wide lock count, which decides
 * whether the library may unload. An aggregated object hands its IUnknown calls to the outer
 * object, and its inner IUnknown holds the real count; at zero the object unhooks from the
 * player's events and deletes itself. Preset calls go to the engine's user application when an
 * engine host exists, and otherwise present a single preset, "Random". Create takes a use count on
 * the host, Destroy gives it back, and RenderWindowed renders only in between.
 */
#include "plugins/wmp/wmpvis.h"

#include "app/log.h"
#include "platform/registry.h"

#include <cstring>

namespace {

// The cursor and mouse-move message codes, which OnWindowMessage leaves out of the log because
// they arrive constantly while the pointer moves.
constexpr UINT kSetCursor = 0x0020;
constexpr UINT kMouseMove = 0x0200;

// Registry paths: the class entry is the CLSID's braced text appended to kClassesKey, and the
// effect entry is a fixed key.
const char* const kClassesKey = "SOFTWARE/Classes/CLSID/";
const char* const kEffectKey = "SOFTWARE/Microsoft/MediaPlayer/Objects/Effects/Wmpvis";

// The engine's user application, when an engine exists in the process.
CWMPVisApp* EngineApp()
{
    CWMPVisAppSingelton* host = CWMPVisAppSingelton::PeekInstance();
    return host ? host->m_pUserApp : nullptr;
}

// Gives the value of one hexadecimal digit in either case, or -1 for any other character so the
// caller can reject the string.
int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

} // namespace

// A function-local static, so the count exists before the first object or factory call uses it,
// whatever the order of static initialization.
std::atomic<long>& PluginLockCount()
{
    static std::atomic<long> count{0};
    return count;
}

// Ids 101 and 105 are the ones the registration's name and description entries refer to.
QString LoadPluginString(int id)
{
    switch (id) {
    case 100:
        return QStringLiteral("wmpvis");
    case 101:
        return QStringLiteral("Glimra");
    case 105:
        return QStringLiteral("Glimra WMP Visualization Plugin");
    default:
        return QString();
    }
}

// The object starts with no references, and the creator takes the first one. The foreground color
// 0x0000FF is pure red in COLORREF order. Each object adds one to the lock count for its lifetime.
CWmpvis::CWmpvis()
    : m_RefCount(0), m_pOuter(nullptr), m_ForegroundColor(0x0000FF), m_pHost(nullptr),
      m_pCore(nullptr), m_pConnectionPoint(nullptr), m_AdviseCookie(0), m_Inner(this)
{
    ++PluginLockCount();
}

// Releases whatever is still held. After a normal last Release, Disconnect has already cleared the
// core and the connection point, so only the host count can remain.
CWmpvis::~CWmpvis()
{
    CCallTrace trace("CWmpvis::~CWmpvis");
    CLog::Log("%lx CWmpvis", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    if (m_pConnectionPoint)
        m_pConnectionPoint->Release();
    if (m_pCore)
        m_pCore->Release();
    // A use count still held (the player never called Destroy) is given back.
    if (m_pHost)
        m_pHost->Release();
    --PluginLockCount();
}

HRESULT CWmpvis::FinalConstruct()
{
    CCallTrace trace("CWmpvis::FinalConstruct");
    return S_OK;
}

void CWmpvis::FinalRelease()
{
    CCallTrace trace("CWmpvis::FinalRelease");
    Disconnect();
}

// Every interface face routes through these three, so an aggregated object's calls reach the outer
// object and only the inner IUnknown touches this object's own count.
HRESULT CWmpvis::QueryInterface(REFIID iid, void** object)
{
    return m_pOuter ? m_pOuter->QueryInterface(iid, object) : InternalQueryInterface(iid, object);
}

ULONG CWmpvis::AddRef()
{
    return m_pOuter ? m_pOuter->AddRef() : InternalAddRef();
}

ULONG CWmpvis::Release()
{
    return m_pOuter ? m_pOuter->Release() : InternalRelease();
}

HRESULT CWmpvis::CInnerUnknown::QueryInterface(REFIID iid, void** object)
{
    // The outer object asks for IUnknown to hold the object: that is this one.
    if (object && iid == IID_IUnknown && m_pOwner->m_pOuter) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    // Any other interface comes from the object's faces, and their counting delegates back to the
    // outer object.
    return m_pOwner->InternalQueryInterface(iid, object);
}

HRESULT CWmpvis::InternalQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // IUnknown, IWmpvis and IDispatch all yield the same face, so every query for IUnknown returns
    // one pointer, the object's identity. *object stays null on E_NOINTERFACE.
    if (iid == IID_IUnknown || iid == IID_IWmpvis || iid == IID_IDispatch)
        *object = static_cast<IWmpvis*>(this);
    else if (iid == IID_IWMPEvents)
        *object = static_cast<IWMPEvents*>(this);
    else if (iid == IID_IWMPEffects || iid == IID_IWMPEffects2)
        *object = static_cast<IWMPEffects2*>(this);
    else
        return E_NOINTERFACE;
    // The reference handed to the caller.
    AddRef();
    return S_OK;
}

ULONG CWmpvis::InternalAddRef()
{
    return ++m_RefCount;
}

ULONG CWmpvis::InternalRelease()
{
    const ULONG count = --m_RefCount;
    // At zero, FinalRelease unadvises and releases the player's core before the object deletes
    // itself. The count comes from the local because the object may already be gone.
    if (count == 0) {
        FinalRelease();
        delete this;
    }
    return count;
}

HRESULT CWmpvis::GetTypeInfoCount(uint32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

// When flags carries both bits, the put is done. A put with no value pointer passes null and so
// returns E_POINTER.
HRESULT CWmpvis::Invoke(DISPID id, uint16_t flags, BSTR* value)
{
    if (id != kDispIdForegroundColor)
        return DISP_E_MEMBERNOTFOUND;
    if (flags & kDispatchPut)
        return put_foregroundColor(value ? *value : nullptr);
    if (flags & kDispatchGet)
        return get_foregroundColor(value);
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT CWmpvis::get_foregroundColor(BSTR* color)
{
    if (!color)
        return E_POINTER;
    // COLORREF keeps red in the low byte, while the text wants red first. The starting 0x0000FF
    // gives red 0xFF, green 0 and blue 0, and so the text "#FF0000". The caller owns the returned
    // string.
    const unsigned red = m_ForegroundColor & 0xFF;
    const unsigned green = (m_ForegroundColor >> 8) & 0xFF;
    const unsigned blue = (m_ForegroundColor >> 16) & 0xFF;
    char text[16];
    std::snprintf(text, sizeof(text), "#%06X", red * 65536 + green * 256 + blue);
    *color = SysAllocString(QString::fromLatin1(text));
    return *color ? S_OK : E_OUTOFMEMORY;
}

HRESULT CWmpvis::put_foregroundColor(BSTR color)
{
    if (!color)
        return E_POINTER;
    // Only the seven-character form "#RRGGBB" passes.
    const uint32_t length = SysStringLen(color);
    if (length == 0 || length != 7)
        return E_INVALIDARG;
    uint32_t value = 0;
    // The first character is the form's '#', not examined.
    for (uint32_t i = 1; i < 7; ++i) {
        const int digit = HexDigit(color[i]);
        if (digit < 0)
            return E_INVALIDARG;
        value = value * 16 + uint32_t(digit);
    }
    // The six digits, read as 0xRRGGBB, are reordered into COLORREF: "#00FF80" gives value
    // 0x00FF80 and the stored 0x80FF00. On any bad digit the function returns early and the stored
    // color stays unchanged.
    const uint32_t red = (value >> 16) & 0xFF;
    const uint32_t green = (value >> 8) & 0xFF;
    const uint32_t blue = value & 0xFF;
    m_ForegroundColor = red | (green << 8) | (blue << 16);
    return S_OK;
}

HRESULT CWmpvis::Render(TimedLevel*, uintptr_t, RECT*)
{
    return S_OK;
}

HRESULT CWmpvis::MediaInfo(long, long, BSTR)
{
    return S_OK;
}

HRESULT CWmpvis::GetCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = 0;
    return S_OK;
}

HRESULT CWmpvis::GetTitle(BSTR* title)
{
    if (!title)
        return E_POINTER;
    // The title is string 101 of the plug-in's table, and the caller owns the returned string.
    const QString text = LoadPluginString(101);
    if (text.isEmpty())
        return E_FAIL;
    *title = SysAllocString(text);
    return *title ? S_OK : E_OUTOFMEMORY;
}

HRESULT CWmpvis::GetPresetTitle(long index, BSTR* title)
{
    CCallTrace trace("CWmpvis::GetPresetTitle");
    if (!title)
        return E_POINTER;
    // Without an engine the object offers one preset, index 0, named "Random", in line with
    // GetPresetCount and SetCurrentPreset.
    CWMPVisApp* app = EngineApp();
    QString text;
    if (!app) {
        if (index != 0)
            return E_INVALIDARG;
        text = QStringLiteral("Random");
    } else {
        if (index < 0 || index >= app->GetPresetCount())
            return E_INVALIDARG;
        // The engine writes a narrow title into the fixed buffer. The last byte is forced to zero
        // so the text always ends inside it, and the text is read in the local 8-bit encoding.
        char buffer[CUserApp3d::kPresetTitleSize] = {};
        app->GetPresetTitle(int(index), buffer);
        buffer[CUserApp3d::kPresetTitleSize - 1] = 0;
        text = QString::fromLocal8Bit(buffer);
    }
    if (text.isEmpty())
        return E_FAIL;
    *title = SysAllocString(text);
    return *title ? S_OK : E_OUTOFMEMORY;
}

HRESULT CWmpvis::GetPresetCount(long* count)
{
    CCallTrace trace("CWmpvis::GetPresetCount");
    if (!count)
        return E_POINTER;
    CWMPVisApp* app = EngineApp();
    *count = app ? app->GetPresetCount() : 1;
    return S_OK;
}

HRESULT CWmpvis::SetCurrentPreset(long index)
{
    CCallTrace trace("CWmpvis::SetCurrentPreset");
    CWMPVisApp* app = EngineApp();
    // With no engine only index 0 is accepted, and it changes nothing.
    if (!app)
        return index == 0 ? S_OK : E_INVALIDARG;
    // The index is checked against the engine's count before it is narrowed to int.
    if (index < 0 || index >= app->GetPresetCount())
        return E_INVALIDARG;
    app->SetCurrentPreset(int(index));
    return S_OK;
}

HRESULT CWmpvis::GetCurrentPreset(long* index)
{
    CCallTrace trace("CWmpvis::GetCurrentPreset");
    if (!index)
        return E_POINTER;
    CWMPVisApp* app = EngineApp();
    *index = app ? app->GetCurrentPreset() : 0;
    return S_OK;
}

HRESULT CWmpvis::DisplayPropertyPage(HWND)
{
    return S_OK;
}

HRESULT CWmpvis::GoFullscreen(BOOL)
{
    return E_NOTIMPL;
}

HRESULT CWmpvis::RenderFullScreen(TimedLevel*)
{
    return E_NOTIMPL;
}

// Leaves both pointers null, so a second call does nothing. Unadvise is skipped when Advise never
// produced a cookie.
void CWmpvis::Disconnect()
{
    if (m_pConnectionPoint) {
        if (m_AdviseCookie)
            m_pConnectionPoint->Unadvise(m_AdviseCookie);
        m_AdviseCookie = 0;
        m_pConnectionPoint->Release();
        m_pConnectionPoint = nullptr;
    }
    if (m_pCore) {
        m_pCore->Release();
        m_pCore = nullptr;
    }
}

HRESULT CWmpvis::SetCore(IWMPCore* core)
{
    // Any earlier core is dropped first, so a null core just disconnects and a new core replaces
    // the old one.
    Disconnect();
    if (!core)
        return S_OK;
    // The core stays held from here even if the event hookup below fails; Disconnect or the
    // destructor gives it back.
    m_pCore = core;
    m_pCore->AddRef();

    IConnectionPointContainer* container = nullptr;
    HRESULT hr = m_pCore->QueryInterface(IID_IConnectionPointContainer,
                                         reinterpret_cast<void**>(&container));
    if (FAILED(hr) || !container)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    hr = container->FindConnectionPoint(IID_IWMPEvents, &m_pConnectionPoint);
    container->Release();
    if (FAILED(hr) || !m_pConnectionPoint) {
        m_pConnectionPoint = nullptr;
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    // The sink handed over is the IWmpvis face, whose counting goes to the outer object when the
    // object is aggregated.
    hr = m_pConnectionPoint->Advise(GetUnknown(), &m_AdviseCookie);
    // A failed advise leaves the core held but no connection point or cookie.
    if (FAILED(hr) || m_AdviseCookie == 0) {
        m_pConnectionPoint->Release();
        m_pConnectionPoint = nullptr;
        m_AdviseCookie = 0;
    }
    return hr;
}

HRESULT CWmpvis::Create(HWND parent)
{
    CCallTrace trace("CWmpvis::Create");
    CLog::Log("Singelton: %lx Create",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    // A second Create without Destroy keeps the one use count this object holds.
    if (!m_pHost)
        m_pHost = CWMPVisAppSingelton::GetInstance();
    return m_pHost->Create(parent);
}

HRESULT CWmpvis::Destroy()
{
    CCallTrace trace("CWmpvis::Destroy");
    CLog::Log("Singelton: %lx Destroy",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    // Gives back the use count Create took. A Destroy without a Create does nothing.
    if (m_pHost) {
        m_pHost->Release();
        m_pHost = nullptr;
    }
    return S_OK;
}

HRESULT CWmpvis::NotifyNewMedia(IUnknown*)
{
    return S_OK;
}

HRESULT CWmpvis::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT*)
{
    if (message != kSetCursor && message != kMouseMove)
        CLog::Log("WMP WndProc: %lx %ld %ld", static_cast<unsigned long>(message),
                  static_cast<long>(wParam), static_cast<long>(lParam));
    // The result pointer is never written, and every message gets S_FALSE.
    return S_FALSE;
}

HRESULT CWmpvis::RenderWindowed(TimedLevel* levels, BOOL)
{
    // Rendering needs the host that Create obtained, so the call fails before Create and after
    // Destroy.
    if (!m_pHost)
        return E_UNEXPECTED;
    return m_pHost->Render(levels);
}

namespace {

class CWmpvisFactory : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // A static object: the counts only keep the library loaded while a host holds it.
    ULONG AddRef() override { return ULONG(++PluginLockCount()); }
    ULONG Release() override { return ULONG(--PluginLockCount()); }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // An aggregating object asks for the inner IUnknown and nothing else.
        if (outer && iid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        auto* instance = new CWmpvis();
        // outer is set before any query, so the faces delegate from the start.
        instance->SetOuter(outer);
        // The count goes to one so FinalConstruct and the query work on a live object. The final
        // InternalRelease then leaves only the caller's reference, or deletes the object when
        // FinalConstruct or the query failed.
        instance->InternalAddRef();
        HRESULT hr = instance->FinalConstruct();
        if (SUCCEEDED(hr))
            hr = instance->GetInnerUnknown()->QueryInterface(iid, object);
        instance->InternalRelease();
        return hr;
    }
    // Locks and unlocks share the lock count with objects and factory references.
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            ++PluginLockCount();
        else
            --PluginLockCount();
        return S_OK;
    }
};

} // namespace

IClassFactory* GetWmpvisClassFactory()
{
    // One factory serves the process; its AddRef and Release only move the lock count and never
    // delete it.
    static CWmpvisFactory factory;
    return &factory;
}

HRESULT RegisterWmpvis(const QString& libraryPath)
{
    using platform::CRegistry;
    using platform::ERegistryHive;
    // Everything goes under the machine-wide hive.
    const ERegistryHive hive = ERegistryHive::LocalMachine;
    const QString clsid = GuidToString(CLSID_Wmpvis);
    const QString classKey = QLatin1String(kClassesKey) + clsid;
    const QString effectKey = QLatin1String(kEffectKey);

    // Both keys are replaced whole.
    bool ok = CRegistry::DeleteKey(hive, classKey) && CRegistry::DeleteKey(hive, effectKey);
    // Once any step fails, ok stays false and the remaining writes are skipped.
    ok = ok && CRegistry::WriteString(hive, classKey, QString(), QStringLiteral("Wmpvis Class"));
    ok = ok && CRegistry::WriteString(hive, classKey + "/InprocServer32", QString(), libraryPath);
    ok =
        ok && CRegistry::WriteString(hive, classKey + "/InprocServer32",
                                     QStringLiteral("ThreadingModel"), QStringLiteral("Apartment"));
    ok = ok && CRegistry::WriteString(hive, classKey + "/TypeLib", QString(),
                                      GuidToString(LIBID_WMPVISLib));
    const QString properties = effectKey + "/Properties";
    ok = ok && CRegistry::WriteString(hive, properties, QStringLiteral("classid"), clsid);
    // name and description point at strings 101 and 105 of the library's table, the same ids
    // LoadPluginString answers.
    ok = ok && CRegistry::WriteString(hive, properties, QStringLiteral("name"),
                                      QStringLiteral("res://wmpvis.dll/RT_STRING/#101"));
    ok = ok && CRegistry::WriteString(hive, properties, QStringLiteral("description"),
                                      QStringLiteral("res://wmpvis.dll/RT_STRING/#105"));
    if (!ok) {
        // Nothing half-registered stays behind.
        UnregisterWmpvis();
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT UnregisterWmpvis()
{
    using platform::CRegistry;
    const platform::ERegistryHive hive = platform::ERegistryHive::LocalMachine;
    // Both deletions must succeed; a failed first deletion skips the second.
    const bool ok =
        CRegistry::DeleteKey(hive, QLatin1String(kClassesKey) + GuidToString(CLSID_Wmpvis)) &&
        CRegistry::DeleteKey(hive, QLatin1String(kEffectKey));
    return ok ? S_OK : SELFREG_E_CLASS;
}
