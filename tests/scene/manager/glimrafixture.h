#pragma once
// Test support for the scene manager: an application object on a hand-driven clock
// (no renderer), a CGlimra over it, and scenes made in memory.
#include "app/apptypewin.h"
#include "app/cfg.h"
#include "scene/glimra.h"
#include "scene/scene.h"
#include "scene/scenelayered.h"
#include "scene/scenetransition.h"
#include "tests/app/appenvironment.h"
#include "tests/app/fakeshell.h"
#include "util/random.h"

#include <QString>

class GlimraFixture : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        m_pApp = new CAppTypeWin(0, &m_UserApp);
        ResetLog(); // the test's own log, from its first line
        CaptureLog();
        m_pApp->m_pSystem = &m_System;
        m_pApp->m_RunMode = RM_FullScreen;
        m_pApp->m_AppKind = AK_Screensaver;
        CCfg* cfg = m_pApp->m_pCfg;
        cfg->MinRunTime = 9;
        cfg->MaxRunTime = 14;
        cfg->AutoGotoNextScene = true;
        cfg->RandomizeScene = false;
        cfg->TransitionTime = 3.0f;
        cfg->PostProcessingProbability = 0.0f;
        SeedRandom(12345);
        m_pGlimra = new CGlimra();
    }
    void TearDown() override
    {
        delete m_pGlimra;
        m_pGlimra = nullptr;
        delete m_pApp;
        m_pApp = nullptr;
        AppEnvironment::TearDown();
    }

    CCfg* Cfg() { return m_pApp->m_pCfg; }

    // A scene that is never loaded: its file and Id only. With a root it has a Screen
    // node, so that its time runs.
    static CScene* MakeScene(const QString& name, bool withRoot = false)
    {
        CScene* scene = new CScene();
        scene->m_File = QStringLiteral("/scenes/") + name + QStringLiteral(".zqc");
        scene->m_Id = name;
        if (withRoot)
            scene->CreateNode(QStringLiteral("Screen"));
        return scene;
    }
    // A transition whose scene lasts length seconds of update time.
    static CSceneTransition* MakeTransition(const QString& name, float length)
    {
        CSceneTransition* transition = new CSceneTransition();
        transition->m_pTransitionScene = MakeScene(name, true);
        transition->m_pTransitionScene->m_SceneType = CScene::kSceneTypeTransition;
        transition->m_pTransitionScene->m_ShowTime = length;
        return transition;
    }
    void AddScenes(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            m_pGlimra->m_Scenes.append(MakeScene(QString::fromLatin1(name)));
    }
    // One update step of seconds, on the clock and in update time.
    void Step(double seconds)
    {
        m_System.Advance(seconds);
        m_pGlimra->Update(float(seconds));
    }
    QString ActiveId()
    {
        return m_pGlimra->m_pActiveScene ? m_pGlimra->m_pActiveScene->GetId() : QString();
    }

    CNamedUserApp m_UserApp;
    CFakeAppSystem m_System;
    CAppTypeWin* m_pApp = nullptr;
    CGlimra* m_pGlimra = nullptr;
};
