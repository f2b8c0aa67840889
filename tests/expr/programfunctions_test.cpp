// The program's own functions as every evaluator registers them: limits, argument
// orders, music fallbacks, the random forms, the clock.
#include "expr/exprclock.h"
#include "expr/expressionevaluator.h"
#include "expr/exprsoundsource.h"
#include "expr/programfunctions.h"
#include "tests/expr/logcapture.h"
#include "util/noise.h"
#include "util/random.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A sound analyser stand-in with fixed levels that records its queries.
class CFakeSound : public CExprSoundSource {
public:
    // m_Available is only reported here; tests switch it off to reach the fallbacks while a source
    // is still installed.
    bool IsSoundAvailable() const override { return m_Available; }
    float GetBeat() const override { return 0.75f; }
    float GetBand(int kind, int channel, int band) const override
    {
        // Encodes the triple into one value, so a result shows which slot was read: kind 2,
        // channel 1, band 2 gives 200 + 10 + 2 + 0.5 = 212.5.
        return float(kind * 100 + channel * 10 + band) + 0.5f;
    }
    float GetWaveform(float t, int channel) const override
    {
        // Stores t as both ends and mode -1, so waveform queries share m_Calls with spectrum
        // queries yet stay distinguishable.
        m_Calls.push_back({t, t, channel, -1});
        return 0.25f;
    }
    float GetSpectrum(float from, float to, int channel, int mode) const override
    {
        m_Calls.push_back({from, to, channel, mode});
        return 0.125f;
    }

    struct SCall {
        float from, to;
        int channel, mode;
    };
    bool m_Available = true;
    // Mutable because the query overrides are const yet must append.
    mutable std::vector<SCall> m_Calls;
};

// FakeClock carries no state, so the time it reports lives here, and the fixture fills it before
// installing the clock.
SExprLocalTime g_FakeNow;
SExprLocalTime FakeClock()
{
    return g_FakeNow;
}

class ProgramFunctionsTest : public ::testing::Test {
protected:
    ProgramFunctionsTest()
    {
        // Seed 0 makes the evaluator's own rand() and srand() draws reproducible in every test.
        m_Evaluator.Init();
        m_Evaluator.SetRandomSeed(0);
        g_FakeNow.year = 2026;
        g_FakeNow.month = 12;
        g_FakeNow.day = 13;
        g_FakeNow.dayOfWeek = 0;
        g_FakeNow.hour = 19;
        g_FakeNow.minute = 7;
        g_FakeNow.second = 42;
        g_FakeNow.millisecond = 250;
        SetExpressionClock(&FakeClock);
    }
    ~ProgramFunctionsTest() override
    {
        // Both hooks are cleared because m_Sound dies with the fixture, and the next test must
        // start with no clock override and no source.
        SetExpressionClock(nullptr);
        SetExpressionSoundSource(nullptr);
    }

    double Eval(const std::string& text)
    {
        // EXPECT rather than ASSERT, so a refused text is reported by its wording while the test
        // carries on.
        EXPECT_TRUE(m_Evaluator.Parse(QString::fromStdString(text))) << text;
        return m_Evaluator.Evaluate();
    }
    // Reads through the value list's storage, so the name must already be there from an earlier
    // parse.
    double Var(const char* name) { return *m_Evaluator.GetValueList().GetAddress(name); }

    // Declared first, so the log is redirected before the evaluator is built and restored only
    // after it and m_Sound are destroyed.
    CLogCapture m_Log;
    CExpressionEvaluator m_Evaluator;
    CFakeSound m_Sound;
};

TEST_F(ProgramFunctionsTest, RegisteredAfterTheBuiltinsInTheirOrder)
{
    ExprEval::FunctionList& list = m_Evaluator.GetFunctionList();
    // The built-in functions fill indices 0 to 38, ending with "not", so the program's 16 start at
    // index 39.
    ASSERT_EQ(list.GetCount(), 39 + 16);
    EXPECT_EQ(list.GetFactory(38).GetFunctionName(), "not");
    const char* order[] = {"time",       "date",     "length",  "beat",  "band", "waveform",
                           "smoothstep", "spectrum", "srandom", "srand", "rand", "random",
                           "pow",        "noise1",   "noise2",  "noise3"};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(list.GetFactory(39 + i).GetFunctionName(), order[i]);
}

TEST_F(ProgramFunctionsTest, ArgumentLimitsAreCheckedAtParseTime)
{
    const char* refused[] = {
        "time()",          "time(1,2)",
        "date()",          "length(1)",
        "length(1,2,3,4)", "beat(1,2)",
        "band(1,2)",       "band(1,2,3,4,5)",
        "waveform(1)",     "waveform(1,2,3,4)",
        "spectrum(1)",     "spectrum(1,2,3,4,5,6)",
        "srandom(1)",      "srand(1,2)",
        "rand(1,2)",       "rand(&a,&b)",
        "random(1,2,3)",   "pow(1)",
        "noise1()",        "noise2(1)",
        "noise3(1,2)",     "smoothstep(1,2)",
        "time(&a)",        "length(&a,&b)",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(m_Evaluator.Parse(text)) << text;
        // Each refusal must log exactly one line; Take also empties the file, so a stale message
        // cannot satisfy the next case.
        EXPECT_EQ(m_Log.Take(), std::vector<std::string>{"Invalid number of arguments"}) << text;
    }
    // Of these functions only rand accepts a trailing reference, with at most one value before it.
    const char* accepted[] = {"beat()",   "band(0,0,0)", "spectrum(0,0,0,0,0)",
                              "rand()",   "rand(&a)",    "rand(1,&a)",
                              "random()", "random(1)"};
    for (const char* text : accepted)
        EXPECT_TRUE(m_Evaluator.Parse(text)) << text;
}

TEST_F(ProgramFunctionsTest, ClockFieldsBySelector)
{
    // Selectors 0 to 3 read hour, minute, second and millisecond for time, 0 to 2 year, month and
    // day for date; a selector a hair from an integer counts as it (0.999999 reads month 12),
    // while 1.5, negatives and 4 give 0.
    struct SCase {
        const char* text;
        double value;
    } cases[] = {
        {"time(0)", 19},   {"time(1)", 7},         {"time(2)", 42},  {"time(3)", 250},
        {"time(4)", 0},    {"time(2.000001)", 42}, {"time(1.5)", 0}, {"time(-1)", 0},
        {"date(0)", 2026}, {"date(1)", 12},        {"date(2)", 13},  {"date(3)", 0},
        {"date(-1)", 0},   {"date(0.999999)", 12},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

TEST_F(ProgramFunctionsTest, MusicFunctionsFallBackWithoutMusic)
{
    // Without music each function returns its fallback, the last argument except for spectrum,
    // whose fallback is its third; with none given the result is 0.
    struct SCase {
        const char* text;
        double value;
    } cases[] = {
        {"beat()", 0},
        {"beat(0.5)", 0.5},
        {"band(0, 0, 0)", 0},
        {"band(0, 0, 0, 7)", 7},
        {"waveform(0, 0.5, 2)", 2},
        {"waveform(0, 0.5)", 0},
        {"spectrum(-1, 0.1)", 0},
        {"spectrum(-1, 0.1, 3)", 3},
        {"spectrum(-1, 0.1, 3, 1, 1)", 3},
    };
    // No source installed, then a source without music.
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 has no source at all; pass 1 installs one that reports no music, which must give
        // the same results.
        if (pass == 1) {
            m_Sound.m_Available = false;
            SetExpressionSoundSource(&m_Sound);
        }
        for (const SCase& c : cases)
            EXPECT_EQ(Eval(c.text), c.value) << c.text;
    }
    // The fake records only waveform and spectrum queries, so an empty list shows that neither
    // reached a source without music.
    EXPECT_TRUE(m_Sound.m_Calls.empty());
    // Only the fallback argument runs.
    EXPECT_EQ(Eval("o=0;spectrum(o=o*10+1, o=o*10+2, o=o*10+3, o=o*10+4, o=o*10+5);o"), 3.0);
    // band has no fallback here, so none of its arguments run and o stays 0.
    EXPECT_EQ(Eval("o=0;band(o=o*10+1, o=o*10+2, o=o*10+3);o"), 0.0);
}

TEST_F(ProgramFunctionsTest, MusicFunctionsReadTheAnalyser)
{
    SetExpressionSoundSource(&m_Sound);
    // band's arguments are channel, kind, band: band(1, 2, 2) reads kind 2 on channel 1, channel
    // -1 averages channels 0 and 1, and an out-of-range channel or band gives 0.
    struct SCase {
        const char* text;
        double value;
    } cases[] = {
        {"beat(9)", 0.75},
        {"band(0, 0, 1, 9)", 1.5},
        {"band(1, 2, 2)", 212.5},
        {"band(-1, 1, 0)", (100.5 + 110.5) / 2},
        {"band(0, 7, 1)", 1.5},     // an unknown kind reads kind 0
        {"band(0, 3.9, 1)", 301.5}, // truncated
        {"band(2, 0, 0)", 0},
        {"band(0, 0, 3)", 0},
        {"band(-2, 0, 0)", 0},
        {"band(10^300, 0, 0)", 0},         // out of int range: refused, not undefined
        {"band(pow(-1, 0.5), 0, 2)", 2.5}, // NaN converts to channel 0
        {"waveform(1, 0.5, 9)", 0.25},
        {"spectrum(0, 0.25)", 0.125},
    };
    for (const SCase& c : cases)
        EXPECT_DOUBLE_EQ(Eval(c.text), c.value) << c.text;

    m_Sound.m_Calls.clear();
    Eval("spectrum(0, 0.25)");
    Eval("spectrum(0, 0.25, 0, 0, 0)");
    Eval("spectrum(1, 0.5, 9, 0.1, 2.7)");
    Eval("waveform(-1, 0.75)");
    // spectrum takes channel, from, fallback, width, mode: width defaults to 0 and mode to 1, to
    // is from plus width, and mode 2.7 is truncated to 2.
    ASSERT_EQ(m_Sound.m_Calls.size(), 4u);
    EXPECT_EQ(m_Sound.m_Calls[0].mode, 1);
    EXPECT_EQ(m_Sound.m_Calls[0].from, 0.25f);
    EXPECT_EQ(m_Sound.m_Calls[0].to, 0.25f);
    EXPECT_EQ(m_Sound.m_Calls[1].mode, 0);
    EXPECT_EQ(m_Sound.m_Calls[2].channel, 1);
    EXPECT_EQ(m_Sound.m_Calls[2].mode, 2);
    EXPECT_EQ(m_Sound.m_Calls[2].from, 0.5f);
    EXPECT_EQ(m_Sound.m_Calls[2].to, 0.5f + 0.1f);
    // waveform's first argument is the channel, passed through even when it is -1.
    EXPECT_EQ(m_Sound.m_Calls[3].channel, -1);
    EXPECT_EQ(m_Sound.m_Calls[3].from, 0.75f);
}

TEST_F(ProgramFunctionsTest, ArgumentsRunInTheirOrder)
{
    SetExpressionSoundSource(&m_Sound);
    // Each argument appends its digit to o; a repeated digit ran twice.
    struct SCase {
        const char* call;
        double order;
    } cases[] = {
        {"band(o=o*10+1, o=o*10+2, o=o*10+3, o=o*10+4)", 123},
        {"waveform(o=o*10+1, o=o*10+2, o=o*10+3)", 21},
        {"spectrum(o=o*10+1, o=o*10+2, o=o*10+3)", 21},
        {"spectrum(o=o*10+1, o=o*10+2, o=o*10+3, o=o*10+4, o=o*10+5)", 4521},
        {"length(o=o*10+1, o=o*10+2, o=o*10+3)", 112233},
        {"noise2(o=o*10+1, o=o*10+2)", 21},
        {"noise3(o=o*10+1, o=o*10+2, o=o*10+3)", 321},
        {"random(o=o*10+1, o=o*10+2)", 21},
        {"random(o=o*10+1)", 0},
        {"smoothstep(o=o*10+1, o=o*10+2, o=o*10+3)", 123},
        {"pow(o=o*10+1, o=o*10+2)", 12},
        {"beat(o=o*10+1)", 0},
    };
    // Trace for length: o goes 1, 11, 112, 1122, 11223, 112233, so each argument runs twice in
    // order; with music the fallbacks of band, waveform and spectrum never run, and beat(x) and a
    // lone random(x) run nothing.
    for (const SCase& c : cases)
        EXPECT_EQ(Eval(std::string("o=0;") + c.call + ";o"), c.order) << c.call;
}

int32_t Step(int64_t seed)
{
    // The product is formed in 64 bits and only its low 32 bits are kept, then read as signed, as
    // the check against ExprRandStep confirms.
    return int32_t(uint32_t((seed * 430380143 - 1738841876) & 0xFFFFFFFF));
}

double SeedValue(int32_t s)
{
    // Masking after the arithmetic shift drops the sign, leaving 15 bits from 0 to 32767, so the
    // value spans 0 to 1 inclusive.
    return double((s >> 16) & 0x7FFF) / 32767.0;
}

TEST_F(ProgramFunctionsTest, RandomForms)
{
    const int32_t s7 = Step(7);
    EXPECT_EQ(s7, ExprRandStep(7));
    EXPECT_DOUBLE_EQ(Eval("rand(7)"), SeedValue(s7));
    // The seed is truncated, so 7.9 draws like 7; srand rescales the same value to 2x - 1.
    EXPECT_DOUBLE_EQ(Eval("rand(7.9)"), SeedValue(s7));
    EXPECT_DOUBLE_EQ(Eval("srand(7)"), 2 * SeedValue(s7) - 1);
    EXPECT_DOUBLE_EQ(Eval("rand(-3)"), SeedValue(Step(-3)));

    // rand(&v) advances v through the same step; a value argument wins over it.
    EXPECT_DOUBLE_EQ(Eval("v=7;rand(&v)"), SeedValue(s7));
    // The reference receives the new state, not the returned value.
    EXPECT_EQ(Var("v"), double(s7));
    ASSERT_TRUE(m_Evaluator.Parse("rand(&v)"));
    *m_Evaluator.GetValueList().GetAddress("v") = 7;
    // The first run moves v to s7 and the second starts from s7, so the state carries across
    // evaluations of one parse.
    m_Evaluator.Evaluate();
    EXPECT_DOUBLE_EQ(m_Evaluator.Evaluate(), SeedValue(Step(s7)));
    EXPECT_EQ(Var("v"), double(Step(s7)));
    EXPECT_DOUBLE_EQ(Eval("v=7;srand(&v)"), 2 * SeedValue(s7) - 1);
    // A value seed wins: v keeps 7, and the sum adds it back.
    EXPECT_DOUBLE_EQ(Eval("v=7;rand(3, &v)+v"), SeedValue(Step(3)) + 7);
    // Out-of-range and NaN seeds stay defined.
    const double big = Eval("rand(10^300)");
    EXPECT_TRUE(big >= 0.0 && big <= 1.0);
    const double nan = Eval("rand(pow(-1, 0.5))");
    // A NaN seed draws as seed 0.
    EXPECT_DOUBLE_EQ(nan, SeedValue(Step(0)));

    // The evaluator's own generator, seeded with 0: 0x2BB782EC, 0xE7B3E38B, 0x3BB10DB6.
    m_Evaluator.SetRandomSeed(0);
    EXPECT_FLOAT_EQ(float(Eval("rand()")), 0.17076892f);
    // srand() scales the signed 32-bit draw by 2^-31, giving a value in [-1, 1).
    EXPECT_FLOAT_EQ(float(Eval("srand()")), float(int32_t(0xE7B3E38Bu)) * 0x1p-31f);

    // length(rand(), 0) multiplies two different draws.
    m_Evaluator.SetRandomSeed(0);
    // length squares rand() by evaluating it twice, so the first draw multiplies the second, not
    // itself.
    EXPECT_FLOAT_EQ(float(Eval("length(rand(), 0)")), std::sqrt(0.17076892f * 0.90508866f));

    // The process-wide generator: srandom() in one evaluator moves random() in another.
    CExpressionEvaluator other;
    other.Init();
    ASSERT_TRUE(other.Parse("srandom()"));
    SeedRandom(5);
    const float a1 = RandomFloat();
    const float a2 = RandomFloat();
    SeedRandom(5);
    // other's srandom() takes the first draw after SeedRandom(5), so random() here gets the
    // second, a2.
    const double s = other.Evaluate();
    EXPECT_GE(s, -1.0);
    EXPECT_LT(s, 1.0);
    EXPECT_EQ(Eval("random()"), double(a2));
    SeedRandom(5);
    // A lone argument to random is ignored: random(5) returns the plain first draw.
    EXPECT_EQ(Eval("random(5)"), double(a1));
    EXPECT_EQ(Eval("random(2, 2)"), 2.0);
    SeedRandom(5);
    // random(lo, hi) computes (hi - lo) * draw + lo in float, which is also why random(2, 2) gives
    // 2 whatever the draw.
    EXPECT_EQ(Eval("random(-1, 3)"), double((3.0f - -1.0f) * a1 + -1.0f));
}

TEST_F(ProgramFunctionsTest, ArithmeticAndNoise)
{
    // smoothstep(0, 2, 0.5): t = 0.25, 3t² - 2t³ = 0.1875 - 0.03125 = 0.15625; reversed edges give
    // 0 rather than a mirrored curve, and x past the upper edge gives 1.
    struct SCase {
        const char* text;
        double value;
    } cases[] = {
        {"length(3, 4)", 5},
        {"length(1, 2, 2)", 3},
        {"pow(2, 10)", 1024},
        {"smoothstep(0, 1, 0.5)", 0.5},
        {"smoothstep(1, 0, 0.5)", 0},
        {"smoothstep(0, 1, 2)", 1},
        {"smoothstep(0, 2, 0.5)", 0.15625},
        {"noise1(0.5)", Noise1D(0.5f)},
        {"noise2(0.5, 0.25)", SimplexNoise2D(0.5f, 0.25f)},
        {"noise3(0.5, 0.25, 0.75)", SimplexNoise3D(0.5f, 0.25f, 0.75f)},
    };
    for (const SCase& c : cases)
        EXPECT_DOUBLE_EQ(Eval(c.text), c.value) << c.text;
    // pow reports no error where '^' does.
    EXPECT_TRUE(std::isnan(Eval("pow(-8, 1/3)")));
    // pow's NaN leaves the evaluator valid, while '^' on the same operands returns 0, clears
    // m_Valid and logs one "Math exception".
    EXPECT_TRUE(m_Evaluator.m_Valid);
    EXPECT_EQ(Eval("(-8)^(1/3)"), 0.0);
    EXPECT_FALSE(m_Evaluator.m_Valid);
    EXPECT_EQ(m_Log.Take(), std::vector<std::string>{"Math exception"});
    // An error pow left in errno inside the operands of '^' fails the power, also a
    // square whose value needs no pow (pow(10^-200, 1.7) underflows to 0).
    EXPECT_EQ(Eval("(pow(pow(10, -200), 1.7) + 3)^2"), 0.0);
    EXPECT_FALSE(m_Evaluator.m_Valid);
    EXPECT_EQ(m_Log.Take(), std::vector<std::string>{"Math exception"});
    // With no error from the inner pow, the outer square succeeds and matches std::pow.
    EXPECT_EQ(Eval("(pow(10, 1.6) + 3)^2"), std::pow(std::pow(10.0, 1.6) + 3.0, 2.0));
    EXPECT_TRUE(m_Evaluator.m_Valid);
}

} // namespace
