// SoundTexture: rows from a known analyser block, pacing, the ring's order in the
// texture, History changes and pulled inputs.
#include "memtextures.h"

#include "nodes/texture/soundtexturenode.h"
#include "ports/portdata.h"
#include "sound/soundanalyzer.h"
#include "tests/nodes/nodemaker.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testnodes;
using namespace testtextures;

namespace {

// An Int source for a connected input.
class CIntSource : public CNode {
public:
    // Gives the source one Int output named "Value", with a range of -100000 to 100000 and a start
    // of 0. The port is owned by this node and listed in m_OutPorts, so a connection to it can be
    // made by name.
    CIntSource()
    {
        m_pOut = new CPortInt("Value", "", 0, -100000, 100000);
        m_pOut->m_pOwner = this;
        m_OutPorts.push_back(m_pOut);
    }
    CPortInt* m_pOut;
};

// Each test gets a new sound texture node, its own analyser, a memory renderer and a 30 fps frame.
class SoundTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Node = MakeNodeOf(CSoundTextureNode::GetNodeInfo());
        // The analyser is attached before any Step, so every pass reads the blocks the test feeds.
        Node()->SetAnalyzer(&m_Analyzer);
        m_Frame.m_pRender = &m_Render;
        m_Frame.m_Dt = 1.0f / 30.0f;
    }
    // A block with a loud tone at bin 40 on the left and a quiet one at bin 160 on
    // the right; level scales both.
    void Feed(float level = 1.0f)
    {
        // Stereo is interleaved: frame i's left sample sits at 2i and its right sample at 2i+1.
        std::vector<float> block(2 * CSoundAnalyzer::kBlockFrames);
        for (int i = 0; i < CSoundAnalyzer::kBlockFrames; ++i) {
            // The left tone makes 40 cycles per 1024 samples with peak 0.8×level; the right makes
            // 160 cycles with peak 0.1×level.
            block[size_t(2 * i)] = float(level * 0.8 * std::sin(2 * M_PI * 40.0 * i / 1024.0));
            block[size_t(2 * i + 1)] = float(level * 0.1 * std::sin(2 * M_PI * 160.0 * i / 1024.0));
        }
        m_Analyzer.ProcessBlock(CSoundAnalyzer::kBlockFrames, block.data(), SBF_FloatStereo);
        m_Analyzer.SetEnabled(true);
        // Music must be flagged as present, because with no music the node writes no row (the end
        // of PacingAndNewBlocks checks this).
        m_Analyzer.m_MusicPresent = true;
    }
    void FeedSilence()
    {
        std::vector<float> block(2 * CSoundAnalyzer::kBlockFrames, 0.0f);
        m_Analyzer.ProcessBlock(CSoundAnalyzer::kBlockFrames, block.data(), SBF_FloatStereo);
        m_Analyzer.SetEnabled(true);
        m_Analyzer.m_MusicPresent = true;
    }
    void SetInt(const char* port, int value) { In<CPortInt>(m_Node.get(), port)->m_Value = value; }
    void Step()
    {
        // One pass at time 0 with the fixture's frame, whose m_Dt the node paces rows by.
        RunPass(m_Node.get(), 0.0f, &m_Frame);
        EndPass(m_Node.get());
    }
    CSoundTextureNode* Node() { return static_cast<CSoundTextureNode*>(m_Node.get()); }
    // Fetching asks the node for its texture through the memory renderer; the upload test counts
    // what these calls upload.
    CMemTexture* Fetch() { return Mem(Node()->GetTexture(&m_Render)); }

    CSoundAnalyzer m_Analyzer;
    CMemRender m_Render;
    CFrameInfo m_Frame;
    std::unique_ptr<CNode> m_Node;
};

TEST_F(SoundTextureTest, SpectrumRowFromAKnownBlock)
{
    Feed();
    // With amplification 2, each expected byte below is the analyser value doubled.
    In<CPortFloat>(m_Node.get(), "SpectrumAmplification")->m_Value = 2.0f;
    Step();
    CMemTexture* t = Fetch();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->TexelCount(), 256 * 256);
    // The newest row is the last one of the texture.
    const int64_t last = 255 * 256;
    uint32_t loudest = 0;
    int loudestAt = -1;
    for (int i = 0; i < 256; ++i) {
        // Bin i covers the range's slice i/256 to (i+1)/256; channel 0 is left and channel 1 is
        // right.
        const float l = m_Analyzer.GetSpectrum(i / 256.0f, (i + 1) / 256.0f, 0, 0);
        const float r = m_Analyzer.GetSpectrum(i / 256.0f, (i + 1) / 256.0f, 1, 0);
        const uint32_t texel = t->Texel(last + i);
        auto byte = [](double v) {
            // The byte is clamped and then truncated: 0.5 gives 127 and 1.2 gives 255.
            return v >= 1 ? 255u : v <= 0 ? 0u : uint32_t(float(v) * 255.0f);
        };
        // Red is the channel mean times the amplification, green is left, blue is right and alpha
        // stays 0. For example, l = 0.3 and r = 0.1 give red 0.4, which is byte 102.
        ASSERT_EQ(texel & 0xFF, byte(float(double(l + r) * 0.5 * 2.0))) << i;
        ASSERT_EQ((texel >> 8) & 0xFF, byte(l * 2.0f)) << i;
        ASSERT_EQ((texel >> 16) & 0xFF, byte(r * 2.0f)) << i;
        ASSERT_EQ(texel >> 24, 0u);
        if (((texel >> 8) & 0xFF) > loudest) {
            loudest = (texel >> 8) & 0xFF;
            loudestAt = i;
        }
    }
    EXPECT_GT(loudest, 100u);
    EXPECT_NEAR(loudestAt, 40, 2) << "the left tone's bin";
    // After a single step, only the newest row holds data.
    for (int64_t i = 0; i < last; ++i)
        ASSERT_EQ(t->Texel(i), 0u) << "older rows are still empty";
}

TEST_F(SoundTextureTest, SilenceAndZeroAmplification)
{
    SetInt("SoundType", 1);
    // This checks SoundType 1 on a silent block.
    FeedSilence();
    Step();
    CMemTexture* t = Fetch();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t->Texel(255 * 256 + i), 0x007F7F7Fu) << i;
    SetInt("SoundType", 0);
    // With amplification 0, even the loud block's spectrum row must be all zero.
    In<CPortFloat>(m_Node.get(), "SpectrumAmplification")->m_Value = 0.0f;
    Feed();
    Step();
    t = Fetch();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t->Texel(255 * 256 + i), 0u) << i;
    // Each new row pushes the earlier rows up by one.
    EXPECT_EQ(t->Texel(254 * 256), 0x007F7F7Fu) << "the waveform row moved up";
}

TEST_F(SoundTextureTest, PacingAndNewBlocks)
{
    // Each step is a frame length, whether a new block arrived, and whether a row is expected.
    // Step 2 has time but no block, so it writes nothing and the time is not carried. In steps 4
    // and 5, half a frame with a block writes nothing, and the next half frame writes with that
    // same block. In step 6, a 2 s stall writes one row only, and step 7 shows the stall left no
    // time over.
    struct {
        float dt;
        bool newBlock;
        bool row;
    } steps[] = {
        {1 / 30.0f, true, true},  {1 / 30.0f, false, false}, // no new block: tick spent
        {1 / 30.0f, true, true},  {1 / 60.0f, true, false},  {1 / 60.0f, false, true},
        {2.0f, true, true},       {1 / 60.0f, true, false}, // the stall left nothing
        {1 / 60.0f, false, true},
    };
    int rows = 0;
    for (const auto& s : steps) {
        if (s.newBlock)
            Feed();
        m_Frame.m_Dt = s.dt;
        const int before = Node()->GetNextRow();
        Step();
        rows += s.row;
        // The next row wraps at 256.
        EXPECT_EQ(Node()->GetNextRow(), (before + (s.row ? 1 : 0)) % 256) << rows;
    }
    // Feed sets m_MusicPresent back to true, so it is cleared again after feeding.
    m_Analyzer.m_MusicPresent = false;
    Feed();
    m_Analyzer.m_MusicPresent = false;
    const int before = Node()->GetNextRow();
    m_Frame.m_Dt = 1 / 30.0f;
    Step();
    EXPECT_EQ(Node()->GetNextRow(), before) << "no music, no row";
}

TEST_F(SoundTextureTest, OldestRowFirstAndUploadsOnlyAfterNewRows)
{
    SetInt("History", 4);
    CMemTexture* t = nullptr;
    for (int k = 0; k < 6; ++k) {
        // Amplifications of 0.1 to 0.6 make each later row louder.
        In<CPortFloat>(m_Node.get(), "SpectrumAmplification")->m_Value = 0.1f * float(k + 1);
        Feed();
        Step();
        t = Fetch();
    }
    ASSERT_EQ(t->TexelCount(), 4 * 256);
    // Rows written with amplifications 0.3, 0.4, 0.5, 0.6 (the first two overwritten).
    for (int r = 0; r < 4; ++r) {
        const uint32_t* ring = Node()->GetRing().data();
        // Writes land on ring rows 0,1,2,3,0,1, leaving next row 2. Texture row 0 is then ring row
        // 2 (amplification 0.3) and texture row 3 is ring row 1 (0.6).
        const int ringRow = (Node()->GetNextRow() + r) % 4;
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(t->Texel(r * 256 + i), ring[ringRow * 256 + i]) << r << "," << i;
    }
    EXPECT_LT((t->Texel(40) >> 8) & 0xFF, (t->Texel(3 * 256 + 40) >> 8) & 0xFF)
        << "louder rows are newer";
    const int uploads = t->m_Uploads;
    Fetch();
    // m_Uploads counts uploads; neither a repeated fetch nor a step with no new block may raise
    // it.
    EXPECT_EQ(t->m_Uploads, uploads) << "nothing new: no upload";
    m_Frame.m_Dt = 1 / 30.0f;
    Step(); // no new block
    Fetch();
    EXPECT_EQ(t->m_Uploads, uploads);
}

TEST_F(SoundTextureTest, HistoryOneIsOneDimensionalAndChangesClearTheRing)
{
    SetInt("History", 1);
    Feed();
    Step();
    CMemTexture* t = Fetch();
    EXPECT_EQ(t->GetShape(), TS_1D);
    EXPECT_EQ(Node()->m_Dimensions, 1);
    // Bin 40 is the loud left tone.
    EXPECT_NE(t->Texel(40), 0u);
    SetInt("History", 8);
    // With m_Dt 0 no row can be written, so the ring must be cleared only by the History change.
    m_Frame.m_Dt = 0.0f;
    Step();
    for (uint32_t v : Node()->GetRing())
        ASSERT_EQ(v, 0u);
    EXPECT_EQ(Fetch()->TexelCount(), 8 * 256);
}

TEST_F(SoundTextureTest, ConnectedInputsArrive)
{
    CIntSource source;
    ASSERT_TRUE(m_Node->Connect("History", &source, "Value"));
    // The value is set after connecting, so the node must pull it during the pass.
    source.m_pOut->m_Value = 16;
    Feed();
    Step();
    EXPECT_EQ(Fetch()->TexelCount(), 16 * 256);
    // The last texture request to the manager must already carry the connected height.
    EXPECT_EQ(m_Render.m_pManager->m_Requests.back().h, 16);
}

} // namespace
