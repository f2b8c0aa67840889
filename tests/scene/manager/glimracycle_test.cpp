// Layered scenes whose layers connect a render chain back to itself: loading (which
// takes the Clear nodes out of the foreground) and running them end where the chain
// meets itself.
#include "tests/scene/manager/glimrafixture.h"

#include <QXmlStreamReader>

namespace {

class GlimraCycleTest : public GlimraFixture {};

TEST_F(GlimraCycleTest, LayersWithARenderChainLeadingBackToItselfLoadAndRun)
{
    const QString cycle = QStringLiteral(GLIMRA_TEST_DATA_DIR "/scene/screen_render_cycle.zqs");
    QXmlStreamReader reader("<Glimra><Scenes><Scene File=\"" + cycle + ";" + cycle +
                            ";\"/></Scenes></Glimra>");
    ASSERT_TRUE(m_pGlimra->DeserializeProject(&reader));
    ASSERT_EQ(m_pGlimra->m_ForegroundScenes.size(), 1);
    CScene* foreground = m_pGlimra->m_ForegroundScenes[0];
    ASSERT_NE(foreground->FindNode("S"), nullptr) << "the walk took nothing but Clear nodes out";
    for (int i = 0; i < 3; ++i)
        Step(0.1);
    EXPECT_NE(m_pGlimra->m_pActiveScene, nullptr);
}

} // namespace
