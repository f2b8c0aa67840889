#include "sound/soundanalyzer.h"

#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/log.h"
#include "platform/audio/songdecoder.h"
#include "util/safeint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxAlignLevels = 10;

// Alignment weights, shared by every channel: per pyramid level a weight per compared
// sample, and the first and last index whose weight is not zero.
float s_AlignWeights[kMaxAlignLevels][CSoundAnalyzer::kBlockFrames];
int s_AlignFirst[kMaxAlignLevels];
int s_AlignLast[kMaxAlignLevels];

// The band edges in bins: band k covers lo[k] <= i < hi[k] (9..34, 35..133, 134..511).
struct SBandEdges {
    int lo[3];
    int hi[3];
    SBandEdges()
    {
        // d = 55.125^(1/3): three bands, each d times as wide as the previous one.
        const float d = std::exp2((std::log(55.125f) / std::log(2.0f)) / 3.0f);
        float dk = 1.0f;
        for (int k = 0; k < 3; ++k) {
            const int l = int(dk * 102400.0f / 11025.0f);
            const float next = dk * d;
            const int h = int(next * 102400.0f / 11025.0f);
            lo[k] = l < 0 ? 0 : l;
            hi[k] = h > 512 ? 512 : h;
            dk = next;
        }
    }
};
const SBandEdges s_BandEdges;
const float kBandNormaliser[3] = {0.32678157f, 0.38087377f, 0.19988893f};

// Per-block smoothing factor for a base factor f at R frames a second: (f^14)^(1/R),
// each power in double and rounded to float, so that the smoothing per second is the
// same at every frame rate.
float SmoothingFactor(double f, float frameRate)
{
    const float p = float(std::pow(f, 14.0));
    return float(std::pow(double(p), 1.0 / double(frameRate)));
}

// Levels of the alignment pyramid: floor(log2(96)) = 6.
int AlignLevels()
{
    const int levels = int(std::floor(std::log(96.0f) / std::log(2.0f)));
    return std::min(levels, kMaxAlignLevels);
}

// The per-block loops below are built for the wider vector units as well; the best
// version is picked when the program loads (the results are the same on each).
#define SOUND_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

// dst[i] = (src[2i] + src[2i + 1]) / 2 for i < n.
SOUND_VECTOR_CLONES void Halve(float* __restrict dst, const float* __restrict src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = 0.5f * (src[2 * i] + src[2 * i + 1]);
}

// smooth = smooth * a + cur * (1 - a).
SOUND_VECTOR_CLONES void Smooth(float* __restrict smooth, const float* __restrict cur, float a,
                                int n)
{
    const float b = 1.0f - a;
    for (int i = 0; i < n; ++i)
        smooth[i] = smooth[i] * a + cur[i] * b;
}

// The two-tap average before the transform.
SOUND_VECTOR_CLONES void Prefilter(float* __restrict out, const float* __restrict in, int n)
{
    out[0] = in[0];
    for (int i = 1; i < n; ++i)
        out[i] = 0.5f * (in[i - 1] + in[i]);
}

SOUND_VECTOR_CLONES void Scale(float* __restrict v, float factor, int n)
{
    for (int i = 0; i < n; ++i)
        v[i] *= factor;
}

// The per-block sums below run in eight interleaved partial sums, which lets them
// vectorise; their order is no part of the result's meaning.
constexpr int kLanes = 8;
// Eight floats as one value (GCC/Clang vector extension): plain C++ arithmetic on it
// becomes vector instructions of whatever width the clone is built for.
typedef float V8 __attribute__((vector_size(32)));

// Helpers take and give V8 by reference only: by value its passing would depend on
// the vector width each clone is built for.
__attribute__((always_inline)) inline void LoadV8(V8& v, const float* p)
{
    std::memcpy(&v, p, sizeof v);
}

__attribute__((always_inline)) inline float AddLanes(const V8& v)
{
    float sum = 0.0f;
    for (int l = 0; l < kLanes; ++l)
        sum += v[l];
    return sum;
}

SOUND_VECTOR_CLONES float Sum(const float* __restrict v, int n)
{
    V8 part = {};
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V8 x;
        LoadV8(x, v + i);
        part += x;
    }
    float sum = 0.0f;
    for (; i < n; ++i)
        sum += v[i];
    return sum + AddLanes(part);
}

// Sum of |c[i] - r[i]| * w[i] over i = 0..n-1.
SOUND_VECTOR_CLONES float WeightedDistance(const float* __restrict c, const float* __restrict r,
                                           const float* __restrict w, int n)
{
    V8 part = {};
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V8 cv, rv, wv;
        LoadV8(cv, c + i);
        LoadV8(rv, r + i);
        LoadV8(wv, w + i);
        const V8 d = cv - rv;
        part += (d < 0.0f ? -d : d) * wv;
    }
    float sum = 0.0f;
    for (; i < n; ++i)
        sum += std::fabs(c[i] - r[i]) * w[i];
    return sum + AddLanes(part);
}

// The largest min(|x|, 1) of a block (a sample that is not a number counts as 1).
SOUND_VECTOR_CLONES float BlockPeak(const float* __restrict v, int n)
{
    const V8 one = V8{} + 1.0f;
    V8 part = {};
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V8 x;
        LoadV8(x, v + i);
        const V8 a = x < 0.0f ? -x : x;
        const V8 c = a < one ? a : one;
        part = c > part ? c : part;
    }
    float peak = 0.0f;
    for (; i < n; ++i) {
        const float a = std::fabs(v[i]);
        const float c = a < 1.0f ? a : 1.0f;
        peak = c > peak ? c : peak;
    }
    for (int l = 0; l < kLanes; ++l)
        peak = part[l] > peak ? part[l] : peak;
    return peak;
}

} // namespace

void CSoundAnalyzer::GetBandEdges(int band, int& lo, int& hi)
{
    lo = s_BandEdges.lo[band];
    hi = s_BandEdges.hi[band];
}

CSoundAnalyzer::CSoundAnalyzer()
{
    CCallTrace trace("CSoundAnalyzer::CSoundAnalyzer");
    for (int kind = 0; kind < 4; ++kind)
        for (int ch = 0; ch < 2; ++ch)
            for (int band = 0; band < 3; ++band)
                m_Bands[kind][ch][band] = kind == 0 ? 0.0f : 1.0f;
    std::memset(m_Waveform, 0, sizeof m_Waveform);
    std::memset(m_Spectrum, 0, sizeof m_Spectrum);
    std::memset(m_PrevWaveform, 0, sizeof m_PrevWaveform);
    std::memset(m_SongBuffer, 0, sizeof m_SongBuffer);
    m_Fft.Init(1.0f);
}

CSoundAnalyzer::~CSoundAnalyzer()
{
    CCallTrace trace("CSoundAnalyzer::~CSoundAnalyzer");
    CLog::Log("Waveform max: %f", double(m_WaveformMax));
    m_Capture.Free();
}

void CSoundAnalyzer::SetClock(std::function<double()> clock)
{
    m_Clock = std::move(clock);
}

double CSoundAnalyzer::Now() const
{
    return m_Clock ? m_Clock() : m_SilenceTimer.GetTimeMs();
}

void CSoundAnalyzer::Update(float dt)
{
    const bool song = HasSongFile();
    if (!m_Enabled && !song)
        return;

    if (!m_InputOpened) {
        m_InputOpened = true;
        m_SongTime = 0.0f;
        if (song)
            OpenSong(GetSongFile());
        else
            m_Capture.Init();
        return;
    }

    m_SongTime += dt;
    if (m_SongMode) {
        PumpSong();
        return;
    }

    m_Capture.ReadPackets();
    while (CCaptureBlock* block = m_Capture.PopReadyBlock()) {
        ProcessBlock(block->m_Samples.m_Count, block->m_Samples.m_pItems, SBF_FloatStereo);
        m_Capture.ReleaseBlock(block);
    }

    const double now = Now();
    if (!m_Capture.m_Silent) {
        m_MusicPresent = true;
        m_SilenceStart = 0.0;
    } else if (m_SilenceStart == 0.0) {
        m_SilenceStart = now;
    } else if (now - m_SilenceStart > double(m_MaxSilenceTime) * 1000.0) {
        // The timer keeps running from the same start: every further silent step
        // repeats this, so the peak stays at its floor while the silence lasts.
        m_MusicPresent = false;
        m_WaveformMax = 0.01f;
    }
}

void CSoundAnalyzer::OpenSong(const std::string& path)
{
    CCallTrace trace("CSoundAnalyzer::OpenSong");
    m_SongMode = true;
    if (!platform::InitSongDecoding()) {
        CLog::LogError("Can't initialize device");
        return;
    }
    CLog::Log("Start playing song: %s", path.c_str());
    m_pSong = platform::OpenSongStream(path.c_str());
    if (!m_pSong)
        m_pSong = platform::OpenSongModule(path.c_str());
    if (!m_pSong)
        CLog::LogError("Can't play file");
}

// Decodes and analyses blocks until the decoded position has caught up with the song
// time: at least one block a step, and the position ends up to one block ahead.
void CSoundAnalyzer::PumpSong()
{
    int frames = -1;
    for (;;) {
        frames = m_pSong ? m_pSong->Read(m_SongBuffer, kSongBufferFrames) : -1;
        // The end of the song or an error; a read without frames ends the step as well,
        // so a decoder that stops advancing cannot hold the step forever.
        if (frames <= 0 || frames > 10000)
            break;
        ProcessBlock(frames, m_SongBuffer, SBF_FloatStereo);
        if (!(double(m_SongTime) > m_pSong->GetPositionSeconds()))
            break;
    }
    m_MusicPresent = frames >= 1 && frames <= 9999;
}

void CSoundAnalyzer::ProcessBlock(int count, const void* data, int format)
{
    ++m_BlockCounter;
    m_NumChannels = 2;
    m_NumBins = 256;

    // A short block is completed with silence rather than read past its end.
    const int stride = std::max(count, 0);
    const int valid = std::min(stride, kBlockFrames);
    for (int ch = 0; ch < 2; ++ch) {
        float* __restrict wave = m_Waveform[ch];
        if (data) {
            if (format == SBF_U8Planar) {
                const uint8_t* __restrict bytes =
                    static_cast<const uint8_t*>(data) + size_t(ch) * stride;
                for (int i = 0; i < valid; ++i)
                    wave[i] = float(bytes[i]) * 0.0078125f - 1.0f;
            } else {
                const float* __restrict frames = static_cast<const float*>(data);
                for (int i = 0; i < valid; ++i)
                    wave[i] = frames[2 * i + ch];
            }
            for (int i = valid; i < kBlockFrames; ++i)
                wave[i] = 0.0f;
        }
        m_WaveformMax = std::max(m_WaveformMax, BlockPeak(wave, kBlockFrames));
    }
    if (m_WaveformMax < 0.01f)
        m_WaveformMax = 0.01f;

    const float scale = 1.0f / m_WaveformMax;
    for (int ch = 0; ch < 2; ++ch)
        Scale(m_Waveform[ch], scale, kBlockFrames);

    AnalyzeSpectrum();
    AlignWaveform();
}

void CSoundAnalyzer::AnalyzeSpectrum()
{
    // A two-tap average before the transform.
    float filtered[2][kBlockFrames];
    for (int ch = 0; ch < 2; ++ch)
        Prefilter(filtered[ch], m_Waveform[ch], kBlockFrames);
    m_Fft.TransformPair(filtered[0], filtered[1], m_Spectrum[0][0], m_Spectrum[0][1]);

    // The factors change only with the frame rate.
    const float rate = GetFrameRate();
    if (!(rate == m_SmoothingRate)) {
        m_SmoothingRate = rate;
        static const double kBase[7] = {0.2, 0.5, 0.85, 0.2, 0.5, 0.91, 0.96};
        for (int f = 0; f < 7; ++f)
            m_SmoothingFactor[f] = SmoothingFactor(kBase[f], rate);
    }
    for (int m = 1; m <= 3; ++m)
        for (int ch = 0; ch < 2; ++ch)
            Smooth(m_Spectrum[m][ch], m_Spectrum[0][ch], m_SmoothingFactor[m - 1], kSpectrumBins);

    for (int ch = 0; ch < 2; ++ch) {
        for (int k = 0; k < 3; ++k) {
            const int lo = s_BandEdges.lo[k];
            const int hi = s_BandEdges.hi[k];
            const float sum = Sum(m_Spectrum[0][ch] + lo, hi - lo);
            m_Bands[0][ch][k] = hi > lo ? sum / float(hi - lo) / kBandNormaliser[k] : 0.0f;
        }
    }

    const float decay1Up = m_SmoothingFactor[3];
    const float decay1Down = m_SmoothingFactor[4];
    const float decay2 = m_SmoothingFactor[5];
    const float decay3 = m_SmoothingFactor[6];
    for (int ch = 0; ch < 2; ++ch) {
        for (int k = 0; k < 3; ++k) {
            const float cur = m_Bands[0][ch][k];
            const float a = cur > m_Bands[1][ch][k] ? decay1Up : decay1Down;
            m_Bands[1][ch][k] = cur * (1.0f - a) + m_Bands[1][ch][k] * a;
            m_Bands[2][ch][k] = cur * (1.0f - decay2) + m_Bands[2][ch][k] * decay2;
            m_Bands[3][ch][k] = cur * (1.0f - decay3) + m_Bands[3][ch][k] * decay3;
        }
    }

    m_Beat = 0.25f * (m_Bands[0][0][0] + m_Bands[0][0][1] + m_Bands[0][1][0] + m_Bands[0][1][1]);
}

void CSoundAnalyzer::AlignWaveform()
{
    const int levels = AlignLevels();
    if (levels < 4)
        return;

    if (!m_AlignWeightsBuilt) {
        m_AlignWeightsBuilt = 1;
        for (int j = 0; j < levels; ++j) {
            const int n = kBlockFrames >> j;
            const int span = kMaxAlignOffset >> j;
            const int k = n - span;
            s_AlignFirst[j] = -1;
            s_AlignLast[j] = -1;
            for (int l = 0; l < k; ++l) {
                const float v =
                    l < k / 2 ? float(2 * l) / float(k) : float(2 * k - 2 - 2 * l) / float(k);
                const float w = std::clamp((v - 0.8f) * 5.0f + 0.8f, 0.0f, 1.0f);
                s_AlignWeights[j][l] = w;
                if (w != 0.0f) {
                    if (s_AlignFirst[j] < 0)
                        s_AlignFirst[j] = l;
                    s_AlignLast[j] = l;
                }
            }
        }
    }

    int result[2] = {0, 0};
    for (int ch = 0; ch < 2; ++ch) {
        // Pyramids: each level halves the previous one by averaging neighbours. The
        // reference holds only the samples that are compared (n - span per level).
        float curLevels[kMaxAlignLevels][kBlockFrames / 2];
        float refLevels[kMaxAlignLevels][kShownSamples / 2];
        const float* cur[kMaxAlignLevels];
        const float* ref[kMaxAlignLevels];
        cur[0] = m_Waveform[ch];
        ref[0] = m_PrevWaveform[ch] + m_PrevOffset[ch];
        for (int j = 1; j < levels; ++j) {
            const int n = kBlockFrames >> j;
            const int k = n - (kMaxAlignOffset >> j);
            Halve(curLevels[j], cur[j - 1], n);
            Halve(refLevels[j], ref[j - 1], k);
            cur[j] = curLevels[j];
            ref[j] = refLevels[j];
        }

        auto error = [&](int j, int s) {
            const int first = s_AlignFirst[j];
            return WeightedDistance(cur[j] + s + first, ref[j] + first, s_AlignWeights[j] + first,
                                    s_AlignLast[j] - first + 1);
        };

        // Coarse to fine: every offset at the coarsest level, then around twice the
        // best offset of the level above. The first of equal errors wins.
        int best = 0;
        for (int j = levels - 1; j >= 0; --j) {
            const int span = kMaxAlignOffset >> j;
            const int from = j == levels - 1 ? 0 : std::max(2 * best - 1, 0);
            const int to = j == levels - 1 ? span : std::min(2 * best + 3, span);
            float bestError = 0.0f;
            int bestOffset = from;
            for (int s = from; s < to; ++s) {
                const float e = error(j, s);
                if (s == from || e < bestError) {
                    bestError = e;
                    bestOffset = s;
                }
            }
            best = bestOffset;
        }
        result[ch] = best;
    }

    for (int ch = 0; ch < 2; ++ch) {
        std::memcpy(m_PrevWaveform[ch], m_Waveform[ch], sizeof(float) * kBlockFrames);
        m_PrevOffset[ch] = result[ch];
        const int r = result[ch];
        if (r > 0) {
            std::memmove(m_Waveform[ch], m_Waveform[ch] + r, sizeof(float) * kShownSamples);
            std::fill(m_Waveform[ch] + kShownSamples, m_Waveform[ch] + kBlockFrames, 0.0f);
        }
    }
}

float CSoundAnalyzer::GetSpectrum(float from, float to, int channel, int mode) const
{
    if (m_NumBins == 0 || channel < -1 || channel > 1)
        return 0.0f;
    if (m_NumChannels == 1)
        channel = 0;
    // A position that is not a number reads as 0 (it may come from expression text).
    if (!(from >= 0.0f))
        from = 0.0f;
    else if (from > 1.0f)
        from = 1.0f;
    if (mode < 1 || mode > 3)
        mode = 0;
    const int n = m_NumBins;
    const float* left = m_Spectrum[mode][0];
    const float* right = m_Spectrum[mode][1];

    float value;
    if (std::fabs(from - to) <= 1e-5f) {
        // A single position reads one interpolated bin; with both channels asked for
        // it reads the left one.
        const float* t = channel == 1 ? right : left;
        const float x = float(n - 1) * from;
        const int i = SafeFloatToIntClamped(std::floor(x), 0, n - 1);
        const int j = std::min(i + 1, n - 1);
        value = t[i] + (t[j] - t[i]) * (x - float(i));
    } else {
        const int lo = SafeFloatToIntClamped(std::floor(float(n - 1) * from), 0, n - 1);
        // Far-out or non-finite ends are bounded before the + 1; anything below lo
        // still gives an empty range.
        const int hi =
            std::min(SafeFloatToIntClamped(std::floor(float(n - 1) * to), -2, n) + 1, n - 1);
        if (hi < lo)
            return 0.0f;
        float sum = 0.0f;
        for (int i = lo; i <= hi; ++i) {
            if (channel == -1)
                sum += 0.5f * (left[i] + right[i]);
            else
                sum += channel == 1 ? right[i] : left[i];
        }
        value = sum / float(hi - lo + 1);
    }
    return value > 1.0f ? 1.0f : value;
}

float CSoundAnalyzer::GetWaveform(float t, int channel) const
{
    if (m_NumBins == 0 || channel < -1 || channel > 1)
        return 0.0f;
    if (m_NumChannels == 1)
        channel = 0;
    if (!(t >= 0.0f))
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    const int last = kShownSamples - 1;
    const float x = t * float(last);
    const int i = SafeFloatToIntClamped(std::floor(x), 0, last);
    const int j = std::min(i + 1, last);
    const float frac = x - float(i);
    if (channel >= 0) {
        const float* w = m_Waveform[channel];
        return w[i] + (w[j] - w[i]) * frac;
    }
    const float a = 0.5f * (m_Waveform[0][i] + m_Waveform[1][i]);
    const float b = 0.5f * (m_Waveform[0][j] + m_Waveform[1][j]);
    return a + (b - a) * frac;
}

// ---- settings and frame rate (from the application object) ----

// The main loop's frame-rate estimate; 30 (its start value) without an application.
float CSoundAnalyzer::GetFrameRate() const
{
    return g_pAppType ? g_pAppType->m_Fps : 30.0f;
}

bool CSoundAnalyzer::HasSongFile() const
{
    return g_pAppType && g_pAppType->m_pCfg && !g_pAppType->m_pCfg->SongFile.isEmpty();
}

// The record-mode song (UTF-8), empty in every other mode.
std::string CSoundAnalyzer::GetSongFile() const
{
    if (!HasSongFile())
        return std::string();
    return g_pAppType->m_pCfg->SongFile.toUtf8().toStdString();
}
