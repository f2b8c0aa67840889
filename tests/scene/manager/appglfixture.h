#pragma once
// A GL test with the player's application object beside the renderer, as the scene
// manager meets them in a window run: settings, registry and log in the test's own
// folder, the application pointing at the test's renderer.
#include "tests/renderogl/glfixture.h"

#include "app/apptypewin.h"
#include "app/log.h"

#include <QDir>
#include <QString>

#include <memory>

class AppGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString root = m_Dir.path();
        qputenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit());
        qputenv("GLIMRA_REGISTRY_DIR", (root + "/registry").toLocal8Bit());
        m_OldCwd = QDir::currentPath();
        m_pApp = std::make_unique<CAppTypeWin>(0, &m_App);
        m_pApp->m_RunMode = RM_Windowed;
        // The test's own log (the application object points it at the user folder).
        CLog::Close();
        CLog::SetFile(QString::fromStdString(m_LogPath));
        Open(RM_Windowed);
        m_pApp->m_pRender = m_Render.get();
    }
    void TearDown() override
    {
        if (m_pApp) {
            m_pApp->m_pRender = nullptr;
            m_pApp.reset();
            QDir::setCurrent(m_OldCwd);
        }
        GLTest::TearDown();
    }

    std::unique_ptr<CAppTypeWin> m_pApp;
    QString m_OldCwd;
};
