// The default sound source of a build without the sound analyser: no music, so the
// music functions return their fallbacks.
#include "expr/exprsoundsource.h"

const CExprSoundSource* DefaultExpressionSoundSource()
{
    return nullptr;
}
