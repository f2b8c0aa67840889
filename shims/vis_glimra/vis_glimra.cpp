// vis_glimra: a visualization module without an engine. It finds the engine library
// in the install folder named by the registry store and hands each of the player's
// calls to module 0 of the engine's own header, always with the player's module
// record, so that the engine reads the window and the sample data the player filled
// in. Init loads the engine and keeps it, Render uses it, Quit unloads it; Config and
// the header request load it only for their one call.
#include "shims/vis_glimra/winampvis.h"

#include "platform/messagebox.h"
#include "platform/registry.h"

#include <QDir>

#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#define VIS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kPathBytes = 512;
const char* const kAppPathsKey = "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/Glimra.exe";
const char* const kEngineName = "glimra.so";
const char* const kEntryName = "winampVisGetHeader";

winampVisModule* GetLoaderModule(int index);
void LoaderConfig(winampVisModule* module);
int LoaderInit(winampVisModule* module);
int LoaderRender(winampVisModule* module);
void LoaderQuit(winampVisModule* module);

winampVisHeader s_Header = {0x101, "Glimra v2.0", GetLoaderModule};

winampVisModule s_Module = {
    "Glimra",     0,          0,      0, 0, 25, 0, 0, 2, {}, {}, LoaderConfig, LoaderInit,
    LoaderRender, LoaderQuit, nullptr};

// Kept from call to call; a failed registry read leaves the earlier content.
char s_InstallFolder[kPathBytes] = {};
char s_EnginePath[kPathBytes] = {};

void* s_EngineHandle = nullptr;
winampVisHeader* s_EngineHeader = nullptr;
winampVisGetHeaderType s_EngineEntry = nullptr;

void ShowRegistryFailure()
{
    platform::CMessageBox::Show(
        0,
        QStringLiteral(
            "Failed to get application path from registry\nPlease reinstall the application"),
        QStringLiteral("Glimra"), platform::MB_OK);
}

// Fills the install folder and the engine path. Only an absolute folder given as a
// text value whose engine path fits the buffers is taken; an empty value empties the
// folder (the install is gone); anything else counts as a failed read and leaves the
// earlier folder.
bool GetEnginePath()
{
    QString value;
    const bool read = platform::CRegistry::ReadTextValue(
        platform::ERegistryHive::LocalMachine, kAppPathsKey, QStringLiteral("Path"), &value);
    if (read && value.isEmpty())
        std::memset(s_InstallFolder, 0, sizeof(s_InstallFolder));
    if (read && !value.contains(QChar(0)) && QDir::isAbsolutePath(value)) {
        const QByteArray folder = value.toUtf8();
        // Folder, separator, engine name and the terminating zero.
        if (size_t(folder.size()) + 1 + std::strlen(kEngineName) + 1 <= kPathBytes) {
            std::memset(s_InstallFolder, 0, sizeof(s_InstallFolder));
            std::memcpy(s_InstallFolder, folder.constData(), size_t(folder.size()));
        }
    }
    if (s_InstallFolder[0] == 0) {
        ShowRegistryFailure();
        return false;
    }
    // Fits: the folder was taken only with room for the separator and the name.
    const size_t length = std::strlen(s_InstallFolder);
    std::memcpy(s_EnginePath, s_InstallFolder, length);
    s_EnginePath[length] = '/';
    std::memcpy(s_EnginePath + length + 1, kEngineName, std::strlen(kEngineName) + 1);
    return true;
}

void* LoadEngine()
{
    return dlopen(s_EnginePath, RTLD_NOW | RTLD_LOCAL);
}

winampVisGetHeaderType ResolveEntry(void* handle)
{
    return reinterpret_cast<winampVisGetHeaderType>(dlsym(handle, kEntryName));
}

// Module 0 of a header, null when there is no header.
winampVisModule* EngineModule(winampVisHeader* header)
{
    if (!header || !header->getModule)
        return nullptr;
    return header->getModule(0);
}

// Loads the engine when it is not loaded and fetches its header when there is none.
// False when either is missing afterwards; a library without the entry is unloaded.
bool LoadOnDemand()
{
    if (!s_EngineHandle) {
        s_EngineHandle = LoadEngine();
        if (!s_EngineHandle)
            return false;
        s_EngineEntry = ResolveEntry(s_EngineHandle);
        s_EngineHeader = nullptr;
        if (!s_EngineEntry) {
            dlclose(s_EngineHandle);
            s_EngineHandle = nullptr;
            return false;
        }
    }
    if (!s_EngineHeader && s_EngineEntry)
        s_EngineHeader = s_EngineEntry();
    return s_EngineHeader != nullptr;
}

void UnloadEngine()
{
    if (s_EngineHandle)
        dlclose(s_EngineHandle);
    s_EngineHandle = nullptr;
    s_EngineHeader = nullptr;
    s_EngineEntry = nullptr;
}

// The install folder as the current folder for the life of the scope; the earlier
// current folder comes back on every way out. The folder is held open rather than
// remembered by name, so a long or since renamed folder comes back as well.
class CInstallFolderScope {
public:
    CInstallFolderScope() : m_Previous(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (s_InstallFolder[0] != 0 && chdir(s_InstallFolder) != 0) {
            // The engine then runs in the earlier folder; nothing to undo.
        }
    }
    ~CInstallFolderScope()
    {
        if (m_Previous >= 0) {
            if (fchdir(m_Previous) != 0) {
                // Nothing more can be done from here.
            }
            close(m_Previous);
        }
    }
    CInstallFolderScope(const CInstallFolderScope&) = delete;
    CInstallFolderScope& operator=(const CInstallFolderScope&) = delete;

private:
    int m_Previous;
};

winampVisModule* GetLoaderModule(int index)
{
    return index == 0 ? &s_Module : nullptr;
}

void LoaderConfig(winampVisModule* module)
{
    if (!GetEnginePath())
        return;
    // A load of its own: an engine that Init holds stays loaded and keeps its state.
    void* handle = LoadEngine();
    if (!handle)
        return;
    if (winampVisGetHeaderType entry = ResolveEntry(handle)) {
        winampVisModule* engine = EngineModule(entry());
        if (engine && engine->Config)
            engine->Config(module);
    }
    dlclose(handle);
}

int LoaderInit(winampVisModule* module)
{
    if (!GetEnginePath())
        return 0;
    if (!LoadOnDemand())
        return 0;
    winampVisModule* engine = EngineModule(s_EngineHeader);
    if (engine && engine->Init) {
        CInstallFolderScope folder;
        engine->Init(module);
    }
    return 0;
}

int LoaderRender(winampVisModule* module)
{
    if (!s_EngineHandle && !GetEnginePath())
        return 1;
    if (!LoadOnDemand())
        return 1;
    winampVisModule* engine = EngineModule(s_EngineHeader);
    if (!engine || !engine->Render)
        return 1;
    int result = 1;
    {
        CInstallFolderScope folder;
        result = engine->Render(module);
    }
    s_Module.latencyMs = engine->latencyMs;
    s_Module.delayMs = engine->delayMs;
    return result;
}

void LoaderQuit(winampVisModule* module)
{
    CInstallFolderScope folder;
    if (!s_EngineHandle && !GetEnginePath())
        return;
    if (LoadOnDemand()) {
        winampVisModule* engine = EngineModule(s_EngineHeader);
        if (engine && engine->Quit)
            engine->Quit(module);
    }
    UnloadEngine();
}

} // namespace

VIS_EXPORT winampVisHeader* winampVisGetHeader()
{
    if (!GetEnginePath())
        return nullptr;
    // A load of its own, as Config does, so an engine loaded by Init is not lost.
    void* handle = LoadEngine();
    if (!handle)
        return nullptr;
    winampVisGetHeaderType entry = ResolveEntry(handle);
    if (!entry) {
        platform::CMessageBox::Show(0, QStringLiteral("Failed to get visHeader"),
                                    QStringLiteral("Glimra failed"), platform::MB_OK);
        dlclose(handle);
        return nullptr;
    }
    entry();
    dlclose(handle);
    return &s_Header;
}
