// The exports of wmp_zq.so: the class object of Wmpvis, whether the library may be
// unloaded, and its registration in the registry store. Everything else in the
// library stays local to it.
#include "plugins/wmp/apptypemusicvis.h"
#include "plugins/wmp/wmpvis.h"

#include <QFileInfo>

#include <dlfcn.h>

#define WMP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The library's own full path and base address.
QString LibraryPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryPath), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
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

// The media player learns of added and removed effects through a broadcast of its
// own on the desktop it runs on; there is no such broadcast here, and a player reads
// the effect list from the registry store when it starts.
WMP_EXPORT HRESULT DllRegisterServer()
{
    return RegisterWmpvis(LibraryPath());
}

WMP_EXPORT HRESULT DllUnregisterServer()
{
    return UnregisterWmpvis();
}
