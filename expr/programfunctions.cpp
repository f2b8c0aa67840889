// The program's own expression functions, one node/factory pair each.
//
// Music functions read the installed CExprSoundSource and fall back to their optional
// last argument (or 0) without music; time and date read the expression clock; the
// random functions use either the evaluating evaluator's generator (rand, srand) or
// the process-wide one (srandom, random). Doubles that become ints go through
// SafeFloatToInt (truncation; NaN and out-of-range values stay defined).
#include "expr/programfunctions.h"

#include "expr/exprclock.h"
#include "expr/exprsoundsource.h"
#include "expr/functionlist.h"
#include "expr/node.h"
#include "util/noise.h"
#include "util/random.h"
#include "util/safeint.h"

#include <cmath>

// Null outside evaluation, so ExprRandom falls back to g_Random.
CRandom* g_pExprRandom = nullptr;

// The multiply and subtract run in uint32_t, so overflow wraps instead of being undefined. The
// result is the same 32 bits read back as signed.
int32_t ExprRandStep(int32_t seed)
{
    return int32_t(uint32_t(seed) * 430380143u - 1738841876u);
}

namespace {

using ExprEval::Expression;
using ExprEval::FunctionFactory;
using ExprEval::FunctionNode;

// Declares a node class and its factory with the given argument limits; passes as for
// FunctionNode::SetArgumentPasses (0: reads a clock, the music or a generator, or
// evaluates its arguments by choice).
#define PROGRAM_FUNCTION(nodeClass, factoryClass, text, minArgs, maxArgs, minRefs, maxRefs,        \
                         passes)                                                                   \
    class nodeClass : public FunctionNode {                                                        \
    public:                                                                                        \
        explicit nodeClass(Expression* expression) : FunctionNode(expression) {}                   \
        double Compute() override;                                                                 \
        double ComputeUncounted() override { return nodeClass::Compute(); }                        \
    };                                                                                             \
    class factoryClass : public FunctionFactory {                                                  \
    public:                                                                                        \
        std::string GetFunctionName() const override { return text; }                              \
        FunctionNode* CreateNode(Expression* expression) override                                  \
        {                                                                                          \
            auto* node = new nodeClass(expression);                                                \
            node->SetArgumentCount(minArgs, maxArgs, minRefs, maxRefs);                            \
            node->SetArgumentPasses(passes);                                                       \
            return node;                                                                           \
        }                                                                                          \
    };

// The selector of time() and date(): 0..3 within 1e-5 after rounding to float, else -1.
int Selector(double value)
{
    // Rounding to float first lets values such as 2.0000001 still pick field 2; 1.5 gives -1, so
    // time and date return 0.
    const float f = float(value);
    for (int k = 0; k < 4; ++k) {
        if (std::fabs(f - float(k)) < 1e-5f)
            return k;
    }
    return -1;
}

const CExprSoundSource* Music()
{
    // Returns null both with no source installed and with one whose sound is not available, so
    // callers need a single check.
    const CExprSoundSource* source = GetExpressionSoundSource();
    return source && source->IsSoundAvailable() ? source : nullptr;
}

double RandFromSeed(int32_t s)
{
    // Takes the 15 bits above bit 15 of the state, so the result is 0..32767 over 32767, inside
    // [0, 1].
    return double((s >> 16) & 0x7FFF) / 32767.0;
}

PROGRAM_FUNCTION(KQTimeNode, KQTimeFactory, "time", 1, 1, 0, 0, 0)
double KQTimeNode::Compute()
{
    const int selector = Selector(EvaluateArgument(0));
    if (selector < 0)
        return 0.0;
    const SExprLocalTime now = GetExpressionLocalTime();
    const int fields[4] = {now.hour, now.minute, now.second, now.millisecond};
    return double(fields[selector]);
}

PROGRAM_FUNCTION(KQDateNode, KQDateFactory, "date", 1, 1, 0, 0, 0)
double KQDateNode::Compute()
{
    const int selector = Selector(EvaluateArgument(0));
    if (selector < 0)
        return 0.0;
    const SExprLocalTime now = GetExpressionLocalTime();
    const int fields[4] = {now.year, now.month, now.day, now.dayOfWeek};
    return double(fields[selector]);
}

PROGRAM_FUNCTION(KQLengthNode, KQLengthFactory, "length", 2, 3, 0, 0, 2)
double KQLengthNode::Compute()
{
    // Each argument runs twice; the two results differ only when it has side effects.
    double sum = 0.0;
    // With three arguments the result is the 3D length; length(3, 4) gives sqrt(9 + 16) = 5.
    for (int i = 0; i < GetArgumentCount(); ++i) {
        const double a = EvaluateArgument(i);
        sum += a * EvaluateArgument(i);
    }
    return std::sqrt(sum);
}

PROGRAM_FUNCTION(KQBeatNode, KQBeatNodeFactory, "beat", 0, 1, 0, 0, 0)
double KQBeatNode::Compute()
{
    // When music plays, the fallback argument is never evaluated.
    if (const CExprSoundSource* music = Music())
        return music->GetBeat();
    return GetArgumentCount() > 0 ? EvaluateArgument(0) : 0.0;
}

PROGRAM_FUNCTION(KQBandNode, KQBandNodeFactory, "band", 3, 4, 0, 0, 0)
double KQBandNode::Compute()
{
    const CExprSoundSource* music = Music();
    // Without music only the fallback argument runs; the first three are not evaluated.
    if (!music)
        return GetArgumentCount() > 3 ? EvaluateArgument(3) : 0.0;
    const int channel = SafeFloatToInt(EvaluateArgument(0));
    int kind = SafeFloatToInt(EvaluateArgument(1));
    const int band = SafeFloatToInt(EvaluateArgument(2));
    // Channel -1 means both channels and band is 0..2; anything outside gives 0. A kind outside
    // 1..3 is replaced by 0 rather than refused.
    if (channel < -1 || channel > 1 || band < 0 || band > 2)
        return 0.0;
    if (kind < 1 || kind > 3)
        kind = 0;
    if (channel == -1)
        return (music->GetBand(kind, 0, band) + music->GetBand(kind, 1, band)) * 0.5f;
    return music->GetBand(kind, channel, band);
}

PROGRAM_FUNCTION(KQWaveformNode, KQWaveformFactory, "waveform", 2, 3, 0, 0, 0)
double KQWaveformNode::Compute()
{
    const CExprSoundSource* music = Music();
    if (!music)
        return GetArgumentCount() > 2 ? EvaluateArgument(2) : 0.0;
    // The position argument is evaluated before the channel argument.
    const float position = float(EvaluateArgument(1));
    const int channel = SafeFloatToInt(EvaluateArgument(0));
    return music->GetWaveform(position, channel);
}

PROGRAM_FUNCTION(KQSpectrumNode, KQSpectrumFactory, "spectrum", 2, 5, 0, 0, 0)
double KQSpectrumNode::Compute()
{
    const CExprSoundSource* music = Music();
    if (!music)
        return GetArgumentCount() > 2 ? EvaluateArgument(2) : 0.0;
    // Arguments run in the order width, mode, position, channel. Width defaults to 0, giving the
    // range position..position, and mode defaults to 1.
    const float width = GetArgumentCount() > 3 ? float(EvaluateArgument(3)) : 0.0f;
    const int mode = GetArgumentCount() > 4 ? SafeFloatToInt(EvaluateArgument(4)) : 1;
    const float position = float(EvaluateArgument(1));
    const int channel = SafeFloatToInt(EvaluateArgument(0));
    return music->GetSpectrum(position, position + width, channel, mode);
}

PROGRAM_FUNCTION(KQSmoothStepNode, KQSmoothStepFactory, "smoothstep", 3, 3, 0, 0, 1)
double KQSmoothStepNode::Compute()
{
    const float e0 = float(EvaluateArgument(0));
    const float e1 = float(EvaluateArgument(1));
    const float x = float(EvaluateArgument(2));
    if (x < e0)
        return 0.0;
    if (x > e1)
        return 1.0;
    // Hermite step between the edges: e0 = 0, e1 = 1, x = 0.5 gives t = 0.5 and 0.25 * 2 = 0.5.
    const float t = (x - e0) / (e1 - e0);
    return t * t * (3.0f - 2.0f * t);
}

// The evaluating evaluator's generator; the process-wide one should the functions be
// used without an evaluator.
CRandom& ExprRandom()
{
    return g_pExprRandom ? *g_pExprRandom : g_Random;
}

PROGRAM_FUNCTION(rand_FunctionNode, rand_FunctionFactory, "rand", 0, 1, 0, 1, 0)
double rand_FunctionNode::Compute()
{
    // A value argument gives a stateless result, so the same seed always gives the same number.
    if (GetArgumentCount() > 0)
        return RandFromSeed(ExprRandStep(SafeFloatToInt(EvaluateArgument(0))));
    // With a '&' variable, the stepped state is written back, so repeated calls rand(&s) walk one
    // sequence from the variable's start value.
    if (GetReferenceCount() > 0) {
        const int32_t s = ExprRandStep(SafeFloatToInt(*m_Refs[0]));
        *m_Refs[0] = double(s);
        return RandFromSeed(s);
    }
    return ExprRandom().GetFloat(); // the new w unsigned times 2^-32, in [0, 1]
}

PROGRAM_FUNCTION(srand_FunctionNode, srand_FunctionFactory, "srand", 0, 1, 0, 1, 0)
double srand_FunctionNode::Compute()
{
    if (GetArgumentCount() > 0)
        return 2.0 * RandFromSeed(ExprRandStep(SafeFloatToInt(EvaluateArgument(0)))) - 1.0;
    if (GetReferenceCount() > 0) {
        const int32_t s = ExprRandStep(SafeFloatToInt(*m_Refs[0]));
        *m_Refs[0] = double(s);
        return 2.0 * RandFromSeed(s) - 1.0;
    }
    return ExprRandom().GetSignedFloat(); // the new w signed times 2^-31, in [-1, 1)
}

PROGRAM_FUNCTION(srandom_FunctionNode, srandom_FunctionFactory, "srandom", 0, 0, 0, 0, 0)
double srandom_FunctionNode::Compute()
{
    return RandomSignedFloat();
}

PROGRAM_FUNCTION(random_FunctionNode, random_FunctionFactory, "random", 0, 2, 0, 0, 0)
double random_FunctionNode::Compute()
{
    // With no argument or one argument, the argument is ignored and not evaluated.
    if (GetArgumentCount() < 2)
        return RandomFloat();
    // The upper bound is evaluated before the lower. The result is lo + (hi - lo) * u, so
    // random(2, 4) lies between 2 and 4.
    const float hi = float(EvaluateArgument(1));
    const float lo = float(EvaluateArgument(0));
    const float u = RandomFloat();
    return (hi - lo) * u + lo;
}

PROGRAM_FUNCTION(KQPowFunctionNode, KQPowFunctionFactory, "pow", 2, 2, 0, 0, 1)
double KQPowFunctionNode::Compute()
{
    const double base = EvaluateArgument(0);
    return std::pow(base, EvaluateArgument(1));
}

PROGRAM_FUNCTION(KQNoise1FunctionNode, KQNoise1FunctionFactory, "noise1", 1, 1, 0, 0, 1)
double KQNoise1FunctionNode::Compute()
{
    return Noise1D(float(EvaluateArgument(0)));
}

PROGRAM_FUNCTION(KQNoise2FunctionNode, KQNoise2FunctionFactory, "noise2", 2, 2, 0, 0, 1)
double KQNoise2FunctionNode::Compute()
{
    // Arguments are evaluated from last to first.
    const float y = float(EvaluateArgument(1));
    const float x = float(EvaluateArgument(0));
    return SimplexNoise2D(x, y);
}

PROGRAM_FUNCTION(KQNoise3FunctionNode, KQNoise3FunctionFactory, "noise3", 3, 3, 0, 0, 1)
double KQNoise3FunctionNode::Compute()
{
    const float z = float(EvaluateArgument(2));
    const float y = float(EvaluateArgument(1));
    const float x = float(EvaluateArgument(0));
    return SimplexNoise3D(x, y, z);
}

#undef PROGRAM_FUNCTION

} // namespace

// Registers one new factory for each of the sixteen functions.
void AddProgramFunctions(ExprEval::FunctionList& list)
{
    list.Add(new KQTimeFactory);
    list.Add(new KQDateFactory);
    list.Add(new KQLengthFactory);
    list.Add(new KQBeatNodeFactory);
    list.Add(new KQBandNodeFactory);
    list.Add(new KQWaveformFactory);
    list.Add(new KQSmoothStepFactory);
    list.Add(new KQSpectrumFactory);
    list.Add(new srandom_FunctionFactory);
    list.Add(new srand_FunctionFactory);
    list.Add(new rand_FunctionFactory);
    list.Add(new random_FunctionFactory);
    list.Add(new KQPowFunctionFactory);
    list.Add(new KQNoise1FunctionFactory);
    list.Add(new KQNoise2FunctionFactory);
    list.Add(new KQNoise3FunctionFactory);
}
