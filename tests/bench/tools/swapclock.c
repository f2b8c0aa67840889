// Preloaded into a program that draws with GLX (LD_PRELOAD), for benchmarks only: counts
// the program's buffer swaps and clocks a stretch of them. After SWAPCLOCK_SKIP swaps
// (the warm-up; default 60) it reads the process's CPU clock (every thread: the
// program's and the GL driver's) and the wall clock; after SWAPCLOCK_FRAMES more
// (default 300) it reads them again and the process's resident memory and its peak
// (VmRSS and VmHWM of /proc/self/status), appends "frames cpu_seconds wall_seconds
// rss_kib peak_kib" to the file SWAPCLOCK_OUT and ends the program with SIGTERM, the way
// a user's close would.
//
// With SWAPCLOCK_KEY_AT=N it presses and releases the key SWAPCLOCK_KEY (an X key name,
// default F8: the player's screenshot key) in the window right after the program's Nth
// swap (1: its first; swap N - 1 as SWAPCLOCK_TIMES counts them), as a user at the
// keyboard would.
//
// With SWAPCLOCK_TIMES set it also writes to that file the wall clock (CLOCK_MONOTONIC)
// at every swap of the stretch, its first (the warm-up's last) included: one line
// "swap seconds" each, the swap counted from 0 at the program's first, so that the
// differences are the frames' times and the count is the program's own frame count. The
// times are kept in memory and written at the stretch's end, so that no file is touched
// while the frames are timed; a program killed before then leaves no file.
#define _GNU_SOURCE
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double Seconds(clockid_t clock)
{
    struct timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static long Setting(const char* name, long fallback)
{
    const char* text = getenv(name);
    return text && *text ? atol(text) : fallback;
}

// The process's resident memory and its peak in KiB, -1 when they cannot be read.
static void ResidentKiB(long* now, long* peak)
{
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    *now = *peak = -1;
    while (status && fgets(line, sizeof line, status)) {
        sscanf(line, "VmRSS: %ld kB", now);
        sscanf(line, "VmHWM: %ld kB", peak);
    }
    if (status)
        fclose(status);
}

// Presses and releases the key named by SWAPCLOCK_KEY in window.
static void PressKey(Display* display, Window window)
{
    const char* name = getenv("SWAPCLOCK_KEY");
    const KeySym sym = XStringToKeysym(name && *name ? name : "F8");
    XKeyEvent key = {0};
    key.display = display;
    key.window = window;
    key.root = DefaultRootWindow(display);
    key.time = CurrentTime;
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(display, sym);
    key.type = KeyPress;
    XSendEvent(display, window, True, KeyPressMask, (XEvent*)&key);
    key.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, (XEvent*)&key);
    XFlush(display);
}

// Writes the stretch's swap times: times[i] is swap (first + i), 0-based.
static void WriteTimes(const double* times, long count, long first)
{
    const char* out = getenv("SWAPCLOCK_TIMES");
    FILE* file = out && *out && times ? fopen(out, "w") : NULL;
    if (!file)
        return;
    for (long i = 0; i < count; ++i)
        fprintf(file, "%ld %.9f\n", first + i, times[i]);
    fclose(file);
}

void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    static void (*swap)(Display*, GLXDrawable);
    static long swaps;
    static double cpu, wall;
    static double* times;
    if (!swap)
        *(void**)&swap = dlsym(RTLD_NEXT, "glXSwapBuffers");
    swap(display, drawable);
    const double now = Seconds(CLOCK_MONOTONIC);

    const long skip = Setting("SWAPCLOCK_SKIP", 60);
    const long frames = Setting("SWAPCLOCK_FRAMES", 300);
    ++swaps;
    if (swaps == Setting("SWAPCLOCK_KEY_AT", -1))
        PressKey(display, (Window)drawable);
    if (swaps == skip) {
        cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        wall = now;
        const char* out = getenv("SWAPCLOCK_TIMES");
        if (out && *out && frames > 0)
            times = malloc((size_t)(frames + 1) * sizeof *times);
    }
    if (times && swaps >= skip && swaps <= skip + frames)
        times[swaps - skip] = now;
    if (swaps == skip + frames) {
        const double cpuSeconds = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
        const double wallSeconds = now - wall;
        long rss, peak;
        ResidentKiB(&rss, &peak);
        WriteTimes(times, frames + 1, skip - 1);
        free(times);
        times = NULL;
        const char* out = getenv("SWAPCLOCK_OUT");
        FILE* file = out ? fopen(out, "a") : NULL;
        if (file) {
            fprintf(file, "%ld %.6f %.6f %ld %ld\n", frames, cpuSeconds, wallSeconds, rss, peak);
            fclose(file);
        }
        kill(getpid(), SIGTERM);
    }
}
