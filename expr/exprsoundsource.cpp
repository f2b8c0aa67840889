/*
 * Holds the sound source that expressions read, falling back to DefaultExpressionSoundSource while
 * none is set.
 */
#include "expr/exprsoundsource.h"

namespace {

const CExprSoundSource* g_pExprSound = nullptr;

} // namespace

void SetExpressionSoundSource(const CExprSoundSource* source)
{
    g_pExprSound = source;
}

const CExprSoundSource* GetExpressionSoundSource()
{
    return g_pExprSound ? g_pExprSound : DefaultExpressionSoundSource();
}
