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

// The shared library this code is linked into, if it is in one.
struct SLibraryFile {
    bool inLibrary = false;
    std::string path; // resolved; empty when its name could not be resolved
};

SLibraryFile FindLibraryFile()
{
    // A shared library's link map names its file; the main program's is empty.
    Dl_info info{};
    link_map* module = nullptr;
    SLibraryFile library;
    if (dladdr1(reinterpret_cast<void*>(&FindLibraryFile), &info, reinterpret_cast<void**>(&module),
                RTLD_DL_LINKMAP) != 0 &&
        module != nullptr && module->l_name != nullptr && module->l_name[0] != '\0') {
        library.inLibrary = true;
        library.path = Resolved(module->l_name);
    }
    return library;
}

// The name a library was loaded by may be relative ("./wmp_zq.so"), to the working
// folder of that moment; the program that loaded it may change folders afterwards (the
// engine moves to its application folder). The name is resolved once, while the library
// is being loaded, and kept.
const SLibraryFile& LibraryFile()
{
    static const SLibraryFile library = FindLibraryFile();
    return library;
}
[[maybe_unused]] const SLibraryFile& g_LibraryFileAtLoad = LibraryFile();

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
    const SLibraryFile& library = LibraryFile();
    if (library.inLibrary)
        return library.path;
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
