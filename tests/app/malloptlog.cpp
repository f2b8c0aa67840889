// Loaded into a program under test with LD_PRELOAD: appends every mallopt call, as
// "<parameter> <value>" on a line of its own, to the file that GLIMRA_MALLOPT_LOG names,
// and passes the call on to the C library.
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" int mallopt(int param, int value)
{
    if (const char* path = std::getenv("GLIMRA_MALLOPT_LOG")) {
        const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char line[48];
            const int length = std::snprintf(line, sizeof line, "%d %d\n", param, value);
            if (length > 0 && write(fd, line, size_t(length)) < 0) {
            }
            close(fd);
        }
    }
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mallopt"));
    return real ? real(param, value) : 0;
}
