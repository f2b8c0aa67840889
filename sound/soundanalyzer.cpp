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
#define SOUND_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#define SOUND_INLINE __attribute__((always_inline)) inline

// The per-block sums below run in eight interleaved partial sums, which lets them
// vectorise; their order is no part of the result's meaning.
constexpr int kLanes = 8;
// Eight floats as one value (GCC/Clang vector extension): plain C++ arithmetic on it
// becomes vector instructions of whatever width the clone is built for.
typedef float V8 __attribute__((vector_size(32)));
typedef int V8i __attribute__((vector_size(32)));
// Sixteen floats: one register of the widest units, two or four of the others. Used
// where plain arithmetic runs over long arrays.
typedef float V16 __attribute__((vector_size(64)));
typedef int V16i __attribute__((vector_size(64)));
constexpr int kWide = 16;

// Helpers take and give V8 by reference only: by value its passing would depend on
// the vector width each clone is built for.
SOUND_INLINE void LoadV8(V8& v, const float* p)
{
    std::memcpy(&v, p, sizeof v);
}

SOUND_INLINE void StoreV8(float* p, const V8& v)
{
    std::memcpy(p, &v, sizeof v);
}

SOUND_INLINE void LoadV16(V16& v, const float* p)
{
    std::memcpy(&v, p, sizeof v);
}

SOUND_INLINE void StoreV16(float* p, const V16& v)
{
    std::memcpy(p, &v, sizeof v);
}

// The lanes added in pairs: (0 + 4, 1 + 5, 2 + 6, 3 + 7), then (0 + 2, 1 + 3), then both.
SOUND_INLINE float AddLanes(const V8& v)
{
    const float t0 = v[0] + v[4], t1 = v[1] + v[5], t2 = v[2] + v[6], t3 = v[3] + v[7];
    return (t0 + t2) + (t1 + t3);
}

// |v| by clearing the sign bits.
SOUND_INLINE void Abs(V8& v)
{
    v = (V8)((V8i)v & 0x7fffffff);
}

// The even and the odd floats of two vectors in a row: (a0, a2, .., b0, b2, ..) and
// (a1, a3, .., b1, b3, ..).
SOUND_INLINE void Split(const V8& a, const V8& b, V8& even, V8& odd)
{
    const V8i e = {0, 2, 4, 6, 8, 10, 12, 14}, o = {1, 3, 5, 7, 9, 11, 13, 15};
    even = __builtin_shuffle(a, b, e);
    odd = __builtin_shuffle(a, b, o);
}

SOUND_INLINE void Split(const V16& a, const V16& b, V16& even, V16& odd)
{
    const V16i e = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    const V16i o = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
    even = __builtin_shuffle(a, b, e);
    odd = __builtin_shuffle(a, b, o);
}

// The loops that split interleaved floats are built per vector unit (the results are
// the same on each): the widest units take sixteen floats a step, where the others
// would need slow general shuffles.
#define SOUND_SPLIT_VERSIONS(ret, name, params, args)                                              \
    __attribute__((target("default"))) ret name params                                             \
    {                                                                                              \
        return name##Body<V8> args;                                                                \
    }                                                                                              \
    __attribute__((target("avx2"))) ret name params                                                \
    {                                                                                              \
        return name##Body<V8> args;                                                                \
    }                                                                                              \
    __attribute__((target("arch=x86-64-v4"))) ret name params                                      \
    {                                                                                              \
        return name##Body<V16> args;                                                               \
    }

// peak = max(peak, min(|x|, 1)) lane by lane (a lane that is not a number gives 1).
template <typename V> SOUND_INLINE void RaisePeak(V& peak, const V& x)
{
    using VI = decltype(x < x);
    const V one = V{} + 1.0f;
    V a = (V)((VI)x & 0x7fffffff);
    a = a < one ? a : one;
    peak = a > peak ? a : peak;
}

// The interleaved frames into the two channels, and the largest min(|x|, 1) of each
// (a sample that is not a number counts as 1).
template <typename V>
SOUND_INLINE void DeinterleaveBody(float* __restrict left, float* __restrict right,
                                   const float* __restrict frames, int n, float* __restrict peaks)
{
    constexpr int w = int(sizeof(V) / sizeof(float));
    V peak[2] = {};
    int i = 0;
    for (; i + w <= n; i += w) {
        V a, b, even, odd;
        std::memcpy(&a, frames + 2 * i, sizeof a);
        std::memcpy(&b, frames + 2 * i + w, sizeof b);
        Split(a, b, even, odd);
        std::memcpy(left + i, &even, sizeof even);
        std::memcpy(right + i, &odd, sizeof odd);
        RaisePeak(peak[0], even);
        RaisePeak(peak[1], odd);
    }
    float p[2] = {0.0f, 0.0f};
    for (; i < n; ++i) {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
        for (int ch = 0; ch < 2; ++ch) {
            const float x = std::fabs(frames[2 * i + ch]);
            const float c = x < 1.0f ? x : 1.0f;
            p[ch] = c > p[ch] ? c : p[ch];
        }
    }
    for (int ch = 0; ch < 2; ++ch) {
        for (int l = 0; l < w; ++l)
            p[ch] = peak[ch][l] > p[ch] ? peak[ch][l] : p[ch];
        peaks[ch] = p[ch];
    }
}

SOUND_SPLIT_VERSIONS(void, Deinterleave,
                     (float* __restrict left, float* __restrict right,
                      const float* __restrict frames, int n, float* __restrict peaks),
                     (left, right, frames, n, peaks))

// The largest min(|x|, 1) of a block (a sample that is not a number counts as 1). Four
// running maxima, so that each step need not wait for the one before.
SOUND_VECTOR_CLONES float BlockPeak(const float* __restrict v, int n)
{
    const V8 one = V8{} + 1.0f;
    V8 part[4] = {};
    int i = 0;
    for (; i + 4 * kLanes <= n; i += 4 * kLanes) {
        for (int q = 0; q < 4; ++q) {
            V8 a;
            LoadV8(a, v + i + q * kLanes);
            Abs(a);
            const V8 c = a < one ? a : one;
            part[q] = c > part[q] ? c : part[q];
        }
    }
    for (; i + kLanes <= n; i += kLanes) {
        V8 a;
        LoadV8(a, v + i);
        Abs(a);
        const V8 c = a < one ? a : one;
        part[0] = c > part[0] ? c : part[0];
    }
    float peak = 0.0f;
    for (; i < n; ++i) {
        const float a = std::fabs(v[i]);
        const float c = a < 1.0f ? a : 1.0f;
        peak = c > peak ? c : peak;
    }
    for (int q = 0; q < 4; ++q)
        for (int l = 0; l < kLanes; ++l)
            peak = part[q][l] > peak ? part[q][l] : peak;
    return peak;
}

// Both channels times factor.
SOUND_VECTOR_CLONES void Scale(float (*__restrict wave)[CSoundAnalyzer::kBlockFrames], float factor)
{
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < CSoundAnalyzer::kBlockFrames; i += kWide) {
            V16 a;
            LoadV16(a, wave[ch] + i);
            StoreV16(wave[ch] + i, a * factor);
        }
    }
}

// Sum of v[lo..hi).
SOUND_INLINE float Sum(const float* __restrict v, int lo, int hi)
{
    // Two running sums, so that each step need not wait for the one before.
    V8 part[2] = {};
    int i = lo;
    for (; i + 2 * kLanes <= hi; i += 2 * kLanes) {
        V8 x, y;
        LoadV8(x, v + i);
        LoadV8(y, v + i + kLanes);
        part[0] += x;
        part[1] += y;
    }
    for (; i + kLanes <= hi; i += kLanes) {
        V8 x;
        LoadV8(x, v + i);
        part[0] += x;
    }
    float sum = 0.0f;
    for (; i < hi; ++i)
        sum += v[i];
    return sum + AddLanes(part[0] + part[1]);
}

// The three smoothed spectra (smooth = smooth * a + cur * (1 - a)) of both channels,
// and the sums of the current spectrum over the bands.
SOUND_VECTOR_CLONES void
SmoothSpectra(float (*__restrict spectrum)[2][CSoundAnalyzer::kSpectrumBins],
              const float* __restrict factors, const int* __restrict lo, const int* __restrict hi,
              float (*__restrict sums)[3])
{
    const float a1 = factors[0], a2 = factors[1], a3 = factors[2];
    const float b1 = 1.0f - a1, b2 = 1.0f - a2, b3 = 1.0f - a3;
    for (int ch = 0; ch < 2; ++ch) {
        const float* __restrict cur = spectrum[0][ch];
        float* __restrict s1 = spectrum[1][ch];
        float* __restrict s2 = spectrum[2][ch];
        float* __restrict s3 = spectrum[3][ch];
        for (int i = 0; i < CSoundAnalyzer::kSpectrumBins; i += kWide) {
            // Every load before the stores: the tables lie 4 KiB apart, and a load after a
            // store to the same place in another table would wait for it.
            V16 c, x1, x2, x3;
            LoadV16(c, cur + i);
            LoadV16(x1, s1 + i);
            LoadV16(x2, s2 + i);
            LoadV16(x3, s3 + i);
            x1 = x1 * a1 + c * b1;
            x2 = x2 * a2 + c * b2;
            x3 = x3 * a3 + c * b3;
            StoreV16(s1 + i, x1);
            StoreV16(s2 + i, x2);
            StoreV16(s3 + i, x3);
        }
        for (int k = 0; k < 3; ++k)
            sums[ch][k] = Sum(cur, lo[k], hi[k]);
    }
}

// dst[i] = (src[2i] + src[2i + 1]) / 2 for i < n.
template <typename V>
SOUND_INLINE void Halve(float* __restrict dst, const float* __restrict src, int n)
{
    constexpr int w = int(sizeof(V) / sizeof(float));
    int i = 0;
    for (; i + w <= n; i += w) {
        V a, b, even, odd;
        std::memcpy(&a, src + 2 * i, sizeof a);
        std::memcpy(&b, src + 2 * i + w, sizeof b);
        Split(a, b, even, odd);
        const V h = 0.5f * (even + odd);
        std::memcpy(dst + i, &h, sizeof h);
    }
    for (; i < n; ++i)
        dst[i] = 0.5f * (src[2 * i] + src[2 * i + 1]);
}

// The errors sum of |c[s + i] - r[i]| * w[i] over i < n for the four offsets
// s = 0..3 in one pass. The vectors run past n (the last one masked); the callers'
// arrays hold them.
SOUND_INLINE void Distances4(const float* __restrict c, const float* __restrict r,
                             const float* __restrict w, int n, float (&e)[4])
{
    V8 p[4] = {};
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V8 rv, wv;
        LoadV8(rv, r + i);
        LoadV8(wv, w + i);
        for (int s = 0; s < 4; ++s) {
            V8 d;
            LoadV8(d, c + s + i);
            d -= rv;
            Abs(d);
            p[s] += d * wv;
        }
    }
    if (i < n) {
        const V8i lane = {0, 1, 2, 3, 4, 5, 6, 7};
        const V8i inside = lane < n - i;
        V8 rv, wv;
        LoadV8(rv, r + i);
        LoadV8(wv, w + i);
        for (int s = 0; s < 4; ++s) {
            V8 d;
            LoadV8(d, c + s + i);
            d -= rv;
            Abs(d);
            d *= wv;
            p[s] += inside ? d : V8{};
        }
    }
    for (int s = 0; s < 4; ++s)
        e[s] = AddLanes(p[s]);
}

} // namespace

namespace {
constexpr int kPyramidCur = CSoundAnalyzer::kBlockFrames / 2;
constexpr int kPyramidRef = CSoundAnalyzer::kShownSamples / 2;

// Per channel the offset (0..95) at which cur best matches ref: pyramids of levels,
// every offset at the coarsest level, then around twice the best offset of the level
// above; the first of equal errors wins. Each error only over the non-zero weights.
// Both channels go down the levels side by side, so that the work of one fills the
// waits of the other.
template <typename V>
SOUND_INLINE void FindOffsetsBody(const float* const* __restrict cur0,
                                  const float* const* __restrict ref0, int levels,
                                  int* __restrict result)
{
    // Pyramids: each level halves the previous one by averaging neighbours. Only the
    // samples that some error sum reads are built: per level up to a vector past its
    // last weight (and the whole search span further in the current block), and below
    // each level twice the stretch of the level above. Every level starts at its first
    // sample, so the vectors read line up with the vectors written just before.
    float curLevels[2][kMaxAlignLevels][kPyramidCur];
    float refLevels[2][kMaxAlignLevels][kPyramidRef];
    int curHi[kMaxAlignLevels], refHi[kMaxAlignLevels];
    for (int j = 0; j < levels; ++j) {
        const int first = s_AlignFirst[j];
        const int read = (s_AlignLast[j] - first + kLanes) / kLanes * kLanes;
        curHi[j] = first + (CSoundAnalyzer::kMaxAlignOffset >> j) + read;
        refHi[j] = first + read;
    }
    for (int j = levels - 1; j > 0; --j) {
        curHi[j - 1] = std::max(curHi[j - 1], 2 * curHi[j]);
        refHi[j - 1] = std::max(refHi[j - 1], 2 * refHi[j]);
    }
    const float* cur[2][kMaxAlignLevels];
    const float* ref[2][kMaxAlignLevels];
    for (int ch = 0; ch < 2; ++ch) {
        cur[ch][0] = cur0[ch];
        ref[ch][0] = ref0[ch];
        for (int j = 1; j < levels; ++j) {
            const int n = CSoundAnalyzer::kBlockFrames >> j;
            const int k = n - (CSoundAnalyzer::kMaxAlignOffset >> j);
            Halve<V>(curLevels[ch][j], cur[ch][j - 1], std::min(curHi[j], n));
            Halve<V>(refLevels[ch][j], ref[ch][j - 1], std::min(refHi[j], k));
            cur[ch][j] = curLevels[ch][j];
            ref[ch][j] = refLevels[ch][j];
        }
    }

    int best[2] = {0, 0};
    for (int j = levels - 1; j >= 0; --j) {
        const int span = CSoundAnalyzer::kMaxAlignOffset >> j;
        const int first = s_AlignFirst[j];
        const int count = s_AlignLast[j] - first + 1;
        for (int ch = 0; ch < 2; ++ch) {
            const int from = j == levels - 1 ? 0 : std::max(2 * best[ch] - 1, 0);
            const int to = j == levels - 1 ? span : std::min(2 * best[ch] + 3, span);
            float bestError = 0.0f;
            int bestOffset = from;
            for (int s0 = from; s0 < to; s0 += 4) {
                float e[4];
                Distances4(cur[ch][j] + s0 + first, ref[ch][j] + first, s_AlignWeights[j] + first,
                           count, e);
                for (int s = s0; s < std::min(s0 + 4, to); ++s) {
                    if (s == from || e[s - s0] < bestError) {
                        bestError = e[s - s0];
                        bestOffset = s;
                    }
                }
            }
            best[ch] = bestOffset;
        }
    }
    result[0] = best[0];
    result[1] = best[1];
}

SOUND_SPLIT_VERSIONS(void, FindOffsets,
                     (const float* const* __restrict cur0, const float* const* __restrict ref0,
                      int levels, int* __restrict result),
                     (cur0, ref0, levels, result))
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
    m_pSong = platform::OpenSong(path.c_str());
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
    if (data && format != SBF_U8Planar) {
        // The peaks come with the split; the silence after a short block adds nothing.
        float peaks[2];
        Deinterleave(m_Waveform[0], m_Waveform[1], static_cast<const float*>(data), valid, peaks);
        for (int ch = 0; ch < 2; ++ch) {
            std::fill(m_Waveform[ch] + valid, m_Waveform[ch] + kBlockFrames, 0.0f);
            m_WaveformMax = std::max(m_WaveformMax, peaks[ch]);
        }
    } else {
        if (data) {
            for (int ch = 0; ch < 2; ++ch) {
                const uint8_t* __restrict bytes =
                    static_cast<const uint8_t*>(data) + size_t(ch) * stride;
                float* __restrict wave = m_Waveform[ch];
                for (int i = 0; i < valid; ++i)
                    wave[i] = float(bytes[i]) * 0.0078125f - 1.0f;
                std::fill(wave + valid, wave + kBlockFrames, 0.0f);
            }
        }
        for (int ch = 0; ch < 2; ++ch)
            m_WaveformMax = std::max(m_WaveformMax, BlockPeak(m_Waveform[ch], kBlockFrames));
    }
    if (m_WaveformMax < 0.01f)
        m_WaveformMax = 0.01f;

    Scale(m_Waveform, 1.0f / m_WaveformMax);

    AnalyzeSpectrum();
    AlignWaveform();
}

void CSoundAnalyzer::AnalyzeSpectrum()
{
    // A two-tap average before the transform (made by the transform's load).
    m_Fft.TransformPairAveraged(m_Waveform[0], m_Waveform[1], m_Spectrum[0][0], m_Spectrum[0][1]);

    // The factors change only with the frame rate.
    const float rate = GetFrameRate();
    if (!(rate == m_SmoothingRate)) {
        m_SmoothingRate = rate;
        static const double kBase[7] = {0.2, 0.5, 0.85, 0.2, 0.5, 0.91, 0.96};
        for (int f = 0; f < 7; ++f)
            m_SmoothingFactor[f] = SmoothingFactor(kBase[f], rate);
    }
    float sums[2][3];
    SmoothSpectra(m_Spectrum, m_SmoothingFactor, s_BandEdges.lo, s_BandEdges.hi, sums);

    for (int ch = 0; ch < 2; ++ch) {
        for (int k = 0; k < 3; ++k) {
            const int lo = s_BandEdges.lo[k];
            const int hi = s_BandEdges.hi[k];
            m_Bands[0][ch][k] = hi > lo ? sums[ch][k] / float(hi - lo) / kBandNormaliser[k] : 0.0f;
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

    const float* cur[2] = {m_Waveform[0], m_Waveform[1]};
    const float* ref[2] = {m_PrevWaveform[0] + m_PrevOffset[0],
                           m_PrevWaveform[1] + m_PrevOffset[1]};
    int result[2];
    FindOffsets(cur, ref, levels, result);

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
    return g_pAppType->m_pCfg->SongFile.toLocal8Bit().toStdString();
}
