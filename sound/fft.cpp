#include "sound/fft.h"

#include <cmath>
#include <cstring>

namespace {
constexpr int kInputCount = 576;
constexpr int kSize = 1024;
constexpr int kBits = 10;
constexpr double kTwoPi = 6.283185307179586;
} // namespace

CFft::~CFft()
{
    Free();
}

void CFft::Free()
{
    delete[] m_pBitReverse;
    delete[] m_pWindow;
    delete[] m_pGain;
    delete[] m_pReal;
    delete[] m_pImag;
    delete[] m_pTwiddle;
    delete[] m_pStageCos;
    delete[] m_pStageSin;
    delete[] m_pQuadSlot;
    delete[] m_pQuadWindow;
    m_pBitReverse = nullptr;
    m_pWindow = nullptr;
    m_pGain = nullptr;
    m_pReal = nullptr;
    m_pImag = nullptr;
    m_pTwiddle = nullptr;
    m_pStageCos = nullptr;
    m_pStageSin = nullptr;
    m_pQuadSlot = nullptr;
    m_pQuadWindow = nullptr;
}

void CFft::Init(float windowPower)
{
    Free();
    m_InputCount = kInputCount;
    m_Size = kSize;

    m_pBitReverse = new int[kSize];
    for (int i = 0; i < kSize; ++i) {
        int r = 0;
        for (int b = 0; b < kBits; ++b)
            r |= ((i >> b) & 1) << (kBits - 1 - b);
        m_pBitReverse[i] = r;
    }

    m_pTwiddle = new float[2 * kBits];
    int stage = 0;
    for (int a = 2; a <= kSize; a <<= 1, ++stage) {
        const float theta = -6.2831855f / float(a);
        m_pTwiddle[2 * stage] = std::cos(theta);
        m_pTwiddle[2 * stage + 1] = std::sin(theta);
    }
    m_pStageCos = new float[kSize];
    m_pStageSin = new float[kSize];
    for (int half = 1; half < kSize; half <<= 1) {
        for (int j = 0; j < half; ++j) {
            const double theta = -kTwoPi * double(j) / double(2 * half);
            m_pStageCos[half - 1 + j] = float(std::cos(theta));
            m_pStageSin[half - 1 + j] = float(std::sin(theta));
        }
    }

    if (windowPower > 0.0f) {
        m_pWindow = new float[kInputCount];
        for (int i = 0; i < kInputCount; ++i) {
            const float h =
                0.5f * std::sin(float(i) * 6.2831855f / float(kInputCount) - 1.5707964f) + 0.5f;
            m_pWindow[i] = windowPower == 1.0f ? h : std::pow(h, windowPower);
        }
    }

    // The slots 4q..4q+3 of the bit-reversed order hold the sources r, r + N/2, r + N/4
    // and r + 3N/4 with r = rev8(q) < N/4, so the load runs over r in order and writes
    // each group to slot 4 * rev8(r). With 576 of 1024 samples used, r + 3N/4 is always
    // padding and r + N/2 only for r < 64.
    m_pQuadSlot = new int[kSize / 4];
    for (int r = 0; r < kSize / 4; ++r)
        m_pQuadSlot[r] = m_pBitReverse[r]; // a multiple of 4 for r < N/4
    m_pQuadWindow = new float[kInputCount];
    for (int i = 0; i < kInputCount; ++i)
        m_pQuadWindow[i] = m_pWindow ? m_pWindow[i] : 1.0f;

    m_pGain = new float[kSize / 2];
    for (int i = 0; i < kSize / 2; ++i)
        m_pGain[i] = -0.1f * std::log(float(kSize / 2 - i) / float(kSize / 2));

    m_pReal = new float[kSize];
    m_pImag = new float[kSize];
}

namespace {

// The first two stages, over r = 0..N/4-1: x0 = s[r], x1 = s[r + N/2] (r < 64, else
// padding), x2 = s[r + N/4], each times the window; x3 = s[r + 3N/4] is padding. With
// Pair the second block is the imaginary part, otherwise the input is real.
// Four floats as one value (GCC/Clang vector extension), passed by reference only.
typedef float V4 __attribute__((vector_size(16)));

inline void LoadV4(V4& v, const float* p)
{
    std::memcpy(&v, p, sizeof v);
}

template <bool Pair>
void LoadQuads(const float* __restrict inRe, const float* __restrict inIm,
               const float* __restrict window, const int* __restrict slot, float* __restrict re,
               float* __restrict im, int quads)
{
    const int half = 2 * quads, quarter = quads;
    const int withX1 = kInputCount - half; // r below this reads x1 from the block
    // Four sources r at a time (quads and withX1 are multiples of 4).
    for (int r = 0; r < quads; r += 4) {
        V4 w0, w2, a;
        LoadV4(w0, window + r);
        LoadV4(w2, window + r + quarter);
        LoadV4(a, inRe + r);
        const V4 x0r = a * w0;
        LoadV4(a, inRe + r + quarter);
        const V4 x2r = a * w2;
        V4 x0i = {}, x2i = {}, x1r = {}, x1i = {};
        if (Pair) {
            LoadV4(a, inIm + r);
            x0i = a * w0;
            LoadV4(a, inIm + r + quarter);
            x2i = a * w2;
        }
        if (r < withX1) {
            V4 w1;
            LoadV4(w1, window + r + half);
            LoadV4(a, inRe + r + half);
            x1r = a * w1;
            if (Pair) {
                LoadV4(a, inIm + r + half);
                x1i = a * w1;
            }
        }
        // Size 2: (x0 + x1, x0 - x1) and (x2, x2). Size 4: rotations 1 and -i, where
        // -i * x2 = (x2i, -x2r).
        const V4 y0r = x0r + x1r, y0i = x0i + x1i;
        const V4 y1r = x0r - x1r, y1i = x0i - x1i;
        const V4 o0r = y0r + x2r, o0i = y0i + x2i;
        const V4 o1r = y1r + x2i, o1i = y1i - x2r;
        const V4 o2r = y0r - x2r, o2i = y0i - x2i;
        const V4 o3r = y1r - x2i, o3i = y1i + x2r;
        for (int l = 0; l < 4; ++l) {
            const V4 rowRe = {o0r[l], o1r[l], o2r[l], o3r[l]};
            const V4 rowIm = {o0i[l], o1i[l], o2i[l], o3i[l]};
            std::memcpy(re + slot[r + l], &rowRe, sizeof rowRe);
            std::memcpy(im + slot[r + l], &rowIm, sizeof rowIm);
        }
    }
}

} // namespace

void CFft::LoadInput(const float* inRe, const float* inIm)
{
    if (inIm)
        LoadQuads<true>(inRe, inIm, m_pQuadWindow, m_pQuadSlot, m_pReal, m_pImag, m_Size / 4);
    else
        LoadQuads<false>(inRe, inRe, m_pQuadWindow, m_pQuadSlot, m_pReal, m_pImag, m_Size / 4);
}

namespace {

// Two radix-2 stages in one pass over the data (sizes 2h and 4h): per j < h, the four
// points j, j + h, j + 2h, j + 3h of a block of 4h go through the butterflies of both
// stages, with the same arithmetic as two separate passes. Separate pointers that do
// not overlap let the loop vectorise.
template <int Half>
__attribute__((always_inline)) inline void
FusedRun(float* __restrict r0, float* __restrict r1, float* __restrict r2, float* __restrict r3,
         float* __restrict i0, float* __restrict i1, float* __restrict i2, float* __restrict i3,
         const float* __restrict c1, const float* __restrict s1, const float* __restrict c2,
         const float* __restrict s2, const float* __restrict c3, const float* __restrict s3,
         int half)
{
    const int h = Half > 0 ? Half : half;
    for (int j = 0; j < h; ++j) {
        // Stage 2h: (0, 1) and (2, 3), both rotated by w1.
        float tr = c1[j] * r1[j] - s1[j] * i1[j];
        float ti = c1[j] * i1[j] + s1[j] * r1[j];
        const float y1r = r0[j] - tr, y1i = i0[j] - ti;
        const float y0r = r0[j] + tr, y0i = i0[j] + ti;
        tr = c1[j] * r3[j] - s1[j] * i3[j];
        ti = c1[j] * i3[j] + s1[j] * r3[j];
        const float y3r = r2[j] - tr, y3i = i2[j] - ti;
        const float y2r = r2[j] + tr, y2i = i2[j] + ti;
        // Stage 4h: (0, 2) rotated by w2, (1, 3) by w3.
        tr = c2[j] * y2r - s2[j] * y2i;
        ti = c2[j] * y2i + s2[j] * y2r;
        r2[j] = y0r - tr;
        i2[j] = y0i - ti;
        r0[j] = y0r + tr;
        i0[j] = y0i + ti;
        tr = c3[j] * y3r - s3[j] * y3i;
        ti = c3[j] * y3i + s3[j] * y3r;
        r3[j] = y1r - tr;
        i3[j] = y1i - ti;
        r1[j] = y1r + tr;
        i1[j] = y1i + ti;
    }
}

// The stage pair (2h, 4h) over the whole transform; short runs get their length at
// compile time.
template <int Half>
__attribute__((always_inline)) inline void StagePair(float* re, float* im, const float* cosines,
                                                     const float* sines, int half, int n)
{
    const int h = half;
    for (int k = 0; k < n; k += 4 * h) {
        FusedRun<Half>(re + k, re + k + h, re + k + 2 * h, re + k + 3 * h, im + k, im + k + h,
                       im + k + 2 * h, im + k + 3 * h, cosines + h - 1, sines + h - 1,
                       cosines + 2 * h - 1, sines + 2 * h - 1, cosines + 3 * h - 1,
                       sines + 3 * h - 1, h);
    }
}

// The stages of size 8 to n (n = 1024: four pairs). Built for the wider vector units as
// well; the best one is picked when the program loads (the results are the same on each).
__attribute__((target_clones("avx2", "default"))) void
RadixStages(float* re, float* im, const float* cosines, const float* sines, int n)
{
    StagePair<4>(re, im, cosines, sines, 4, n);
    for (int half = 16; half < n; half <<= 2)
        StagePair<0>(re, im, cosines, sines, half, n);
}

} // namespace

// Radix-2 decimation in time for the stage sizes 8 to N, over contiguous rotations.
void CFft::Butterflies()
{
    RadixStages(m_pReal, m_pImag, m_pStageCos, m_pStageSin, m_Size);
}

void CFft::Transform(const float* in, float* out)
{
    if (!m_pBitReverse || !m_pReal || !m_pImag || !m_pTwiddle)
        return;
    LoadInput(in, nullptr);
    Butterflies();
    const float* __restrict re = m_pReal;
    const float* __restrict im = m_pImag;
    for (int i = 0; i < m_Size / 2; ++i) {
        const float mag = std::sqrt(re[i] * re[i] + im[i] * im[i]);
        out[i] = m_pGain ? mag * m_pGain[i] : mag;
    }
}

namespace {

// The two real blocks' magnitudes from the transform Z of x0 + i x1, times gain / 2.
inline void PairMagnitude(const float* re, const float* im, float g, int k, int m, float* out0,
                          float* out1)
{
    const float ar = re[k], ai = im[k];
    const float br = re[m], bi = im[m];
    const float r0 = ar + br, i0 = ai - bi; // Z[k] + conj Z[N-k]
    const float r1 = ar - br, i1 = ai + bi; // Z[k] - conj Z[N-k]
    out0[k] = std::sqrt(r0 * r0 + i0 * i0) * g;
    out1[k] = std::sqrt(r1 * r1 + i1 * i1) * g;
}

__attribute__((target_clones("avx2", "default"))) void
PairMagnitudes(const float* __restrict re, const float* __restrict im, const float* __restrict gain,
               float* __restrict out0, float* __restrict out1, int n)
{
    if (!gain) {
        for (int k = 0; k < n / 2; ++k)
            PairMagnitude(re, im, 0.5f, k, k == 0 ? 0 : n - k, out0, out1);
        return;
    }
    PairMagnitude(re, im, 0.5f * gain[0], 0, 0, out0, out1);
    for (int k = 1; k < n / 2; ++k) {
        const int m = n - k;
        const float ar = re[k], ai = im[k];
        const float br = re[m], bi = im[m];
        const float r0 = ar + br, i0 = ai - bi;
        const float r1 = ar - br, i1 = ai + bi;
        const float g = 0.5f * gain[k];
        out0[k] = std::sqrt(r0 * r0 + i0 * i0) * g;
        out1[k] = std::sqrt(r1 * r1 + i1 * i1) * g;
    }
}

} // namespace

void CFft::TransformPair(const float* in0, const float* in1, float* out0, float* out1)
{
    if (!m_pBitReverse || !m_pReal || !m_pImag || !m_pTwiddle)
        return;
    LoadInput(in0, in1);
    Butterflies();
    // With Z = X0 + i X1 for real x0, x1: X0[k] = (Z[k] + conj Z[N-k]) / 2 and
    // X1[k] = (Z[k] - conj Z[N-k]) / 2i; only the magnitudes are needed.
    PairMagnitudes(m_pReal, m_pImag, m_pGain, out0, out1, m_Size);
}
