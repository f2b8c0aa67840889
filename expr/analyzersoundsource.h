#pragma once
// CAnalyzerSoundSource: the music functions' view of a CSoundAnalyzer. The default
// source of the expression functions is one of these over the analyser of the
// application object (g_pAppType), looked up at every call, so expressions see no
// music before the application and its analyser exist.
#include "expr/exprsoundsource.h"

class CSoundAnalyzer;

class CAnalyzerSoundSource : public CExprSoundSource {
public:
    // analyzer null: the analyser of g_pAppType. The analyser is not owned.
    explicit CAnalyzerSoundSource(const CSoundAnalyzer* analyzer = nullptr) : m_pAnalyzer(analyzer)
    {
    }

    bool IsSoundAvailable() const override;
    float GetBeat() const override;
    float GetBand(int kind, int channel, int band) const override;
    float GetWaveform(float t, int channel) const override;
    float GetSpectrum(float from, float to, int channel, int mode) const override;

private:
    const CSoundAnalyzer* Analyzer() const;

    const CSoundAnalyzer* m_pAnalyzer;
};
