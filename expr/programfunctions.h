#pragma once
// The program's own expression functions (time, date, length, beat, band, waveform,
// smoothstep, spectrum, srandom, srand, rand, random, pow, noise1, noise2, noise3),
// registered by every CExpressionEvaluator after the built-ins.
#include <cstdint>

class CRandom;

namespace ExprEval {
class FunctionList;
}

// The generator rand() and srand() without arguments draw from: the one of the
// evaluator that is evaluating (CExpressionEvaluator::Evaluate sets it). Main thread.
extern CRandom* g_pExprRandom;

// Adds the sixteen functions in their registration order.
void AddProgramFunctions(ExprEval::FunctionList& list);

// rand(seed): the stateless generator step, s = int32(seed * 430380143 - 1738841876)
// in wrapping 32-bit arithmetic.
int32_t ExprRandStep(int32_t seed);
