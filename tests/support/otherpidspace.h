#pragma once
// Runs work in a process of a process id space of its own, as a player in another
// container sharing a folder runs: the ids of this one's processes name none there. Needs
// the right to make one (root, CAP_SYS_ADMIN).
#include <functional>

#include <sched.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The exit code of work (0..125), run in a child that is the first process of a new
// process id space; -1 where no such space can be made here.
inline int RunInAnotherProcessIdSpace(const std::function<int()>& work)
{
    constexpr int kNoSpace = 126;
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The space is made for this child's children: the test's process stays in its own.
        if (::unshare(CLONE_NEWPID) != 0)
            _exit(kNoSpace);
        const pid_t inner = ::fork();
        if (inner < 0)
            _exit(kNoSpace);
        if (inner == 0)
            _exit(work());
        int status = 0;
        ::waitpid(inner, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 125;
    return WEXITSTATUS(status) == kNoSpace ? -1 : WEXITSTATUS(status);
}

} // namespace testsupport
