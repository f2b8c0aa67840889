// The music functions on the application's own sound analyser: without an installed
// source, expressions read the analyser of g_pAppType.
#include "expr/analyzersoundsource.h"

#include "app/apptypewin.h"
#include "expr/expressionevaluator.h"
#include "sound/soundanalyzer.h"
#include "tests/app/appenvironment.h"

#include <QString>

#include <cmath>
#include <memory>
#include <vector>

namespace {

class AnalyzerSoundSourceTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        m_App = std::make_unique<CAppTypeWin>(0, &m_UserApp);
        // A few blocks of a stereo tone so that every table holds something.
        std::vector<float> block(2 * CSoundAnalyzer::kBlockFrames);
        for (int i = 0; i < CSoundAnalyzer::kBlockFrames; ++i) {
            block[size_t(2 * i)] = 0.5f * std::sin(0.3f * float(i));
            block[size_t(2 * i + 1)] = 0.25f * std::sin(0.05f * float(i));
        }
        for (int n = 0; n < 4; ++n)
            m_Analyzer.ProcessBlock(CSoundAnalyzer::kBlockFrames, block.data(), SBF_FloatStereo);
        m_Analyzer.SetEnabled(true);
        m_Analyzer.m_MusicPresent = true;
        m_Evaluator.Init();
    }
    void TearDown() override
    {
        // The application gets back whatever analyser it had.
        if (m_App->m_pSoundAnalyzer == &m_Analyzer)
            m_App->m_pSoundAnalyzer = m_pOwnAnalyzer;
        m_App.reset();
        AppEnvironment::TearDown();
    }

    double Eval(const char* text)
    {
        EXPECT_TRUE(m_Evaluator.Parse(QString::fromLatin1(text))) << text;
        return m_Evaluator.Evaluate();
    }

    CNamedUserApp m_UserApp;
    std::unique_ptr<CAppTypeWin> m_App;
    CSoundAnalyzer m_Analyzer;
    CSoundAnalyzer* m_pOwnAnalyzer = nullptr;
    CExpressionEvaluator m_Evaluator;
};

TEST_F(AnalyzerSoundSourceTest, MusicFunctionsReadTheApplicationsAnalyser)
{
    // The application's own analyser (if any) has capture off until the settings
    // enable it: fallbacks.
    EXPECT_EQ(Eval("beat(3)"), 3.0);

    m_pOwnAnalyzer = m_App->m_pSoundAnalyzer;
    m_App->m_pSoundAnalyzer = &m_Analyzer;
    const CSoundAnalyzer& a = m_Analyzer;
    ASSERT_GT(a.m_Beat, 0.0f);
    struct SCase {
        const char* text;
        double value;
    } cases[] = {
        {"beat(9)", a.m_Beat},
        {"band(0, 0, 1, 9)", a.m_Bands[0][0][1]},
        {"band(1, 2, 2)", a.m_Bands[2][1][2]},
        {"band(-1, 1, 0)", (a.m_Bands[1][0][0] + a.m_Bands[1][1][0]) * 0.5f},
        {"band(2, 0, 0)", 0.0},
        {"band(0, 0, 3)", 0.0},
        {"waveform(1, 0.5)", a.GetWaveform(0.5f, 1)},
        {"waveform(-1, 0.25, 9)", a.GetWaveform(0.25f, -1)},
        {"spectrum(0, 0.25)", a.GetSpectrum(0.25f, 0.25f, 0, 1)},
        {"spectrum(0, 0.25, 0, 0, 0)", a.GetSpectrum(0.25f, 0.25f, 0, 0)},
        {"spectrum(-1, 0.1, 5, 0.2, 3)", a.GetSpectrum(0.1f, 0.1f + 0.2f, -1, 3)},
    };
    for (const SCase& c : cases)
        EXPECT_DOUBLE_EQ(Eval(c.text), c.value) << c.text;

    // Capture disabled: no music again.
    m_Analyzer.SetEnabled(false);
    EXPECT_EQ(Eval("band(0, 0, 0, 7)"), 7.0);
    EXPECT_EQ(Eval("spectrum(-1, 0.1, 3)"), 3.0);
}

TEST_F(AnalyzerSoundSourceTest, AnExplicitAnalyserNeedsNoApplication)
{
    CAnalyzerSoundSource source(&m_Analyzer);
    EXPECT_TRUE(source.IsSoundAvailable());
    EXPECT_EQ(source.GetBeat(), m_Analyzer.m_Beat);
    EXPECT_EQ(source.GetBand(3, 1, 2), m_Analyzer.m_Bands[3][1][2]);
    EXPECT_EQ(source.GetBand(4, 0, 0), 0.0f); // outside the tables
    EXPECT_EQ(source.GetBand(0, 2, 0), 0.0f);
    EXPECT_FALSE(CAnalyzerSoundSource().IsSoundAvailable()); // no analyser in g_pAppType
}

} // namespace
