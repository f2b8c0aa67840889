#include "sound/fft.h"

#include <cmath>

namespace {
constexpr int kInputCount = 576;
constexpr int kSize = 1024;
constexpr int kBits = 10;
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
    m_pBitReverse = nullptr;
    m_pWindow = nullptr;
    m_pGain = nullptr;
    m_pReal = nullptr;
    m_pImag = nullptr;
    m_pTwiddle = nullptr;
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

    if (windowPower > 0.0f) {
        m_pWindow = new float[kInputCount];
        for (int i = 0; i < kInputCount; ++i) {
            const float h =
                0.5f * std::sin(float(i) * 6.2831855f / float(kInputCount) - 1.5707964f) + 0.5f;
            m_pWindow[i] = windowPower == 1.0f ? h : std::pow(h, windowPower);
        }
    }

    m_pGain = new float[kSize / 2];
    for (int i = 0; i < kSize / 2; ++i)
        m_pGain[i] = -0.1f * std::log(float(kSize / 2 - i) / float(kSize / 2));

    m_pReal = new float[kSize];
    m_pImag = new float[kSize];
}

// The windowed block, zero-padded, in bit-reversed order; im may be null (real input).
void CFft::LoadInput(const float* re, const float* im)
{
    for (int i = 0; i < m_Size; ++i) {
        const int r = m_pBitReverse[i];
        if (r < m_InputCount) {
            const float w = m_pWindow ? m_pWindow[r] : 1.0f;
            m_pReal[i] = re[r] * w;
            m_pImag[i] = im ? im[r] * w : 0.0f;
        } else {
            m_pReal[i] = 0.0f;
            m_pImag[i] = 0.0f;
        }
    }
}

// Radix-2 decimation in time; each stage turns its rotation by the stage's twiddle
// (the rotation itself is carried in double so that it does not drift).
void CFft::Butterflies()
{
    float* re = m_pReal;
    float* im = m_pImag;
    const int n = m_Size;

    // Stage size 2: the rotation is 1.
    for (int k = 0; k < n; k += 2) {
        const float tr = re[k + 1], ti = im[k + 1];
        re[k + 1] = re[k] - tr;
        im[k + 1] = im[k] - ti;
        re[k] += tr;
        im[k] += ti;
    }

    int stage = 1;
    for (int a = 4; a <= n; a <<= 1, ++stage) {
        const int half = a >> 1;
        const double c = m_pTwiddle[2 * stage];
        const double s = m_pTwiddle[2 * stage + 1];
        double wr = 1.0, wi = 0.0;
        for (int j = 0; j < half; ++j) {
            const float fr = float(wr), fi = float(wi);
            for (int k = j; k < n; k += a) {
                const int m = k + half;
                const float tr = fr * re[m] - fi * im[m];
                const float ti = fr * im[m] + fi * re[m];
                re[m] = re[k] - tr;
                im[m] = im[k] - ti;
                re[k] += tr;
                im[k] += ti;
            }
            const double t = wr * c - wi * s;
            wi = wr * s + wi * c;
            wr = t;
        }
    }
}

void CFft::Transform(const float* in, float* out)
{
    if (!m_pBitReverse || !m_pReal || !m_pImag || !m_pTwiddle)
        return;
    LoadInput(in, nullptr);
    Butterflies();
    for (int i = 0; i < m_Size / 2; ++i) {
        const float mag = std::sqrt(m_pReal[i] * m_pReal[i] + m_pImag[i] * m_pImag[i]);
        out[i] = m_pGain ? mag * m_pGain[i] : mag;
    }
}

void CFft::TransformPair(const float* in0, const float* in1, float* out0, float* out1)
{
    if (!m_pBitReverse || !m_pReal || !m_pImag || !m_pTwiddle)
        return;
    LoadInput(in0, in1);
    Butterflies();
    // With Z = X0 + i X1 for real x0, x1: X0[k] = (Z[k] + conj Z[N-k]) / 2 and
    // X1[k] = (Z[k] - conj Z[N-k]) / 2i; only the magnitudes are needed.
    const int n = m_Size;
    for (int k = 0; k < n / 2; ++k) {
        const int m = (n - k) & (n - 1);
        const float ar = m_pReal[k], ai = m_pImag[k];
        const float br = m_pReal[m], bi = m_pImag[m];
        const float r0 = ar + br, i0 = ai - bi; // Z[k] + conj Z[N-k]
        const float r1 = ar - br, i1 = ai + bi; // Z[k] - conj Z[N-k]
        const float g = m_pGain ? m_pGain[k] : 1.0f;
        out0[k] = 0.5f * std::sqrt(r0 * r0 + i0 * i0) * g;
        out1[k] = 0.5f * std::sqrt(r1 * r1 + i1 * i1) * g;
    }
}
