// A stand-in for the engine library that vis_glimra loads. It writes every call to the
// file named by GLIMRA_FAKE_ENGINE_LOG: "load"/"unload" when the library comes and
// goes, "header" for its entry, and "<call> <module address> <current folder>" for the
// module functions. GLIMRA_FAKE_ENGINE_RESULT sets Render's result; with
// GLIMRA_FAKE_ENGINE_NO_MODULE set the header has no module 0. Built a second time
// without the entry (FAKE_ENGINE_NO_ENTRY).
#include "shims/vis_glimra/winampvis.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void Record(const char* what, winampVisModule* module)
{
    const char* path = std::getenv("GLIMRA_FAKE_ENGINE_LOG");
    if (!path)
        return;
    FILE* file = std::fopen(path, "a");
    if (!file)
        return;
    if (module) {
        char cwd[4096] = {};
        if (!getcwd(cwd, sizeof(cwd)))
            cwd[0] = 0;
        std::fprintf(file, "%s %p %s\n", what, static_cast<void*>(module), cwd);
    } else {
        std::fprintf(file, "%s\n", what);
    }
    std::fclose(file);
}

__attribute__((constructor)) void OnLoad()
{
    Record("load", nullptr);
}
__attribute__((destructor)) void OnUnload()
{
    Record("unload", nullptr);
}

winampVisModule* GetModule(int index);
void Config(winampVisModule* m)
{
    Record("Config", m);
}
int Init(winampVisModule* m)
{
    Record("Init", m);
    return 1; // a failing Init: the loader does not report it
}
int Render(winampVisModule* m);
void Quit(winampVisModule* m)
{
    Record("Quit", m);
}

winampVisModule s_Module = {"Fake engine", 0,    0,      0,    0,      25, 0, 0, 2, {}, {},
                            Config,        Init, Render, Quit, nullptr};
winampVisHeader s_Header = {0x101, "Fake engine", GetModule};

int Render(winampVisModule* m)
{
    Record("Render", m);
    // The engine changes its timing after its first frame.
    s_Module.latencyMs = 40;
    s_Module.delayMs = 7;
    const char* result = std::getenv("GLIMRA_FAKE_ENGINE_RESULT");
    return result ? std::atoi(result) : 0;
}

winampVisModule* GetModule(int index)
{
    if (std::getenv("GLIMRA_FAKE_ENGINE_NO_MODULE"))
        return nullptr;
    return index == 0 ? &s_Module : nullptr;
}

} // namespace

#ifndef FAKE_ENGINE_NO_ENTRY
extern "C" __attribute__((visibility("default"))) winampVisHeader* winampVisGetHeader()
{
    Record("header", nullptr);
    return &s_Header;
}
#else
extern "C" __attribute__((visibility("default"))) winampVisHeader* someOtherEntry()
{
    return &s_Header;
}
#endif
