#pragma once
// QtQuick2ApplicationViewer: the QML host of the configuration program. It owns a QML
// engine with the "zqscene" image provider and the root window of the main file.
#include <QString>

class QQmlEngine;
class QQuickWindow;

class QtQuick2ApplicationViewer {
public:
    QtQuick2ApplicationViewer();
    virtual ~QtQuick2ApplicationViewer();

    // Loads the main file and creates its root window. False (after the message
    // "Error: Root item has to be a Window.") when the root object is no window.
    bool setMainQmlFile(const QString& file);
    void addImportPath(const QString& path);
    void showExpanded();

    QQmlEngine* engine() const;
    QQuickWindow* window() const;

private:
    struct SPrivate;
    SPrivate* m_pPrivate;
};

// The first of "<program folder>/../<path>" and "<program folder>/<path>" that names a
// file; else path unchanged.
QString ResolveQmlPath(const QString& path);
