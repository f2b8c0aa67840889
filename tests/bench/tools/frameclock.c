// Preloaded into a program that draws with GLX (LD_PRELOAD), for benchmarks only: clocks
// the program's start, its first buffer swap and its count of swaps. It appends lines to
// the file FRAMECLOCK_OUT, each led by the program's name (programs it starts inherit it
// and write theirs too):
//   "<name> start <t>"          when it is loaded: t, CLOCK_MONOTONIC seconds
//   "<name> frame <s>"          at the first swap: s, seconds since the start
//   "<name> swaps <n> <s>"      when it ends normally (a close, SIGTERM handled): the
//                               swaps and the first one's seconds (-1 when none)
#define _GNU_SOURCE
#include <GL/glx.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double s_Start = 0.0;
static double s_First = -1.0;
static long s_Swaps = 0;

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void Say(const char* what, double a, double b, int two)
{
    const char* out = getenv("FRAMECLOCK_OUT");
    FILE* file = out ? fopen(out, "a") : NULL;
    if (!file)
        return;
    if (two)
        fprintf(file, "%s %s %.0f %.3f\n", program_invocation_short_name, what, a, b);
    else
        fprintf(file, "%s %s %.3f\n", program_invocation_short_name, what, a);
    fclose(file);
}

__attribute__((constructor)) static void Loaded(void)
{
    s_Start = Now();
    Say("start", s_Start, 0.0, 0);
}

__attribute__((destructor)) static void Ended(void)
{
    Say("swaps", (double)s_Swaps, s_First, 1);
}

void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    static void (*swap)(Display*, GLXDrawable);
    if (!swap)
        *(void**)&swap = dlsym(RTLD_NEXT, "glXSwapBuffers");
    swap(display, drawable);
    if (s_Swaps++ == 0) {
        s_First = Now() - s_Start;
        Say("frame", s_First, 0.0, 0);
    }
}
