// The scene manager's switching logic on in-memory scenes with a hand-driven clock:
// shuffle bags, order and transitions in record mode, one-scene playlists, the
// too-slow rule, layered combinations and their wrapper pool, removal of scenes that
// are shown, presets and the menu.
#include "app/stats.h"
#include "nodes/composition/previouslayernode.h"
#include "nodes/composition/transitionnode.h"
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "platform/menu.h"
#include "ports/port.h"
#include "scene/frameprofiler.h"
#include "scene/playlist.h"
#include "sound/soundanalyzer.h"
#include "tests/scene/manager/glimrafixture.h"
#include "tests/scene/scenetestnodes.h"
#include "tests/support/fakerender.h"
#include "util/workclock.h"

#include <QXmlStreamReader>

#include <cmath>

#include <functional>
#include <set>

namespace {

class GlimraSwitchTest : public GlimraFixture {};

int CountLines(const std::vector<std::string>& lines, const std::string& prefix)
{
    int count = 0;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            ++count;
    return count;
}

TEST_F(GlimraSwitchTest, ShuffleBagShowsEveryStandaloneSceneOncePerCycle)
{
    AddScenes({"a", "b", "c"});
    Cfg()->RandomizeScene = true;
    std::set<QString> seen;
    for (int i = 0; i < 3; ++i) {
        CSceneBase* scene = m_pGlimra->ActivateAnotherScene(SC_Random, 0, false);
        ASSERT_NE(scene, nullptr);
        seen.insert(scene->GetId());
    }
    EXPECT_EQ(seen.size(), 3u);
    // The emptied half takes every scene back for the next cycle.
    EXPECT_EQ(m_pGlimra->m_Scenes.size(), 3);
    EXPECT_TRUE(m_pGlimra->m_UsedScenes.isEmpty());
    std::vector<std::string> picks;
    for (const std::string& line : LogLines())
        if (line.rfind("*** Picked standalone scene ", 0) == 0)
            picks.push_back(line.substr(line.find('/')));
    EXPECT_EQ(picks, (std::vector<std::string>{"/3 used: 0", "/2 used: 1", "/1 used: 2"}));
}

TEST_F(GlimraSwitchTest, ShowTimeLiesBetweenTheRunTimesOrIsTheEntrysOwn)
{
    AddScenes({"a", "b"});
    for (int i = 0; i < 50; ++i) {
        m_pGlimra->ActivateAnotherScene(SC_Next, 0, false);
        EXPECT_GE(m_pGlimra->m_ShowTime, 9.0f);
        EXPECT_LE(m_pGlimra->m_ShowTime, 14.0f);
    }
    m_pGlimra->m_Scenes[1]->m_ShowTime = 30.0f;
    m_pGlimra->m_SceneIndex = 0;
    m_pGlimra->ActivateAnotherScene(SC_Next, 0, false);
    EXPECT_EQ(m_pGlimra->m_ShowTime, 30.0f);

    // A random combination's wrapper has no show time of its own: a layer entry's
    // show time does not reach it.
    qDeleteAll(m_pGlimra->m_Scenes);
    m_pGlimra->m_Scenes.clear();
    m_pGlimra->m_BackgroundScenes.append(MakeScene("bg"));
    m_pGlimra->m_BackgroundScenes.last()->m_ShowTime = 40.0f;
    for (int i = 0; i < 10; ++i) {
        CSceneBase* combination = m_pGlimra->ActivateAnotherScene(SC_Random, 0, false);
        ASSERT_NE(combination, nullptr);
        ASSERT_EQ(combination->m_Kind, CSceneBase::SK_Layered);
        EXPECT_GE(m_pGlimra->m_ShowTime, 9.0f);
        EXPECT_LE(m_pGlimra->m_ShowTime, 14.0f);
        if (combination->m_Temporary)
            m_pGlimra->m_LayeredPool.append(static_cast<CSceneLayered*>(combination));
    }
}

TEST_F(GlimraSwitchTest, RecordModeGoesInOrderAndAlternatesTransitions)
{
    m_pApp->m_RunMode = RM_Record;
    Cfg()->AutoGotoNextScene = false; // record mode switches anyway
    Cfg()->RandomizeScene = true;     // and in order anyway
    Cfg()->MinRunTime = 2;
    Cfg()->MaxRunTime = 2;
    AddScenes({"a", "b", "c"});
    m_pGlimra->m_Transitions.append(MakeTransition("t1", 0.5f));
    m_pGlimra->m_Transitions.append(MakeTransition("t2", 0.5f));
    m_pGlimra->m_pActiveScene = m_pGlimra->ActivateAnotherScene(SC_Index, 0, false);
    m_pGlimra->ResetSceneTimer();

    QStringList shown = {ActiveId()};
    for (int i = 0; i < 30 * 10; ++i) {
        Step(1.0 / 30.0);
        if (ActiveId() != shown.last())
            shown << ActiveId();
    }
    EXPECT_EQ(shown.mid(0, 7), (QStringList{"a", "a#t1#b#", "b", "b#t2#c#", "c", "c#t1#a#", "a"}));
}

TEST_F(GlimraSwitchTest, TransitionEndsOnlyWhenItsSceneHasRunAndASecondHasPassed)
{
    AddScenes({"a", "b"});
    Cfg()->MinRunTime = 1;
    Cfg()->MaxRunTime = 1;
    // The transition's own time reaches 1.0 after 0.2 s; the manager still shows
    // it for 1 s of wall time.
    m_pGlimra->m_Transitions.append(MakeTransition("t", 0.2f));
    m_pGlimra->m_pActiveScene = m_pGlimra->ActivateAnotherScene(SC_Index, 0, false);
    m_pGlimra->ResetSceneTimer();
    int transitionSteps = 0;
    for (int i = 0; i < 30 * 4; ++i) {
        Step(1.0 / 30.0);
        if (m_pGlimra->m_pActiveScene->m_Kind == CSceneBase::SK_Transition) {
            EXPECT_EQ(m_pGlimra->m_ShowTime, 1.0f);
            ++transitionSteps;
        }
        if (ActiveId() == "b")
            break;
    }
    EXPECT_EQ(ActiveId(), "b");
    EXPECT_GE(transitionSteps, 30);
    EXPECT_LE(transitionSteps, 32);
    EXPECT_EQ(CountLines(LogLines(), "Transition done "), 1);
}

TEST_F(GlimraSwitchTest, WithoutAutomaticChangesFullScreenKeepsItsScene)
{
    Cfg()->AutoGotoNextScene = false;
    AddScenes({"a", "b"});
    m_pGlimra->m_pActiveScene = m_pGlimra->ActivateAnotherScene(SC_Index, 0, false);
    m_pGlimra->ResetSceneTimer();
    for (int i = 0; i < 60; ++i)
        Step(1.0);
    EXPECT_EQ(ActiveId(), "a");
}

TEST_F(GlimraSwitchTest, OneScenePlaylistKeepsItsSceneAndRestartsItsClock)
{
    AddScenes({"only"});
    m_pGlimra->m_Transitions.append(MakeTransition("t", 0.5f));
    CSceneBase* only = m_pGlimra->m_Scenes[0];
    m_pGlimra->m_pActiveScene = m_pGlimra->ActivateAnotherScene(SC_Index, 0, false);
    m_pGlimra->ResetSceneTimer();
    for (int i = 0; i < 15 * 30; ++i) {
        Step(1.0 / 30.0);
        ASSERT_EQ(m_pGlimra->m_pActiveScene, only) << "step " << i;
    }
    // Changes happened (and restarted the clock) without a transition.
    EXPECT_LT(m_pGlimra->m_StepCount, 15 * 30);
    EXPECT_EQ(CountLines(LogLines(), "Transition done"), 0);
}

struct STooSlowCase {
    ERunMode mode;
    bool switches;
};

class GlimraTooSlowTest : public GlimraFixture,
                          public ::testing::WithParamInterface<STooSlowCase> {};

TEST_P(GlimraTooSlowTest, FewStepsInFiveSecondsChangeTheSceneExceptInAWindow)
{
    m_pApp->m_RunMode = GetParam().mode;
    Cfg()->MinRunTime = 20;
    Cfg()->MaxRunTime = 20;
    AddScenes({"a", "b"});
    m_pGlimra->m_pActiveScene = m_pGlimra->ActivateAnotherScene(SC_Index, 0, false);
    m_pGlimra->ResetSceneTimer();
    for (int i = 0; i < 11; ++i)
        Step(0.5); // two steps a second
    EXPECT_EQ(ActiveId(), GetParam().switches ? "b" : "a");
    EXPECT_EQ(LogContains("Scene too slow. Switching to new scene. 2.000000 fps"),
              GetParam().switches);
}

INSTANTIATE_TEST_SUITE_P(Modes, GlimraTooSlowTest,
                         ::testing::Values(STooSlowCase{RM_FullScreen, true},
                                           STooSlowCase{RM_Preview, true},
                                           STooSlowCase{RM_Windowed, false}));

TEST_F(GlimraSwitchTest, EmptyListsChooseNothingWhateverTheChoice)
{
    for (int choice : {int(SC_Next), int(SC_Previous), int(SC_Random), int(SC_Index), 7}) {
        EXPECT_EQ(m_pGlimra->ActivateAnotherScene(choice, 5, true), nullptr);
        EXPECT_EQ(m_pGlimra->m_pActiveScene, nullptr);
    }
    Step(20.0); // the update tries again without harm
    EXPECT_EQ(m_pGlimra->m_pActiveScene, nullptr);
}

TEST_F(GlimraSwitchTest, ChoiceInOrderWithOnlyLayerListsBuildsACombination)
{
    m_pGlimra->m_BackgroundScenes.append(MakeScene("bg"));
    for (int choice : {int(SC_Next), int(SC_Previous), int(SC_Index)}) {
        CSceneBase* scene = m_pGlimra->ActivateAnotherScene(choice, 3, true);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->GetId(), "bg---");
    }
}

TEST_F(GlimraSwitchTest, IndexChoicesWrapAndClamp)
{
    AddScenes({"a", "b", "c"});
    struct {
        int choice;
        int index;
        int start;
        QString expected;
    } cases[] = {
        {SC_Next, 0, 2, "a"},   {SC_Previous, 0, 0, "c"}, {SC_Previous, 0, 2, "b"},
        {SC_Index, -4, 1, "a"}, {SC_Index, 1, 0, "b"},    {SC_Index, 99, 0, "c"},
        {SC_Next, 0, -8, "a"}, // a negative index set from outside stays inside
    };
    for (const auto& c : cases) {
        m_pGlimra->m_SceneIndex = c.start;
        CSceneBase* scene = m_pGlimra->ActivateAnotherScene(c.choice, c.index, false);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->GetId(), c.expected) << c.choice << " " << c.index << " " << c.start;
    }
}

TEST_F(GlimraSwitchTest, ARandomDrawOfOneStillPicksAStandaloneScene)
{
    AddScenes({"a", "b"});
    // The step is w ^ (w >> 19) while x, y and z are 0, and undoes itself: the first
    // draw (the show time) is 0xFFFFE000, the second (the choice) 0xFFFFFFFF.
    g_Random.x = g_Random.y = g_Random.z = 0;
    g_Random.w = 0xFFFFFFFFu;
    CRandom probe = g_Random;
    probe.GetFloat();
    ASSERT_EQ(probe.GetFloat(), 1.0f);
    CSceneBase* scene = m_pGlimra->ActivateAnotherScene(SC_Random, 0, false);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->m_Kind, CSceneBase::SK_Scene);
    EXPECT_TRUE(scene == m_pGlimra->m_Scenes.value(0) || scene == m_pGlimra->m_UsedScenes.value(0));
}

TEST_F(GlimraSwitchTest, LayeredPicksReuseOnePooledWrapper)
{
    for (const char* name : {"bg1", "bg2"})
        m_pGlimra->m_BackgroundScenes.append(MakeScene(name));
    m_pGlimra->m_ForegroundScenes.append(MakeScene("fg"));
    m_pGlimra->m_PostprocessingScenes.append(MakeScene("pp"));
    Cfg()->PostProcessingProbability = 1.0f;
    std::set<CSceneBase*> wrappers;
    for (int i = 0; i < 8; ++i) {
        CSceneBase* scene = m_pGlimra->ActivateAnotherScene(SC_Random, 0, true);
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->m_Kind, CSceneBase::SK_Layered);
        EXPECT_TRUE(scene->m_Temporary);
        EXPECT_TRUE(scene->GetId().endsWith("-fg-pp-")) << scene->GetId().toStdString();
        wrappers.insert(scene);
    }
    // One is shown, at most one waits: two wrappers serve every change.
    EXPECT_LE(wrappers.size(), 2u);
    EXPECT_LE(m_pGlimra->m_LayeredPool.size(), 1);

    Cfg()->PostProcessingProbability = 0.0f;
    CSceneBase* plain = m_pGlimra->ActivateAnotherScene(SC_Random, 0, true);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->GetId().endsWith("-fg--")) << plain->GetId().toStdString();
}

TEST_F(GlimraSwitchTest, UnusedWrapperOfTheSameCombinationGoesBackToThePool)
{
    m_pGlimra->m_BackgroundScenes.append(MakeScene("bg"));
    m_pGlimra->m_Transitions.append(MakeTransition("t", 0.5f));
    CSceneBase* first = m_pGlimra->ActivateAnotherScene(SC_Random, 0, false);
    m_pGlimra->m_pActiveScene = first;
    for (int i = 0; i < 20; ++i) {
        // The same Id again: nothing is activated and the new wrapper is not lost.
        EXPECT_EQ(m_pGlimra->ActivateAnotherScene(SC_Random, 0, true), first);
        EXPECT_EQ(m_pGlimra->m_LayeredPool.size(), 1);
    }
}

TEST_F(GlimraSwitchTest, ChangeDuringATransitionNeverNestsTheTransitionInItself)
{
    AddScenes({"a", "b", "c"});
    m_pGlimra->m_Transitions.append(MakeTransition("t", 0.5f));
    m_pGlimra->m_pActiveScene = m_pGlimra->ActivateAnotherScene(SC_Index, 0, false);
    m_pGlimra->ActivateAnotherScene(SC_Index, 1, true);
    ASSERT_EQ(ActiveId(), "a#t#b#");
    // The only transition is the one being shown.
    m_pGlimra->SetCurrentPreset(2);
    ASSERT_EQ(m_pGlimra->m_pActiveScene->m_Kind, CSceneBase::SK_Transition);
    auto* transition = static_cast<CSceneTransition*>(m_pGlimra->m_pActiveScene);
    EXPECT_NE(transition->m_pFrom, transition);
    EXPECT_EQ(ActiveId(), "b#t#c#");
    for (int i = 0; i < 60; ++i)
        Step(1.0 / 30.0);
    EXPECT_EQ(ActiveId(), "c");
}

TEST_F(GlimraSwitchTest, DeletingAShownSceneStopsTheTransitionThatShowsIt)
{
    AddScenes({"a", "b"});
    m_pGlimra->m_Transitions.append(MakeTransition("t", 0.5f));
    m_pGlimra->m_pActiveScene = m_pGlimra->ActivateAnotherScene(SC_Index, 0, false);
    m_pGlimra->ActivateAnotherScene(SC_Index, 1, true);
    ASSERT_EQ(ActiveId(), "a#t#b#");
    EXPECT_TRUE(m_pGlimra->DeleteScene("/scenes/b.zqc"));
    EXPECT_EQ(m_pGlimra->m_pActiveScene, nullptr);
    EXPECT_EQ(m_pGlimra->m_Transitions[0]->m_pTo, nullptr);
    for (int i = 0; i < 30; ++i)
        Step(1.0); // nothing left points at the freed scene
    EXPECT_FALSE(m_pGlimra->DeleteScene("/scenes/b.zqc"));
    EXPECT_TRUE(LogContains("!ERROR! : Delete failed. Unable to find '/scenes/b.zqc'"));
}

TEST_F(GlimraSwitchTest, StoppingATransitionIntoACombinationKeepsItsWrapper)
{
    const std::function<void(CGlimra*)> stoppers[] = {
        [](CGlimra* glimra) { glimra->SetActiveScene(nullptr); },      // as ProjectLoad
        [](CGlimra* glimra) { glimra->DeleteScene("/scenes/a.zqc"); }, // the from-scene
    };
    for (const auto& stop : stoppers) {
        m_pGlimra->Free();
        AddScenes({"a"});
        m_pGlimra->m_BackgroundScenes.append(MakeScene("bg"));
        m_pGlimra->m_Transitions.append(MakeTransition("t", 0.5f));
        m_pGlimra->m_pActiveScene = m_pGlimra->ActivateAnotherScene(SC_Index, 0, false);
        for (int i = 0; i < 20 && ActiveId() == "a"; ++i)
            m_pGlimra->ActivateAnotherScene(SC_Random, 0, true);
        ASSERT_EQ(ActiveId(), "a#t#bg---#");
        CSceneBase* wrapper = static_cast<CSceneTransition*>(m_pGlimra->m_pActiveScene)->m_pTo;
        stop(m_pGlimra);
        EXPECT_EQ(m_pGlimra->m_pActiveScene, nullptr);
        ASSERT_EQ(m_pGlimra->m_LayeredPool.size(), 1);
        EXPECT_EQ(m_pGlimra->m_LayeredPool[0], wrapper);
    }
}

TEST_F(GlimraSwitchTest, DeletingTheActiveSceneLeavesNoSceneActive)
{
    AddScenes({"a", "b"});
    m_pGlimra->m_pActiveScene = m_pGlimra->ActivateAnotherScene(SC_Index, 0, false);
    EXPECT_TRUE(m_pGlimra->DeleteScene("/scenes/a.zqc"));
    EXPECT_EQ(m_pGlimra->m_pActiveScene, nullptr);
    EXPECT_EQ(m_pGlimra->m_Scenes.size(), 1);
}

TEST_F(GlimraSwitchTest, PresetsCountPlainScenesAndTitlesFitTheBuffer)
{
    AddScenes({"one", "two"});
    CSceneLayered* layered = new CSceneLayered();
    m_pGlimra->m_Scenes.insert(1, layered);
    m_pGlimra->m_Scenes.append(MakeScene("three"));
    EXPECT_EQ(m_pGlimra->GetPresetCount(), 3);

    char title[CUserApp3d::kPresetTitleSize];
    m_pGlimra->GetPresetTitle(2, title, sizeof(title));
    EXPECT_STREQ(title, "three"); // the fourth entry
    m_pGlimra->GetPresetTitle(99, title, sizeof(title));
    EXPECT_STREQ(title, "three"); // past the end: the last entry
    char small[4];
    m_pGlimra->GetPresetTitle(0, small, sizeof(small));
    EXPECT_STREQ(small, "one");
    char tiny[3];
    m_pGlimra->GetPresetTitle(2, tiny, sizeof(tiny));
    EXPECT_STREQ(tiny, "th");

    m_pGlimra->SetCurrentPreset(2);
    EXPECT_EQ(m_pGlimra->GetCurrentPreset(), 2);
    EXPECT_EQ(ActiveId(), "two"); // the third entry, the layered one counted
}

TEST_F(GlimraSwitchTest, MenuCommandsSelectPresetsInsideTheList)
{
    AddScenes({"a", "b", "c"});
    m_pGlimra->OnMenuCommand(CGlimra::kMenuPresetBase - 1);
    m_pGlimra->OnMenuCommand(CGlimra::kMenuPresetBase + 3);
    EXPECT_EQ(m_pGlimra->m_pActiveScene, nullptr);
    m_pGlimra->OnMenuCommand(CGlimra::kMenuPresetBase + 2);
    EXPECT_EQ(ActiveId(), "c");
    EXPECT_TRUE(LogContains("Selected: 2"));
}

TEST_F(GlimraSwitchTest, ContextMenuHoldsTheHostItemsInOrder)
{
    const int before = platform::GetMenuCount();
    EXPECT_EQ(m_pGlimra->ShowContextMenu(0, 10, 10), 0); // no selection on this platform
    m_pGlimra->ShowContextMenu(0, 10, 10);
    EXPECT_EQ(platform::GetMenuCount(), before + 1); // made once
    const QList<platform::SMenuItem> items = platform::GetMenuItems(m_pGlimra->m_hMenu);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].id, 38003u);
    EXPECT_EQ(items[0].text, "Show configuration window");
    EXPECT_EQ(items[1].id, 38004u);
    EXPECT_EQ(items[2].id, 38002u);
    EXPECT_EQ(items[2].text, "Exit visualizer");
    delete m_pGlimra;
    m_pGlimra = nullptr;
    EXPECT_EQ(platform::GetMenuCount(), before);
}

TEST_F(GlimraSwitchTest, RandomPresetModeSwitchesAutomaticChangesOnce)
{
    AddScenes({"a", "b", "c", "d"});
    Cfg()->AutoGotoNextScene = false;
    Cfg()->RandomizeScene = false;
    m_pGlimra->SetRandomPresets(true, false);
    EXPECT_TRUE(Cfg()->AutoGotoNextScene);
    EXPECT_TRUE(Cfg()->RandomizeScene);
    EXPECT_NE(m_pGlimra->m_pActiveScene, nullptr);
    EXPECT_EQ(m_pGlimra->GetPresetCount(), 3); // the remaining half of the bag
    CSceneBase* shown = m_pGlimra->m_pActiveScene;
    m_pGlimra->SetRandomPresets(true, false);
    EXPECT_EQ(m_pGlimra->m_pActiveScene, shown);
}

TEST_F(GlimraSwitchTest, InitHandsTheCaptureSettingsToTheAnalyser)
{
    Cfg()->CaptureSound = true;
    Cfg()->MaxSilenceTime = 17;
    EXPECT_TRUE(m_pGlimra->Init());
    EXPECT_TRUE(m_pApp->m_pSoundAnalyzer->IsEnabled());
    EXPECT_EQ(m_pApp->m_pSoundAnalyzer->m_MaxSilenceTime, 17);
    Cfg()->CaptureSound = false;
    m_pGlimra->Init();
    EXPECT_FALSE(m_pApp->m_pSoundAnalyzer->IsEnabled());
}

TEST_F(GlimraSwitchTest, FreeEmptiesEveryListAndThePool)
{
    AddScenes({"a"});
    m_pGlimra->m_BackgroundScenes.append(MakeScene("bg"));
    m_pGlimra->m_Transitions.append(MakeTransition("t", 1.0f));
    m_pGlimra->ActivateAnotherScene(SC_Random, 0, true);
    m_pGlimra->ActivateAnotherScene(SC_Random, 0, true);
    m_pGlimra->Free();
    EXPECT_FALSE(m_pGlimra->HoldsAnyScene());
    EXPECT_TRUE(m_pGlimra->m_Transitions.isEmpty());
    EXPECT_TRUE(m_pGlimra->m_LayeredPool.isEmpty());
    EXPECT_EQ(m_pGlimra->m_pActiveScene, nullptr);
}

} // namespace

namespace {

// Playlists read into the lists, with scene files the engine wrote.
class GlimraProjectTest : public GlimraFixture {
protected:
    QString WriteScene(const QString& name)
    {
        CScene scene;
        scene.CreateNode("Screen");
        scene.GenerateId();
        const QString path = m_Root + "/" + name;
        EXPECT_TRUE(scene.Save(path, false));
        return path;
    }
    bool Load(const QString& document)
    {
        QXmlStreamReader reader(document);
        return m_pGlimra->DeserializeProject(&reader);
    }
    QString Scene(const QString& file) { return "<Scene File=\"" + file + "\"/>"; }
    // A plain scene file of a Screen node and probes, nodes in all, written as text (a
    // graph built node by node would look for a free name through every node).
    QString WriteBigScene(const QString& name, int nodes)
    {
        scenetest::EnsureTestTypes();
        QString text = "<?xml version=\"1.0\"?><GlimraScene Id=\"" + name +
                       "\"><Nodes><Node Type=\"Screen\" Name=\"Screen1\"/>";
        for (int i = 1; i < nodes; ++i)
            text += QString("<Node Type=\"TestProbe\" Name=\"P%1\"/>").arg(i);
        const QString path = m_Root + "/" + name + ".zqs";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((text + "</Nodes></GlimraScene>").toUtf8());
        return path;
    }
    // Every scene of the lists (transition scenes too) that holds a built graph.
    std::set<const CScene*> Graphs()
    {
        std::set<const CScene*> built;
        auto add = [&built](const CSceneBase* entry) {
            if (entry && entry->m_Kind == CSceneBase::SK_Scene &&
                !static_cast<const CScene*>(entry)->GetNodes().isEmpty())
                built.insert(static_cast<const CScene*>(entry));
        };
        for (const QList<CSceneBase*>* list : {&m_pGlimra->m_Scenes, &m_pGlimra->m_UsedScenes})
            for (const CSceneBase* entry : *list)
                add(entry);
        for (const QList<CScene*>* list :
             {&m_pGlimra->m_BackgroundScenes, &m_pGlimra->m_ForegroundScenes,
              &m_pGlimra->m_PostprocessingScenes, &m_pGlimra->m_UsedBackgroundScenes,
              &m_pGlimra->m_UsedForegroundScenes, &m_pGlimra->m_UsedPostprocessingScenes})
            for (const CScene* entry : *list)
                add(entry);
        for (const CSceneTransition* transition : m_pGlimra->m_Transitions)
            add(transition->m_pTransitionScene);
        return built;
    }
};

TEST_F(GlimraProjectTest, UnreadableScenesAndTransitionsAreDropped)
{
    const QString a = WriteScene("a.zqc");
    const QString c = WriteScene("c.zqc");
    const QString t = WriteScene("t.zqc");
    Cfg()->RandomizeScene = false;
    ASSERT_TRUE(Load("<Glimra><Transitions>" + Scene(t) + Scene(m_Root + "/gone.zqc") +
                     "</Transitions><Scenes>" + Scene(m_Root + "/missing.zqc") + Scene(a) +
                     Scene(c) + "</Scenes></Glimra>"));
    EXPECT_TRUE(LogContains("Scene count. Standalone: 2 Background: 0 Foreground: 0 "
                            "Postprocessing: 0 Transition: 1"));
    ASSERT_NE(m_pGlimra->m_pActiveScene, nullptr);
    EXPECT_EQ(m_pGlimra->m_pActiveScene->GetFile(), a); // the first that could be read
    EXPECT_EQ(m_pGlimra->m_Transitions[0]->GetFile(), t);
}

TEST_F(GlimraProjectTest, EntriesNamingOneFileEachRunAGraphOfTheirOwn)
{
    const QString a = WriteScene("a.zqc");
    const QString b = WriteScene("b.zqc");
    Cfg()->RandomizeScene = false;
    ASSERT_TRUE(Load("<Glimra><Scenes>" + Scene(a) + Scene(b) + Scene(a) + Scene(a) +
                     "</Scenes><BackgroundScenes>" + Scene(a) + "</BackgroundScenes></Glimra>"));
    EXPECT_TRUE(LogContains("Scene count. Standalone: 4 Background: 1 Foreground: 0 "
                            "Postprocessing: 0 Transition: 0"));
    // The load reads each file once: the other entries that name it wait, with its Id.
    EXPECT_EQ(Graphs().size(), 2u);
    auto* first = static_cast<CScene*>(m_pGlimra->m_Scenes[0]);
    ASSERT_NE(first->m_pRenderRoot, nullptr);
    for (int i : {2, 3}) {
        auto* waiting = static_cast<CScene*>(m_pGlimra->m_Scenes[i]);
        EXPECT_FALSE(m_pGlimra->IsLoaded(waiting));
        EXPECT_TRUE(waiting->m_PartialRead); // never written over its file while empty
        EXPECT_EQ(waiting->GetId(), first->GetId());
    }
    EXPECT_EQ(m_pGlimra->m_BackgroundScenes[0]->GetId(), first->GetId());
    // Chosen while its file is shown, an entry is the scene shown already: nothing is
    // read, nothing changes.
    ASSERT_EQ(m_pGlimra->m_pActiveScene, first);
    m_pGlimra->SetActiveScene(m_pGlimra->m_Scenes[2]);
    EXPECT_EQ(m_pGlimra->ActivateAnotherScene(SC_Index, 3, true), first);
    EXPECT_EQ(m_pGlimra->m_pActiveScene, first);
    EXPECT_EQ(Graphs().size(), 2u);
    Step(1.0);

    // Each entry of the file, shown in turn with another file between, runs its own
    // graph: a first show starts at time 0, a later one goes on from where it was.
    std::set<const CNode*> roots = {first->m_pRenderRoot};
    for (int i : {2, 3, 0, 3}) {
        m_pGlimra->SetActiveScene(m_pGlimra->m_Scenes[1]);
        auto* entry = static_cast<CScene*>(m_pGlimra->m_Scenes[i]);
        const bool shownBefore = m_pGlimra->IsLoaded(entry);
        const float before = entry->m_RunTime;
        m_pGlimra->SetActiveScene(entry);
        Step(1.0);
        ASSERT_EQ(m_pGlimra->m_pActiveScene, entry);
        EXPECT_EQ(entry->GetFile(), a);
        ASSERT_NE(entry->m_pRenderRoot, nullptr);
        roots.insert(entry->m_pRenderRoot);
        EXPECT_FLOAT_EQ(entry->m_RunTime, shownBefore ? before + 1.0f : 1.0f) << i;
    }
    EXPECT_EQ(roots.size(), 3u);
    EXPECT_EQ(Graphs().size(), 4u);
    // The list still names the file in each of its places.
    QStringList files;
    for (CSceneBase* entry : m_pGlimra->m_Scenes)
        files << entry->GetFile();
    EXPECT_EQ(files, QStringList({a, b, a, a}));
}

// A playlist [p, q, p] shows its third entry as [p, q, copy of p] does: from its start,
// not from where the first entry left off.
TEST_F(GlimraProjectTest, ASecondEntryOfAFileRunsAsACopyOfTheFileWould)
{
    const QString p = WriteScene("p.zqc");
    const QString q = WriteScene("q.zqc");
    const QString copy = m_Root + "/copy.zqc";
    ASSERT_TRUE(QFile::copy(p, copy));
    m_pApp->m_RunMode = RM_Record;
    Cfg()->MinRunTime = 1;
    Cfg()->MaxRunTime = 1;
    struct SState {
        float runTime;
        float time;
        int frames;
        int steps;
    };
    auto run = [&](const QString& third) {
        m_pGlimra->Init();
        EXPECT_TRUE(
            Load("<Glimra><Scenes>" + Scene(p) + Scene(q) + Scene(third) + "</Scenes></Glimra>"));
        // Each entry shows for its second, changed by the record mode's own rule.
        int steps = 0;
        while (m_pGlimra->m_Scenes.size() == 3 &&
               m_pGlimra->m_pActiveScene != m_pGlimra->m_Scenes[2] && steps < 200) {
            Step(1.0 / 30.0);
            m_pGlimra->FrameFinished();
            ++steps;
        }
        for (int i = 0; i < 10; ++i) {
            Step(1.0 / 30.0);
            m_pGlimra->FrameFinished();
        }
        auto* shown = static_cast<CScene*>(m_pGlimra->m_pActiveScene);
        return SState{shown->m_RunTime, shown->GetFrameInfo().m_Time,
                      shown->GetFrameInfo().m_FrameCounter, steps};
    };
    const SState twin = run(p);
    const SState copied = run(copy);
    EXPECT_GT(twin.steps, 40);
    EXPECT_EQ(twin.steps, copied.steps);
    EXPECT_FLOAT_EQ(twin.runTime, copied.runTime);
    EXPECT_FLOAT_EQ(twin.time, copied.time);
    EXPECT_EQ(twin.frames, copied.frames);
    EXPECT_LT(twin.runTime, 0.5f); // its own first steps
}

TEST_F(GlimraProjectTest, EntriesNamingOneFileShownAtOnceEachGetAGraph)
{
    // Two combinations on one background file, changing through transitions of one
    // file: every entry builds its graph at its first show, and after that the changes
    // build nothing more.
    const QString a = WriteScene("a.zqc");
    const QString f1 = WriteScene("f1.zqc");
    const QString f2 = WriteScene("f2.zqc");
    const QString t = WriteScene("t.zqc");
    m_pApp->m_RunMode = RM_Record; // the transitions in turn
    ASSERT_TRUE(Load("<Glimra><Transitions>" + Scene(t) + Scene(t) + "</Transitions><Scenes>" +
                     Scene(a + ";" + f1 + ";") + Scene(a + ";" + f2 + ";") + "</Scenes></Glimra>"));
    EXPECT_EQ(Graphs().size(), 4u);
    ASSERT_EQ(m_pGlimra->m_Scenes.size(), 2);
    auto* one = static_cast<CSceneLayered*>(m_pGlimra->m_Scenes[0]);
    auto* two = static_cast<CSceneLayered*>(m_pGlimra->m_Scenes[1]);
    ASSERT_EQ(m_pGlimra->m_pActiveScene, one);
    m_pGlimra->ActivateAnotherScene(SC_Next, 0, true);
    ASSERT_EQ(m_pGlimra->m_pActiveScene->m_Kind, CSceneBase::SK_Transition);
    ASSERT_NE(one->m_pBackground, two->m_pBackground);
    ASSERT_NE(two->m_pBackground->m_pRenderRoot, nullptr);
    EXPECT_NE(one->m_pBackground->m_pRenderRoot, two->m_pBackground->m_pRenderRoot);
    EXPECT_EQ(Graphs().size(), 5u);
    std::set<CScene*> transitionScenes;
    for (int change = 0; change < 6; ++change) {
        ASSERT_EQ(m_pGlimra->m_pActiveScene->m_Kind, CSceneBase::SK_Transition);
        transitionScenes.insert(
            static_cast<CSceneTransition*>(m_pGlimra->m_pActiveScene)->m_pTransitionScene);
        for (int i = 0; i < 200 && m_pGlimra->m_pActiveScene->m_Kind == CSceneBase::SK_Transition;
             ++i)
            Step(1.0 / 10.0);
        ASSERT_NE(m_pGlimra->m_pActiveScene->m_Kind, CSceneBase::SK_Transition);
        m_pGlimra->ActivateAnotherScene(SC_Next, 0, true);
    }
    // Both transitions were used in turn, each through a graph of its own.
    EXPECT_EQ(transitionScenes.size(), 2u);
    EXPECT_EQ(Graphs().size(), 6u);
}

TEST_F(GlimraProjectTest, AThousandEntriesInEachListBuildOneGraphPerFile)
{
    // The five lists full, naming a few files each: the load builds each file once.
    const QString files[] = {WriteScene("s1.zqc"), WriteScene("s2.zqc"), WriteScene("bg.zqc"),
                             WriteScene("fg.zqc"), WriteScene("pp.zqc"), WriteScene("t.zqc")};
    const QString lists[][2] = {{"Transitions", files[5]},
                                {"Scenes", files[0]},
                                {"BackgroundScenes", files[2]},
                                {"ForegroundScenes", files[3]},
                                {"PostprocessingScenes", files[4]}};
    QString document = "<Glimra>";
    for (const auto& list : lists) {
        document += "<" + list[0] + ">";
        for (int i = 0; i < CPlaylist::kMaxEntries; ++i)
            document += Scene(list[0] == "Scenes" && i % 2 ? files[1] : list[1]);
        document += "</" + list[0] + ">";
    }
    ASSERT_TRUE(Load(document + "</Glimra>"));
    EXPECT_TRUE(LogContains("Scene count. Standalone: 1000 Background: 1000 Foreground: 1000 "
                            "Postprocessing: 1000 Transition: 1000"));
    EXPECT_EQ(Graphs().size(), 6u);
    ASSERT_NE(m_pGlimra->m_pActiveScene, nullptr);

    // Shown through transitions, the entries read on their first show only.
    Cfg()->PostProcessingProbability = 1.0f;
    for (int i = 0; i < 10; ++i)
        m_pGlimra->ActivateAnotherScene(SC_Random, 0, true);
    EXPECT_LE(Graphs().size(), 6u + 10u * 4u);
    EXPECT_GT(Graphs().size(), 6u);
}

TEST_F(GlimraProjectTest, FilesPastTheLoadBoundsAreReadWhenFirstShown)
{
    // More files than a load builds, one of them missing: it is found out only when it
    // is chosen, and the choice moves on to the next entry.
    const QString first = WriteScene("f0.zqc");
    QString document = "<Glimra><Scenes>" + Scene(first);
    QStringList names = {first};
    for (int i = 1; i < CGlimra::kMaxLoadGraphs + 3; ++i) {
        const QString file = i != CGlimra::kMaxLoadGraphs + 1
                                 ? WriteScene(QString("f%1.zqc").arg(i))
                                 : m_Root + QString("/f%1.zqc").arg(i);
        document += Scene(file);
        names.append(file);
    }
    Cfg()->RandomizeScene = false;
    ASSERT_TRUE(Load(document + "</Scenes></Glimra>"));
    EXPECT_EQ(m_pGlimra->m_Scenes.size(), CGlimra::kMaxLoadGraphs + 3);
    EXPECT_EQ(Graphs().size(), size_t(CGlimra::kMaxLoadGraphs));
    const int missing = CGlimra::kMaxLoadGraphs + 1;
    CSceneBase* shown = m_pGlimra->ActivateAnotherScene(SC_Index, missing, true);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetFile(), names[missing + 1]);
    EXPECT_EQ(m_pGlimra->m_Scenes.size(), CGlimra::kMaxLoadGraphs + 2);
    EXPECT_TRUE(LogContains("!ERROR! : Unable to load scene file \"" +
                            names[missing].toStdString() + "\"."));
    // The run holds no more graphs than the load: the entry that was never shown and
    // read first gave its graph; the one shown until now kept its own.
    EXPECT_EQ(Graphs().size(), size_t(CGlimra::kMaxLoadGraphs));
    EXPECT_TRUE(m_pGlimra->IsLoaded(static_cast<CScene*>(m_pGlimra->m_Scenes[0])));
    EXPECT_FALSE(m_pGlimra->IsLoaded(static_cast<CScene*>(m_pGlimra->m_Scenes[1])));

    // In order, the entry after a dropped one comes next.
    m_pGlimra->ActivateAnotherScene(SC_Index, missing - 1, true);
    EXPECT_EQ(m_pGlimra->ActivateAnotherScene(SC_Next, 0, true)->GetFile(), names[missing + 1]);
}

TEST_F(GlimraProjectTest, FilesThatCannotBeReadCountAgainstTheLoadBounds)
{
    // A playlist of missing files tries only as many as a load reads; the rest are
    // found out when chosen, each dropped in turn, until a file that reads is shown.
    QString document = "<Glimra><Scenes>";
    for (int i = 0; i < CGlimra::kMaxLoadGraphs + 6; ++i)
        document += Scene(m_Root + QString("/gone%1.zqc").arg(i));
    const QString last = WriteScene("last.zqc");
    Cfg()->RandomizeScene = false;
    ASSERT_TRUE(Load(document + Scene(last) + "</Scenes></Glimra>"));
    EXPECT_TRUE(LogContains("Scene count. Standalone: 7 Background: 0 Foreground: 0 "
                            "Postprocessing: 0 Transition: 0"));
    int failures = 0;
    for (const std::string& line : LogLines())
        failures += line.find("Unable to load scene file") != std::string::npos;
    EXPECT_EQ(failures, CGlimra::kMaxLoadGraphs + 6);
    ASSERT_NE(m_pGlimra->m_pActiveScene, nullptr);
    EXPECT_EQ(m_pGlimra->m_pActiveScene->GetFile(), last);
    EXPECT_EQ(m_pGlimra->m_Scenes.size(), 1);
}

TEST_F(GlimraProjectTest, ABigSceneNamedManyTimesIsBuiltOnceAndTheNodeBoundHolds)
{
    // Files of many nodes: the load stops building at its node bound, and twenty-five
    // entries of one such file build it once.
    constexpr int kNodes = CGlimra::kMaxLoadNodes / 8;
    scenetest::EnsureTestTypes();
    CScene big;
    big.CreateNode("Screen");
    for (int i = 1; i < kNodes; ++i)
        big.CreateNode("TestProbe");
    const QString file = m_Root + "/big.zqc";
    ASSERT_TRUE(big.Save(file, false));
    QString document = "<Glimra><Scenes>";
    for (int i = 0; i < 25; ++i)
        document += Scene(file);
    const int copies = CGlimra::kMaxLoadNodes / kNodes + 2;
    for (int i = 0; i < copies; ++i) {
        const QString copy = m_Root + QString("/big%1.zqc").arg(i);
        ASSERT_TRUE(QFile::copy(file, copy));
        document += Scene(copy);
    }
    Cfg()->RandomizeScene = false;
    ASSERT_TRUE(Load(document + "</Scenes></Glimra>"));
    EXPECT_EQ(m_pGlimra->m_Scenes.size(), 25 + copies);
    EXPECT_EQ(Graphs().size(), size_t(CGlimra::kMaxLoadNodes / kNodes));
}

TEST_F(GlimraProjectTest, AnEndRequestStopsBuildingBetweenEntries)
{
    const QString a = WriteScene("a.zqc");
    const QString b = WriteScene("b.zqc");
    const QString c = WriteScene("c.zqc");
    Cfg()->RandomizeScene = false;
    WorkClock::RequestEnd();
    const bool loaded = Load("<Glimra><Scenes>" + Scene(a) + Scene(b) + Scene(c) +
                             "</Scenes><Transitions>" + Scene(a) + "</Transitions></Glimra>");
    WorkClock::ClearEndRequest();
    ASSERT_TRUE(loaded);
    // Only the scene shown first is built; the others wait, and still count.
    EXPECT_TRUE(LogContains("Scene count. Standalone: 3 Background: 0 Foreground: 0 "
                            "Postprocessing: 0 Transition: 1"));
    EXPECT_EQ(Graphs().size(), 1u);
    ASSERT_NE(m_pGlimra->m_pActiveScene, nullptr);
    EXPECT_EQ(m_pGlimra->m_pActiveScene->GetFile(), a);
    // The transition is read when it is first used.
    m_pGlimra->ActivateAnotherScene(SC_Next, 0, true);
    EXPECT_EQ(ActiveId().count('#'), 3);
    EXPECT_EQ(Graphs().size(), 3u);
}

// Distinct scenes shown one after the other, twice over: the run holds no more graphs,
// nor nodes in them, than a load builds, and an entry whose graph was freed is read
// again at its next show and starts from its beginning.
TEST_F(GlimraProjectTest, ARunOverManySceneFilesHoldsAtMostTheLoadBoundsOfGraphs)
{
    struct SCase {
        const char* name;
        int files;
        int nodes;   // in each file
        size_t held; // graphs held at most: the bound, or what fits under the node bound
    };
    const SCase cases[] = {
        {"graph bound", CGlimra::kMaxLoadGraphs + 6, 1, size_t(CGlimra::kMaxLoadGraphs)},
        {"node bound", 6, 1500, 2},
    };
    scenetest::EnsureTestTypes();
    Cfg()->RandomizeScene = false;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_pGlimra->Init();
        QString document = "<Glimra><Scenes>";
        for (int i = 0; i < c.files; ++i)
            document += Scene(WriteBigScene(QString("s%1-%2").arg(c.nodes).arg(i), c.nodes));
        ASSERT_TRUE(Load(document + "</Scenes></Glimra>"));
        size_t most = 0;
        int rereads = 0;
        for (int show = 1; show <= 2 * c.files; ++show) {
            auto* entry = static_cast<CScene*>(m_pGlimra->m_Scenes[show % c.files]);
            const bool freed = show >= c.files && !m_pGlimra->IsLoaded(entry);
            m_pGlimra->ActivateAnotherScene(SC_Next, 0, true);
            ASSERT_EQ(m_pGlimra->m_pActiveScene, entry);
            Step(1.0 / 30.0);
            most = std::max(most, Graphs().size());
            ASSERT_EQ(entry->GetNodes().size(), c.nodes);
            if (freed) {
                ++rereads;
                EXPECT_FLOAT_EQ(entry->m_RunTime, 1.0f / 30.0f) << "read afresh";
            }
        }
        EXPECT_EQ(most, c.held);
        EXPECT_EQ(rereads, c.files + 1);
    }
}

// Scenes on screen keep their graphs whatever the bounds say: two scenes of 3000 nodes in
// a transition run on together, and the one left is freed only when the transition ends.
TEST_F(GlimraProjectTest, ScenesOnScreenAreNeverFreed)
{
    scenetest::EnsureTestTypes();
    QString document =
        "<Glimra><Transitions>" + Scene(WriteScene("t.zqc")) + "</Transitions><Scenes>";
    for (int i = 0; i < 2; ++i)
        document += Scene(WriteBigScene(QString("big%1").arg(i), 3000));
    m_pApp->m_RunMode = RM_Record;
    Cfg()->TransitionTime = 1.0f;
    ASSERT_TRUE(Load(document + "</Scenes></Glimra>"));
    auto* from = static_cast<CScene*>(m_pGlimra->m_Scenes[0]);
    auto* to = static_cast<CScene*>(m_pGlimra->m_Scenes[1]);
    ASSERT_EQ(m_pGlimra->m_pActiveScene, from);
    Step(1.0 / 30.0);
    m_pGlimra->ActivateAnotherScene(SC_Next, 0, true);
    ASSERT_EQ(m_pGlimra->m_pActiveScene->m_Kind, CSceneBase::SK_Transition);
    int steps = 0;
    for (; steps < 200 && m_pGlimra->m_pActiveScene->m_Kind == CSceneBase::SK_Transition; ++steps) {
        ASSERT_EQ(from->GetNodes().size(), 3000);
        ASSERT_EQ(to->GetNodes().size(), 3000);
        const float before = from->m_RunTime;
        Step(1.0 / 10.0);
        if (m_pGlimra->m_pActiveScene->m_Kind == CSceneBase::SK_Transition) {
            EXPECT_GT(from->m_RunTime, before);
        }
    }
    EXPECT_GT(steps, 5);
    ASSERT_EQ(m_pGlimra->m_pActiveScene, to);
    EXPECT_FALSE(m_pGlimra->IsLoaded(from));
    EXPECT_TRUE(from->GetNodes().isEmpty());
    EXPECT_EQ(to->GetNodes().size(), 3000);
}

// Layer entries that wait for their first show, one of whose files is gone by then: a
// combination that picks it is read with the next pick of the bag instead.
TEST_F(GlimraProjectTest, ALayerThatCannotBeReadAtItsFirstShowGivesWayToAnotherPick)
{
    const QString gone = WriteScene("gone.zqc");
    const QString bg = WriteScene("bg.zqc");
    const QString fg = WriteScene("fg.zqc");
    WorkClock::RequestEnd(); // nothing is built at the load
    const bool loaded =
        Load("<Glimra><BackgroundScenes>" + Scene(gone) + Scene(bg) +
             "</BackgroundScenes><ForegroundScenes>" + Scene(fg) + "</ForegroundScenes></Glimra>");
    WorkClock::ClearEndRequest();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(Graphs().size(), 0u);
    ASSERT_TRUE(QFile::remove(gone));
    // Within one cycle of the bag each entry is picked once.
    for (int i = 0; i < 2; ++i) {
        CSceneBase* shown = m_pGlimra->ActivateAnotherScene(SC_Random, 0, false);
        ASSERT_NE(shown, nullptr);
        auto* layered = static_cast<CSceneLayered*>(shown);
        ASSERT_NE(layered->m_pBackground, nullptr) << i;
        EXPECT_EQ(layered->m_pBackground->GetFile(), bg);
        EXPECT_EQ(layered->m_pForeground->GetFile(), fg);
        m_pGlimra->m_LayeredPool.append(layered); // not shown: back to the pool
    }
    EXPECT_TRUE(LogContains("!ERROR! : Unable to load scene file \"" + gone.toStdString() + "\"."));
    EXPECT_EQ(m_pGlimra->m_BackgroundScenes.size() + m_pGlimra->m_UsedBackgroundScenes.size(), 1);
}

// Record mode uses the transitions in turn; one whose file is gone by its first use leaves
// the list, and the one after it comes next.
TEST_F(GlimraProjectTest, RecordModeGoesOnWithTheTransitionAfterADroppedOne)
{
    const QString t[] = {WriteScene("t0.zqc"), WriteScene("t1.zqc"), WriteScene("t2.zqc"),
                         WriteScene("t3.zqc")};
    const QString a = WriteScene("a.zqc");
    const QString b = WriteScene("b.zqc");
    m_pApp->m_RunMode = RM_Record;
    WorkClock::RequestEnd(); // only the first scene is built at the load
    const bool loaded =
        Load("<Glimra><Transitions>" + Scene(t[0]) + Scene(t[1]) + Scene(t[2]) + Scene(t[3]) +
             "</Transitions><Scenes>" + Scene(a) + Scene(b) + "</Scenes></Glimra>");
    WorkClock::ClearEndRequest();
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(QFile::remove(t[1]));
    QStringList used;
    for (int change = 0; change < 4; ++change) {
        CSceneBase* shown = m_pGlimra->ActivateAnotherScene(SC_Next, 0, true);
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->m_Kind, CSceneBase::SK_Transition);
        used << shown->GetFile();
        m_pGlimra->SetActiveScene(static_cast<CSceneTransition*>(shown)->m_pTo);
    }
    EXPECT_EQ(used, QStringList({t[0], t[2], t[3], t[0]}));
    EXPECT_EQ(m_pGlimra->m_Transitions.size(), 3);
}

TEST_F(GlimraProjectTest, AForegroundReadAtItsFirstShowLosesItsClearNodes)
{
    CScene scene;
    scene.CreateNode("Screen");
    scene.CreateNode("Clear");
    scene.Connect("Clear1.Render", "Screen1.Render");
    const QString fg = m_Root + "/fg.zqc";
    ASSERT_TRUE(scene.Save(fg, false));
    const QString bg1 = WriteScene("bg1.zqc");
    const QString bg2 = WriteScene("bg2.zqc");
    ASSERT_TRUE(Load("<Glimra><BackgroundScenes>" + Scene(bg1) + Scene(bg2) +
                     "</BackgroundScenes><ForegroundScenes>" + Scene(fg) + Scene(fg) +
                     "</ForegroundScenes></Glimra>"));
    // The first combination shows one foreground entry; the second (on the other
    // background) picks the other while the first is on screen, and reads it.
    for (int i = 0; i < 2; ++i)
        m_pGlimra->ActivateAnotherScene(SC_Random, 0, true);
    QList<CScene*> foregrounds = m_pGlimra->m_ForegroundScenes + m_pGlimra->m_UsedForegroundScenes;
    ASSERT_EQ(foregrounds.size(), 2);
    for (CScene* foreground : foregrounds) {
        EXPECT_TRUE(m_pGlimra->IsLoaded(foreground));
        EXPECT_NE(foreground->FindNode("Screen1"), nullptr);
        EXPECT_EQ(foreground->FindNode("Clear1"), nullptr);
    }
}

TEST_F(GlimraProjectTest, LayeredEntryLosesOnlyTheLayerThatCannotBeRead)
{
    const QString fg = WriteScene("fg.zqc");
    const QString pp = WriteScene("pp.zqc");
    ASSERT_TRUE(Load("<Glimra><Scenes>" + Scene(m_Root + "/missing.zqc;" + fg + ";") +
                     Scene(";;" + pp) + "</Scenes></Glimra>"));
    // The second entry has neither background nor foreground left: it is dropped.
    ASSERT_EQ(m_pGlimra->m_Scenes.size(), 1);
    ASSERT_EQ(m_pGlimra->m_Scenes[0]->m_Kind, CSceneBase::SK_Layered);
    auto* layered = static_cast<CSceneLayered*>(m_pGlimra->m_Scenes[0]);
    EXPECT_EQ(layered->m_pBackground, nullptr);
    ASSERT_NE(layered->m_pForeground, nullptr);
    EXPECT_EQ(layered->m_pForeground->GetFile(), fg);
    EXPECT_TRUE(m_pGlimra->m_BackgroundScenes.isEmpty());
    for (int i = 0; i < 10; ++i)
        Step(1.0); // nothing touches a freed layer
    EXPECT_EQ(m_pGlimra->m_pActiveScene, layered);
}

TEST_F(GlimraProjectTest, LayeredEntryNeedsThreeParts)
{
    EXPECT_FALSE(Load("<Glimra><Scenes>" + Scene("bg.zqc;fg.zqc") + "</Scenes></Glimra>"));
    EXPECT_TRUE(LogContains("!ERROR! : Invalid layered scene file 'bg.zqc;fg.zqc'"));
    EXPECT_EQ(m_pGlimra->m_pActiveScene, nullptr);
}

// A document of another kind is loaded as an empty playlist, and said to be no playlist
// (the caller names the file).
TEST_F(GlimraProjectTest, DocumentOfAnotherKindGivesEmptyLists)
{
    EXPECT_FALSE(Load("<Other><Scenes/></Other>"));
    EXPECT_TRUE(LogContains("Scene count. Standalone: 0 Background: 0 Foreground: 0 "
                            "Postprocessing: 0 Transition: 0"));
    EXPECT_EQ(m_pGlimra->m_pActiveScene, nullptr);
}

TEST_F(GlimraProjectTest, LayerListsFeedRandomCombinations)
{
    const QString bg = WriteScene("bg.zqc");
    const QString fg = WriteScene("fg.zqc");
    ASSERT_TRUE(Load("<Glimra><BackgroundScenes>" + Scene(bg) +
                     "</BackgroundScenes><ForegroundScenes>" + Scene(fg) +
                     "</ForegroundScenes></Glimra>"));
    EXPECT_EQ(m_pGlimra->m_BackgroundScenes[0]->m_SceneType, 0); // the file's own value
    CSceneBase* combination = m_pGlimra->ActivateAnotherScene(SC_Random, 0, true);
    ASSERT_NE(combination, nullptr);
    EXPECT_EQ(combination->GetFile(), bg + ";" + fg + ";");
}

} // namespace

namespace {

class CompositionNodeTest : public GlimraFixture {};

TEST_F(CompositionNodeTest, TransitionSceneOpenedAloneShowsTheExampleScenes)
{
    CGlimra::SetAppManager(m_pGlimra);
    {
        CScene alone;
        auto* node = static_cast<CTransitionNode*>(alone.CreateNode("Transition"));
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->m_pExampleFrom, nullptr);
        ASSERT_NE(node->m_pExampleTo, nullptr);
        EXPECT_TRUE(
            node->m_pExampleFrom->GetFile().endsWith("/scenes/Special/TransitionFromExample.zqc"));
        EXPECT_NE(node->m_pExampleFrom->FindNode("Clear1"), nullptr); // the shipped file
        EXPECT_EQ(node->m_FromTexture.m_pFallback, node->m_pExampleFrom);
        EXPECT_EQ(node->m_ToTexture.m_pFallback, node->m_pExampleTo);
    }
    // Inside a playlist the real scenes take their place: no examples.
    AddScenes({"a"});
    CScene inPlaylist;
    auto* node = static_cast<CTransitionNode*>(inPlaylist.CreateNode("Transition"));
    EXPECT_EQ(node->m_pExampleFrom, nullptr);
    CGlimra::SetAppManager(nullptr);
}

TEST_F(CompositionNodeTest, EditorShowsABackgroundUnderAPostprocessingScene)
{
    CScene player;
    auto* plain = static_cast<CPreviousLayerNode*>(player.CreateNode("PreviousLayer"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->m_pBackground, nullptr);
    m_pApp->m_AppKind = AK_Editor;
    CScene editor;
    auto* edited = static_cast<CPreviousLayerNode*>(editor.CreateNode("PreviousLayer"));
    ASSERT_NE(edited->m_pBackground, nullptr);
    EXPECT_TRUE(
        edited->m_pBackground->GetFile().endsWith("/scenes/Special/PostprocessingBackground.zqc"));
    auto* transition = static_cast<CTransitionNode*>(editor.CreateNode("Transition"));
    EXPECT_NE(transition->m_pExampleTo, nullptr); // the editor always shows them
}

TEST_F(CompositionNodeTest, TypeRecordsCarryTheirPorts)
{
    struct {
        const char* type;
        const char* inputs;
        const char* outputs;
    } cases[] = {{"Transition", "CreateMipMaps", "FromScene ToScene"},
                 {"PreviousLayer", "CreateMipMaps", "Color"}};
    for (const auto& c : cases) {
        CNodeInfo* info = m_pGlimra->m_pNodeFactory->FindNodeInfo(c.type);
        ASSERT_NE(info, nullptr) << c.type;
        EXPECT_EQ(info->m_Group, 12);
        QStringList inputs, outputs;
        for (CPort* port : info->m_InPorts)
            inputs << port->m_Name;
        for (CPort* port : info->m_OutPorts)
            outputs << port->m_Name;
        EXPECT_EQ(inputs.join(' '), c.inputs);
        EXPECT_EQ(outputs.join(' '), c.outputs);
        EXPECT_EQ(info->m_OutPorts[0]->m_Type, EPT_Texture);
    }
}

} // namespace

namespace {

// Scenes whose probe node (feeding the Screen's field of view) counts the updates,
// frame ends and device releases it gets, under a renderer that draws nothing.
class GlimraProbeTest : public GlimraFixture {
protected:
    void SetUp() override
    {
        GlimraFixture::SetUp();
        scenetest::EnsureTestTypes();
        m_Render.m_VirtualScreen = {0, 0, 1280, 720};
        m_pApp->m_pRender = &m_Render;
    }
    void TearDown() override
    {
        delete m_pGlimra; // releases device objects through the renderer
        m_pGlimra = nullptr;
        m_pApp->m_pRender = nullptr;
        GlimraFixture::TearDown();
    }
    static CScene* ProbeScene(const QString& name)
    {
        CScene* scene = MakeScene(name, true);
        scene->CreateNode(QStringLiteral("TestProbe"));
        scene->Connect(QStringLiteral("TestProbe1.Out"), QStringLiteral("Screen1.CamFov"));
        return scene;
    }
    static scenetest::CProbeNode* Probe(CScene* scene)
    {
        return static_cast<scenetest::CProbeNode*>(scene->FindNode(QStringLiteral("TestProbe1")));
    }
    static CSceneLayered* Layered(CScene* background, CScene* foreground)
    {
        CSceneLayered* layered = new CSceneLayered();
        layered->m_pBackground = background;
        layered->m_pForeground = foreground;
        layered->Init();
        return layered;
    }

    testnodes::CFakeRender m_Render;
};

TEST_F(GlimraProbeTest, ATransitionBetweenCombinationsKeepsTheSharedLayer)
{
    CScene* bg = ProbeScene("bg");
    CScene* fg1 = ProbeScene("fg1");
    CScene* fg2 = ProbeScene("fg2");
    m_pGlimra->m_BackgroundScenes.append(bg);
    m_pGlimra->m_ForegroundScenes << fg1 << fg2;
    CSceneLayered* first = Layered(bg, fg1);
    CSceneLayered* second = Layered(bg, fg2);
    m_pGlimra->m_Scenes << first << second;
    m_pGlimra->m_Transitions.append(MakeTransition("t", 0.5f));
    m_pGlimra->SetActiveScene(first);
    m_pGlimra->ActivateAnotherScene(SC_Index, 1, true);
    ASSERT_EQ(ActiveId(), "bg-fg1--#t#bg-fg2--#");
    Step(1.0 / 30.0); // the transition's first step renews what its start marked stale
    const int before[] = {Probe(bg)->m_Invalidated, Probe(fg1)->m_Invalidated,
                          Probe(fg2)->m_Invalidated};
    for (int i = 0; i < 60 && m_pGlimra->m_pActiveScene != second; ++i)
        Step(1.0 / 30.0);
    ASSERT_EQ(m_pGlimra->m_pActiveScene, second);
    // When the transition ends, only the layer that the new combination lacks gives
    // its device objects back.
    EXPECT_EQ(Probe(bg)->m_Invalidated, before[0]);
    EXPECT_EQ(Probe(fg1)->m_Invalidated, before[1] + 1);
    EXPECT_EQ(Probe(fg2)->m_Invalidated, before[2]);
    // The shared layer goes on running in the new combination.
    const size_t steps = Probe(bg)->m_Steps.size();
    const size_t leftSteps = Probe(fg1)->m_Steps.size();
    Step(1.0 / 30.0);
    EXPECT_EQ(Probe(bg)->m_Steps.size(), steps + 1);
    EXPECT_EQ(Probe(fg1)->m_Steps.size(), leftSteps);
}

TEST_F(GlimraProbeTest, AZeroLengthTransitionEndsAfterItsSecondOfWallTime)
{
    Cfg()->TransitionTime = 0.0f;
    Cfg()->MinRunTime = 30;
    Cfg()->MaxRunTime = 30;
    m_pGlimra->m_Scenes << ProbeScene("a") << ProbeScene("b");
    m_pGlimra->m_Transitions.append(MakeTransition("t", 0.0f)); // the setting's length: 0
    m_pGlimra->m_pActiveScene = m_pGlimra->ActivateAnotherScene(SC_Index, 0, false);
    m_pGlimra->ActivateAnotherScene(SC_Index, 1, true);
    ASSERT_EQ(ActiveId(), "a#t#b#");
    auto* transition = static_cast<CSceneTransition*>(m_pGlimra->m_pActiveScene);
    m_pGlimra->Update(0.0f); // a step of no time (as a command's) must not spoil it
    Step(1.0 / 30.0);
    EXPECT_TRUE(std::isfinite(transition->GetRunTime()));
    EXPECT_GE(transition->GetRunTime(), 1.0f); // its own time is over at once
    EXPECT_EQ(ActiveId(), "a#t#b#");
    int steps = 1;
    while (ActiveId() != "b" && steps < 100) {
        Step(1.0 / 30.0);
        ++steps;
    }
    EXPECT_EQ(ActiveId(), "b");
    EXPECT_GE(steps, 30);
    EXPECT_LE(steps, 32);
    EXPECT_EQ(m_pGlimra->m_ShowTime, 30.0f);
}

TEST_F(GlimraProbeTest, FrameFinishedReachesTheSceneTheStatisticsAndTheProfiler)
{
    CFrameProfiler::Start();
    const int32_t frames = CStats::Get()->m_FrameCount;
    EXPECT_TRUE(m_pGlimra->FrameFinished()); // without a scene too
    CScene* scene = ProbeScene("a");
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);
    Step(1.0 / 30.0);
    EXPECT_TRUE(m_pGlimra->FrameFinished());
    EXPECT_EQ(Probe(scene)->m_FramesFinished, 1);
    EXPECT_EQ(CStats::Get()->m_FrameCount, frames + 2);
    EXPECT_EQ(CFrameProfiler::m_FrameCount, 2);
}

struct SHostCase {
    EAppKind kind;
    bool analyserUpdated;
};

class GlimraSoundHostTest : public GlimraFixture,
                            public ::testing::WithParamInterface<SHostCase> {};

// Music-player hosts feed the analyser themselves; the update step leaves it alone.
TEST_P(GlimraSoundHostTest, OnlyHostsWithoutTheirOwnFeedUpdateTheAnalyser)
{
    m_pApp->m_AppKind = GetParam().kind;
    CSoundAnalyzer* analyzer = m_pApp->m_pSoundAnalyzer;
    analyzer->SetEnabled(true);
    Step(1.0 / 30.0);
    Step(1.0 / 30.0);
    EXPECT_EQ(analyzer->m_InputOpened, GetParam().analyserUpdated);
    analyzer->SetEnabled(false);
}

INSTANTIATE_TEST_SUITE_P(Kinds, GlimraSoundHostTest,
                         ::testing::Values(SHostCase{AK_Screensaver, true},
                                           SHostCase{AK_Editor, true}, SHostCase{AK_Winamp, false},
                                           SHostCase{AK_WMP, false}, SHostCase{AK_iTunes, false}));

} // namespace
