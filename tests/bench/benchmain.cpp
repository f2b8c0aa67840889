// The main of every benchmark program: the player's process settings first, so that
// the figures are those of the player as it runs, then Google Benchmark's own start.
//
// The random numbers come from a fixed seed unless GLIMRA_RANDOM_SEED names one: seeded
// from the clock, every run draws other frames (the maze scene walks another way, and its
// frame rate moved by 10% from one run to the next), so two builds compared run by run
// were measured on different work.
#include "app/processsettings.h"
#include "util/random.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ApplyPlayerProcessSettings();
    // The generators made from now on read the variable; the process-wide one was seeded
    // before main and is seeded again here.
    setenv("GLIMRA_RANDOM_SEED", "20261214", 0);
    SeedRandom(ClockSeed());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
