// The main of every benchmark program: the player's process settings first, so that
// the figures are those of the player as it runs, then Google Benchmark's own start.
#include "app/processsettings.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    ApplyPlayerProcessSettings();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
