#pragma once
// A process id that names no process any more, for tests of what is left behind by runs
// that ended: a child that has ended and been waited for (ids are not given out again
// straight away).
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

inline pid_t EndedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}
