#pragma once
// CFft: the magnitude spectrum of one block of 576 samples: Hann-windowed, zero-padded
// to a 1024-point FFT, unscaled, each bin times a gain that removes DC and lifts the
// highs. Tables are built once by Init; Transform allocates nothing.
#include <cstdint>

class CFft {
public:
    CFft() = default;
    ~CFft();
    CFft(const CFft&) = delete;
    CFft& operator=(const CFft&) = delete;

    // Builds every table for 576 input samples and 1024 points. windowPower: 1 gives the
    // Hann window, other positive values raise it to that power, 0 or less: no window.
    void Init(float windowPower);

    // in: 576 samples; out: 512 bins, |X[i]| * gain[i]. Does nothing before Init.
    void Transform(const float* in, float* out);

    // Two real blocks at once (one complex FFT, split afterwards); the same bins as two
    // calls of Transform up to float rounding.
    void TransformPair(const float* in0, const float* in1, float* out0, float* out1);

    // TransformPair of the two blocks' two-tap averages (p[0] = x[0],
    // p[i] = (x[i - 1] + x[i]) / 2), made on the way; the same bins as averaging first.
    void TransformPairAveraged(const float* in0, const float* in1, float* out0, float* out1);

    int m_InputCount = 0;         // 576
    int m_Size = 0;               // 1024
    int* m_pBitReverse = nullptr; // [m_Size]
    float* m_pWindow = nullptr;   // [m_InputCount], null without a window
    float* m_pGain = nullptr;     // [m_Size / 2]
    float* m_pReal = nullptr;     // [m_Size] work buffer
    float* m_pImag = nullptr;     // [m_Size] work buffer
    float* m_pTwiddle = nullptr;  // (cos, sin) of -2pi/a for the stage sizes a = 2..m_Size

private:
    void Free();

    // Per stage of size a >= 8, its a/2 rotations exp(-2 pi i j / a) at offset a/2 - 1
    // (computed in double, so they do not drift).
    float* m_pStageCos = nullptr;
    float* m_pStageSin = nullptr;
    // The window for the load (1 everywhere without one).
    float* m_pLoadWindow = nullptr;
};
