#pragma once
// CSoundTextureNode ("SoundTexture", group 4): the last History rows of the music's
// spectrum or waveform as a 256 x History texture (red the mix, green the left and blue
// the right channel), oldest row first. At most one row every 1/30 s and only when the
// analyser has analysed a new block; the texture is uploaded when a consumer asks for
// it after a new row. Main thread only.
#include "nodes/node.h"
#include "nodes/pdtexture.h"

#include <cstdint>
#include <vector>

class CNodeInfo;
class CPortFloat;
class CPortInt;
class CPortTexture;
class CSoundAnalyzer;

class CSoundTextureNode : public CNode, public CPDTexture {
public:
    static constexpr int kWidth = 256;

    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    // Uploads the ring first when it has rows the texture does not show yet.
    CTexturePtr GetTexture(CRender* render) override;

    // One row of 256 texels from the analyser: SoundType 0 the spectrum times amp,
    // 1 the waveform around 0.5.
    static void MakeRow(const CSoundAnalyzer& analyzer, int soundType, float amp, uint32_t* row);

    // The analyser rows come from; the application's when none is set (tests set one).
    void SetAnalyzer(const CSoundAnalyzer* analyzer) { m_pAnalyzer = analyzer; }
    int GetNextRow() const { return m_NextRow; }
    const std::vector<uint32_t>& GetRing() const { return m_Ring; }

private:
    const CSoundAnalyzer* GetAnalyzer() const;

    CPortInt* m_pSoundType = nullptr;
    CPortInt* m_pHistory = nullptr;
    CPortFloat* m_pAmplification = nullptr;
    CPortTexture* m_pTexture = nullptr;
    const CSoundAnalyzer* m_pAnalyzer = nullptr; // not owned

    int m_TexWidth = 0; // the current texture's size; 0 before the first
    int m_TexHeight = 0;
    int m_RingHistory = 0; // rows the ring was laid out for
    std::vector<uint32_t> m_Ring;
    int m_NextRow = 0;
    bool m_Upload[kDeviceCount] = {};
    int64_t m_LastBlock = 0;
    float m_Accumulator = 0.0f;
};
