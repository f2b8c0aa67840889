#include "platform/ownpath.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<bool> g_OwnPathUnreadable{false};

std::string Resolved(const char* path)
{
    char resolved[PATH_MAX];
    return realpath(path, resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string ProcSelfExe()
{
    if (g_OwnPathUnreadable)
        return std::string();
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, size_t(n)) : std::string();
}

} // namespace

std::string ProgramFileFrom(const std::string& procExe, const char* argv0)
{
    if (!procExe.empty())
        return procExe;
    if (argv0 == nullptr || argv0[0] != '/')
        return std::string();
    const std::string path = Resolved(argv0);
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::string();
    return path;
}

std::string OwnFile()
{
    // A shared library's link map names its file; the main program's is empty.
    Dl_info info{};
    link_map* module = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&OwnFile), &info, reinterpret_cast<void**>(&module),
                RTLD_DL_LINKMAP) != 0 &&
        module != nullptr && module->l_name != nullptr && module->l_name[0] != '\0')
        return Resolved(module->l_name);
    // glibc keeps argv[0] there, for any program that links this.
    return ProgramFileFrom(ProcSelfExe(), program_invocation_name);
}

std::string OwnFolderPath()
{
    const std::string file = OwnFile();
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

void SetOwnPathUnreadableForTesting(bool unreadable)
{
    g_OwnPathUnreadable = unreadable;
}

} // namespace platform
