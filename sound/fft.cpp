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
    delete[] m_pLoadWindow;
    m_pBitReverse = nullptr;
    m_pWindow = nullptr;
    m_pGain = nullptr;
    m_pReal = nullptr;
    m_pImag = nullptr;
    m_pTwiddle = nullptr;
    m_pStageCos = nullptr;
    m_pStageSin = nullptr;
    m_pLoadWindow = nullptr;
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
    m_pLoadWindow = new float[kInputCount];
    for (int i = 0; i < kInputCount; ++i)
        m_pLoadWindow[i] = m_pWindow ? m_pWindow[i] : 1.0f;

    m_pGain = new float[kSize / 2];
    for (int i = 0; i < kSize / 2; ++i)
        m_pGain[i] = -0.1f * std::log(float(kSize / 2 - i) / float(kSize / 2));

    m_pReal = new float[kSize];
    m_pImag = new float[kSize];
}

namespace {

// Eight floats as one value (GCC/Clang vector extension): plain C++ arithmetic on it
// becomes vector instructions of whatever width each build below is made for. Helpers
// take and give it by reference only, so its passing does not depend on that width.
typedef float V8 __attribute__((vector_size(32)));
typedef int V8i __attribute__((vector_size(32)));

#define FFT_INLINE __attribute__((always_inline)) inline

typedef float V16 __attribute__((vector_size(64)));
typedef int V16i __attribute__((vector_size(64)));

template <typename V> FFT_INLINE void Load(V& v, const float* p)
{
    std::memcpy(&v, p, sizeof v);
}

template <typename V> FFT_INLINE void Store(float* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

// The lanes in reverse order.
FFT_INLINE void Reverse(V8& v)
{
    const V8i order = {7, 6, 5, 4, 3, 2, 1, 0};
    v = __builtin_shuffle(v, order);
}

// Square roots lane by lane (the compiler turns the lanes into one vector instruction).
template <typename V> FFT_INLINE void Sqrt(V& v)
{
    for (int l = 0; l < int(sizeof(V) / sizeof(float)); ++l)
        v[l] = std::sqrt(v[l]);
}

FFT_INLINE void Reverse(V16& v)
{
    const V16i order = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    v = __builtin_shuffle(v, order);
}

// Rows become columns: m[k][l] <- m[l][k].
FFT_INLINE void Transpose(V8 (&m)[8])
{
    const V8i lo1 = {0, 8, 1, 9, 4, 12, 5, 13}, hi1 = {2, 10, 3, 11, 6, 14, 7, 15};
    const V8i lo2 = {0, 1, 8, 9, 4, 5, 12, 13}, hi2 = {2, 3, 10, 11, 6, 7, 14, 15};
    const V8i lo3 = {0, 1, 2, 3, 8, 9, 10, 11}, hi3 = {4, 5, 6, 7, 12, 13, 14, 15};
    V8 t[8], u[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = __builtin_shuffle(m[k], m[k + 1], lo1);
        t[k + 1] = __builtin_shuffle(m[k], m[k + 1], hi1);
    }
    for (int k = 0; k < 8; k += 4) {
        u[k] = __builtin_shuffle(t[k], t[k + 2], lo2);
        u[k + 1] = __builtin_shuffle(t[k], t[k + 2], hi2);
        u[k + 2] = __builtin_shuffle(t[k + 1], t[k + 3], lo2);
        u[k + 3] = __builtin_shuffle(t[k + 1], t[k + 3], hi2);
    }
    for (int k = 0; k < 4; ++k) {
        m[k] = __builtin_shuffle(u[k], u[k + 4], lo3);
        m[k + 4] = __builtin_shuffle(u[k], u[k + 4], hi3);
    }
}

// The first three stages, done as one 8-point transform per r < N/8 of the sources
// y[m] = x[r + m N/8] (windowed; with 576 of 1024 samples, y[4] exists for r < 64 and
// y[5..7] are padding). In bit-reversed order those eight sources fill the slots
// 8 rev7(r) .. 8 rev7(r) + 7, where the three stages leave their transform in natural
// order. Eight r at a time as vectors, turned into rows for the stores. With Pair the
// second block is the imaginary part, otherwise the input is real.
// With Average each block is first replaced by its two-tap average
// (p[0] = x[0], p[i] = (x[i - 1] + x[i]) / 2).
template <bool Average> FFT_INLINE void LoadSource(V8& v, const float* __restrict in, int i)
{
    Load(v, in + i);
    if (!Average)
        return;
    // The sample before each lane from the aligned vector before (a load across two
    // vectors just written would wait for them).
    V8 before;
    if (i == 0) {
        const V8i first = {0, 0, 1, 2, 3, 4, 5, 6};
        before = __builtin_shuffle(v, first);
    } else {
        V8 last;
        Load(last, in + i - 8);
        const V8i shift = {7, 8, 9, 10, 11, 12, 13, 14};
        before = __builtin_shuffle(last, v, shift);
    }
    const float x0 = v[0];
    v = 0.5f * (before + v);
    if (i == 0)
        v[0] = x0;
}

template <bool Pair, bool Average>
FFT_INLINE void LoadOctets(const float* __restrict in0, const float* __restrict in1,
                           const float* __restrict window, const int* __restrict slot,
                           float* __restrict re, float* __restrict im)
{
    constexpr int kStride = kSize / 8;
    constexpr int kWithY4 = kInputCount - 4 * kStride; // r below this has y[4]
    const float h = 0.70710677f;                       // sqrt(1/2)
    for (int r = 0; r < kStride; r += 8) {
        V8 yr[5], yi[5];
#pragma GCC unroll 5
        for (int m = 0; m < 5; ++m) {
            yr[m] = V8{};
            yi[m] = V8{};
            if (m == 4 && r >= kWithY4)
                continue;
            V8 w, a;
            Load(w, window + r + m * kStride);
            LoadSource<Average>(a, in0, r + m * kStride);
            yr[m] = a * w;
            if (Pair) {
                LoadSource<Average>(a, in1, r + m * kStride);
                yi[m] = a * w;
            }
        }
        // Even outputs: the 4-point transform of (y0 + y4, y1, y2, y3).
        const V8 ar = yr[0] + yr[4], ai = yi[0] + yi[4];
        V8 q0r = ar + yr[2], q0i = ai + yi[2];
        V8 q1r = ar - yr[2], q1i = ai - yi[2];
        V8 q2r = yr[1] + yr[3], q2i = yi[1] + yi[3];
        V8 q3r = yr[1] - yr[3], q3i = yi[1] - yi[3];
        V8 xr[8], xi[8];
        xr[0] = q0r + q2r, xi[0] = q0i + q2i;
        xr[4] = q0r - q2r, xi[4] = q0i - q2i;
        xr[2] = q1r + q3i, xi[2] = q1i - q3r; // q1 - i q3
        xr[6] = q1r - q3i, xi[6] = q1i + q3r; // q1 + i q3
        // Odd outputs: the 4-point transform of (y0 - y4, y1 W, -i y2, y3 W^3),
        // W = exp(-2 pi i / 8).
        const V8 br = yr[0] - yr[4], bi = yi[0] - yi[4];
        const V8 c1r = (yr[1] + yi[1]) * h, c1i = (yi[1] - yr[1]) * h;
        const V8 c3r = (yi[3] - yr[3]) * h, c3i = -((yr[3] + yi[3]) * h);
        q0r = br + yi[2], q0i = bi - yr[2];
        q1r = br - yi[2], q1i = bi + yr[2];
        q2r = c1r + c3r, q2i = c1i + c3i;
        q3r = c1r - c3r, q3i = c1i - c3i;
        xr[1] = q0r + q2r, xi[1] = q0i + q2i;
        xr[5] = q0r - q2r, xi[5] = q0i - q2i;
        xr[3] = q1r + q3i, xi[3] = q1i - q3r;
        xr[7] = q1r - q3i, xi[7] = q1i + q3r;
        Transpose(xr);
        Transpose(xi);
#pragma GCC unroll 8
        for (int l = 0; l < 8; ++l) {
            Store(re + slot[r + l], xr[l]);
            Store(im + slot[r + l], xi[l]);
        }
    }
}

// The last radix-2 stage (size N): Z[k] = E[k] + w^k O[k] and Z[k + N/2] = E[k] - w^k O[k],
// E and O the two halves.
FFT_INLINE void LastStage(float* __restrict re, float* __restrict im,
                          const float* __restrict cosines, const float* __restrict sines)
{
    constexpr int h = kSize / 2;
    for (int k = 0; k < h; k += 8) {
        V8 c, s, r0, i0, r1, i1;
        Load(c, cosines + h - 1 + k);
        Load(s, sines + h - 1 + k);
        Load(r0, re + k);
        Load(i0, im + k);
        Load(r1, re + h + k);
        Load(i1, im + h + k);
        const V8 tr = c * r1 - s * i1, ti = c * i1 + s * r1;
        Store(re + k, r0 + tr);
        Store(im + k, i0 + ti);
        Store(re + h + k, r0 - tr);
        Store(im + h + k, i0 - ti);
    }
}

// The stages 2h and 4h in one pass: per j < h the points j, j + h, j + 2h, j + 3h of
// each block of 4h. Stage 2h turns (0, 1) and (2, 3) by w1 = exp(-2 pi i j / 2h);
// stage 4h turns point 2 by w2 = exp(-2 pi i j / 4h) and point 3 by w2 times -i.
template <typename V>
FFT_INLINE void StagePair(float* __restrict re, float* __restrict im,
                          const float* __restrict cosines, const float* __restrict sines, int h)
{
    const float* c1 = cosines + h - 1;
    const float* s1 = sines + h - 1;
    const float* c2 = cosines + 2 * h - 1;
    const float* s2 = sines + 2 * h - 1;
    for (int k = 0; k < kSize; k += 4 * h) {
        float* r = re + k;
        float* i = im + k;
        for (int j = 0; j < h; j += int(sizeof(V) / sizeof(float))) {
            V w1r, w1i, w2r, w2i;
            Load(w1r, c1 + j);
            Load(w1i, s1 + j);
            Load(w2r, c2 + j);
            Load(w2i, s2 + j);
            V r0, r1, r2, r3, i0, i1, i2, i3;
            Load(r0, r + j);
            Load(r1, r + j + h);
            Load(r2, r + j + 2 * h);
            Load(r3, r + j + 3 * h);
            Load(i0, i + j);
            Load(i1, i + j + h);
            Load(i2, i + j + 2 * h);
            Load(i3, i + j + 3 * h);
            V tr = w1r * r1 - w1i * i1, ti = w1r * i1 + w1i * r1;
            const V y0r = r0 + tr, y0i = i0 + ti;
            const V y1r = r0 - tr, y1i = i0 - ti;
            tr = w1r * r3 - w1i * i3, ti = w1r * i3 + w1i * r3;
            const V y2r = r2 + tr, y2i = i2 + ti;
            const V y3r = r2 - tr, y3i = i2 - ti;
            tr = w2r * y2r - w2i * y2i, ti = w2r * y2i + w2i * y2r;
            Store(r + j, y0r + tr);
            Store(i + j, y0i + ti);
            Store(r + j + 2 * h, y0r - tr);
            Store(i + j + 2 * h, y0i - ti);
            // -i (w2 y3) = (ti, -tr)
            tr = w2r * y3r - w2i * y3i, ti = w2r * y3i + w2i * y3r;
            Store(r + j + h, y1r + ti);
            Store(i + j + h, y1i - tr);
            Store(r + j + 3 * h, y1r - ti);
            Store(i + j + 3 * h, y1i + tr);
        }
    }
}

// The transform of N = 1024 points into re, im (natural order) up to the last stage; V:
// the vector for the longer runs.
template <bool Pair, bool Average, typename V>
FFT_INLINE void Run(const float* in0, const float* in1, const float* window, const int* slot,
                    const float* cosines, const float* sines, float* re, float* im)
{
    LoadOctets<Pair, Average>(in0, in1, window, slot, re, im);
    StagePair<V8>(re, im, cosines, sines, 8);
    StagePair<V>(re, im, cosines, sines, 32);
    StagePair<V>(re, im, cosines, sines, 128);
}

// The transform and the spectrum are built for the wider vector units as well; the best
// build is picked when the program loads (the results are the same on each).
#define FFT_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))

FFT_CLONES void RealSpectrum(const float* in, const float* window, const int* slot,
                             const float* cosines, const float* sines, const float* gain, float* re,
                             float* im, float* __restrict out)
{
    Run<false, false, V8>(in, in, window, slot, cosines, sines, re, im);
    LastStage(re, im, cosines, sines);
    for (int k = 0; k < kSize / 2; ++k) {
        const float mag = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        out[k] = gain ? mag * gain[k] : mag;
    }
}

// The pair magnitudes of the bins k .. k + lanes - 1 times gain / 2, with the last stage
// on the way (see below).
template <typename V>
FFT_INLINE void PairBins(const float* __restrict re, const float* __restrict im,
                         const float* __restrict c, const float* __restrict s,
                         const float* __restrict gain, int k, float* __restrict out0,
                         float* __restrict out1)
{
    constexpr int h = kSize / 2;
    const int m = h - k - int(sizeof(V) / sizeof(float)) + 1; // the mirrored bins, backwards
    V wr, wi, er, ei, orr, oi;
    Load(wr, c + k);
    Load(wi, s + k);
    Load(er, re + k);
    Load(ei, im + k);
    Load(orr, re + h + k);
    Load(oi, im + h + k);
    const V ar = er + (wr * orr - wi * oi), ai = ei + (wr * oi + wi * orr);
    Load(wr, c + m);
    Load(wi, s + m);
    Load(er, re + m);
    Load(ei, im + m);
    Load(orr, re + h + m);
    Load(oi, im + h + m);
    V br = er - (wr * orr - wi * oi), bi = ei - (wr * oi + wi * orr);
    Reverse(br);
    Reverse(bi);
    const V r0 = ar + br, i0 = ai - bi;
    const V r1 = ar - br, i1 = ai + bi;
    V m0 = r0 * r0 + i0 * i0, m1 = r1 * r1 + i1 * i1;
    Sqrt(m0);
    Sqrt(m1);
    V g = V{} + 0.5f;
    if (gain) {
        Load(g, gain + k);
        g = 0.5f * g;
    }
    Store(out0 + k, m0 * g);
    Store(out1 + k, m1 * g);
}

// The two real blocks' magnitudes from the transform Z of x0 + i x1:
// X0[k] = (Z[k] + conj Z[N-k]) / 2 and X1[k] = (Z[k] - conj Z[N-k]) / 2i, each times
// gain / 2; a vector of bins at a time against the mirrored bins.
template <bool Average, typename V>
FFT_INLINE void PairSpectrumBody(const float* in0, const float* in1, const float* window,
                                 const int* slot, const float* cosines, const float* sines,
                                 const float* gain, float* re, float* im, float* __restrict out0,
                                 float* __restrict out1)
{
    Run<true, Average, V>(in0, in1, window, slot, cosines, sines, re, im);
    // The last stage on the way: Z[k] = E[k] + w^k O[k] and, with m = N/2 - k,
    // Z[N - k] = E[m] - w^m O[m] (E, O the halves; w^k = exp(-2 pi i k / N)).
    constexpr int h = kSize / 2;
    const float* c = cosines + h - 1;
    const float* s = sines + h - 1;
    for (int k = 0; k < 8; ++k) {
        const int m = k == 0 ? 0 : h - k;
        const float ar = re[k] + (c[k] * re[h + k] - s[k] * im[h + k]);
        const float ai = im[k] + (c[k] * im[h + k] + s[k] * re[h + k]);
        float br = ar, bi = ai;
        if (k > 0) {
            br = re[m] - (c[m] * re[h + m] - s[m] * im[h + m]);
            bi = im[m] - (c[m] * im[h + m] + s[m] * re[h + m]);
        }
        const float r0 = ar + br, i0 = ai - bi;
        const float r1 = ar - br, i1 = ai + bi;
        const float g = gain ? 0.5f * gain[k] : 0.5f;
        out0[k] = std::sqrt(r0 * r0 + i0 * i0) * g;
        out1[k] = std::sqrt(r1 * r1 + i1 * i1) * g;
    }
    constexpr int w = int(sizeof(V) / sizeof(float));
    for (int k = 8; k < w; k += 8)
        PairBins<V8>(re, im, c, s, gain, k, out0, out1);
    for (int k = w; k < h; k += w)
        PairBins<V>(re, im, c, s, gain, k, out0, out1);
}

// The pair spectrum built for each vector unit (the results are the same on each); the
// best build is picked when the program loads. The widest units take sixteen floats a
// step where the runs are long enough.
#define FFT_PAIR_VERSION(isa, V)                                                                   \
    __attribute__((target(isa))) void PairSpectrum(                                                \
        const float* in0, const float* in1, const float* window, const int* slot,                  \
        const float* cosines, const float* sines, const float* gain, float* re, float* im,         \
        float* out0, float* out1, bool average)                                                    \
    {                                                                                              \
        if (average)                                                                               \
            PairSpectrumBody<true, V>(in0, in1, window, slot, cosines, sines, gain, re, im, out0,  \
                                      out1);                                                       \
        else                                                                                       \
            PairSpectrumBody<false, V>(in0, in1, window, slot, cosines, sines, gain, re, im, out0, \
                                       out1);                                                      \
    }

FFT_PAIR_VERSION("default", V8)
FFT_PAIR_VERSION("avx2", V8)
FFT_PAIR_VERSION("arch=x86-64-v4", V16)

} // namespace

// The first three stages as 8-point transforms straight from the block into the
// bit-reversed slots (slot[r] = rev(r) = 8 rev7(r) for r < N/8), then radix-2 decimation
// in time for the stage sizes 16 to N over contiguous rotations (the last one on the way
// to the magnitudes for a pair).
void CFft::Transform(const float* in, float* out)
{
    if (!m_pBitReverse || !m_pReal || !m_pImag || !m_pTwiddle)
        return;
    RealSpectrum(in, m_pLoadWindow, m_pBitReverse, m_pStageCos, m_pStageSin, m_pGain, m_pReal,
                 m_pImag, out);
}

void CFft::TransformPair(const float* in0, const float* in1, float* out0, float* out1)
{
    if (!m_pBitReverse || !m_pReal || !m_pImag || !m_pTwiddle)
        return;
    PairSpectrum(in0, in1, m_pLoadWindow, m_pBitReverse, m_pStageCos, m_pStageSin, m_pGain, m_pReal,
                 m_pImag, out0, out1, false);
}

void CFft::TransformPairAveraged(const float* in0, const float* in1, float* out0, float* out1)
{
    if (!m_pBitReverse || !m_pReal || !m_pImag || !m_pTwiddle)
        return;
    PairSpectrum(in0, in1, m_pLoadWindow, m_pBitReverse, m_pStageCos, m_pStageSin, m_pGain, m_pReal,
                 m_pImag, out0, out1, true);
}
