// Layered scenes whose layers connect a render chain back to itself: loading (which
// takes the Clear nodes out of the foreground) and running them end where the chain
// meets itself.
#include "tests/scene/manager/glimrafixture.h"

#include "nodes/node.h"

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

// Every layered load takes the Clear nodes out of every foreground scene, the ones loaded
// before it included: a Clear put into an earlier foreground since its own load is taken
// out by the next one.
TEST_F(GlimraCycleTest, EachLayeredLoadTakesTheClearNodesOutOfEveryForeground)
{
    const QString file = QStringLiteral(GLIMRA_TEST_DATA_DIR "/scene/transform_object_cycle.zqs");
    ASSERT_NE(m_pGlimra->PrepareLayeredScenes(file + ";" + file + ";"), nullptr);
    ASSERT_EQ(m_pGlimra->m_ForegroundScenes.size(), 1);
    CScene* first = m_pGlimra->m_ForegroundScenes[0];
    CNode* clear = first->CreateNode(QStringLiteral("Clear"));
    ASSERT_NE(clear, nullptr);
    clear->SetName(QStringLiteral("C"));
    ASSERT_TRUE(first->Connect(QStringLiteral("C.Render"), QStringLiteral("RO.Render")));

    ASSERT_NE(m_pGlimra->PrepareLayeredScenes(file + ";" + file + ";"), nullptr);
    ASSERT_EQ(m_pGlimra->m_ForegroundScenes.size(), 2);
    EXPECT_EQ(first->FindNode(QStringLiteral("C")), nullptr);
    EXPECT_NE(first->FindNode(QStringLiteral("RO")), nullptr);
}

} // namespace
