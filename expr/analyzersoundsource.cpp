/*
 * Forwards each music query to a sound analyser chosen anew on every call, and answers 0 or false
 * when there is none. DefaultExpressionSoundSource hands out one function-local static instance
 * with no analyser of its own, so it follows g_pAppType.
 */
#include "expr/analyzersoundsource.h"

#include "app/apptypewin.h"
#include "sound/soundanalyzer.h"

const CSoundAnalyzer* CAnalyzerSoundSource::Analyzer() const
{
    // An explicit analyser comes first, then the application's, which is null until the
    // application object exists.
    if (m_pAnalyzer)
        return m_pAnalyzer;
    return g_pAppType ? g_pAppType->m_pSoundAnalyzer : nullptr;
}

bool CAnalyzerSoundSource::IsSoundAvailable() const
{
    const CSoundAnalyzer* analyzer = Analyzer();
    return analyzer && analyzer->IsSoundAvailable();
}

float CAnalyzerSoundSource::GetBeat() const
{
    const CSoundAnalyzer* analyzer = Analyzer();
    return analyzer ? analyzer->m_Beat : 0.0f;
}

float CAnalyzerSoundSource::GetBand(int kind, int channel, int band) const
{
    const CSoundAnalyzer* analyzer = Analyzer();
    // Out-of-range indices give 0 instead of indexing m_Bands: kind 0 to 3, channel 0 to 1, band 0
    // to 2.
    if (!analyzer || kind < 0 || kind > 3 || channel < 0 || channel > 1 || band < 0 || band > 2)
        return 0.0f;
    return analyzer->m_Bands[kind][channel][band];
}

float CAnalyzerSoundSource::GetWaveform(float t, int channel) const
{
    const CSoundAnalyzer* analyzer = Analyzer();
    return analyzer ? analyzer->GetWaveform(t, channel) : 0.0f;
}

float CAnalyzerSoundSource::GetSpectrum(float from, float to, int channel, int mode) const
{
    const CSoundAnalyzer* analyzer = Analyzer();
    return analyzer ? analyzer->GetSpectrum(from, to, channel, mode) : 0.0f;
}

const CExprSoundSource* DefaultExpressionSoundSource()
{
    // Built on the first call and kept for the program's life, so the returned pointer stays
    // valid.
    static const CAnalyzerSoundSource s_ApplicationAnalyzer;
    return &s_ApplicationAnalyzer;
}
