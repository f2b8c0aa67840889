// Stand-ins for the sound analyser calls of the node types, for the scene-running
// fuzzer, which leaves the analyser out (it does not build with clang). The node types
// reach an analyser only through the application object, which the fuzzer never makes,
// so none of these runs.
#include "sound/soundanalyzer.h"

#include <cstdlib>

float CSoundAnalyzer::GetSpectrum(float, float, int, int) const
{
    std::abort();
}

float CSoundAnalyzer::GetWaveform(float, int) const
{
    std::abort();
}
