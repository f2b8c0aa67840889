// Effects the shader compiler could not make in time, through the scene manager on the
// test display: each node type that compiles an author's text (Shader, CopyTexture, and
// the text effect of Clock and TextWriter) draws once the compile budget that put it off
// comes again, the effects a scene makes at the device's restore before the first update
// share the first frame's budget, the GL driver's links share it with the helper's compiles,
// a text that ends the compiler helper costs the frames little, and a helper that ends
// before it is ready leaves its Shader to the next one.
#include "tests/scene/manager/glimradrawfixture.h"

#include "nodes/node.h"
#include "util/workclock.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

class CompileBudgetGLTest : public GlimraDrawGLTest {
protected:
    // A Shader text for a RenderRect: the rectangle's grid (-1..1) squeezed into the
    // columns x0..x1 of clip space, all rows, in the colour `rgba`; `extra` goes before it.
    static QString PlacedText(double x0, double x1, const char* rgba, const char* extra = "")
    {
        return QStringLiteral(
                   "%1\n"
                   "struct PSInput { float4 hpos : POSITION; float2 tex : TEXCOORD0; };\n"
                   "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                   "  pi.hpos = float4(%2 + (vi.pos.x + 1.0) * %3, vi.pos.y, 0.0, 1.0);\n"
                   "  pi.tex = vi.tex; return pi; }\n"
                   "float4 PS_Program(PSInput pi) : COLOR {\n  return %4;\n}\n")
            .arg(QString::fromLatin1(extra))
            .arg(x0, 0, 'f', 6)
            .arg((x1 - x0) / 2.0, 0, 'f', 6)
            .arg(QString::fromLatin1(rgba));
    }
    // The text effect's Shader text: each glyph's quad, whole, in the colour `rgba`, the
    // object's coordinates scaled down around the clip-space point (cx, 0).
    static QString GlyphText(double cx, const char* rgba)
    {
        return QStringLiteral(
                   "struct PSInput { float4 hpos : POSITION; float2 tex : TEXCOORD0; };\n"
                   "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                   "  pi.hpos = float4(%1 + vi.pos.x * 0.08, vi.pos.y * 0.08, 0.0, 1.0);\n"
                   "  pi.tex = vi.tex; return pi; }\n"
                   "float4 PS_Program(PSInput pi) : COLOR {\n  return %2;\n}\n")
            .arg(cx, 0, 'f', 6)
            .arg(QString::fromLatin1(rgba));
    }
    // A RenderRect drawing `text` through a new Shader node, after the render chain's end
    // `previous`, which it becomes; the Shader node's name.
    static QString AddRect(CScene* scene, QString& previous, const QString& text)
    {
        const QString rect = scene->CreateNode("RenderRect")->GetName();
        const QString shader = scene->CreateNode("Shader")->GetName();
        EXPECT_TRUE(scene->Connect(previous, rect + ".Render"));
        EXPECT_TRUE(scene->Connect(shader + ".Effect", rect + ".Effect"));
        scene->FindInPort(shader + ".Shader")->SetValueString(text);
        previous = rect + ".Render";
        return shader;
    }
    // A RenderObject drawing `object` (a node's Object output) after `previous`.
    static void AddObject(CScene* scene, QString& previous, const QString& object)
    {
        const QString node = scene->CreateNode("RenderObject")->GetName();
        EXPECT_TRUE(scene->Connect(previous, node + ".Render"));
        EXPECT_TRUE(scene->Connect(object, node + ".Object"));
        previous = node + ".Render";
    }

    // The pixels of column `column` of `columns` (the window's whole height) that are of
    // the colour: each channel above 200 where `rgb` has it, below 60 where not.
    int Coloured(int column, int columns, const std::vector<int>& rgb)
    {
        int stride = 0;
        const std::vector<unsigned char> all = ReadAll(&stride);
        const int w = m_Render->GetWidth(), h = m_Render->GetHeight();
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = w * column / columns; x < w * (column + 1) / columns; ++x) {
                const unsigned char* p = &all[size_t(y) * size_t(stride) + size_t(x) * 3];
                const int got[3] = {p[2], p[1], p[0]}; // rows are BGR
                bool match = true;
                for (int c = 0; c < 3; ++c)
                    match = match && (rgb[size_t(c)] ? got[c] > 200 : got[c] < 60);
                n += match ? 1 : 0;
            }
        return n;
    }

    // A scene of `count` Shader effects in columns, white, each of its own two programs,
    // made the active one.
    CScene* WhiteColumns(const char* name, int count)
    {
        CScene* scene = ColorScene(name, "0 0 0 1");
        EXPECT_TRUE(scene->Disconnect("Clear1.Render", "Screen1.Render"));
        QString previous = QStringLiteral("Clear1.Render");
        for (int i = 0; i < count; ++i)
            AddRect(scene, previous,
                    PlacedText(-1.0 + 2.0 * i / count, -1.0 + 2.0 * (i + 1) / count,
                               "float4(1.0, 1.0, 1.0, 1.0)"));
        EXPECT_TRUE(scene->Connect(previous, "Screen1.Render"));
        m_pGlimra->m_Scenes.append(scene);
        m_pGlimra->SetActiveScene(scene);
        return scene;
    }
    // Frames until all `count` white columns are drawn (20 at most): the columns drawn in
    // each.
    std::vector<int> FramesUntilWhiteColumnsDrawn(int count)
    {
        std::vector<int> perFrame;
        do {
            Frame();
            int n = 0;
            for (int i = 0; i < count; ++i)
                n += Coloured(i, count, {255, 255, 255}) >= 100 ? 1 : 0;
            perFrame.push_back(n);
        } while (perFrame.back() < count && perFrame.size() < 20);
        return perFrame;
    }
};

// A scene in columns, left to right: five Shader effects in white, then a CopyTexture
// node's picture (green, shown through a Shader effect), a Clock (red) and a TextWriter
// (blue), which the update reaches after them. The five effects' ten programs take the
// compiler for the first two budgets (compiles of 45% of a limit, 1.35 s of 3 s: at most
// five start within a budget of two limits), so the three are put off in both: the
// CopyTexture's input changes in the second step, as its source's first texture is
// published, and asks for its compile again then, so only the nodes' own retries of a
// put-off compile bring them after that. They show within a few frames; the first frame
// is drawn without them.
TEST_F(CompileBudgetGLTest, CopyTextureClockAndTextWriterPutOffByASpentBudgetDrawInTheEnd)
{
    const CSlowShaderCompiler slow(std::chrono::milliseconds(1350),
                                   std::chrono::milliseconds(3000));
    // The frames wait for the compiler: the scene's show time on the clock must not end.
    m_pApp->m_pCfg->AutoGotoNextScene = false;
    CScene* scene = ColorScene("late", "0 0 0 1");
    ASSERT_TRUE(scene->Disconnect("Clear1.Render", "Screen1.Render"));
    const int kShaders = 5;
    const int kColumns = kShaders + 3;
    auto left = [](int column) { return -1.0 + 2.0 * column / kColumns; };
    auto centre = [&left](int column) { return left(column) + 1.0 / kColumns; };
    QString previous = QStringLiteral("Clear1.Render");
    for (int i = 0; i < kShaders; ++i)
        AddRect(scene, previous, PlacedText(left(i), left(i + 1), "float4(1.0, 1.0, 1.0, 1.0)"));

    // A 16x16 gradient copied through a text that writes green, shown through a Shader
    // effect that reads the copy's middle.
    const QString gradient = scene->CreateNode("Gradient")->GetName();
    scene->FindInPort(gradient + ".Width")->SetValueString("16");
    scene->FindInPort(gradient + ".Height")->SetValueString("16");
    const QString copy = scene->CreateNode("CopyTexture")->GetName();
    ASSERT_TRUE(scene->Connect(gradient + ".Texture", copy + ".Texture"));
    scene->FindInPort(copy + ".Shader")
        ->SetValueString("struct PSInput { float4 hpos : POSITION; float2 tex : TEXCOORD0; };\n"
                         "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                         "  pi.hpos = float4(vi.pos.xy * 2.0, 0.0, 1.0); pi.tex = vi.tex;\n"
                         "  return pi; }\n"
                         "float4 PS_Program(PSInput pi) : COLOR {\n"
                         "  return float4(0.0, 1.0, 0.0, 1.0);\n}\n");
    const QString shown = AddRect(scene, previous,
                                  PlacedText(left(kShaders), left(kShaders + 1),
                                             "float4(tex2D(tex1, float2(0.5, 0.5)).rgb, 1.0)"));
    ASSERT_TRUE(scene->Connect(copy + ".Texture", shown + ".Texture1"));

    const QString clock = scene->CreateNode("Clock")->GetName();
    scene->FindInPort(clock + ".Shader")
        ->SetValueString(GlyphText(centre(kShaders + 1), "float4(1.0, 0.0, 0.0, 1.0)"));
    // Both faces: the quads' winding in the frame's target is not what is tested.
    scene->FindInPort(clock + ".CullMode")->SetValueString("0");
    AddObject(scene, previous, clock + ".Object");

    const QString writer = scene->CreateNode("TextWriter")->GetName();
    scene->FindInPort(writer + ".TextLines")->SetValueString("HI");
    scene->FindInPort(writer + ".UseCharsPerSec")->SetValueString("0"); // all at once
    scene->FindInPort(writer + ".ResetDelay")->SetValueString("-1");    // never starts over
    scene->FindInPort(writer + ".Expression")->SetValueString("col.a = 1;");
    scene->FindInPort(writer + ".Shader")
        ->SetValueString(GlyphText(centre(kShaders + 2), "float4(0.0, 0.0, 1.0, 1.0)"));
    scene->FindInPort(writer + ".CullMode")->SetValueString("0");
    AddObject(scene, previous, writer + ".Object");
    ASSERT_TRUE(scene->Connect(previous, "Screen1.Render"));
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);

    const std::vector<int> colours[3] = {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}};
    const char* const names[3] = {"CopyTexture", "Clock", "TextWriter"};
    // Pixels of each of the three columns in its node's colour, frame by frame.
    std::vector<std::vector<int>> frames;
    auto nextFrame = [&] {
        Frame();
        std::vector<int> counts;
        for (int k = 0; k < 3; ++k)
            counts.push_back(Coloured(kShaders + k, kColumns, colours[k]));
        frames.push_back(counts);
    };
    auto allDrawn = [&frames] {
        const std::vector<int>& last = frames.back();
        return std::all_of(last.begin(), last.end(), [](int n) { return n >= 100; });
    };
    nextFrame();
    EXPECT_EQ(frames[0], (std::vector<int>{0, 0, 0})) << "not put off by the budget";
    const int kMostFrames = 30;
    while (!allDrawn() && int(frames.size()) < kMostFrames)
        nextFrame();
    const std::string perFrame = ::testing::PrintToString(frames);
    for (int k = 0; k < 3; ++k)
        EXPECT_GE(frames.back()[size_t(k)], 100) << names[k] << " never drawn: " << perFrame;
    for (int i = 0; i < kShaders; ++i)
        EXPECT_GE(Coloured(i, kColumns, {255, 255, 255}), 100) << "Shader " << i + 1;
}

// A scene of two Shader effects through a compiler helper that crashes on every program of
// the left one's text (it holds a marker): a text that ends the helper is tried once more
// at once, then failed for the run, not asked for again at every frame as a compile the
// next frame may pass would be. The right one draws white all along.
TEST_F(CompileBudgetGLTest, AProgramThatCrashesTheCompilerReachesItAtMostTwice)
{
    const QString crashes = m_Dir.filePath("crashes.txt");
    const char kMarker[] = "// crashes the compiler";
    const CSlowShaderCompiler fragile(
        {std::string("crash:") + kMarker + ":" + QFile::encodeName(crashes).toStdString()},
        platform::fx::DefaultCompileLimits().program);
    m_pApp->m_pCfg->AutoGotoNextScene = false; // one scene all along, however slow the frames
    CScene* scene = ColorScene("crash", "0 0 0 1");
    ASSERT_TRUE(scene->Disconnect("Clear1.Render", "Screen1.Render"));
    QString previous = QStringLiteral("Clear1.Render");
    AddRect(scene, previous, PlacedText(-1.0, 0.0, "float4(1.0, 0.0, 0.0, 1.0)", kMarker));
    AddRect(scene, previous, PlacedText(0.0, 1.0, "float4(1.0, 1.0, 1.0, 1.0)"));
    ASSERT_TRUE(scene->Connect(previous, "Screen1.Render"));
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);

    for (int i = 0; i < 100; ++i)
        Frame();
    QFile file(crashes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the marked text never reached the helper";
    const int lines = int(file.readAll().count('\n'));
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 2) << "crashes of the helper in 100 frames";
    EXPECT_EQ(At(0.75f, 0.5f), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(At(0.25f, 0.5f), (std::vector<int>{0, 0, 0}));
}

// The player's start: the engine's Init, then its first scene's effects made at the
// device's restore, before the first update begins a pass of the work clock. Eight Shader
// effects in columns, white, each of two programs that take the helper 600 ms of a limit
// of 3 s: the budget of 6 s before the first frame starts ten programs at most (the
// window's copy among them), so the first frame shows five of the effects at most, and
// the rest follow in the frames after it.
TEST_F(CompileBudgetGLTest, TheEffectsMadeAtTheRestoreBeforeTheFirstUpdateShareTheFirstFramesBudget)
{
    const CSlowShaderCompiler slow(std::chrono::milliseconds(600), std::chrono::milliseconds(3000));
    m_pApp->m_pCfg->AutoGotoNextScene = false;
    WorkClock::SetNowForTesting(nullptr); // no pass yet
    ASSERT_TRUE(m_pGlimra->Init());
    const int kEffects = 8;
    WhiteColumns("restore", kEffects);
    m_Render->SwitchToRenderWindow(0);
    m_pGlimra->RestoreDevice(m_Render.get());
    ASSERT_FALSE(WorkClock::HasPass());

    const std::vector<int> perFrame = FramesUntilWhiteColumnsDrawn(kEffects);
    const std::string frames = ::testing::PrintToString(perFrame);
    EXPECT_LE(perFrame[0], 5) << frames;
    EXPECT_EQ(perFrame.back(), kEffects) << frames;
}

// The GL driver's compile and link of an effect's programs (made slow on purpose here, 800
// ms an effect, beside a helper that compiles in milliseconds) shares the budget between
// two frames with the helper's compiles, as a long program's link can take as long as its
// compile. Eight Shader effects in columns, white, with a limit of 1.5 s, a budget of 3 s:
// at most four effects are made before a frame (the fifth finds four links spent), where
// the helper's time alone would let all eight through; the rest follow in the frames
// after it.
TEST_F(CompileBudgetGLTest, TheLinksOfAFramesEffectsShareItsBudgetWithTheHelper)
{
    const CSlowShaderCompiler quick(std::chrono::milliseconds(0), std::chrono::milliseconds(1500));
    // Until the slow compiler's end forgets the run.
    platform::fx::SetProgramWorkDelayForTesting(std::chrono::milliseconds(800));
    m_pApp->m_pCfg->AutoGotoNextScene = false;
    const int kEffects = 8;
    WhiteColumns("links", kEffects);
    const std::vector<int> perFrame = FramesUntilWhiteColumnsDrawn(kEffects);
    const std::string frames = ::testing::PrintToString(perFrame);
    EXPECT_LE(perFrame[0], 4) << frames;
    EXPECT_EQ(perFrame.back(), kEffects) << frames;
}

// A Shader node whose compile meets a helper that ends before it is ready (it crashes as
// it warms up, at its first start here) draws at a frame after it: that failure moves the
// count the node compiles again by, and the next helper starts well. The window's copy is
// made first, with a helper that starts well.
TEST_F(CompileBudgetGLTest, AShaderWhoseHelperEndsBeforeItIsReadyDrawsInTheEnd)
{
    m_pApp->m_pCfg->AutoGotoNextScene = false;
    CScene* scene = ColorScene("start", "0 0 0 1");
    ASSERT_TRUE(scene->Disconnect("Clear1.Render", "Screen1.Render"));
    QString previous = QStringLiteral("Clear1.Render");
    const QString shader =
        AddRect(scene, previous, PlacedText(-1.0, 1.0, "float4(1.0, 1.0, 1.0, 1.0)"));
    ASSERT_TRUE(scene->Connect(previous, "Screen1.Render"));
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);
    Frame();
    ASSERT_EQ(Centre(), (std::vector<int>{255, 255, 255}));

    const QString starts = m_Dir.filePath("starts.txt");
    const CSlowShaderCompiler fragile({"crashes:1:" + QFile::encodeName(starts).toStdString()},
                                      platform::fx::DefaultCompileLimits().program);
    CPort* text = scene->FindInPort(shader + ".Shader");
    text->SetValueString(PlacedText(-1.0, 1.0, "float4(1.0, 0.0, 0.0, 1.0)"));
    text->m_Changed = true; // as a command that sets the port marks it
    std::vector<std::vector<int>> frames;
    do {
        Frame();
        frames.push_back(Centre());
    } while (frames.back() != std::vector<int>{255, 0, 0} && frames.size() < 10);
    EXPECT_EQ(frames.back(), (std::vector<int>{255, 0, 0})) << ::testing::PrintToString(frames);
    QFile file(starts);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count('\n'), 2) << "helpers started";
}

} // namespace
