/*
 * Checks CFft against a direct DFT. Init builds the bit-reversal, window and gain tables.
 * Transform turns 576 input samples into 512 gain-scaled magnitudes of a 1024-point transform. The
 * pair variants are compared with separate transforms and with input that was averaged first.
 * Further tests cover a constant block, a transform before Init, and calling Init again.
 */
#include "sound/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

// The reference: a direct DFT of the Hann-windowed block zero-padded to 1024, times
// the gain table.
std::vector<float> ReferenceSpectrum(const CFft& fft, const std::vector<float>& in)
{
    std::vector<float> out(512);
    // Only the 576 input samples are summed because the padding is zeros. The angle still divides
    // by 1024, so bin k matches bin k of the padded transform.
    for (int k = 0; k < 512; ++k) {
        std::complex<double> sum = 0;
        for (int i = 0; i < 576; ++i) {
            const double angle = -2.0 * M_PI * double(k) * double(i) / 1024.0;
            // A null window, as left by power 0, acts as a rectangular window of weight 1.
            const double w = fft.m_pWindow ? double(fft.m_pWindow[i]) : 1.0;
            sum += double(in[i]) * w * std::polar(1.0, angle);
        }
        out[k] = float(std::abs(sum) * fft.m_pGain[k]);
    }
    return out;
}

// Kind 0 is a sine exactly on bin 40, kind 1 an impulse at sample 300, kind 2 a constant 0.7, and
// any other kind uniform noise. The seed 42 + kind makes each kind repeatable.
std::vector<float> Signal(int kind)
{
    std::vector<float> s(576);
    std::mt19937 rng(42 + kind);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int i = 0; i < 576; ++i) {
        switch (kind) {
        case 0:
            s[i] = std::sin(2.0f * float(M_PI) * 40.0f * float(i) / 1024.0f);
            break;
        case 1:
            s[i] = i == 300 ? 1.0f : 0.0f;
            break;
        case 2:
            s[i] = 0.7f;
            break;
        default:
            s[i] = uniform(rng);
            break;
        }
    }
    return s;
}

TEST(Fft, InitBuildsTheTables)
{
    CFft fft;
    fft.Init(1.0f);
    EXPECT_EQ(fft.m_InputCount, 576);
    EXPECT_EQ(fft.m_Size, 1024);
    // These are 10-bit reversals: 1 becomes 512, 3 becomes 768, and 1023 maps to itself.
    EXPECT_EQ(fft.m_pBitReverse[1], 512);
    EXPECT_EQ(fft.m_pBitReverse[3], 768);
    EXPECT_EQ(fft.m_pBitReverse[1023], 1023);
    // Hann over the 576 input samples: 0 at the start, 1 in the middle.
    EXPECT_NEAR(fft.m_pWindow[0], 0.0f, 1e-6f);
    EXPECT_NEAR(fft.m_pWindow[288], 1.0f, 1e-6f);
    EXPECT_NEAR(fft.m_pWindow[144], 0.5f, 1e-5f);
    // The gain removes DC and lifts the highs.
    EXPECT_EQ(fft.m_pGain[0], 0.0f);
    EXPECT_NEAR(fft.m_pGain[511], 0.6238f, 1e-4f);
    EXPECT_NEAR(fft.m_pGain[256], -0.1f * std::log(0.5f), 1e-6f);

    CFft squared;
    squared.Init(2.0f);
    // A window power of 2 squares the Hann value: 0.5² = 0.25.
    EXPECT_NEAR(squared.m_pWindow[144], 0.25f, 1e-5f);
    CFft plain;
    plain.Init(0.0f);
    EXPECT_EQ(plain.m_pWindow, nullptr);
}

TEST(Fft, TransformMatchesADirectTransform)
{
    for (float windowPower : {1.0f, 0.0f, 2.0f}) {
        CFft fft;
        fft.Init(windowPower);
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(testing::Message() << "window " << windowPower << ", signal " << kind);
            const std::vector<float> in = Signal(kind);
            const std::vector<float> expected = ReferenceSpectrum(fft, in);
            std::vector<float> out(512, -1.0f);
            fft.Transform(in.data(), out.data());
            // Float rounding grows with the block's total magnitude.
            float total = 0.0f;
            for (float v : in)
                total += std::fabs(v);
            for (int k = 0; k < 512; ++k)
                ASSERT_NEAR(out[k], expected[k], 1e-5f * total * fft.m_pGain[k] + 1e-6f)
                    << "bin " << k;
        }
    }
}

TEST(Fft, TransformPairEqualsTwoTransforms)
{
    CFft fft;
    fft.Init(1.0f);
    const std::vector<float> a = Signal(0), b = Signal(3);
    std::vector<float> a1(512), b1(512), a2(512), b2(512);
    fft.Transform(a.data(), a1.data());
    fft.Transform(b.data(), b1.data());
    fft.TransformPair(a.data(), b.data(), a2.data(), b2.data());
    for (int k = 0; k < 512; ++k) {
        // The tolerance is relative plus a floor of 1e-4. Separating two real signals from one
        // transform rounds differently from transforming each alone.
        ASSERT_NEAR(a2[k], a1[k], 1e-4f * (1.0f + a1[k])) << "bin " << k;
        ASSERT_NEAR(b2[k], b1[k], 1e-4f * (1.0f + b1[k])) << "bin " << k;
    }
}

TEST(Fft, TransformPairAveragedEqualsAveragingFirst)
{
    CFft fft;
    fft.Init(1.0f);
    const std::vector<float> a = Signal(3), b = Signal(1);
    std::vector<float> pa(576), pb(576);
    pa[0] = a[0];
    pb[0] = b[0];
    // pa and pb are two-tap averages that keep the first sample. The averaged pair must match
    // their transform bit for bit.
    for (int i = 1; i < 576; ++i) {
        pa[i] = 0.5f * (a[i - 1] + a[i]);
        pb[i] = 0.5f * (b[i - 1] + b[i]);
    }
    std::vector<float> a1(512), b1(512), a2(512, -1.0f), b2(512, -1.0f);
    fft.TransformPair(pa.data(), pb.data(), a1.data(), b1.data());
    fft.TransformPairAveraged(a.data(), b.data(), a2.data(), b2.data());
    for (int k = 0; k < 512; ++k) {
        ASSERT_EQ(a2[k], a1[k]) << "bin " << k;
        ASSERT_EQ(b2[k], b1[k]) << "bin " << k;
    }
}

TEST(Fft, ConstantBlockHasNothingInBinZero)
{
    CFft fft;
    fft.Init(1.0f);
    const std::vector<float> in = Signal(2);
    std::vector<float> out(512);
    fft.Transform(in.data(), out.data());
    // The zero gain at bin 0 removes the DC term entirely.
    EXPECT_EQ(out[0], 0.0f);
    // The window's leakage next to DC peaks below band 0 (bin 9 and up).
    const int peak = int(std::max_element(out.begin(), out.end()) - out.begin());
    EXPECT_GE(peak, 1);
    EXPECT_LT(peak, 9);
}

TEST(Fft, TransformBeforeInitLeavesTheOutputAlone)
{
    CFft fft;
    const std::vector<float> in = Signal(0);
    std::vector<float> out(512, 7.0f);
    fft.Transform(in.data(), out.data());
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[511], 7.0f);
}

TEST(Fft, InitAgainRebuildsWithoutLeaking)
{
    CFft fft;
    fft.Init(1.0f);
    // Init with power 0 must drop the earlier window to null, and a later Init with power 1 must
    // rebuild it.
    fft.Init(0.0f);
    EXPECT_EQ(fft.m_pWindow, nullptr);
    fft.Init(1.0f);
    EXPECT_NE(fft.m_pWindow, nullptr);
}

} // namespace
