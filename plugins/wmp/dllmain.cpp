// The exports of wmp_zq.so: the class object of Wmpvis, whether the library may be
// unloaded, and its registration in the registry store. Everything else in the
// library stays local to it.
#include "platform/filenamecodec.h"
#include "platform/ownpath.h"
#include "platform/window/window.h"
#include "plugins/wmp/apptypemusicvis.h"
#include "plugins/wmp/wmpvis.h"

#include <QByteArray>

#include <dlfcn.h>

#define WMP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The library's own full path, as it was when the library was loaded (the host may have
// loaded it by a relative name, and the engine changes the working folder). Its bytes are
// kept whatever they are: the host's codec (UTF-8) would turn bytes that are not UTF-8
// into U+FFFD and register a file that does not exist. The programs that read the
// registration turn the text back into the same bytes.
QString LibraryPath()
{
    return platform::DecodeFileNameKeepingBytes(QByteArray::fromStdString(platform::OwnFile()));
}

// Tells every media player on the display that its list of effects changed. Whether
// anyone hears it does not change the registration's result.
void BroadcastPluginAddRemove()
{
    const UINT message = platform::RegisterWindowMessage("WMPlayer_PluginAddRemove");
    if (message)
        platform::PostMessage(HWND_BROADCAST, message, 0, 0);
}

__attribute__((constructor)) void OnLoad()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OnLoad), &info) != 0)
        g_hPluginInstance = reinterpret_cast<HINSTANCE>(info.dli_fbase);
}

} // namespace

WMP_EXPORT HRESULT DllCanUnloadNow()
{
    return PluginLockCount().load() == 0 ? S_OK : S_FALSE;
}

WMP_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_Wmpvis)
        return CLASS_E_CLASSNOTAVAILABLE;
    return GetWmpvisClassFactory()->QueryInterface(iid, object);
}

WMP_EXPORT HRESULT DllRegisterServer()
{
    const HRESULT hr = RegisterWmpvis(LibraryPath());
    BroadcastPluginAddRemove();
    return hr;
}

WMP_EXPORT HRESULT DllUnregisterServer()
{
    const HRESULT hr = UnregisterWmpvis();
    BroadcastPluginAddRemove();
    return hr;
}
