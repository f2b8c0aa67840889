/*
 * Turns the sound analyzer's spectrum or waveform into a dynamic texture whose rows form a
 * scrolling history. Update adds at most one row about every thirtieth of a second, and only when
 * the analyzer has a new block. Each row is written into a ring of History rows, and an upload is
 * flagged for every device. RestoreDevice creates each device's texture with a height taken from
 * the ring, so the ring must be sized by an Update first. GetTexture uploads lazily, copying the
 * ring oldest row first whenever that device's flag is set.
 */
#include "nodes/texture/soundtexturenode.h"

#include "app/apptypewin.h"
#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/renderdevice.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "render/texturemanager.h"
#include "scene/frameinfo.h"
#include "sound/soundanalyzer.h"
#include "util/colour.h"

#include <algorithm>
#include <cstring>

namespace {
float Unit(float v)
{
    return std::min(std::max(v, 0.0f), 1.0f);
}
} // namespace

CNodeInfo* CSoundTextureNode::GetNodeInfo()
{
    // The record is built once, on the first call, and is never freed; its factory makes a fresh
    // node for each instance.
    static CNodeInfo* info = [] {
        auto* i =
            new CNodeInfo(4, "SoundTexture", []() -> CNode* { return new CSoundTextureNode; });
        i->m_Desc = "Creates a texture with the sound spectrum or waveform of the left and right "
                    "channel in the g and b color component and the mono in the r component. "
                    "Middle point is 0.5 for the waveform.";
        CPortInt* type = i->AddInPort(
            new CPortInt("SoundType", "The type of sound we should add to the texture", 0, 0, 1));
        type->AddNamedValue(0, "Spectrum");
        type->AddNamedValue(1, "Waveform");
        i->AddInPort(new CPortInt(
            "History", "Number of historical values to keep. This is the height of the texture",
            256, 1, 4096));
        i->AddInPort(
            new CPortFloat("SpectrumAmplification",
                           "How much to amplifying the spectrum before adding it to the texture",
                           1.0f, 0.1f, 0.0f, 100.0f));
        i->AddOutPort(new CPortTexture("Texture", "Texture"));
        return i;
    }();
    return info;
}

// The casts are unchecked, so the port names looked up here must match those added in GetNodeInfo.
bool CSoundTextureNode::Init()
{
    m_pSoundType = static_cast<CPortInt*>(FindInPort("SoundType"));
    m_pHistory = static_cast<CPortInt*>(FindInPort("History"));
    m_pAmplification = static_cast<CPortFloat*>(FindInPort("SpectrumAmplification"));
    m_pTexture = static_cast<CPortTexture*>(FindOutPort("Texture"));
    for (bool& upload : m_Upload)
        upload = false;
    m_LastBlock = 0;
    m_Accumulator = 0.0f;
    return true;
}

const CSoundAnalyzer* CSoundTextureNode::GetAnalyzer() const
{
    if (m_pAnalyzer)
        return m_pAnalyzer;
    return g_pAppType ? g_pAppType->m_pSoundAnalyzer : nullptr;
}

void CSoundTextureNode::Update(float time, CFrameInfo* frame)
{
    m_pTexture->Publish(this);
    // Values connected into the ports arrive only through a pull.
    UpdateInputs(time);
    // A History from a connection is not clamped by the port.
    const int history = std::min(std::max(m_pHistory->m_Value, 1), 4096);
    // The ring is rebuilt from zeroed rows when the history changes. A History of 256 gives 256 ×
    // kWidth texels, with writing starting again at row 0.
    if (history != m_RingHistory || int64_t(m_Ring.size()) < int64_t(history) * kWidth) {
        m_RingHistory = history;
        m_NextRow = 0;
        m_Ring.assign(size_t(history) * kWidth, 0u);
        SetAllDevicesDirty();
        m_Accumulator = 0.0f;
    }

    // A null frame adds no time, so no row is made in that step.
    m_Accumulator += frame ? frame->m_Dt : 0.0f;
    if (double(m_Accumulator) < 1.0 / 30.0)
        return;
    // Keeping the remainder holds the average at 30 rows per second. For example, 0.05 s leaves
    // about 0.0167 s toward the next row.
    if (m_Accumulator <= 0.1f)
        m_Accumulator -= 0.033333335f;
    else
        m_Accumulator = 0.0f; // a stall gives one row, not a burst

    const CSoundAnalyzer* analyzer = GetAnalyzer();
    // Comparing block counters keeps a row from being repeated from the same analyzer block. With
    // History 4, rows are written at 0, 1, 2, 3, then 0 again.
    if (analyzer && analyzer->IsSoundAvailable() && analyzer->m_BlockCounter != m_LastBlock) {
        m_LastBlock = analyzer->m_BlockCounter;
        MakeRow(*analyzer, m_pSoundType->m_Value, m_pAmplification->m_Value,
                m_Ring.data() + size_t(m_NextRow) * kWidth);
        m_NextRow = (m_NextRow + 1) % history;
        for (bool& upload : m_Upload)
            upload = true;
    }
    m_Flags = 0;
    // A history of one row is reported as one-dimensional.
    m_Dimensions = history == 1 ? 1 : 2;
}

void CSoundTextureNode::MakeRow(const CSoundAnalyzer& analyzer, int soundType, float amp,
                                uint32_t* row)
{
    for (int i = 0; i < kWidth; ++i) {
        float r, g, b;
        // Column i takes the band from i/256 to (i+1)/256. With left 0.4, right 0.2 and amp 2, the
        // channels are r 0.6, g 0.8 and b 0.4. Any SoundType other than 0 takes the waveform
        // branch.
        if (soundType == 0) {
            const float from = float(i) / 256.0f;
            const float to = float(i + 1) / 256.0f;
            const float left = analyzer.GetSpectrum(from, to, 0, 0);
            const float right = analyzer.GetSpectrum(from, to, 1, 0);
            r = float(double(left + right) * 0.5 * double(amp));
            g = left * amp;
            b = right * amp;
        } else {
            const float t = float(i) / 256.0f;
            const double left = analyzer.GetWaveform(t, 0);
            const double right = analyzer.GetWaveform(t, 1);
            // This maps the range -1 to 1 onto 0 to 1. With left 0.5 and right -0.5, the channels
            // are r 0.5, g 0.75 and b 0.25.
            r = float((left + right) * 0.5 * 0.5 + 0.5);
            g = float(left * 0.5 + 0.5);
            b = float(right * 0.5 + 0.5);
        }
        // Channels are clamped to the range 0 to 1 before packing, and alpha is always 0.
        row[i] = PackColorRGBA32(Unit(r), Unit(g), Unit(b), 0.0f);
    }
}

bool CSoundTextureNode::RestoreDevice(CRender* render)
{
    CCallTrace trace("CSoundTextureNode::RestoreDevice");
    CTextureManager* manager = render ? render->GetTextureManager() : nullptr;
    if (!manager)
        return false;
    const int device = GetRenderDeviceIndex(render);
    // Before any Update has sized the ring, the texture is created one row high.
    const int height = m_RingHistory > 0 ? m_RingHistory : 1;
    m_Textures[device] = manager->GetTexture(kWidth, height, 0, TF_A8R8G8B8, TT_Dynamic);
    if (!m_Textures[device]) {
        CLog::LogCheckFailed("!(dObjs->m_Texture = render->GetTextureManager()->GetTexture(width, "
                             "height, 0, TF_A8R8G8B8, TT_Dynamic))",
                             "nodes\\texture\\soundtexture", 97);
        return false;
    }
    m_TexWidth = kWidth;
    m_TexHeight = height;
    // A new texture starts without the ring's contents, so it is marked for a full upload.
    m_Upload[device] = true;
    return true;
}

void CSoundTextureNode::InvalidateDevice(CRender* render)
{
    m_Textures[GetRenderDeviceIndex(render)].clear();
}

CTexturePtr CSoundTextureNode::GetTexture(CRender* render)
{
    const int device = GetRenderDeviceIndex(render);
    CTexturePtr texture = m_Textures[device];
    // The upload waits until a texture is requested, and happens only once per flag setting.
    if (!texture || !m_Upload[device])
        return texture;
    m_Upload[device] = false;
    unsigned char* texels = texture->Lock();
    const int rows = std::min(m_TexHeight, m_RingHistory);
    if (texels && rows > 0 && int64_t(m_Ring.size()) >= int64_t(rows) * kWidth) {
        // Oldest row (the next to be written) first, so the newest row ends last.
        const int oldest = m_NextRow < rows ? m_NextRow : 0;
        const size_t rowBytes = size_t(kWidth) * 4;
        int out = 0;
        for (int r = oldest; r < rows; ++r, ++out)
            std::memcpy(texels + size_t(out) * rowBytes, m_Ring.data() + size_t(r) * kWidth,
                        rowBytes);
        for (int r = 0; r < oldest; ++r, ++out)
            std::memcpy(texels + size_t(out) * rowBytes, m_Ring.data() + size_t(r) * kWidth,
                        rowBytes);
    }
    texture->Unlock();
    return texture;
}
