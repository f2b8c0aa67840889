/*
 * A do-nothing user application for tests: every hook succeeds at once without work, so code that
 * needs a CUserApp3d can run, and only the name it reports is chosen by the test.
 */
#pragma once
// Test support: a user application that only names itself and does nothing else.
#include "app/userapp3d.h"

#include <QString>

#include <utility>

class CNamedUserApp : public CUserApp3d {
public:
    // Without a given name it reports "Glimra".
    explicit CNamedUserApp(QString name = QStringLiteral("Glimra")) : m_Name(std::move(name)) {}
    bool Init() override { return true; }
    void Free() override {}
    void Configure() override {}
    bool Render(CRender*) override { return true; }
    bool Update(float) override { return true; }
    bool RestoreDeviceObjects() override { return true; }
    bool InvalidateDeviceObjects() override { return true; }
    QString GetAppName() override { return m_Name; }
    bool FrameFinished() override { return true; }

private:
    QString m_Name;
};
