// libFuzzer entry: any bytes as an expression text must give a value or a logged
// error, never a crash, a hang or a sanitizer finding. Each input runs through the
// bare language (raw bytes, NULs included) and through CExpressionEvaluator with the
// program's functions, once without and once with music.
#include "expr/boundedexpression.h"
#include "expr/exception.h"
#include "expr/expressionevaluator.h"
#include "expr/exprsoundsource.h"
#include "expr/functionlist.h"
#include "expr/valuelist.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class CSteadyMusic : public CExprSoundSource {
public:
    bool IsSoundAvailable() const override { return true; }
    float GetBeat() const override { return 0.5f; }
    float GetBand(int kind, int channel, int band) const override
    {
        return float(kind + channel + band) * 0.25f;
    }
    float GetWaveform(float t, int) const override { return t; }
    float GetSpectrum(float from, float to, int, int mode) const override
    {
        return (from + to) * float(mode);
    }
};

void RunLanguage(const std::string& text)
{
    ExprEval::ValueList values;
    ExprEval::FunctionList functions;
    values.AddBuiltinConstants();
    functions.AddBuiltinFunctions();
    CBoundedExpression expression;
    expression.SetValueList(&values);
    expression.SetFunctionList(&functions);
    try {
        expression.Parse(text);
        expression.StartEvaluation();
        expression.Evaluate();
    } catch (const ExprEval::Exception&) {
    }
}

void RunEvaluator(const QString& text)
{
    static const CSteadyMusic s_Music;
    double x = 0.0, y = 0.0;
    CExpressionEvaluator evaluator;
    evaluator.AddVariable("x", &x);
    evaluator.AddVariable("y", &y);
    evaluator.Init();
    evaluator.SetRandomSeed(1);
    if (!evaluator.Parse(text))
        return;
    for (int pass = 0; pass < 2 && evaluator.m_Valid; ++pass) {
        SetExpressionSoundSource(pass == 0 ? nullptr : &s_Music);
        x = 0.5 * pass;
        y = 2.0;
        evaluator.Evaluate();
    }
    SetExpressionSoundSource(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    RunLanguage(bytes);
    RunEvaluator(QString::fromLatin1(bytes.data(), int(bytes.size())));
    return 0;
}
