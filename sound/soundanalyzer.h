#pragma once
// CSoundAnalyzer: turns the sound that plays into what scenes react to: a steadied,
// normalised waveform (576 samples a channel, 480 shown), four magnitude spectra of 512
// bins a channel, three bands a channel in four smoothing kinds, and a beat value.
//
// One per process, owned by the application object. It analyses blocks of 576 stereo
// frames from one of three inputs: the loopback capture (polled by Update), the
// record-mode song (decoded by Update in step with the update time), or a music-player
// host that calls ProcessBlock itself. Every reader asks IsSoundAvailable first and uses
// its own fallback when it is false. Main thread only (a host's render callback counts
// as the main thread: it drives the whole engine).
#include "sound/audiocapture.h"
#include "sound/fft.h"
#include "util/timer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class ISongDecoder;
}

// Sample layouts accepted by CSoundAnalyzer::ProcessBlock.
enum ESoundBlockFormat {
    SBF_FloatStereo = 0, // interleaved 32-bit float left, right frames
    SBF_U8Planar = 1,    // unsigned 8-bit, count samples of channel 0, then of channel 1
};

class CSoundAnalyzer {
public:
    static constexpr int kBlockFrames = 576;
    static constexpr int kShownSamples = 480;  // waveform samples readers see
    static constexpr int kMaxAlignOffset = 96; // kBlockFrames - kShownSamples
    static constexpr int kSpectrumBins = 512;
    static constexpr int kSongBufferFrames = 576; // one read of the record-mode song

    CSoundAnalyzer();
    // Writes "Waveform max: %f" with the running peak; closes the inputs.
    ~CSoundAnalyzer();
    CSoundAnalyzer(const CSoundAnalyzer&) = delete;
    CSoundAnalyzer& operator=(const CSoundAnalyzer&) = delete;

    // One update step of dt seconds: opens the input on its first call (analysing
    // nothing then), later consumes the audio that arrived and keeps the music-present
    // flag. Does nothing while disabled, unless a record-mode song is set.
    void Update(float dt);

    // Record mode: the song to play instead of opening the song file of the settings
    // (the start-up opened it to see that it decodes). Taken over only before the first
    // Update, which logs the song's start and plays it from there; later it is let go.
    void SetSong(std::unique_ptr<platform::ISongDecoder> song);
    // Whether the record-mode song could not be played: its decoding did not start or
    // the file did not open (the first Update logged why). No block comes from it.
    bool HasSongFailed() const { return m_SongFailed; }

    // Analyses one block. Only the first 576 frames are used; a shorter block (count
    // below 576) is completed with silence. data may be null: the current waveform is
    // analysed again. format: ESoundBlockFormat; any value but SBF_U8Planar reads floats.
    void ProcessBlock(int count, const void* data, int format);

    // Spectrum level between the relative positions from and to (0..1 over bins
    // 0..255) of one channel (0 left, 1 right, -1 both) and mode (0 current, 1..3
    // smoothed), at most 1. 0 before the first block or for another channel value.
    float GetSpectrum(float from, float to, int channel, int mode) const;

    // Waveform value at the relative position t (0..1 over the 480 shown samples).
    float GetWaveform(float t, int channel) const;

    bool IsSoundAvailable() const { return m_Enabled && m_MusicPresent; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    bool IsEnabled() const { return m_Enabled; }

    // The bins of band 0, 1 or 2: lo <= bin < hi.
    static void GetBandEdges(int band, int& lo, int& hi);

    // Both run from ProcessBlock, in this order.
    void AnalyzeSpectrum();
    void AlignWaveform();

    // Replaces the silence timer (milliseconds); an empty function restores it.
    void SetClock(std::function<double()> clock);

    // Readers take these directly; they are written only by the analyser (and by the
    // scene manager for the settings, by a music-player host for the two flags).
    int m_MaxSilenceTime = 10;   // seconds
    int64_t m_BlockCounter = 0;  // blocks processed; readers compare it to see new audio
    int m_NumChannels = 0;       // 2 after the first block
    int m_NumBins = 0;           // 256 after the first block; queries return 0 before
    float m_WaveformMax = 0.01f; // running peak of |sample| (capped at 1), never below 0.01
    float m_Beat = 0.0f;
    float m_Bands[4][2][3]; // [kind][channel][band]; kinds: current, attack/decay, slow, slower
    float m_Waveform[2][kBlockFrames];
    float m_Spectrum[4][2][kSpectrumBins]; // [mode][channel][bin]
    float m_PrevWaveform[2][kBlockFrames]; // the previous block before alignment
    int m_PrevOffset[2] = {0, 0};
    int m_AlignWeightsBuilt = 0;
    bool m_Enabled = false;
    CFft m_Fft;
    CAudioCapture m_Capture;
    bool m_InputOpened = false;
    CTimer m_SilenceTimer;
    float m_SongTime = 0.0f;     // seconds of update time since the song was opened
    double m_SilenceStart = 0.0; // ms on the silence timer; 0: no silence being timed
    bool m_MusicPresent = false;

private:
    double Now() const;
    float GetFrameRate() const;
    bool HasSongFile() const;
    std::string GetSongFile() const;
    void OpenSong(const std::string& path);
    void PumpSong();

    std::function<double()> m_Clock;
    // Smoothing factors for the spectrum modes 1..3 and the band kinds (attack, decay,
    // slow, slower) at m_SmoothingRate frames a second.
    float m_SmoothingRate = -1.0f;
    float m_SmoothingFactor[7] = {};
    bool m_SongMode = false;
    bool m_SongFailed = false;
    std::unique_ptr<platform::ISongDecoder> m_pSong;
    float m_SongBuffer[2 * kSongBufferFrames];
};
