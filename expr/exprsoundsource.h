#pragma once
// CExprSoundSource: what the music functions of expressions (beat, band, waveform,
// spectrum) read. By default that is the sound analyser of the application object
// (CAnalyzerSoundSource); tests and hosts may install another. Without an analyser
// there is no music and every music function returns its fallback. Main thread only.

class CExprSoundSource {
public:
    virtual ~CExprSoundSource() = default;
    // Capture enabled and music present.
    virtual bool IsSoundAvailable() const = 0;
    // The analyser's beat value.
    virtual float GetBeat() const = 0;
    // Band level: kind 0..3, channel 0 (left) or 1 (right), band 0..2.
    virtual float GetBand(int kind, int channel, int band) const = 0;
    // Waveform value at the relative position t (0..1); channel -1, 0 or 1.
    virtual float GetWaveform(float t, int channel) const = 0;
    // Spectrum level between the relative positions from and to; channel -1, 0 or 1.
    virtual float GetSpectrum(float from, float to, int channel, int mode) const = 0;
};

// Installs the source the music functions read; null restores the default. The caller
// keeps the source alive while it is installed.
void SetExpressionSoundSource(const CExprSoundSource* source);
// The installed source, else the default; null means no music.
const CExprSoundSource* GetExpressionSoundSource();
// The default: the application's analyser where the build has one, else null.
const CExprSoundSource* DefaultExpressionSoundSource();
