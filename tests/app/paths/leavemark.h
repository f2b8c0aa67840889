#pragma once
// Included by exactly one source of each test-only plug-in library: loading the library
// leaves a mark file beside it ("<library>.loaded"), so that a test sees whether a
// program took native code from that folder.
#include <cstdio>
#include <dlfcn.h>
#include <string>

namespace {

__attribute__((constructor)) void LeaveMark()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LeaveMark), &info) == 0 || info.dli_fname == nullptr)
        return;
    if (std::FILE* mark = std::fopen((std::string(info.dli_fname) + ".loaded").c_str(), "w"))
        std::fclose(mark);
}

} // namespace
